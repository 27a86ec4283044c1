/*
 * Checks how an English text becomes a translation, through exact strings and through templates
 * with numbered placeholders, and how packs are read from and written to JSON. The tests build up
 * in layers: counting characters, compiling one template, applying it to a text, then searching a
 * whole catalog, so a failure in an early layer can explain failures further down. Each data
 * function fills rows that the test of the same name fetches by column name. An empty optional
 * means that there is no translation, which is not the same as an empty string.
 */
#include "RedaZav/Localization/ZidiLocalizationCatalog_p.h"
#include "RedaZav/Localization/ZidiLocalizationPack.h"

#include <QJsonDocument>
#include <QTest>

// Lets QTest hold the optional as a column type. The macro has to stand outside any namespace and
// before the first use of the type as a column.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A row takes its column type from the streamed value, so the empty case needs this typed
// constant. A bare std::nullopt has another type and would not match the column.
const std::optional<QString> none;

std::optional<QString> some(const char *text)
{
    return QString::fromUtf8(text);
}

using Templates = QList<std::pair<QString, QString>>;

} // namespace

class tst_ZidiLocalizationCatalog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void characters();
    void compile_data();
    void compile();
    void apply_data();
    void apply();
    void lookup_data();
    void lookup();
    void keyComesBeforeEnglishText();
    void packDecoding_data();
    void packDecoding();
    void packEncodesAllKeys();
};

void tst_ZidiLocalizationCatalog::characters()
{
    // An emoji takes two UTF-16 units, so this string has size 6 but counts as 4 characters.
    // Cutting by units instead would split a surrogate pair.
    const QString emoji = QString::fromUtf8("😀😀ab");
    QCOMPARE(ZidiCharacters::count(emoji), 4);
    // The temporary strings behind these views live until the comparison ends. A view of such a
    // temporary kept in a variable would dangle.
    QCOMPARE(ZidiCharacters::first(emoji, 1), QStringView(QString::fromUtf8("😀")));
    QCOMPARE(ZidiCharacters::first(emoji, 3), QStringView(QString::fromUtf8("😀😀a")));
    QCOMPARE(ZidiCharacters::last(QString::fromUtf8("x😀😀"), 1), QStringView(QString::fromUtf8("😀")));
    // Asking for more characters than the text has gives the whole text.
    QCOMPARE(ZidiCharacters::last(QStringLiteral("ab"), 3), QStringView(u"ab"));
}

void tst_ZidiLocalizationCatalog::compile_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("compiles");
    QTest::addColumn<QStringList>("literals");
    QTest::addColumn<int>("weight");

    // The weight is the number of characters outside the placeholders: "Deleted " has 8 and "
    // items" has 6, which makes 14.
    QTest::newRow("one placeholder") << "Deleted {0} items" << true << QStringList({"Deleted ", " items"}) << 14;
    QTest::newRow("two placeholders") << "Copied {0} of {1}" << true << QStringList({"Copied ", " of ", ""}) << 11;
    // A template needs at least two literal characters. This row has none and the next two have
    // one, so they are refused, while "{0} x" has exactly two and compiles.
    QTest::newRow("no literal text") << "{0}{1}" << false << QStringList() << 0;
    QTest::newRow("one literal character") << "{0}x" << false << QStringList() << 0;
    QTest::newRow("one character between") << "{0}/{1}" << false << QStringList() << 0;
    QTest::newRow("weight two") << "{0} x" << true << QStringList({"", " x"}) << 2;
    QTest::newRow("colon between") << "{0}: {1}" << true << QStringList({"", ": ", ""}) << 2;
    // Placeholders count only in the order {0}, {1} and so on. Here {1} comes too early and stays
    // plain text, so the first literal is "{1} of " with 3 + 4 = 7 characters and one placeholder
    // remains.
    QTest::newRow("out of order") << "{1} of {0}" << true << QStringList({"{1} of ", ""}) << 7;
    QTest::newRow("gap") << "{0} and {2}" << true << QStringList({"", " and {2}"}) << 8;
    QTest::newRow("no placeholder") << "Deleted items" << false << QStringList() << 0;
    // Two UTF-16 units but one character, so the weight is 1 and the template is refused.
    QTest::newRow("emoji is one character") << QString::fromUtf8("{0}😀") << false << QStringList() << 0;
}

void tst_ZidiLocalizationCatalog::compile()
{
    QFETCH(QString, source);
    QFETCH(bool, compiles);
    const auto compiled = ZidiCompiledTemplate::compile(source, QStringLiteral("T {0}"));
    QCOMPARE(compiled.has_value(), compiles);
    // Refused rows have no compiled value to look into, so the checks below must not run for them.
    if (!compiles)
        return;
    QFETCH(QStringList, literals);
    QFETCH(int, weight);
    QCOMPARE(compiled->sourceLiterals, literals);
    // Placeholders separate the literals, so there is one literal more than placeholders. A
    // placeholder at either end leaves an empty literal there.
    QCOMPARE(compiled->placeholderCount, literals.size() - 1);
    QCOMPARE(compiled->literalWeight, weight);
}

void tst_ZidiLocalizationCatalog::apply_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("capture") << "Deleted {0} items" << QString::fromUtf8("{0} Elemente gelöscht") << "Deleted 12 items"
                             << some("12 Elemente gelöscht");
    // Both spaces belong to the literals "Deleted " and " items", which leaves nothing for {0}. An
    // empty capture means no match.
    QTest::newRow("empty capture") << "Deleted {0} items" << "{0} x" << "Deleted  items" << none;
    QTest::newRow("wrong start") << "Deleted {0} items" << "{0} x" << "Removed 12 items" << none;
    QTest::newRow("wrong end") << "Deleted {0} items" << "{0} x" << "Deleted 12 files" << none;
    QTest::newRow("reordered") << "Copied {0} of {1} files" << "{1} Dateien, davon {0} kopiert"
                               << "Copied 3 of 10 files" << some("10 Dateien, davon 3 kopiert");
    // The split is at the first " to ", so {0} is "a" and the last placeholder takes the rest, "b
    // to c".
    QTest::newRow("first middle occurrence") << "From {0} to {1}" << "[{0}|{1}]" << "From a to b to c"
                                             << some("[a|b to c]");
    QTest::newRow("repeated in target") << "Open {0}" << "{0}, {0}!" << "Open it" << some("it, it!");
    // This template compiles, with a weight of 4 + 4 = 8, but nothing between the placeholders
    // tells where "ab" should be divided.
    QTest::newRow("adjacent placeholders") << "See {0}{1} now" << "{0}{1}" << "See ab now" << none;
    // "aba" starts with "ab" and ends with "ba", but only by using the b twice. The literals need
    // four characters and the text has three.
    QTest::newRow("head and tail overlap") << "ab{0}ba" << "{0}" << "aba" << none;
    QTest::newRow("middle missing") << "From {0} to {1}" << "{0}{1}" << "From a til b" << none;
    QTest::newRow("surrogates kept whole") << QString::fromUtf8("Hi {0}!") << "<{0}>" << QString::fromUtf8("Hi 😀!")
                                           << std::optional<QString>(QString::fromUtf8("<😀>"));
}

void tst_ZidiLocalizationCatalog::apply()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, expected);
    const auto compiled = ZidiCompiledTemplate::compile(source, target);
    QVERIFY(compiled);
    QCOMPARE(compiled->apply(text), expected);
}

void tst_ZidiLocalizationCatalog::lookup_data()
{
    QTest::addColumn<Templates>("templates");
    QTest::addColumn<QString>("en");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("prefix index") << Templates{{"Deleted {0} items", "{0} weg"}} << "Deleted 4 items" << some("4 weg");
    QTest::newRow("suffix index") << Templates{{"{0} files deleted", "{0} weg"}} << "12 files deleted"
                                  << some("12 weg");
    QTest::newRow("two-character prefix") << Templates{{"Go{0}", "Los{0}"}} << "Go home" << some("Los home");
    QTest::newRow("two-character suffix") << Templates{{"{0} x", "{0} y"}} << "12 x" << some("12 y");
    // Both templates fit "Open file now". The second weighs 5 + 4 = 9 against 5, so it wins
    // although it is listed later.
    QTest::newRow("most literal text first")
        << Templates{{"Open {0}", "A:{0}"}, {"Open {0} now", "B:{0}"}} << "Open file now" << some("B:file");
    QTest::newRow("lighter one when heavier does not fit")
        << Templates{{"Open {0}", "A:{0}"}, {"Open {0} now", "B:{0}"}} << "Open file later" << some("A:file later");
    // The template compiles on its own, but it begins and ends with a placeholder, so it has no
    // prefix or suffix to be found by.
    QTest::newRow("empty head and tail dropped") << Templates{{"{0}: {1}", "{1}={0}"}} << "a: b" << none;
    QTest::newRow("empty target skipped") << Templates{{"Deleted {0} items", ""}} << "Deleted 4 items" << none;
    QTest::newRow("emoji prefix") << Templates{{QString::fromUtf8("😀😀 {0}"), "party {0}"}}
                                  << QString::fromUtf8("😀😀 time") << some("party time");
    QTest::newRow("no template") << Templates{} << "Deleted 4 items" << none;
    QTest::newRow("short text") << Templates{{"Go{0}", "Los{0}"}} << "Go" << none;
}

void tst_ZidiLocalizationCatalog::lookup()
{
    QFETCH(Templates, templates);
    QFETCH(QString, en);
    QFETCH(std::optional<QString>, expected);
    // With no exact strings and an empty key, a result can come only from the templates.
    const ZidiLoadedLanguageCatalog catalog({}, templates);
    QCOMPARE(catalog.lookup(QString(), en), expected);
}

void tst_ZidiLocalizationCatalog::keyComesBeforeEnglishText()
{
    // The order under test is key, then English text, then template. "Save" has both a key entry
    // and a text entry, so the key passed in decides between "Sichern" and "Speichern".
    const ZidiLoadedLanguageCatalog catalog({{"save.button", "Sichern"}, {"Save", "Speichern"}},
                                            Templates{{"Save {0}", "{0} speichern"}});
    QCOMPARE(catalog.lookup(QStringLiteral("save.button"), QStringLiteral("Save")), some("Sichern"));
    QCOMPARE(catalog.lookup(QStringLiteral("other.key"), QStringLiteral("Save")), some("Speichern"));
    QCOMPARE(catalog.lookup(QString(), QStringLiteral("Save")), some("Speichern"));
    QCOMPARE(catalog.lookup(QString(), QStringLiteral("Save all")), some("all speichern"));
    QVERIFY(ZidiLoadedLanguageCatalog().isEmpty());
}

void tst_ZidiLocalizationCatalog::packDecoding_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("isPack");
    QTest::addColumn<bool>("isPlainMap");

    QTest::newRow("full pack") << QByteArray(R"({"code":"de","nativeName":"Deutsch","englishName":"German",
        "isRTL":false,"strings":{"Save":"Speichern"},"templates":{"Deleted {0}":"{0} weg"}})") << true << false;
    // A null counts as absent and unknown keys are ignored, so this is a valid pack. As a plain
    // map it fails, because its values are not strings.
    QTest::newRow("nulls and unknown keys") << QByteArray(R"({"code":null,"strings":null,"extra":[1]})") << true
                                            << false;
    // Both readers accept this: as a pack, "Save" is merely an unknown key, so success there does
    // not mean that texts were found.
    QTest::newRow("plain map") << QByteArray(R"({"Save":"Speichern"})") << true << true;
    QTest::newRow("empty object") << QByteArray("{}") << true << true;
    QTest::newRow("strings not an object") << QByteArray(R"({"strings":["Save"]})") << false << false;
    QTest::newRow("string value not text") << QByteArray(R"({"strings":{"Save":1}})") << false << false;
    // A wrong type for a known key spoils the pack, while the plain map sees just a key with a
    // string value.
    QTest::newRow("isRTL as text") << QByteArray(R"({"isRTL":"yes"})") << false << true;
    QTest::newRow("code as number") << QByteArray(R"({"code":7})") << false << false;
    QTest::newRow("top-level array") << QByteArray(R"(["Save"])") << false << false;
    QTest::newRow("truncated") << QByteArray(R"({"strings":{"Save":"Spei)") << false << false;
    QTest::newRow("not JSON") << QByteArray("\x01\x02garbage") << false << false;
}

void tst_ZidiLocalizationCatalog::packDecoding()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, isPack);
    QFETCH(bool, isPlainMap);
    const auto pack = ZidiLocalizationPack::fromJson(json);
    QCOMPARE(pack.has_value(), isPack);
    if (!isPack)
        QVERIFY(!pack.error().isEmpty());
    QCOMPARE(ZidiLocalizationPack::plainMapFromJson(json).has_value(), isPlainMap);
}

void tst_ZidiLocalizationCatalog::packEncodesAllKeys()
{
    ZidiLocalizationPack pack;
    pack.code = QStringLiteral("ar");
    pack.isRTL = true;
    pack.strings.insert(QStringLiteral("Save"), QString::fromUtf8("حفظ"));
    const QJsonObject json = pack.toJson();
    // Fields left unset are written too, so the six keys appear even though the test fills three.
    // QJsonObject returns its keys sorted.
    QCOMPARE(json.keys(), QStringList({"code", "englishName", "isRTL", "nativeName", "strings", "templates"}));
    const auto decoded = ZidiLocalizationPack::fromJson(QJsonDocument(json).toJson());
    QVERIFY(decoded);
    // The unset fields must also survive the round trip, or the decoded pack would differ from the
    // original.
    QCOMPARE(decoded.value(), pack);
}

// Makes a main function without a GUI application. The moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_ZidiLocalizationCatalog)
#include "tst_ZidiLocalizationCatalog.moc"
