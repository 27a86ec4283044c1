/*
 * Checks how the language in use is worked out from a stored preference or the system's locale
 * variables, how loose tags are matched, and how a change is stored and announced. Each test
 * function and data row runs in its own ZidiTestEnvironment with the locale variables unset, so a
 * test sets up only what it needs. Choices go in through storeRaw() or setCurrent() and are read
 * back both as raw text and as the resolved language. Announcements are watched on the shared
 * ZidiLanguageNotifier, so a receiver has to be connected before the change it waits for.
 */
#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Localization/ZidiLanguageNotifier.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

// Lets match_data() use the optional as a column type, so that "no match" can be an expected
// value.
Q_DECLARE_METATYPE(std::optional<ZidiLanguage>)

namespace {

ZidiLanguage lang(ZidiLanguage::Code code)
{
    return ZidiLanguage(code);
}

// Writes any text under the preference key, past setCurrent(), which takes only a ZidiLanguage.
// This is how tests plant blanks, loose tags and unknown codes.
void storeRaw(const QString &value)
{
    ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), value);
}

// Gives the stored text itself, where current() gives the language it leads to: after
// setFollowSystem() this is "system" while current() may be Japanese. A missing key gives an empty
// string.
QString storedRaw()
{
    return ZidiSettings::open()->value(ZidiLanguage::defaultsKey()).toString();
}

} // namespace

class tst_ZidiLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void table();
    void rawValues();
    void derivedNames_data();
    void derivedNames();
    void fallbackParents();
    void sortedCasesInEnglish();
    void match_data();
    void match();
    void resolve();
    void systemPreferredLanguages_data();
    void systemPreferredLanguages();
    void current_data();
    void current();
    void currentSeesChangesAtOnce();
    void currentSeesAnotherProcessWrite();
    void currentFollowsSystemLanguageChanges();
    void setCurrentStoresAndAnnounces();
    void setFollowSystem();
    void applyFollowSystemKeepsSystemStored();
    void announcementRunsOnCallingThread();
    void announcementReachesQueuedReceivers();
    void decoding_data();
    void decoding();
    void encoding();

private:
    // Held by pointer because the test object lives for the whole run, while the environment is
    // rebuilt for each test.
    std::unique_ptr<ZidiTestEnvironment> m_environment;
};

void tst_ZidiLanguage::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    // These are the variables the system language is read from. Left set, the locale of the
    // machine running the tests would leak into results such as the "nothing anywhere" row, which
    // expects English.
    m_environment->unset("LANGUAGE");
    m_environment->unset("LC_ALL");
    m_environment->unset("LC_MESSAGES");
    m_environment->unset("LANG");
}

void tst_ZidiLanguage::cleanup()
{
    // Torn down here and not by the next assignment in init(), which would build the new
    // environment while the old one still existed.
    m_environment.reset();
}

void tst_ZidiLanguage::table()
{
    const QList<ZidiLanguage> all = ZidiLanguage::allCases();
    // A language added to the table changes this number and the counts and positions in
    // sortedCasesInEnglish().
    QCOMPARE(all.size(), 37);
    QStringList rtl;
    for (const ZidiLanguage language : all) {
        // The round trip also catches two languages sharing a raw value, since the lookup could
        // return only one of them.
        QCOMPARE(ZidiLanguage::fromRawValue(language.rawValue()), language);
        QVERIFY(!language.nativeName().isEmpty());
        if (language.isRTL())
            rtl << language.rawValue();
    }
    // Collected in table order, so moving one of these three in the table can break the
    // comparison.
    QCOMPARE(rtl, QStringList({"ar", "fa", "he"}));
    QCOMPARE(all.first(), lang(ZidiLanguage::ar));
    QCOMPARE(all.last(), lang(ZidiLanguage::zhHant));
}

void tst_ZidiLanguage::rawValues()
{
    QCOMPARE(lang(ZidiLanguage::ptBR).rawValue(), QStringLiteral("pt-BR"));
    QCOMPARE(lang(ZidiLanguage::zhHans).rawValue(), QStringLiteral("zh-Hans"));
    // Raw values are matched exactly, letter case included. The forgiving lookup is match(), which
    // does take "pt-pt" and "EN".
    QVERIFY(!ZidiLanguage::fromRawValue(u"pt-br"));
    QVERIFY(!ZidiLanguage::fromRawValue(u"EN"));
    QVERIFY(!ZidiLanguage::fromRawValue(u"system"));
}

void tst_ZidiLanguage::derivedNames_data()
{
    // The display name is the native name with the English name in brackets after it, except for
    // English, which is not repeated. The short code is usually the bare language in capitals; the
    // second variant of a language needs a longer one to stay distinct, so pt-BR gives PT and
    // pt-PT gives PT-PT.
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("shortCode");
    QTest::addColumn<QString>("localeName");

    QTest::newRow("en") << lang(ZidiLanguage::en) << "English" << "EN" << "en_US";
    QTest::newRow("tr") << lang(ZidiLanguage::tr) << QString::fromUtf8("Türkçe (Turkish)") << "TR" << "tr_TR";
    QTest::newRow("pt-BR") << lang(ZidiLanguage::ptBR)
                           << QString::fromUtf8("Português (Brasil) (Portuguese (Brazil))") << "PT" << "pt_BR";
    QTest::newRow("pt-PT") << lang(ZidiLanguage::ptPT)
                           << QString::fromUtf8("Português (Portugal) (Portuguese (Portugal))") << "PT-PT" << "pt_PT";
    QTest::newRow("zh-Hans") << lang(ZidiLanguage::zhHans)
                             << QString::fromUtf8("简体中文 (Chinese (Simplified))") << "ZH" << "zh_CN";
    QTest::newRow("zh-Hant") << lang(ZidiLanguage::zhHant)
                             << QString::fromUtf8("繁體中文 (Chinese (Traditional))") << "ZH-TW" << "zh_TW";
    QTest::newRow("nb") << lang(ZidiLanguage::nb) << QString::fromUtf8("Norsk Bokmål (Norwegian Bokmål)") << "NB"
                        << "nb_NO";
    QTest::newRow("de") << lang(ZidiLanguage::de) << "Deutsch (German)" << "DE" << "de_DE";
}

void tst_ZidiLanguage::derivedNames()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, displayName);
    QFETCH(QString, shortCode);
    QFETCH(QString, localeName);
    QCOMPARE(language.displayName(), displayName);
    QCOMPARE(language.shortCode(), shortCode);
    QCOMPARE(language.locale().name(), localeName);
}

void tst_ZidiLanguage::fallbackParents()
{
    QStringList pairs;
    for (const ZidiLanguage language : ZidiLanguage::allCases()) {
        if (const auto parent = language.fallbackParent())
            pairs << language.rawValue() + u'>' + parent->rawValue();
    }
    // Each entry reads child>parent. The loop covers all languages, so this also proves that no
    // other language has a parent.
    QCOMPARE(pairs, QStringList({"pt-PT>pt-BR", "zh-Hant>zh-Hans"}));
}

void tst_ZidiLanguage::sortedCasesInEnglish()
{
    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // the default changes.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QStringList names;
    for (const ZidiLanguage language : ZidiLanguage::sortedCases())
        names << language.englishName();
    // Restored before the checks: a failing QCOMPARE returns from the function at once and would
    // leave the changed default to later tests.
    QLocale::setDefault(previous);

    QCOMPARE(names.size(), 37);
    QCOMPARE(names.mid(0, 11),
             QStringList({"Arabic", "Azerbaijani", "Bulgarian", "Catalan", "Chinese (Simplified)",
                          "Chinese (Traditional)", "Croatian", "Czech", "Danish", "Dutch", "English"}));
    // With 37 names, position 34 onwards is the last three, so both ends of the order are pinned.
    QCOMPARE(names.mid(34), QStringList({"Turkish", "Ukrainian", "Vietnamese"}));
}

void tst_ZidiLanguage::match_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<std::optional<ZidiLanguage>>("expected");

    const auto some = [](ZidiLanguage::Code code) { return std::optional<ZidiLanguage>(ZidiLanguage(code)); };
    // Covers two allowances at once: surrounding blanks are dropped and an underscore counts as a
    // hyphen.
    QTest::newRow("pt_PT padded") << "  pt_PT " << some(ZidiLanguage::ptPT);
    QTest::newRow("pt") << "pt" << some(ZidiLanguage::ptBR);
    // A Portuguese region without an entry of its own goes to the Brazilian variant, as the bare
    // language does.
    QTest::newRow("pt-AO") << "pt-AO" << some(ZidiLanguage::ptBR);
    QTest::newRow("pt-pt lower") << "pt-pt" << some(ZidiLanguage::ptPT);
    QTest::newRow("zh") << "zh" << some(ZidiLanguage::zhHans);
    QTest::newRow("zh-CN") << "zh-CN" << some(ZidiLanguage::zhHans);
    QTest::newRow("zh-TW") << "zh-TW" << some(ZidiLanguage::zhHant);
    QTest::newRow("zh-HK") << "zh-HK" << some(ZidiLanguage::zhHant);
    QTest::newRow("zh-MO") << "zh-MO" << some(ZidiLanguage::zhHant);
    // The script outweighs the region here: CN alone would give Simplified. In the next row the HK
    // region leads to Traditional although the script says Hans.
    QTest::newRow("zh-Hant-CN") << "zh-Hant-CN" << some(ZidiLanguage::zhHant);
    QTest::newRow("zh-Hans-HK") << "zh-Hans-HK" << some(ZidiLanguage::zhHant);
    QTest::newRow("ZH-HANT") << "ZH-HANT" << some(ZidiLanguage::zhHant);
    // Norwegian has one entry, so the general code and Nynorsk both end at Bokmål.
    QTest::newRow("no") << "no" << some(ZidiLanguage::nb);
    QTest::newRow("nn-NO") << "nn-NO" << some(ZidiLanguage::nb);
    QTest::newRow("nb_NO") << "nb_NO" << some(ZidiLanguage::nb);
    // The codes iw and in are the older ones for Hebrew and Indonesian, which some systems still
    // report.
    QTest::newRow("iw-IL") << "iw-IL" << some(ZidiLanguage::he);
    QTest::newRow("in-ID") << "in-ID" << some(ZidiLanguage::id);
    QTest::newRow("EN-us") << "EN-us" << some(ZidiLanguage::en);
    QTest::newRow("EN") << "EN" << some(ZidiLanguage::en);
    QTest::newRow("de-AT") << "de-AT" << some(ZidiLanguage::de);
    QTest::newRow("tr_TR") << "tr_TR" << some(ZidiLanguage::tr);
    QTest::newRow("line feed") << "fr\n" << some(ZidiLanguage::fr);
    QTest::newRow("sr-Latn") << "sr-Latn" << std::optional<ZidiLanguage>();
    // The language part is compared as a whole, so a word that merely begins with "en" is no
    // match.
    QTest::newRow("english") << "english" << std::optional<ZidiLanguage>();
    QTest::newRow("empty") << "" << std::optional<ZidiLanguage>();
    QTest::newRow("spaces") << "   " << std::optional<ZidiLanguage>();
    QTest::newRow("underscore") << "_" << std::optional<ZidiLanguage>();
    QTest::newRow("dashes") << "--" << std::optional<ZidiLanguage>();
    // A word of the stored preference and not a language tag, so it finds nothing here.
    QTest::newRow("system") << "system" << std::optional<ZidiLanguage>();
}

void tst_ZidiLanguage::match()
{
    QFETCH(QString, tag);
    QFETCH(std::optional<ZidiLanguage>, expected);
    QCOMPARE(ZidiLanguage::match(tag), expected);
}

void tst_ZidiLanguage::resolve()
{
    // With no usable tag the answer is English. Otherwise the first tag that matches wins: in the
    // last list "xx" is passed over, de_CH gives German, and French is not reached.
    QCOMPARE(ZidiLanguage::resolve({}), lang(ZidiLanguage::en));
    QCOMPARE(ZidiLanguage::resolve({"xx", "sr-Latn"}), lang(ZidiLanguage::en));
    QCOMPARE(ZidiLanguage::resolve({"xx", "de_CH", "fr"}), lang(ZidiLanguage::de));
}

void tst_ZidiLanguage::systemPreferredLanguages_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QStringList();
    // C and POSIX name no language, with or without an encoding, so they add nothing to the list.
    QTest::newRow("C locales skipped") << QByteArray() << QByteArray("C.UTF-8") << QByteArray("POSIX")
                                       << QByteArray("C") << QStringList();
    QTest::newRow("encoding and modifier stripped")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8@euro") << QStringList({"de_DE"});
    QTest::newRow("modifier only") << QByteArray() << QByteArray() << QByteArray() << QByteArray("ca_ES@valencia")
                                   << QStringList({"ca_ES"});
    // The variables are added together, not used one in place of another: the LANGUAGE entries
    // come first, split at the colons with the empty one dropped, then LC_ALL, LC_MESSAGES and
    // LANG.
    QTest::newRow("all in order") << QByteArray("pt_PT:fr::en") << QByteArray("tr_TR.UTF-8")
                                  << QByteArray("nl_NL") << QByteArray("it_IT")
                                  << QStringList({"pt_PT", "fr", "en", "tr_TR", "nl_NL", "it_IT"});
}

void tst_ZidiLanguage::systemPreferredLanguages()
{
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    // Hides the lang() helper for the rest of this function.
    QFETCH(QByteArray, lang);
    QFETCH(QStringList, expected);
    const std::pair<const char *, QByteArray> variables[] = {
        {"LANGUAGE", language}, {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
    for (const auto &[name, value] : variables) {
        // A null value in a row means the variable stays unset.
        if (!value.isNull())
            m_environment->set(name, value);
    }
    QCOMPARE(ZidiLanguage::systemPreferredLanguages(), expected);
}

void tst_ZidiLanguage::current_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("systemLanguages");
    QTest::addColumn<ZidiLanguage>("expected");
    QTest::addColumn<bool>("following");
    QTest::addColumn<bool>("selectionIsSystem");

    QTest::newRow("nothing anywhere") << QString() << QByteArray() << lang(ZidiLanguage::en) << true << true;
    // Shows the whole path: LANGUAGE is split at the colon, "xx" matches nothing, and de_DE gives
    // German.
    QTest::newRow("system list") << QString() << QByteArray("xx:de_DE") << lang(ZidiLanguage::de) << true << true;
    // Blank text counts as no choice, and the word "system" is recognised in any letter case and
    // with spaces around it. All three rows follow the system.
    QTest::newRow("blank stored") << "  " << QByteArray("fr") << lang(ZidiLanguage::fr) << true << true;
    QTest::newRow("SYSTEM") << "SYSTEM" << QByteArray("fr") << lang(ZidiLanguage::fr) << true << true;
    QTest::newRow("padded system") << " system " << QByteArray("fr") << lang(ZidiLanguage::fr) << true << true;
    QTest::newRow("explicit") << "tr" << QByteArray("fr") << lang(ZidiLanguage::tr) << false << false;
    QTest::newRow("lenient pt_PT") << "pt_PT" << QByteArray("fr") << lang(ZidiLanguage::ptPT) << false << false;
    QTest::newRow("lenient zh-TW") << "zh-TW" << QByteArray() << lang(ZidiLanguage::zhHant) << false << false;
    // A stored value that matches no language still counts as an explicit choice: the language
    // comes from the system, Japanese here, yet neither flag says the system is being followed.
    QTest::newRow("unknown stored") << "xx" << QByteArray("ja") << lang(ZidiLanguage::ja) << false << false;
}

void tst_ZidiLanguage::current()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, systemLanguages);
    QFETCH(ZidiLanguage, expected);
    QFETCH(bool, following);
    QFETCH(bool, selectionIsSystem);
    // Null means the key is never written, which differs from the row that stores blanks.
    if (!stored.isNull())
        storeRaw(stored);
    if (!systemLanguages.isEmpty())
        m_environment->set("LANGUAGE", systemLanguages);

    QCOMPARE(ZidiLanguage::current(), expected);
    QCOMPARE(ZidiLanguage::isFollowingSystem(), following);
    const ZidiLanguageSelection selection = ZidiLanguageSelection::current();
    QCOMPARE(selection.isSystem(), selectionIsSystem);
    // ZidiLanguageSelection is a second way to the same answer, and the two must agree.
    QCOMPARE(selection.resolvedLanguage(), expected);
}

void tst_ZidiLanguage::currentSeesChangesAtOnce()
{
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::en));
    // Another part of the process writes the key through its own settings object.
    {
        // The object is destroyed at the end of the block, and QSettings writes its pending
        // changes to the file then.
        QSettings settings(ZidiSettings::filePath(), QSettings::IniFormat);
        settings.setValue(ZidiLanguage::defaultsKey(), QStringLiteral("de"));
    }
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::de));
    // Without syncing: the value is pending in another live object.
    const auto pending = ZidiSettings::open();
    // QSettings objects on the same file in one process share their unsaved values, so this one is
    // visible before it reaches the disk.
    pending->setValue(ZidiLanguage::defaultsKey(), QStringLiteral("ko"));
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::ko));
}

void tst_ZidiLanguage::currentSeesAnotherProcessWrite()
{
    storeRaw(QStringLiteral("de"));
    // Makes sure the old value has been read once, so that the last check proves a fresh read and
    // not merely a first one.
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::de));
    // Rewrite the file behind Qt's back, as another program would (a value
    // of another length, since Qt itself compares size and mtime in ms).
    zidiWriteFile(ZidiSettings::filePath(), "[General]\ncom.zezuvaded.preferredLanguage=zh-Hant\n");
    // Other programs' writes are picked up within a short, bounded delay.
    QTRY_COMPARE(ZidiLanguage::current(), lang(ZidiLanguage::zhHant));
}

void tst_ZidiLanguage::currentFollowsSystemLanguageChanges()
{
    m_environment->set("LANG", "sv_SE.UTF-8");
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::sv));
    // LC_MESSAGES comes before LANG in the preferred list, so Ukrainian overtakes Swedish although
    // LANG is still set. The answer must follow the environment on each call.
    m_environment->set("LC_MESSAGES", "uk_UA.UTF-8");
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::uk));
    QCOMPARE(ZidiLanguage::systemResolved(), lang(ZidiLanguage::uk));
}

void tst_ZidiLanguage::setCurrentStoresAndAnnounces()
{
    QSignalSpy spy(ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange);
    ZidiLanguage::setCurrent(lang(ZidiLanguage::de));
    QCOMPARE(storedRaw(), QStringLiteral("de"));
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::de));
    QCOMPARE(spy.count(), 1);
    // The signal carries the new language as its first argument, which the spy keeps as a
    // QVariant.
    QCOMPARE(spy.at(0).at(0).value<ZidiLanguage>(), lang(ZidiLanguage::de));
}

void tst_ZidiLanguage::setFollowSystem()
{
    m_environment->set("LANGUAGE", "ja");
    ZidiLanguage::setCurrent(lang(ZidiLanguage::de));
    // Created after the setCurrent() above, so that its announcement is not counted.
    QSignalSpy spy(ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange);
    ZidiLanguage::setFollowSystem();
    QCOMPARE(storedRaw(), QStringLiteral("system"));
    QVERIFY(ZidiLanguage::isFollowingSystem());
    QCOMPARE(spy.count(), 1);
    // Receivers get the language the system setting resolves to, so they need not handle "system"
    // themselves.
    QCOMPARE(spy.at(0).at(0).value<ZidiLanguage>(), lang(ZidiLanguage::ja));
}

void tst_ZidiLanguage::applyFollowSystemKeepsSystemStored()
{
    ZidiLanguage::setCurrent(lang(ZidiLanguage::fr));
    QSignalSpy spy(ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange);
    // While the callback runs, setCurrent() still announces but does not replace the stored
    // "system". That gives two announcements, the later one with German, while the stored text
    // stays the same.
    ZidiLanguage::applyFollowSystem([] { ZidiLanguage::setCurrent(ZidiLanguage(ZidiLanguage::de)); });
    QCOMPARE(storedRaw(), QStringLiteral("system"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<ZidiLanguage>(), lang(ZidiLanguage::de));

    // Storing works again after the block.
    ZidiLanguage::setCurrent(lang(ZidiLanguage::it));
    QCOMPARE(storedRaw(), QStringLiteral("it"));
}

void tst_ZidiLanguage::announcementRunsOnCallingThread()
{
    QThread *observedThread = nullptr;
    // A direct connection runs the lambda in whichever thread emits the signal, and that is the
    // thread this test wants to observe.
    const QMetaObject::Connection connection = QObject::connect(
        ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange, ZidiLanguageNotifier::instance(),
        [&observedThread](ZidiLanguage) { observedThread = QThread::currentThread(); }, Qt::DirectConnection);
    std::unique_ptr<QThread> worker(QThread::create([] { ZidiLanguage::setCurrent(ZidiLanguage(ZidiLanguage::el)); }));
    worker->start();
    // Waiting for the worker to end also makes it safe to read observedThread here without a lock.
    QVERIFY(worker->wait(30000));
    // The notifier is its own context object, so the connection would not end with this function,
    // and the lambda holds a reference to a local variable.
    QObject::disconnect(connection);
    QCOMPARE(observedThread, worker.get());
    QCOMPARE(ZidiLanguage::current(), lang(ZidiLanguage::el));
}

void tst_ZidiLanguage::announcementReachesQueuedReceivers()
{
    QThread receiverThread;
    QObject receiver;
    // Queued calls run in the thread the receiver belongs to, so it has to move before the signal
    // is sent. The thread's default run() supplies the event loop that delivers them.
    receiver.moveToThread(&receiverThread);
    receiverThread.start();
    // Written in the receiver's thread and polled from this one, hence atomic.
    std::atomic<int> received = -1;
    QObject::connect(ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange, &receiver,
                     [&received](ZidiLanguage language) { received = language.code(); }, Qt::QueuedConnection);
    ZidiLanguage::setCurrent(lang(ZidiLanguage::vi));
    QTRY_COMPARE(received.load(), int(ZidiLanguage::vi));
    // The thread must have ended before the locals go: destroying a running QThread aborts the
    // program, and the lambda writes to received.
    receiverThread.quit();
    QVERIFY(receiverThread.wait(30000));
}

void tst_ZidiLanguage::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<ZidiLanguage>("expected");

    // The system language here is Hungarian, so that it differs from every result below.
    QTest::newRow("code") << QByteArray(R"(["pt-BR"])") << lang(ZidiLanguage::ptBR);
    QTest::newRow("loose tag") << QByteArray(R"(["pt_BR"])") << lang(ZidiLanguage::ptBR);
    QTest::newRow("padded") << QByteArray(R"([" de "])") << lang(ZidiLanguage::de);
    QTest::newRow("system") << QByteArray(R"(["system"])") << lang(ZidiLanguage::hu);
    QTest::newRow("empty") << QByteArray(R"([""])") << lang(ZidiLanguage::hu);
    QTest::newRow("unknown") << QByteArray(R"(["??"])") << lang(ZidiLanguage::hu);
    // A value that is not a string is no error: it falls back to the system language, as unknown
    // text does.
    QTest::newRow("number") << QByteArray("[42]") << lang(ZidiLanguage::hu);
    QTest::newRow("null") << QByteArray("[null]") << lang(ZidiLanguage::hu);
}

void tst_ZidiLanguage::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(ZidiLanguage, expected);
    m_environment->set("LANGUAGE", "hu");
    QCOMPARE(ZidiLanguage::fromJson(QJsonDocument::fromJson(json).array().at(0)), expected);
}

void tst_ZidiLanguage::encoding()
{
    // Writing always uses the exact raw value, even though reading accepts looser forms such as
    // pt_BR.
    QCOMPARE(lang(ZidiLanguage::zhHant).toJson(), QJsonValue(QStringLiteral("zh-Hant")));
}

// Needs no display, but still creates the application object whose event loop QTRY_COMPARE runs
// while it waits.
QTEST_GUILESS_MAIN(tst_ZidiLanguage)
#include "tst_ZidiLanguage.moc"
