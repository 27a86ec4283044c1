/*
 * Checks the status records that the suite's apps share as JSON. Values enter a record either
 * through its constructor, which limits them, or through a decoder. The strict decoders refuse a
 * record with a missing required key, while those for focus and task fill gaps with defaults and
 * clamp. The helpers build complete records with a few varying arguments; tests then encode these,
 * or edit their JSON objects, and read the bytes back with zidiDecodeLiveRecord(). The shared data
 * is constant, so the order of the tests does not matter.
 */
#include "RedaZav/SuiteTelemetryBus/ZidiFocusLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiKillLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"
#include "RedaZav/SuiteTelemetryBus/ZidiMixerLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiMusicLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiPulseLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiRAMLiveStatus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiTaskLiveStatus.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {

// A whole second, as the JSON form keeps nothing finer; a record with milliseconds would fail the
// round trip.
const QDateTime kWhen = QDateTime::fromSecsSinceEpoch(1772356502, Qt::UTC);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

ZidiRAMOffloadLiveProgress offload(qint64 step, qint64 total, double fraction)
{
    return ZidiRAMOffloadLiveProgress(kWhen, true, false, step, total, fraction, QStringLiteral("Freezing"),
                                      QStringLiteral("Donduruluyor"), QStringLiteral("3 apps"),
                                      QStringLiteral("3 uygulama"), 1'000'000'000, 4'000'000'000,
                                      {QStringLiteral("Mail"), QStringLiteral("Safari")}, QStringLiteral("warning"));
}

// Nearly all arguments are bare numbers, so two swapped ones still compile. The 8'000'000'000
// virtual bytes of the disk pool are the total capacity that derivedFigures() expects.
ZidiRAMLiveStatus ramStatus(std::optional<ZidiRAMOffloadLiveProgress> progress)
{
    return ZidiRAMLiveStatus(kWhen, 4242, 16'000'000'000, 9'000'000'000, 1'000'000'000, 56.25, 2'000'000'000,
                             500'000'000, 2, true, QStringLiteral("normal"), 87, 1, 8'000'000'000, 3'000'000'000,
                             {QStringLiteral("Pool A")}, 0, 0, 0, {}, 1, 2'000'000'000, {QStringLiteral("RAM 1")}, 2,
                             {101, 202}, 700'000'000, std::move(progress));
}

// Mind the order: this helper takes cpu, soc, gpu, while the constructor takes cpu, gpu, soc. The
// call pulseStatus(61.5, std::nullopt, 52.0) therefore has a GPU reading and no SoC reading.
ZidiPulseLiveStatus pulseStatus(std::optional<double> cpu, std::optional<double> soc, std::optional<double> gpu)
{
    return ZidiPulseLiveStatus(kWhen, 4242, 12.5, 3.25, 61.0, 0, cpu, gpu, soc, 1800, 14.5, 90,
                               QStringLiteral("nominal"), std::nullopt);
}

// The id fills all three text arguments: a gives a, com.example.a and a. Volume and level are
// passed on unlimited, so that tests can see what the constructor does with them.
ZidiMixerAudioAppItem channel(const QString &id, bool playing, bool muted, double volume = 1.0, float rms = 0.5f)
{
    return ZidiMixerAudioAppItem(id, QStringLiteral("com.example.") + id, id, playing, muted, volume, rms);
}

// The 140 and -2 are out of range on purpose. initialiserLimits() expects them to become 100 and
// 0, so changing them here takes away what it tests.
ZidiFocusLiveStatus focusStatus(qint64 remaining, qint64 total)
{
    return ZidiFocusLiveStatus(kWhen, 4242, true, false, QStringLiteral("pomodoro25"), remaining, total,
                               QStringLiteral("Write"), QStringLiteral("T-1"), std::nullopt, QStringLiteral("Book"),
                               true, 3, 12, false, true, 140, -2, 4, 5400.0, false);
}

ZidiTaskLiveStatus taskStatus(qint64 capacity, qint64 nextMinutes, qint64 overdue)
{
    return ZidiTaskLiveStatus(kWhen, 4242, 5, 2, overdue, 1, 120, capacity, QStringLiteral("T-9"),
                              QStringLiteral("Review"), nextMinutes, ZidiScreenRect(10, 20, 300, 200), std::nullopt,
                              true);
}

// No JSON document can contain Undefined, so it can mean removal without clashing with Null, which
// several rows use as a real value.
const QJsonValue kRemoved(QJsonValue::Undefined);

// The object with one key set, or removed when `value` is kRemoved.
QJsonObject changed(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Reaches top-level keys only. For a key inside a channel, the rows call changed() on the channel
// and put the result back as a new array.
QByteArray edited(const QJsonObject &object, const QString &key, const QJsonValue &value)
{
    return QJsonDocument(changed(object, key, value)).toJson(QJsonDocument::Compact);
}

// Starts from what the record itself writes, so the rows keep up with its keys. The record must be
// writable: one with a NaN or an infinity yields no object to take.
template <typename R>
QJsonObject objectOf(const R &record)
{
    return record.toJson().value();
}

} // namespace

// The live-status records of the suite's apps: their initialisers' limits,
// derived figures and the JSON form every app reads.
class tst_ZidiLiveStatusRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialiserLimits();
    void derivedFigures();
    void roundTrip();
    void strictReaders_data();
    void strictReaders();
    void tolerantFocusReader_data();
    void tolerantFocusReader();
    void tolerantTaskReader();
    void decodedValuesStayAsWritten();
    void nonFiniteNumbersAreNotWritten();
    void equality();
};

void tst_ZidiLiveStatusRecords::initialiserLimits()
{
    // A total of 0 is raised to 1.
    QCOMPARE(offload(0, 0, 0.5).totalSteps, 1);
    QCOMPARE(offload(0, 3, 1.3).fractionCompleted, 1.0);
    QCOMPARE(offload(0, 3, -0.2).fractionCompleted, 0.0);
    // NaN becomes 0 as well, so no constructed progress carries it into the JSON.
    QCOMPARE(offload(0, 3, kNaN).fractionCompleted, 0.0);
    // The step is not tied to the total: step 7 of 5 stays as given.
    QCOMPARE(offload(7, 5, 0.5).stepIndex, 7);

    // A channel's volume may go up to 2, while the master volume and the music volume further down
    // stop at 1.
    QCOMPARE(channel(QStringLiteral("a"), true, false, 3.0).volume, 2.0);
    QCOMPARE(channel(QStringLiteral("a"), true, false, -1.0).volume, 0.0);
    // The level has a floor of 0, but 5 passes untouched, so readers cannot count on a maximum of
    // 1.
    QCOMPARE(channel(QStringLiteral("a"), true, false, 1.0, 5.0f).rmsLevel, 5.0f);
    QCOMPARE(channel(QStringLiteral("a"), true, false, 1.0, -1.0f).rmsLevel, 0.0f);

    const ZidiMusicLiveStatus music(kWhen, 1, {}, {}, {}, {}, true, -3.0, -1.0, 1.5);
    QCOMPARE(music.elapsedSeconds, 0.0);
    QCOMPARE(music.durationSeconds, 0.0);
    QCOMPARE(music.volume, 1.0);
    const ZidiMixerLiveStatus mixer(kWhen, 1, 1.4, QStringLiteral("Speakers"), {});
    QCOMPARE(mixer.masterVolume, 1.0);

    // The remaining time may fall to 0, but the total never drops below 1 second, which keeps
    // progress() from dividing by zero.
    const ZidiFocusLiveStatus focus = focusStatus(-10, 0);
    QCOMPARE(focus.remainingSeconds, 0);
    QCOMPARE(focus.totalSeconds, 1);
    QCOMPARE(focus.focusScorePercent, 100);
    QCOMPARE(focus.completedSessionsToday, 0);

    // Capacity has a floor of 30 minutes and the next task one of 5, so 10 becomes 30 and 3
    // becomes 5.
    const ZidiTaskLiveStatus task = taskStatus(10, 3, -4);
    QCOMPARE(task.dailyCapacityMinutes, 30);
    QCOMPARE(task.nextBestTaskMinutes, 5);
    QCOMPARE(task.overdueCount, 0);

    // A NaN size is treated like a negative one and becomes 0, while the position is left alone.
    const ZidiScreenRect rect(10, 20, -5, kNaN);
    QCOMPARE(rect.width, 0.0);
    QCOMPARE(rect.height, 0.0);
    QCOMPARE(ZidiScreenRect(QRectF(1, 2, 3, 4)).rect(), QRectF(1, 2, 3, 4));
}

void tst_ZidiLiveStatusRecords::derivedFigures()
{
    // A duration of 0 must give a progress of 0, not the result of dividing 30 by 0.
    const ZidiMusicLiveStatus noDuration(kWhen, 1, {}, {}, {}, {}, true, 30.0, 0.0, 1.0);
    QCOMPARE(noDuration.progress(), 0.0);
    // 250 of 200 seconds would be 1.25 and is held at 1.
    const ZidiMusicLiveStatus past(kWhen, 1, {}, {}, {}, {}, true, 250.0, 200.0, 1.0);
    QCOMPARE(past.progress(), 1.0);

    // Channel a plays, b plays but is muted, and c is muted without playing. Only a counts as
    // actively playing; b and c both count as muted, whether they play or not.
    const ZidiMixerLiveStatus mixer(kWhen, 1, 0.8, QStringLiteral("Speakers"),
                                    {channel(QStringLiteral("a"), true, false), channel(QStringLiteral("b"), true, true),
                                     channel(QStringLiteral("c"), false, true)});
    QCOMPARE(mixer.activePlayingCount(), 1);
    QCOMPARE(mixer.mutedCount(), 2);
    QCOMPARE(ZidiMixerLiveStatus(kWhen, 1, 0.8, QString(), {}).mutedCount(), 0);

    // The CPU reading comes first and the SoC reading stands in for it. With 48 for the SoC and 52
    // for the GPU the answer is 48, so the headline is a fixed preference and not the highest
    // value.
    QCOMPARE(pulseStatus(std::nullopt, 48.0, 52.0).headlineTempCelsius(), std::optional(48.0));
    QCOMPARE(pulseStatus(60.0, 48.0, 52.0).headlineTempCelsius(), std::optional(60.0));
    QCOMPARE(pulseStatus(std::nullopt, std::nullopt, std::nullopt).headlineTempCelsius(), std::nullopt);

    // Progress is the share already elapsed: (1200 - 300) / 1200 = 0.75.
    QCOMPARE(focusStatus(300, 1200).progress(), 0.75);
    QCOMPARE(focusStatus(1200, 1200).progress(), 0.0);

    const ZidiRAMLiveStatus ram = ramStatus(std::nullopt);
    QVERIFY(ram.hasVirtualDiskExpansion());
    QCOMPARE(ram.totalVirtualPoolCapacityBytes(), 8'000'000'000);
    // The fields can be changed after construction, which this copy uses to force an overflow. The
    // largest qint64 plus 10 must stop at the maximum, as signed overflow is undefined in C++.
    ZidiRAMLiveStatus huge = ram;
    huge.diskPoolVirtualBytes = std::numeric_limits<qint64>::max();
    huge.sparseDiskVirtualBytes = 10;
    QCOMPARE(huge.totalVirtualPoolCapacityBytes(), std::numeric_limits<qint64>::max());
}

void tst_ZidiLiveStatusRecords::roundTrip()
{
    // A QVERIFY that fails inside the lambda returns from the lambda alone, so the records after
    // it are still checked.
    const auto check = [](const auto &record) {
        using R = std::decay_t<decltype(record)>;
        const std::optional<QByteArray> json = zidiEncodeLiveRecord(record);
        QVERIFY(json);
        // Absent optionals must leave out their key instead of writing null. The search covers all
        // the bytes, so no sample text may contain that word.
        QVERIFY(!json->contains("null"));
        const std::optional<R> back = zidiDecodeLiveRecord<R>(*json);
        QVERIFY(back);
        QVERIFY(*back == record);
    };
    check(ramStatus(offload(2, 5, 0.4)));
    check(ramStatus(std::nullopt));
    check(pulseStatus(61.5, std::nullopt, 52.0));
    check(ZidiKillLiveStatus(kWhen, 4242, 412, 1, 3, {QStringLiteral("Hung App")}, 1, {77, 78},
                             QStringLiteral("Deep work"), 300'000'000, 12));
    check(ZidiKillLiveStatus(kWhen, 4242, 0, 0, 0, {}, 0, {}, std::nullopt, 0, 0));
    check(ZidiMixerLiveStatus(kWhen, 4242, 0.8, QStringLiteral("Speakers"),
                              {channel(QStringLiteral("a"), true, false, 1.5, 0.25f),
                               channel(QStringLiteral("b"), false, true)}));
    // The title has letters outside ASCII, which must survive the way through UTF-8.
    check(ZidiMusicLiveStatus(kWhen, 4242, QStringLiteral("Şarkı"), QStringLiteral("Artist"), QStringLiteral("Album"),
                              QStringLiteral("24/96"), true, 61.5, 200.0, 0.7));
    check(focusStatus(300, 1500));
    check(taskStatus(480, 25, 1));
}

// Each row changes one key of a record that is otherwise valid. A missing or null key passes where
// the field is optional, as with offloadProgress, and fails where it is required, as with
// healthScore. An unknown extra key is ignored.
void tst_ZidiLiveStatusRecords::strictReaders_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    const QJsonObject ram = objectOf(ramStatus(offload(1, 2, 0.5)));
    QTest::newRow("RAM, complete") << edited(ram, QStringLiteral("extra"), 1) << true;
    QTest::newRow("RAM, progress missing") << edited(ram, QStringLiteral("offloadProgress"), kRemoved) << true;
    QTest::newRow("RAM, progress null") << edited(ram, QStringLiteral("offloadProgress"), QJsonValue::Null) << true;
    // An empty object is present, not absent. Its missing keys make it invalid, and that rejects
    // the whole status instead of dropping just the progress.
    QTest::newRow("RAM, progress broken") << edited(ram, QStringLiteral("offloadProgress"), QJsonObject()) << false;
    QTest::newRow("RAM, no health score") << edited(ram, QStringLiteral("healthScore"), kRemoved) << false;
    QTest::newRow("RAM, health score null") << edited(ram, QStringLiteral("healthScore"), QJsonValue::Null) << false;
    // The reader asks only whether the id fits into 32 bits, so 0 and -1 decode without complaint.
    // Whether such a sender is running is a separate question.
    QTest::newRow("RAM, pid 0") << edited(ram, QStringLiteral("senderPID"), 0) << true;
    QTest::newRow("RAM, pid -1") << edited(ram, QStringLiteral("senderPID"), -1) << true;
    // Given as a double because the number is one past the range of int.
    QTest::newRow("RAM, pid 2^31") << edited(ram, QStringLiteral("senderPID"), 2147483648.0) << false;
    QTest::newRow("RAM, count 2.5") << edited(ram, QStringLiteral("swapFileCount"), 2.5) << false;
    QTest::newRow("RAM, frozen pid as text")
        << edited(ram, QStringLiteral("frozenPIDs"), QJsonArray{QStringLiteral("5")}) << false;
    QTest::newRow("RAM, fraction of a second")
        << edited(ram, QStringLiteral("timestamp"), QStringLiteral("2026-03-01T09:15:02.5Z")) << false;
    QTest::newRow("RAM, names not a list") << edited(ram, QStringLiteral("ramDiskNames"), QStringLiteral("x")) << false;
    const QJsonObject kill = objectOf(ZidiKillLiveStatus(kWhen, 1, 1, 0, 0, {}, 0, {}, std::nullopt, 0, 0));
    QTest::newRow("Kill, profile null") << edited(kill, QStringLiteral("activeFocusProfileName"), QJsonValue::Null)
                                        << true;
    QTest::newRow("Kill, profile a number") << edited(kill, QStringLiteral("activeFocusProfileName"), 3) << false;
    const QJsonObject mixer =
        objectOf(ZidiMixerLiveStatus(kWhen, 1, 0.5, QString(), {channel(QStringLiteral("a"), true, false)}));
    const QJsonObject item = objectOf(channel(QStringLiteral("a"), true, false));
    QTest::newRow("Mixer, channel without level")
        << edited(mixer, QStringLiteral("channels"), QJsonArray{changed(item, QStringLiteral("rmsLevel"), kRemoved)})
        << false;
    QTest::newRow("Mixer, channel not an object") << edited(mixer, QStringLiteral("channels"), QJsonArray{1}) << false;
    // 1e300 is a valid double but far above the largest float, about 3.4e38. It must be refused,
    // not turned into infinity.
    QTest::newRow("Mixer, level beyond float")
        << edited(mixer, QStringLiteral("channels"), QJsonArray{changed(item, QStringLiteral("rmsLevel"), 1e300)})
        << false;
}

void tst_ZidiLiveStatusRecords::strictReaders()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    // The rows carry only bytes, so the record type is recognised by a key that just one type has,
    // with Mixer as the remaining case. A row that removed physicalTotalBytes would be read as the
    // wrong type and prove nothing.
    const bool isRAM = json.contains("physicalTotalBytes");
    const bool isKill = json.contains("totalProcessCount");
    const bool decoded = isRAM   ? zidiDecodeLiveRecord<ZidiRAMLiveStatus>(json).has_value()
        : isKill                 ? zidiDecodeLiveRecord<ZidiKillLiveStatus>(json).has_value()
                                 : zidiDecodeLiveRecord<ZidiMixerLiveStatus>(json).has_value();
    QCOMPARE(decoded, decodes);
}

// Only the timestamp and the sender are required here. In rows that must fail, the figures are
// fillers, since the test returns before it fetches them.
void tst_ZidiLiveStatusRecords::tolerantFocusReader_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<qint64>("score");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("productive");
    const QByteArray head = R"({"timestamp":"2026-03-01T09:15:02Z","senderPID":42)";
    // Without any figures the session has its full 1500 seconds, or 25 minutes, still ahead.
    QTest::newRow("only the required keys") << head + "}" << true << qint64(0) << qint64(1500) << qint64(1500) << 0.0;
    QTest::newRow("nulls read as missing") << head + R"(,"focusScorePercent":null,"totalSeconds":null})" << true
                                           << qint64(0) << qint64(1500) << qint64(1500) << 0.0;
    // The limits match those of the constructor: 140 becomes 100, -10 becomes 0, the total of 0
    // becomes 1 and -5.0 becomes 0.
    QTest::newRow("clamped values")
        << head + R"(,"focusScorePercent":140,"remainingSeconds":-10,"totalSeconds":0,"todayProductiveSeconds":-5.0})"
        << true << qint64(100) << qint64(0) << qint64(1) << 0.0;
    QTest::newRow("score below zero") << head + R"(,"focusScorePercent":-3})" << true << qint64(0) << qint64(1500)
                                      << qint64(1500) << 0.0;
    // Tolerance covers missing and null keys; a value of the wrong type still fails the record.
    QTest::newRow("running as text") << head + R"(,"isRunning":"yes"})" << false << qint64(0) << qint64(0) << qint64(0)
                                     << 0.0;
    QTest::newRow("without sender") << QByteArray(R"({"timestamp":"2026-03-01T09:15:02Z"})") << false << qint64(0)
                                    << qint64(0) << qint64(0) << 0.0;
}

void tst_ZidiLiveStatusRecords::tolerantFocusReader()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    const auto focus = zidiDecodeLiveRecord<ZidiFocusLiveStatus>(json);
    QCOMPARE(focus.has_value(), decodes);
    if (!focus)
        return;
    QTEST(focus->focusScorePercent, "score");
    QTEST(focus->remainingSeconds, "remaining");
    QTEST(focus->totalSeconds, "total");
    QTEST(focus->todayProductiveSeconds, "productive");
    // Picks out the row with only the required keys, which is 51 bytes long; the next shortest
    // accepted row has 74. A new short row could slip under this limit and be held to the
    // defaults.
    if (json.size() < 60) {
        // Every other field at its default.
        QCOMPARE(focus->sessionModeRaw, QStringLiteral("pomodoro25"));
        QVERIFY(!focus->isRunning && !focus->isBreak && !focus->isShieldActive && !focus->isStrictMode);
        QVERIFY(!focus->isAmbientPlaying && !focus->isDockedInsideZidiTask);
        QCOMPARE(focus->currentIntention, QString());
        QCOMPARE(focus->activeTaskID, std::nullopt);
        QCOMPARE(focus->lockedAppsCount + focus->blockedDomainsCount + focus->currentStreakDays, 0);
    }
}

// A missing value and one that is too small end differently: a missing capacity becomes 360, while
// a capacity of 10 is raised to the floor of 30. The next task likewise becomes 25 or 5.
void tst_ZidiLiveStatusRecords::tolerantTaskReader()
{
    const QByteArray head = R"({"timestamp":"2026-03-01T09:15:02Z","senderPID":42)";
    const auto minimal = zidiDecodeLiveRecord<ZidiTaskLiveStatus>(head + "}");
    QVERIFY(minimal);
    QCOMPARE(minimal->dailyCapacityMinutes, 360);
    QCOMPARE(minimal->nextBestTaskMinutes, 25);
    QCOMPARE(minimal->miniPanelFrame, std::nullopt);
    const auto clamped = zidiDecodeLiveRecord<ZidiTaskLiveStatus>(
        head + R"(,"dailyCapacityMinutes":10,"nextBestTaskMinutes":2,"openTodayCount":-1})");
    QVERIFY(clamped);
    QCOMPARE(clamped->dailyCapacityMinutes, 30);
    QCOMPARE(clamped->nextBestTaskMinutes, 5);
    QCOMPARE(clamped->openTodayCount, 0);
    // Frames are read strictly, also inside a tolerant record.
    QVERIFY(!zidiDecodeLiveRecord<ZidiTaskLiveStatus>(head + R"(,"miniPanelFrame":{"x":1,"y":2,"width":3}})"));
    QVERIFY(!zidiDecodeLiveRecord<ZidiTaskLiveStatus>(head + R"(,"overdueCount":"2"})"));
}

// Decoding a frame or a music record bypasses the constructor's limits, so readers must be ready
// for a negative width or a volume above 1. That holds for the frame even though the task record
// around it clamps its own figures.
void tst_ZidiLiveStatusRecords::decodedValuesStayAsWritten()
{
    const auto task = zidiDecodeLiveRecord<ZidiTaskLiveStatus>(
        R"({"timestamp":"2026-03-01T09:15:02Z","senderPID":42,"miniPanelFrame":{"x":10,"y":20,"width":-5,"height":30}})");
    QVERIFY(task && task->miniPanelFrame);
    QCOMPARE(task->miniPanelFrame->width, -5.0);
    // The volume is changed in the JSON because the constructor would already have cut 1.5 to 1.
    QJsonObject music = objectOf(ZidiMusicLiveStatus(kWhen, 1, {}, {}, {}, {}, true, 1.0, 2.0, 0.5));
    music.insert(QStringLiteral("volume"), 1.5);
    const auto decoded = zidiDecodeLiveRecord<ZidiMusicLiveStatus>(QJsonDocument(music).toJson());
    QVERIFY(decoded);
    QCOMPARE(decoded->volume, 1.5);
}

// JSON has no NaN or infinity, so one such number, at whatever depth these cases put it, makes
// encoding return nothing rather than a partial record.
void tst_ZidiLiveStatusRecords::nonFiniteNumbersAreNotWritten()
{
    QCOMPARE(zidiEncodeLiveRecord(pulseStatus(kNaN, std::nullopt, std::nullopt)), std::nullopt);
    ZidiRAMLiveStatus ram = ramStatus(offload(1, 2, 0.5));
    // Set after construction, since the constructor holds the fraction between 0 and 1.
    ram.offloadProgress->fractionCompleted = std::numeric_limits<double>::infinity();
    QCOMPARE(zidiEncodeLiveRecord(ram), std::nullopt);
    ZidiMixerLiveStatus mixer(kWhen, 1, 0.5, QString(), {channel(QStringLiteral("a"), true, false)});
    mixer.channels[0].rmsLevel = std::numeric_limits<float>::infinity();
    QCOMPARE(zidiEncodeLiveRecord(mixer), std::nullopt);
}

void tst_ZidiLiveStatusRecords::equality()
{
    const ZidiPulseLiveStatus withNaN = pulseStatus(kNaN, std::nullopt, std::nullopt);
    // NaN is unequal to itself, so this record differs even from itself. A comparison meant to
    // detect changes would report one each time.
    QVERIFY(!(withNaN == withNaN));
    ZidiMusicLiveStatus a(kWhen, 1, QStringLiteral("Caf\u00e9"), {}, {}, {}, true, 1.0, 2.0, 0.5);
    ZidiMusicLiveStatus b(kWhen, 1, QStringLiteral("Cafe\u0301"), {}, {}, {}, true, 1.0, 2.0, 0.5);
    // The titles differ in code points but are canonically the same text, and equality goes by the
    // latter.
    QVERIFY(a == b);
    b.timestamp = kWhen.addMSecs(500);
    QVERIFY(!(a == b));
    // Written and read back, only whole seconds are left.
    QVERIFY(!(*zidiDecodeLiveRecord<ZidiMusicLiveStatus>(*zidiEncodeLiveRecord(b)) == b));
}

QTEST_GUILESS_MAIN(tst_ZidiLiveStatusRecords)
#include "tst_ZidiLiveStatusRecords.moc"
