/*
 * Checks how VoiceCharacters splits text into user-perceived characters, classifies a single
 * character and trims white space. Qt Test feeds each test function the rows its _data partner
 * builds, one row per call. The two splitting tests share charactersOf, which flattens a
 * VoiceCharacters into a string list that can be compared whole. The property and trimming tests
 * call static functions directly.
 */
#include "VozoZododCore/TextProcessing/VoiceCharacters.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class tst_VoiceCharacters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a test with its data function by the _data suffix, so both must be renamed
    // together.
    void segmentation_data();
    void segmentation();
    void latinShortcutAgreesWithIcu_data();
    void latinShortcutAgreesWithIcu();
    void properties_data();
    void properties();
    void trimmed_data();
    void trimmed();
};

namespace {

QStringList charactersOf(const QString &text)
{
    const VoiceCharacters characters(text);
    QStringList list;
    for (qsizetype i = 0; i < characters.size(); ++i)
        list << characters[i].toString();
    return list;
}

} // namespace

void tst_VoiceCharacters::segmentation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << QString() << QStringList();
    // Order matters: "\r\n" stays joined while "\n\r" splits, so six code units give five
    // characters.
    QTest::newRow("CR LF is one character") << u"a\r\nb\n\r"_s << QStringList{u"a"_s, u"\r\n"_s, u"b"_s, u"\n"_s, u"\r"_s};
    QTest::newRow("combining accent") << u"e\u0301x"_s << QStringList{u"e\u0301"_s, u"x"_s};
    // Twelve UTF-16 code units must give two characters: a pair of regional indicators, then three
    // emoji held together by zero-width joiners.
    QTest::newRow("flag and family emoji") << u"🇹🇷👨‍👩‍👧"_s << QStringList{u"🇹🇷"_s, u"👨‍👩‍👧"_s};
    QTest::newRow("Hangul jamo") << u"\u1100\u1161\u11A8!"_s << QStringList{u"\u1100\u1161\u11A8"_s, u"!"_s};
    // The low surrogate comes first on purpose; in the opposite order the two would form one valid
    // pair.
    QTest::newRow("lone surrogates") << u"\xdc00\xd800"_s << QStringList{u"\xdc00"_s, u"\xd800"_s};
}

void tst_VoiceCharacters::segmentation()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(charactersOf(text), expected);
}

// Text below U+0300 is segmented without ICU; appending a CJK character
// (a character of its own) sends the same text through ICU's iterator.
void tst_VoiceCharacters::latinShortcutAgreesWithIcu_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << u"Hello, world.\tTabs\u007f"_s;
    // Expected to split as \r, \r\n, \n, \r\n, \r.
    QTest::newRow("line breaks") << u"\r\r\n\n\r\n\r"_s;
    QTest::newRow("controls and soft hyphen") << u"a\u0001\u00ad\u0085b\u000b"_s;
    QTest::newRow("Turkish and German") << u"İıŞşĞğ ÇçÖöÜü ß"_s;
    // The last character, U+02FF, is the highest code point still below the U+0300 limit.
    QTest::newRow("modifier letters") << u"ʰʼ˂˿"_s;
}

void tst_VoiceCharacters::latinShortcutAgreesWithIcu()
{
    QFETCH(QString, text);
    QStringList throughIcu = charactersOf(text + u"\u4e00"_s);
    // takeLast also removes the added character, so the list compared next covers only the
    // original text.
    QCOMPARE(throughIcu.takeLast(), u"\u4e00"_s);
    QCOMPARE(charactersOf(text), throughIcu);
}

void tst_VoiceCharacters::properties_data()
{
    // Row values are streamed in the order the columns are added here.
    QTest::addColumn<QString>("character");
    QTest::addColumn<bool>("letter");
    QTest::addColumn<bool>("number");
    QTest::addColumn<bool>("whitespace");
    QTest::addColumn<bool>("uppercase");
    QTest::addColumn<bool>("lowercase");

    QTest::newRow("a") << u"a"_s << true << false << false << false << true;
    QTest::newRow("İ") << u"İ"_s << true << false << false << true << false;
    QTest::newRow("ı") << u"ı"_s << true << false << false << false << true;
    // Titlecase is a case of its own, so the letter is neither uppercase nor lowercase.
    QTest::newRow("titlecase ǅ") << u"ǅ"_s << true << false << false << false << false;
    QTest::newRow("decomposed É") << u"E\u0301"_s << true << false << false << true << false;
    QTest::newRow("decomposed é") << u"e\u0301"_s << true << false << false << false << true;
    QTest::newRow("mathematical bold A") << u"𝐀"_s << true << false << false << true << false;
    // This ideograph means "one", so it counts as both letter and number.
    QTest::newRow("CJK") << u"\u4e00"_s << true << true << false << false << false;
    QTest::newRow("Arabic-Indic digit") << u"\u0663"_s << false << true << false << false << false;
    QTest::newRow("vulgar fraction") << u"½"_s << false << true << false << false << false;
    QTest::newRow("no-break space") << u"\u00a0"_s << false << false << true << false << false;
    QTest::newRow("CR LF") << u"\r\n"_s << false << false << true << false << false;
    QTest::newRow("underscore") << u"_"_s << false << false << false << false << false;
    QTest::newRow("lone surrogate") << u"\xd800"_s << false << false << false << false << false;
}

void tst_VoiceCharacters::properties()
{
    QFETCH(QString, character);
    // QTEST looks up the expected value by column name, and a mismatch ends the function, leaving
    // the later properties of that row unchecked.
    QTEST(VoiceCharacters::isLetter(character), "letter");
    QTEST(VoiceCharacters::isNumber(character), "number");
    QTEST(VoiceCharacters::isWhitespace(character), "whitespace");
    QTEST(VoiceCharacters::isUppercase(character), "uppercase");
    QTEST(VoiceCharacters::isLowercase(character), "lowercase");
}

void tst_VoiceCharacters::trimmed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Only the ends are stripped; the space between x and y stays.
    QTest::newRow("white space and line breaks") << u"\u00a0\t\r\n\u2028 x y \u3000\u0085\u000b"_s << u"x y"_s;
    QTest::newRow("zero-width space is not white space") << u"\u200bx\u200b"_s << u"\u200bx\u200b"_s;
    // QString equality treats null and empty as equal, so this row accepts either.
    QTest::newRow("all blank") << u" \n "_s << QString();
}

void tst_VoiceCharacters::trimmed()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(VoiceCharacters::trimmed(text).toString(), expected);
}

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_VoiceCharacters)
#include "tst_VoiceCharacters.moc"
