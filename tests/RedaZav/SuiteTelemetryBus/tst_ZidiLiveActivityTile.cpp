/*
 * Tests the activity tile that an app publishes: what its constructor does to progress and symbol,
 * when a reader may still treat it as fresh, and how it passes through JSON. Nearly all tiles come
 * from tileWith(), which fixes the fields a test does not care about. Construction and decoding
 * follow different rules: the constructor clamps progress and fills in a symbol, while decode()
 * keeps the progress it reads and rejects a tile without a symbol. Times lose their milliseconds
 * when written, which decides several of the equality checks.
 */
#include "RedaZav/SuiteTelemetryBus/ZidiLiveActivityTile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

#include <unistd.h>

// Needed for the optional columns of the progress test, since Qt Test keeps its table cells as
// metatype values.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// This is 2026-03-01T09:15:02Z. It is a whole second, so a tile that carries it comes back from
// JSON unchanged.
const QDateTime kWhen = QDateTime::fromSecsSinceEpoch(1772356502, Qt::UTC);

// The default sender is this test process, which is certainly running, so freshness depends on age
// alone unless a row passes another pid.
ZidiLiveActivityTile tileWith(std::optional<double> progress, std::optional<QString> symbol,
                              qint32 pid = qint32(::getpid()), QDateTime when = kWhen)
{
    return ZidiLiveActivityTile(ZidiSuiteApp::vozoZodod, when, pid, QStringLiteral("Dictating (EN)"),
                                QStringLiteral("Dikte (EN)"), QStringLiteral("00:07"), std::nullopt, progress,
                                std::move(symbol), ZidiLiveActivityTile::Tone::active, 80);
}

} // namespace

// The tile record, its freshness and its JSON form shared by the suite's apps.
class tst_ZidiLiveActivityTile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void progressIsClamped_data();
    void progressIsClamped();
    void symbolDefault();
    void freshness_data();
    void freshness();
    void tones();
    void encodeLeavesOutAbsentFields();
    void decode_data();
    void decode();
    void nonFiniteProgressIsNotWritten();
    void equality();
};

// The range is 0 to 1. NaN has its own row because it compares false with both bounds and would
// slip through a plain clamp. An absent progress stays absent and does not turn into 0.
void tst_ZidiLiveActivityTile::progressIsClamped_data()
{
    QTest::addColumn<std::optional<double>>("given");
    QTest::addColumn<std::optional<double>>("stored");
    QTest::newRow("negative") << std::optional(-0.5) << std::optional(0.0);
    QTest::newRow("above one") << std::optional(1.7) << std::optional(1.0);
    QTest::newRow("not a number") << std::optional(std::numeric_limits<double>::quiet_NaN()) << std::optional(0.0);
    QTest::newRow("inside") << std::optional(0.25) << std::optional(0.25);
    QTest::newRow("absent") << std::optional<double>() << std::optional<double>();
}

void tst_ZidiLiveActivityTile::progressIsClamped()
{
    QFETCH(std::optional<double>, given);
    QFETCH(std::optional<double>, stored);
    QCOMPARE(tileWith(given, std::nullopt).progress(), stored);
}

void tst_ZidiLiveActivityTile::symbolDefault()
{
    QCOMPARE(tileWith(std::nullopt, std::nullopt).symbolName(), QStringLiteral("waveform.and.mic"));
    // Only an absent symbol gets the default; an empty one counts as given and stays empty.
    QCOMPARE(tileWith(std::nullopt, QString()).symbolName(), QString());
    QCOMPARE(tileWith(std::nullopt, QStringLiteral("star")).symbolName(), QStringLiteral("star"));
    QCOMPARE(tileWith(std::nullopt, std::nullopt).id(), QStringLiteral("VozoZodod"));
}

// A fresh tile needs both an age within the limit and a running sender. The limit itself still
// counts, a time ahead of the clock is accepted, and a negative or NaN limit makes even a tile of
// age 0 stale.
void tst_ZidiLiveActivityTile::freshness_data()
{
    QTest::addColumn<double>("ageSeconds"); // negative: in the future
    QTest::addColumn<double>("maxAge");
    QTest::addColumn<qint32>("pid");
    QTest::addColumn<bool>("fresh");
    const qint32 self = qint32(::getpid());
    QTest::newRow("25 s old, limit 25") << 25.0 << 25.0 << self << true;
    QTest::newRow("25.5 s old, limit 25") << 25.5 << 25.0 << self << false;
    QTest::newRow("10 s ahead") << -10.0 << 25.0 << self << true;
    QTest::newRow("negative limit") << 0.0 << -1.0 << self << false;
    QTest::newRow("limit not a number") << 0.0 << std::numeric_limits<double>::quiet_NaN() << self << false;
    // For the POSIX kill() call, 0 and -1 stand for a process group and for all reachable
    // processes. A liveness probe that passed them on could succeed without any such sender.
    QTest::newRow("pid 0") << 0.0 << 25.0 << 0 << false;
    QTest::newRow("pid -1") << 0.0 << 25.0 << -1 << false;
    // No process has the largest id the kernel never hands out.
    QTest::newRow("no such process") << 0.0 << 25.0 << std::numeric_limits<qint32>::max() << false;
}

void tst_ZidiLiveActivityTile::freshness()
{
    QFETCH(double, ageSeconds);
    QFETCH(double, maxAge);
    QFETCH(qint32, pid);
    // Moves the clock and leaves the tile's time alone. In milliseconds, 25.5 s becomes 25500, so
    // half a second beyond the limit is noticed.
    const QDateTime now = kWhen.addMSecs(qint64(ageSeconds * 1000));
    QTEST(tileWith(std::nullopt, std::nullopt, pid).isFresh(now, maxAge), "fresh");
}

// Casting 0 to 4 to Tone pins the order of the enumerators as well as their names: 0 must be
// neutral and 4 danger. Inserting a tone in the middle breaks this test.
void tst_ZidiLiveActivityTile::tones()
{
    using Tone = ZidiLiveActivityTile::Tone;
    const QStringList names{"neutral", "active", "success", "warning", "danger"};
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(ZidiLiveActivityTile::rawValue(Tone(i)), names.at(i));
        QCOMPARE(ZidiLiveActivityTile::toneFromRawValue(names.at(i)), std::optional(Tone(i)));
    }
    QCOMPARE(ZidiLiveActivityTile::toneFromRawValue(u"Active"), std::nullopt);
}

void tst_ZidiLiveActivityTile::encodeLeavesOutAbsentFields()
{
    const QByteArray json = tileWith(std::nullopt, std::nullopt).encode().value();
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // The tile has eleven fields and two are absent. The symbol was not given either, but its key
    // is written because the constructor has already filled in the default.
    QCOMPARE(object.size(), 9);
    QVERIFY(!object.contains("secondaryMetric") && !object.contains("progress"));
    QCOMPARE(object.value("timestamp").toString(), QStringLiteral("2026-03-01T09:15:02Z"));
    QCOMPARE(object.value("tone").toString(), QStringLiteral("active"));
    const auto back = ZidiLiveActivityTile::decode(json);
    QVERIFY(back);
    QCOMPARE(back->secondaryMetric(), std::nullopt);
    QCOMPARE(back->progress(), std::nullopt);
    QVERIFY(*back == tileWith(std::nullopt, std::nullopt));
}

// Each row alters one piece of a valid tile. As with envelopes, a null or missing key is fine for
// an optional field and fatal for a required one.
void tst_ZidiLiveActivityTile::decode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    const QByteArray tile = R"({"app":"VozoZodod","timestamp":"2026-03-01T09:15:02Z","senderPID":42,)"
                            R"("titleEN":"A","titleTR":"B","primaryMetric":"00:01","symbolName":"s",)"
                            R"("tone":"danger","priority":75)";
    QTest::newRow("complete") << tile + "}" << true;
    // Unlike the constructor, decode() does not clamp; decode() below checks that 1.7 is still
    // there.
    QTest::newRow("progress 1.7 kept") << tile + R"(,"progress":1.7})" << true;
    QTest::newRow("null optionals") << tile + R"(,"progress":null,"secondaryMetric":null})" << true;
    // The default symbol belongs to construction, so a tile read without one is refused.
    QTest::newRow("without symbol") << QByteArray(tile).replace(R"("symbolName":"s",)", "") + "}" << false;
    QTest::newRow("without priority") << QByteArray(tile).replace(R"(,"priority":75)", "") + "}" << false;
    QTest::newRow("tone in capitals") << QByteArray(tile).replace("danger", "Active") + "}" << false;
    QTest::newRow("unknown app") << QByteArray(tile).replace("VozoZodod", "vozozodod") + "}" << false;
    QTest::newRow("fraction of a second") << QByteArray(tile).replace("02Z", "02.1Z") + "}" << false;
    QTest::newRow("pid 2^31") << QByteArray(tile).replace(":42,", ":2147483648,") + "}" << false;
    QTest::newRow("pid 4.5") << QByteArray(tile).replace(":42,", ":4.5,") + "}" << false;
    QTest::newRow("priority as text") << QByteArray(tile).replace(":75", ":\"75\"") + "}" << false;
    QTest::newRow("null title") << QByteArray(tile).replace(R"("A")", "null") + "}" << false;
    // c3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte.
    QTest::newRow("not UTF-8") << QByteArray(tile).replace(R"("A")", "\"\xc3\x28\"") + "}" << false;
}

void tst_ZidiLiveActivityTile::decode()
{
    QFETCH(QByteArray, json);
    const auto tile = ZidiLiveActivityTile::decode(json);
    QTEST(tile.has_value(), "decodes");
    // Finds its row by searching the bytes, so another row that happens to contain 1.7 would get
    // this check too.
    if (tile && json.contains("1.7"))
        QCOMPARE(tile->progress(), std::optional(1.7));
}

void tst_ZidiLiveActivityTile::nonFiniteProgressIsNotWritten()
{
    // The initialiser keeps progress finite; only a decoded tile could hold
    // anything else, and JSON cannot carry it. Secondary texts are free.
    const ZidiLiveActivityTile tile = tileWith(std::numeric_limits<double>::infinity(), std::nullopt);
    // Infinity lies above the range and is cut to 1 like any larger number, which is why the tile
    // can be encoded afterwards.
    QCOMPARE(tile.progress(), std::optional(1.0));
    QVERIFY(tile.encode());
}

void tst_ZidiLiveActivityTile::equality()
{
    const auto named = [](const QString &title) {
        return ZidiLiveActivityTile(ZidiSuiteApp::vozoZodod, kWhen, 7, title, title, QString(), std::nullopt,
                                    std::nullopt, std::nullopt, ZidiLiveActivityTile::Tone::danger, 75);
    };
    QVERIFY(named(QStringLiteral("Caf\u00e9")) == named(QStringLiteral("Cafe\u0301")));
    // Composed and decomposed spellings are the same text, but a missing accent is a real
    // difference.
    QVERIFY(!(named(QStringLiteral("Cafe")) == named(QStringLiteral("Caf\u00e9"))));
    // Written and read back, only the whole second survives.
    const ZidiLiveActivityTile precise = tileWith(std::nullopt, std::nullopt, 7, kWhen.addMSecs(400));
    // The tile holds 02.400 and its JSON only 02, so the copy that is read back must differ.
    QVERIFY(!(*ZidiLiveActivityTile::decode(precise.encode().value()) == precise));
}

QTEST_GUILESS_MAIN(tst_ZidiLiveActivityTile)
#include "tst_ZidiLiveActivityTile.moc"
