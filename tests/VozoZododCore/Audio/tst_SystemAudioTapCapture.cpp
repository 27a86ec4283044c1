#include "VozoZododCore/Audio/SystemAudioTapCapture.h"

#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

class tst_SystemAudioTapCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void downmix_data();
    void downmix();
    void monitorDeliversWhatTheOutputPlays();
    void starvedReaderIsToldWhatTheServerHolds();
    void withoutServerNothingStarts();
};

void tst_SystemAudioTapCapture::downmix_data()
{
    QTest::addColumn<QList<float>>("interleaved");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<float>>("expected");
    QTest::newRow("stereo pairs are averaged") << QList<float>{1.0f, 0.0f, 0.5f, -0.5f, -1.0f, -0.5f} << 2
                                               << QList<float>{0.5f, 0.0f, -0.75f};
    QTest::newRow("fewer samples than channels") << QList<float>{0.5f} << 2 << QList<float>{};
    QTest::newRow("a partial frame is left out") << QList<float>{0.2f, 0.4f, 0.9f} << 2 << QList<float>{0.3f};
    QTest::newRow("mono is copied") << QList<float>{0.1f, -0.2f} << 1 << QList<float>{0.1f, -0.2f};
    QTest::newRow("zero channels read as one") << QList<float>{0.1f, -0.2f} << 0 << QList<float>{0.1f, -0.2f};
    // A stereo buffer of 1024 bytes: 256 floats, 128 frames.
    QList<float> stereo(256, 0.25f);
    QTest::newRow("1024-byte stereo buffer") << stereo << 2 << QList<float>(128, 0.25f);
    QTest::newRow("four channels") << QList<float>{1.0f, 1.0f, 0.0f, 0.0f} << 4 << QList<float>{0.5f};
}

void tst_SystemAudioTapCapture::downmix()
{
    QFETCH(QList<float>, interleaved);
    QFETCH(int, channels);
    QFETCH(QList<float>, expected);
    std::vector<float> mono(std::size_t(interleaved.size()) + 1, 99.0f);
    const std::size_t frames = SystemAudioTapCapture::downmixToMono(interleaved.constData(),
                                                                    std::size_t(interleaved.size()), channels, mono.data());
    QCOMPARE(frames, std::size_t(expected.size()));
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY(std::fabs(mono[std::size_t(i)] - expected[i]) < 1e-6f);
    QCOMPARE(mono[frames], 99.0f); // nothing written past the frames
}

void tst_SystemAudioTapCapture::monitorDeliversWhatTheOutputPlays()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    // Left and right at different levels: the mono block is their mean.
    QVERIFY(AudioTest::run(QStringLiteral("sox"),
                           {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                            QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tone, QStringLiteral("synth"),
                            QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("remix"),
                            QStringLiteral("1v0.6"), QStringLiteral("1v0.2")}));
    QVERIFY(SystemAudioTapCapture::isSupportedOnCurrentOS());

    SystemAudioTapCapture tap;
    QVERIFY(!tap.isRunning());
    std::mutex mutex;
    std::vector<float> received;
    std::atomic<double> rate = 0.0;
    const auto collect = [&](std::span<const float> samples, double sampleRate, AudioServerCount) {
        rate = sampleRate;
        std::lock_guard lock(mutex);
        received.insert(received.end(), samples.begin(), samples.end());
    };
    QVERIFY(tap.start(collect));
    // A second start replaces the first: one running capture.
    QVERIFY(tap.start(collect));
    QVERIFY(tap.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(rate.load() > 0.0, AudioTest::soundServerWaitMs);
    // The 48 kHz stereo output comes as the recording's 16 kHz mono: the
    // server converts, so that what it keeps for a stalled capture lasts.
    QCOMPARE(rate.load(), 16000.0);

    QVERIFY(AudioTest::play(QStringLiteral("sysout"), tone));
    const auto size = [&] {
        std::lock_guard lock(mutex);
        return received.size();
    };
    const std::size_t afterPlay = size();
    QTRY_VERIFY_WITH_TIMEOUT(size() > afterPlay + 9600, AudioTest::soundServerWaitMs);
    tap.stop();
    QVERIFY(!tap.isRunning());
    tap.stop(); // harmless

    const std::size_t stoppedAt = size();
    std::vector<float> copy;
    {
        std::lock_guard lock(mutex);
        copy = received;
    }
    QCOMPARE(stoppedAt, copy.size());
    // Peak of the mean of a 0.6 and a 0.2 sine: 0.4 (16-bit rounding aside),
    // read where the tone is steady: the server's resampling rings for a
    // moment where the tone starts and stops at full strength, more or less
    // as the start falls against its phase.
    const auto sounding = [](float v) { return std::fabs(v) > 0.05f; };
    const auto first = std::find_if(copy.begin(), copy.end(), sounding);
    const auto last = std::find_if(copy.rbegin(), copy.rend(), sounding).base();
    constexpr std::ptrdiff_t ringing = 800; // 50 ms at 16 kHz
    QVERIFY2(last - first > 4 * ringing, qPrintable(QString::number(last - first)));
    float peak = 0.0f;
    for (auto v = first + ringing; v != last - ringing; ++v)
        peak = std::max(peak, std::fabs(*v));
    QVERIFY2(std::fabs(peak - 0.4f) < 0.01f, qPrintable(QString::number(peak)));
}

// Our audio thread held still, as a process starved of the processor is:
// the server goes on recording and says how much it holds for us, so that
// the late audio is not taken for a gap. Its fresh count comes once what
// was already on its way to us is read; every count before it, however
// old, is of audio the server had and held for us.
void tst_SystemAudioTapCapture::starvedReaderIsToldWhatTheServerHolds()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    struct Delivery
    {
        AudioServerCount count;
        std::size_t frames = 0;
    };
    std::atomic<bool> starve = false;
    std::atomic<std::int64_t> lastQueued = -1;
    std::mutex mutex;
    std::vector<Delivery> afterStarving; // guarded by `mutex`
    bool starved = false;                // on the audio thread
    double rate = 0.0;                   // on the audio thread, then read after the stop
    SystemAudioTapCapture tap;
    QVERIFY(tap.start([&](std::span<const float> samples, double sampleRate, AudioServerCount count) {
        rate = sampleRate;
        if (starve.exchange(false)) {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            starved = true;
        } else if (starved) {
            std::lock_guard lock(mutex);
            afterStarving.push_back({count, samples.size()});
        }
        lastQueued = count.freshFrames(sampleRate);
    }));
    // Kept up with: the count is fresh, and small.
    QTRY_VERIFY_WITH_TIMEOUT(lastQueued >= 0 && lastQueued < 8000, AudioTest::soundServerWaitMs);
    starve = true;
    const auto deliveries = [&] {
        std::lock_guard lock(mutex);
        return afterStarving;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!deliveries().empty() && lastQueued >= 0 && lastQueued < 8000,
                             AudioTest::soundServerWaitMs);
    tap.stop();
    const std::vector<Delivery> seen = deliveries();
    const auto fresh = std::find_if(seen.begin(), seen.end(), [](const Delivery &d) { return d.count.isFresh(); });
    QVERIFY(fresh != seen.end());
    // Some of the five seconds was still queued when the fresh count came.
    // (The stop may come while the reader still catches up, however
    // briefly, on a busy machine.)
    QVERIFY2(fresh->count.freshFrames(rate) >= 1600, qPrintable(QString::number(fresh->count.freshFrames(rate))));
    // Each count is of the audio itself: what it says was held came after
    // it or is still held at the stop.
    const auto heldAtTheStop = std::size_t(std::max<std::int64_t>(seen.back().count.heldFrames(rate), 0));
    std::size_t cameAfter = 0;
    for (auto d = seen.rbegin(); d != seen.rend(); cameAfter += d->frames, ++d) {
        const std::int64_t held = d->count.heldFrames(rate);
        QVERIFY2(cameAfter + heldAtTheStop + 1600 >= std::size_t(std::max<std::int64_t>(held, 0)),
                 qPrintable(QStringLiteral("%1 of %2 came, %3 still held (a count %4 ms old)")
                                .arg(cameAfter)
                                .arg(held)
                                .arg(heldAtTheStop)
                                .arg(d->count.ageMs)));
    }
}

void tst_SystemAudioTapCapture::withoutServerNothingStarts()
{
    ZidiTestEnvironment environment;
    QTemporaryDir dir;
    environment.set("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + dir.filePath(QStringLiteral("none"))));
    SystemAudioTapCapture tap;
    QVERIFY(!SystemAudioTapCapture::isSupportedOnCurrentOS());
    QVERIFY(!tap.start([](std::span<const float>, double, AudioServerCount) {}));
    QVERIFY(!tap.isRunning());
}

QTEST_GUILESS_MAIN(tst_SystemAudioTapCapture)
#include "tst_SystemAudioTapCapture.moc"
