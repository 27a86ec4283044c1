#pragma once

#include "RedaZav/AIClient/ZidiAIConfig.h"
#include "RedaZav/AIClient/ZidiAIProvider.h"
#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Keychain/ZidiKeychainStore.h"
#include "RedaZav/Process/ZidiProcessCancellation.h"
#include "VozoZododCore/Model/DictionaryReplacement.h"
#include "VozoZododCore/Model/MeetingSession.h"
#include "VozoZododCore/Model/OfflineMeetingSummary.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"
#include "VozoZododCore/Model/VoiceSettings.h"
#include "VozoZododCore/Transcription/SpeechTimeSpan.h"
#include "VozoZododCore/Transcription/TranscriptionFailure.h"
#include "VozoZododCore/Transcription/WhisperEnvironmentStatus.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class ZidiTimerSource;

enum class SpeechAuthorizationStatus : unsigned char { notDetermined, denied, restricted, authorized };

struct PolishResult
{
    QString finalText;
    bool usedAI = false;

    friend bool operator==(const PolishResult &, const PolishResult &) = default;
};

struct MeetingSummaryResult
{
    OfflineMeetingSummary summary;
    bool usedAI = false;

    friend bool operator==(const MeetingSummaryResult &, const MeetingSummaryResult &) = default;
};

// Turns audio into text outside the live session and finishes the text:
// whisper on a recorded WAV file, PocketSphinx on a WAV file, the AI polish of
// a dictation and the AI meeting summary (each falling back to the offline
// result), and the user's AI keys in the keyring.
//
// Holds no mutable state: every member may be called from any thread and run
// at the same time as the others. The asynchronous calls do their blocking
// work on a pool thread; their futures finish there (go on with zidiWhenFinished).
class TranscriptionService
{
public:
    using FileTranscription = ZidiExpected<QString, TranscriptionFailure>;

    // The outcome of one chat completion: the answer (empty when the model
    // said nothing), or the error's text for the log.
    using ChatAnswer = ZidiExpected<QString, QString>;
    // One chat completion: system prompt, user prompt, configuration, API key;
    // `done` is called once, on any thread. Called on the thread that
    // constructed the service.
    using ChatCompletion = std::function<void(const QString &systemPrompt, const QString &userPrompt,
                                              const ZidiAIConfig &config, const std::optional<QString> &apiKey,
                                              std::function<void(ChatAnswer)> done)>;

    static constexpr const char *keychainService = "com.zezuvaded.vozozodod";
    // A whisper run that gives no answer within max(this, 10 × the recording's
    // length) is stopped.
    static constexpr double minimumWhisperTimeLimitSeconds = 120.0;

    // `timers` runs the whisper time limit (none: real time) and must outlive
    // the service. The limit fires on the thread that constructs the service,
    // which runs an event loop (the GUI thread).
    // `chat` sends the AI requests; none: the suite's AI client.
    explicit TranscriptionService(ZidiTimerSource *timers = nullptr, ChatCompletion chat = {});
    ~TranscriptionService();

    // There is no per-application speech grant on this desktop: always
    // authorized, like the microphone.
    static SpeechAuthorizationStatus speechAuthorizationStatus();
    // Ready at once with true.
    static QFuture<bool> requestSpeechAuthorization();

    // Recognises a 16-bit PCM WAV file (any rate and channel count) with
    // PocketSphinx on a pool thread. Fails with recognizerUnavailable for
    // languages without a model and with a WavFileError for what it cannot
    // read. An empty recording gives the empty text.
    QFuture<FileTranscription> transcribeWAVWithAppleSpeech(const QString &wavPath, VoiceLanguageMode language,
                                                            const QStringList &contextualStrings) const;

    // What PocketSphinx heard in a recording from a moment on: its final
    // text (sentences, as a live session writes them) and where each
    // sentence was spoken, in seconds of the whole recording.
    struct RecordingTranscript
    {
        QString text;
        std::vector<SpeechTimeSpan> spans;
    };
    // The same recognition of the recording from `fromSeconds` to its end,
    // for a meeting whose live recogniser had not got there at the stop.
    // Ends early, without a result, once `cancelled` is set; fails as the
    // call above does.
    QFuture<ZidiExpected<RecordingTranscript, TranscriptionFailure>>
    transcribeRecordingFrom(const QString &wavPath, double fromSeconds, VoiceLanguageMode language,
                            const QStringList &contextualStrings, std::shared_ptr<std::atomic<bool>> cancelled) const;

    // Looks for whisper-cli, whisper-cpp, then whisper, and for a model: the
    // configured path (trimmed, "~" expanded) when it names a regular file,
    // else the first "ggml-*.bin" regular file in `modelsDirectory`,
    // /opt/homebrew/share/whisper-cpp, /usr/local/share/whisper-cpp. Reads the
    // file system only; fast enough for the GUI thread.
    WhisperEnvironmentStatus inspectWhisperEnvironment(const QString &configuredModelPath,
                                                       const std::optional<QString> &modelsDirectory) const;

    // Runs the whisper tool on the recording, on a pool thread. Fails with
    // whisperBinaryMissing / whisperModelMissing before running anything,
    // whisperFailed (the tool's trimmed standard error) on a non-zero exit,
    // whisperFailed as well when the time limit stopped it (the token is then
    // cancelled), and the runner's own error (cancelled, launch failure)
    // unchanged. `cancellation` may be null.
    QFuture<FileTranscription>
    transcribeWithWhisperCLI(const QString &wavPath, VoiceLanguageMode language, const QString &configuredModelPath,
                             const std::optional<QString> &modelsDirectory,
                             std::shared_ptr<ZidiProcessCancellation> cancellation) const;

    // The time limit of a whisper run on a recording of that many seconds.
    static double whisperTimeLimitSeconds(double recordingSeconds);

    // whisper's standard output as one line: time stamps, blank-audio markers,
    // the tool's language-detection status lines and empty lines dropped, the
    // rest joined with one blank.
    static QString cleanWhisperStdout(const QString &output);

    // Keys, one keyring item per provider. An empty (or blank) key removes it.
    // A key belongs to the server it was saved for: the origin (scheme, host,
    // port) of `endpointURL`, or of the provider's default endpoint when that
    // is no URL, is recorded in the settings beside it. A failed save or
    // removal changes nothing that was saved before; a removal succeeds only
    // once the keyring confirms the item is gone. Each call blocks until the
    // keyring answers or its time limit passes: callers on the GUI thread
    // run them on a pool thread.
    static ZidiExpected<void, ZidiKeychainError> saveAPIKey(const QString &key, ZidiAIProvider provider,
                                                            const QString &endpointURL);
    static std::optional<QString> loadAPIKey(ZidiAIProvider provider);
    static bool hasAPIKey(ZidiAIProvider provider);
    // Whether the key of `config`'s provider was saved for the origin
    // `config` sends to: a local read of the settings, no keyring trip.
    static bool apiKeyOriginMatches(const ZidiAIConfig &config);
    // A stored key saved for the origin `config` sends to; an error (of the
    // read operation) when the keyring could not be asked.
    static ZidiExpected<bool, ZidiKeychainError> checkAPIKeyFor(const ZidiAIConfig &config);
    // "https://host:443"; empty for text that is no URL with a host.
    static QString endpointOrigin(const QString &endpointURL);
    // The key handed to the AI client: the stored OpenAI key, trimmed, and
    // only for the origin it was saved for; none for the other providers.
    static std::optional<QString> resolvedAPIKey(const ZidiAIConfig &config);

    // The offline clean-up, then, when AI polish is on, the AI rewrite in the
    // polish mode's style. Never fails: any AI failure gives the offline text.
    QFuture<PolishResult> polishTranscript(const QString &rawText, const VoiceSettings &settings,
                                           const QList<DictionaryReplacement> &dictionary) const;

    // The offline summary, replaced by the AI summary when AI is on and
    // answers. Never fails.
    QFuture<MeetingSummaryResult> summarizeMeeting(const MeetingSession &session, const VoiceSettings &settings) const;

    // The system prompt of a polish mode, in English or Turkish.
    static QString polishSystemPrompt(TextPolishMode mode, bool isTurkish);
    static QString meetingSummarySystemPrompt(bool isTurkish);
    // The "- [ ] " and "* [ ] " items of a Markdown answer, markers and
    // surrounding blanks removed, in order.
    static QStringList extractCheckboxItems(const QString &text);
    // At most this many user-perceived characters of a meeting are sent.
    static constexpr qsizetype maximumSummaryCharacters = 12000;

private:
    // Looks the key up off the calling thread, then asks the model on the
    // service's thread; `done` gets the answer.
    void askModel(const QString &systemPrompt, const QString &userPrompt, const ZidiAIConfig &config,
                  std::function<void(ChatAnswer)> done) const;

    ZidiTimerSource &m_timers;
    // Where the time limits fire and the AI requests start; immutable after
    // construction.
    const std::unique_ptr<QObject> m_timerContext;
    ChatCompletion m_chat;
};
