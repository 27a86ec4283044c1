// One dictation from start to text in another application, on real parts: a
// sound server of the test's own fed with espeak-ng speech, PocketSphinx, the
// whisper fixture run as a child process, storage in a temporary folder and
// injection into zidi_injection_target. Timed waits of the view model run on
// the fake clock, the recogniser's final-text limit among them, so a stop on
// a busy machine still gets the final text.
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"
#include "tests/VozoZodod/ViewModel/ViewModelTestRig.h"
#include "tests/VozoZododCore/Audio/AudioTestSupport.h"
#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <thread>

#include <signal.h>

namespace {

using DictationTest::phrase;
using DictationTest::sharedWords;
const QString whisperText = QStringLiteral("Hello there. General Kenobi.");

} // namespace

class tst_DictationRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void dictation_data();
    void dictation();
    void emptyFinalTypesNoPartial();
    void passwordNeverReachesTheDisk_data();
    void passwordNeverReachesTheDisk();
    void startWhileTheLastIsFinishingSaysWhy_data();
    void startWhileTheLastIsFinishingSaysWhy();
    void stalledRecogniserThatHeardNothingSaysSo();
    void recogniserStartFailureIsAnError();
    void accessibilityOffAsksOnceToTurnItOn();
    void unheardLanguageSaysWhatToDo_data();
    void unheardLanguageSaysWhatToDo();
    void stopWhileStartingEndsTheStart_data();
    void stopWhileStartingEndsTheStart();
    void listensOnlyOnceTheMicrophoneSends_data();
    void listensOnlyOnceTheMicrophoneSends();

private:
    std::unique_ptr<VoiceStudioViewModel> makeModel(LiveSpeechSessionFactory factory = {});
    QString storeFolder() const { return m_environment->root() + QStringLiteral("/store"); }
    QStringList recordings() const
    {
        return QDir(storeFolder() + QStringLiteral("/recordings")).entryList(QDir::Files);
    }
    bool logged(const QString &text) const;
    void play(const QString &path);

    AudioTest::PrivateSoundServer m_sound;
    std::unique_ptr<ZidiInjectionTarget> m_target;
    QTemporaryDir m_fixtures;
    std::optional<AudioTest::Wav> m_spoken; // the phrase as played
    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<ZidiAppLogger> m_logger;
    std::unique_ptr<ZidiSuiteTelemetryBus> m_telemetry;
    ZidiFakeClock m_clock;
    WhisperFixtureOnPath m_whisper;
};

void tst_DictationRoad::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("x11");
    ZIDI_REQUIRE_SERVICE("atspi");
    ZIDI_REQUIRE_SERVICE("pulse");
    QVERIFY(m_sound.start());
    QVERIFY(DictationTest::makePhraseSpeech(m_fixtures.filePath(QStringLiteral("speech.wav"))));
    m_spoken = AudioTest::readWav(m_fixtures.filePath(QStringLiteral("speech.wav")));
    QVERIFY(m_spoken);
    QVERIFY(ZidiSpeechFixtures::run(QStringLiteral("sox"),
                           {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                            QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                            m_fixtures.filePath(QStringLiteral("silence.wav")), QStringLiteral("trim"),
                            QStringLiteral("0"), QStringLiteral("1.5")}));
    QVERIFY(m_whisper.install());

    // Assistive technologies on, as on a desktop where the user allowed them.
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
    m_target = std::make_unique<ZidiInjectionTarget>();
    QVERIFY(m_target->start());
}

void tst_DictationRoad::cleanupTestCase()
{
    m_target.reset();
}

void tst_DictationRoad::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_logger = std::make_unique<ZidiAppLogger>(QStringLiteral("VozoZodod"), m_environment->root() + QStringLiteral("/logs"));
    m_telemetry = std::make_unique<ZidiSuiteTelemetryBus>(m_environment->root() + QStringLiteral("/telemetry"));
    m_environment->set("WHISPER_FIXTURE_RECORD", m_environment->root().toUtf8() + "/whisper-args");
}

void tst_DictationRoad::cleanup()
{
    m_logger.reset();
    m_environment.reset();
}

std::unique_ptr<VoiceStudioViewModel> tst_DictationRoad::makeModel(LiveSpeechSessionFactory factory)
{
    VoiceStudioServices services;
    services.storage = std::make_unique<VoiceStorageService>(storeFolder());
    services.logger = m_logger.get();
    services.clock = &m_clock;
    services.telemetry = m_telemetry.get();
    services.makeLiveSession = std::move(factory);
    return std::make_unique<VoiceStudioViewModel>(std::move(services));
}

bool tst_DictationRoad::logged(const QString &text) const
{
    const QList<ZidiLogEntry> entries = m_logger->recentEntries(200);
    return std::any_of(entries.begin(), entries.end(), [&](const ZidiLogEntry &entry) { return entry.message == text; });
}

void tst_DictationRoad::play(const QString &path)
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), path});
    QVERIFY(player.waitForStarted(10000));
    // The GUI thread keeps serving the audio frames while the sound plays.
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, AudioTest::soundServerWaitMs);
    QCOMPARE(player.exitCode(), 0);
}

void tst_DictationRoad::dictation_data()
{
    QTest::addColumn<QString>("audio");       // speech, silence, none
    QTest::addColumn<QString>("engine");      // live, whisper
    QTest::addColumn<QString>("whisperMode"); // the fixture's mode; "missing": no model
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("autoInject");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("inserted");    // speech, whisper or nothing
    QTest::addColumn<QString>("storedEngine"); // empty: no history item
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("logLine");

    const QString inserted = QStringLiteral("Inserted into zidi_injection_target");
    QTest::newRow("live recogniser") << "speech" << "live" << "" << "plain" << true << "stop" << "speech"
                                     << "appleOnDevice" << inserted << "";
    QTest::newRow("whisper ready") << "none" << "whisper" << "" << "plain" << true << "stop" << "whisper"
                                   << "whisperCLI" << inserted << "";
    // Finished while a text field of one of our own windows has the focus
    // (the Studio's search, clicked into before Finish): the text goes back
    // to the application the user was in, never into our own field.
    QTest::newRow("finished in our own field") << "none" << "whisper" << "" << "plain" << true << "own field"
                                               << "whisper" << "whisperCLI" << inserted << "";
    QTest::newRow("whisper fails: the live text") << "speech" << "whisper" << "fail" << "plain" << true << "stop"
                                                  << "speech" << "appleOnDevice" << inserted << "";
    QTest::newRow("whisper missing: fallback at start")
        << "speech" << "whisper" << "missing" << "plain" << true << "stop" << "speech" << "appleOnDevice" << inserted
        << "Whisper CLI selected but not ready; using PocketSphinx fallback.";
    QTest::newRow("silence: nothing kept") << "silence" << "live" << "" << "plain" << true << "stop" << ""
                                           << "" << "No speech detected." << "";
    QTest::newRow("silence timeout stops by itself")
        << "speech" << "live" << "" << "plain" << true << "vad" << "speech" << "appleOnDevice" << inserted
        << "VAD silence timeout reached (1.0s), auto-finalizing.";
    QTest::newRow("cancel while listening") << "none" << "live" << "" << "plain" << true << "cancel-listening"
                                            << "" << "" << "" << "";
    QTest::newRow("cancel while whisper runs") << "none" << "whisper" << "hang" << "plain" << true
                                               << "cancel-transcribing" << "" << "" << "" << "";
    QTest::newRow("start during a meeting") << "none" << "live" << "" << "plain" << true << "meeting" << "" << ""
                                            << "Stop active meeting recording before push-to-talk dictation." << "";
    QTest::newRow("auto-insert off: clipboard") << "none" << "whisper" << "" << "plain" << false << "stop" << ""
                                                << "whisperCLI" << "Auto-insert is off — copied to clipboard." << "";
    QTest::newRow("password field: not kept") << "none" << "whisper" << "" << "password" << true << "stop" << ""
                                              << "" << "Secure text field skipped — copied to clipboard." << "";
    // The sound server keeps a stream alive when only its source goes (it
    // moves the stream); a server that goes away ends the capture.
    QTest::newRow("sound server gone mid-dictation: what was heard is kept")
        << "speech" << "live" << "" << "plain" << true << "server-gone" << "speech" << "appleOnDevice" << inserted << "";
    // The recogniser's thread held still across the stop, as a stalled
    // decoder is: what it had heard by the limit is typed, and the finish
    // lets go of the recogniser without waiting for it. Last: the decoder it
    // held is freed, and a row after it would hear with a fresh one, whose
    // mean the silence rows' first utterance sets.
    QTest::newRow("recogniser held still: what it heard")
        << "speech" << "live" << "" << "plain" << true << "held" << "speech" << "appleOnDevice" << inserted
        << "Live speech stopped responding; finishing with what it had heard";
}

void tst_DictationRoad::dictation()
{
    QFETCH(QString, audio);
    QFETCH(QString, engine);
    QFETCH(QString, whisperMode);
    QFETCH(QString, field);
    QFETCH(bool, autoInject);
    QFETCH(QString, action);
    QFETCH(QString, inserted);
    QFETCH(QString, storedEngine);
    QFETCH(QString, toast);
    QFETCH(QString, logLine);

    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    settings.autoInjectIntoActiveApp = autoInject;
    settings.preferredEngine =
        engine == u"whisper" ? TranscriptionEngineKind::whisperCLI : TranscriptionEngineKind::appleOnDevice;
    settings.whisperModelPath = whisperMode == u"missing" ? m_whisper.missingModelPath()
                                                          : m_whisper.modelPath();
    if (action == u"vad")
        settings.vadSilenceTimeoutSeconds = 1.0;
    VoiceStorageService(storeFolder()).saveSettings(settings);
    m_environment->set("WHISPER_FIXTURE_MODE", whisperMode.toUtf8());
    // An earlier dictation, so "nothing kept" means the stored list is unchanged.
    const DictationHistoryItem earlier{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                                       QStringLiteral("earlier"), QStringLiteral("Earlier."), 1.0,
                                       VoiceLanguageMode::english, TranscriptionEngineKind::appleOnDevice, std::nullopt};
    VoiceStorageService(storeFolder()).saveHistory({earlier});
    const QByteArray historyBefore = zidiReadFile(storeFolder() + QStringLiteral("/history.json"));

    // Its answer, an empty text, comes only when the field held text; the
    // focus answer comes after it either way.
    m_target->send("clear " + field.toLatin1());
    QVERIFY(m_target->focus(field));
    // Let go once the model is gone.
    ZidiHeldThread held;
    const auto model = makeModel();
    QList<bool> hud;
    model->onHUDVisibilityRequested = [&](bool visible) { hud.append(visible); };

    if (action == u"meeting") {
        QSignalSpy refused(model.get(), &VoiceStudioViewModel::dictationStartRefused);
        model->setIsMeetingRecording(true);
        model->toggleDictation();
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.constFirst().constFirst().toString(), toast);
        QCOMPARE(model->toastMessage(), std::optional(toast));
        QVERIFY(model->toastIsError());
        QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
        QVERIFY(!model->isStartingCapture());
        QVERIFY(recordings().isEmpty());
        return;
    }

    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    QCOMPARE(recordings().size(), 1);
    const QString recording = storeFolder() + QStringLiteral("/recordings/") + recordings().constFirst();
    QCOMPARE(hud, QList<bool>{true});
    // The suite sees the dictation while it runs, and no longer after.
    const QList<ZidiLiveActivityTile> tiles = m_telemetry->readLiveTiles(QDateTime::currentDateTimeUtc(), 60);
    QCOMPARE(tiles.size(), 1);
    QCOMPARE(tiles.constFirst().titleEN(), QStringLiteral("Dictating (EN)"));
    QCOMPARE(tiles.constFirst().secondaryMetric(),
             std::optional<QString>(engine == u"whisper" ? QStringLiteral("Whisper") : QStringLiteral("PocketSphinx")));

    if (audio == u"speech") {
        play(m_fixtures.filePath(QStringLiteral("speech.wav")));
        // Ended by hand only once the whole phrase has reached the app, as a
        // user stops after speaking; the silence timeout waits for it anyway.
        if (action != u"vad")
            QTRY_VERIFY_WITH_TIMEOUT(AudioTest::recordedWhole(recording, *m_spoken),
                                     AudioTest::soundServerWaitMs);
    } else if (audio == u"silence")
        play(m_fixtures.filePath(QStringLiteral("silence.wav")));

    std::unique_ptr<QLineEdit> ours;
    if (action == u"cancel-listening") {
        model->cancelDictation();
    } else if (action == u"vad") {
        QTRY_VERIFY_WITH_TIMEOUT(model->dictationStatus().kind() != DictationStatus::Kind::listening,
                                 AudioTest::soundServerWaitMs);
    } else if (action == u"own field") {
        ours = std::make_unique<QLineEdit>();
        ours->show();
        ours->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == ours.get(), 10000);
        model->toggleDictation();
        QVERIFY(model->dictationStatus().kind() != DictationStatus::Kind::listening);
    } else if (action == u"held") {
        QTRY_VERIFY_WITH_TIMEOUT(!model->livePartialTranscript().isEmpty(), DictationTest::recognitionWaitMs);
        QList<pid_t> workers;
        QTRY_COMPARE_WITH_TIMEOUT(
            (workers = ZidiHeldThread::threadsNamed(getpid(), LiveAppleSpeechSession::workerThreadName)).size(), 1,
            10000);
        QVERIFY(held.hold(getpid(), workers.constFirst()));
        model->toggleDictation();
        m_clock.advance(2.3);
    } else if (action == u"server-gone") {
        m_sound.kill();
        QTRY_VERIFY_WITH_TIMEOUT(model->dictationStatus().kind() != DictationStatus::Kind::listening,
                                 AudioTest::soundServerWaitMs);
    } else {
        model->toggleDictation();
        QVERIFY(model->dictationStatus().kind() != DictationStatus::Kind::listening);
    }
    if (action == u"cancel-transcribing") {
        // Cancel once the tool runs; its process is ended and the dictation's
        // late answer stores and inserts nothing.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_environment->root() + QStringLiteral("/whisper-args")), 10000);
        model->cancelDictation();
        QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    }
    // Whatever ends the dictation, nothing waits on it any more.

    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
    QVERIFY(recordings().isEmpty());
    QVERIFY(m_telemetry->readLiveTiles(QDateTime::currentDateTimeUtc(), 60).isEmpty());
    if (action == u"server-gone")
        QVERIFY(m_sound.start());

    if (ours)
        QCOMPARE(ours->text(), QString());
    const QString fieldText = m_target->field(field);
    if (inserted == u"speech") {
        QVERIFY2(sharedWords(fieldText, phrase) >= 1,
                 qPrintable(fieldText + QStringLiteral(" | toast: ") + model->toastMessage().value_or(QString())));
    } else if (inserted == u"whisper") {
        QCOMPARE(fieldText, whisperText);
    } else {
        QCOMPARE(fieldText, QString());
    }

    const QList<DictationHistoryItem> stored = VoiceStorageService(storeFolder()).loadHistory();
    if (storedEngine.isEmpty()) {
        QCOMPARE(model->history(), QList<DictationHistoryItem>{earlier});
        QCOMPARE(zidiReadFile(storeFolder() + QStringLiteral("/history.json")), historyBefore);
    } else {
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(1), earlier);
        QCOMPARE(rawValue(stored.constFirst().engine), storedEngine);
        QCOMPARE(stored.constFirst().targetAppName, std::optional<QString>(QStringLiteral("zidi_injection_target")));
        QCOMPARE(model->history(), stored);
    }
    if (!toast.isEmpty())
        QCOMPARE(model->toastMessage(), std::optional(toast));
    if (!logLine.isEmpty())
        QVERIFY2(logged(logLine), qPrintable(logLine));
    if (engine == u"whisper" && whisperMode.isEmpty()) {
        const QByteArray arguments = zidiReadFile(m_environment->root() + QStringLiteral("/whisper-args"));
        QVERIFY2(arguments.contains(QByteArray(QByteArray("arg=") + settings.whisperModelPath.toUtf8())), arguments.constData());
    }

    // A finished dictation's HUD goes 0.9 s after the insertion; every other
    // end hides it at once.
    if (model->dictationStatus().kind() == DictationStatus::Kind::injected) {
        // Text that only reached the clipboard is not called inserted.
        QCOMPARE(model->dictationStatus().isCopiedToClipboardOnly(), inserted.isEmpty());
        QCOMPARE(hud, QList<bool>{true});
        m_clock.advance(0.9);
        QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    }
    QCOMPARE(hud, (QList<bool>{true, false}));
    // Finished, and its recogniser let go of, while that is still held.
    if (action == u"held")
        QVERIFY(held.isHeld());
}

// A password is never written to the disk, not even until the finish
// learns it is one: the dictation started in a password field (its program
// also stopped from the start until the text is ready, so that the field's
// name comes last), or started in a plain field and finished in the
// password field. Every history file in the data folder (the list and the
// temporary file written before it) is read over and over from the start
// until the finish is over, and so is the list the model saves: none ever
// holds a word of it.
void tst_DictationRoad::passwordNeverReachesTheDisk_data()
{
    QTest::addColumn<QString>("startedIn");
    QTest::addColumn<QString>("finishedIn");
    QTest::addColumn<bool>("stoppedAtTheStart");
    QTest::newRow("password field") << "password" << "password" << false;
    QTest::newRow("password field, its program stopped at the start") << "password" << "password" << true;
    QTest::newRow("plain field, finished in the password field") << "plain" << "password" << false;
}

void tst_DictationRoad::passwordNeverReachesTheDisk()
{
    QFETCH(QString, startedIn);
    QFETCH(QString, finishedIn);
    QFETCH(bool, stoppedAtTheStart);
    const QByteArray word = "Tangerine";
    const DictationHistoryItem earlier{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC),
                                       QStringLiteral("earlier"), QStringLiteral("Earlier."), 1.0,
                                       VoiceLanguageMode::english, TranscriptionEngineKind::appleOnDevice, std::nullopt};
    VoiceStorageService(storeFolder()).saveHistory({earlier});
    const QByteArray historyBefore = zidiReadFile(storeFolder() + QStringLiteral("/history.json"));

    std::atomic<bool> watching = true;
    std::atomic<int> looks = 0;
    std::atomic<bool> seen = false;
    std::thread watcher([&, folder = storeFolder()] {
        while (watching) {
            for (const QString &name : QDir(folder).entryList({QStringLiteral("history*")}, QDir::Files))
                seen = seen || zidiReadFile(folder + u'/' + name).contains(word);
            ++looks;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto stopWatching = qScopeGuard([&] {
        watching = false;
        watcher.join();
    });
    const auto target = pid_t(m_target->pid());
    const auto letGo = qScopeGuard([target] { ::kill(target, SIGCONT); });

    m_target->send("clear " + startedIn.toLatin1());
    m_target->send("clear " + finishedIn.toLatin1());
    QVERIFY(m_target->focus(startedIn));
    auto session = std::make_shared<ScriptedLiveSession>();
    session->finalText = QString::fromLatin1("Correct " + word + " battery staple");
    const auto model = makeModel([session] { return session; });
    // Every save writes the list the model holds, whatever it saves it for:
    // the words are never among it, however soon they would leave it.
    bool listed = false;
    connect(model.get(), &VoiceStudioViewModel::historyChanged, this, [&] {
        for (const DictationHistoryItem &item : model->history())
            listed = listed || item.finalText.contains(QString::fromLatin1(word));
    });
    if (stoppedAtTheStart)
        QCOMPARE(::kill(target, SIGSTOP), 0);
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    if (finishedIn != startedIn)
        QVERIFY(m_target->focus(finishedIn));
    model->toggleDictation();
    if (stoppedAtTheStart) {
        // The text is ready and waits on the field's name.
        QTRY_VERIFY_WITH_TIMEOUT(model->isInsertingDictation(), DictationTest::recognitionWaitMs);
        const int before = looks;
        QTRY_VERIFY_WITH_TIMEOUT(looks > before + 2, DictationTest::recognitionWaitMs);
        QCOMPARE(::kill(target, SIGCONT), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
    QVERIFY(!model->isInsertingDictation());
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("Secure text field skipped — copied to clipboard.")));
    const int after = looks;
    QTRY_VERIFY_WITH_TIMEOUT(looks > after + 2, DictationTest::recognitionWaitMs);
    QVERIFY2(!listed, "the history listed the password");
    QVERIFY2(!seen, "a history file held the password");
    QCOMPARE(zidiReadFile(storeFolder() + QStringLiteral("/history.json")), historyBefore);
    QCOMPARE(model->history(), QList<DictationHistoryItem>{earlier});
    QCOMPARE(m_target->field(startedIn), QString());
    QCOMPARE(m_target->field(finishedIn), QString());
}

// The recogniser showed a guess on the way ("Shah" for a chord) and then
// judged the utterance to hold no speech: its final text is empty, and that
// is what the dictation heard. Nothing is typed or kept.
void tst_DictationRoad::emptyFinalTypesNoPartial()
{
    m_target->send("clear plain");
    QVERIFY(m_target->focus(QStringLiteral("plain")));
    auto session = std::make_shared<ScriptedLiveSession>();
    const auto model = makeModel([session] { return session; });
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    session->partial(QStringLiteral("Shah"));
    QTRY_COMPARE(model->livePartialTranscript(), QStringLiteral("Shah"));
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("No speech detected.")));
    QVERIFY(model->history().isEmpty());
    QVERIFY(recordings().isEmpty());
    QCOMPARE(m_target->field(QStringLiteral("plain")), QString());
    QVERIFY(logged(QStringLiteral("Dictation finished with no speech recognised")));
}

// The shortcut or a dictate link while the last dictation's text is still
// on its way (here, the recogniser still working on it): no second
// dictation starts over it, and the user is told why where they look.
// Once the text is in, a start starts.
void tst_DictationRoad::startWhileTheLastIsFinishingSaysWhy_data()
{
    QTest::addColumn<bool>("toggled"); // the shortcut, else a dictate link
    QTest::newRow("shortcut") << true;
    QTest::newRow("dictate link") << false;
}

void tst_DictationRoad::startWhileTheLastIsFinishingSaysWhy()
{
    QFETCH(bool, toggled);
    m_target->send("clear plain");
    QVERIFY(m_target->focus(QStringLiteral("plain")));
    auto session = std::make_shared<ScriptedLiveSession>();
    session->finalText = QStringLiteral("held back");
    session->holdFinal = true;
    const auto model = makeModel([session] { return session; });
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    model->toggleDictation();
    QTRY_COMPARE(model->dictationStatus().kind(), DictationStatus::Kind::transcribing);
    QSignalSpy refused(model.get(), &VoiceStudioViewModel::dictationStartRefused);
    if (toggled)
        model->toggleDictation();
    else
        model->startDictation();
    QCOMPARE(refused.size(), 1);
    const QString message = refused.constFirst().constFirst().toString();
    QVERIFY2(message.contains(QLatin1String("still being finished")), qPrintable(message));
    QCOMPARE(model->toastMessage(), std::optional(message));
    QCOMPARE(model->dictationStatus().kind(), DictationStatus::Kind::transcribing);
    session->releaseFinal();
    QTRY_VERIFY_WITH_TIMEOUT(m_target->field(QStringLiteral("plain")).contains(QLatin1String("eld back")),
                             DictationTest::recognitionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    model->cancelDictation();
}

// A recogniser given up on at the stop before it had heard anything: the
// user is told it stopped responding, not that there was no speech.
void tst_DictationRoad::stalledRecogniserThatHeardNothingSaysSo()
{
    auto session = std::make_shared<ScriptedLiveSession>();
    session->stalled = true;
    const auto model = makeModel([session] { return session; });
    QList<bool> hud;
    model->onHUDVisibilityRequested = [&](bool visible) { hud.append(visible); };
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
    QCOMPARE(model->toastMessage(),
             std::optional(QStringLiteral("Speech recognition stopped responding before it heard anything. "
                                          "Please dictate again.")));
    QVERIFY(model->toastIsError());
    QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    QCOMPARE(hud, (QList<bool>{true, false}));
    QVERIFY(model->history().isEmpty());
    QVERIFY(recordings().isEmpty());
    QVERIFY(logged(QStringLiteral("Live speech stopped responding; finishing with what it had heard")));
}

void tst_DictationRoad::recogniserStartFailureIsAnError()
{
    auto session = std::make_shared<ScriptedLiveSession>();
    session->startError = QStringLiteral("No recogniser for tr-TR.");
    const auto model = makeModel([session] { return session; });
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus(), DictationStatus::error(*session->startError), 10000);
    QCOMPARE(model->toastMessage(), session->startError);
    QVERIFY(model->toastIsError());
    QVERIFY(logged(QStringLiteral("PocketSphinx live session failed to start: No recogniser for tr-TR.")));
    // Nothing was recorded, and the next press starts afresh.
    QVERIFY(recordings().isEmpty());
    QVERIFY(!model->isStartingCapture());
}

void tst_DictationRoad::accessibilityOffAsksOnceToTurnItOn()
{
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(false));
    const auto restore = qScopeGuard([] { ZidiInjectionTarget::setAccessibilityEnabled(true); });
    m_target->send("clear plain");
    QVERIFY(m_target->focus(QStringLiteral("plain")));
    auto session = std::make_shared<ScriptedLiveSession>();
    session->finalText = QStringLiteral("ship the build");
    const auto model = makeModel([session] { return session; });
    int asked = 0;
    model->onAccessibilityConfirmationRequested = [&] { ++asked; };

    for (const int expectedAsks : {1, 1}) {
        model->toggleDictation();
        QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
        model->toggleDictation();
        QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
        QCOMPARE(model->dictationStatus(), DictationStatus::copiedToClipboard());
        QCOMPARE(model->toastMessage(),
                 std::optional(QStringLiteral("Accessibility permission needed for auto-insert — copied to clipboard.")));
        // Asked after the first such dictation only, not after every one
        // (once the accessibility bus has answered).
        QTRY_COMPARE_WITH_TIMEOUT(asked, expectedAsks, 10000);
        m_clock.advance(VoiceStudioViewModel::hudDismissSeconds);
    }
    QCOMPARE(m_target->field(QStringLiteral("plain")), QString());
}

void tst_DictationRoad::unheardLanguageSaysWhatToDo_data()
{
    QTest::addColumn<VoiceLanguageMode>("language");
    QTest::addColumn<QByteArray>("systemLanguage");
    QTest::addColumn<ZidiLanguage>("interface");
    QTest::addColumn<QString>("message");

    QTest::newRow("Turkish chosen") << VoiceLanguageMode::turkish << QByteArray() << ZidiLanguage(ZidiLanguage::en)
                                    << "PocketSphinx speech recognizer is currently unavailable for locale tr-TR. "
                                       "Choose English, or set up Whisper in Dictionary & Engine.";
    QTest::newRow("auto on a Turkish system")
        << VoiceLanguageMode::automatic << QByteArray("tr_TR") << ZidiLanguage(ZidiLanguage::tr)
        << "tr-TR dili için PocketSphinx konuşma tanıma şu anda kullanılamıyor. İngilizce'yi seçin veya Sözlük & "
           "Motor bölümünde Whisper'ı kurun.";
}

// PocketSphinx itself, which has only the English model here.
void tst_DictationRoad::unheardLanguageSaysWhatToDo()
{
    QFETCH(VoiceLanguageMode, language);
    QFETCH(QByteArray, systemLanguage);
    QFETCH(ZidiLanguage, interface);
    QFETCH(QString, message);

    m_environment->set("LANGUAGE", systemLanguage);
    VoiceSettings settings;
    settings.language = language;
    VoiceStorageService(storeFolder()).saveSettings(settings);
    const auto model = makeModel();
    model->setLanguage(interface);
    // The shell shows the reason where the user looks when no window of ours does.
    QSignalSpy refused(model.get(), &VoiceStudioViewModel::dictationStartRefused);
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus(), DictationStatus::error(message), 10000);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.constFirst().constFirst().toString(), message);
    QCOMPARE(model->toastMessage(), std::optional(message));
    QVERIFY(model->toastIsError());
    QVERIFY(recordings().isEmpty());
    QVERIFY(!model->isStartingCapture());
}

// A stop that comes while the dictation is still being started (the
// shortcut pressed twice quickly, a stop link right after a dictate link) is
// the user's stop: the start goes no further, no recorder is left running,
// nothing is typed or kept, and the next dictation works. Also while the
// sound server is held still, so the start's first answer comes only after
// the stop.
void tst_DictationRoad::stopWhileStartingEndsTheStart_data()
{
    QTest::addColumn<bool>("toggled"); // the shortcut twice, else a start and a stop
    QTest::addColumn<bool>("held");    // the sound server held still across the stop
    QTest::newRow("toggled twice") << true << false;
    QTest::newRow("toggled twice, sound server held") << true << true;
    QTest::newRow("started and stopped") << false << false;
    QTest::newRow("started and stopped, sound server held") << false << true;
}

void tst_DictationRoad::stopWhileStartingEndsTheStart()
{
    QFETCH(bool, toggled);
    QFETCH(bool, held);
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    settings.preferredEngine = TranscriptionEngineKind::whisperCLI;
    settings.whisperModelPath = m_whisper.modelPath();
    VoiceStorageService(storeFolder()).saveSettings(settings);
    m_environment->set("WHISPER_FIXTURE_MODE", "");
    m_target->send("clear plain");
    QVERIFY(m_target->focus(QStringLiteral("plain")));
    const auto model = makeModel();
    QList<bool> hud;
    model->onHUDVisibilityRequested = [&](bool visible) { hud.append(visible); };

    if (held)
        m_sound.freeze(true);
    auto goOn = qScopeGuard([this] { m_sound.freeze(false); });
    if (toggled) {
        model->toggleDictation();
        model->toggleDictation();
    } else {
        model->startDictation();
        model->stopDictationAndFinalize();
    }
    QVERIFY(!model->isStartingCapture());
    QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    QCOMPARE(model->toastMessage(), std::optional(QStringLiteral("No speech detected.")));
    QVERIFY(logged(QStringLiteral("Dictation stopped before its capture started")));
    goOn.dismiss();
    m_sound.freeze(false);

    // The start's answers, once they come, change nothing.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(AudioTest::soundServerWaitMs));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(model->dictationStatus(), DictationStatus(DictationStatus::Kind::idle));
    QVERIFY(!model->isStartingCapture());
    QVERIFY(recordings().isEmpty());
    QVERIFY(!hud.contains(true));
    QVERIFY(model->history().isEmpty());
    QVERIFY(m_telemetry->readLiveTiles(QDateTime::currentDateTimeUtc(), 60).isEmpty());

    // The next dictation records, and its text is typed and kept.
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    QCOMPARE(recordings().size(), 1);
    model->toggleDictation();
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::injected,
                              DictationTest::recognitionWaitMs);
    QCOMPARE(m_target->field(QStringLiteral("plain")), whisperText);
    QCOMPARE(VoiceStorageService(storeFolder()).loadHistory().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
    QVERIFY(recordings().isEmpty());
}

// The microphone's stream opens, but its audio may not flow yet: a source
// waking from its suspend after a cold launch sent nothing for a second or
// more. Until audio comes the dictation is still starting and the HUD does
// not say "Speak now" (it used to, while what was said meanwhile was lost);
// from then on every sample reaches the recogniser, so the phrase said at
// once is typed whole. A microphone that never sends ends the start with
// its reason, keeping nothing.
void tst_DictationRoad::listensOnlyOnceTheMicrophoneSends_data()
{
    QTest::addColumn<bool>("sends");
    QTest::newRow("its audio comes") << true;
    QTest::newRow("nothing ever comes") << false;
}

void tst_DictationRoad::listensOnlyOnceTheMicrophoneSends()
{
    QFETCH(bool, sends);
    AudioTest::PrivateSoundServer quiet;
    QVERIFY(quiet.start(AudioTest::PrivateSoundServer::Layout::PipeMicrophone));
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    VoiceStorageService(storeFolder()).saveSettings(settings);
    m_target->send("clear plain");
    QVERIFY(m_target->focus(QStringLiteral("plain")));
    const auto model = makeModel();
    QList<bool> hud;
    model->onHUDVisibilityRequested = [&](bool visible) { hud.append(visible); };
    QSignalSpy refused(model.get(), &VoiceStudioViewModel::dictationStartRefused);

    model->toggleDictation();
    // The stream is open once the server lists it as this process's.
    const QString ours = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    const auto streamOpen = [&ours] {
        QByteArray listed;
        return ZidiSpeechFixtures::run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")},
                                       &listed)
            && listed.contains(ours.toUtf8());
    };
    QTRY_VERIFY_WITH_TIMEOUT(streamOpen(), AudioTest::soundServerWaitMs);
    QVERIFY(model->isStartingDictation());
    QVERIFY(model->dictationStatus().kind() != DictationStatus::Kind::listening);
    QVERIFY(hud.isEmpty());

    if (!sends) {
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, AudioTest::soundServerWaitMs);
        QCOMPARE(model->dictationStatus().kind(), DictationStatus::Kind::error);
        QVERIFY(model->toastIsError());
        QVERIFY2(model->toastMessage().value_or(QString()).contains(QStringLiteral("sent no audio")),
                 qPrintable(model->toastMessage().value_or(QString())));
        QVERIFY(!model->isStartingDictation());
        QVERIFY(!hud.contains(true));
        QVERIFY(recordings().isEmpty());
        QVERIFY(model->history().isEmpty());
        return;
    }

    const QByteArray wav = zidiReadFile(m_fixtures.filePath(QStringLiteral("speech.wav")));
    QVERIFY(wav.size() > 44);
    std::optional<AudioTest::PacedMicrophone> microphone(std::in_place, quiet.microphonePipe(), wav.mid(44));
    QTRY_COMPARE_WITH_TIMEOUT(model->dictationStatus().kind(), DictationStatus::Kind::listening,
                              AudioTest::soundServerWaitMs);
    QCOMPARE(hud, QList<bool>{true});
    QCOMPARE(recordings().size(), 1);
    const QString recording = storeFolder() + QStringLiteral("/recordings/") + recordings().constFirst();
    QTRY_VERIFY_WITH_TIMEOUT(AudioTest::recordedWhole(recording, *m_spoken), AudioTest::soundServerWaitMs);
    model->toggleDictation();
    microphone.reset();
    QTRY_COMPARE_WITH_TIMEOUT(model->m_runningFinishes, 0, DictationTest::recognitionWaitMs);
    const QString typed = m_target->field(QStringLiteral("plain"));
    QCOMPARE(sharedWords(typed, phrase), sharedWords(phrase, phrase));
    QCOMPARE(refused.size(), 0);
}

QTEST_MAIN(tst_DictationRoad)
#include "tst_DictationRoad.moc"
