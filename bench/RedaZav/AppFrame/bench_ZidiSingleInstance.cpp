// A second launch that forwards a URL to the running copy and exits: target
// under 150 ms from start to exit. Runs the forwarding helper of the tests
// against a primary served by this process on the session bus.
#include "RedaZav/AppFrame/ZidiSingleInstance.h"

#include "tests/support/ZidiBenchmarkMain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

static void BM_SecondLaunchForwarded(benchmark::State &state)
{
    ZidiSingleInstance primary(QStringLiteral("VozoZodod"));
    if (primary.start({}) != ZidiSingleInstance::Role::primary) {
        state.SkipWithError("could not claim the name (no session bus, or the app runs)");
        return;
    }
    primary.setReady();
    for (auto _ : state) {
        QProcess helper;
        QEventLoop loop;
        QObject::connect(&helper, &QProcess::finished, &loop, &QEventLoop::quit);
        helper.start(QStringLiteral(ZIDI_FORWARD_HELPER), {QStringLiteral("vozozodod://open")});
        loop.exec();
        if (helper.exitCode() != 0)
            state.SkipWithError("the second launch did not forward");
    }
}
BENCHMARK(BM_SecondLaunchForwarded)->Unit(benchmark::kMillisecond);

ZIDI_BENCHMARK_MAIN(QCoreApplication)
