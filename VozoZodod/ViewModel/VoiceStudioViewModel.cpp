#include "VoiceStudioViewModel.h"

#include "VozoZodod/ViewModel/PocketSphinxLiveSpeechSession.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel_p.h"

#include "ZidiBuildInfo.h"
#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "VozoZododCore/LiveTile/VoiceLiveTileBuilder.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "VozoZododCore/TextInjectionService/TextInjectionService.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/Foundation/ZidiOnPool.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/Permissions/ZidiAccessibilitySwitch.h"
#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Process/ZidiProcessCancellation.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <cmath>

namespace {

const QString dictationCategory = QStringLiteral("dictation");
const QString speechCategory = QStringLiteral("speech");
const QString vadCategory = QStringLiteral("vad");
const QString whisperCategory = QStringLiteral("whisper");
const QString permissionsCategory = QStringLiteral("permissions");

// scheme://host:port of an endpoint, the port written out; empty when the
// text is no URL with a host.

QList<float> restingBars()
{
    return QList<float>(VoiceStudioViewModel::waveformBarCount, VoiceStudioViewModel::restingBarValue);
}

// A double as the shortest decimal that reads back the same, always with a
// fractional part: 2 gives "2.0", 1.5 gives "1.5".
QString decimalText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString noSpeechText(ZidiLanguage language)
{
    return zidiText(QStringLiteral("No speech detected."), QStringLiteral("Konuşma algılanmadı."), language);
}

// A dictation's recording goes as any write to the data folder does: only
// while the folder's lock is ours. Left there, it is swept as a dictation
// that never finished by the next copy that holds the lock.
void removeFile(const std::optional<QString> &path)
{
    if (path && !path->isEmpty() && ZidiDataFolderGate::mayWrite(*path))
        QFile::remove(*path);
}

} // namespace

struct VoiceStudioViewModel::Finish
{
    explicit Finish(VoiceStudioViewModel *model) : owner(model) { ++owner->m_runningFinishes; }
    ~Finish()
    {
        if (owner)
            --owner->m_runningFinishes;
    }
    QPointer<VoiceStudioViewModel> owner;
    std::uint64_t generation = 0;
    std::shared_ptr<ZidiProcessCancellation> whisperCancellation;
    std::optional<QString> wav;
    std::shared_ptr<LiveSpeechSession> live;
    std::optional<QString> targetAppName;
    // The element the dictation was started in (TextInjectionService::dictatedElement).
    QFuture<TextInjectionDictatedElement> dictatedElement;
    // The window the user was working in at the finish: the text is typed there.
    std::optional<quint32> usersWindow;
    double recordedSeconds = 0.0;
    bool useWhisper = false;
    // The recogniser stopped getting on and was given up on at the limit.
    bool recognizerStalled = false;
    std::optional<AudioCaptureError> captureError;
    QString raw;
    TranscriptionEngineKind engine = TranscriptionEngineKind::appleOnDevice;
    QString text;
    // Kept in the history only once the injection's verdict says the text
    // is no password's: until then it is in memory alone.
    DictationHistoryItem item;
    int wordCount = 0;
    bool usedAI = false;
};

VoiceStudioViewModel::VoiceStudioViewModel(std::unique_ptr<VoiceStorageService> storage, QObject *parent)
    : VoiceStudioViewModel(VoiceStudioServices{std::move(storage), {}, {}, {}, nullptr, nullptr, nullptr, {}, {}, {}}, parent)
{
}

VoiceStudioViewModel::VoiceStudioViewModel(VoiceStudioServices services, QObject *parent)
    : QObject(parent), m_language(ZidiLanguage::current()), m_liveWaveformBars(restingBars())
{
    m_audioCapture = services.audioCapture ? std::move(services.audioCapture) : std::make_unique<AudioCaptureService>();
    m_injector = services.injector ? std::move(services.injector) : std::make_unique<TextInjectionService>();
    // While the text waits on the program holding the user's old clipboard,
    // the waveform panel says so instead of only turning.
    connect(m_injector.get(), &TextInjectionService::waitingForPreviousClipboard, this, [this](bool waiting) {
        if (waiting && m_dictationStatus.kind() == DictationStatus::Kind::polishing)
            setDictationStatus(DictationStatus::waitingForPreviousClipboard());
        else if (!waiting && m_dictationStatus.isWaitingForPreviousClipboard())
            setDictationStatus(DictationStatus::Kind::polishing);
    });
    m_transcription =
        services.transcription ? std::move(services.transcription) : std::make_unique<TranscriptionService>();
    m_logger = services.logger ? services.logger : &ZidiAppLogger::shared(QStringLiteral(ZIDI_APP_NAME));
    m_clock = services.clock ? services.clock : &ZidiTimerSource::system();
    m_telemetry = services.telemetry ? services.telemetry : &ZidiSuiteTelemetryBus::shared();
    // The recogniser's final-text limit is one of our waits: on our clock.
    m_makeLiveSession = services.makeLiveSession ? std::move(services.makeLiveSession) : [clock = m_clock] {
        return std::shared_ptr<LiveSpeechSession>(std::make_shared<PocketSphinxLiveSpeechSession>(clock));
    };
    m_chooseModelFile = services.chooseModelFile ? std::move(services.chooseModelFile)
                                                 : [](const QString &title) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(nullptr, title);
        return path.isEmpty() ? std::nullopt : std::optional(path);
    };
    m_chooseExportFile = services.chooseExportFile ? std::move(services.chooseExportFile)
                                                   : [](const QString &defaultFileName,
                                                        const QStringList &filters) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(nullptr, QString(), defaultFileName, filters.join(u";;"));
        return path.isEmpty() ? std::nullopt : std::optional(path);
    };
    m_storage = services.storage ? std::move(services.storage) : std::make_unique<VoiceStorageService>();

    m_settings = m_storage->loadSettings();
    m_dictionary = m_storage->loadDictionary();
    m_history = m_storage->loadHistory();
    m_meetings = m_storage->loadMeetings();
    noteWritten(UnsavedData::Kind::history);
    noteWritten(UnsavedData::Kind::meeting);
    // Meetings stored before notes were placed by their time may hold one
    // before the sentence it was typed during; they are written in order at
    // the next save.
    for (MeetingSession &meeting : m_meetings)
        VoiceTextProcessor::putInTimeOrder(meeting.segments);
    recoverUnfinishedMeeting();
    if (!m_meetings.isEmpty())
        m_selectedMeetingID = m_meetings.constFirst().id;
    m_whisperStatus = m_transcription->inspectWhisperEnvironment(m_settings.whisperModelPath, m_storage->modelsDirectory());
    checkStoredAPIKeyInBackground();
    refreshPermissions();

    connectAudioCapture();
}

void VoiceStudioViewModel::connectAudioCapture()
{
    connect(m_audioCapture.get(), &AudioCaptureService::captureFailed, this,
            &VoiceStudioViewModel::handleCaptureFailed);
    connect(m_audioCapture.get(), &AudioCaptureService::waitingForAudioChanged, this,
            &VoiceStudioViewModel::handleMeetingWaitingForAudio);
    connect(m_audioCapture.get(), &AudioCaptureService::firstAudioArrived, this,
            &VoiceStudioViewModel::startListening);
}

VoiceStudioViewModel::~VoiceStudioViewModel()
{
    // A stopped meeting whose recording still finishes is stored with what
    // it has, as its stop would have.
    closeFinishingMeeting();
    // The audio thread calls into this object: stop it before anything else goes.
    m_audioCapture.reset();
    m_finishingCapture.reset();
    // A meeting still heard from its recording is left transcribing for
    // the next launch.
    stopHearingMeetings();
}

// ---- Published setters ----------------------------------------------------

void VoiceStudioViewModel::setSelectedTab(VoiceStudioTab tab)
{
    assign(m_selectedTab, tab, &VoiceStudioViewModel::selectedTabChanged);
}

void VoiceStudioViewModel::setLanguage(ZidiLanguage language)
{
    const std::optional<QString> shownFailure = saveFailureText();
    assign(m_language, language, &VoiceStudioViewModel::languageChanged);
    followSaveFailure(shownFailure);
}

void VoiceStudioViewModel::setSettings(const VoiceSettings &settings)
{
    assign(m_settings, settings, &VoiceStudioViewModel::settingsChanged);
}

void VoiceStudioViewModel::setSelectedMeetingID(std::optional<QUuid> id)
{
    assign(m_selectedMeetingID, id, &VoiceStudioViewModel::selectedMeetingIDChanged);
}

void VoiceStudioViewModel::setDictationStatus(const DictationStatus &status)
{
    assign(m_dictationStatus, status, &VoiceStudioViewModel::dictationStatusChanged);
}

void VoiceStudioViewModel::setLivePartialTranscript(const QString &text)
{
    assign(m_livePartialTranscript, text, &VoiceStudioViewModel::livePartialTranscriptChanged);
}

void VoiceStudioViewModel::setHistory(const QList<DictationHistoryItem> &history)
{
    assign(m_history, history, &VoiceStudioViewModel::historyChanged);
}

void VoiceStudioViewModel::setDictionary(const QList<DictionaryReplacement> &dictionary)
{
    assign(m_dictionary, dictionary, &VoiceStudioViewModel::dictionaryChanged);
}

void VoiceStudioViewModel::setIsMeetingRecording(bool recording)
{
    assign(m_isMeetingRecording, recording, &VoiceStudioViewModel::isMeetingRecordingChanged);
}

void VoiceStudioViewModel::requestHUD(bool visible)
{
    if (onHUDVisibilityRequested)
        onHUDVisibilityRequested(visible);
}

// ---- Lifecycle ------------------------------------------------------------

void VoiceStudioViewModel::shutdown()
{
    // Called once the event loop has ended: nothing from here on may wait
    // for it or leave work to it.
    m_hasShutDown = true;
    cancelDictation();
    stopMeeting();
    closeFinishingMeeting();
    // A stopped meeting is already stored: quitting does not wait for the
    // whisper tool to fill its transcript.
    for (const std::shared_ptr<ZidiProcessCancellation> &cancellation : std::as_const(m_meetingWhisperCancellations))
        cancellation->cancel();
    finishMeetingsAtQuit();
    stopElapsedTimer();
    saveUnsavedAtQuit();
    publishLiveTile();
}

// ---- Dictation ------------------------------------------------------------

void VoiceStudioViewModel::toggleDictation()
{
    // Pressed again while the start still waits for its answers: the user
    // means stop, however slow the start is.
    if (isStartingDictation()) {
        stopDictationAndFinalize();
        return;
    }
    switch (m_dictationStatus.kind()) {
    case DictationStatus::Kind::listening:
        stopDictationAndFinalize();
        return;
    case DictationStatus::Kind::transcribing:
    case DictationStatus::Kind::polishing:
        refuseWhileFinishing();
        return;
    case DictationStatus::Kind::idle:
    case DictationStatus::Kind::injected:
    case DictationStatus::Kind::error:
        startDictation();
        return;
    }
}

void VoiceStudioViewModel::startDictation()
{
    if (m_isMeetingRecording) {
        refuseDuringMeeting();
        return;
    }
    // A second start (a dictate link) while the first still waits for its
    // answers would start a second recorder over the first one's file.
    if (m_dictationStatus.isActive() || m_isStartingCapture) {
        const DictationStatus::Kind kind = m_dictationStatus.kind();
        if (kind == DictationStatus::Kind::transcribing || kind == DictationStatus::Kind::polishing)
            refuseWhileFinishing();
        return;
    }
    // A stopped meeting still reading what the server held reads on with
    // its own recorder (meetingCapture()).
    m_hudDismissTask.reset();
    m_dictationTargetAppName = m_injector->frontmostTargetAppName();
    m_dictationElement = m_injector->dictatedElement();
    m_isStartingCapture = true;
    const std::uint64_t generation = m_dictationGeneration;
    // The query the permission parts may have under way answers this too.
    zidiWhenEnded(AudioCaptureService::querySoundServer(), this,
                  [this, generation](const std::optional<SoundServerState> &state) {
                      if (state)
                          publishSoundServerState(*state);
                      continueStartAfterMicrophone(generation,
                                                   state && AudioCaptureService::mayRecord(state->microphone));
                  });
}

void VoiceStudioViewModel::refuseDuringMeeting()
{
    const QString message = zidiText(QStringLiteral("Stop active meeting recording before push-to-talk dictation."),
                                     QStringLiteral("Dikte başlatmadan önce aktif toplantı kaydını durdurun."),
                                     m_language);
    showToast(message, true);
    Q_EMIT dictationStartRefused(message);
}

void VoiceStudioViewModel::refuseWhileFinishing()
{
    // The last dictation's text is not in yet (it is being recognised, or
    // waits for the window it goes to): a new one would record over it.
    const QString message = zidiText(QStringLiteral("The last dictation is still being finished — start again once "
                                                    "its text is in."),
                                     QStringLiteral("Son dikte hâlâ tamamlanıyor — metni yerine geçince yeniden "
                                                    "başlatın."),
                                     m_language);
    showToast(message, true);
    Q_EMIT dictationStartRefused(message);
}

void VoiceStudioViewModel::refuseStart(const QString &message)
{
    m_isStartingCapture = false;
    setDictationStatus(DictationStatus::error(message));
    showToast(message, true);
    Q_EMIT dictationStartRefused(message);
}

void VoiceStudioViewModel::continueStartAfterMicrophone(std::uint64_t generation, bool granted)
{
    if (!isCurrent(generation))
        return;
    refreshPermissions();
    if (!granted) {
        refuseStart(AudioCaptureError{AudioCaptureError::Kind::microphonePermissionDenied, {}}.description(m_language));
        return;
    }
    const bool whisperPreferred = m_settings.preferredEngine == TranscriptionEngineKind::whisperCLI;
    const bool useWhisper = whisperPreferred && m_whisperStatus.isReady();
    if (whisperPreferred && !useWhisper) {
        m_logger->warn(QStringLiteral("Whisper CLI selected but not ready; using PocketSphinx fallback."),
                       dictationCategory);
        showToast(zidiText(QStringLiteral("Whisper CLI or model missing — falling back to PocketSphinx."),
                           QStringLiteral("Whisper CLI veya model eksik — PocketSphinx kullanılıyor."), m_language),
                  false);
    }
    zidiWhenFinished(TranscriptionService::requestSpeechAuthorization(), this, false,
                 [this, generation, useWhisper](bool speechGranted) {
                     continueStartAfterSpeech(generation, useWhisper, speechGranted);
                 });
}

void VoiceStudioViewModel::continueStartAfterSpeech(std::uint64_t generation, bool useWhisper, bool speechGranted)
{
    if (!isCurrent(generation))
        return;
    refreshPermissions();
    if (useWhisper || speechGranted) {
        beginDictationCapture(useWhisper, speechGranted);
        return;
    }
    refuseStart(TranscriptionError::speechPermissionDenied().description(m_language));
}

std::optional<QString> VoiceStudioViewModel::unheardLanguageNotice() const
{
    if (LiveAppleSpeechSession::supportsLanguage(m_settings.language))
        return std::nullopt;
    return TranscriptionError::recognizerUnavailable(speechLocaleIdentifier(m_settings.language)).description(m_language)
        + QLatin1Char(' ')
        + zidiText(QStringLiteral("Choose English, or set up Whisper in Dictionary & Engine."),
                   QStringLiteral("İngilizce'yi seçin veya Sözlük & Motor bölümünde Whisper'ı kurun."), m_language);
}

QStringList VoiceStudioViewModel::contextualStrings() const
{
    QStringList strings;
    for (const DictionaryReplacement &entry : m_dictionary) {
        if (strings.size() == maxContextualStrings)
            break;
        strings.append(entry.replacement);
    }
    return strings;
}

void VoiceStudioViewModel::beginDictationCapture(bool useWhisperEngine, bool liveSpeechAvailable)
{
    // A meeting may have started while the permission answers were awaited.
    if (m_isMeetingRecording) {
        m_isStartingCapture = false;
        refuseDuringMeeting();
        return;
    }
    const std::uint64_t generation = m_dictationGeneration;
    setLivePartialTranscript(QString());
    assign(m_dictationElapsedSeconds, 0.0, &VoiceStudioViewModel::dictationElapsedSecondsChanged);
    m_dictationStartedAt = m_clock->monotonicSeconds();
    m_vadTracker = VoiceActivityTracker(m_settings.vadSilenceThresholdDb, m_settings.vadSilenceTimeoutSeconds,
                                        waveformBarCount);
    const QString url = m_storage->makeRecordingURL(QStringLiteral("dictation"));
    m_dictationWAVURL = url;

    std::shared_ptr<LiveSpeechSession> live;
    if (liveSpeechAvailable && m_makeLiveSession) {
        live = m_makeLiveSession();
        const QPointer<VoiceStudioViewModel> self(this);
        // Recogniser callbacks come on its own threads; each hops to the GUI
        // thread and is dropped when its dictation is no longer the current one.
        auto onPartial = [self, generation](const QString &text) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, text] {
                    if (self && self->isCurrent(generation)
                        && self->m_dictationStatus.kind() == DictationStatus::Kind::listening)
                        self->setLivePartialTranscript(text);
                },
                Qt::QueuedConnection);
        };
        auto onError = [self, generation](const QString &message) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, message] {
                    if (self && self->isCurrent(generation))
                        self->m_logger->warn(QStringLiteral("Live speech notice: ") + message, speechCategory);
                },
                Qt::QueuedConnection);
        };
        const ZidiExpected<bool, QString> started =
            live->start(m_settings.language, contextualStrings(), std::move(onPartial), std::move(onError));
        if (started) {
            m_logger->info(QStringLiteral("Dictation live speech started (onDevice=")
                               + (*started ? QStringLiteral("true") : QStringLiteral("false"))
                               + QStringLiteral(", locale=") + speechLocaleIdentifier(m_settings.language)
                               + QLatin1Char(')'),
                           dictationCategory);
        } else {
            m_logger->warn(QStringLiteral("PocketSphinx live session failed to start: ") + started.error(),
                           speechCategory);
            live.reset();
            if (!useWhisperEngine) {
                refuseStart(unheardLanguageNotice().value_or(started.error()));
                return;
            }
        }
    }
    m_liveSpeechSession = live;

    auto onSpeechBuffer = [live](std::span<const float> samples) {
        if (live)
            live->appendAudioBuffer(samples);
    };
    auto onAudioSamples = [this](std::span<const float> samples, double duration) {
        handleIncomingAudioSamples(samples, duration, false);
    };
    // The server may take seconds to open the microphone, or not answer:
    // the dictation is still starting meanwhile, and a stop ends it there.
    zidiWhenEnded(
        m_audioCapture->startCaptureInBackground(url, false, std::move(onSpeechBuffer), std::move(onAudioSamples)),
        this, [this, generation, live](const std::optional<AudioCaptureService::StartOutcome> &captured) {
            if (!isCurrent(generation))
                return;
            if (!captured) {
                // Another start or a stop took the recorder meanwhile.
                cancelDictation();
                return;
            }
            if (!*captured) {
                m_isStartingCapture = false;
                if (live)
                    live->cancel();
                m_liveSpeechSession.reset();
                refuseStart(captured->error().description(m_language));
                return;
            }
            // The microphone is open, but its audio may not flow yet (a
            // source waking from its suspend sends nothing for a second or
            // more): the dictation is still starting until it does, and only
            // then says "Speak now". Every sample from then on reaches the
            // recogniser.
            m_awaitingFirstAudio = true;
        });
}

void VoiceStudioViewModel::startListening()
{
    if (!m_awaitingFirstAudio)
        return;
    m_awaitingFirstAudio = false;
    m_isStartingCapture = false;
    m_dictationStartedAt = m_clock->monotonicSeconds();
    m_logger->info(QStringLiteral("Dictation listening: the microphone's audio arrives"), dictationCategory);
    setDictationStatus(DictationStatus::Kind::listening);
    requestHUD(true);
    startElapsedTimer();
    publishLiveTile();
}

void VoiceStudioViewModel::stopDictationAndFinalize()
{
    if (isStartingDictation()) {
        // The microphone has not opened yet: nothing was heard, so there is
        // nothing to recognise, type or keep. The start goes no further (its
        // late answers belong to a dictation that is over), and the user is
        // told as after any dictation that heard no speech.
        m_logger->info(QStringLiteral("Dictation stopped before its capture started"), dictationCategory);
        cancelDictation();
        showToast(noSpeechText(m_language), false);
        return;
    }
    if (m_dictationStatus.kind() != DictationStatus::Kind::listening)
        return;
    // Read before anything of ours closes: where the focus follows the
    // pointer, the window manager hands it to whatever is under a popup
    // that goes.
    const std::optional<quint32> usersWindow = m_injector->lastForeignActiveWindow();
    // Nothing will be typed with Auto-Insert off: the user's windows are
    // left as they are.
    if (m_settings.autoInjectIntoActiveApp && onDictationFinishing)
        onDictationFinishing();
    stopElapsedTimer();
    setDictationStatus(DictationStatus::Kind::transcribing);
    publishLiveTile();
    // A busy machine's recogniser may take minutes more to work through
    // what was said, the panel showing "Transcribing…" all along: the log
    // tells a stop taken from one never seen.
    m_logger->info(QStringLiteral("Dictation stopped; finishing the recognition"), dictationCategory);
    finishDictation(m_audioCapture->stopCapture(), std::nullopt, usersWindow);
}

void VoiceStudioViewModel::handleCaptureFailed(const AudioCaptureError &error, const AudioCaptureStopResult &result)
{
    if (m_isMeetingRecording || isFinishingMeetingRecording()) {
        handleMeetingCaptureFailed(error, result);
        return;
    }
    if (m_awaitingFirstAudio) {
        // The microphone never sent anything: the start failed.
        m_logger->error(QStringLiteral("Dictation capture sent no audio: ") + error.description(ZidiLanguage::en),
                        dictationCategory);
        cancelDictation();
        refuseStart(error.description(m_language));
        return;
    }
    if (m_dictationStatus.kind() != DictationStatus::Kind::listening)
        return;
    // The recorder stopped by itself: keep what it recorded and finish as if
    // the user had stopped.
    m_logger->error(QStringLiteral("Dictation capture stopped: ") + error.description(ZidiLanguage::en),
                    dictationCategory);
    stopElapsedTimer();
    setDictationStatus(DictationStatus::Kind::transcribing);
    publishLiveTile();
    finishDictation(result, error, std::nullopt);
}

void VoiceStudioViewModel::finishDictation(const AudioCaptureStopResult &result,
                                           const std::optional<AudioCaptureError> &captureError,
                                           std::optional<quint32> usersWindow)
{
    auto finish = std::make_shared<Finish>(this);
    finish->usersWindow = usersWindow;
    finish->generation = m_dictationGeneration;
    finish->recordedSeconds = std::max({m_dictationElapsedSeconds, result.durationSeconds, 0.0});
    finish->wav = result.wavFilePath ? result.wavFilePath : m_dictationWAVURL;
    finish->live = std::exchange(m_liveSpeechSession, nullptr);
    finish->targetAppName = m_dictationTargetAppName;
    finish->dictatedElement = std::exchange(m_dictationElement, {});
    finish->captureError = captureError;
    m_finishingSession = finish->live;
    // Decided again now: the tool or its model may have gone since the start.
    finish->useWhisper = m_settings.preferredEngine == TranscriptionEngineKind::whisperCLI && m_whisperStatus.isReady();

    if (finish->useWhisper && finish->wav) {
        finish->whisperCancellation = std::make_shared<ZidiProcessCancellation>();
        m_activeWhisperCancellation = finish->whisperCancellation;
        zidiWhenFinished(m_transcription->transcribeWithWhisperCLI(*finish->wav, m_settings.language,
                                                               m_settings.whisperModelPath,
                                                               m_storage->modelsDirectory(), finish->whisperCancellation),
                     this, TranscriptionService::FileTranscription(zidiUnexpected(TranscriptionFailure())),
                     [this, finish](const TranscriptionService::FileTranscription &transcribed) {
                         finishAfterWhisper(finish, transcribed);
                     });
        return;
    }
    if (finish->live) {
        zidiWhenFinished(finish->live->finishAndAwaitFinalText(2.2), this, QString(), [this, finish](const QString &text) {
            finish->raw = text;
            finish->recognizerStalled = finish->live->recognizerStalled();
            finishAfterRecognition(finish);
        });
        return;
    }
    finishAfterRecognition(finish);
}

void VoiceStudioViewModel::finishAfterWhisper(const std::shared_ptr<Finish> &finish,
                                              const TranscriptionService::FileTranscription &result)
{
    if (m_activeWhisperCancellation == finish->whisperCancellation)
        m_activeWhisperCancellation.reset();
    if (!isCurrent(finish->generation)) {
        if (finish->live)
            finish->live->cancel();
        finishAfterRecognition(finish);
        return;
    }
    if (result) {
        if (finish->live)
            finish->live->cancel();
        finish->raw = *result;
        finish->engine = TranscriptionEngineKind::whisperCLI;
        finishAfterRecognition(finish);
        return;
    }
    m_logger->warn(QStringLiteral("Whisper CLI failed, falling back to PocketSphinx live transcript: ")
                       + result.error().description(ZidiLanguage::en),
                   whisperCategory);
    if (!finish->live) {
        finishAfterRecognition(finish);
        return;
    }
    zidiWhenFinished(finish->live->finishAndAwaitFinalText(1.5), this, QString(), [this, finish](const QString &text) {
        finish->raw = text;
        finish->recognizerStalled = finish->live->recognizerStalled();
        finish->live->cancel();
        finishAfterRecognition(finish);
    });
}

void VoiceStudioViewModel::finishAfterRecognition(const std::shared_ptr<Finish> &finish)
{
    // The recording is never kept, whatever happens next.
    removeFile(finish->wav);
    if (!isCurrent(finish->generation))
        return;
    m_dictationWAVURL.reset();
    // Only the recogniser's final text is typed, never a guess it showed on
    // the way: an utterance it then judged to hold no speech (chords read as
    // "Shah" for a moment) ends with no text.
    finish->text = finish->raw.trimmed();
    // A stuck recogniser is left behind (the next dictation gets another):
    // what it had heard by the limit is all there is.
    if (finish->recognizerStalled)
        m_logger->warn(QStringLiteral("Live speech stopped responding; finishing with what it had heard"),
                       speechCategory);
    if (finish->text.isEmpty()) {
        m_logger->info(QStringLiteral("Dictation finished with no speech recognised"), dictationCategory);
        setDictationStatus(DictationStatus::Kind::idle);
        clearLiveTileIfIdle();
        requestHUD(false);
        if (finish->captureError)
            showToast(finish->captureError->description(m_language), true);
        else if (finish->recognizerStalled)
            showToast(zidiText(QStringLiteral("Speech recognition stopped responding before it heard anything. "
                                              "Please dictate again."),
                               QStringLiteral("Konuşma tanıma bir şey duymadan yanıt vermez oldu. "
                                              "Lütfen yeniden dikte edin."),
                               m_language),
                      true);
        else
            showToast(noSpeechText(m_language), false);
        return;
    }
    setDictationStatus(DictationStatus::Kind::polishing);
    publishLiveTile();
    zidiWhenFinished(m_transcription->polishTranscript(finish->text, m_settings, m_dictionary), this,
                 PolishResult{finish->text, false},
                 [this, finish](const PolishResult &result) { finishAfterPolish(finish, result.finalText, result.usedAI); });
}

void VoiceStudioViewModel::finishAfterPolish(const std::shared_ptr<Finish> &finish, const QString &finalText,
                                             bool usedAI)
{
    if (!isCurrent(finish->generation))
        return;
    finish->usedAI = usedAI;
    setLivePartialTranscript(finalText);

    DictationHistoryItem &item = finish->item;
    item.id = QUuid::createUuid();
    item.timestamp = QDateTime::currentDateTime();
    item.rawText = finish->text;
    item.finalText = finalText;
    item.durationSeconds = finish->recordedSeconds;
    item.language = m_settings.language;
    item.engine = finish->engine;
    item.targetAppName = finish->targetAppName;
    finish->wordCount = item.wordCount();
    // Not written yet: the text may be a password's (the field dictated
    // into, or the one that has the focus now), which only the injection
    // tells, and a password must never reach the disk, not even for the
    // moment until that verdict. A crash or a quit before it costs this
    // item; writing it first would cost a password.
    m_logger->info(QStringLiteral("Dictation text ready (%1 words); kept once it is inserted or copied")
                       .arg(finish->wordCount),
                   dictationCategory);

    // Whatever ended the dictation, one of our windows may be active by now
    // (a click on Finish in the Studio, a focus that follows the pointer onto
    // it): the text goes back to the window the user was working in. That
    // window comes back only for a text to type: a finish that types
    // nothing leaves the user's windows, their order and the focus alone.
    // The text is for that window alone: should the user have moved to
    // another by the time it goes out, it is typed nowhere.
    if (m_settings.autoInjectIntoActiveApp && finish->usersWindow && !finalText.trimmed().isEmpty())
        m_injector->giveFocusBackTo(*finish->usersWindow);
    m_insertingDictation = true;
    zidiWhenFinished(m_settings.autoInjectIntoActiveApp
                     ? m_injector->injectIntoPreviousApplication(finalText, m_settings.preserveClipboard,
                                                                 finish->usersWindow, finish->dictatedElement)
                     : m_injector->inject(finalText, false, m_settings.preserveClipboard),
                 this, TextInjectionOutcome::copiedToClipboardOnly(QString()),
                 [this, finish](const TextInjectionOutcome &outcome) { finishAfterInjection(finish, outcome); });
}

std::optional<std::optional<QString>> VoiceStudioViewModel::receivingApplication(const std::shared_ptr<Finish> &finish,
                                                                                const TextInjectionOutcome &outcome)
{
    // The text went to another application than the one the dictation
    // started in (Finish clicked after the user moved on): the history names
    // the one that received it.
    if (outcome.kind() != TextInjectionOutcome::Kind::copiedToClipboardOnly && outcome.appName()
        && outcome.appName() != finish->targetAppName)
        return outcome.appName();
    // The user moved on, or closed the window, before it went out, or a
    // popup's close put the focus in another field: it went into no
    // application, only onto the clipboard.
    if (outcome.reasonCode() == TextInjectionOutcome::ReasonCode::windowLeft
        || outcome.reasonCode() == TextInjectionOutcome::ReasonCode::windowClosed
        || outcome.reasonCode() == TextInjectionOutcome::ReasonCode::otherField)
        return std::optional<QString>();
    return std::nullopt;
}

void VoiceStudioViewModel::finishAfterInjection(const std::shared_ptr<Finish> &finish,
                                                const TextInjectionOutcome &outcome)
{
    m_insertingDictation = false;
    // Text meant for a password field is not kept, whatever else happened;
    // any other is, the application that received it named.
    if (!outcome.isSecureTarget()) {
        if (const std::optional<std::optional<QString>> receiver = receivingApplication(finish, outcome))
            finish->item.targetAppName = *receiver;
        QList<DictationHistoryItem> history = m_history;
        history.prepend(finish->item);
        setHistory(history);
        saveHistory();
    }
    if (!isCurrent(finish->generation))
        return;
    const bool clipboardLost = outcome.reasonCode() == TextInjectionOutcome::ReasonCode::previousClipboardLost;
    // Neither typed nor on the clipboard: the user's own copy is there.
    const bool usersCopyKept = outcome.reasonCode() == TextInjectionOutcome::ReasonCode::usersCopyKept;
    if (usersCopyKept)
        setDictationStatus(DictationStatus::error(outcome.reason()));
    else if (outcome.kind() == TextInjectionOutcome::Kind::copiedToClipboardOnly)
        setDictationStatus(DictationStatus::copiedToClipboard());
    else if (clipboardLost)
        setDictationStatus(DictationStatus::injectedWithNotice(outcome.reason()));
    else
        setDictationStatus(DictationStatus(DictationStatus::Kind::injected));
    clearLiveTileIfIdle();
    showToast(outcomeToast(outcome, false, finish->usedAI), false);
    // The desktop's assistive technologies are off: offer to turn them on,
    // once per run, so later dictations can be inserted.
    if (outcome.reasonCode() == TextInjectionOutcome::ReasonCode::accessibilityMissing
        && !std::exchange(m_askedForAccessibilityAfterInsertion, true)) {
        refreshPermissionsThen([this] {
            if (!m_isAccessibilityBusMissing && !m_permissions.accessibilityGranted
                && onAccessibilityConfirmationRequested)
                onAccessibilityConfirmationRequested();
        });
    }

    // Why the text is on the clipboard instead, for a user who missed the
    // toast (the message names no dictated word).
    if (usersCopyKept)
        m_logger->info(QStringLiteral("Dictation not pasted: the user copied something meanwhile"), dictationCategory);
    else if (outcome.kind() == TextInjectionOutcome::Kind::copiedToClipboardOnly)
        m_logger->info(QStringLiteral("Dictation left on the clipboard: ") + outcome.reason(), dictationCategory);
    m_logger->info(QStringLiteral("Dictation completed (") + QString::number(finish->wordCount)
                       + QStringLiteral(" words, engine=")
                       + rawValue(finish->engine) + QStringLiteral(", ai=")
                       + (finish->usedAI ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'),
                   dictationCategory);

    if (clipboardLost)
        m_logger->warn(QStringLiteral("The previous clipboard could not be kept: ") + outcome.reason(),
                       dictationCategory);

    m_hudDismissTask = m_clock->schedule(clipboardLost || usersCopyKept ? hudNoticeSeconds : hudDismissSeconds, this, [this] {
        if (m_dictationStatus.kind() == DictationStatus::Kind::injected)
            setDictationStatus(DictationStatus::Kind::idle);
        requestHUD(false);
        m_hudDismissTask.reset();
    });
}

QString VoiceStudioViewModel::outcomeToast(const TextInjectionOutcome &outcome, bool reinsert, bool usedAI) const
{
    if (outcome.kind() == TextInjectionOutcome::Kind::copiedToClipboardOnly)
        return outcome.reason();
    // Inserted, with what the user needs to know beside it (the old clipboard lost).
    const QString beside = outcome.reason().isEmpty() ? QString() : QLatin1Char(' ') + outcome.reason();
    if (reinsert) {
        const QString name = outcome.appName().value_or(
            zidiText(QStringLiteral("active app"), QStringLiteral("Aktif uygulama"), m_language));
        return zidiText(QStringLiteral("Inserted into ") + name + QLatin1Char('.'),
                        name + QStringLiteral(" içine yazıldı."), m_language)
            + beside;
    }
    const QString name =
        outcome.appName().value_or(zidiText(QStringLiteral("active app"), QStringLiteral("aktif uygulama"), m_language));
    const QString aiSuffix = usedAI ? QStringLiteral(" · AI") : QString();
    const QString inserted = zidiText(QStringLiteral("Inserted into ") + name + aiSuffix,
                                      name + QStringLiteral(" içine yazıldı") + aiSuffix, m_language);
    return beside.isEmpty() ? inserted : inserted + QLatin1Char('.') + beside;
}

void VoiceStudioViewModel::cancelDictation()
{
    ++m_dictationGeneration;
    m_awaitingFirstAudio = false;
    if (!m_isStartingMeeting)
        m_isStartingCapture = false;
    m_hudDismissTask.reset();
    stopElapsedTimer();
    if (m_activeWhisperCancellation) {
        m_activeWhisperCancellation->cancel();
        m_activeWhisperCancellation.reset();
    }
    // A finishing recogniser answers its waiter at once when cancelled.
    if (const std::shared_ptr<LiveSpeechSession> finishing = m_finishingSession.lock())
        finishing->cancel();
    if (!m_isMeetingRecording && !m_isStartingMeeting) {
        if (m_liveSpeechSession) {
            m_liveSpeechSession->cancel();
            m_liveSpeechSession.reset();
        }
        const AudioCaptureStopResult result = m_audioCapture->stopCapture();
        removeFile(result.wavFilePath ? result.wavFilePath : m_dictationWAVURL);
    } else {
        // The recorder and the recogniser belong to the meeting now (or to
        // the one starting); only a file of the dictation's own may go.
        removeFile(m_dictationWAVURL);
    }
    m_dictationWAVURL.reset();
    setLivePartialTranscript(QString());
    assign(m_liveWaveformBars, restingBars(), &VoiceStudioViewModel::liveWaveformBarsChanged);
    setDictationStatus(DictationStatus::Kind::idle);
    clearLiveTileIfIdle();
    requestHUD(false);
}

// ---- Live feedback --------------------------------------------------------

void VoiceStudioViewModel::handleIncomingAudioSamples(std::span<const float> samples, double duration, bool isMeeting)
{
    const double arrival = m_clock->monotonicSeconds();
    QList<float> copy(samples.begin(), samples.end());
    const QPointer<VoiceStudioViewModel> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, copy = std::move(copy), duration, arrival, isMeeting] {
            if (self)
                self->processAudioFrame(copy, duration, arrival, isMeeting);
        },
        Qt::QueuedConnection);
}

void VoiceStudioViewModel::processAudioFrame(const QList<float> &samples, double duration, double arrival,
                                             bool isMeeting)
{
    // A stopped meeting's recorder reading what the server still held is
    // neither the meter's nor a dictation's.
    if (isMeeting && isFinishingMeetingRecording())
        return;
    const VADTrackingUpdate update = m_vadTracker.process(samples, duration);
    if (arrival - m_lastSampleEmitTime >= waveformThrottleSeconds) {
        m_lastSampleEmitTime = arrival;
        assign(m_liveWaveformBars, update.smoothedBars, &VoiceStudioViewModel::liveWaveformBarsChanged);
        assign(m_liveLevelDb, update.analysis.decibels, &VoiceStudioViewModel::liveLevelDbChanged);
    }
    if (isMeeting)
        return;
    if (m_dictationStatus.kind() == DictationStatus::Kind::listening && update.didTriggerSilenceTimeout) {
        m_logger->info(QStringLiteral("VAD silence timeout reached (") + decimalText(m_vadTracker.silenceTimeoutSeconds())
                           + QStringLiteral("s), auto-finalizing."),
                       vadCategory);
        stopDictationAndFinalize();
    }
}

void VoiceStudioViewModel::startElapsedTimer()
{
    m_elapsedTimer = m_clock->schedule(elapsedTickSeconds, this, [this] { elapsedTick(); }, true);
}

void VoiceStudioViewModel::stopElapsedTimer()
{
    m_elapsedTimer.reset();
}

void VoiceStudioViewModel::elapsedTick()
{
    const double now = m_clock->monotonicSeconds();
    if (m_dictationStatus.kind() == DictationStatus::Kind::listening && m_dictationStartedAt) {
        assign(m_dictationElapsedSeconds, std::max(now - *m_dictationStartedAt, 0.0),
               &VoiceStudioViewModel::dictationElapsedSecondsChanged);
        publishLiveTile();
    } else if (m_isMeetingRecording && m_activeMeeting) {
        assign(m_meetingElapsedSeconds, std::max(meetingSecondsNow(), 0.0), &VoiceStudioViewModel::meetingElapsedSecondsChanged);
        publishLiveTile();
        saveMeetingInProgress(false);
    }
}

void VoiceStudioViewModel::publishLiveTile()
{
    VoiceLiveTileState state;
    state.dictationStatus = m_dictationStatus.kind();
    state.language = m_settings.language;
    state.dictationElapsedSeconds = m_dictationElapsedSeconds;
    state.partialTranscript = m_livePartialTranscript;
    state.preferredEngine = m_settings.preferredEngine;
    state.meetingRecording = m_isMeetingRecording;
    state.meetingTitle = m_activeMeeting ? std::optional(m_activeMeeting->title) : std::nullopt;
    state.meetingElapsedSeconds = m_meetingElapsedSeconds;
    state.meetingCapturesSystemAudio = m_isSystemAudioTapActive;
    if (const std::optional<ZidiLiveActivityTile> tile =
            VoiceLiveTileBuilder::build(state, QDateTime::currentDateTimeUtc(), qint32(QCoreApplication::applicationPid())))
        m_telemetry->publishLiveTile(*tile, true);
    else
        m_telemetry->clearLiveTile(ZidiSuiteApp::vozoZodod);
}

void VoiceStudioViewModel::clearLiveTileIfIdle()
{
    if (m_dictationStatus.isActive() || m_isMeetingRecording)
        return;
    m_telemetry->clearLiveTile(ZidiSuiteApp::vozoZodod);
}

void VoiceStudioViewModel::handleSuiteCommand(const ZidiSuiteCommandEnvelope &envelope)
{
    m_logger->info(QStringLiteral("Received suite command ") + envelope.kind().rawValue() + QStringLiteral(" from ")
                       + envelope.sourceApp().rawValue(),
                   QStringLiteral("suite"));
    if (envelope.kind() == ZidiSuiteCommandKind::voiceToggleDictation)
        toggleDictation();
}

// ---- Settings, engine and permissions --------------------------------------

bool VoiceStudioViewModel::persistSettings()
{
    const bool saved = saveSettings();
    refreshWhisperStatus();
    refreshStoredAPIKey();
    return saved;
}

void VoiceStudioViewModel::refreshWhisperStatus()
{
    assign(m_whisperStatus,
           m_transcription->inspectWhisperEnvironment(m_settings.whisperModelPath, m_storage->modelsDirectory()),
           &VoiceStudioViewModel::whisperStatusChanged);
}

void VoiceStudioViewModel::setHasStoredAPIKey(bool value)
{
    ++m_storedAPIKeyRevision;
    m_storedAPIKeyRetry.reset();
    assign(m_hasStoredAPIKey, value, &VoiceStudioViewModel::hasStoredAPIKeyChanged);
}

void VoiceStudioViewModel::refreshStoredAPIKey()
{
    if (!TranscriptionService::apiKeyOriginMatches(m_settings.aiConfig))
        setHasStoredAPIKey(false);
    else
        checkStoredAPIKeyInBackground();
}

void VoiceStudioViewModel::checkStoredAPIKeyInBackground()
{
    // A newer check supersedes a running one and any retry.
    const quint64 revision = ++m_storedAPIKeyRevision;
    m_storedAPIKeyRetry.reset();
    const ZidiAIConfig config = m_settings.aiConfig;
    zidiWhenFinished(zidiOnPool([config] {
                     const auto found = TranscriptionService::checkAPIKeyFor(config);
                     return found ? std::optional<bool>(found.value()) : std::nullopt;
                 }),
                 this, std::optional<bool>(), [this, revision](std::optional<bool> present) {
                     if (revision != m_storedAPIKeyRevision)
                         return;
                     if (present) {
                         setHasStoredAPIKey(*present);
                         return;
                     }
                     // No answer: what is shown stays until the keyring answers.
                     m_storedAPIKeyRetry = m_clock->schedule(keyringRetrySeconds, this, [this, revision] {
                         if (revision == m_storedAPIKeyRevision)
                             checkStoredAPIKeyInBackground();
                     });
                 });
}

void VoiceStudioViewModel::updateAIConfig(const ZidiAIConfig &config)
{
    const ZidiAIConfig previous = m_settings.aiConfig;
    VoiceSettings settings = m_settings;
    settings.aiConfig = config;
    setSettings(settings);
    saveSettings();
    // A key belongs to a provider and to the server it was saved for.
    if (config.provider != previous.provider || TranscriptionService::endpointOrigin(config.endpointURL) != TranscriptionService::endpointOrigin(previous.endpointURL))
        refreshStoredAPIKey();
}

QFuture<ZidiExpected<void, ZidiKeychainError>> VoiceStudioViewModel::saveAPIKey(const QString &key)
{
    using Outcome = ZidiExpected<void, ZidiKeychainError>;
    const ZidiAIConfig config = m_settings.aiConfig;
    const bool removal = key.trimmed().isEmpty();
    auto answer = std::make_shared<QPromise<Outcome>>();
    answer->start();
    QFuture<Outcome> answered = answer->future();
    ZidiKeychainError vanished;
    vanished.operation = removal ? ZidiKeychainError::Operation::remove : ZidiKeychainError::Operation::save;
    zidiWhenFinished(
        zidiOnPool([key, config] { return TranscriptionService::saveAPIKey(key, config.provider, config.endpointURL); }),
        this, Outcome(zidiUnexpected(vanished)), [this, answer, config, removal](const Outcome &outcome) {
            if (!outcome) {
                // Nothing saved before has changed: neither has the badge.
                showToast(outcome.error().description(), true);
            } else {
                // The AI choice moved while the keyring worked: ask again for it.
                if (config == m_settings.aiConfig)
                    setHasStoredAPIKey(!removal);
                else
                    refreshStoredAPIKey();
                showToast(removal ? zidiText(QStringLiteral("API key removed from the keyring."),
                                             QStringLiteral("API anahtarı anahtarlıktan silindi."), m_language)
                                  : zidiText(QStringLiteral("API key saved securely in the keyring."),
                                             QStringLiteral("API anahtarı anahtarlığa güvenle kaydedildi."), m_language),
                          false);
            }
            answer->addResult(outcome);
            answer->finish();
        });
    return answered;
}

void VoiceStudioViewModel::refreshPermissions()
{
    refreshPermissionsThen({});
}

void VoiceStudioViewModel::refreshPermissionsThen(std::function<void()> then)
{
    // The sound server's and the bus's last answers stand until they give new ones.
    VoicePermissionSnapshot snapshot = m_permissions;
    const SpeechAuthorizationStatus speech = TranscriptionService::speechAuthorizationStatus();
    snapshot.speechGranted = speech == SpeechAuthorizationStatus::authorized;
    snapshot.speechDetermined = speech != SpeechAuthorizationStatus::notDetermined;
    assign(m_permissions, snapshot, &VoiceStudioViewModel::permissionsChanged);
    readSoundServerState();
    readAccessibilityState(std::move(then));
}

void VoiceStudioViewModel::readSoundServerState()
{
    // A server that does not answer must not hold the GUI thread, nor pile
    // up threads: the query under way answers every ask made meanwhile.
    if (m_isReadingSoundServer)
        return;
    m_isReadingSoundServer = true;
    zidiWhenEnded(AudioCaptureService::querySoundServer(), this,
                  [this](const std::optional<SoundServerState> &state) {
                      m_isReadingSoundServer = false;
                      if (state)
                          publishSoundServerState(*state);
                  });
}

void VoiceStudioViewModel::publishSoundServerState(const SoundServerState &state)
{
    VoicePermissionSnapshot snapshot = m_permissions;
    snapshot.microphoneGranted = state.microphone == MicrophoneAuthorizationStatus::authorized;
    snapshot.microphoneDetermined = state.microphone != MicrophoneAuthorizationStatus::notDetermined;
    snapshot.systemAudioSupported = state.systemAudioSupported;
    assign(m_permissions, snapshot, &VoiceStudioViewModel::permissionsChanged);
}

void VoiceStudioViewModel::readAccessibilityState(std::function<void()> then)
{
    if (then)
        m_afterAccessibilityRead.push_back(std::move(then));
    // One read at a time: a bus that hangs must not pile up threads. A read
    // asked for while one runs follows it, so a change made in between is seen.
    if (m_isReadingAccessibility) {
        m_readAccessibilityAgain = true;
        return;
    }
    m_isReadingAccessibility = true;
    const QPointer<VoiceStudioViewModel> self(this);
    zidiWorkPool().start([self] {
        const ZidiAccessibilitySwitch::State state = ZidiAccessibilitySwitch().state();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, state] {
                if (self)
                    self->publishAccessibilityState(state == ZidiAccessibilitySwitch::State::on,
                                                    state == ZidiAccessibilitySwitch::State::busMissing);
            },
            Qt::QueuedConnection);
    });
}

void VoiceStudioViewModel::publishAccessibilityState(bool on, bool busMissing)
{
    m_isReadingAccessibility = false;
    VoicePermissionSnapshot snapshot = m_permissions;
    snapshot.accessibilityGranted = on;
    assign(m_permissions, snapshot, &VoiceStudioViewModel::permissionsChanged);
    assign(m_isAccessibilityBusMissing, busMissing, &VoiceStudioViewModel::isAccessibilityBusMissingChanged);
    if (std::exchange(m_readAccessibilityAgain, false)) {
        readAccessibilityState({});
        return;
    }
    for (const std::function<void()> &then : std::exchange(m_afterAccessibilityRead, {}))
        then();
}

void VoiceStudioViewModel::requestMicrophonePermission()
{
    zidiWhenEnded(AudioCaptureService::querySoundServer(), this, [this](const std::optional<SoundServerState> &state) {
        if (state)
            publishSoundServerState(*state);
        refreshPermissions();
        if (!state || !AudioCaptureService::mayRecord(state->microphone))
            openPrivacySettings(QStringLiteral("Privacy_Microphone"));
    });
}

void VoiceStudioViewModel::requestSpeechPermission()
{
    zidiWhenFinished(TranscriptionService::requestSpeechAuthorization(), this, false, [this](bool granted) {
        refreshPermissions();
        if (!granted)
            openPrivacySettings(QStringLiteral("Privacy_SpeechRecognition"));
    });
}

void VoiceStudioViewModel::requestAccessibilityPermission()
{
    refreshPermissionsThen([this] {
        if (m_isAccessibilityBusMissing) {
            showToast(
                ZidiAccessibilitySwitchError{ZidiAccessibilitySwitchError::Kind::busMissing, {}}.description(m_language),
                true);
            return;
        }
        if (!m_permissions.accessibilityGranted && onAccessibilityConfirmationRequested)
            onAccessibilityConfirmationRequested();
        // The user may also turn it on in the desktop's own settings meanwhile.
        m_accessibilityRecheck = m_clock->schedule(accessibilityRecheckSeconds, this, [this] {
            refreshPermissions();
            m_accessibilityRecheck.reset();
        });
    });
}

void VoiceStudioViewModel::turnOnAccessibility()
{
    const QPointer<VoiceStudioViewModel> self(this);
    // Off the GUI thread: the bus may have to start first, and the desktop's
    // settings tool runs.
    zidiWorkPool().start([self] {
        const AccessibilitySwitchOutcome outcome = ZidiAccessibilitySwitch().turnOn();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome] {
                if (!self)
                    return;
                // Said once the chip shows the new state.
                self->refreshPermissionsThen([self, outcome] {
                    if (self)
                        self->reportAccessibilitySwitch(outcome);
                });
            },
            Qt::QueuedConnection);
    });
}

void VoiceStudioViewModel::reportAccessibilitySwitch(const AccessibilitySwitchOutcome &outcome)
{
    if (!outcome) {
        m_logger->warn(QStringLiteral("Could not turn on assistive technologies: ") + outcome.error().detail,
                       permissionsCategory);
        showToast(outcome.error().description(m_language), true);
        return;
    }
    m_logger->info(QStringLiteral("Assistive technologies turned on (remembered=")
                       + (outcome->remembered ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'),
                   permissionsCategory);
    showToast(outcome->remembered
                  ? zidiText(QStringLiteral("Assistive technologies are on. Applications started before may "
                                            "need a restart."),
                             QStringLiteral("Yardımcı teknolojiler açıldı. Daha önce başlatılan uygulamaların "
                                            "yeniden başlatılması gerekebilir."),
                             m_language)
                  : zidiText(QStringLiteral("Assistive technologies are on until you log out. Applications "
                                            "started before may need a restart."),
                             QStringLiteral("Yardımcı teknolojiler oturum kapanana dek açık. Daha önce "
                                            "başlatılan uygulamaların yeniden başlatılması gerekebilir."),
                             m_language),
              false);
}

void VoiceStudioViewModel::openPrivacySettings(const QString &anchor)
{
    // This desktop has no privacy panes to open; the request is only logged.
    m_logger->info(QStringLiteral("Privacy settings requested: ") + anchor, QStringLiteral("lifecycle"));
}

void VoiceStudioViewModel::pickWhisperModelFile()
{
    const std::optional<QString> path = m_chooseModelFile(
        zidiText(QStringLiteral("Select Whisper GGML Model (.bin)"), QStringLiteral("Whisper GGML Modeli Seç (.bin)"),
                 m_language));
    if (path)
        useWhisperModelFile(*path);
}

void VoiceStudioViewModel::useWhisperModelFile(const QString &path)
{
    VoiceSettings settings = m_settings;
    settings.whisperModelPath = path;
    setSettings(settings);
    const bool saved = persistSettings();
    // The inspection falls back to the models folder when the chosen file is
    // unusable, so only its own path counts as configured.
    const bool accepted = m_whisperStatus.resolvedModelPath
        && *m_whisperStatus.resolvedModelPath == QFileInfo(path).absoluteFilePath();
    if (!accepted)
        showToast(zidiText(QStringLiteral("This file is not a usable whisper model."),
                           QStringLiteral("Bu dosya kullanılabilir bir whisper modeli değil."), m_language),
                  true);
    else if (saved) // a failed save has said so instead
        showToast(zidiText(QStringLiteral("Whisper model configured."), QStringLiteral("Whisper modeli ayarlandı."), m_language),
                  false);
}

// ---- History and dictionary ----------------------------------------------

void VoiceStudioViewModel::reinjectHistoryItem(const DictationHistoryItem &item)
{
    // The click gave this program the focus: the text goes back to the
    // application the user was in, never into our own window.
    zidiWhenFinished(m_injector->injectIntoPreviousApplication(item.finalText, m_settings.preserveClipboard), this,
                 TextInjectionOutcome::copiedToClipboardOnly(QString()),
                 [this](const TextInjectionOutcome &outcome) { showToast(outcomeToast(outcome, true, false), false); });
}

void VoiceStudioViewModel::deleteHistoryItem(const DictationHistoryItem &item)
{
    QList<DictationHistoryItem> history = m_history;
    history.removeIf([&](const DictationHistoryItem &candidate) { return candidate.id == item.id; });
    setHistory(history);
    saveHistory();
}

void VoiceStudioViewModel::clearHistory()
{
    setHistory({});
    if (saveHistory())
        showToast(zidiText(QStringLiteral("Dictation history cleared."), QStringLiteral("Dikte geçmişi temizlendi."), m_language),
                  false);
}

void VoiceStudioViewModel::addDictionaryEntry(const QString &spoken, const QString &replacement, bool caseSensitive)
{
    const QString trimmedSpoken = spoken.trimmed();
    const QString trimmedReplacement = replacement.trimmed();
    if (trimmedSpoken.isEmpty() || trimmedReplacement.isEmpty())
        return;
    QList<DictionaryReplacement> dictionary = m_dictionary;
    dictionary.prepend(DictionaryReplacement{QUuid::createUuid(), trimmedSpoken, trimmedReplacement, caseSensitive});
    setDictionary(dictionary);
    if (saveDictionary())
        showToast(zidiText(QStringLiteral("Dictionary rule added."), QStringLiteral("Sözlük kuralı eklendi."), m_language),
                  false);
}

void VoiceStudioViewModel::deleteDictionaryEntry(const DictionaryReplacement &entry)
{
    QList<DictionaryReplacement> dictionary = m_dictionary;
    dictionary.removeIf([&](const DictionaryReplacement &candidate) { return candidate.id == entry.id; });
    setDictionary(dictionary);
    saveDictionary();
}

void VoiceStudioViewModel::resetDefaultDictionary()
{
    setDictionary(DictionaryReplacement::defaultTechnicalEntries());
    if (saveDictionary())
        showToast(zidiText(QStringLiteral("Default technical dictionary restored."),
                           QStringLiteral("Varsayılan teknik sözlük geri yüklendi."), m_language),
                  false);
}

// ---- Toasts ---------------------------------------------------------------

void VoiceStudioViewModel::showToast(const QString &message, bool isError)
{
    m_toastDismissTask.reset();
    assign(m_toastMessage, std::optional(message), &VoiceStudioViewModel::toastMessageChanged);
    assign(m_toastIsError, isError, &VoiceStudioViewModel::toastIsErrorChanged);
    m_toastDismissTask = m_clock->schedule(toastSeconds, this, [this] {
        // While anything is unsaved, the toast comes back to say so.
        const std::optional<QString> resting = saveFailureText();
        assign(m_toastMessage, resting, &VoiceStudioViewModel::toastMessageChanged);
        if (resting)
            assign(m_toastIsError, true, &VoiceStudioViewModel::toastIsErrorChanged);
        m_toastDismissTask.reset();
    });
}
