// The real application as a child process with its own data and settings
// folders, started for the tray (a tray host runs when trayer is installed).
// Targets: launch to tray icon and hotkey ready under 300 ms; idle under
// 60 MB resident and no timer wake-ups; the hotkey typed through XTest to the
// HUD on screen under 50 ms.
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString hotkeyReadyLine = QStringLiteral("Registered global dictation hotkey");

// Checks `done` every quarter millisecond until it holds or `timeout` passes;
// the resolution is far below the targets measured here.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        std::this_thread::sleep_for(250us);
    }
    return true;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

// A tray host for the whole program, so "start in tray only" has a place
// for the icon and no Studio window opens.
class TrayHost
{
public:
    TrayHost()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            return;
        m_process.start(QStringLiteral("trayer"), {});
        m_process.waitForStarted();
        s_running = m_process.state() == QProcess::Running;
    }
    ~TrayHost()
    {
        s_running = false;
        m_process.kill();
        m_process.waitForFinished();
    }
    static bool isRunning() { return s_running; }

private:
    static inline bool s_running = false;
    QProcess m_process;
};

// One run of the binary in a fresh XDG tree, started for the tray.
class RunningApp
{
public:
    RunningApp()
    {
        VoiceSettings settings;
        settings.startInMenuBarOnly = true;
        VoiceStorageService().saveSettings(settings);
        m_logs = m_environment.dataHome() + QStringLiteral("/ZezuvadEd/VozoZodod/logs");
    }
    ~RunningApp()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VOZOZODOD_BINARY), {});
        return m_process.waitForStarted();
    }
    bool waitForLog(const QString &line, std::chrono::milliseconds timeout = 10s) const
    {
        return waitFor([&] { return logText().contains(line); }, timeout);
    }
    // SIGTERM as a session logout sends it; true when the quit sequence ran
    // to a normal exit.
    bool quit()
    {
        ::kill(pid(), SIGTERM);
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }
    pid_t pid() const { return static_cast<pid_t>(m_process.processId()); }

private:
    QString logText() const
    {
        QString text;
        const QDir logs(m_logs);
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
            text += QString::fromUtf8(zidiReadFile(logs.filePath(name)));
        return text;
    }

    ZidiTestEnvironment m_environment;
    QString m_logs;
    QProcess m_process;
};

void labelTray(benchmark::State &state, const char *target)
{
    state.SetLabel(std::string(target) + (TrayHost::isRunning() ? "" : " (no tray host: the Studio opens too)"));
}

// From the process start to the hotkey's log line, the last step of the
// launch: the tray icon is made before the hotkey is registered.
void BM_LaunchToHotkeyReady(benchmark::State &state)
{
    labelTray(state, "target: under 300 ms");
    for (auto _ : state) {
        RunningApp app;
        QElapsedTimer timer;
        timer.start();
        if (!app.start() || !app.waitForLog(hotkeyReadyLine)) {
            state.SkipWithError("the app did not register its hotkey");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!app.quit()) {
            state.SkipWithError("SIGTERM did not end the app cleanly");
            break;
        }
    }
}
BENCHMARK(BM_LaunchToHotkeyReady)->UseManualTime()->Unit(benchmark::kMillisecond);

// The process's resident size and the context switches of all its threads:
// an idle app with no timers running switches only when something outside
// (the X server, the bus) talks to it.
struct ProcessSample
{
    double residentMiB = 0;
    qint64 switches = 0;
};

qint64 statusField(const QByteArray &status, const QByteArray &field)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').constFirst().toLongLong();
    }
    return 0;
}

ProcessSample sample(pid_t pid)
{
    ProcessSample result;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    result.residentMiB = double(statusField(zidiReadFile(proc + QStringLiteral("/status")), "VmRSS")) / 1024.0;
    const QDir tasks(proc + QStringLiteral("/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = zidiReadFile(tasks.filePath(task) + QStringLiteral("/status"));
        result.switches += statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
    }
    return result;
}

void BM_IdleFootprint(benchmark::State &state)
{
    labelTray(state, "target: under 60 MB, no timer wake-ups");
    RunningApp app;
    if (!app.start() || !app.waitForLog(hotkeyReadyLine)) {
        state.SkipWithError("the app did not register its hotkey");
        return;
    }
    // Start-up work (first paints, the bus, the tray embedding) settles first.
    std::this_thread::sleep_for(2s);
    double residentMiB = 0;
    qint64 wakeUps = 0;
    for (auto _ : state) {
        const ProcessSample before = sample(app.pid());
        std::this_thread::sleep_for(1s);
        const ProcessSample after = sample(app.pid());
        state.SetIterationTime(1.0);
        residentMiB = std::max(residentMiB, after.residentMiB);
        wakeUps += after.switches - before.switches;
    }
    state.counters["rss_MiB"] = residentMiB;
    state.counters["wakeups_per_s"] = double(wakeUps) / double(state.iterations());
    if (!app.quit())
        state.SkipWithError("SIGTERM did not end the app cleanly");
}
BENCHMARK(BM_IdleFootprint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The visible X windows titled exactly as the HUD is (the tray icon's
// window may carry the same title).
QList<quint32> windowsTitledAsTheHUD()
{
    const QString ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), QStringLiteral("^VozoZodod$")});
    QList<quint32> windows;
    for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        windows.append(id.toUInt());
    return windows;
}

void BM_HotkeyToHUDMapped(benchmark::State &state)
{
    labelTray(state, "target: under 50 ms");
    if (!TrayHost::isRunning()) {
        // With the Studio active the Escape watch leaves Escape to the window,
        // and nothing would end each round's dictation.
        state.SkipWithError("needs trayer as the tray host");
        return;
    }
    RunningApp app;
    ZidiX11TestClient keyboard;
    if (!keyboard.isConnected() || !app.start() || !app.waitForLog(hotkeyReadyLine)) {
        state.SkipWithError("no display, or the app did not register its hotkey");
        return;
    }
    const auto typeHotkey = [&keyboard] {
        keyboard.tap({XK_Super_L, XK_Alt_L, XK_v});
        keyboard.sync();
    };
    // The HUD starts its Escape watch just after it shows, so an Escape
    // typed at once may come before the watch: it is typed again until the
    // HUD goes.
    const auto cancelAndWaitHidden = [&keyboard](quint32 window) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            keyboard.tap({XK_Escape});
            keyboard.sync();
            if (waitFor([&] { return !keyboard.isViewable(window); }, 200ms))
                return true;
        }
        return false;
    };

    // The first press makes the panel; its window is looked up once (by
    // xdotool, a few milliseconds a look), and that first show is reported
    // on its own.
    const QList<quint32> before = windowsTitledAsTheHUD();
    QElapsedTimer first;
    first.start();
    typeHotkey();
    quint32 window = 0;
    const auto newWindow = [&] {
        for (const quint32 candidate : windowsTitledAsTheHUD()) {
            if (!before.contains(candidate))
                window = candidate;
        }
        return window != 0;
    };
    if (!waitFor(newWindow, 10s)) {
        state.SkipWithError("the hotkey did not show the HUD");
        return;
    }
    state.counters["first_show_ms"] = double(first.nsecsElapsed()) / 1e6;
    if (!cancelAndWaitHidden(window)) {
        state.SkipWithError("Escape did not hide the HUD");
        return;
    }

    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        typeHotkey();
        if (!waitFor([&] { return keyboard.isViewable(window); }, 10s)) {
            state.SkipWithError("the hotkey did not show the HUD");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!cancelAndWaitHidden(window)) {
            state.SkipWithError("Escape did not hide the HUD");
            break;
        }
    }
    if (!app.quit())
        state.SkipWithError("SIGTERM did not end the app cleanly");
}
BENCHMARK(BM_HotkeyToHUDMapped)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// ZIDI_BENCHMARK_MAIN with the tray host living as long as the benchmarks.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication application(argc, argv);
    const TrayHost tray;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
