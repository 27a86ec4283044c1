#pragma once

// Helpers for the audio tests: levels of sample runs, tones made with sox, a
// private sound server that a test may kill, and a small disk that fills up.
// Spoken fixtures, WAV reading and playback come from
// tests/support/ZidiSpeechFixtures.h.

#include "tests/support/ZidiSmallDisk.h"
#include "tests/support/ZidiSpeechFixtures.h"
#include "tests/support/ZidiTestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <signal.h>
#include <sys/mount.h>

namespace AudioTest {

using ZidiSpeechFixtures::makeSpeech;
using ZidiSpeechFixtures::play;
using ZidiSpeechFixtures::readWav;
using ZidiSpeechFixtures::run;
using ZidiSpeechFixtures::Wav;

// How long a test waits for the sound server to deliver or to settle: long
// enough for a busy machine; a wait that succeeds returns at once.
constexpr int soundServerWaitMs = 20000;

inline double rms(const std::vector<float> &v, std::size_t from, std::size_t to)
{
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(to - from));
}

// 20·log10(rms), with silence far below anything audible instead of -inf.
inline double decibels(double rms)
{
    return 20.0 * std::log10(rms + 1e-12);
}

// Sign changes between neighbouring samples of [from, to).
inline int zeroCrossings(const std::vector<float> &v, std::size_t from, std::size_t to)
{
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        count += (v[i - 1] < 0.0f) != (v[i] < 0.0f);
    return count;
}

// First and one-past-last sample whose 10 ms window is louder than `db`.
inline std::pair<std::size_t, std::size_t> activeSpan(const std::vector<float> &v, double db = -40.0)
{
    const std::size_t window = 160;
    std::size_t first = v.size(), last = 0;
    for (std::size_t start = 0; start + window <= v.size(); start += window) {
        if (decibels(rms(v, start, start + window)) > db) {
            first = std::min(first, start);
            last = start + window;
        }
    }
    return {first, last};
}

// Whether a 16 kHz recording, silent apart from `spoken` played into it,
// holds all of that speech and `afterSeconds` of what followed: the sound
// server delivers late on a busy machine, and a stop before this would cut
// the speech short.
inline bool recordedWhole(const QString &recording, const Wav &spoken, double afterSeconds = 0.3)
{
    const std::optional<Wav> heard = readWav(recording);
    if (!heard)
        return false;
    const auto [said, saidEnd] = activeSpan(spoken.samples);
    const std::size_t start = activeSpan(heard->samples).first;
    return said < saidEnd && start < heard->samples.size()
        && heard->samples.size() >= start + (saidEnd - said) + std::size_t(afterSeconds * 16000);
}

// Where speech starts and ends in 16 kHz samples, in seconds: runs of 10 ms
// windows louder than `db`, apart by pauses of at least `pauseSeconds`.
inline std::vector<std::pair<double, double>> speechStretches(const std::vector<float> &v, double pauseSeconds = 0.5,
                                                              double db = -40.0)
{
    const std::size_t window = 160;
    std::vector<std::pair<double, double>> stretches;
    for (std::size_t start = 0; start + window <= v.size(); start += window) {
        if (decibels(rms(v, start, start + window)) <= db)
            continue;
        const double from = double(start) / 16000.0;
        const double to = double(start + window) / 16000.0;
        if (!stretches.empty() && from - stretches.back().second < pauseSeconds)
            stretches.back().second = to;
        else
            stretches.emplace_back(from, to);
    }
    return stretches;
}

// A sine tone as a 16-bit WAV at the given rate and channel count.
inline bool makeTone(const QString &path, int rate, int channels, double hz, double seconds, double volume)
{
    return run(QStringLiteral("sox"),
               {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
                QString::number(seconds), QStringLiteral("sine"), QString::number(hz), QStringLiteral("vol"),
                QString::number(volume)});
}

inline int countLines(const QStringList &arguments)
{
    QByteArray out;
    if (!run(QStringLiteral("pactl"), arguments, &out))
        return -1;
    return int(out.count('\n'));
}

// A sound server of the test's own, started as a child and ended by PID.
// While it lives, PULSE_SERVER points this process at it.
class PrivateSoundServer
{
public:
    PrivateSoundServer() = default;
    ~PrivateSoundServer()
    {
        kill();
        if (!m_started)
            return;
        if (m_previous)
            qputenv("PULSE_SERVER", *m_previous);
        else
            qunsetenv("PULSE_SERVER");
    }

    enum class Layout {
        SharedServerLike, // sinks sysout and micfeed, source virtmic
        // The same with a 48 kHz stereo microphone, as many headsets are.
        StereoMicrophone,
        NoDevices,        // no sink and no source at all
        MonitorOnly,      // sinks only: the default source is an output's monitor
        // The sinks, and as the default source "virtmic" a microphone that
        // sends nothing until the test writes 16 kHz mono 16-bit samples to
        // microphonePipe(): a source whose audio does not flow yet.
        PipeMicrophone,
    };

    QString microphonePipe() const { return m_dir.filePath(QStringLiteral("microphone.fifo")); }

    bool start(Layout layout = Layout::SharedServerLike)
    {
        m_layout = layout;
        const bool withDevices = layout != Layout::NoDevices;
        if (!m_dir.isValid())
            return false;
        const QString runtime = m_dir.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile script(m_dir.path() + QStringLiteral("/server.pa"));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        // The same layout as the shared test server, so the same sink names work.
        script.write("load-module module-native-protocol-unix\n");
        if (withDevices)
            script.write(QByteArray("load-module module-null-sink sink_name=sysout rate=48000 channels=2\n"
                                    "load-module module-null-sink sink_name=micfeed ")
                         + (layout == Layout::StereoMicrophone ? "rate=48000 channels=2" : "rate=16000 channels=1")
                         + "\nset-default-sink sysout\n");
        if (layout == Layout::SharedServerLike || layout == Layout::StereoMicrophone)
            script.write("load-module module-remap-source master=micfeed.monitor source_name=virtmic\n"
                         "set-default-source virtmic\n");
        else if (layout == Layout::MonitorOnly)
            script.write("set-default-source micfeed.monitor\n");
        else if (layout == Layout::PipeMicrophone)
            script.write("load-module module-pipe-source source_name=virtmic format=s16le rate=16000 channels=1 file="
                         + QFile::encodeName(microphonePipe()) + "\nset-default-source virtmic\n");
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Its own server: no session bus name to fight over with the shared one.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // Not realtime: a server held still renders the whole stall for its
        // null sinks at once when it goes on, and a realtime thread busy that
        // long outruns its CPU time limit and is killed (tens of seconds on a
        // busy machine), which no real device does.
        m_process.start(QStringLiteral("pulseaudio"),
                        {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                         QStringLiteral("--realtime=no"), QStringLiteral("--log-level=error")});
        if (!m_process.waitForStarted(10000))
            return false;
        // What was there before the first start comes back at the end.
        if (!std::exchange(m_started, true))
            m_previous =
                qEnvironmentVariableIsSet("PULSE_SERVER") ? std::optional(qgetenv("PULSE_SERVER")) : std::nullopt;
        const QString address = QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native");
        qputenv("PULSE_SERVER", address.toUtf8());
        // Ready once it answers.
        for (int i = 0; i < 100; ++i) {
            QProcess info;
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            if (info.waitForFinished(2000) && info.exitCode() == 0)
                return !withDevices || keepMonitorsRunning();
            QTest::qWait(100);
        }
        return false;
    }

    // Freezes the server (SIGSTOP) or lets it go on (SIGCONT).
    void freeze(bool frozen)
    {
        if (m_process.state() != QProcess::NotRunning)
            ::kill(pid_t(m_process.processId()), frozen ? SIGSTOP : SIGCONT);
    }

    // Kills the server and starts a new one the same way at the same
    // address, as a session starts a crashed server again: its clients see
    // it go away and may connect anew.
    bool restart()
    {
        kill();
        return start(m_layout);
    }

    void kill()
    {
        freeze(false);
        for (QProcess *recorder : m_recorders) {
            recorder->kill();
            recorder->waitForFinished(10000);
            delete recorder;
        }
        m_recorders.clear();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    // A recorder on each monitor keeps the null sinks rendering, so a new
    // capture gets its first data at once.
    bool keepMonitorsRunning()
    {
        for (const char *monitor : {"micfeed.monitor", "sysout.monitor"}) {
            auto *recorder = new QProcess;
            recorder->setStandardOutputFile(QProcess::nullDevice());
            recorder->start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                                                      QString::fromLatin1(monitor)});
            m_recorders.push_back(recorder);
            if (!recorder->waitForStarted(10000))
                return false;
        }
        // Ready once both have connected.
        for (int i = 0; i < 100; ++i) {
            QByteArray clients;
            if (run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("clients")},
                    &clients)
                && clients.count("pacat") >= 2)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    std::vector<QProcess *> m_recorders;
    QTemporaryDir m_dir;
    QProcess m_process;
    std::optional<QByteArray> m_previous;
    bool m_started = false;
    Layout m_layout = Layout::SharedServerLike;
};

// A small disk that fills up (tests/support/ZidiSmallDisk.h).
using SmallDisk = ZidiSmallDisk;

// A microphone that sends 16 kHz mono 16-bit samples, then silence, in real
// time (20 ms at a time) into PrivateSoundServer's microphonePipe(), until
// destroyed. What the server does not read (no recording runs) is lost, as
// a microphone's sound is: the microphone never waits for it.
class PacedMicrophone
{
public:
    PacedMicrophone(const QString &pipe, const QByteArray &pcm)
        : m_thread([this, pipe, pcm] {
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return;
            constexpr qsizetype piece = 640; // 20 ms of 16 kHz mono 16-bit
            const QByteArray silence(piece, '\0');
            for (qsizetype at = 0; !m_stop.load(); at += piece) {
                const QByteArray chunk = at < pcm.size() ? pcm.mid(at, piece) : silence;
                if (::write(fd, chunk.constData(), std::size_t(chunk.size())) < 0 && errno != EAGAIN)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        })
    {
    }
    ~PacedMicrophone()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace AudioTest
