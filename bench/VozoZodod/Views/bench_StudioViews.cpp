// The Studio tabs' costs on the GUI thread. Targets: one model-path keystroke
// (settings save and whisper inspection) under 16 ms; the Dictionary & Engine
// tab built over 1,000 rules under 50 ms.
#include "VozoZodod/Views/DictionaryEngineTabView.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiFakeClock.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct World
{
    World()
    {
        VoiceStudioServices services;
        services.storage = std::make_unique<VoiceStorageService>(folder.filePath(QStringLiteral("store")));
        services.clock = &clock;
        services.logger = &logger;
        model = std::make_unique<VoiceStudioViewModel>(std::move(services));
    }
    QTemporaryDir folder;
    ZidiFakeClock clock;
    ZidiAppLogger logger{QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs"))};
    std::unique_ptr<VoiceStudioViewModel> model;
};

void BM_ModelPathKeystroke(benchmark::State &state)
{
    World world;
    DictionaryEngineTabView view(*world.model);
    view.resize(960, 700);
    view.show();
    auto *field = view.findChild<QLineEdit *>(QStringLiteral("modelPath"));
    field->setFocus();
    int typed = 0;
    for (auto _ : state) {
        // Type up to a long path, then start over, so the field stays realistic.
        if (++typed % 120 == 0)
            field->clear();
        QTest::keyClick(field, Qt::Key_A);
    }
    state.SetLabel("target: under 16 ms");
}
BENCHMARK(BM_ModelPathKeystroke)->Unit(benchmark::kMillisecond);

void BM_DictionaryTabWith1000Rules(benchmark::State &state)
{
    World world;
    QList<DictionaryReplacement> rules;
    for (int i = 0; i < 1000; ++i)
        rules.append({QUuid::createUuid(), QStringLiteral("spoken pattern %1").arg(i),
                      QStringLiteral("Replacement %1").arg(i), i % 3 == 0});
    world.model->storage().saveDictionary(rules);
    // A model that read those rules.
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(world.folder.filePath(QStringLiteral("store")));
    services.clock = &world.clock;
    services.logger = &world.logger;
    VoiceStudioViewModel model(std::move(services));
    for (auto _ : state) {
        DictionaryEngineTabView view(model);
        view.resize(960, 700);
        view.show();
        QCoreApplication::processEvents();
    }
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(BM_DictionaryTabWith1000Rules)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
