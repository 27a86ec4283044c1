/*
 * Tests how dictated text is cleaned and shaped, first through process() as a whole and then
 * through its single steps: filler removal, dictionary, spacing and capitalization. Tables of rows
 * drive most tests, and each row states the exact text expected. Two tests instead compare
 * hand-written fast code with the pattern it stands for, so their rows carry only input. The last
 * ones feed damaged and very long text, switch the system language between calls and call
 * process() from several threads. The steps influence each other, so a change to one of them can
 * also show up in the process() rows.
 */
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor_p.h"

#include "VozoZododCore/TextProcessing/VoiceRegex.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QtTest>

#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using Dictionary = QList<DictionaryReplacement>;

namespace {

// Entries ignore case unless a row asks otherwise, so most rows below test matching that ignores
// case.
DictionaryReplacement entry(const QString &spoken, const QString &replacement, bool caseSensitive = false)
{
    return {QUuid::createUuid(), spoken, replacement, caseSensitive};
}

} // namespace

class tst_VoiceTextProcessor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void process_data();
    void process();
    void blankInputGivesEmptyText_data();
    void blankInputGivesEmptyText();
    void stripFillerWords_data();
    void stripFillerWords();
    void applyDictionary_data();
    void applyDictionary();
    void fastDictionaryAgreesWithPatterns_data();
    void fastDictionaryAgreesWithPatterns();
    void normalizeSpacingAndPunctuation_data();
    void normalizeSpacingAndPunctuation();
    void orphanCleanupMatchesItsPattern_data();
    void orphanCleanupMatchesItsPattern();
    void applySmartCapitalization_data();
    void applySmartCapitalization();
    void malformedAndHugeInputEndsWithADefinedResult_data();
    void malformedAndHugeInputEndsWithADefinedResult();
    void autoLanguageFollowsTheSystem();
    void concurrentCallsAgree();
};

// Here the steps work together, so a row shows the combined effect of the language, the mode, the
// filler switch and the dictionary.
void tst_VoiceTextProcessor::process_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<TextPolishMode>("mode");
    QTest::addColumn<bool>("removeFillers");
    QTest::addColumn<Dictionary>("dictionary");
    QTest::addColumn<QString>("expected");

    using L = VoiceLanguageMode;
    using M = TextPolishMode;
    const Dictionary none;

    // The period in "config.json" neither gets a space nor starts a new sentence, while the text
    // as a whole still gets its final period.
    QTest::newRow("filler removed, file name kept") << u"um so we need to check config.json ok"_s << L::english
                                                    << M::cleanPunctuation << true << none
                                                    << u"So we need to check config.json ok."_s;
    // "world" is not taken for a file extension, so the period counts as the end of a sentence: it
    // gets a space, and the next word a capital.
    QTest::newRow("sentence period spaced") << u"hello.world"_s << L::english << M::cleanPunctuation << false << none
                                            << u"Hello. World."_s;
    // In code notes the same period may belong to a name, so it stays. This mode also adds no
    // final period.
    QTest::newRow("code notes keep the period") << u"hello.world"_s << L::english << M::codeNotes << false << none
                                                << u"- Hello.world"_s;
    QTest::newRow("extension test ignores case") << u"file.JSON is ready"_s << L::english << M::cleanPunctuation
                                                 << false << none << u"File.JSON is ready."_s;
    // In Turkish the capital of i is İ; the next row has the same text with the English capital.
    // The choice follows the language argument and not the words.
    QTest::newRow("Turkish dotted capital I") << u"istanbul'a gidiyoruz"_s << L::turkish << M::cleanPunctuation
                                              << false << none << u"İstanbul'a gidiyoruz."_s;
    QTest::newRow("English capital I") << u"istanbul'a gidiyoruz"_s << L::english << M::cleanPunctuation << false
                                       << none << u"Istanbul'a gidiyoruz."_s;
    QTest::newRow("Turkish capital after a period") << u"tamam. iyi günler"_s << L::turkish << M::cleanPunctuation
                                                    << false << none << u"Tamam. İyi günler."_s;
    // No letter after the first is a capital, so "iphone" is treated like any other word. In the
    // next row the P in "iPhone" marks a deliberate spelling, and the small i stays.
    QTest::newRow("word without inner capital") << u"iphone and macOS"_s << L::english << M::cleanPunctuation
                                                << false << none << u"Iphone and macOS."_s;
    QTest::newRow("word with inner capital") << u"iPhone works"_s << L::english << M::cleanPunctuation << false
                                             << none << u"iPhone works."_s;
    // A period between digits is a decimal point and is not split.
    QTest::newRow("decimal point") << u"the value is 3.14 today"_s << L::english << M::cleanPunctuation << false
                                   << none << u"The value is 3.14 today."_s;
    // The mail frame is greeting, empty line, text, empty line, closing. The text between them is
    // polished as in the clean-up mode.
    QTest::newRow("e-mail greeting and closing") << u"thanks for the update"_s << L::english << M::email << false
                                                 << none << u"Hello,\n\nThanks for the update.\n\nBest regards,"_s;
    // A text that opens with a greeting gets only the closing, or the mail would greet twice.
    QTest::newRow("e-mail that greets already") << u"hi team, done"_s << L::english << M::email << false << none
                                                << u"Hi team, done.\n\nBest regards,"_s;
    // "hi" with nothing after it is treated as content, so the greeting is still added.
    QTest::newRow("hi alone is no greeting") << u"hi"_s << L::english << M::email << false << none
                                             << u"Hello,\n\nHi.\n\nBest regards,"_s;
    QTest::newRow("Turkish e-mail") << u"toplantı yarın"_s << L::turkish << M::email << false << none
                                    << u"Merhaba,\n\nToplantı yarın.\n\nİyi çalışmalar,"_s;
    // English greetings are recognized in Turkish mode too; the closing still follows the
    // language.
    QTest::newRow("Turkish e-mail greeting in English") << u"hello ekip"_s << L::turkish << M::email << false
                                                        << none << u"Hello ekip.\n\nİyi çalışmalar,"_s;
    // One bullet per sentence, and the last sentence gets its missing period before it is listed.
    QTest::newRow("bullet summary") << u"first point. second point"_s << L::english << M::summary << false << none
                                    << u"• First point.\n• Second point."_s;
    QTest::newRow("bullet summary keeps a question") << u"is it done? yes"_s << L::english << M::summary << false
                                                     << none << u"• Is it done?\n• Yes."_s;
    // The first note keeps the period it was dictated with; the last has none and gets none.
    QTest::newRow("developer notes") << u"fix the login. update docs"_s << L::english << M::codeNotes << false
                                     << none << u"- Fix the login.\n- Update docs"_s;
    // Raw mode still reduces runs of spaces but keeps the empty line and adds neither a capital
    // nor a period.
    QTest::newRow("raw keeps line breaks") << u"hello   world\n\nbye"_s << L::english << M::raw << false << none
                                           << u"hello world\n\nbye"_s;
    // Filler removal depends only on its own switch, not on the mode. The comma behind "uh" goes
    // with it.
    QTest::newRow("raw still removes fillers") << u"uh,  hello"_s << L::english << M::raw << true << none
                                               << u"hello"_s;
    // Both \r\n and a lone \r count as one line break. Each line starts with a capital, but only
    // the end of the text gets a period.
    QTest::newRow("Windows line breaks") << u"first line\r\nsecond line\rthird"_s << L::english
                                         << M::cleanPunctuation << false << none
                                         << u"First line\nSecond line\nThird."_s;
    // The dictionary works on the spoken words, so the names it puts in must pass through the
    // later steps with their inner capitals unchanged.
    QTest::newRow("dictionary before polish") << u"we use open ai and git hub"_s << L::english << M::cleanPunctuation
                                              << false << DictionaryReplacement::defaultTechnicalEntries()
                                              << u"We use OpenAI and GitHub."_s;
}

void tst_VoiceTextProcessor::process()
{
    QFETCH(QString, input);
    QFETCH(VoiceLanguageMode, language);
    QFETCH(TextPolishMode, mode);
    QFETCH(bool, removeFillers);
    QFETCH(Dictionary, dictionary);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::process(input, language, mode, removeFillers, dictionary), expected);
}

void tst_VoiceTextProcessor::blankInputGivesEmptyText_data()
{
    QTest::addColumn<TextPolishMode>("mode");
    // Rows come from the enum itself, so a new mode is covered here without editing the table.
    for (TextPolishMode mode : allCases<TextPolishMode>())
        QTest::newRow(qPrintable(rawValue(mode))) << mode;
}

void tst_VoiceTextProcessor::blankInputGivesEmptyText()
{
    QFETCH(TextPolishMode, mode);
    const Dictionary dictionary = DictionaryReplacement::defaultTechnicalEntries();
    // The second text mixes tabs, line breaks, a no-break space and a line separator, all of which
    // count as blank. QString's comparison treats null and empty as equal, so either may be
    // returned.
    for (const QString &blank : {QString(), u" \t\n\r\n\u00a0\u2028 "_s}) {
        QCOMPARE(VoiceTextProcessor::process(blank, VoiceLanguageMode::english, mode, true, dictionary), QString());
    }
    // Only fillers: nothing is left to shape.
    QCOMPARE(VoiceTextProcessor::process(u"um, uh,"_s, VoiceLanguageMode::english, mode, true, dictionary),
             mode == TextPolishMode::email ? u"Hello,\n\n\n\nBest regards,"_s
                                           : (mode == TextPolishMode::codeNotes ? u"- "_s : QString()));
}

void tst_VoiceTextProcessor::stripFillerWords_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<QString>("expected");

    using L = VoiceLanguageMode;
    // These fillers must go in every language mode, so the rows are repeated for each mode.
    for (L language : allCases<L>()) {
        // The byte array is kept in a variable because addRow() reads the pointer from
        // constData(), which is valid only as long as the array lives.
        const QByteArray mode = rawValue(language).toLatin1();
        QTest::addRow("hmm takes its comma (%s)", mode.constData()) << u"hmm, let's go"_s << language << u"let's go"_s;
        // "um" occurs in both words, but only a whole word is a filler.
        QTest::addRow("inside a word (%s)", mode.constData()) << u"umbrella and human"_s << language
                                                              << u"umbrella and human"_s;
        // Stretched spellings such as UHHH count as well, in capitals too.
        QTest::addRow("any case (%s)", mode.constData()) << u"ERRM okay UHHH fine"_s << language << u"okay fine"_s;
        QTest::addRow("dotless ı (%s)", mode.constData()) << u"ııı tamam"_s << language << u"tamam"_s;
        QTest::addRow("leading commas (%s)", mode.constData()) << u"um, um, hello"_s << language << u"hello"_s;
    }
    // "like" is removed only where a comma marks it as a filler. In the next row both commas
    // around it disappear too, leaving "so whatever".
    QTest::newRow("like without comma stays") << u"I like pizza"_s << L::english << u"I like pizza"_s;
    QTest::newRow("like between commas") << u"so, like, whatever"_s << L::english << u"so whatever"_s;
    QTest::newRow("you know") << u"you know, it works"_s << L::english << u"it works"_s;
    // "yani" is left alone in English and removed in Turkish and in automatic mode, as the two
    // rows after this one show.
    QTest::newRow("yani kept in English") << u"yani tamam"_s << L::english << u"yani tamam"_s;
    QTest::newRow("yani in Turkish") << u"yani tamam"_s << L::turkish << u"tamam"_s;
    QTest::newRow("yani in auto") << u"yani tamam"_s << L::automatic << u"tamam"_s;
    // Simple case folding in Unicode does not turn İ into i, so ignoring case alone would not find
    // İŞTE.
    QTest::newRow("Turkish fillers in capitals") << u"ŞEY, İŞTE, geldim"_s << L::turkish << u"geldim"_s;
    // Without a comma "işte" is an ordinary word and has to stay.
    QTest::newRow("işte needs a comma") << u"işte geldim"_s << L::turkish << u"işte geldim"_s;
    QTest::newRow("English fillers off in Turkish") << u"you know, it works"_s << L::turkish
                                                    << u"you know, it works"_s;
    // Removing the filler must not leave "Done. , next" behind.
    QTest::newRow("comma left after a period") << u"Done. um, next"_s << L::english << u"Done. next"_s;
}

void tst_VoiceTextProcessor::stripFillerWords()
{
    QFETCH(QString, input);
    QFETCH(VoiceLanguageMode, language);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::stripFillerWords(input, language), expected);
}

void tst_VoiceTextProcessor::applyDictionary_data()
{
    QTest::addColumn<Dictionary>("dictionary");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // The longer entry is applied first although it is listed second. "Open AI" becomes "OpenAI",
    // and the shorter entry then changes only the last word, since the AI inside "OpenAI" has a
    // letter before it.
    const Dictionary openAi{entry(u"ai"_s, u"AI"_s), entry(u"open ai"_s, u"OpenAI"_s)};
    QTest::newRow("longest first") << openAi << u"Open AI said ai"_s << u"OpenAI said AI"_s;
    QTest::newRow("whole words only") << openAi << u"said maid"_s << u"said maid"_s;
    // An entry of blanks is skipped, and blanks around a spoken form are trimmed before matching.
    QTest::newRow("blank pattern ignored") << Dictionary{entry(u"  "_s, u"X"_s), entry(u" git hub "_s, u"GitHub"_s)}
                                           << u"on git hub"_s << u"on GitHub"_s;
    // $1 and \0 would be references to captured text in many replacement functions; here they must
    // come out as typed.
    QTest::newRow("replacement is literal") << Dictionary{entry(u"cash"_s, u"$1 \\0 $"_s)} << u"cash now"_s
                                            << u"$1 \\0 $ now"_s;
    // The period stands for itself, so "axb" is no match.
    QTest::newRow("pattern is literal") << Dictionary{entry(u"a.b"_s, u"X"_s)} << u"axb a.b"_s << u"axb X"_s;
    // Read as a pattern, the nested repeats could need exponential time on the long run of a's.
    // Read as plain text, it matches only its own characters at the end.
    QTest::newRow("no catastrophic pattern") << Dictionary{entry(u"(a+)+$"_s, u"X"_s)}
                                             << u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab (a+)+$"_s
                                             << u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab X"_s;
    // A side is guarded only if the entry has a word character there. The c needs a word boundary
    // before it, so "abc++" stays, but the last + needs none, so the start of "c++x" is replaced.
    QTest::newRow("guard only on word edges") << Dictionary{entry(u"c++"_s, u"C++"_s)} << u"c++ abc++ c++x"_s
                                              << u"C++ abc++ C++x"_s;
    QTest::newRow("case-sensitive entry") << Dictionary{entry(u"Go"_s, u"Golang"_s, true)} << u"Go go GO"_s
                                          << u"Golang go GO"_s;
    // ß folds to "ss", so the matched text can be longer than the spoken form: seven characters in
    // "STRASSE" against six in the entry. Code that takes the length of the entry as the length of
    // the match would cut in the wrong place.
    QTest::newRow("German sharp s folds") << Dictionary{entry(u"straße"_s, u"Straße"_s)} << u"STRASSE strasse"_s
                                          << u"Straße Straße"_s;
    QTest::newRow("Turkish letters") << Dictionary{entry(u"swift altı"_s, u"Swift 6"_s)} << u"SWIFT altı geldi"_s
                                     << u"Swift 6 geldi"_s;
    // Entries run one after another on the same text. The longer "git hub" first gives "GitHub",
    // which the entry "github" then finds and turns into "GH".
    QTest::newRow("later entry sees earlier output")
        << Dictionary{entry(u"github"_s, u"GH"_s), entry(u"git hub"_s, u"GitHub"_s)} << u"git hub"_s << u"GH"_s;
    // The two entries are equal apart from case, so the first in the list wins and leaves nothing
    // for the second.
    QTest::newRow("equal lengths keep their order")
        << Dictionary{entry(u"abc"_s, u"first"_s), entry(u"ABC"_s, u"second"_s)} << u"abc"_s << u"first"_s;
    QTest::newRow("pattern with a line break") << Dictionary{entry(u"new\nline"_s, u"X"_s)} << u"a new\nline"_s
                                               << u"a X"_s;
}

void tst_VoiceTextProcessor::applyDictionary()
{
    QFETCH(Dictionary, dictionary);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::applyDictionary(dictionary, input), expected);
}

// The dictionary skips entries whose case folding cannot occur in the text's
// case folding and checks word guards itself; neither shortcut may change
// what the guarded pattern would replace.
void tst_VoiceTextProcessor::fastDictionaryAgreesWithPatterns_data()
{
    // There is no column for the expected text: the slower pattern version supplies it when the
    // test runs.
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("text");

    // The first rows use characters whose folding has another length or another letter than they
    // do: ß gives ss, the ligature gives ff, and the Kelvin sign gives k. A skip that compared
    // lower case only could miss such matches.
    QTest::newRow("sharp s and ss") << u"ß"_s << u"SS ss ẞ"_s;
    QTest::newRow("ss and sharp s") << u"ss"_s << u"ß ẞ"_s;
    QTest::newRow("ligature") << u"ff"_s << u"ﬀ"_s;
    QTest::newRow("Kelvin sign") << u"k"_s << u"\u212A"_s;
    QTest::newRow("final sigma") << u"σ"_s << u"ς Σ"_s;
    // İ folds to i followed by a combining dot, while ı folds to itself, so the three letters test
    // three different outcomes.
    QTest::newRow("dotted capital I") << u"i"_s << u"İ I ı"_s;
    QTest::newRow("combining mark") << u"e"_s << u"e\u0301 é"_s;
    QTest::newRow("Greek with iota") << u"ᾈ"_s << u"ἀι ᾀ ἈΙ"_s;
    // The text holds the same half of a surrogate pair once and the other half once; the two must
    // not be confused.
    QTest::newRow("lone surrogate") << u"a\xd800"_s << u"A\xd800 a\xdc00"_s;
    QTest::newRow("guard and ypogegrammeni") << u"ai"_s << u"\u0345ai ai\u0345 ai"_s;
    // These letters and digits take two UTF-16 units each. A guard that looks at one unit sees
    // half a character and cannot tell that it belongs to a word.
    QTest::newRow("guard and supplementary letter") << u"ai"_s << u"𝐀ai ai𝐀 ai 𝟙ai"_s;
    // The literal is split because a hex escape takes in every hex digit that follows: \xdc00
    // directly before "ai" would swallow the a.
    QTest::newRow("guard and lone surrogates") << u"ai"_s << u"\xdc00" "ai\xd800 \xd800" "ai\xdc00 x\xd800\xdc00" "ai"_s;
    QTest::newRow("guard and underscore") << u"ai"_s << u"_ai ai_ ai"_s;
    // In "aaa" the candidate at the first position fails its guard, and the search has to go on
    // one character later, not behind the rejected text. Only the "aa" that stands alone is a
    // whole word.
    QTest::newRow("overlapping candidates") << u"aa"_s << u"aaa aa aaaa"_s;
    // In "c++c++" the second c follows a +, which is no word character, so two matches touch each
    // other.
    QTest::newRow("symbol at the edges") << u"c++"_s << u"c++c++ xc++ c++"_s;
    QTest::newRow("symbol edge after a surrogate") << u"+a"_s << u"𝐀+a \xd800+a"_s;
}

void tst_VoiceTextProcessor::fastDictionaryAgreesWithPatterns()
{
    QFETCH(QString, spoken);
    QFETCH(QString, text);
    // Both settings are checked, since ignoring case brings in folding and respecting it does not.
    for (bool caseSensitive : {false, true}) {
        const Dictionary dictionary{entry(spoken, u"<hit>"_s, caseSensitive)};
        QCOMPARE(VoiceTextProcessor::applyDictionary(dictionary, text),
                 VoiceTextProcessor::detail::applyDictionaryByPatterns(dictionary, text));
    }
}

void tst_VoiceTextProcessor::normalizeSpacingAndPunctuation_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("preserveCodeDots");
    QTest::addColumn<QString>("expected");

    // The match that splits "a.b" uses up the b, so the second period has no letter left before it
    // and stays as it is.
    QTest::newRow("non-overlapping periods") << u"a.b.c"_s << false << u"a. b.c"_s;
    QTest::newRow("code dots kept") << u"a.b.c"_s << true << u"a.b.c"_s;
    // Known endings such as com and swift keep their period even when code dots are not preserved.
    QTest::newRow("domains kept") << u"see example.com and main.swift"_s << false << u"see example.com and main.swift"_s;
    QTest::newRow("space before punctuation") << u"hello , world !"_s << false << u"hello, world!"_s;
    QTest::newRow("space after comma") << u"wait,what;then!so?yes"_s << false << u"wait, what; then! so? yes"_s;
    // The colon is left out of the spacing rule that the row above shows for the comma, semicolon,
    // exclamation mark and question mark.
    QTest::newRow("no space after colon") << u"time:now"_s << false << u"time:now"_s;
    QTest::newRow("comma runs") << u"x,, y"_s << false << u"x, y"_s;
    QTest::newRow("comma before a period") << u"done ,."_s << false << u"done."_s;
    // A comma right after a sentence end has nothing to separate, so it goes and the period stays.
    QTest::newRow("comma after a period") << u"done. , next"_s << false << u"done. next"_s;
    QTest::newRow("three commas become two, then one") << u"a , , , b"_s << false << u"a, b"_s;
    // Commas and semicolons at the start of a line are removed together with the white space
    // around them. That takes the empty line before "third" too.
    QTest::newRow("orphans at line starts") << u", start\n; next line\n\n ,, third"_s << false
                                            << u"start\nnext line\nthird"_s;
    QTest::newRow("blanks around lines") << u"one  \t\n\t two"_s << false << u"one\ntwo"_s;
    // Five line breaks become two, which leaves one empty line.
    QTest::newRow("at most one empty line") << u"one\n\n\n\n\ntwo"_s << false << u"one\n\ntwo"_s;
    // \r\n must count as one break, or every Windows line end would turn into an empty line.
    QTest::newRow("carriage returns") << u"a\r\n\r\nb\rc"_s << false << u"a\n\nb\nc"_s;
    // The letter test covers scripts beyond Latin.
    QTest::newRow("non-Latin letters") << u"привет.мир"_s << false << u"привет. мир"_s;
    // The period and a following spacing mark form one character: not split.
    QTest::newRow("period inside a character") << u"ก.\u0E33ก"_s << false << u"ก.\u0E33ก"_s;
}

void tst_VoiceTextProcessor::normalizeSpacingAndPunctuation()
{
    QFETCH(QString, input);
    QFETCH(bool, preserveCodeDots);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::normalizeSpacingAndPunctuation(input, preserveCodeDots), expected);
}

// The inputs vary what stands before the comma, as the start of the text and a line feed are the
// only places where the pattern may begin.
void tst_VoiceTextProcessor::orphanCleanupMatchesItsPattern_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("start") << u", a"_s;
    QTest::newRow("start after blanks") << u"  ;, a"_s;
    QTest::newRow("line feed first") << u"\n\n, a"_s;
    // Blank lines alone are not a match and must come back unchanged, however far the search has
    // already read.
    QTest::newRow("blank lines without comma") << u"a\n \n\t\nb"_s;
    QTest::newRow("blank lines, then comma") << u"a\n \n\t\n,b\n;"_s;
    // The comma in "a, b" does not follow a line start, so it is kept.
    QTest::newRow("comma mid-line") << u"a, b\n c, d"_s;
    QTest::newRow("commas and semicolons") << u"x\n,;, ,\ny"_s;
    QTest::newRow("other white space") << u"x\u2028\n\u00a0,y\u0085;"_s;
    QTest::newRow("empty") << QString();
}

void tst_VoiceTextProcessor::orphanCleanupMatchesItsPattern()
{
    QFETCH(QString, input);
    // The pattern defines the behavior of the fast code. A match at the very start is also
    // replaced by a line feed, so ", a" gives a line feed and then "a", and the fast code has to
    // do the same.
    const VoiceRegex pattern(uR"((?:^|\n)\s*[,;]+\s*)");
    QCOMPARE(VoiceTextProcessor::detail::replaceOrphansAtLineStarts(input), pattern.replaceAll(input, u"\n"));
}

// The function waits for a letter at the start of the text, after a sentence end and on a new
// line. The rows show which characters keep it waiting and which end the wait.
void tst_VoiceTextProcessor::applySmartCapitalization_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("isTurkish");
    QTest::addColumn<QString>("expected");

    QTest::newRow("sentences") << u"hello. world! again? yes\nnext"_s << false << u"Hello. World! Again? Yes\nNext"_s;
    // No white space follows the period, so "json" does not begin a sentence.
    QTest::newRow("file name") << u"config.json is ok"_s << false << u"Config.json is ok"_s;
    QTest::newRow("period at the end") << u"end."_s << false << u"End."_s;
    // A straight quote is passed over, so the q gets the capital. The x and y stand in the middle
    // of the sentence and stay small.
    QTest::newRow("quotes and brackets") << u"\"quoted\" ('x') [y]"_s << false << u"\"Quoted\" ('x') [y]"_s;
    QTest::newRow("bullets and dashes") << u"- item\n• one"_s << false << u"- Item\n• One"_s;
    // A typographic quote is not passed over like the straight one: it ends the wait, and the q
    // stays small.
    QTest::newRow("typographic quote ends the wait") << u"“quoted”"_s << false << u"“quoted”"_s;
    // A digit ends the wait as well, so "apples" stays small, and the next period starts a new
    // wait.
    QTest::newRow("starts with a digit") << u"2 apples. ok"_s << false << u"2 apples. Ok"_s;
    QTest::newRow("comma ends the wait") << u"a, b"_s << false << u"A, b"_s;
    QTest::newRow("version number") << u"v1.2 is out"_s << false << u"V1.2 is out"_s;
    QTest::newRow("Turkish i") << u"istanbul. izmir"_s << true << u"İstanbul. İzmir"_s;
    QTest::newRow("English i") << u"istanbul"_s << false << u"Istanbul"_s;
    QTest::newRow("dotless ı") << u"ılık"_s << true << u"Ilık"_s;
    // The capital of ß is the two letters SS, so the text grows by one character. Code that walks
    // through the string cannot rely on a fixed length.
    QTest::newRow("sharp s uppercases fully") << u"ßtraße"_s << false << u"SStraße"_s;
    // Only the base letter changes; the combining accent has to stay right behind it.
    QTest::newRow("decomposed accent") << u"e\u0301cole"_s << false << u"E\u0301cole"_s;
    // The digits do not end the word, so the X at its end counts as an inner capital and the first
    // letter is left alone.
    QTest::newRow("inner capital after digits") << u"x86X"_s << false << u"x86X"_s;
    QTest::newRow("capital already") << u"Hello"_s << false << u"Hello"_s;
    QTest::newRow("empty") << QString() << false << QString();
}

void tst_VoiceTextProcessor::applySmartCapitalization()
{
    QFETCH(QString, input);
    QFETCH(bool, isTurkish);
    QFETCH(QString, expected);
    QCOMPARE(VoiceTextProcessor::applySmartCapitalization(input, isTurkish), expected);
}

// The first rows hold text that is not valid Unicode or contains a NUL; the others are long runs
// whose result can be stated exactly.
void tst_VoiceTextProcessor::malformedAndHugeInputEndsWithADefinedResult_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // The lone surrogate is kept and ends the wait for a first letter, so "hello" gets no capital.
    QTest::newRow("lone high surrogate") << u"\xd800 hello"_s << u"\xd800 hello."_s;
    QTest::newRow("lone low surrogate") << u"hello\xdc00 there.world"_s << u"Hello\xdc00 there. World."_s;
    // fromUtf8() replaces the invalid byte with U+FFFD, so the text step sees a replacement
    // character and not a broken one.
    QTest::newRow("invalid UTF-8") << QString::fromUtf8("caf\xc3 ok") << u"Caf\ufffd ok."_s;
    // The _s literal carries its length, so the text does not end at the NUL.
    QTest::newRow("NUL") << u"a\0b"_s << u"A\0b."_s;
    // Long runs that a backtracking pattern would rescan from every position.
    QTest::newRow("line breaks") << u"a"_s + QString(200000, u'\n') + u"b"_s << u"A\n\nB."_s;
    QTest::newRow("blank lines") << u"a"_s + u"\n \t"_s.repeated(60000) + u"b"_s << u"A\n\nB."_s;
    QTest::newRow("spaces") << u"a"_s + QString(200000, u' ') + u"b"_s << u"A b."_s;
    // The run looks like the start of a filler at every position but is one long word, so it must
    // be kept whole.
    QTest::newRow("filler letters") << QString(200000, u'u') << QString(u'U') + QString(199999, u'u') + u'.';
    QTest::newRow("commas") << u"x"_s + u" ,"_s.repeated(100000) + u"y"_s << u"X, y."_s;
    // The text already ends with a period once the last space is trimmed, so none is added.
    QTest::newRow("sentences") << u"a. "_s.repeated(100000) << u"A. "_s.repeated(100000).trimmed();
}

void tst_VoiceTextProcessor::malformedAndHugeInputEndsWithADefinedResult()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // Filler removal and the default dictionary are both switched on, so the long inputs run
    // through those steps too.
    const QString result = VoiceTextProcessor::process(input, VoiceLanguageMode::english,
                                                       TextPolishMode::cleanPunctuation, true,
                                                       DictionaryReplacement::defaultTechnicalEntries());
    QCOMPARE(result, expected);
}

void tst_VoiceTextProcessor::autoLanguageFollowsTheSystem()
{
    ZidiTestEnvironment environment;
    // The same call is made after each change of the environment, so the language has to be looked
    // up anew each time. A value remembered from the first call would fail the second check.
    const auto processed = [] {
        return VoiceTextProcessor::process(u"istanbul, mail"_s, VoiceLanguageMode::automatic, TextPolishMode::email,
                                           false, {});
    };
    // Both lists name both languages, so only the order can decide: the first one sets the
    // capital, the greeting and the closing.
    environment.set("LANGUAGE", "tr_TR:en_US");
    QCOMPARE(processed(), u"Merhaba,\n\nİstanbul, mail.\n\nİyi çalışmalar,"_s);
    environment.set("LANGUAGE", "en_US:tr_TR");
    QCOMPARE(processed(), u"Hello,\n\nIstanbul, mail.\n\nBest regards,"_s);
}

void tst_VoiceTextProcessor::concurrentCallsAgree()
{
    // The text holds English and Turkish fillers, a dictionary term and a period to split, so many
    // steps have work to do in each call.
    const QString input = u"um so open ai said. hello.world and istanbul'a gidiyoruz, yani. "_s.repeated(20);
    const Dictionary dictionary = DictionaryReplacement::defaultTechnicalEntries();
    const auto run = [&] {
        return VoiceTextProcessor::process(input, VoiceLanguageMode::automatic, TextPolishMode::summary, true,
                                           dictionary);
    };
    // Automatic mode depends on the machine, so the expected text comes from a call made before
    // the threads start and is not written out.
    const QString expected = run();
    // The vector has its final size before any thread starts. The threads keep references to its
    // elements, and growing it would leave those dangling.
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (QString &result : results) {
        // result names an element of the vector, so the captured reference stays valid after this
        // pass of the loop. Each thread writes only its own element.
        threads.emplace_back([&result, &run] {
            for (int i = 0; i < 20; ++i)
                result = run();
        });
    }
    // All threads are joined before the results are read. A failing QCOMPARE returns from the
    // function at once, and destroying a thread that is not joined would end the program.
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &result : results)
        QCOMPARE(result, expected);
}

// process() needs no window, so the test runs with a QCoreApplication and works without a display.
QTEST_GUILESS_MAIN(tst_VoiceTextProcessor)
#include "tst_VoiceTextProcessor.moc"
