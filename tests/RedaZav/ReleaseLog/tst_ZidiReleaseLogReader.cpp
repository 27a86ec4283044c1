/*
 * Checks how a JSON Lines release log is read: one line into one record, a whole text into a list,
 * a file or the bundled log into a list filtered by application. Most tests are a table of rows
 * and a body that Qt Test runs once per row. Decoding is strict within a line and tolerant across
 * lines, so a line that fails to decode yields no record while its neighbours survive. Lists come
 * back in reverse line order, which makes the last line of a log the first record.
 */
#include "RedaZav/ReleaseLog/ZidiReleaseLogReader.h"

#include "tests/support/ZidiTestFiles.h"
#include "ZidiBuildInfo.h"

#include <QTemporaryDir>
#include <QTest>

// For each test with a matching _data slot, Qt Test calls that slot first to fill the table, then
// the test itself once per row. The slots pair up by name alone, so renaming one without the other
// detaches the table from its test.
class tst_ZidiReleaseLogReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesLine_data();
    void decodesLine();
    void eachBadLineIsDroppedAlone_data();
    void eachBadLineIsDroppedAlone();
    void newestLineFirstAndFilteredByApp_data();
    void newestLineFirstAndFilteredByApp();
    void unreadableFilesGiveNothing_data();
    void unreadableFilesGiveNothing();
    void localizedTexts_data();
    void localizedTexts();
    void derivedValues_data();
    void derivedValues();
    void encodesEveryFieldAndReadsItBack();
    void bundledLogHasTheCurrentVersion();
};

// QTest columns and QFETCH store their values through Qt's meta-type system, so the record has to
// be a known type there.
Q_DECLARE_METATYPE(ZidiReleaseLogRecord)

namespace {

// An untouched record. In rows that must fail to decode it only fills the third column, because
// decodesLine() never looks at it there.
ZidiReleaseLogRecord defaults()
{
    return {};
}

// Builds an expected record from the defaults, so a row names only the fields its JSON sets. Every
// other field must then still hold its default for the comparison to pass, which catches a decoder
// that writes into the wrong field.
ZidiReleaseLogRecord with(std::function<void(ZidiReleaseLogRecord &)> change)
{
    ZidiReleaseLogRecord record;
    change(record);
    return record;
}

} // namespace

void tst_ZidiReleaseLogReader::decodesLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<ZidiReleaseLogRecord>("expected");

    QTest::newRow("no keys: every default") << QByteArray("{}") << true << defaults();
    // An explicit null counts as an absent key, for texts, numbers, lists and maps alike. A value
    // of a wrong type is treated differently: it rejects the line, as the rows further down show.
    QTest::newRow("nulls take the defaults")
        << QByteArray(R"({"timestamp":null,"toBuild":null,"details":null,"summary_i18n":null,"gitCommit":null})") << true
        << defaults();
    // Covers all 13 keys. The two translation maps are spelled with _i18n in JSON, while the
    // remaining keys match their field names.
    QTest::newRow("all fields")
        << QByteArray(R"({"timestamp":"2026-03-01T10:00:00Z","app":"VozoZodod","fromVersion":"1.0.0","toVersion":"1.1.0",)"
                      R"("fromBuild":100,"toBuild":101,"bumpKind":"minor","section":"Added","summary":"New",)"
                      R"("details":["a","b"],"summary_i18n":{"tr":"Yeni"},"details_i18n":{"tr":["x"]},"gitCommit":"abc"})")
        << true << with([](ZidiReleaseLogRecord &r) {
               r.timestamp = QStringLiteral("2026-03-01T10:00:00Z");
               r.app = QStringLiteral("VozoZodod");
               r.fromVersion = QStringLiteral("1.0.0");
               r.toVersion = QStringLiteral("1.1.0");
               r.fromBuild = 100;
               r.toBuild = 101;
               r.bumpKind = QStringLiteral("minor");
               r.section = QStringLiteral("Added");
               r.summary = QStringLiteral("New");
               r.details = {QStringLiteral("a"), QStringLiteral("b")};
               r.summaryI18n = {{QStringLiteral("tr"), QStringLiteral("Yeni")}};
               r.detailsI18n = {{QStringLiteral("tr"), {QStringLiteral("x")}}};
               r.gitCommit = QStringLiteral("abc");
           });
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"extra":[1,2],"toBuild":7})") << true
                                          << with([](ZidiReleaseLogRecord &r) { r.toBuild = 7; });
    // JSON has a single number type, so what counts is the value and not the spelling: 7.0 is
    // whole and becomes 7, while 100.5 below is refused and not rounded.
    QTest::newRow("whole number written as 7.0") << QByteArray(R"({"toBuild":7.0})") << true
                                                 << with([](ZidiReleaseLogRecord &r) { r.toBuild = 7; });
    // Splitting a file with CR LF endings at the line feed leaves the CR at the end of each line.
    // The JSON parser skips it as white space, so no trimming is needed.
    QTest::newRow("CR before the line feed is white space") << QByteArray("{\"app\":\"A\"}\r") << true
                                                            << with([](ZidiReleaseLogRecord &r) { r.app = QStringLiteral("A"); });
    // From here on nothing decodes. One value of the wrong type discards the whole record; the
    // field does not quietly fall back to its default.
    QTest::newRow("build as text") << QByteArray(R"({"toBuild":"101"})") << false << defaults();
    QTest::newRow("build 100.5") << QByteArray(R"({"toBuild":100.5})") << false << defaults();
    // This is 2 to the power of 64, well above the largest qint64, 9223372036854775807. It must be
    // refused and not wrapped or clamped.
    QTest::newRow("build beyond 64 bits") << QByteArray(R"({"fromBuild":18446744073709551616})") << false << defaults();
    QTest::newRow("number for a text") << QByteArray(R"({"summary":5})") << false << defaults();
    // Elements inside lists and maps are checked too: a single number among the texts is enough to
    // reject the line.
    QTest::newRow("details holding a number") << QByteArray(R"({"details":["a",1]})") << false << defaults();
    QTest::newRow("summary map holding a list") << QByteArray(R"({"summary_i18n":{"tr":["x"]}})") << false << defaults();
    QTest::newRow("details map holding a text") << QByteArray(R"({"details_i18n":{"tr":"x"}})") << false << defaults();
    QTest::newRow("not an object") << QByteArray(R"(["app"])") << false << defaults();
    QTest::newRow("truncated") << QByteArray(R"({"app":"Vozo)") << false << defaults();
    QTest::newRow("spaces only") << QByteArray("   ") << false << defaults();
}

void tst_ZidiReleaseLogReader::decodesLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, decodes);
    QFETCH(ZidiReleaseLogRecord, expected);
    const std::optional<ZidiReleaseLogRecord> record = ZidiReleaseLogRecord::fromJsonLine(line);
    QCOMPARE(record.has_value(), decodes);
    // On a line that must fail the optional is empty, so it may only be dereferenced when the row
    // expects a record.
    if (decodes)
        QCOMPARE(*record, expected);
}

void tst_ZidiReleaseLogReader::eachBadLineIsDroppedAlone_data()
{
    QTest::addColumn<QByteArray>("badLine");
    QTest::newRow("not an object") << QByteArray("42");
    QTest::newRow("truncated") << QByteArray(R"({"toVersion":"2.0)");
    QTest::newRow("wrong type") << QByteArray(R"({"toVersion":2})");
    QTest::newRow("spaces only") << QByteArray("    ");
    // The line feeds inside the record cut it into three lines, "{", the key with its value, and
    // "}". None of them is an object by itself, so all three are dropped and version 2.0.0 never
    // appears.
    QTest::newRow("pretty-printed record") << QByteArray("{\n  \"toVersion\": \"2.0.0\"\n}");
    // A valid JSON number, but far outside the range of a 64-bit integer.
    QTest::newRow("huge build") << QByteArray(R"({"toBuild":1e300})");
}

void tst_ZidiReleaseLogReader::eachBadLineIsDroppedAlone()
{
    QFETCH(QByteArray, badLine);
    // Adjacent literals are joined before the + is applied, so the bad line ends up between two
    // good ones, each on its own line. A failure that stopped the parser, or swallowed a
    // neighbour, would change the count of 2 checked below.
    const QByteArray text = R"({"toVersion":"1.0.0"})" "\n" + badLine + "\n" R"({"toVersion":"3.0.0"})" "\n";
    const QList<ZidiReleaseLogRecord> records = ZidiReleaseLogReader::parse(text);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).toVersion, QStringLiteral("3.0.0"));
    QCOMPARE(records.at(1).toVersion, QStringLiteral("1.0.0"));
}

void tst_ZidiReleaseLogReader::newestLineFirstAndFilteredByApp_data()
{
    QTest::addColumn<std::optional<QString>>("app");
    QTest::addColumn<QStringList>("versions");
    // An absent optional switches the filter off, so all four records return, last line first.
    QTest::newRow("no filter") << std::optional<QString>() << QStringList{"4", "3", "2", "1"};
    QTest::newRow("any letter case") << std::optional<QString>(QStringLiteral("VOZOZODOD")) << QStringList{"3", "2", "1"};
    QTest::newRow("other app") << std::optional<QString>(QStringLiteral("ZidiNotes")) << QStringList{"4"};
    // An empty text is still a filter, unlike an absent one. Each of the four records names an
    // application, so none is left.
    QTest::newRow("empty filter keeps app-less records") << std::optional<QString>(QString()) << QStringList{};
}

void tst_ZidiReleaseLogReader::newestLineFirstAndFilteredByApp()
{
    QFETCH(std::optional<QString>, app);
    QFETCH(QStringList, versions);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("release-log.jsonl"));
    // Blank lines, a run of line feeds and a final one produce nothing.
    zidiWriteFile(path, "\n" R"({"app":"VozoZodod","toVersion":"1"})" "\n\n"
                        R"({"app":"vozozodod","toVersion":"2"})" "\r\n"
                        R"({"app":"VozoZodod","toVersion":"3"})" "\n"
                        R"({"app":"ZidiNotes","toVersion":"4"})" "\n\n");
    QStringList loaded;
    for (const ZidiReleaseLogRecord &record : ZidiReleaseLogReader::load(path, app))
        loaded.append(record.toVersion);
    QCOMPARE(loaded, versions);
}

void tst_ZidiReleaseLogReader::unreadableFilesGiveNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    // A missing file and an empty one share the same empty content, so this column decides whether
    // the file is written at all.
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    // QString::fromUtf8 would replace the bad byte and keep both lines.
    QTest::newRow("invalid UTF-8") << QByteArray(R"({"toVersion":"1"})" "\n" R"({"summary":"caf)" "\xe9" R"("})" "\n") << true;
    QTest::newRow("only blank lines") << QByteArray("\n\n\n") << true;
}

void tst_ZidiReleaseLogReader::unreadableFilesGiveNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("release-log.jsonl"));
    if (exists)
        zidiWriteFile(path, content);
    // Each row gives an empty list and no error. In the UTF-8 row the first line would decode by
    // itself, but one bad byte makes the reader refuse the entire file.
    QVERIFY(ZidiReleaseLogReader::load(path).isEmpty());
}

void tst_ZidiReleaseLogReader::localizedTexts_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("details");
    // German has entries in both maps, but they are empty. European Portuguese has none, while
    // Brazilian Portuguese and English do, so the rows show which is tried first.
    const QByteArray mixed = R"({"summary":"plain","details":["p"],"summary_i18n":{"pt-BR":"br","en":"english","de":""},)"
                             R"("details_i18n":{"pt-BR":["b"],"en":["e"],"de":[]}})";
    QTest::newRow("own language") << ZidiLanguage(ZidiLanguage::ptBR) << mixed << "br" << QStringList{"b"};
    // The sister language wins over English, although both are present in the maps.
    QTest::newRow("Portugal falls back to Brazil") << ZidiLanguage(ZidiLanguage::ptPT) << mixed << "br" << QStringList{"b"};
    // An empty text or an empty list counts as no translation. The search moves on to English and
    // does not reach the untranslated "plain" and "p".
    QTest::newRow("empty entry passed over for English") << ZidiLanguage(ZidiLanguage::de) << mixed << "english"
                                                         << QStringList{"e"};
    QTest::newRow("Traditional Chinese falls back to Simplified")
        << ZidiLanguage(ZidiLanguage::zhHant)
        << QByteArray(R"({"summary_i18n":{"zh-Hans":"hans"},"details_i18n":{"zh-Hans":["h"]}})") << "hans"
        << QStringList{"h"};
    // The key "TR" is not taken for "tr", so the untranslated summary is used. With no details in
    // the line, their list stays empty.
    QTest::newRow("codes match exactly") << ZidiLanguage(ZidiLanguage::tr)
                                         << QByteArray(R"({"summary":"s","summary_i18n":{"TR":"upper"}})") << "s"
                                         << QStringList{};
    QTest::newRow("nothing at all") << ZidiLanguage(ZidiLanguage::tr) << QByteArray("{}") << "" << QStringList{};
}

void tst_ZidiReleaseLogReader::localizedTexts()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QByteArray, line);
    QFETCH(QString, summary);
    QFETCH(QStringList, details);
    const std::optional<ZidiReleaseLogRecord> record = ZidiReleaseLogRecord::fromJsonLine(line);
    // A failed QVERIFY returns from the test, which keeps the dereferences below from touching an
    // empty optional.
    QVERIFY(record);
    QCOMPARE(record->localizedSummary(language), summary);
    QCOMPARE(record->localizedDetails(language), details);
}

void tst_ZidiReleaseLogReader::derivedValues_data()
{
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<QString>("shortDate");
    // The 20-character timestamp is cut to its first ten characters. The shorter texts below come
    // back whole, with no attempt to read them as dates.
    QTest::newRow("full timestamp") << "2026-03-01T10:00:00Z" << "2026-03-01";
    QTest::newRow("eight characters") << "20260301" << "20260301";
    QTest::newRow("empty") << "" << "";
}

void tst_ZidiReleaseLogReader::derivedValues()
{
    QFETCH(QString, timestamp);
    QFETCH(QString, shortDate);
    ZidiReleaseLogRecord record;
    record.timestamp = timestamp;
    record.app = QStringLiteral("VozoZodod");
    QCOMPARE(record.shortDate(), shortDate);
    // Only the timestamp and application are set here, so "1.0.0" and 100 are the record's default
    // version and build. An empty timestamp leaves the id starting with a hyphen.
    QCOMPARE(record.id(), timestamp + QStringLiteral("-VozoZodod-1.0.0-100"));
}

void tst_ZidiReleaseLogReader::encodesEveryFieldAndReadsItBack()
{
    const ZidiReleaseLogRecord record = with([](ZidiReleaseLogRecord &r) {
        r.timestamp = QStringLiteral("t");
        r.fromBuild = -3;
        // The largest qint64 has no exact double: it would round up to 9223372036854775808. The
        // round trip succeeds only if the number stays an integer in the JSON value.
        r.toBuild = std::numeric_limits<qint64>::max();
        r.details = {QStringLiteral("d")};
        r.summaryI18n = {{QStringLiteral("tr"), QStringLiteral("ö")}};
        // A language with an empty list must survive as an entry. Dropping it while encoding would
        // make the records unequal.
        r.detailsI18n = {{QStringLiteral("en"), {}}};
    });
    const QJsonObject json = record.toJson();
    // Most fields were left at their defaults, yet all 13 keys are written; none is omitted for
    // being empty or unchanged.
    QCOMPARE(json.size(), 13);
    QCOMPARE(ZidiReleaseLogRecord::fromJson(json), std::optional(record));
}

void tst_ZidiReleaseLogReader::bundledLogHasTheCurrentVersion()
{
    // The application's own log, linked into this test too: a version bump
    // without its line fails here.
    const QList<ZidiReleaseLogRecord> records = ZidiReleaseLogReader::loadBundled(QStringLiteral("vozozodod"));
    QVERIFY(!records.isEmpty());
    // Since the order is reversed, first() is the last line of the log, so the entry for a new
    // version has to be appended at the end.
    QCOMPARE(records.first().toVersion, QStringLiteral(ZIDI_APP_VERSION));
    QVERIFY(ZidiReleaseLogReader::loadBundled(QStringLiteral("ZidiNotes")).isEmpty());
}

QTEST_GUILESS_MAIN(tst_ZidiReleaseLogReader)
#include "tst_ZidiReleaseLogReader.moc"
