// Refreshing the Edit menu before it opens (or before one of its shortcuts
// fires) with a focused field: target under 100 µs.
#include "RedaZav/AppFrame/ZidiAppMenuController.h"

#include "tests/support/ZidiBenchmarkMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>

static void BM_EditMenuRefresh(benchmark::State &state)
{
    ZidiMenuConfiguration configuration;
    configuration.appName = QStringLiteral("VozoZodod");
    ZidiAppMenuController controller(configuration);
    QLineEdit field(QStringLiteral("some text to edit"));
    field.show();
    field.setFocus();
    field.selectAll();
    QMenu *edit = controller.menus().at(1);
    for (auto _ : state)
        controller.menuNeedsUpdate(edit);
}
BENCHMARK(BM_EditMenuRefresh);

ZIDI_BENCHMARK_MAIN(QApplication)
