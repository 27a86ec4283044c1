// The view model's state, settings, history, dictionary and toasts over real
// storage in a temporary folder, with every timed wait on the fake clock.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "RedaZav/Keychain/ZidiKeychainStore.h"
#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class tst_VoiceStudioViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void construction_data();
    void construction();
    void tabRawValues_data();
    void tabRawValues();
    void toastReplacedOneSecondLaterStaysItsFullTime();
    void errorToastFollowedByPlainSwitchesStyle();
    void outcomeToasts_data();
    void outcomeToasts();
    void listEdits_data();
    void listEdits();
    void waveformIsThrottledOnArrivalTime();
    void modelChooser_data();
    void modelChooser();
    void persistSettingsWritesTheFile();
    void apiKeys_data();
    void apiKeys();

private:
    std::unique_ptr<VoiceStudioViewModel> makeModel(std::function<std::optional<QString>(const QString &)> chooser = {});
    QString storeFolder() const { return m_environment->root() + QStringLiteral("/store"); }

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<ZidiAppLogger> m_logger;
    ZidiFakeClock m_clock;
};

void tst_VoiceStudioViewModel::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_logger = std::make_unique<ZidiAppLogger>(QStringLiteral("VozoZodod"), m_environment->root() + QStringLiteral("/logs"));
}

void tst_VoiceStudioViewModel::cleanup()
{
    m_logger.reset();
    m_environment.reset();
}

std::unique_ptr<VoiceStudioViewModel>
tst_VoiceStudioViewModel::makeModel(std::function<std::optional<QString>(const QString &)> chooser)
{
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(storeFolder());
    services.logger = m_logger.get();
    services.clock = &m_clock;
    services.chooseModelFile = std::move(chooser);
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

void tst_VoiceStudioViewModel::construction_data()
{
    QTest::addColumn<int>("storedMeetings");
    QTest::newRow("first start, nothing stored") << 0;
    // The first in stored order, not the newest by date.
    QTest::newRow("stored meetings, oldest first") << 3;
}

void tst_VoiceStudioViewModel::construction()
{
    QFETCH(int, storedMeetings);
    QList<MeetingSession> meetings;
    for (int i = 0; i < storedMeetings; ++i) {
        MeetingSession meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("Meeting %1").arg(i);
        meeting.startedAt = QDateTime::fromSecsSinceEpoch(1700000000 + 3600 * i, Qt::UTC);
        meetings.append(meeting);
    }
    if (storedMeetings > 0)
        VoiceStorageService(storeFolder()).saveMeetings(meetings);

    const auto model = makeModel();
    QCOMPARE(model->selectedTab(), VoiceStudioTab::dictation);
    QCOMPARE(model->settings(), VoiceSettings::defaults());
    QCOMPARE(model->dictionary().size(), 12);
    QVERIFY(model->history().isEmpty());
    QCOMPARE(model->meetings().size(), storedMeetings);
    QCOMPARE(model->selectedMeetingID(),
             storedMeetings ? std::optional(meetings.constFirst().id) : std::optional<QUuid>());
    QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    QCOMPARE(model->liveWaveformBars(), QList<float>(24, 0.08f));
    QCOMPARE(model->liveLevelDb(), -96.0f);
    QVERIFY(!model->toastMessage());
    // Construction starts no wait of any kind.
    QCOMPARE(m_clock.pendingCount(), 0);
}

void tst_VoiceStudioViewModel::tabRawValues_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::optional<VoiceStudioTab>>("tab");
    QTest::newRow("meetings") << "meetings" << std::optional(VoiceStudioTab::meetings);
    QTest::newRow("dictionaryEngine") << "dictionaryEngine" << std::optional(VoiceStudioTab::dictionaryEngine);
    QTest::newRow("capitalised") << "Meetings" << std::optional<VoiceStudioTab>();
    QTest::newRow("empty") << "" << std::optional<VoiceStudioTab>();
}

void tst_VoiceStudioViewModel::tabRawValues()
{
    QFETCH(QString, raw);
    QFETCH(std::optional<VoiceStudioTab>, tab);
    QCOMPARE(VoiceStudioTabs::fromRawValue(raw), tab);
    if (tab)
        QCOMPARE(VoiceStudioTabs::rawValue(*tab), raw);
}

void tst_VoiceStudioViewModel::toastReplacedOneSecondLaterStaysItsFullTime()
{
    const auto model = makeModel();
    model->showToast(QStringLiteral("first"), false);
    m_clock.advance(1.0);
    model->showToast(QStringLiteral("second"), false);
    // The first toast's 3.2 s end here; it must not hide the second.
    m_clock.advance(2.3);
    QCOMPARE(model->toastMessage(), std::optional<QString>(QStringLiteral("second")));
    m_clock.advance(0.85);
    QCOMPARE(model->toastMessage(), std::optional<QString>(QStringLiteral("second")));
    m_clock.advance(0.1);
    QCOMPARE(model->toastMessage(), std::optional<QString>());
    QCOMPARE(m_clock.pendingCount(), 0);
}

void tst_VoiceStudioViewModel::errorToastFollowedByPlainSwitchesStyle()
{
    const auto model = makeModel();
    model->showToast(QStringLiteral("broken"), true);
    QVERIFY(model->toastIsError());
    model->showToast(QStringLiteral("fine"), false);
    QVERIFY(!model->toastIsError());
    m_clock.advance(3.3);
    QVERIFY(!model->toastMessage());
    // The style keeps its last value once hidden.
    QVERIFY(!model->toastIsError());
}

void tst_VoiceStudioViewModel::outcomeToasts_data()
{
    QTest::addColumn<TextInjectionOutcome>("outcome");
    QTest::addColumn<bool>("reinsert");
    QTest::addColumn<bool>("usedAI");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("turkish");

    const auto editor = std::optional<QString>(QStringLiteral("gedit"));
    const auto copied = TextInjectionOutcome::copiedToClipboardOnly(QStringLiteral("Auto-insert is off — copied."),
                                                                    TextInjectionOutcome::ReasonCode::autoInsertOff);
    QTest::newRow("accessibility") << TextInjectionOutcome::injectedViaAX(editor) << false << false
                                   << "Inserted into gedit" << "gedit içine yazıldı";
    QTest::newRow("accessibility, polished by AI") << TextInjectionOutcome::injectedViaAX(editor) << false << true
                                                   << "Inserted into gedit · AI" << "gedit içine yazıldı · AI";
    QTest::newRow("paste, no name, polished by AI")
        << TextInjectionOutcome::injectedViaPaste(std::nullopt) << false << true << "Inserted into active app · AI"
        << "aktif uygulama içine yazıldı · AI";
    QTest::newRow("clipboard only keeps the reason") << copied << false << true << "Auto-insert is off — copied."
                                                     << "Auto-insert is off — copied.";
    QTest::newRow("re-insertion ends with a full stop") << TextInjectionOutcome::injectedViaPaste(std::nullopt) << true
                                                        << false << "Inserted into active app."
                                                        << "Aktif uygulama içine yazıldı.";
}

void tst_VoiceStudioViewModel::outcomeToasts()
{
    QFETCH(TextInjectionOutcome, outcome);
    QFETCH(bool, reinsert);
    QFETCH(bool, usedAI);
    QFETCH(QString, english);
    QFETCH(QString, turkish);

    const auto model = makeModel();
    model->setLanguage(ZidiLanguage::en);
    QCOMPARE(model->outcomeToast(outcome, reinsert, usedAI), english);
    model->setLanguage(ZidiLanguage::tr);
    QCOMPARE(model->outcomeToast(outcome, reinsert, usedAI), turkish);
}

void tst_VoiceStudioViewModel::listEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("dictionaryDelta");
    QTest::addColumn<QString>("toast");

    QTest::newRow("rule added, trimmed") << "add" << 1 << "Dictionary rule added.";
    QTest::newRow("blank spoken text") << "add-blank-spoken" << 0 << "";
    QTest::newRow("blank replacement") << "add-blank-replacement" << 0 << "";
    QTest::newRow("same rule twice") << "add-twice" << 2 << "Dictionary rule added.";
    QTest::newRow("delete the first rule") << "delete-rule" << -1 << "";
    QTest::newRow("delete an unknown rule") << "delete-unknown-rule" << 0 << "";
    QTest::newRow("reset after own rules") << "reset" << 0 << "Default technical dictionary restored.";
    QTest::newRow("clear history") << "clear-history" << 0 << "Dictation history cleared.";
    QTest::newRow("delete the last history item") << "delete-history" << 0 << "";
}

void tst_VoiceStudioViewModel::listEdits()
{
    QFETCH(QString, edit);
    QFETCH(int, dictionaryDelta);
    QFETCH(QString, toast);

    DictationHistoryItem item{QUuid::createUuid(), QDateTime::currentDateTime(), QStringLiteral("hi"),
                              QStringLiteral("Hi."), 1.0, VoiceLanguageMode::english,
                              TranscriptionEngineKind::appleOnDevice, QStringLiteral("editor")};
    VoiceStorageService(storeFolder()).saveHistory({item});
    const auto model = makeModel();
    const int before = int(model->dictionary().size());

    if (edit == u"add") {
        model->addDictionaryEntry(QStringLiteral("  jason  "), QStringLiteral("\tJSON\n"), true);
    } else if (edit == u"add-blank-spoken") {
        model->addDictionaryEntry(QStringLiteral(" \n "), QStringLiteral("JSON"), false);
    } else if (edit == u"add-blank-replacement") {
        model->addDictionaryEntry(QStringLiteral("jason"), QStringLiteral("   "), false);
    } else if (edit == u"add-twice") {
        model->addDictionaryEntry(QStringLiteral("jason"), QStringLiteral("JSON"), false);
        model->addDictionaryEntry(QStringLiteral("jason"), QStringLiteral("JSON"), false);
        QVERIFY(model->dictionary().at(0).id != model->dictionary().at(1).id);
    } else if (edit == u"delete-rule") {
        model->deleteDictionaryEntry(model->dictionary().constFirst());
    } else if (edit == u"delete-unknown-rule") {
        model->deleteDictionaryEntry(DictionaryReplacement{QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y")});
    } else if (edit == u"reset") {
        model->addDictionaryEntry(QStringLiteral("jason"), QStringLiteral("JSON"), false);
        model->resetDefaultDictionary();
        QCOMPARE(model->dictionary(), DictionaryReplacement::defaultTechnicalEntries());
    } else if (edit == u"clear-history") {
        model->clearHistory();
    } else if (edit == u"delete-history") {
        model->deleteHistoryItem(item);
    }

    QCOMPARE(int(model->dictionary().size()), before + dictionaryDelta);
    QCOMPARE(model->toastMessage().value_or(QString()), toast);
    if (edit == u"add") {
        const DictionaryReplacement rule = model->dictionary().constFirst();
        QCOMPARE(rule.spokenPattern, QStringLiteral("jason"));
        QCOMPARE(rule.replacement, QStringLiteral("JSON"));
        QVERIFY(rule.caseSensitive);
    }

    // Every change is on disk at once, whole.
    VoiceStorageService reread(storeFolder());
    if (edit.startsWith(u"add-blank") || edit == u"clear-history" || edit == u"delete-history") {
        QCOMPARE(reread.loadDictionary(), DictionaryReplacement::defaultTechnicalEntries());
    } else {
        QCOMPARE(reread.loadDictionary(), model->dictionary());
    }
    const bool historyEmptied = edit == u"clear-history" || edit == u"delete-history";
    QCOMPARE(reread.loadHistory().size(), historyEmptied ? 0 : 1);
    QCOMPARE(model->history().size(), historyEmptied ? 0 : 1);
}

void tst_VoiceStudioViewModel::waveformIsThrottledOnArrivalTime()
{
    const auto model = makeModel();
    QSignalSpy bars(model.get(), &VoiceStudioViewModel::liveWaveformBarsChanged);
    QSignalSpy level(model.get(), &VoiceStudioViewModel::liveLevelDbChanged);
    const std::vector<float> loud(320, 0.5f);
    const std::vector<float> quiet(320, 0.01f);

    model->handleIncomingAudioSamples(loud, 0.02, true);
    QTRY_COMPARE(level.size(), 1);
    const float loudLevel = model->liveLevelDb();
    QVERIFY(loudLevel > -10.0f);

    // 20 ms later: the tracker sees the frame, the published values stay.
    m_clock.advance(0.02);
    model->handleIncomingAudioSamples(quiet, 0.02, true);
    QCoreApplication::processEvents(); // the frame's hop to the GUI thread
    QCOMPARE(level.size(), 1);
    QCOMPARE(model->liveLevelDb(), loudLevel);

    // 40 ms after the last publication the next frame publishes again.
    m_clock.advance(0.025);
    model->handleIncomingAudioSamples(quiet, 0.02, true);
    QTRY_COMPARE(level.size(), 2);
    QVERIFY(model->liveLevelDb() < -30.0f);
    QCOMPARE(bars.size(), 2);
}

void tst_VoiceStudioViewModel::modelChooser_data()
{
    QTest::addColumn<QString>("chosenName");
    QTest::addColumn<bool>("inModelsFolder");
    QTest::addColumn<std::optional<QString>>("toast");
    QTest::addColumn<bool>("isError");
    QTest::newRow("cancelled") << QString() << false << std::optional<QString>() << false;
    QTest::newRow("a model file") << "model.bin" << false << std::optional(QStringLiteral("Whisper model configured."))
                                  << false;
    // The path is still stored (the user sees it), but nothing claims success.
    QTest::newRow("no such file") << "missing.bin" << false
                                  << std::optional(QStringLiteral("This file is not a usable whisper model.")) << true;
    QTest::newRow("a folder") << "folder" << false
                              << std::optional(QStringLiteral("This file is not a usable whisper model.")) << true;
    // The inspection falls back to the models folder; that is not the chosen file.
    QTest::newRow("unusable, a model in the models folder")
        << "missing.bin" << true << std::optional(QStringLiteral("This file is not a usable whisper model.")) << true;
}

void tst_VoiceStudioViewModel::modelChooser()
{
    QFETCH(QString, chosenName);
    QFETCH(bool, inModelsFolder);
    QFETCH(std::optional<QString>, toast);
    QFETCH(bool, isError);
    const QString files = m_environment->root() + QStringLiteral("/files");
    QVERIFY(QDir().mkpath(files + QStringLiteral("/folder")));
    QFile model(files + QStringLiteral("/model.bin"));
    QVERIFY(model.open(QIODevice::WriteOnly));
    model.write("ggml");
    model.close();
    if (inModelsFolder) {
        const QString folder = VoiceStorageService(storeFolder()).modelsDirectory();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(model.fileName(), folder + QStringLiteral("/ggml-base.bin")));
    }
    const std::optional<QString> chosen =
        chosenName.isEmpty() ? std::nullopt : std::optional(files + QLatin1Char('/') + chosenName);

    QString askedTitle;
    const auto viewModel = makeModel([&](const QString &title) {
        askedTitle = title;
        return chosen;
    });
    viewModel->pickWhisperModelFile();
    QCOMPARE(askedTitle, QStringLiteral("Select Whisper GGML Model (.bin)"));
    QCOMPARE(viewModel->settings().whisperModelPath, chosen.value_or(QString()));
    QCOMPARE(VoiceStorageService(storeFolder()).loadSettings().whisperModelPath, chosen.value_or(QString()));
    QCOMPARE(viewModel->toastMessage(), toast);
    if (toast)
        QCOMPARE(viewModel->toastIsError(), isError);
}

void tst_VoiceStudioViewModel::persistSettingsWritesTheFile()
{
    const auto model = makeModel();
    VoiceSettings settings = model->settings();
    settings.autoInjectIntoActiveApp = false;
    settings.vadSilenceTimeoutSeconds = 1.5;
    QSignalSpy changed(model.get(), &VoiceStudioViewModel::settingsChanged);
    model->setSettings(settings);
    model->setSettings(settings);
    QCOMPARE(changed.size(), 1);
    model->persistSettings();
    QCOMPARE(VoiceStorageService(storeFolder()).loadSettings(), settings);
}

void tst_VoiceStudioViewModel::apiKeys_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("hasKey");
    QTest::addColumn<bool>("inKeyring");
    QTest::addColumn<QString>("toast");

    QTest::newRow("saved") << "save" << true << true << "API key saved securely in the keyring.";
    QTest::newRow("blank key removes it") << "save,blank" << false << false << "API key removed from the keyring.";
    // The flag is read again only when the provider changes.
    QTest::newRow("same provider, new model: not read again")
        << "save,remove-behind,same-provider" << true << false << "API key saved securely in the keyring.";
    QTest::newRow("another provider: read again") << "save,other-provider" << false << true
                                                  << "API key saved securely in the keyring.";
    // A key saved for one server is not reported for another.
    QTest::newRow("another server") << "save,other-server" << false << true << "API key saved securely in the keyring.";
    QTest::newRow("back to the server it was saved for")
        << "save,other-server,back" << true << true << "API key saved securely in the keyring.";
}

void tst_VoiceStudioViewModel::apiKeys()
{
    ZIDI_REQUIRE_SERVICE("secrets");
    QFETCH(QString, steps);
    QFETCH(bool, hasKey);
    QFETCH(bool, inKeyring);
    QFETCH(QString, toast);

    VoiceSettings settings;
    settings.aiConfig = ZidiAIConfig(ZidiAIProvider::openAI, QStringLiteral("https://api.example.com/v1/chat"));
    VoiceStorageService(storeFolder()).saveSettings(settings);
    const auto model = makeModel();
    QVERIFY(!model->hasStoredAPIKey());
    const ZidiAIConfig home = model->settings().aiConfig;
    const auto keyStep = [](const QFuture<ZidiExpected<void, ZidiKeychainError>> &outcome) {
        QTRY_VERIFY(outcome.isFinished());
        QVERIFY(outcome.result());
    };
    for (const QString &step : steps.split(QLatin1Char(','))) {
        if (step == u"save")
            keyStep(model->saveAPIKey(QStringLiteral("  sk-test-1234  ")));
        else if (step == u"blank")
            keyStep(model->saveAPIKey(QStringLiteral(" \n ")));
        else if (step == u"remove-behind")
            ZidiKeychainStore::remove(QLatin1String(TranscriptionService::keychainService), QStringLiteral("openAI"));
        else if (step == u"same-provider")
            model->updateAIConfig(ZidiAIConfig(ZidiAIProvider::openAI, home.endpointURL, QStringLiteral("gpt-other")));
        else if (step == u"other-provider")
            model->updateAIConfig(ZidiAIConfig(ZidiAIProvider::ollamaLocal));
        else if (step == u"other-server")
            model->updateAIConfig(ZidiAIConfig(ZidiAIProvider::openAI, QStringLiteral("https://evil.example.net/v1/chat")));
        else if (step == u"back")
            model->updateAIConfig(home);
    }
    QTRY_COMPARE(model->hasStoredAPIKey(), hasKey);
    QCOMPARE(model->transcription().loadAPIKey(ZidiAIProvider::openAI),
             inKeyring ? std::optional(QStringLiteral("sk-test-1234")) : std::nullopt);
    QCOMPARE(model->toastMessage(), std::optional(toast));
    QVERIFY(!model->toastIsError());
    // Every change of the AI choice is stored.
    QCOMPARE(VoiceStorageService(storeFolder()).loadSettings().aiConfig, model->settings().aiConfig);
    ZidiKeychainStore::remove(QLatin1String(TranscriptionService::keychainService), QStringLiteral("openAI"));
}

QTEST_MAIN(tst_VoiceStudioViewModel)
#include "tst_VoiceStudioViewModel.moc"
