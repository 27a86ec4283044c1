#pragma once

#include "VozoZodod/ViewModel/LiveSpeechSession.h"
#include "VozoZodod/ViewModel/UnsavedData.h"
#include "VozoZodod/ViewModel/VoiceStudioTab.h"
#include "VozoZododCore/Audio/AudioCaptureService.h"
#include "VozoZododCore/Audio/VoiceActivityDetector.h"
#include "VozoZododCore/Model/DictationHistoryItem.h"
#include "VozoZododCore/Model/DictationStatus.h"
#include "VozoZododCore/Model/DictionaryReplacement.h"
#include "VozoZododCore/Model/MeetingSession.h"
#include "VozoZododCore/Model/VoicePermissionSnapshot.h"
#include "VozoZododCore/Model/VoiceSettings.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "VozoZododCore/TextInjectionService/TextInjectionService.h"
#include "VozoZododCore/Transcription/TranscriptionService.h"
#include "RedaZav/Foundation/ZidiTimerSource.h"
#include "RedaZav/Permissions/ZidiAccessibilitySwitch.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandEnvelope.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ZidiAppLogger;
class ZidiSuiteTelemetryBus;
class ZidiProcessCancellation;

// The services the view model runs on. Everything left empty gets the
// application's real one; tests hand in their own clock, storage folder,
// model chooser or scripted recogniser.
struct VoiceStudioServices
{
    std::unique_ptr<VoiceStorageService> storage;
    std::unique_ptr<AudioCaptureService> audioCapture;
    std::unique_ptr<TextInjectionService> injector;
    std::unique_ptr<TranscriptionService> transcription;
    // Not owned; the application's shared logger when null.
    ZidiAppLogger *logger = nullptr;
    // Not owned; real time when null.
    ZidiTimerSource *clock = nullptr;
    // Not owned; where this app's live tile goes; the shared bus when null.
    ZidiSuiteTelemetryBus *telemetry = nullptr;
    // A new recogniser for each dictation; PocketSphinx when empty.
    LiveSpeechSessionFactory makeLiveSession;
    // Asks the user for a whisper model file; a file dialog when empty.
    // Nothing when the user cancelled.
    std::function<std::optional<QString>(const QString &title)> chooseModelFile;
    // Asks the user where a meeting export goes: the suggested file name and
    // the name filters, the export's own type first. A save dialog when
    // empty. Nothing when the user cancelled.
    std::function<std::optional<QString>(const QString &defaultFileName, const QStringList &nameFilters)>
        chooseExportFile;
};

// The one state object of the application: it drives dictation (and, in its
// meeting half, meeting recording) over the engine's services and publishes
// everything the Studio window, the tray popover and the HUD draw.
//
// Lives on the GUI thread; every property changes there and notifies through
// its own signal. The only entry point for other threads is
// handleIncomingAudioSamples(), which hops to the GUI thread itself. Every
// wait runs on the injected timer source. shutdown() is the orderly end; the
// destructor stops nothing by itself beyond releasing its services.
class VoiceStudioViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(VoiceStudioTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(ZidiLanguage language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(VoiceSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QList<DictionaryReplacement> dictionary READ dictionary NOTIFY dictionaryChanged)
    Q_PROPERTY(QList<DictationHistoryItem> history READ history NOTIFY historyChanged)
    Q_PROPERTY(QList<MeetingSession> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(std::optional<QUuid> selectedMeetingID READ selectedMeetingID WRITE setSelectedMeetingID NOTIFY
                   selectedMeetingIDChanged)
    Q_PROPERTY(DictationStatus dictationStatus READ dictationStatus NOTIFY dictationStatusChanged)
    Q_PROPERTY(QString livePartialTranscript READ livePartialTranscript NOTIFY livePartialTranscriptChanged)
    Q_PROPERTY(QList<float> liveWaveformBars READ liveWaveformBars NOTIFY liveWaveformBarsChanged)
    Q_PROPERTY(float liveLevelDb READ liveLevelDb NOTIFY liveLevelDbChanged)
    Q_PROPERTY(double dictationElapsedSeconds READ dictationElapsedSeconds NOTIFY dictationElapsedSecondsChanged)
    Q_PROPERTY(std::optional<MeetingSession> activeMeeting READ activeMeeting NOTIFY activeMeetingChanged)
    Q_PROPERTY(bool isMeetingRecording READ isMeetingRecording NOTIFY isMeetingRecordingChanged)
    Q_PROPERTY(bool isSystemAudioTapActive READ isSystemAudioTapActive NOTIFY isSystemAudioTapActiveChanged)
    Q_PROPERTY(bool isMeetingWaitingForAudio READ isMeetingWaitingForAudio NOTIFY isMeetingWaitingForAudioChanged)
    Q_PROPERTY(bool isFinishingMeetingRecording READ isFinishingMeetingRecording NOTIFY
                   isFinishingMeetingRecordingChanged)
    Q_PROPERTY(std::optional<QString> meetingEndNotice READ meetingEndNotice NOTIFY meetingEndNoticeChanged)
    Q_PROPERTY(bool isSummarizingMeeting READ isSummarizingMeeting NOTIFY isSummarizingMeetingChanged)
    Q_PROPERTY(double meetingElapsedSeconds READ meetingElapsedSeconds NOTIFY meetingElapsedSecondsChanged)
    Q_PROPERTY(QString liveMeetingDraftSegment READ liveMeetingDraftSegment NOTIFY liveMeetingDraftSegmentChanged)
    Q_PROPERTY(VoicePermissionSnapshot permissions READ permissions NOTIFY permissionsChanged)
    Q_PROPERTY(bool isAccessibilityBusMissing READ isAccessibilityBusMissing NOTIFY isAccessibilityBusMissingChanged)
    Q_PROPERTY(WhisperEnvironmentStatus whisperStatus READ whisperStatus NOTIFY whisperStatusChanged)
    Q_PROPERTY(bool hasStoredAPIKey READ hasStoredAPIKey NOTIFY hasStoredAPIKeyChanged)
    Q_PROPERTY(std::optional<QString> toastMessage READ toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastIsErrorChanged)

public:
    static constexpr int waveformBarCount = 24;
    static constexpr float restingBarValue = 0.08f;
    static constexpr float silentLevelDb = -96.0f;
    static constexpr double toastSeconds = 3.2;
    static constexpr double hudDismissSeconds = 0.9;
    // How long the waveform panel stays after a finish with a notice (the
    // user's earlier clipboard lost): long enough to read it there, where
    // the user is looking, also with the Studio closed.
    static constexpr double hudNoticeSeconds = 4.0;
    static constexpr double elapsedTickSeconds = 0.5;
    static constexpr double waveformThrottleSeconds = 0.04;
    static constexpr double accessibilityRecheckSeconds = 1.0;
    static constexpr int maxContextualStrings = 80;
    // How often a save that did not reach the disk is tried again.
    static constexpr double saveRetrySeconds = 5.0;

    // Storage over the app's data folder (or the given one) and real services.
    explicit VoiceStudioViewModel(std::unique_ptr<VoiceStorageService> storage, QObject *parent = nullptr);
    explicit VoiceStudioViewModel(VoiceStudioServices services, QObject *parent = nullptr);
    ~VoiceStudioViewModel() override;

    // Published state.
    VoiceStudioTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(VoiceStudioTab tab);
    ZidiLanguage language() const { return m_language; }
    void setLanguage(ZidiLanguage language);
    const VoiceSettings &settings() const { return m_settings; }
    // Changes the settings in memory only; persistSettings() stores them.
    void setSettings(const VoiceSettings &settings);
    const QList<DictionaryReplacement> &dictionary() const { return m_dictionary; }
    const QList<DictationHistoryItem> &history() const { return m_history; }
    const QList<MeetingSession> &meetings() const { return m_meetings; }
    std::optional<QUuid> selectedMeetingID() const { return m_selectedMeetingID; }
    void setSelectedMeetingID(std::optional<QUuid> id);
    const DictationStatus &dictationStatus() const { return m_dictationStatus; }
    // The dictation's text is kept and on its way to the user's window:
    // nothing stops it now (it may wait there for a menu or a popup the
    // user closes with Escape).
    bool isInsertingDictation() const { return m_insertingDictation; }
    const QString &livePartialTranscript() const { return m_livePartialTranscript; }
    const QList<float> &liveWaveformBars() const { return m_liveWaveformBars; }
    float liveLevelDb() const { return m_liveLevelDb; }
    double dictationElapsedSeconds() const { return m_dictationElapsedSeconds; }
    const std::optional<MeetingSession> &activeMeeting() const { return m_activeMeeting; }
    bool isMeetingRecording() const { return m_isMeetingRecording; }
    bool isSystemAudioTapActive() const { return m_isSystemAudioTapActive; }
    // The recording meeting has had no audio for a while (the sound server
    // stalled or went away) and none since: it goes on, its recorder
    // connects again, and the time without audio stays in it as silence.
    bool isMeetingWaitingForAudio() const { return m_isMeetingWaitingForAudio; }
    // A stopped meeting's recording still takes what the sound server held
    // of it from before the stop; it is stored once that is done.
    bool isFinishingMeetingRecording() const { return m_finishingMeeting.has_value(); }
    // Why the last meeting ended without the user's stop (a recording that
    // could no longer be written), in the interface language; shown until
    // the user dismisses it or starts the next meeting.
    const std::optional<QString> &meetingEndNotice() const { return m_meetingEndNotice; }
    void dismissMeetingEndNotice();
    bool isSummarizingMeeting() const { return m_isSummarizingMeeting; }
    double meetingElapsedSeconds() const { return m_meetingElapsedSeconds; }
    const QString &liveMeetingDraftSegment() const { return m_liveMeetingDraftSegment; }
    const VoicePermissionSnapshot &permissions() const { return m_permissions; }
    // The session has no accessibility bus to turn on (its package is not
    // installed); refreshed with the permissions.
    bool isAccessibilityBusMissing() const { return m_isAccessibilityBusMissing; }
    const WhisperEnvironmentStatus &whisperStatus() const { return m_whisperStatus; }
    bool hasStoredAPIKey() const { return m_hasStoredAPIKey; }
    const std::optional<QString> &toastMessage() const { return m_toastMessage; }
    bool toastIsError() const { return m_toastIsError; }

    // Services, for the shell and the views (copying a history row, logging).
    VoiceStorageService &storage() const { return *m_storage; }
    AudioCaptureService &audioCapture() const { return *m_audioCapture; }
    TextInjectionService &injector() const { return *m_injector; }
    TranscriptionService &transcription() const { return *m_transcription; }
    ZidiAppLogger &logger() const { return *m_logger; }

    // Set by the application delegate; each call site checks for presence.
    std::function<void(bool)> onHideDockIconChanged;
    std::function<void()> onOpenStudioRequested;
    std::function<void(bool)> onHUDVisibilityRequested;
    // Asks the user whether to turn on assistive technologies; a yes calls
    // turnOnAccessibility().
    std::function<void()> onAccessibilityConfirmationRequested;
    // A listening dictation is being finished, by whatever asked, and its
    // text is to be typed (Auto-Insert on): our popups close and let go of
    // the keyboard. The window the user was working in gets the focus back,
    // if one of ours took it, once there is a text to type into it.
    std::function<void()> onDictationFinishing;

    // Lifecycle. shutdown() also tries once more to save what could not be
    // saved.
    void shutdown();
    // After shutdown(), in a copy that lacked the data folder's lock while
    // another copy held it and stored its lists: adds to the lists on disk,
    // read afresh, the dictations and meetings this copy made and never
    // wrote (by id; what the other copy stored, changed or removed stays
    // as it is). Only where the data folder's gate lets it write.
    enum class OwnItems {
        // It made nothing the lists lack.
        none,
        added,
        // Not added (a list unreadable or not written); its meetings still
        // wait beside their recordings for the next copy that holds the
        // folder.
        notAddedMeetingsWait,
        notAdded,
    };
    OwnItems addOwnUnwrittenItems();
    // After shutdown(), in a copy told that another copy holds the data
    // folder: whether meetings it made and never wrote wait, whole, beside
    // their recordings for the next copy that holds the folder.
    bool ownMeetingsWaitBesideRecordings() const;

    // Dictation. A toggle while a dictation is being started is its stop.
    void toggleDictation();
    void startDictation();
    // The one way a listening dictation ends, whatever asked (the shortcut,
    // a button or menu item of ours, a link, a suite command, the silence):
    // onDictationFinishing runs first when the text is to be typed, and the
    // text goes to the window the user was working in at the finish,
    // brought back to the front when one of ours is active by then, or else
    // to the clipboard; never into this program's own windows. A finish
    // that types nothing (Auto-Insert off, nothing recognised) leaves the
    // windows and the focus as they are. Asked while the dictation is
    // still being started (isStartingDictation()), before its microphone
    // opened or sent its first audio, it ends that start: nothing was heard, so nothing is typed or
    // kept, and it ends as a dictation that heard no speech does.
    void stopDictationAndFinalize();
    void cancelDictation();

    // Live feedback. handleIncomingAudioSamples() may be called from any thread.
    void handleIncomingAudioSamples(std::span<const float> samples, double duration, bool isMeeting);
    void startElapsedTimer();
    void publishLiveTile();
    void clearLiveTileIfIdle();
    // A command another suite app sent to this one.
    void handleSuiteCommand(const ZidiSuiteCommandEnvelope &envelope);

    // Settings, engine and permissions.
    // Stores the settings; false when they could not be written (shown as
    // for any failed save, see saveData()).
    bool persistSettings();
    void refreshWhisperStatus();
    // Replaces the AI choice and stores it.
    void updateAIConfig(const ZidiAIConfig &config);
    // Stores the key of the current provider in the keyring (a blank key
    // removes it), for the origin of the current endpoint only, on a pool
    // thread: a hung keyring keeps the window responsive. The future gives
    // the keyring's outcome once hasStoredAPIKey follows it; a failure is
    // also shown as an error toast and leaves hasStoredAPIKey as it was.
    QFuture<ZidiExpected<void, ZidiKeychainError>> saveAPIKey(const QString &key);
    // How long after an unanswered keyring read it is read again.
    static constexpr double keyringRetrySeconds = 15.0;
    // The speech part at once; the microphone and system-audio parts (the
    // sound server) and whether assistive technologies are on (the
    // accessibility bus) are asked off the GUI thread, either may take
    // seconds to answer or none, and published when they answer: the last
    // answers stand meanwhile.
    void refreshPermissions();
    void requestMicrophonePermission();
    void requestSpeechPermission();
    // Assistive technologies off: asks the user through
    // onAccessibilityConfirmationRequested. No accessibility bus: an error
    // toast says what to install. Already on: only re-checks.
    void requestAccessibilityPermission();
    // Turns assistive technologies on for the session (and for later logins
    // where the desktop keeps the setting) off the GUI thread, then re-checks
    // and says whether applications started before need a restart.
    void turnOnAccessibility();
    void pickWhisperModelFile();
    // Takes `path` as the whisper model file, stores the settings and tells
    // the user whether the fresh inspection accepted that very file (a
    // settings save that failed is told instead of the acceptance).
    void useWhisperModelFile(const QString &path);

    // History and dictionary. Each change is saved at once; the toast that
    // reports a change is shown only once it is on disk (else the save
    // failure is told).
    void reinjectHistoryItem(const DictationHistoryItem &item);
    void deleteHistoryItem(const DictationHistoryItem &item);
    void clearHistory();
    void addDictionaryEntry(const QString &spoken, const QString &replacement, bool caseSensitive);
    void deleteDictionaryEntry(const DictionaryReplacement &entry);
    void resetDefaultDictionary();

    // Toasts. Each goes toastSeconds after it was shown, unless a newer one
    // replaced it; while a save failure lasts, its message shows instead of
    // none (see saveData()).
    void showToast(const QString &message, bool isError);

    // Meetings (VoiceStudioViewModelMeeting.cpp). startMeeting() returns at
    // once: the permission answers and the capture start follow on the GUI
    // thread. A start is refused while a meeting records or any capture is
    // being started. stopMeeting() stores the meeting at once; filling an
    // empty transcript and the summary follow in the background.
    void startMeeting(std::optional<QString> customTitle);
    void stopMeeting();
    // A typed note as a segment of the recording meeting, spoken by "me",
    // placed by its time like every segment (VoiceTextProcessor::startsBefore):
    // typed while a sentence was said, it comes after that sentence.
    void commitManualMeetingNote(const QString &note);
    // Summary and action items of a stored meeting. For a known id,
    // isSummarizingMeeting is true when this returns, until every running
    // summary has ended. Its toast says so once it is on disk; a save that
    // fails is told as any failed save (see saveData()).
    void summarizeMeeting(const QUuid &id);
    // The meeting the meetings tab shows: the live one when it is selected,
    // the newest stored one without a selection.
    std::optional<MeetingSession> selectedMeeting() const;
    // Removes the meeting and its recording (only a file inside the
    // recordings folder); a save that fails is told as any failed save.
    void deleteMeeting(const MeetingSession &meeting);
    // Ask where to save, then write the file (an error toast when it fails).
    void exportMeetingMarkdown(const MeetingSession &meeting);
    void exportMeetingSRT(const MeetingSession &meeting);

    // A capture (dictation or meeting) is being set up: permission answers
    // are awaited and the recorder is not running yet. Starts of either kind
    // are refused meanwhile.
    bool isStartingCapture() const { return m_isStartingCapture; }
    // The capture being set up is a dictation's: a stop now ends it.
    bool isStartingDictation() const { return m_isStartingCapture && !m_isStartingMeeting; }
    // The capture being set up is a meeting's: a meeting stop now ends it.
    bool isStartingMeeting() const { return m_isStartingMeeting; }

Q_SIGNALS:
    void selectedTabChanged();
    void languageChanged();
    void settingsChanged();
    void dictionaryChanged();
    void historyChanged();
    void meetingsChanged();
    void selectedMeetingIDChanged();
    void dictationStatusChanged();
    void livePartialTranscriptChanged();
    void liveWaveformBarsChanged();
    void liveLevelDbChanged();
    void dictationElapsedSecondsChanged();
    void activeMeetingChanged();
    void isMeetingRecordingChanged();
    void isSystemAudioTapActiveChanged();
    void isMeetingWaitingForAudioChanged();
    void isFinishingMeetingRecordingChanged();
    void meetingEndNoticeChanged();
    void isSummarizingMeetingChanged();
    void meetingElapsedSecondsChanged();
    void liveMeetingDraftSegmentChanged();
    void permissionsChanged();
    void isAccessibilityBusMissingChanged();
    void whisperStatusChanged();
    void hasStoredAPIKeyChanged();
    void toastMessageChanged();
    void toastIsErrorChanged();
    // A dictation start was refused (a meeting records, a permission, the
    // recogniser or the recorder said no): the reason, in the interface
    // language, also shown as an error toast.
    void dictationStartRefused(const QString &message);

private:
    friend class tst_VoiceStudioViewModel;
    friend class tst_DictationRoad;
    friend class tst_MeetingRecording;
    friend class tst_MeetingNotes;
    friend class tst_MeetingEndToEnd;
    friend class bench_MeetingAccess;
    // The view tests stage statuses and history that the real road reaches
    // only through a sound server and a recogniser.
    friend class tst_DictationHistoryTabView;
    friend class tst_MenuBarVoicePopoverView;
    // Its recording picture needs a fixed start time, not today's.
    friend class tst_MeetingStudioTabView;
    friend class tst_MainVoiceStudioView;
    struct Finish;
    struct MeetingFinish;

    // Sets a published member and emits its signal when the value changed.
    template <typename T, typename Signal>
    void assign(T &member, const T &value, Signal changed)
    {
        if (member == value)
            return;
        member = value;
        Q_EMIT(this->*changed)();
    }

    void setDictationStatus(const DictationStatus &status);
    void setLivePartialTranscript(const QString &text);
    void setHistory(const QList<DictationHistoryItem> &history);
    void setDictionary(const QList<DictionaryReplacement> &dictionary);
    void setIsMeetingRecording(bool recording);
    void requestHUD(bool visible);

    // Saves of the history, the dictionary and the settings
    // (VoiceStudioViewModelSaves.cpp). A save that does not reach the disk
    // keeps the change in memory and is told as an error toast; while
    // anything is unsaved, the toast comes back to say so whenever no other
    // toast shows, everything unsaved is saved again every saveRetrySeconds
    // (a later change is simply the next save), and the message goes once
    // it is written. False when the save failed.
    bool saveHistory();
    bool saveDictionary();
    bool saveSettings();
    bool saveData(UnsavedData::Kind kind);
    // Writes `kind` from memory; whether it reached the disk.
    bool writeData(UnsavedData::Kind kind);
    // `kind`'s list in memory is the one on disk now.
    void noteWritten(UnsavedData::Kind kind);
    // Records the outcome of a save of `kind`, starts or ends the retries,
    // and keeps a shown save failure toast in step.
    void noteSave(UnsavedData::Kind kind, bool saved);
    void retryFailedSaves();
    // shutdown()'s last try; what still fails has been shown as failing.
    void saveUnsavedAtQuit();
    // The save failure message, when anything is unsaved.
    std::optional<QString> saveFailureText() const;
    // A toast showing `shownText` (the save failure message before a change
    // of what is unsaved or of the language) now shows the current message,
    // or goes.
    void followSaveFailure(const std::optional<QString> &shownText);

    void refuseDuringMeeting();
    // A start asked for while the last dictation is still being finished.
    void refuseWhileFinishing();
    // Ends a start that was being set up: the status becomes the error and
    // the reason is toasted and announced.
    void refuseStart(const QString &message);
    // refreshPermissions(), then `then` once the accessibility answer is in.
    void refreshPermissionsThen(std::function<void()> then);
    // Asks the accessibility bus off the GUI thread, then publishes the
    // answer and runs `then` (on the GUI thread). Reads asked for meanwhile
    // share the next answer.
    void readAccessibilityState(std::function<void()> then);
    // Asks the sound server off the GUI thread what the microphone and system
    // audio parts show, and publishes the answer.
    void readSoundServerState();
    void publishSoundServerState(const SoundServerState &state);
    using AccessibilitySwitchOutcome = ZidiExpected<ZidiAccessibilitySwitch::TurnedOn, ZidiAccessibilitySwitchError>;
    void reportAccessibilitySwitch(const AccessibilitySwitchOutcome &outcome);
    void publishAccessibilityState(bool on, bool busMissing);
    void continueStartAfterMicrophone(std::uint64_t generation, bool granted);
    void continueStartAfterSpeech(std::uint64_t generation, bool useWhisper, bool speechGranted);
    void beginDictationCapture(bool useWhisperEngine, bool liveSpeechAvailable);
    // The dictation's microphone sent its first audio: it listens now.
    void startListening();
    void handleCaptureFailed(const AudioCaptureError &error, const AudioCaptureStopResult &result);
    // `usersWindow`: the window the user was working in when the dictation
    // was finished, which gets the focus back for the text.
    void finishDictation(const AudioCaptureStopResult &result, const std::optional<AudioCaptureError> &captureError,
                         std::optional<quint32> usersWindow);
    void finishAfterWhisper(const std::shared_ptr<Finish> &finish, const TranscriptionService::FileTranscription &result);
    void finishAfterRecognition(const std::shared_ptr<Finish> &finish);
    void finishAfterPolish(const std::shared_ptr<Finish> &finish, const QString &finalText, bool usedAI);
    void finishAfterInjection(const std::shared_ptr<Finish> &finish, const TextInjectionOutcome &outcome);
    // The application the history names for the text after `outcome`, when
    // it is not the one the dictation started in (none: the text went into
    // no application); nothing when that one stays.
    static std::optional<std::optional<QString>> receivingApplication(const std::shared_ptr<Finish> &finish,
                                                                      const TextInjectionOutcome &outcome);
    bool isCurrent(std::uint64_t generation) const { return generation == m_dictationGeneration; }
    void stopElapsedTimer();
    void elapsedTick();
    // The toast for an injection; a re-insertion's sentence ends with a full
    // stop. A dictation's insertion says " · AI" when the AI polished it.
    QString outcomeToast(const TextInjectionOutcome &outcome, bool reinsert, bool usedAI) const;
    void processAudioFrame(const QList<float> &samples, double duration, double arrival, bool isMeeting);
    void openPrivacySettings(const QString &anchor);
    QStringList contextualStrings() const;
    // The live recogniser has no model for the spoken language (Turkish, or
    // "auto" on a Turkish system): what the user can do, in the interface
    // language. Nothing when the language is heard.
    std::optional<QString> unheardLanguageNotice() const;
    void setHasStoredAPIKey(bool value);
    // Whether a key is stored for the current provider and was saved for the
    // origin of the current endpoint: false at once when the origin differs
    // (a local read), else asked of the keyring in the background.
    void refreshStoredAPIKey();
    // The keyring read, off the GUI thread (a hung keyring must not hold the
    // window back); dropped when the answer is set meanwhile. A read the
    // keyring did not answer is tried again every keyringRetrySeconds until
    // it does, so the "saved" badge comes back once the keyring does.
    void checkStoredAPIKeyInBackground();

    // Meetings.
    void continueMeetingStartAfterMicrophone(std::uint64_t generation, const std::optional<QString> &customTitle,
                                             bool granted);
    // Where the text not yet committed begins in a partial, and how many
    // words stand before it: after the committed prefix, or, when the
    // recogniser rewrote it, after where its last words stand now (or after
    // as many words as were committed).
    std::pair<qsizetype, qsizetype> meetingResumePosition(const QString &full) const;
    void beginMeetingCapture(std::uint64_t generation, const std::optional<QString> &customTitle, bool speechOK);
    // Runs once the recorder of a meeting being started answered.
    void continueMeetingAfterCapture(const MeetingSession &meeting, double startedAt,
                                     const std::shared_ptr<LiveSpeechSession> &live, QStringList notices,
                                     const AudioCaptureService::StartOutcome &captured);
    void refuseMeetingStart();
    // A meeting stop while the meeting is still starting: nothing was
    // recorded, nothing is kept.
    void cancelMeetingStart();
    // Partials carry the id of the meeting whose recogniser heard them.
    void handleMeetingPartialTranscript(const QUuid &meetingID, const QString &text);
    // One finished sentence of the live transcript as a segment (none when
    // processing leaves no words).
    void commitMeetingSentence(QStringView sentence);
    double meetingDraftStartSeconds() const;
    // The recording meeting as a stop would store it now, saved so that a
    // crash loses at most its last seconds; only when due unless `now`.
    void saveMeetingInProgress(bool now);
    // What a launch finds left behind (VoiceStudioViewModelMeetingStore.cpp):
    // the live tile of a process that died is removed; the meeting in
    // progress of a writer that no longer runs is stored (as long as its
    // recording when that is longer than its last save) and finished like
    // any stopped meeting, its file removed only once the finished meeting is
    // on disk; an unreadable one is set aside and its recording stored as a
    // meeting without transcript. When the recordings folder takes files,
    // the meetings kept beside their recordings by copies that could not
    // write the data folder and no longer run are recovered the same way,
    // their recordings moved into the recordings folder. Then the folders
    // are swept off the GUI thread (those of recordings made without the
    // lock for dictations only).
    void recoverUnfinishedMeeting();
    // Adds the recordings of running copies' meetings to `inUse`.
    void recoverMeetingsWithoutLock(QSet<QString> &inUse);
    // Whether the file kept beside its recording may go now.
    bool recoverMeetingWithoutLock(const MeetingSession &meeting);
    void recoverMeeting(MeetingSession meeting);
    void adoptLeftoverRecording(const VoiceStorageService::RecordingSweep &sweep,
                                const std::optional<QString> &namedPath);
    void sweepRecordingsInBackground(const QSet<QString> &inUse, bool adoptLeftover,
                                     const std::optional<QString> &namedPath, bool sweepRuntime);
    // Moves the stored meetings' recordings made without the lock into the
    // recordings folder when it takes them; the files kept beside the moved
    // ones, to remove once the list naming the new paths is written.
    QStringList keepRecordingsWithoutLock();
    // Where `meeting`'s recording is kept from now on
    // (VoiceStorageService::keptRecordingPath), never a file another stored
    // meeting names: deleting one meeting never takes another's recording.
    std::optional<QString> keptRecordingOf(const MeetingSession &meeting) const;
    // Removes the in-progress file when it still holds meeting `id` and the
    // stored list on disk holds that meeting finished. Until then the file
    // marks the meeting as one a later launch finishes.
    void removeFinishedMeetingFile(const QUuid &id);
    // Meeting `id` has its summary: its in-progress file goes now, or, while
    // the stored list is not written, once it is.
    void meetingFinished(const QUuid &id);
    // Finishes a stored meeting (whisper fill of an empty transcript, the
    // summary) in a task of its own; `afterwards` runs once that has ended.
    void finishStoredMeeting(const MeetingSession &meeting, std::function<void()> afterwards);
    // A finish of `meeting`, counted as running and known to shutdown().
    std::shared_ptr<MeetingFinish> makeMeetingFinish(const MeetingSession &meeting, double durationSeconds);
    // At quit, once the event loop has ended: every meeting whose finish has
    // not stored its summary gets the offline summary now, and the
    // recognisers the finishes wait on are stopped and let go.
    void finishMeetingsAtQuit();
    // Stores the meetings list, as saveHistory() stores the history: a
    // failure is told until a later try (every saveRetrySeconds, and at
    // quit) writes it. False when it failed.
    bool storeMeetings();
    // Writes the meetings list from memory; whether it reached the disk.
    // While it does not, a finished meeting the list on disk lacks keeps its
    // newest copy in the in-progress file for a later launch.
    bool writeMeetings();
    // Stores the list with a meeting just stopped; when that fails, the
    // meeting goes to the in-progress file for a later launch too.
    void storeStoppedMeeting(const MeetingSession &meeting);
    // The outcome of a save of the recording meeting: the first failure of a
    // run of them is shown.
    void noteMeetingSave(bool saved);
    QString meetingSaveFailedText() const;
    QString defaultMeetingTitle(const QDateTime &startedAt) const;
    void handleMeetingCaptureFailed(const AudioCaptureError &error, const AudioCaptureStopResult &result);
    void handleMeetingWaitingForAudio(bool waiting);
    // Closes the recording meeting with what the recorder returned, stores it
    // and starts its finishing work.
    void closeMeeting(const AudioCaptureStopResult &result, MeetingSpeaker draftSpeaker, double elapsedSeconds,
                      std::shared_ptr<LiveSpeechSession> live);
    // The meeting whose recording is being finished is stored with what its
    // recorder gave (`result`; when none, waited for here within the
    // recorder's bounds: a quit, whose event loop has ended).
    void closeFinishingMeeting(const std::optional<AudioCaptureStopResult> &result = std::nullopt);
    // The recorder of the meeting recording or being finished: a stopped
    // meeting's reads on beside the one a dictation or the next meeting takes.
    AudioCaptureService &meetingCapture() const { return m_finishingCapture ? *m_finishingCapture : *m_audioCapture; }
    void connectAudioCapture();
    // A copy of the recording meeting ended `elapsed` seconds after its
    // start, with the draft as its last segment (none without a speaker).
    MeetingSession meetingWithDraft(double elapsed, double durationSeconds,
                                    std::optional<MeetingSpeaker> draftSpeaker) const;
    // A transcribing meeting's recording heard from where its transcript
    // ends (off the GUI thread), then finished; any other finished at once.
    void finishMeetingAfterLiveText(const std::shared_ptr<MeetingFinish> &finish, const QString &finalText);
    void hearRestOfMeeting(const std::shared_ptr<MeetingFinish> &finish);
    void addHeardSentences(MeetingFinish &finish, const TranscriptionService::RecordingTranscript &heard);
    // Finishes the stored meetings whose recording a run that ended was
    // still hearing (at launch, beside those the in-progress file names).
    void resumeTranscribingMeetings();
    // Stops the hearing of every finish; the meetings stay transcribing.
    void stopHearingMeetings();
    void finishMeetingAfterFill(const std::shared_ptr<MeetingFinish> &finish);
    // False when it is no longer listed or the list could not be written.
    bool updateStoredMeeting(const MeetingSession &meeting);
    void summarizeMeetingThen(const QUuid &id, bool afterStop, std::function<void()> done);
    void storeMeetingSummary(const QUuid &id, bool afterStop, const MeetingSummaryResult &result);
    void setMeetings(const QList<MeetingSession> &meetings);
    void setActiveMeeting(const std::optional<MeetingSession> &meeting);
    void setLiveMeetingDraftSegment(const QString &text);
    void removeMeetingRecording(const QString &path);
    QString processedMeetingText(const QString &text) const;
    // Seconds since the recording meeting started, on the injected clock.
    double meetingSecondsNow() const;
    // The meeting as an export writes it: as stored now, and while the
    // rest of its recording is still being heard, with a line where that
    // rest begins saying that the transcript is not finished.
    MeetingSession meetingForExport(const MeetingSession &meeting) const;
    void saveExportText(const QString &text, const QString &defaultFilename, const QString &extension,
                        bool unfinished);
    static QString sanitizedFileSlug(const QString &title);
    // The slug cut at a character boundary so that it and ".<extension>"
    // fit a file name (255 bytes).
    static QString exportFileName(const QString &title, const QString &extension);

    // Published, in this order.
    VoiceStudioTab m_selectedTab = VoiceStudioTab::dictation;
    ZidiLanguage m_language;
    VoiceSettings m_settings;
    QList<DictionaryReplacement> m_dictionary;
    QList<DictationHistoryItem> m_history;
    QList<MeetingSession> m_meetings;
    std::optional<QUuid> m_selectedMeetingID;
    DictationStatus m_dictationStatus;
    QString m_livePartialTranscript;
    QList<float> m_liveWaveformBars;
    float m_liveLevelDb = silentLevelDb;
    double m_dictationElapsedSeconds = 0.0;
    std::optional<MeetingSession> m_activeMeeting;
    bool m_isMeetingRecording = false;
    bool m_isSystemAudioTapActive = false;
    bool m_isMeetingWaitingForAudio = false;
    struct FinishingMeeting
    {
        QUuid id;
        MeetingSpeaker draftSpeaker = MeetingSpeaker::me;
        // The meeting's length on its clock at the stop.
        double elapsedSeconds = 0.0;
        // Its recogniser, still fed by its recorder until that ends.
        std::shared_ptr<LiveSpeechSession> live;
        // The recorder's end.
        QFuture<AudioCaptureStopResult> recording;
    };
    std::optional<FinishingMeeting> m_finishingMeeting;
    std::optional<QString> m_meetingEndNotice;
    bool m_isSummarizingMeeting = false;
    double m_meetingElapsedSeconds = 0.0;
    QString m_liveMeetingDraftSegment;
    VoicePermissionSnapshot m_permissions;
    WhisperEnvironmentStatus m_whisperStatus;
    bool m_hasStoredAPIKey = false;
    bool m_isAccessibilityBusMissing = false;
    quint64 m_storedAPIKeyRevision = 0;
    ZidiTimerHandle m_storedAPIKeyRetry;
    std::optional<QString> m_toastMessage;
    bool m_toastIsError = false;

    // Services.
    std::unique_ptr<VoiceStorageService> m_storage;
    std::unique_ptr<AudioCaptureService> m_audioCapture;
    // A stopped meeting's recorder while it reads what the sound server
    // still held for it (m_finishingMeeting).
    std::unique_ptr<AudioCaptureService> m_finishingCapture;
    // A meeting started while the one before finishes: begun once that one
    // is stored.
    std::function<void()> m_startAfterFinishingMeeting;
    std::unique_ptr<TextInjectionService> m_injector;
    std::unique_ptr<TranscriptionService> m_transcription;
    ZidiAppLogger *m_logger = nullptr;
    ZidiTimerSource *m_clock = nullptr;
    ZidiSuiteTelemetryBus *m_telemetry = nullptr;
    LiveSpeechSessionFactory m_makeLiveSession;
    std::function<std::optional<QString>(const QString &)> m_chooseModelFile;
    std::function<std::optional<QString>(const QString &, const QStringList &)> m_chooseExportFile;

    // Plain state.
    std::shared_ptr<LiveSpeechSession> m_liveSpeechSession;
    // The recogniser a stopped dictation still waits on, so a cancel can end the wait.
    std::weak_ptr<LiveSpeechSession> m_finishingSession;
    VoiceActivityTracker m_vadTracker{-42.0f, 0.0, waveformBarCount};
    ZidiTimerHandle m_elapsedTimer;
    // The partial's text up to the end of the last committed sentence, and
    // how many words it holds.
    // Monotonic seconds of the clock at capture start.
    qsizetype m_meetingCommittedWords = 0;
    // Finished sentences of the live transcript taken so far (the index of
    // the recogniser's next span).
    qsizetype m_meetingCommittedSentences = 0;
    // Where the speech after the last committed sentence is looked for, in
    // seconds of the recording.
    double m_meetingSpeechSearchFrom = 0.0;
    // Where, in seconds of the recording, the last sentence the live
    // recogniser finished and we took ends: what it heard before is in the
    // transcript.
    double m_meetingHeardUntil = 0.0;
    std::optional<double> m_dictationStartedAt;
    std::optional<QString> m_dictationTargetAppName;
    QFuture<TextInjectionDictatedElement> m_dictationElement;
    std::optional<QString> m_dictationWAVURL;
    double m_meetingSegmentStartSeconds = 0.0;
    QString m_meetingCommittedPrefix;
    ZidiTimerHandle m_toastDismissTask;
    ZidiTimerHandle m_hudDismissTask;
    ZidiTimerHandle m_accessibilityRecheck;
    // What could not be saved, and the timer that saves it again.
    UnsavedData m_unsaved;
    ZidiTimerHandle m_saveRetry;
    // Ids of the history and the meetings as last loaded or written: an item
    // not among them was made by this copy and never reached the disk.
    QSet<QUuid> m_writtenHistoryIds;
    QSet<QUuid> m_writtenMeetingIds;
    // An insertion that found assistive technologies off asks once per run;
    // the chip asks every time.
    bool m_askedForAccessibilityAfterInsertion = false;
    // A read of the accessibility bus is running; another is due after it;
    // what waits for their answers.
    bool m_isReadingAccessibility = false;
    bool m_readAccessibilityAgain = false;
    // A query of the sound server is running.
    bool m_isReadingSoundServer = false;
    std::vector<std::function<void()>> m_afterAccessibilityRead;
    std::shared_ptr<ZidiProcessCancellation> m_activeWhisperCancellation;
    double m_lastSampleEmitTime = 0.0;

    // Each dictation's work carries the generation it belongs to; a cancel
    // moves it on, so late answers of an abandoned dictation change nothing.
    std::uint64_t m_dictationGeneration = 0;
    // Shared with meetings: a start is being set up.
    bool m_isStartingCapture = false;
    // The dictation's microphone is open, its first audio not come yet.
    bool m_awaitingFirstAudio = false;
    // See isInsertingDictation().
    bool m_insertingDictation = false;
    // Finishing tasks not yet ended (for tests that wait for quiet).
    int m_runningFinishes = 0;

    // The meeting half's plain state.
    // Monotonic seconds of the clock when the recording meeting started.
    std::optional<double> m_meetingStartedAt;
    // The capture being started is a meeting's (a dictation cancel leaves
    // the shared starting flag to it).
    bool m_isStartingMeeting = false;
    // Moved on by a cancelled meeting start: its late answers change nothing.
    std::uint64_t m_meetingStartGeneration = 0;
    // Summaries not yet ended; isSummarizingMeeting is their count above 0.
    int m_runningSummaries = 0;
    // Meeting finishing tasks not yet ended (a stopped meeting whose
    // recording still finishes counts too), and the tasks.
    int m_runningMeetingFinishes = 0;
    std::vector<std::weak_ptr<MeetingFinish>> m_meetingFinishes;
    // The recording meeting changed since it was last saved, and when that
    // was (monotonic seconds).
    bool m_meetingUnsaved = false;
    double m_meetingSavedAt = 0.0;
    // The last save of the recording meeting failed.
    bool m_meetingSaveFailing = false;
    // A finished meeting the stored list on disk lacks, whose in-progress
    // file goes once the list is written.
    std::optional<QUuid> m_meetingAwaitingStore;
    // Deleted meetings whose recording, and crash-recovery file while it
    // holds one of them (deleted before its summary was stored), go once the
    // list without them is stored: until then the list on disk names them.
    QList<MeetingSession> m_deletedAwaitingStore;
    // Whisper runs filling stopped meetings; shutdown() ends them.
    QList<std::shared_ptr<ZidiProcessCancellation>> m_meetingWhisperCancellations;
    bool m_hasShutDown = false;
};
