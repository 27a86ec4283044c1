#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/MeetingAudioTimeline.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr double rate = MeetingAudioMixer::targetSampleRate;

// Each sample says when it was heard: 0.05 + milliseconds / 100000, loud
// enough never to count as a pause; 0 is a pause.
float heardAt(double ms)
{
    return float(0.05 + ms / 1e5);
}

double timeOf(double value)
{
    return (value - 0.05) * 1e5;
}

// Plays a meeting's two sides into a timeline and a mixer, and follows
// where each side's samples land in the recording.
//   mic|far|both flow A B [late D]  that side's audio from A to B ms, each
//                                   20 ms buffer coming as its time ends (D
//                                   ms later); both: the far side's first
//   far pause A B                   the far side's silence from A to B ms
//   mic|far burst A B at T          that side's audio from A to B, all at T
//   mic|far queue N                 the server keeps N frames for that side
//   far starved A B                 the far side's reader waits for a
//                                   processor from A to B ms
//   far counted                     each far-side buffer comes with the
//                                   server's count of what it recorded since
//   mic|far|both counted N old      each buffer of that side comes with
//                                   the server's count taken N ms before
//                                   it came
//   stop T                          the capture stopped at T
// Steps are taken in the order their buffers come.
class Meeting
{
public:
    Meeting()
    {
        m_timeline.setMicrophone(
            rate, 1,
            [this](const float *samples, std::size_t frames) { recordMicrophone(samples, frames); }, -1, 0);
        m_mixer.reset(true);
    }

    bool run(const QString &script)
    {
        std::size_t micQueue = 0;
        for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = step.simplified().split(QLatin1Char(' '));
            const auto number = [&words](int i) { return words.value(i).toDouble(); };
            const QString &side = words.constFirst();
            const QString &what = words.value(1);
            const bool far = side == u"far" || side == u"both";
            const bool mic = side == u"mic" || side == u"both";
            if (side == u"stop") {
                m_arrivals.push_back({number(1), Arrival::stop, 0, 0, false});
            } else if (what == u"counted") {
                const double age = words.value(3) == u"old" ? number(2) : 0.0;
                if (far)
                    m_farCountAgeMs = age;
                if (mic)
                    m_micCountAgeMs = age;
            } else if (what == u"starved") {
                m_farStarved = {number(2), number(3)};
            } else if (what == u"queue") {
                if (mic)
                    micQueue = std::size_t(number(2));
                else
                    m_farQueue = std::size_t(number(2));
            } else if (what == u"flow" || what == u"pause") {
                const double late = words.value(4) == u"late" ? number(5) : 0.0;
                for (double t = number(2); t < number(3); t += 20.0) {
                    const double end = std::min(t + 20.0, number(3));
                    if (far)
                        m_arrivals.push_back({end + late, Arrival::far, t, end, what == u"pause"});
                    if (mic)
                        m_arrivals.push_back({end + late, Arrival::mic, t, end, false});
                }
            } else if (what == u"burst" && words.value(4) == u"at") {
                for (double t = number(2); t < number(3); t += 20.0)
                    m_arrivals.push_back(
                        {number(5), mic ? Arrival::mic : Arrival::far, t, std::min(t + 20.0, number(3)), false});
            } else {
                qWarning() << "unknown step" << step;
                return false;
            }
        }
        m_timeline.setMicrophone(
            rate, 1, [this](const float *samples, std::size_t frames) { recordMicrophone(samples, frames); }, -1,
            micQueue);
        std::stable_sort(m_arrivals.begin(), m_arrivals.end(),
                         [](const Arrival &a, const Arrival &b) { return a.atMs < b.atMs; });
        for (const Arrival &arrival : m_arrivals)
            play(arrival);
        return true;
    }

    double recordedMs() const { return double(m_recorded) * 1000.0 / rate; }
    double worstMicrophoneMs() const { return m_worstMicMs; }
    // The farthest a far-side sample heard at or after `fromMs` landed from
    // its time.
    double worstFarSideMs(double fromMs) const
    {
        double worst = 0.0;
        for (const auto &[heard, landed] : m_farLanded)
            if (heard >= fromMs)
                worst = std::max(worst, std::abs(landed - heard));
        return worst;
    }
    std::size_t farSideSent() const { return m_farSent; }
    std::size_t farSideRecorded() const { return m_farLanded.size(); }

private:
    struct Arrival
    {
        enum Side { mic, far, stop };
        double atMs;
        Side side;
        double fromMs;
        double toMs;
        bool pause;
    };

    static std::vector<float> samples(double fromMs, double toMs, bool pause)
    {
        std::vector<float> made;
        for (double t = fromMs; t < toMs - 1e-9; t += 1000.0 / rate)
            made.push_back(pause ? 0.0f : heardAt(t));
        return made;
    }

    void play(const Arrival &arrival)
    {
        const auto now = qint64(arrival.atMs);
        if (arrival.side == Arrival::stop) {
            m_timeline.finish(m_micLastMs, now);
            return;
        }
        const std::vector<float> audio = samples(arrival.fromMs, arrival.toMs, arrival.pause);
        if (arrival.side == Arrival::far) {
            m_farSent += arrival.pause ? 0 : audio.size();
            m_timeline.takeFarSide(this, audio, rate, m_farQueue, countOf(arrival, m_farCountAgeMs), now);
            m_farLastMs = arrival.atMs;
            return;
        }
        // What its owner tells it: how long of the far side's silence its
        // reader was starved.
        if (m_farLastMs >= 0.0)
            m_timeline.setFarSideHeldBackMs(qint64(std::max(
                0.0, std::min(arrival.atMs, m_farStarved.second) - std::max(m_farLastMs, m_farStarved.first))));
        const AudioServerCount count = countOf(arrival, m_micCountAgeMs);
        m_timeline.startMicrophoneAt(now, audio.size(), rate, count);
        m_timeline.takeMicrophone(audio.data(), audio.size(), std::exchange(m_micLastMs, now), now, count);
    }

    // The server's count taken `ageMs` before the buffer came, of what it
    // recorded until then; none counted: nothing beyond each buffer.
    static AudioServerCount countOf(const Arrival &arrival, double ageMs)
    {
        if (ageMs < 0.0)
            return {};
        const auto frames = std::int64_t((arrival.atMs - ageMs - arrival.toMs) * rate / 1000.0);
        return {ageMs == 0.0 ? std::max<std::int64_t>(frames, 0) : frames, qint64(ageMs)};
    }

    // The microphone's audio at its place; then, in its stead, silence into
    // which the far side is mixed, to see where that lands.
    void recordMicrophone(const float *samples, std::size_t frames)
    {
        std::vector<float> buffer(frames, 0.0f);
        for (std::size_t i = 0; samples && i < frames; ++i)
            if (samples[i] != 0.0f)
                m_worstMicMs = std::max(m_worstMicMs, std::abs(placeMs(i) - timeOf(samples[i])));
        std::vector<float> scratch(frames);
        m_mixer.mixIntoMicrophone(buffer, -96.0f, scratch);
        for (std::size_t i = 0; i < frames; ++i)
            if (buffer[i] != 0.0f)
                m_farLanded.emplace_back(timeOf(double(buffer[i]) / double(MeetingAudioMixer::remoteGain)), placeMs(i));
        m_recorded += frames;
    }

    double placeMs(std::size_t i) const { return double(m_recorded + i) * 1000.0 / rate; }

    MeetingAudioMixer m_mixer;
    MeetingAudioTimeline m_timeline{m_mixer};
    std::vector<Arrival> m_arrivals;
    std::size_t m_farQueue = 0;
    // How old each side's counts are; negative: not counted.
    double m_farCountAgeMs = -1.0;
    double m_micCountAgeMs = -1.0;
    qint64 m_micLastMs = -1;
    double m_farLastMs = -1.0;
    std::pair<double, double> m_farStarved{0.0, 0.0};
    std::size_t m_recorded = 0;
    double m_worstMicMs = 0.0;
    std::size_t m_farSent = 0;
    std::vector<std::pair<double, double>> m_farLanded; // heard, landed
};

} // namespace

class tst_MeetingAudioMixer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachSideKeepsItsTime_data();
    void eachSideKeepsItsTime();
    void remoteQueueKeepsEverything();
};

void tst_MeetingAudioMixer::eachSideKeepsItsTime_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<double>("recordedMs");
    // Every far-side sample heard from `settledFromMs` on lands within
    // `farSideMs` of its time (a buffer: the far side's buffer that comes
    // just after the microphone's of the same time goes in the next one).
    QTest::addColumn<double>("settledFromMs");
    QTest::addColumn<double>("farSideMs");

    QTest::newRow("both sides flow") << u"both flow 0 3000; stop 3000"_s << 3000.0 << 0.0 << 21.0;
    QTest::newRow("the microphone held still 15 s, the far side goes on")
        << u"both flow 0 2000; far flow 2000 20000; mic burst 2000 17000 at 17000; mic flow 17000 20000; "
           "stop 20000"_s
        << 20000.0 << 0.0 << 21.0;
    QTest::newRow("the microphone's device overran for 5 s, the far side goes on")
        << u"both flow 0 2000; far flow 2000 10000; mic flow 7000 10000; stop 10000"_s << 10000.0 << 0.0 << 21.0;
    QTest::newRow("the process stopped 15 s, all of it kept")
        << u"both flow 0 2000; far burst 2000 17000 at 17000; mic burst 2000 17000 at 17000; "
           "both flow 17000 20000; stop 20000"_s
        << 20000.0 << 0.0 << 21.0;
    QTest::newRow("the process stopped 15 s, the microphone's buffers back first")
        << u"both flow 0 2000; mic burst 2000 17000 at 17000; far burst 2000 17000 at 17000; "
           "both flow 17000 20000; stop 20000"_s
        << 20000.0 << 0.0 << 21.0;
    QTest::newRow("the process stopped 15 s, the far side's buffers back 0.3 s later")
        << u"both flow 0 2000; mic burst 2000 17000 at 17000; mic flow 17000 20000; "
           "far burst 2000 17300 at 17300; far flow 17300 19980; stop 20000"_s
        << 20000.0 << 0.0 << 21.0;
    // Each server queue full after 10 s kept the stall's start.
    QTest::newRow("the process stopped 30 s, both queues full")
        << u"mic queue 160000; far queue 160000; both flow 0 2000; mic burst 2000 12000 at 32000; "
           "far burst 2000 12000 at 32000; both flow 32000 35000; stop 35000"_s
        << 35000.0 << 0.0 << 21.0;
    QTest::newRow("the server held still 15 s, its queues gave the end")
        << u"both flow 0 2000; far burst 7000 17000 at 17000; mic burst 7000 17000 at 17000; "
           "both flow 17000 20000; stop 20000"_s
        << 20000.0 << 0.0 << 21.0;
    // Its first buffer tells where it starts: as late as the rest.
    QTest::newRow("the far side's buffers 0.2 s late throughout")
        << u"far flow 0 4600 late 200; mic flow 0 5000; stop 5000"_s << 5000.0 << 0.0 << 221.0;
    // A process starved of the processor: the far side's thread gets its
    // turns seconds after the microphone's.
    QTest::newRow("the far side's thread held 3 s alone")
        << u"both flow 0 2000; far burst 2000 5000 at 5000; far pause 5000 8000; far flow 8000 12000; "
           "mic flow 2000 12000; stop 12000"_s
        << 12000.0 << 0.0 << 21.0;
    QTest::newRow("the far side's reads 2 to 3 s behind, its first too")
        << u"far counted; mic flow 0 12000; far burst 0 3000 at 3000; far burst 3000 5500 at 5500; "
           "far burst 5500 8000 at 8000; far burst 8000 11000 at 11000; far flow 11000 12000; stop 12000"_s
        << 12000.0 << 0.0 << 21.0;
    QTest::newRow("both sides' reads in turns, the far side's after")
        << u"far counted; both flow 0 1000; mic burst 1000 3000 at 3000; far burst 1000 3400 at 3400; "
           "mic flow 3000 8000; far burst 3400 5600 at 5600; far flow 5600 8000; stop 8000"_s
        << 8000.0 << 0.0 << 21.0;
    // The counts come late too, each older than the server's pace can be
    // taken from: each still shows the far side's audio up to its moment
    // is whole, so it goes into the mixer then, and the microphone waits
    // for it no longer than that.
    QTest::newRow("the far side's reads 2 s behind for 26 s, its counts 0.7 s old")
        << u"far counted 700 old; both flow 0 2000; mic flow 2000 30000; far flow 2000 28000 late 2000; "
           "far burst 28000 30000 at 30000; stop 30000"_s
        << 30000.0 << 0.0 << 21.0;
    // Behind by more than the microphone waits for a far side gone
    // silent: its server's counts say what it still holds, and that is
    // waited for too.
    QTest::newRow("the far side's reads falling 12 s behind, its counts fresh")
        << u"far counted; both flow 0 2000; mic flow 2000 34000; far flow 2000 6000 late 3000; "
           "far flow 6000 10000 late 6000; far flow 10000 14000 late 9000; far flow 14000 22000 late 12000; "
           "far burst 22000 34000 at 34000; stop 34000"_s
        << 34000.0 << 0.0 << 21.0;
    QTest::newRow("both sides' reads behind, the far side's 3 s, counts 0.6 s old, then caught up")
        << u"both counted 600 old; both flow 0 2000; mic flow 2000 10000 late 1000; mic burst 10000 11000 at 11000; "
           "mic flow 11000 14000; far flow 2000 11000 late 3000; far burst 11000 14000 at 14000; stop 14000"_s
        << 14000.0 << 0.0 << 21.0;
    // Past the wait the microphone goes on: the far side is kept, late
    // until its pause. Its reader asleep all that time, its server held it.
    QTest::newRow("the far side's thread held 9 s alone")
        << u"both flow 0 2000; far burst 2000 11000 at 11000; far pause 11000 23000; far flow 23000 25000; "
           "mic flow 2000 25000; stop 25000"_s
        << 25000.0 << 23000.0 << 21.0;
    // Its reader starved all that time: no silence of the far side's, the
    // microphone waits on.
    QTest::newRow("the far side's thread starved 9 s alone")
        << u"both flow 0 2000; far starved 2000 11000; far burst 2000 11000 at 11000; far pause 11000 23000; "
           "far flow 23000 25000; mic flow 2000 25000; stop 25000"_s
        << 25000.0 << 0.0 << 21.0;
    QTest::newRow("the far side's thread starved 20 s, the meeting stopped as it reads again")
        << u"both flow 0 2000; far starved 2000 22000; mic flow 2000 22000; far burst 2000 22000 at 22000; "
           "stop 22000"_s
        << 22000.0 << 0.0 << 21.0;
    // A turn every 5 s, each reading a second of what it owes: behind by
    // more and more, for longer than the wait, its counts too old to say.
    QTest::newRow("the far side's thread starved 20 s, a short turn every 5 s")
        << u"both flow 0 2000; far starved 2000 22000; far burst 2000 3000 at 7000; far burst 3000 4000 at 12000; "
           "far burst 4000 5000 at 17000; far burst 5000 22000 at 22000; far flow 22000 24000; mic flow 2000 24000; "
           "stop 24000"_s
        << 24000.0 << 0.0 << 21.0;
    // The last 0.2 s are on their way: less than a gap is no wait.
    QTest::newRow("stopped while the microphone waits for the far side")
        << u"both flow 0 2000; mic burst 2000 9000 at 9000; stop 9200"_s << 9000.0 << 0.0 << 21.0;
    QTest::newRow("the far side gone, the microphone held still 6 s later")
        << u"both flow 0 2000; mic flow 2000 4000; mic burst 4000 10000 at 10000; mic flow 10000 12000; "
           "stop 12000"_s
        << 12000.0 << 0.0 << 21.0;
}

void tst_MeetingAudioMixer::eachSideKeepsItsTime()
{
    QFETCH(QString, script);
    QFETCH(double, recordedMs);
    QFETCH(double, settledFromMs);
    QFETCH(double, farSideMs);
    Meeting meeting;
    QVERIFY(meeting.run(script));
    // As long as the meeting; the microphone's audio at its time, every
    // far-side sample that came in it once, each at its time.
    QVERIFY2(std::abs(meeting.recordedMs() - recordedMs) <= 2.0,
             qPrintable(u"%1 ms recorded, not %2 ms"_s.arg(meeting.recordedMs()).arg(recordedMs)));
    QVERIFY2(meeting.worstMicrophoneMs() <= 2.0,
             qPrintable(u"a microphone sample %1 ms off"_s.arg(meeting.worstMicrophoneMs())));
    QCOMPARE(meeting.farSideRecorded(), meeting.farSideSent());
    QVERIFY2(meeting.worstFarSideMs(settledFromMs) <= farSideMs,
             qPrintable(u"a far-side sample %1 ms off"_s.arg(meeting.worstFarSideMs(settledFromMs))));
}

void tst_MeetingAudioMixer::remoteQueueKeepsEverything()
{
    // A minute of the far side waits for a microphone held up, in order,
    // through the ring's growth and wrap.
    RemoteSampleFifo fifo(MeetingAudioMixer::remoteFifoCapacity);
    std::vector<float> out(1000);
    float next = 0.0f;
    float expected = 0.0f;
    for (int round = 0; round < 3; ++round) {
        for (int block = 0; block < 3000; ++block) {
            std::vector<float> samples(320);
            for (float &sample : samples)
                sample = next++;
            fifo.append(samples);
        }
        while (fifo.size() > std::size_t(24000 * round)) {
            const std::size_t n = fifo.take(out);
            for (std::size_t i = 0; i < n; ++i)
                QCOMPARE(out[i], expected++);
        }
    }
    QCOMPARE(fifo.size(), std::size_t(24000 * 2));

    // Silence not sent and quiet blocks are skipped to catch up; a block
    // with sound in it is not, nor is a part of a block.
    RemoteSampleFifo late(16);
    late.appendSilence(100);
    late.append(std::vector<float>(320, 0.001f));
    std::vector<float> spoken(320, 0.001f);
    spoken[100] = 0.5f;
    late.append(spoken);
    QCOMPARE(late.skipSilence(150, 160, 0.01f), std::size_t(100));
    QCOMPARE(late.skipSilence(10000, 160, 0.01f), std::size_t(320));
    QCOMPARE(late.skipSilence(10000, 160, 0.01f), std::size_t(0));
    QCOMPARE(late.size(), std::size_t(320));
}

QTEST_GUILESS_MAIN(tst_MeetingAudioMixer)
#include "tst_MeetingAudioMixer.moc"
