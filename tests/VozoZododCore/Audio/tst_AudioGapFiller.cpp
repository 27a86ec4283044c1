#include "VozoZododCore/Audio/AudioGapFiller.h"

#include <QStringList>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Each sample carries the time it was heard, in milliseconds, and which
// source it came from (in millions), so the recording shows where every
// sample went and through which sink.
constexpr double sourceStep = 1e6;

// Plays a script of arrivals into a filler and follows what comes out.
//   flow A B       the source's audio from A to B ms, each 20 ms buffer
//                  coming as its time ends
//   burst A B at T the source's audio from A to B ms, all coming at T
//   late A B by L  the source's audio from A to B ms, each 20 ms buffer
//                  coming L ms after its time ends (our reads starved)
//   server counts  from now on the server's count of the stream says it
//                  recorded until each buffer came and holds the rest for
//                  us (`server counts until K`: it recorded until K ms,
//                  its full queue dropped the rest; `server counts N ms
//                  late`: each count was taken N ms before its buffer
//                  came); `server counted at K`: the count stays the one
//                  taken at K ms (a server held still since, or its count
//                  not read since); `server unsure`: it gave no count;
//                  before any, it holds nothing beyond each buffer
//   others behind  what is held waits (the meeting's other side is late);
//   others caught up: it may go on again
//   source R       the streams replaced by new ones at R Hz (one channel)
//   queue N        the server keeps N frames of the streams while we read
//                  none (first, before any audio)
//   stop T         the capture stopped at T
// The recording begins at 0 ms, the first buffer's time.
class Script
{
public:
    explicit Script(double firstRate) { setSource(firstRate); }

    bool run(const QString &script)
    {
        for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = step.simplified().split(QLatin1Char(' '));
            const auto number = [&words](int i) { return words.value(i).toDouble(); };
            if (words.constFirst() == u"flow") {
                for (double t = number(1); t < number(2); t += 20.0)
                    send(t, std::min(t + 20.0, number(2)), qint64(std::min(t + 20.0, number(2))));
            } else if (words.constFirst() == u"burst" && words.value(3) == u"at") {
                for (double t = number(1); t < number(2); t += 20.0)
                    send(t, std::min(t + 20.0, number(2)), qint64(number(4)));
            } else if (words.constFirst() == u"late" && words.value(3) == u"by") {
                for (double t = number(1); t < number(2); t += 20.0) {
                    const double end = std::min(t + 20.0, number(2));
                    send(t, end, qint64(end + number(4)));
                }
            } else if (words.constFirst() == u"server" && words.value(1) == u"counts") {
                m_count = Count::recordedUntilNow;
                m_countedUntilMs = words.value(2) == u"until" ? number(3) : std::numeric_limits<double>::infinity();
                m_countAgeMs = words.value(3) == u"ms" ? number(2) : 0.0;
            } else if (words.constFirst() == u"server" && words.value(1) == u"counted") {
                m_count = Count::countedAt;
                m_countedUntilMs = number(3);
            } else if (words.constFirst() == u"server" && words.value(1) == u"unsure") {
                m_count = Count::unknown;
            } else if (words.constFirst() == u"others") {
                m_mayRelease = words.value(1) == u"caught";
            } else if (words.constFirst() == u"source") {
                setSource(number(1));
            } else if (words.constFirst() == u"queue") {
                m_queue = std::size_t(number(1));
                const double rate = m_rates.back();
                m_rates.pop_back();
                setSource(rate);
            } else if (words.constFirst() == u"stop") {
                m_filler.finish(m_lastMs, qint64(number(1)));
            } else {
                qWarning() << "unknown step" << step;
                return false;
            }
        }
        return true;
    }

    double recordedMs() const { return m_recordedMs; }
    // The most audio that had come and was not yet passed on, in ms.
    double longestHeldMs() const { return m_longestHeldMs; }
    std::size_t framesSent() const { return m_sent; }
    std::size_t framesRecorded() const { return m_recorded; }
    // The farthest any sample landed from its time, in milliseconds.
    double worstPlacementMs() const { return m_worstMs; }
    bool wentThroughItsOwnSink() const { return m_ownSinks; }

private:
    void setSource(double rate)
    {
        const int index = int(m_rates.size());
        m_rates.push_back(rate);
        m_filler.setSource(
            rate, 1,
            [this, index, rate](const float *samples, std::size_t frames) {
                for (std::size_t i = 0; samples && i < frames; ++i) {
                    const double value = double(samples[i]);
                    m_ownSinks = m_ownSinks && int(value / sourceStep) == index;
                    const double heardMs = value - index * sourceStep;
                    m_worstMs = std::max(m_worstMs, std::abs(m_recordedMs + double(i) * 1000.0 / rate - heardMs));
                    ++m_recorded;
                }
                m_recordedMs += double(frames) * 1000.0 / rate;
            },
            m_lastMs, m_queue);
    }

    void send(double fromMs, double toMs, qint64 arrivalMs)
    {
        const double rate = m_rates.back();
        const double index = double(m_rates.size() - 1);
        std::vector<float> samples;
        for (double t = fromMs; t < toMs - 1e-9; t += 1000.0 / rate)
            samples.push_back(float(index * sourceStep + t));
        m_sent += samples.size();
        AudioServerCount count;
        if (m_count == Count::unknown) {
            count = AudioServerCount::unknown();
        } else if (m_count == Count::recordedUntilNow) {
            const double countedMs = double(arrivalMs) - m_countAgeMs;
            count = {std::int64_t((std::min(countedMs, m_countedUntilMs) - toMs) * rate / 1000.0), qint64(m_countAgeMs)};
            if (m_countAgeMs == 0.0)
                count.frames = std::max<std::int64_t>(count.frames, 0);
        } else if (m_count == Count::countedAt) {
            count = {std::int64_t((m_countedUntilMs - toMs) * rate / 1000.0), arrivalMs - qint64(m_countedUntilMs)};
        }
        m_filler.take(samples.data(), samples.size(), m_lastMs, arrivalMs, count, m_mayRelease);
        m_lastMs = arrivalMs;
        m_longestHeldMs = std::max(m_longestHeldMs, toMs - m_recordedMs);
    }

    enum class Count { nothingQueued, recordedUntilNow, countedAt, unknown };

    AudioGapFiller m_filler;
    Count m_count = Count::nothingQueued;
    bool m_mayRelease = true;
    double m_countedUntilMs = 0.0;
    double m_countAgeMs = 0.0;
    std::vector<double> m_rates;
    qint64 m_lastMs = -1;
    std::size_t m_queue = 0;
    double m_recordedMs = 0.0;
    double m_longestHeldMs = 0.0;
    std::size_t m_sent = 0;
    std::size_t m_recorded = 0;
    double m_worstMs = 0.0;
    bool m_ownSinks = true;
};

} // namespace

class tst_AudioGapFiller : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordingKeepsTheWallClock_data();
    void recordingKeepsTheWallClock();
    void starvedReaderIsPassedOnAsCounted_data();
    void starvedReaderIsPassedOnAsCounted();
};

namespace {

// As long as the meeting, every sample that came once, each at its time
// and through the sink of the streams it came from.
void verifyRecording(const Script &played, double recordedMs)
{
    QVERIFY2(std::abs(played.recordedMs() - recordedMs) <= 2.0,
             qPrintable(u"%1 ms recorded, not %2 ms"_s.arg(played.recordedMs()).arg(recordedMs)));
    QCOMPARE(played.framesRecorded(), played.framesSent());
    QVERIFY2(played.worstPlacementMs() <= 2.0, qPrintable(u"a sample %1 ms off"_s.arg(played.worstPlacementMs())));
    QVERIFY(played.wentThroughItsOwnSink());
}

} // namespace

void tst_AudioGapFiller::recordingKeepsTheWallClock_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<double>("recordedMs");

    QTest::newRow("audio without a gap") << u"flow 0 3000; stop 3000"_s << 3000.0;
    QTest::newRow("buffers late by less than a gap") << u"flow 0 1000; burst 1000 1400 at 1400; flow 1400 2000; stop 2000"_s
                                                    << 2000.0;
    // A server held still: the burst once it goes on covers all of the
    // stall but its first half second (what its queue dropped).
    for (const int stall : {2, 5, 15, 30, 60}) {
        const int from = 2000;
        const int to = from + stall * 1000;
        QTest::addRow("stall of %d s, then its burst", stall)
            << u"flow 0 %1; burst %2 %3 at %3; flow %3 %4; stop %4"_s.arg(from).arg(from + 500).arg(to).arg(to + 3000)
            << double(to + 3000);
    }
    // A busy machine: the server's sending, or our reading, of the burst
    // stops for a while and goes on.
    for (const int pause : {450, 800})
        QTest::addRow("stall of 30 s, its burst paused %d ms half-way", pause)
            << u"flow 0 2000; burst 2500 17000 at 32000; burst 17000 %1 at %1; flow %1 35000; stop 35000"_s.arg(32000 + pause)
            << 35000.0;
    QTest::newRow("stall of 15 s, the burst in two pieces")
        << u"flow 0 2000; burst 2000 9000 at 17000; burst 9000 17300 at 17300; flow 17300 19000; stop 19000"_s
        << 19000.0;
    QTest::newRow("stall of 10 s, a device that overran keeps its last 2 s")
        << u"flow 0 2000; burst 10000 12000 at 12000; flow 12000 14000; stop 14000"_s << 14000.0;
    // The last 0.2 s are on their way: less than a gap is no wait.
    QTest::newRow("stopped during the hold of a burst")
        << u"flow 0 1000; burst 3000 20000 at 20000; stop 20200"_s << 20000.0;
    // A stop that reads what the server recorded until it: a reader that
    // had caught up, then starved, gets the stop's last audio long after.
    for (const int late : {800, 12000})
        QTest::addRow("stopped at 2.2 s, its last 0.2 s read %d ms later", late)
            << u"flow 0 2000; burst 2000 2200 at %1; stop 2200"_s.arg(2200 + late) << 2200.0;
    QTest::newRow("stopped while waiting for audio") << u"flow 0 2000; stop 9000"_s << 9000.0;
    QTest::newRow("server started again") << u"flow 0 2000; source 1000; flow 5000 7000; stop 7000"_s << 7000.0;
    QTest::newRow("server started again at another rate")
        << u"flow 0 2000; source 2000; flow 5000 7000; stop 7000"_s << 7000.0;
    QTest::newRow("lost again 0.1 s after coming back, four times")
        << u"flow 0 2000; source 1000; flow 5000 5100; source 1000; flow 8000 8100; source 1000; flow 11000 11100; "
           "source 1000; flow 14000 14100; source 1000; flow 17000 19000; stop 19000"_s
        << 19000.0;
    QTest::newRow("stopped during the hold after a restart")
        << u"flow 0 2000; source 1000; flow 5000 5200; stop 9000"_s << 9000.0;
    QTest::newRow("restarted during the hold after a stall's burst")
        << u"flow 0 2000; burst 2500 30000 at 30000; source 2000; flow 33000 35000; stop 35000"_s << 35000.0;
    // Our process stopped: the server's queue for us, full after 10 s, kept
    // the stall's start and dropped what came after it until we read again.
    QTest::newRow("stopped 30 s, the server's queue full after 10 s")
        << u"queue 10000; flow 0 2000; burst 2000 12000 at 32000; flow 32000 35000; stop 35000"_s << 35000.0;
    QTest::newRow("stopped 30 s, the full queue's burst in two pieces")
        << u"queue 10000; flow 0 2000; burst 2000 7000 at 32000; burst 7000 12000 at 32060; flow 32060 35000; "
           "stop 35000"_s
        << 35000.0;
    QTest::newRow("stopped during the hold of a full queue's burst")
        << u"queue 10000; flow 0 2000; burst 2000 12000 at 32000; stop 32200"_s << 32000.0;
    // A queue that did not fill kept everything the server had: a server
    // held still had nothing of the stall's start.
    QTest::newRow("server held still 30 s, its queue not full")
        << u"queue 40000; flow 0 2000; burst 2500 32000 at 32000; flow 32000 35000; stop 35000"_s << 35000.0;
    QTest::newRow("held still again during the hold")
        << u"flow 0 2000; burst 8000 12000 at 12000; flow 12000 12100; burst 18000 20000 at 20000; "
           "flow 20000 21000; stop 21000"_s
        << 21000.0;
    // Our process starved of the processor: the server went on and kept
    // all of it for us, so a pause in our reads is no gap, however late
    // and in whatever pieces the queued audio comes.
    QTest::newRow("starved reader, 1.5 s behind at the clock's pace, then caught up")
        << u"server counts; flow 0 2000; late 2000 6000 by 1500; burst 6000 7500 at 7500; flow 7500 9000; "
           "stop 9000"_s
        << 9000.0;
    QTest::newRow("starved reader falling farther behind, then caught up")
        << u"server counts; flow 0 2000; late 2000 4000 by 1500; late 4000 6000 by 2500; burst 6000 8500 at 8500; "
           "flow 8500 10000; stop 10000"_s
        << 10000.0;
    QTest::newRow("starved reader whose server's count comes a second late")
        << u"server unsure; flow 0 2000; late 2000 3000 by 1500; server counts; late 3000 6000 by 1500; "
           "burst 6000 7500 at 7500; flow 7500 9000; stop 9000"_s
        << 9000.0;
    // Our reads starved again before the server's count of the first ones
    // came: the second pause is ours too, not a gap in what it recorded.
    QTest::newRow("starved reader paused twice before its server's count came")
        << u"server unsure; flow 0 1000; late 1000 1100 by 1000; server counts; burst 1100 2800 at 2800; "
           "flow 2800 4000; stop 4000"_s
        << 4000.0;
    QTest::newRow("starved reader paused three times, counted only at the end")
        << u"server unsure; flow 0 1000; late 1000 1100 by 1000; late 1100 1200 by 1700; server counts; "
           "burst 1200 3600 at 3600; flow 3600 5000; stop 5000"_s
        << 5000.0;
    QTest::newRow("starved reader counted behind while the other side is late, paused again")
        << u"server counts; flow 0 1000; others behind; late 1000 1100 by 1000; late 1100 1200 by 1700; "
           "others caught up; burst 1200 3600 at 3600; flow 3600 5000; stop 5000"_s
        << 5000.0;
    QTest::newRow("starved reader stopped while behind")
        << u"server counts; flow 0 2000; late 2000 6000 by 1500; stop 7500"_s << 6000.0;
    // What the server did not record is still a gap, the part of it we
    // were only late for is not.
    QTest::newRow("server held still 2 s, then our reads 1 s behind")
        << u"server counts; flow 0 2000; late 4000 7000 by 1000; burst 7000 8000 at 8000; flow 8000 9000; "
           "stop 9000"_s
        << 9000.0;
    QTest::newRow("stopped 30 s, the server's queue full after 10 s, counted")
        << u"queue 10000; server counts until 12000; flow 0 2000; burst 2000 12000 at 32000; flow 32000 35000; "
           "stop 35000"_s
        << 35000.0;
    QTest::newRow("server held still 3 s, counted")
        << u"server counts; flow 0 2000; flow 5000 8000; stop 8000"_s << 8000.0;
    // A server held still has only old counts to give, from before: they
    // say nothing of the time after them, so the hold is still silence
    // (here at the stop, as no fresh count came).
    QTest::newRow("server held still 30 s, its count from before the hold")
        << u"flow 0 2000; server counted at 2000; burst 2500 32000 at 32000; flow 32000 35000; stop 35000"_s
        << 35000.0;
    QTest::newRow("server held still 2 s, then our reads 1 s behind, its counts 0.7 s old")
        << u"server counts 700 ms late; flow 0 2000; late 4000 7000 by 1000; burst 7000 8000 at 8000; "
           "flow 8000 9000; stop 9000"_s
        << 9000.0;
}

void tst_AudioGapFiller::recordingKeepsTheWallClock()
{
    QFETCH(QString, script);
    QFETCH(double, recordedMs);
    Script played(1000.0);
    QVERIFY(played.run(script));
    verifyRecording(played, recordedMs);
}

// Our process starved of the processor gets the server's counts late, each
// older than the server's pace can be taken from: each still shows the
// audio was recorded up to its moment, so what came of that stretch goes
// on at once, however far behind our reads are, and is never held for the
// burst to catch up with the clock (the other side of a meeting would not
// wait that long for it).
void tst_AudioGapFiller::starvedReaderIsPassedOnAsCounted_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<double>("recordedMs");
    // What came is held back no longer than this.
    QTest::addColumn<double>("longestHeldMs");

    QTest::newRow("1.5 s behind, its counts 0.6 s old, then caught up")
        << u"server counts 600 ms late; flow 0 2000; late 2000 6000 by 1500; burst 6000 7500 at 7500; "
           "flow 7500 9000; stop 9000"_s
        << 9000.0 << 620.0;
    QTest::newRow("falling farther behind, its counts 0.8 s old")
        << u"server counts 800 ms late; flow 0 2000; late 2000 4000 by 1500; late 4000 6000 by 2500; "
           "burst 6000 8500 at 8500; flow 8500 10000; stop 10000"_s
        << 10000.0 << 820.0;
    QTest::newRow("paused three times, its counts 0.5 s old")
        << u"server counts 500 ms late; flow 0 1000; late 1000 1100 by 1000; late 1100 1200 by 1700; "
           "burst 1200 3600 at 3600; flow 3600 5000; stop 5000"_s
        << 5000.0 << 520.0;
    QTest::newRow("4 s behind to the stop, its counts 2 s old")
        << u"server counts 2000 ms late; flow 0 2000; late 2000 20000 by 4000; stop 20000"_s << 20000.0 << 2020.0;
}

void tst_AudioGapFiller::starvedReaderIsPassedOnAsCounted()
{
    QFETCH(QString, script);
    QFETCH(double, recordedMs);
    QFETCH(double, longestHeldMs);
    Script played(1000.0);
    QVERIFY(played.run(script));
    verifyRecording(played, recordedMs);
    QVERIFY2(played.longestHeldMs() <= longestHeldMs, qPrintable(u"%1 ms held"_s.arg(played.longestHeldMs())));
}

QTEST_GUILESS_MAIN(tst_AudioGapFiller)
#include "tst_AudioGapFiller.moc"
