// Reloading the version and logs screen over a full 2 MiB log (target: under
// 15 ms). Run by hand: build/bench/RedaZav/SharedViews/bench_ZidiVersionAndLogsView
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SharedViews/ZidiVersionAndLogsView.h"
#include "tests/support/ZidiBenchmarkMain.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void reloadWithFullLog(benchmark::State &state)
{
    QTemporaryDir folder;
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), folder.path(), ZidiAppLogger::defaultMaxFileBytes, 1,
                         [] { return ZidiAppVersion{QStringLiteral("1.0.0"), QStringLiteral("1")}; });
    const QString message = QStringLiteral("Dictation finished after 4.2 s, 37 words inserted into the editor");
    // Just under the rotation size, so the whole 2 MiB stays in the current file.
    for (int i = 0; i < 9000; ++i)
        logger.log(i % 7 == 0 ? ZidiLogLevel::Warn : ZidiLogLevel::Info, QStringLiteral("dictation"), message);
    ZidiVersionAndLogsView view(QStringLiteral("VozoZodod"), {QStringLiteral("1.0.0"), QStringLiteral("1")}, logger,
                                ZidiProductPalette::deepCoral, ZidiLanguage::en, {}, {});
    view.resize(720, 560);
    for (auto _ : state)
        view.reloadAll();
}
BENCHMARK(reloadWithFullLog)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
