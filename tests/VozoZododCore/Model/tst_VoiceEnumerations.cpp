// The stored enumerations: raw values are a file format, captions follow the
// interface language, and `auto` resolves from the system's first language.
#include "VozoZododCore/Model/DictationStatus.h"
#include "VozoZododCore/Model/MeetingSpeaker.h"
#include "VozoZododCore/Model/TextPolishMode.h"
#include "VozoZododCore/Model/TranscriptionEngineKind.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QTest>

// Lets QTest carry a whole status as a column value in the label rows.
Q_DECLARE_METATYPE(DictationStatus)

class tst_VoiceEnumerations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawValuesRoundTripInDeclarationOrder();
    void rawValueLookupIsExact_data();
    void rawValueLookupIsExact();
    void captionsFollowTheInterfaceLanguage_data();
    void captionsFollowTheInterfaceLanguage();
    void autoLanguageFollowsTheFirstSystemLanguage_data();
    void autoLanguageFollowsTheFirstSystemLanguage();
    void autoLanguageReadsTheEnvironment_data();
    void autoLanguageReadsTheEnvironment();
    void fixedLanguagesIgnoreTheSystem();
    void dictationStatusLabelsAndActivity_data();
    void dictationStatusLabelsAndActivity();
    void errorStatusesCompareByMessage();
};

// Collects the raw values in the order allCases() gives, so a comparison with a literal list
// checks the spelling and the order at once.
template <typename E>
static QStringList rawValues()
{
    QStringList list;
    for (E value : allCases<E>())
        list.append(rawValue(value));
    return list;
}

// A lookup that finds nothing returns an empty optional, which is unequal to any value, so an
// unknown raw value fails the check just as a wrong one does.
template <typename E>
static bool roundTrips()
{
    for (E value : allCases<E>()) {
        if (fromRawValue<E>(rawValue(value)) != value)
            return false;
    }
    return true;
}

// The literal lists are what protects stored files. A raw value renamed in both directions would
// still pass the round trip, but it would no longer match the text written here.
void tst_VoiceEnumerations::rawValuesRoundTripInDeclarationOrder()
{
    QCOMPARE(rawValues<VoiceLanguageMode>(), QStringList({"turkish", "english", "auto"}));
    QCOMPARE(rawValues<TranscriptionEngineKind>(), QStringList({"appleOnDevice", "whisperCLI"}));
    QCOMPARE(rawValues<TextPolishMode>(), QStringList({"raw", "cleanPunctuation", "email", "codeNotes", "summary"}));
    QCOMPARE(rawValues<MeetingSpeaker>(), QStringList({"me", "remote", "mixed"}));
    QVERIFY(roundTrips<VoiceLanguageMode>());
    QVERIFY(roundTrips<TranscriptionEngineKind>());
    QVERIFY(roundTrips<TextPolishMode>());
    QVERIFY(roundTrips<MeetingSpeaker>());
}

void tst_VoiceEnumerations::rawValueLookupIsExact_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("known");
    QTest::newRow("auto") << "auto" << true;
    // "AUTO" is the form meant for display. The stored form is "auto", and the lookup does not
    // fold case, so the two cannot be swapped.
    QTest::newRow("short tag AUTO") << "AUTO" << false;
    QTest::newRow("capitalised") << "Turkish" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("padded") << " english" << false;
    // The enumerator is called automatic in code, but its raw value is "auto"; the C++ name must
    // not be accepted in its place.
    QTest::newRow("case name instead of raw") << "automatic" << false;
}

void tst_VoiceEnumerations::rawValueLookupIsExact()
{
    QFETCH(QString, raw);
    QFETCH(bool, known);
    QCOMPARE(fromRawValue<VoiceLanguageMode>(raw).has_value(), known);
}

// The captions are computed while the rows are built, with the language passed as an argument, so
// the test function only has to compare strings.
void tst_VoiceEnumerations::captionsFollowTheInterfaceLanguage_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("turkish");
    QTest::addColumn<QString>("wantEnglish");
    QTest::addColumn<QString>("wantTurkish");
    const ZidiLanguage en(ZidiLanguage::en);
    const ZidiLanguage tr(ZidiLanguage::tr);
    QTest::newRow("language auto") << displayName(VoiceLanguageMode::automatic, en)
                                   << displayName(VoiceLanguageMode::automatic, tr) << "Auto (System Locale)"
                                   << "Otomatik (Sistem Dili)";
    QTest::newRow("engine whisper") << displayName(TranscriptionEngineKind::whisperCLI, en)
                                    << displayName(TranscriptionEngineKind::whisperCLI, tr)
                                    << "Local Whisper CLI (whisper-cpp)" << "Yerel Whisper CLI (whisper-cpp)";
    QTest::newRow("engine on device") << displayName(TranscriptionEngineKind::appleOnDevice, en)
                                      << displayName(TranscriptionEngineKind::appleOnDevice, tr)
                                      << "PocketSphinx On-Device Speech (Zero Setup)"
                                      << "PocketSphinx Yerleşik Konuşma (Kurulumsuz)";
    // The badge function takes no language, so the same call fills both columns and the same text
    // is expected in each.
    QTest::newRow("engine badge is the same everywhere") << shortBadge(TranscriptionEngineKind::appleOnDevice)
                                                         << shortBadge(TranscriptionEngineKind::appleOnDevice)
                                                         << "PocketSphinx" << "PocketSphinx";
    QTest::newRow("polish email") << displayName(TextPolishMode::email, en) << displayName(TextPolishMode::email, tr)
                                  << "Email Polish" << "E-posta Tonu";
    QTest::newRow("speaker remote") << label(MeetingSpeaker::remote, en) << label(MeetingSpeaker::remote, tr)
                                    << "Remote" << "Katılımcı";
}

void tst_VoiceEnumerations::captionsFollowTheInterfaceLanguage()
{
    QFETCH(QString, english);
    QFETCH(QString, turkish);
    QFETCH(QString, wantEnglish);
    QFETCH(QString, wantTurkish);
    QCOMPARE(english, wantEnglish);
    QCOMPARE(turkish, wantTurkish);
}

void tst_VoiceEnumerations::autoLanguageFollowsTheFirstSystemLanguage_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("turkish");
    // The entry may carry an underscore, a region and a character set; the result is still the
    // plain tag "tr-TR".
    QTest::newRow("Turkish first") << QStringList{"tr_TR.UTF-8", "en_US"} << "tr-TR" << true;
    // Turkish in second place does not count, because only the first entry decides. The result is
    // "en-US" although the entry says en_GB, as English has a single speech locale here.
    QTest::newRow("English first, Turkish second") << QStringList{"en_GB", "tr"} << "en-US" << false;
    QTest::newRow("upper-case tag") << QStringList{"TR"} << "tr-TR" << true;
    // An empty list must not be indexed; it falls back to English, as does a first language that
    // is neither Turkish nor English.
    QTest::newRow("no languages") << QStringList{} << "en-US" << false;
    QTest::newRow("other language") << QStringList{"de_DE"} << "en-US" << false;
}

void tst_VoiceEnumerations::autoLanguageFollowsTheFirstSystemLanguage()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, locale);
    QFETCH(bool, turkish);
    QCOMPARE(speechLocaleIdentifier(VoiceLanguageMode::automatic, preferred), locale);
    QCOMPARE(effectiveIsTurkish(VoiceLanguageMode::automatic, preferred), turkish);
    // The code for Whisper is not resolved against the system languages: it stays "auto" in each
    // row, even where the speech locale becomes Turkish.
    QCOMPARE(whisperLanguageCode(VoiceLanguageMode::automatic), QStringLiteral("auto"));
}

// LANGUAGE is a list separated by colons with the preferred language first. The Turkish row
// carries the proof, since "en-US" is also what the fallback would give.
void tst_VoiceEnumerations::autoLanguageReadsTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("locale");
    QTest::newRow("Turkish first") << QByteArray("tr_TR:en_US") << "tr-TR";
    QTest::newRow("English first") << QByteArray("en_US:tr_TR") << "en-US";
}

void tst_VoiceEnumerations::autoLanguageReadsTheEnvironment()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, locale);
    // The variables have to be set before the calls below, which take no language list and so
    // depend on the process environment.
    ZidiTestEnvironment environment;
    environment.set("LANGUAGE", language);
    // LC_ALL overrides LANG and the other LC_ variables, and C.UTF-8 names no human language, so
    // the machine's own locale cannot decide the outcome.
    environment.set("LC_ALL", "C.UTF-8");
    QCOMPARE(speechLocaleIdentifier(VoiceLanguageMode::automatic), locale);
    QCOMPARE(effectiveIsTurkish(VoiceLanguageMode::automatic), locale == "tr-TR");
}

void tst_VoiceEnumerations::fixedLanguagesIgnoreTheSystem()
{
    // Each fixed language is tried against a system set to the other one, so an answer taken from
    // the system would be wrong and show up.
    const QStringList turkishSystem{"tr_TR"};
    QCOMPARE(speechLocaleIdentifier(VoiceLanguageMode::english, turkishSystem), QStringLiteral("en-US"));
    QVERIFY(!effectiveIsTurkish(VoiceLanguageMode::english, turkishSystem));
    QVERIFY(effectiveIsTurkish(VoiceLanguageMode::turkish, {"en_US"}));
    QCOMPARE(speechLocaleIdentifier(VoiceLanguageMode::turkish), QStringLiteral("tr-TR"));
}

// A status is active while work is still going on: listening, transcribing and polishing. The
// finished, idle and failed states are not.
void tst_VoiceEnumerations::dictationStatusLabelsAndActivity_data()
{
    QTest::addColumn<DictationStatus>("status");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("englishLabel");
    QTest::addColumn<QString>("turkishLabel");
    using K = DictationStatus::Kind;
    QTest::newRow("idle") << DictationStatus(K::idle) << false << "Ready" << "Hazır";
    QTest::newRow("listening") << DictationStatus(K::listening) << true << "Listening…" << "Dinleniyor…";
    QTest::newRow("transcribing") << DictationStatus(K::transcribing) << true << "Transcribing…" << "Çözümleniyor…";
    QTest::newRow("polishing") << DictationStatus(K::polishing) << true << "Polishing…" << "Düzenleniyor…";
    QTest::newRow("injected") << DictationStatus(K::injected) << false << "Inserted" << "Yazıldı";
    // This status comes from a factory function and has a label of its own, so a user can tell it
    // from text that was really inserted.
    QTest::newRow("clipboard only") << DictationStatus::copiedToClipboard() << false << "Copied to clipboard"
                                    << "Panoya kopyalandı";
    // The message is shown as it was given, in both languages, so it is not translated at this
    // point.
    QTest::newRow("error shows its message") << DictationStatus::error("No speech detected.") << false
                                             << "No speech detected." << "No speech detected.";
}

void tst_VoiceEnumerations::dictationStatusLabelsAndActivity()
{
    QFETCH(DictationStatus, status);
    QFETCH(bool, active);
    QFETCH(QString, englishLabel);
    QFETCH(QString, turkishLabel);
    QCOMPARE(status.isActive(), active);
    QCOMPARE(status.label(ZidiLanguage::en), englishLabel);
    QCOMPARE(status.label(ZidiLanguage::tr), turkishLabel);
}

// The message takes part in equality, so two different errors are two different states. The kind
// counts as well: an error with an empty message must not pass for idle.
void tst_VoiceEnumerations::errorStatusesCompareByMessage()
{
    QCOMPARE(DictationStatus::error("a"), DictationStatus::error("a"));
    QVERIFY(!(DictationStatus::error("a") == DictationStatus::error("b")));
    QVERIFY(!(DictationStatus::error("") == DictationStatus(DictationStatus::Kind::idle)));
}

// The macro defines main() for this one class, without a GUI application, so each test source
// builds into a program of its own.
QTEST_GUILESS_MAIN(tst_VoiceEnumerations)
#include "tst_VoiceEnumerations.moc"
