// The Studio tabs' costs on the GUI thread. Targets: one model-path keystroke
// (settings save and whisper inspection) under 16 ms; the Dictionary & Engine
// tab built over 1,000 rules under 50 ms; a meeting of 1,000 segments opened
// under 50 ms; one live segment appended under 2 ms. Reported: one keystroke
// in the AI card's endpoint field, through the view model's settings save.
#include "VozoZodod/Views/DictionaryEngineTabView.h"
#include "VozoZodod/Views/MeetingStudioTabView.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsCard.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsUIState.h"
#include "RedaZav/AIClient/ZidiAIProvider.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/RedaZav/AIModelCatalog/ZidiAICatalogFixtures.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiLocalAIStores.h"

#include <QApplication>
#include <QDeadlineTimer>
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
        stores.load();
    }
    // The application's orderly end: running captures and their workers stop.
    ~World() { model->shutdown(); }
    // The AI card's stores, answered by local servers.
    StudioStores studioStores() { return {stores.creditsStore.get(), stores.catalogStore.get()}; }
    QTemporaryDir folder;
    ZidiLocalAIStores stores{folder.filePath(QStringLiteral("ai")), ZidiAICatalogFixtures::workedExample()};
    ZidiFakeClock clock;
    ZidiAppLogger logger{QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs"))};
    std::unique_ptr<VoiceStudioViewModel> model;
};

void BM_ModelPathKeystroke(benchmark::State &state)
{
    World world;
    DictionaryEngineTabView view(*world.model, world.studioStores());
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
        DictionaryEngineTabView view(model, world.studioStores());
        view.resize(960, 700);
        view.show();
        QCoreApplication::processEvents();
    }
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(BM_DictionaryTabWith1000Rules)->Unit(benchmark::kMillisecond);

// A keystroke in the AI card's endpoint field: the configuration through the
// view model's save of the settings file, then the card and the tab redrawn.
void BM_AIEndpointKeystroke(benchmark::State &state)
{
    World world;
    const ZidiAIConfig ownKey(ZidiAIProvider::openAI, ZidiAIProviders::defaultEndpoint(ZidiAIProvider::openAI),
                              ZidiAIProviders::defaultModel(ZidiAIProvider::openAI));
    world.model->updateAIConfig(ownKey);
    DictionaryEngineTabView view(*world.model, world.studioStores());
    view.resize(960, 700);
    view.show();
    ZidiAIUnifiedSettingsCard *card = view.aiSettingsCard();
    card->uiState().setShowAdvancedSettings(true);
    QCoreApplication::processEvents();
    QLineEdit *field = nullptr;
    for (QLineEdit *candidate : card->findChildren<QLineEdit *>()) {
        if (candidate->isVisibleTo(card) && candidate->text() == ownKey.endpointURL)
            field = candidate;
    }
    if (!field) {
        state.SkipWithError("no endpoint field in the AI card");
        return;
    }
    field->setFocus();
    field->end(false);
    bool typed = false;
    for (auto _ : state) {
        // A letter on the path, then taken back: the origin (and the key's place) stays.
        QTest::keyClick(field, typed ? Qt::Key_Backspace : Qt::Key_A);
        typed = !typed;
    }
    state.SetLabel("reported");
}
BENCHMARK(BM_AIEndpointKeystroke)->Unit(benchmark::kMillisecond);

MeetingSession meetingWith(int segments, int index)
{
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Meeting %1").arg(index);
    meeting.startedAt = QDateTime(QDate(2026, 3, 9), QTime(14, 5), Qt::UTC);
    meeting.endedAt = meeting.startedAt.addSecs(3600);
    for (int i = 0; i < segments; ++i)
        meeting.segments.append({QUuid::createUuid(), 3.0 * i, 3.0 * i + 2.5, static_cast<MeetingSpeaker>(i % 3),
                                 QStringLiteral("Segment %1 of the meeting, a sentence of ordinary length.").arg(i)});
    return meeting;
}

void BM_OpenMeetingWith1000Segments(benchmark::State &state)
{
    World world;
    world.model->storage().saveMeetings({meetingWith(1000, 0), meetingWith(1000, 1)});
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(world.folder.filePath(QStringLiteral("store")));
    services.clock = &world.clock;
    services.logger = &world.logger;
    VoiceStudioViewModel model(std::move(services));
    MeetingStudioTabView view(model);
    view.resize(1100, 730);
    view.show();
    QCoreApplication::processEvents();
    int next = 1;
    for (auto _ : state) {
        // Switching between the two meetings opens each afresh.
        model.setSelectedMeetingID(model.meetings().at(next).id);
        next = 1 - next;
        QCoreApplication::processEvents();
    }
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(BM_OpenMeetingWith1000Segments)->Unit(benchmark::kMillisecond);

// A live meeting's transcript growing by one segment (the pane adds its row).
void BM_LiveSegmentAppended(benchmark::State &state)
{
    World world;
    MeetingStudioTabView view(*world.model);
    view.resize(1100, 730);
    view.show();
    world.model->startMeeting(QStringLiteral("bench"));
    QDeadlineTimer deadline(10000);
    while (!world.model->isMeetingRecording() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!world.model->isMeetingRecording()) {
        state.SkipWithError("no meeting recording (needs the test sound server)");
        return;
    }
    int note = 0;
    for (auto _ : state) {
        world.clock.advance(1.0);
        world.model->commitManualMeetingNote(QStringLiteral("note %1").arg(++note));
    }
    world.model->stopMeeting();
    state.SetLabel("target: under 2 ms");
}
BENCHMARK(BM_LiveSegmentAppended)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
