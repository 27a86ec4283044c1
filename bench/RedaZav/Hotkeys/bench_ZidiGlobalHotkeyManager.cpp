// Time from a key press of a registered shortcut (sent through XTest by a
// second X client) to its action running on the GUI thread. Needs an X server:
// scripts/with-test-services.sh build-*/bench/RedaZav/Hotkeys/bench_ZidiGlobalHotkeyManager
#include "RedaZav/Hotkeys/ZidiGlobalHotkeyManager.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <X11/keysym.h>

#include <benchmark/benchmark.h>

namespace {

void BM_HotkeyPressToAction(benchmark::State &state)
{
    ZidiGlobalHotkeyManager manager;
    ZidiX11TestClient user;
    QEventLoop loop;
    QElapsedTimer clock;
    // -1 means the action has not run; it is set back before each press, so an old time cannot
    // pass for a new one.
    qint64 firedAfterNs = -1;
    // The same shortcut is pressed below as Super, Alt and v; change both together.
    const auto id = manager.registerHotkey({9, ZidiHotkeyDescriptor::cmdOptionFlag}, [&] {
        firedAfterNs = clock.nsecsElapsed();
        loop.quit();
    });
    if (!id || !user.isConnected()) {
        state.SkipWithError("cannot grab Command-Option-V on this display");
        return;
    }
    // Without this the loop would wait forever if the action never ran. After two seconds it quits
    // and leaves firedAfterNs at -1.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The modifiers stay down for all rounds, so only the press of v is timed.
    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.sync();
    for (auto _ : state) {
        firedAfterNs = -1;
        giveUp.start(2000);
        clock.start();
        user.press(XK_v);
        loop.exec();
        user.release(XK_v);
        if (firedAfterNs < 0) {
            state.SkipWithError("the action did not run");
            // Leaves the loop instead of returning, so that the modifiers are still released below
            // and do not stay pressed on the display.
            break;
        }
        // The benchmark wants seconds: 1,500,000 ns becomes 0.0015.
        state.SetIterationTime(double(firedAfterNs) / 1e9);
    }
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
}
BENCHMARK(BM_HotkeyPressToAction)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

ZIDI_BENCHMARK_MAIN(QGuiApplication)
