#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "RedaZav/Foundation/ZidiSchedulerCount.h"
#include "RedaZav/Foundation/ZidiTurnDeadline.h"
#include "VozoZododCore/Audio/AudioRecordStream_p.h"

#include "VozoZododCore/Audio/AudioTapProcessor.h"
#include "VozoZododCore/Audio/MeetingAudioMixer.h"
#include "VozoZododCore/Audio/MeetingAudioTimeline.h"
#include "VozoZododCore/Audio/SystemAudioTapCapture.h"
#include "VozoZododCore/Audio/VoiceActivityDetector.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiProcessorPlacement.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

using AudioTest::readWav;
using namespace Qt::StringLiterals;

namespace {

// Collects what the callbacks hand over, from the audio thread.
struct Received
{
    mutable std::mutex mutex;
    std::vector<float> samples;
    std::size_t speechSamples = 0;
    double seconds = 0.0;

    AudioCaptureService::SpeechBufferCallback speechCallback()
    {
        return [this](std::span<const float> buffer) {
            std::lock_guard lock(mutex);
            speechSamples += buffer.size();
        };
    }
    AudioCaptureService::AudioSamplesCallback samplesCallback()
    {
        return [this](std::span<const float> buffer, double duration) {
            std::lock_guard lock(mutex);
            samples.insert(samples.end(), buffer.begin(), buffer.end());
            seconds += duration;
        };
    }
    std::size_t count() const
    {
        std::lock_guard lock(mutex);
        return samples.size();
    }
    std::vector<float> copy() const
    {
        std::lock_guard lock(mutex);
        return samples;
    }
};

// The file holds exactly what the callbacks saw: nothing lost, nothing extra.
void verifyFileMatchesCallbacks(const QString &path, const Received &received)
{
    const auto wav = readWav(path);
    QVERIFY2(wav, qPrintable(path));
    QCOMPARE(wav->riff, QByteArray("RIFF"));
    QCOMPARE(wav->rate, 16000u);
    QCOMPARE(wav->channels, std::uint16_t(1));
    QCOMPARE(wav->bits, std::uint16_t(16));
    QCOMPARE(qint64(wav->dataSize) + 44, wav->fileSize);
    QCOMPARE(qint64(wav->riffSize) + 8, wav->fileSize);
    const std::vector<float> samples = received.copy();
    QCOMPARE(wav->samples.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (int(AudioWavWriter::toPcm16(samples[i])) != int(std::lround(wav->samples[i] * 32767.0f)))
            QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
    }
    {
        std::lock_guard lock(received.mutex);
        QCOMPARE(received.speechSamples, samples.size());
        QVERIFY(std::fabs(received.seconds - double(samples.size()) / 16000.0) < 1e-6);
    }
}

// A meeting's turns through the mixer, as the microphone's buffers bring
// them: half a second of silence, me for a second, then the far side, then
// both, then `silenceAfter` seconds and half a second of silence.
void recordTurns(MeetingAudioMixer &mixer, double silenceAfter)
{
    mixer.reset(true);
    std::vector<float> scratch(320);
    const auto record = [&](double seconds, float mic, float remote) {
        for (int i = 0; i < int(std::lround(seconds * 50.0)); ++i) {
            if (remote > 0.0f)
                mixer.ingestRemote(std::vector<float>(320, remote), 16000.0);
            std::vector<float> buffer(320, mic);
            mixer.mixIntoMicrophone(buffer, VoiceActivityDetector::loudnessDb(buffer), scratch);
        }
    };
    record(0.5, 0.0f, 0.0f);
    record(1.0, 0.3f, 0.0f);
    record(1.0, 0.0f, 0.3f);
    record(1.0, 0.3f, 0.3f);
    record(0.5 + silenceAfter, 0.0f, 0.0f);
}

// How long thread `thread` of this process waited for a processor so far,
// by the kernel's count.
qint64 waitedMs(pid_t thread)
{
    const std::optional<ZidiSchedulerCount> count = ZidiSchedulerCount::of(getpid(), thread);
    return count ? count->waitedNs / 1000000 : 0;
}

// Processor `cpu` held by a real-time busy thread, with an ordinary busy
// thread beside it there, from start() until stop() or the end: a thread of
// ours placed there gets a turn only in the share left to ordinary threads
// (the last twentieth of each second), and shares that.
class KeptProcessor
{
public:
    ~KeptProcessor() { stop(); }

    // False when a real-time priority is refused here.
    bool start(int cpu)
    {
        if (!m_hog.start(cpu))
            return false;
        m_beside = std::thread([this, cpu] {
            ZidiProcessorPlacement::pinThisThread({cpu});
            while (m_busy.load(std::memory_order_relaxed)) {
            }
        });
        return true;
    }

    void stop()
    {
        m_busy.store(false);
        if (m_beside.joinable())
            m_beside.join();
        m_hog.stop();
    }

private:
    ZidiProcessorPlacement::Hog m_hog;
    std::atomic<bool> m_busy{true};
    std::thread m_beside;
};

// Threads of ours starved until end() or the end: they run at nice 19 (and
// at the idle policy when asked) on the first allowed processor, which
// KeptProcessor holds, while this thread runs on the others; then all as
// before.
class StarvedThreads
{
public:
    ~StarvedThreads() { end(); }

    // Another processor is needed to run beside the busy one.
    bool isPossible() const { return m_processors.size() >= 2; }
    // False when a real-time priority is refused here.
    bool holdProcessor()
    {
        return ZidiProcessorPlacement::pinThisThread({m_processors.begin() + 1, m_processors.end()})
            && m_kept.start(m_processors.front());
    }
    bool starve(const QList<pid_t> &threads, bool idlePolicy = false)
    {
        const sched_param none{};
        bool placed = true;
        for (const pid_t thread : threads) {
            m_threads.append(thread);
            placed &= (!idlePolicy || sched_setscheduler(thread, SCHED_IDLE, &none) == 0)
                && setpriority(PRIO_PROCESS, id_t(thread), 19) == 0
                && ZidiProcessorPlacement::pinThread(thread, {m_processors.front()});
        }
        return placed;
    }
    // False when a thread could not be given back its place.
    bool end()
    {
        const sched_param none{};
        bool placed = true;
        for (const pid_t thread : std::exchange(m_threads, {}))
            placed &= sched_setscheduler(thread, SCHED_OTHER, &none) == 0
                && setpriority(PRIO_PROCESS, id_t(thread), 0) == 0
                && ZidiProcessorPlacement::pinThread(thread, m_processors);
        m_kept.stop();
        return ZidiProcessorPlacement::pinThisThread(m_processors) && placed;
    }

private:
    const std::vector<int> m_processors = ZidiProcessorPlacement::allowedProcessors();
    KeptProcessor m_kept;
    QList<pid_t> m_threads;
};

} // namespace

class tst_AudioCaptureService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void mix_data();
    void mix();
    void decimation_data();
    void decimation();
    void dominantSpeaker_data();
    void dominantSpeaker();
    void speakerOfAStretch_data();
    void speakerOfAStretch();
    void speechOnset_data();
    void speechOnset();
    void errorTexts_data();
    void errorTexts();
    void tapPathConvertsMixesAndWrites();

    void speechReachesTheFile();
    void meetingMixesSystemAudio();
    void startStopStartOnTheSharedServer();
    void unwritableFolderLeavesNothingOpen();
    void serverTroubleEndsTheCapture_data();
    void serverTroubleEndsTheCapture();
    void frozenServerCannotHangUs();
    void streamTellsItsReader();
    void serverExchangesCountOurOwnTurns_data();
    void serverExchangesCountOurOwnTurns();
    void starvedReadersAreNoSilentServer();
    void starvedFarSideKeepsItsTime();
    void meetingReadersHeldBackLoseNothing_data();
    void meetingReadersHeldBackLoseNothing();
    void stopTakesWhatTheServerStillHeld_data();
    void stopTakesWhatTheServerStillHeld();
    void backgroundStartOnAHeldServer_data();
    void backgroundStartOnAHeldServer();
    void fullDiskEndsTheCapture();
    void missingServerFailsToStart();
    void serverWithoutMicrophoneFailsToStart_data();
    void serverWithoutMicrophoneFailsToStart();

private:
    QTemporaryDir m_dir;
    QString m_speech;
    QString m_tone;
};

void tst_AudioCaptureService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_speech = m_dir.filePath(QStringLiteral("speech.wav"));
    m_tone = m_dir.filePath(QStringLiteral("tone.wav"));
}

void tst_AudioCaptureService::mix_data()
{
    QTest::addColumn<float>("mic");
    QTest::addColumn<float>("remote");
    QTest::addColumn<float>("expected");
    QTest::newRow("clamped high") << 0.9f << 0.5f << 1.0f;
    QTest::newRow("clamped low") << -0.9f << -0.5f << -1.0f;
    QTest::newRow("remote at 0.85") << 0.2f << 0.4f << 0.54f;
    QTest::newRow("remote alone") << 0.0f << -0.8f << -0.68f;
}

void tst_AudioCaptureService::mix()
{
    QFETCH(float, mic);
    QFETCH(float, remote);
    QFETCH(float, expected);
    QVERIFY(std::fabs(MeetingAudioMixer::mixSample(mic, remote) - expected) < 1e-6f);
}

void tst_AudioCaptureService::decimation_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QList<int>>("indices"); // input index of each output sample
    QList<int> everyThird;
    for (int i = 0; i < 160; ++i)
        everyThird << 3 * i;
    QTest::newRow("480 at 48 kHz") << 480 << 48000.0 << everyThird;
    QTest::newRow("2 at 48 kHz give the first") << 2 << 48000.0 << QList<int>{0};
    QTest::newRow("8 kHz holds each sample twice") << 3 << 8000.0 << QList<int>{0, 0, 1, 1, 2, 2};
    QTest::newRow("44.1 kHz") << 12 << 44100.0 << QList<int>{0, 2, 5, 8};
    QTest::newRow("16 kHz unchanged") << 3 << 16000.0 << QList<int>{0, 1, 2};
    QTest::newRow("no samples") << 0 << 48000.0 << QList<int>{};
    QTest::newRow("rate 0 ignored") << 10 << 0.0 << QList<int>{};
    QTest::newRow("negative rate ignored") << 10 << -48000.0 << QList<int>{};
}

void tst_AudioCaptureService::decimation()
{
    QFETCH(int, count);
    QFETCH(double, rate);
    QFETCH(QList<int>, indices);
    std::vector<float> in(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        in[std::size_t(i)] = float(i);
    QCOMPARE(MeetingAudioMixer::decimatedLength(in.size(), rate), std::size_t(indices.size()));
    std::vector<float> out(in.size() * 2 + 1, -1.0f);
    const std::size_t n = MeetingAudioMixer::decimateToTarget(in, rate, out);
    QCOMPARE(n, std::size_t(indices.size()));
    for (int i = 0; i < indices.size(); ++i)
        QCOMPARE(out[std::size_t(i)], float(indices[i]));
}

void tst_AudioCaptureService::dominantSpeaker_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<float>("mic");
    QTest::addColumn<float>("remote");
    QTest::addColumn<MeetingSpeaker>("expected");
    QTest::newRow("close levels") << true << -30.0f << -33.0f << MeetingSpeaker::mixed;
    QTest::newRow("remote louder") << true << -30.0f << -20.0f << MeetingSpeaker::remote;
    QTest::newRow("mic louder") << true << -20.0f << -30.0f << MeetingSpeaker::me;
    QTest::newRow("mic silent") << true << -50.0f << -30.0f << MeetingSpeaker::remote;
    QTest::newRow("remote at the silence line") << true << -30.0f << -44.0f << MeetingSpeaker::me;
    QTest::newRow("both silent") << true << -60.0f << -50.0f << MeetingSpeaker::me;
    QTest::newRow("six apart is not mixed") << true << -30.0f << -24.0f << MeetingSpeaker::remote;
    QTest::newRow("system audio off") << false << -90.0f << -10.0f << MeetingSpeaker::me;
}

void tst_AudioCaptureService::dominantSpeaker()
{
    QFETCH(bool, active);
    QFETCH(float, mic);
    QFETCH(float, remote);
    QTEST(MeetingAudioMixer::dominantSpeaker(active, mic, remote), "expected");
}

void tst_AudioCaptureService::speakerOfAStretch_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("expected"); // the speaker's raw value, or "none"
    QTest::addColumn<double>("minutesLater"); // of silence recorded before asking

    // On the timeline of recordTurns().
    QTest::newRow("my sentence") << 0.5 << 1.5 << u"me"_s << 0.0;
    QTest::newRow("the far side's reply") << 1.5 << 2.5 << u"remote"_s << 0.0;
    QTest::newRow("inside the reply") << 1.75 << 2.25 << u"remote"_s << 0.0;
    QTest::newRow("both at once") << 2.5 << 3.5 << u"mixed"_s << 0.0;
    QTest::newRow("silence") << 3.6 << 3.9 << u"me"_s << 0.0;
    QTest::newRow("not recorded yet") << 10.0 << 11.0 << u"none"_s << 0.0;
    QTest::newRow("ends before it starts") << 2.0 << 1.0 << u"none"_s << 0.0;
    QTest::newRow("before the start") << -1.0 << 1.0 << u"none"_s << 0.0;
    QTest::newRow("not a number") << std::nan("") << 1.0 << u"none"_s << 0.0;
    QTest::newRow("the reply nine minutes on") << 1.5 << 2.5 << u"remote"_s << 9.0;
    QTest::newRow("the reply eleven minutes on: forgotten") << 1.5 << 2.5 << u"none"_s << 11.0;
}

void tst_AudioCaptureService::speakerOfAStretch()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, expected);
    QFETCH(double, minutesLater);

    MeetingAudioMixer mixer;
    recordTurns(mixer, minutesLater * 60.0);
    const std::optional<MeetingSpeaker> speaker = mixer.dominantSpeakerBetween(from, to);
    QCOMPARE(speaker ? rawValue(*speaker) : u"none"_s, expected);
}

void tst_AudioCaptureService::speechOnset_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("expected"); // -1: none

    // On the timeline of recordTurns().
    QTest::newRow("after the silence at the start") << 0.0 << 0.5;
    QTest::newRow("while someone speaks") << 1.0 << 1.0;
    QTest::newRow("the far side too") << 1.7 << 1.7;
    QTest::newRow("no one since") << 3.5 << -1.0;
    QTest::newRow("not recorded yet") << 9.0 << -1.0;
    QTest::newRow("before the start") << -1.0 << -1.0;
}

void tst_AudioCaptureService::speechOnset()
{
    QFETCH(double, from);
    QFETCH(double, expected);
    MeetingAudioMixer mixer;
    recordTurns(mixer, 0.0);
    QCOMPARE(mixer.speechOnsetAfter(from).value_or(-1.0), expected);
}

void tst_AudioCaptureService::errorTexts_data()
{
    using Kind = AudioCaptureError::Kind;
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("turkish");
    QTest::newRow("file") << int(Kind::wavFileCreationFailed) << "Could not create WAV recording file: X"
                          << "WAV kayıt dosyası oluşturulamadı: X";
    QTest::newRow("engine") << int(Kind::engineStartFailed) << "Audio capture engine failed to start: X"
                            << "Ses yakalama motoru başlatılamadı: X";
    QTest::newRow("permission")
        << int(Kind::microphonePermissionDenied)
        << "Microphone permission is required. Connect a microphone and make sure it is not muted in the sound settings."
        << "Mikrofon izni gerekiyor. Bir mikrofon bağlayın ve ses ayarlarında sesinin kapalı olmadığından emin olun.";
    QTest::newRow("format") << int(Kind::invalidInputFormat) << "No valid microphone input format was detected."
                            << "Geçerli bir mikrofon giriş formatı algılanamadı.";
    QTest::newRow("converter") << int(Kind::converterCreationFailed) << "Could not initialize 16 kHz audio resampler."
                               << "16 kHz ses dönüştürücü başlatılamadı.";
    QTest::newRow("interrupted") << int(Kind::captureInterrupted) << "Audio capture stopped: X"
                                 << "Ses yakalama durdu: X";
}

void tst_AudioCaptureService::errorTexts()
{
    QFETCH(int, kind);
    const AudioCaptureError error{AudioCaptureError::Kind(kind), QStringLiteral("X")};
    QTEST(error.description(ZidiLanguage(ZidiLanguage::en)), "english");
    QTEST(error.description(ZidiLanguage(ZidiLanguage::tr)), "turkish");
}

void tst_AudioCaptureService::tapPathConvertsMixesAndWrites()
{
    // The per-buffer road without a server: 48 kHz stereo in, with a hole and
    // a delivery larger than one piece, system audio queued for the mix.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tap.wav"));
    AudioWavWriter writer;
    QVERIFY(!writer.open(path));
    MeetingAudioMixer mixer;
    mixer.reset(true);
    mixer.ingestRemote(std::vector<float>(4800, 0.5f), 48000.0); // 1600 samples at 16 kHz
    Received received;
    AudioTapProcessor processor(48000.0, 2, mixer, writer, received.speechCallback(), received.samplesCallback());
    QVERIFY(processor.isValid());

    const std::vector<float> silence(2 * 10000, 0.0f);
    processor.process(silence.data(), 960);
    processor.process(nullptr, 960); // a hole
    processor.process(silence.data(), 10000); // more than one piece
    writer.close();

    // 0.25 s of input gives 0.25 s at 16 kHz, less the filter's look-ahead.
    const std::size_t count = received.count();
    QVERIFY2(count > 3950 && count <= 3974, qPrintable(QString::number(count)));
    verifyFileMatchesCallbacks(path, received);
    // The queued system audio went into the first samples, at 0.85.
    const std::vector<float> samples = received.copy();
    QCOMPARE(samples[0], 0.425f);
    QCOMPARE(samples[1599], 0.425f);
    QCOMPARE(samples[1600], 0.0f);
    // A silent microphone against -6 dB of system audio.
    QCOMPARE(mixer.dominantSpeakerSnapshot(), MeetingSpeaker::remote);
}

void tst_AudioCaptureService::speechReachesTheFile()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    QVERIFY(AudioTest::makeSpeech(QStringLiteral("the quick brown fox jumps over the lazy dog"), m_speech));
    const auto fixture = readWav(m_speech);
    QVERIFY(fixture);

    QCOMPARE(AudioCaptureService::microphoneAuthorizationStatus(), MicrophoneAuthorizationStatus::authorized);
    AudioCaptureService service;
    Received received;
    // The folder does not exist yet: the capture makes it.
    const QString path = m_dir.filePath(QStringLiteral("recordings/dictation-1.wav"));
    const auto started = service.startCapture(path, false, received.speechCallback(), received.samplesCallback());
    QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
    QCOMPARE(*started, false);
    QVERIFY(service.isCapturing());
    QCOMPARE(service.dominantSpeakerSnapshot(), MeetingSpeaker::me);
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, AudioTest::soundServerWaitMs);

    QVERIFY(AudioTest::play(QStringLiteral("micfeed"), m_speech));
    // Let the tail of the clip arrive.
    const std::size_t afterPlay = received.count();
    QTRY_VERIFY_WITH_TIMEOUT(received.count() >= afterPlay + 8000, AudioTest::soundServerWaitMs);
    const AudioCaptureStopResult result = service.stopCapture();
    QVERIFY(!service.isCapturing());

    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    QVERIFY(!result.systemAudioCaptured);
    verifyFileMatchesCallbacks(path, received);
    const auto wav = readWav(path);
    QVERIFY(result.durationSeconds + 0.25 >= double(wav->samples.size()) / 16000.0);

    // The whole utterance arrived, at its own level.
    const auto [fixtureFirst, fixtureLast] = AudioTest::activeSpan(fixture->samples);
    const auto [first, last] = AudioTest::activeSpan(wav->samples);
    QVERIFY(last > first);
    const double expectedLength = double(fixtureLast - fixtureFirst);
    QVERIFY2(std::fabs(double(last - first) - expectedLength) <= 2 * 320,
             qPrintable(QStringLiteral("%1 vs %2 samples").arg(last - first).arg(expectedLength)));
    const double levelDelta = AudioTest::decibels(AudioTest::rms(wav->samples, first, last))
        - AudioTest::decibels(AudioTest::rms(fixture->samples, fixtureFirst, fixtureLast));
    QVERIFY2(std::fabs(levelDelta) < 1.0, qPrintable(QString::number(levelDelta)));

    // Stopping again finds nothing to stop.
    QCOMPARE(service.stopCapture(), AudioCaptureStopResult());
}

void tst_AudioCaptureService::meetingMixesSystemAudio()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    QVERIFY(AudioTest::makeTone(m_tone, 48000, 2, 440.0, 1.5, 0.5));

    AudioCaptureService service;
    Received received;
    const QString path = m_dir.filePath(QStringLiteral("meeting.wav"));
    const auto started = service.startCapture(path, true, received.speechCallback(), received.samplesCallback());
    QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
    QCOMPARE(*started, true);
    QVERIFY(service.isSystemAudioTapActive());
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, AudioTest::soundServerWaitMs);

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("sysout"), m_tone});
    // The far side plays while the microphone is silent.
    QTRY_COMPARE_WITH_TIMEOUT(service.dominantSpeakerSnapshot(), MeetingSpeaker::remote, AudioTest::soundServerWaitMs);
    QVERIFY(player.waitForFinished(30000));
    QCOMPARE(player.exitCode(), 0);
    const std::size_t afterPlay = received.count();
    QTRY_VERIFY_WITH_TIMEOUT(received.count() >= afterPlay + 8000, AudioTest::soundServerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(service.dominantSpeakerSnapshot(), MeetingSpeaker::me, AudioTest::soundServerWaitMs);
    const AudioCaptureStopResult result = service.stopCapture();
    QVERIFY(result.systemAudioCaptured);
    QVERIFY(!service.isSystemAudioTapActive());
    verifyFileMatchesCallbacks(path, received);

    // The tone is in the recording, at 0.85 of its level and at its pitch.
    // Mixing takes what the system side has queued when a microphone buffer
    // comes, so scheduling jitter may leave short unmixed stretches: judge
    // the 40 ms windows that hold the tone.
    const auto wav = readWav(path);
    const auto [first, last] = AudioTest::activeSpan(wav->samples);
    QVERIFY(last > first + 16000);
    const double expected = 0.5 * 0.85 / std::sqrt(2.0);
    const std::size_t window = 640;
    int windows = 0, toneWindows = 0, crossings = 0;
    for (std::size_t start = first; start + window <= last; start += window, ++windows) {
        const double level = AudioTest::rms(wav->samples, start, start + window);
        if (std::fabs(AudioTest::decibels(level) - AudioTest::decibels(expected)) > 1.0)
            continue;
        ++toneWindows;
        crossings += AudioTest::zeroCrossings(wav->samples, start, start + window);
    }
    QVERIFY2(toneWindows * 2 > windows, qPrintable(QStringLiteral("%1 of %2").arg(toneWindows).arg(windows)));
    const double hz = crossings / 2.0 / (double(toneWindows) * window / 16000.0);
    QVERIFY2(std::fabs(hz - 440.0) < 10.0, qPrintable(QString::number(hz)));
}

void tst_AudioCaptureService::startStopStartOnTheSharedServer()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioCaptureService service;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<Received>> received;
    QStringList paths;
    for (int round = 0; round < 2; ++round) {
        received.push_back(std::make_unique<Received>());
        paths << dir.filePath(QStringLiteral("take-%1.wav").arg(round));
        const auto started = service.startCapture(paths.back(), false, received.back()->speechCallback(),
                                                  received.back()->samplesCallback());
        QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
        QTRY_VERIFY_WITH_TIMEOUT(received.back()->count() >= 3200, AudioTest::soundServerWaitMs);
        const AudioCaptureStopResult result = service.stopCapture();
        QCOMPARE(result.wavFilePath, std::optional<QString>(paths.back()));
        QVERIFY(result.durationSeconds > 0.0);
        verifyFileMatchesCallbacks(paths.back(), *received.back());
    }

    // Starting over a running capture closes the first file properly.
    Received a, b;
    const QString first = dir.filePath(QStringLiteral("a.wav"));
    const QString second = dir.filePath(QStringLiteral("b.wav"));
    QVERIFY(service.startCapture(first, false, a.speechCallback(), a.samplesCallback()));
    QTRY_VERIFY_WITH_TIMEOUT(a.count() > 0, AudioTest::soundServerWaitMs);
    QVERIFY(service.startCapture(second, false, b.speechCallback(), b.samplesCallback()));
    verifyFileMatchesCallbacks(first, a);
    QTRY_VERIFY_WITH_TIMEOUT(b.count() > 0, AudioTest::soundServerWaitMs);
    // Without a file: samples flow, nothing is written, the duration is real.
    Received c;
    QVERIFY(service.startCapture(QString(), false, c.speechCallback(), c.samplesCallback()));
    verifyFileMatchesCallbacks(second, b);
    QTRY_VERIFY_WITH_TIMEOUT(c.count() > 0, AudioTest::soundServerWaitMs);
    const AudioCaptureStopResult result = service.stopCapture();
    QCOMPARE(result.wavFilePath, std::nullopt);
    QVERIFY(result.durationSeconds > 0.0);
}

void tst_AudioCaptureService::unwritableFolderLeavesNothingOpen()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    const QStringList clients = {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("clients")};
    const QStringList streams = {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")};
    const int clientsBefore = AudioTest::countLines(clients);
    const int streamsBefore = AudioTest::countLines(streams);
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AudioCaptureService service;
    Received received;
    const auto started = service.startCapture(blocker.fileName() + QStringLiteral("/rec.wav"), true,
                                              received.speechCallback(), received.samplesCallback());
    QVERIFY(!started);
    QCOMPARE(started.error().kind, AudioCaptureError::Kind::wavFileCreationFailed);
    QVERIFY(started.error().description(ZidiLanguage(ZidiLanguage::en)).contains(blocker.fileName()));
    QVERIFY(!service.isCapturing());
    QVERIFY(!service.isSystemAudioTapActive());
    // No stream and no connection was left behind on the server (which
    // notices a closed connection on its own time).
    QTRY_COMPARE_WITH_TIMEOUT(AudioTest::countLines(streams), streamsBefore, AudioTest::soundServerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(AudioTest::countLines(clients), clientsBefore, AudioTest::soundServerWaitMs);
    QCOMPARE(service.stopCapture(), AudioCaptureStopResult());
}

void tst_AudioCaptureService::serverTroubleEndsTheCapture_data()
{
    QTest::addColumn<bool>("kill");
    QTest::addColumn<bool>("systemAudio");
    QTest::addColumn<QString>("description"); // empty: any reason
    QTest::newRow("server goes away") << true << true << QString();
    // The server stops sending but keeps its connection: nothing else would
    // notice, and the time frozen holds no audio.
    QTest::newRow("server silent for 2 s")
        << false << false << QStringLiteral("Audio capture stopped: the sound server sent no audio for 2 seconds.");
}

void tst_AudioCaptureService::serverTroubleEndsTheCapture()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QFETCH(bool, kill);
    QFETCH(bool, systemAudio);
    QFETCH(QString, description);
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    AudioCaptureService service;
    QSignalSpy failed(&service, &AudioCaptureService::captureFailed);
    Received received;
    const QString path = m_dir.filePath(QStringLiteral("interrupted.wav"));
    QVERIFY(service.startCapture(path, systemAudio, received.speechCallback(), received.samplesCallback()));
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 1600, AudioTest::soundServerWaitMs);

    if (kill)
        server.kill();
    else
        server.freeze(true);
    QVERIFY(failed.wait(10000));
    server.freeze(false);
    QCOMPARE(failed.size(), 1);
    const auto error = failed.at(0).at(0).value<AudioCaptureError>();
    const auto result = failed.at(0).at(1).value<AudioCaptureStopResult>();
    QCOMPARE(error.kind, AudioCaptureError::Kind::captureInterrupted);
    QVERIFY(!error.payload.isEmpty());
    if (!description.isEmpty())
        QCOMPARE(error.description(ZidiLanguage(ZidiLanguage::en)), description);
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    QCOMPARE(result.systemAudioCaptured, systemAudio);
    QVERIFY(!service.isCapturing());
    // What was captured before is kept in a complete file, and the duration
    // is that of the audio, not of the wait.
    verifyFileMatchesCallbacks(path, received);
    QCOMPARE(result.durationSeconds, double(received.count()) / 16000.0);
    QCOMPARE(service.stopCapture(), AudioCaptureStopResult());
}

void tst_AudioCaptureService::frozenServerCannotHangUs()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    AudioCaptureService service;
    Received received;
    const QString path = m_dir.filePath(QStringLiteral("frozen.wav"));
    QVERIFY(service.startCapture(path, true, received.speechCallback(), received.samplesCallback()));
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, AudioTest::soundServerWaitMs);

    // A server that stops answering: stopping still returns with the file
    // complete, and a new start gives up after its time limit.
    server.freeze(true);
    const AudioCaptureStopResult result = service.stopCapture();
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    verifyFileMatchesCallbacks(path, received);
    const auto started = service.startCapture(QString(), false, {}, {});
    QVERIFY(!started);
    QCOMPARE(started.error().kind, AudioCaptureError::Kind::engineStartFailed);
    QCOMPARE(started.error().description(ZidiLanguage(ZidiLanguage::en)),
             QStringLiteral("Audio capture engine failed to start: the sound server did not answer in time."));
    QVERIFY(!service.isCapturing());
    server.freeze(false);
}

// The silent-gap watch and the stop's reading count the time of the
// stream's reader only (ZidiTurnDeadline): the thread that reads the
// server, not the one that opened the stream (the first change of the
// connection's state is told there), and none once the stream stopped.
void tst_AudioCaptureService::streamTellsItsReader()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    AudioRecordStream stream;
    QCOMPARE(stream.readerThread(), pid_t(0));
    const std::optional<QString> opened = stream.open(AudioRecordStream::Source::DefaultSource);
    QVERIFY2(!opened, qPrintable(opened.value_or(QString())));
    std::atomic<pid_t> delivering{0};
    const std::optional<QString> started = stream.start(
        [&delivering](const float *, std::size_t, AudioServerCount) { delivering.store(gettid()); }, {},
        AudioCaptureService::microphoneFragmentMs);
    QVERIFY2(!started, qPrintable(started.value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(delivering.load() != 0, AudioTest::soundServerWaitMs);
    QCOMPARE(stream.readerThread(), delivering.load());
    QVERIFY(stream.readerThread() != gettid());
    stream.stop();
    QCOMPARE(stream.readerThread(), pid_t(0));
}

// Each exchange with the server waits for the answer only as long as our own
// thread that reads it could have run: with the connection's threads kept
// from their processor (KeptProcessor: a short turn about once a second)
// much longer than the limit, every exchange is answered; a server held
// still meanwhile still does not answer in time. A limit shorter than the
// waits between those turns makes the exchanges cross them.
void tst_AudioCaptureService::serverExchangesCountOurOwnTurns_data()
{
    QTest::addColumn<bool>("serverHeldStill");
    QTest::newRow("our threads kept from a processor: answered") << false;
    QTest::newRow("and the server held still: did not answer in time") << true;
}

void tst_AudioCaptureService::serverExchangesCountOurOwnTurns()
{
    using namespace ZidiProcessorPlacement;
    ZIDI_REQUIRE_SERVICE("pulse");
    QFETCH(bool, serverHeldStill);
    const std::vector<int> processors = allowedProcessors();
    if (processors.size() < 2)
        QSKIP("one processor: nothing would run beside the busy thread");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    const int starved = processors.front();
    QVERIFY(pinThisThread({processors.begin() + 1, processors.end()}));
    const auto everywhere = qScopeGuard([&processors] { pinThisThread(processors); });
    KeptProcessor kept;
    if (!kept.start(starved))
        QSKIP("a real-time priority is refused here");
    if (serverHeldStill)
        server.freeze(true);
    auto goOn = qScopeGuard([&server] { server.freeze(false); });

    constexpr int limitMs = 500;
    // Opened, started and stopped again until the thread that does it (and
    // so the connection's, which it starts) waited for its processor four
    // times the limit, or until an exchange failed.
    std::atomic<bool> done{false};
    QString error;
    int exchanges = 0;
    std::thread worker([&] {
        pinThisThread({starved});
        const qint64 waitedBefore = waitedMs(gettid());
        while (error.isEmpty() && waitedMs(gettid()) - waitedBefore < 4 * limitMs) {
            AudioRecordStream stream;
            error = stream.open(AudioRecordStream::Source::DefaultSource, limitMs).value_or(QString());
            if (error.isEmpty())
                error = stream.start([](const float *, std::size_t, AudioServerCount) {}, {},
                                     AudioCaptureService::microphoneFragmentMs, limitMs)
                            .value_or(QString());
            ++exchanges;
        }
        done.store(true);
    });
    const auto joined = qScopeGuard([&worker] { worker.join(); });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(),
                             2 * AudioTest::soundServerWaitMs + 4 * limitMs * AudioRecordStream::wallClockFactor);
    if (serverHeldStill)
        QCOMPARE(error, QStringLiteral("the sound server did not answer in time."));
    else
        QVERIFY2(error.isEmpty(), qPrintable(u"%1 (after %2 streams)"_s.arg(error).arg(exchanges)));
}

// A dictation whose audio threads are kept from their processor
// (KeptProcessor, and at nice 19 there: a turn every few seconds) far
// longer than the silent gap: the capture goes on, and the audio comes once
// they get the processor back. The server held still ends it after the gap
// (serverTroubleEndsTheCapture).
void tst_AudioCaptureService::starvedReadersAreNoSilentServer()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    StarvedThreads starving;
    if (!starving.isPossible())
        QSKIP("one processor: nothing would run beside the busy thread");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    AudioCaptureService service;
    QSignalSpy failed(&service, &AudioCaptureService::captureFailed);
    Received received;
    const QString path = m_dir.filePath(u"starved.wav"_s);
    QVERIFY(service.startCapture(path, true, received.speechCallback(), received.samplesCallback()));
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 1600, AudioTest::soundServerWaitMs);

    const QList<pid_t> readers = ZidiHeldThread::threadsNamed(getpid(), u"threaded-ml"_s);
    QCOMPARE(readers.size(), 2);
    const pid_t microphone = readers.front();
    if (!starving.holdProcessor())
        QSKIP("a real-time priority is refused here");
    QVERIFY(starving.starve(readers));
    const qint64 waitedBefore = waitedMs(microphone);
    QTRY_VERIFY_WITH_TIMEOUT(waitedMs(microphone) - waitedBefore > 3 * AudioCaptureService::maximumSilentGapMs
                                 || !failed.isEmpty(),
                             20 * AudioCaptureService::maximumSilentGapMs);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).value<AudioCaptureError>().description()));
    QVERIFY(starving.end());
    const std::size_t before = received.count();
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > before + 16000 || !failed.isEmpty(), AudioTest::soundServerWaitMs);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).value<AudioCaptureError>().description()));
    QVERIFY(service.isCapturing());
    const AudioCaptureStopResult result = service.stopCapture();
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    verifyFileMatchesCallbacks(path, received);
}

// A meeting whose far side's reader alone is kept from its processor
// (KeptProcessor, and at nice 19 and the idle policy there) for longer than
// the microphone waits for a far side gone silent, while the far side says
// something: the server holds it for the reader, so the far side has not
// gone silent. The microphone's audio waits for it, and the tone goes into
// the recording at its time, not when the reader got its turn back.
void tst_AudioCaptureService::starvedFarSideKeepsItsTime()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    StarvedThreads starving;
    if (!starving.isPossible())
        QSKIP("one processor: nothing would run beside the busy thread");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    const QString tone = m_dir.filePath(u"far-tone.wav"_s);
    constexpr double toneSeconds = 1.0;
    QVERIFY(AudioTest::makeTone(tone, 48000, 2, 440.0, toneSeconds, 0.5));

    AudioCaptureService service;
    Received received;
    const QString path = m_dir.filePath(u"starved-far-side.wav"_s);
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto started = service.startCapture(path, true, received.speechCallback(), received.samplesCallback(),
                                              AudioCaptureService::ServerTrouble::waitsForTheServer);
    QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
    QVERIFY(*started);
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, AudioTest::soundServerWaitMs);
    const double firstCame = double(sinceStart.elapsed()) / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 8000, AudioTest::soundServerWaitMs);

    // The system audio's stream (the far side's) is opened after the
    // microphone's.
    QList<pid_t> readers = ZidiHeldThread::threadsNamed(getpid(), u"threaded-ml"_s);
    QCOMPARE(readers.size(), 2);
    std::sort(readers.begin(), readers.end());
    if (!starving.holdProcessor())
        QSKIP("a real-time priority is refused here");
    QVERIFY(starving.starve({readers.back()}, true));
    QTest::qWait(1000);
    // The tone starts playing after the player started, and before it
    // ended less its length.
    const double playedFrom = double(sinceStart.elapsed()) / 1000.0;
    QVERIFY(AudioTest::play(u"sysout"_s, tone));
    const double playedUntil = double(sinceStart.elapsed()) / 1000.0 - toneSeconds;
    // Starved well past the microphone's wait for a silent far side.
    QTest::qWait(int(3 * MeetingAudioTimeline::farSideWaitMs));
    QVERIFY(starving.end());
    const std::size_t before = received.count();
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > before + 32000, AudioTest::soundServerWaitMs);
    QFuture<AudioCaptureStopResult> stopping = service.finishCapture();
    QTRY_VERIFY_WITH_TIMEOUT(stopping.isFinished(), 2 * AudioCaptureService::drainQuietMs + AudioTest::soundServerWaitMs);
    const AudioCaptureStopResult result = stopping.result();
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    verifyFileMatchesCallbacks(path, received);

    // The microphone hears digital silence: what is heard is the tone, from
    // when it was played (the recording starts between the capture's start
    // and its first audio).
    const auto wav = readWav(path);
    QVERIFY(wav);
    const auto [first, last] = AudioTest::activeSpan(wav->samples);
    const double heardAt = double(first) / 16000.0;
    qInfo("played from %.2f s to %.2f s, the first audio at %.2f s: heard at %.2f s", playedFrom, playedUntil,
          firstCame, heardAt);
    QVERIFY2(last > first && heardAt >= playedFrom - firstCame - 0.1 && heardAt <= playedUntil + 0.1,
             qPrintable(u"played from %1 s to %2 s after the start, the first audio at %3 s: heard at %4 s of the "
                        "recording"_s.arg(playedFrom)
                            .arg(playedUntil)
                            .arg(firstCame)
                            .arg(heardAt)));
}

void tst_AudioCaptureService::meetingReadersHeldBackLoseNothing_data()
{
    QTest::addColumn<bool>("heldStill");
    QTest::newRow("held still, as by a debugger") << true;
    QTest::newRow("starved of the processor") << false;
}

// A meeting whose two readers get no turn for many times the silent gap
// (held still, or starved: KeptProcessor at the idle policy) while the
// server runs and a tone is said twice meanwhile. The server holds it all
// for them: the meeting never waits for the server, connects to it no
// second time, and the recording has each tone at its time.
void tst_AudioCaptureService::meetingReadersHeldBackLoseNothing()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QFETCH(bool, heldStill);
    StarvedThreads starving;
    if (!heldStill && !starving.isPossible())
        QSKIP("one processor: nothing would run beside the busy thread");
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    const QString tone = m_dir.filePath(u"held-back-tone.wav"_s);
    constexpr double toneSeconds = 2.0;
    QVERIFY(AudioTest::makeTone(tone, 16000, 1, 440.0, toneSeconds, 0.5));

    AudioCaptureService service;
    QSignalSpy waiting(&service, &AudioCaptureService::waitingForAudioChanged);
    Received received;
    const QString path = m_dir.filePath(u"held-back-%1.wav"_s.arg(heldStill));
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto started = service.startCapture(path, true, received.speechCallback(), received.samplesCallback(),
                                              AudioCaptureService::ServerTrouble::waitsForTheServer);
    QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, AudioTest::soundServerWaitMs);
    const double firstCame = double(sinceStart.elapsed()) / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 8000, AudioTest::soundServerWaitMs);

    const QList<pid_t> readers = ZidiHeldThread::threadsNamed(getpid(), u"threaded-ml"_s);
    QCOMPARE(readers.size(), 2);
    std::vector<std::unique_ptr<ZidiHeldThread>> held;
    if (heldStill) {
        for (const pid_t reader : readers) {
            held.push_back(std::make_unique<ZidiHeldThread>());
            QVERIFY(held.back()->hold(getpid(), reader, 90));
        }
    } else {
        if (!starving.holdProcessor())
            QSKIP("a real-time priority is refused here");
        QVERIFY(starving.starve(readers, true));
    }
    // When each tone started, at the earliest and latest after the start:
    // the player runs when the machine lets it, so the two may be far apart.
    std::vector<std::pair<double, double>> tones;
    for (int i = 0; i < 2; ++i) {
        QTest::qWait(3 * AudioCaptureService::maximumSilentGapMs);
        const double from = double(sinceStart.elapsed()) / 1000.0;
        QVERIFY(AudioTest::play(u"micfeed"_s, tone));
        tones.emplace_back(from, double(sinceStart.elapsed()) / 1000.0 - toneSeconds);
    }
    QTest::qWait(2 * AudioCaptureService::maximumSilentGapMs);
    for (const auto &thread : held)
        QVERIFY(thread->release());
    QVERIFY(starving.end());
    const double releasedAt = double(sinceStart.elapsed()) / 1000.0;
    // Caught up: the recording reaches the release.
    QTRY_VERIFY_WITH_TIMEOUT(double(received.count()) / 16000.0 > releasedAt - firstCame, AudioTest::soundServerWaitMs);
    QVERIFY2(waiting.isEmpty(), "the meeting waited for a server that ran");
    const AudioCaptureStopResult result = service.stopCapture();
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    verifyFileMatchesCallbacks(path, received);

    // The microphone hears digital silence: what is heard is the two tones,
    // each whole and where it was said (the recording starts between the
    // start and its first audio), and as far apart as when they were said.
    const auto wav = readWav(path);
    QVERIFY(wav);
    const auto heard = AudioTest::speechStretches(wav->samples);
    QString said;
    for (const auto &[earliest, latest] : tones)
        said += u" %1 s to %2 s"_s.arg(earliest).arg(latest);
    QString found;
    for (const auto &[start, end] : heard)
        found += u" %1 s to %2 s"_s.arg(start).arg(end);
    qInfo("the first audio at %.2f s; said from%s; heard%s", firstCame, qPrintable(said), qPrintable(found));
    QVERIFY2(heard.size() == tones.size(), qPrintable(u"heard%1"_s.arg(found)));
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const auto [start, end] = heard[i];
        const auto [earliest, latest] = tones[i];
        QVERIFY2(std::abs(end - start - toneSeconds) < 0.1, qPrintable(u"tone %1 heard%2"_s.arg(i).arg(found)));
        QVERIFY2(start >= earliest - firstCame - 0.1 && start <= latest + 0.1,
                 qPrintable(u"tone %1 said from%2, the first audio at %3 s: heard%4"_s.arg(i)
                                .arg(said)
                                .arg(firstCame)
                                .arg(found)));
    }
    const double apart = heard[1].first - heard[0].first;
    QVERIFY2(apart >= tones[1].first - tones[0].second - 0.1 && apart <= tones[1].second - tones[0].first + 0.1,
             qPrintable(u"said from%1: heard%2"_s.arg(said).arg(found)));
}

void tst_AudioCaptureService::stopTakesWhatTheServerStillHeld_data()
{
    QTest::addColumn<bool>("systemAudio");
    QTest::addColumn<bool>("serverHeldStill");
    QTest::newRow("microphone alone") << false << false;
    QTest::newRow("microphone and system audio") << true << false;
    QTest::newRow("a server held still at the stop") << true << true;
}

// A meeting stopped while the app's reads of the sound server are held, as
// a process starved of the processor gets no turn: a tone said just before
// the stop is still in the server's queue. The stop answers at once, the
// recording then takes what the server held until the stop and ends there.
// A server held still at the stop ends it all the same, and the result says
// that the recording is short of it.
void tst_AudioCaptureService::stopTakesWhatTheServerStillHeld()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QFETCH(bool, systemAudio);
    QFETCH(bool, serverHeldStill);
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    const QString tone = m_dir.filePath(u"burst.wav"_s);
    QVERIFY(AudioTest::makeTone(tone, 16000, 1, 440.0, 0.6, 0.5));

    AudioCaptureService service;
    Received received;
    const QString path = m_dir.filePath(u"held-%1-%2.wav"_s.arg(systemAudio).arg(serverHeldStill));
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto started = service.startCapture(path, systemAudio, received.speechCallback(), received.samplesCallback(),
                                              AudioCaptureService::ServerTrouble::waitsForTheServer);
    QVERIFY2(started, qPrintable(started ? QString() : started.error().description()));
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, AudioTest::soundServerWaitMs);
    const double firstCame = double(sinceStart.elapsed()) / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 8000, AudioTest::soundServerWaitMs);

    // Every thread of the capture's connections held (let go after 30 s
    // whatever happens), the tone said meanwhile; the stop follows it with
    // no turn of the event loop in between.
    const QList<pid_t> threads = ZidiHeldThread::threadsNamed(getpid(), u"threaded-ml"_s);
    QCOMPARE(threads.size(), systemAudio ? 2 : 1);
    std::vector<std::unique_ptr<ZidiHeldThread>> held;
    for (const pid_t thread : threads) {
        held.push_back(std::make_unique<ZidiHeldThread>());
        QVERIFY(held.back()->hold(getpid(), thread, 30));
    }
    QVERIFY(AudioTest::play(u"micfeed"_s, tone));
    if (serverHeldStill)
        server.freeze(true);
    auto goOn = qScopeGuard([&server] { server.freeze(false); });
    const double stoppedAt = double(sinceStart.elapsed()) / 1000.0;
    QFuture<AudioCaptureStopResult> stopping = service.finishCapture();
    QVERIFY(!stopping.isFinished());
    QVERIFY(service.isCapturing());
    for (const auto &thread : held)
        QVERIFY(thread->release());
    QTRY_VERIFY_WITH_TIMEOUT(stopping.isFinished(), 2 * AudioCaptureService::drainQuietMs + AudioTest::soundServerWaitMs);
    server.freeze(false);
    const AudioCaptureStopResult result = stopping.result();
    QVERIFY(!service.isCapturing());
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    QCOMPARE(result.cutShort, serverHeldStill);
    QCOMPARE(result.shortBecause, AudioCaptureStopResult::ShortBecause::serverSentNoMore);
    verifyFileMatchesCallbacks(path, received);
    if (serverHeldStill)
        return;

    // The whole tone, and the recording as long as the capture ran until
    // the stop: from its first audio at the latest, from its start at the
    // earliest.
    const auto wav = readWav(path);
    QVERIFY(wav);
    const double seconds = double(wav->samples.size()) / 16000.0;
    QVERIFY2(seconds >= stoppedAt - firstCame - 0.3 && seconds <= stoppedAt + 0.3,
             qPrintable(u"%1 s recorded, stopped %2 s after the start, %3 s after the first audio"_s.arg(seconds)
                            .arg(stoppedAt)
                            .arg(stoppedAt - firstCame)));
    const auto [first, last] = AudioTest::activeSpan(wav->samples);
    QVERIFY2(last > first && double(last - first) / 16000.0 >= 0.55,
             qPrintable(u"the tone heard from %1 s to %2 s"_s.arg(double(first) / 16000.0).arg(double(last) / 16000.0)));
    QCOMPARE(result.durationSeconds, seconds);
}

void tst_AudioCaptureService::backgroundStartOnAHeldServer_data()
{
    QTest::addColumn<bool>("stopWhileHeld");
    QTest::newRow("the server goes on: the capture runs") << false;
    QTest::newRow("stopped while the server is held: nothing is left open") << true;
}

void tst_AudioCaptureService::backgroundStartOnAHeldServer()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QFETCH(bool, stopWhileHeld);
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start());
    const QStringList streams = {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")};
    const int streamsBefore = AudioTest::countLines(streams);
    AudioCaptureService service;
    Received received;
    const QString path = m_dir.filePath(QStringLiteral("held-%1.wav").arg(int(stopWhileHeld)));

    // The start returns while the server does not answer; the server's
    // state is asked the same way.
    server.freeze(true);
    auto goOn = qScopeGuard([&server] { server.freeze(false); });
    QFuture<AudioCaptureService::StartOutcome> started =
        service.startCaptureInBackground(path, true, received.speechCallback(), received.samplesCallback());
    QFuture<SoundServerState> state = AudioCaptureService::querySoundServer();
    QVERIFY(!started.isFinished());
    QVERIFY(!service.isCapturing());
    if (stopWhileHeld)
        QCOMPARE(service.stopCapture(), AudioCaptureStopResult());
    QTimer::singleShot(1000, [&server] { server.freeze(false); });

    QTRY_VERIFY_WITH_TIMEOUT(started.isFinished() && state.isFinished(), AudioTest::soundServerWaitMs);
    if (stopWhileHeld) {
        // Ended without a capture: the streams the server opened late were
        // closed at once, and no file was made.
        QCOMPARE(started.resultCount(), 0);
        QVERIFY(!service.isCapturing());
        QTRY_COMPARE_WITH_TIMEOUT(AudioTest::countLines(streams), streamsBefore, AudioTest::soundServerWaitMs);
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    QCOMPARE(started.resultCount(), 1);
    QVERIFY2(started.result(), qPrintable(started.result() ? QString() : started.result().error().description()));
    QVERIFY(*started.result()); // the system audio too
    QVERIFY(service.isCapturing());
    QTRY_VERIFY_WITH_TIMEOUT(received.count() >= 3200, AudioTest::soundServerWaitMs);
    const AudioCaptureStopResult result = service.stopCapture();
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    // What came before the capture was taken on is in the file, in order.
    verifyFileMatchesCallbacks(path, received);
    QTRY_COMPARE_WITH_TIMEOUT(AudioTest::countLines(streams), streamsBefore, AudioTest::soundServerWaitMs);
}

void tst_AudioCaptureService::fullDiskEndsTheCapture()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    AudioTest::SmallDisk disk(64 * 1024);
    if (!disk.isValid())
        QSKIP("this process may not mount a small file system");
    AudioCaptureService service;
    QSignalSpy failed(&service, &AudioCaptureService::captureFailed);
    Received received;
    const QString path = disk.filePath(QStringLiteral("full.wav"));
    QVERIFY(service.startCapture(path, false, received.speechCallback(), received.samplesCallback()));
    QVERIFY(failed.wait(15000));
    QCOMPARE(failed.size(), 1);
    const auto error = failed.at(0).at(0).value<AudioCaptureError>();
    const auto result = failed.at(0).at(1).value<AudioCaptureStopResult>();
    QCOMPARE(error.kind, AudioCaptureError::Kind::captureInterrupted);
    QCOMPARE(error.description(ZidiLanguage(ZidiLanguage::en)),
             QStringLiteral("Audio capture stopped: the disk is full; the recording was kept up to that point."));
    QVERIFY(!service.isCapturing());

    // The file holds a whole, readable start of the recording, the header
    // says exactly that, and so does the duration.
    QCOMPARE(result.wavFilePath, std::optional<QString>(path));
    const auto wav = readWav(path);
    QVERIFY(wav);
    QCOMPARE(qint64(wav->dataSize) + 44, wav->fileSize);
    QCOMPARE(qint64(wav->riffSize) + 8, wav->fileSize);
    QVERIFY(wav->samples.size() > 16000);
    QCOMPARE(result.durationSeconds, double(wav->samples.size()) / 16000.0);
    const std::vector<float> seen = received.copy();
    QVERIFY(seen.size() >= wav->samples.size());
    for (std::size_t i = 0; i < wav->samples.size(); ++i) {
        if (int(AudioWavWriter::toPcm16(seen[i])) != int(std::lround(wav->samples[i] * 32767.0f)))
            QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
    }
}

void tst_AudioCaptureService::missingServerFailsToStart()
{
    ZidiTestEnvironment environment;
    QTemporaryDir dir;
    environment.set("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + dir.filePath(QStringLiteral("none"))));
    QCOMPARE(AudioCaptureService::microphoneAuthorizationStatus(), MicrophoneAuthorizationStatus::notDetermined);
    // Nothing on this desktop can refuse: the start says what is missing.
    QFuture<SoundServerState> state = AudioCaptureService::querySoundServer();
    QTRY_VERIFY_WITH_TIMEOUT(state.isFinished(), AudioTest::soundServerWaitMs);
    QCOMPARE(state.result(), SoundServerState());
    QVERIFY(AudioCaptureService::mayRecord(state.result().microphone));
    QVERIFY(!SystemAudioTapCapture::isSupportedOnCurrentOS());

    AudioCaptureService service;
    const QString path = dir.filePath(QStringLiteral("never.wav"));
    const auto started = service.startCapture(path, true, {}, {});
    QVERIFY(!started);
    QCOMPARE(started.error().kind, AudioCaptureError::Kind::engineStartFailed);
    const QString english = started.error().description(ZidiLanguage(ZidiLanguage::en));
    QVERIFY2(english.startsWith(QStringLiteral("Audio capture engine failed to start: the sound server cannot be reached")),
             qPrintable(english));
    // The reason is in the interface language too.
    ZidiLanguage::setCurrent(ZidiLanguage(ZidiLanguage::tr));
    const auto again = service.startCapture(path, false, {}, {});
    QVERIFY(!again);
    QVERIFY2(again.error().description().startsWith(
                 QStringLiteral("Ses yakalama motoru başlatılamadı: ses sunucusuna ulaşılamıyor")),
             qPrintable(again.error().description()));
    QVERIFY(!service.isCapturing());
    QVERIFY(!QFileInfo::exists(path));
}

void tst_AudioCaptureService::serverWithoutMicrophoneFailsToStart_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("hasOutput");
    QTest::newRow("no devices") << int(AudioTest::PrivateSoundServer::Layout::NoDevices) << false;
    // The server falls back to an output's monitor: recording that as the
    // microphone would take down what the speakers play.
    QTest::newRow("only an output monitor") << int(AudioTest::PrivateSoundServer::Layout::MonitorOnly) << true;
}

void tst_AudioCaptureService::serverWithoutMicrophoneFailsToStart()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QFETCH(int, layout);
    QFETCH(bool, hasOutput);
    AudioTest::PrivateSoundServer server;
    QVERIFY(server.start(AudioTest::PrivateSoundServer::Layout(layout)));
    QCOMPARE(AudioCaptureService::microphoneAuthorizationStatus(), MicrophoneAuthorizationStatus::notDetermined);
    QCOMPARE(SystemAudioTapCapture::isSupportedOnCurrentOS(), hasOutput);

    AudioCaptureService service;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("never.wav"));
    const auto started = service.startCapture(path, true, {}, {});
    QVERIFY(!started);
    QCOMPARE(started.error().kind, AudioCaptureError::Kind::engineStartFailed);
    QCOMPARE(started.error().description(ZidiLanguage(ZidiLanguage::en)),
             QStringLiteral("Audio capture engine failed to start: no microphone (recording source) is available."));
    QVERIFY(!service.isCapturing());
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(tst_AudioCaptureService)
#include "tst_AudioCaptureService.moc"
