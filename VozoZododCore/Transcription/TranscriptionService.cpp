#include "VozoZododCore/Transcription/TranscriptionService.h"

#include "VozoZododCore/Transcription/SpeechDeadlineTimer.h"

#include <QFuture>

#include <algorithm>

TranscriptionService::TranscriptionService(std::shared_ptr<SpeechDeadlineTimer> timer)
    : m_timer(timer ? std::move(timer) : SpeechDeadlineTimer::shared())
{
}

TranscriptionService::~TranscriptionService() = default;

SpeechAuthorizationStatus TranscriptionService::speechAuthorizationStatus()
{
    return SpeechAuthorizationStatus::authorized;
}

QFuture<bool> TranscriptionService::requestSpeechAuthorization()
{
    return QtFuture::makeReadyFuture(true);
}

QFuture<TranscriptionService::FileTranscription>
TranscriptionService::transcribeWAVWithAppleSpeech(const QString &, VoiceLanguageMode language,
                                                   const QStringList &) const
{
    return QtFuture::makeReadyFuture(FileTranscription(
        zidiUnexpected(TranscriptionFailure(TranscriptionError::recognizerUnavailable(speechLocaleIdentifier(language))))));
}

WhisperEnvironmentStatus TranscriptionService::inspectWhisperEnvironment(const QString &,
                                                                         const std::optional<QString> &) const
{
    return {};
}

QFuture<TranscriptionService::FileTranscription>
TranscriptionService::transcribeWithWhisperCLI(const QString &, VoiceLanguageMode, const QString &,
                                               const std::optional<QString> &,
                                               std::shared_ptr<ZidiProcessCancellation>) const
{
    return QtFuture::makeReadyFuture(
        FileTranscription(zidiUnexpected(TranscriptionFailure(TranscriptionError::whisperBinaryMissing()))));
}

double TranscriptionService::whisperTimeLimitSeconds(double recordingSeconds)
{
    return std::max(minimumWhisperTimeLimitSeconds, 10.0 * recordingSeconds);
}

QString TranscriptionService::cleanWhisperStdout(const QString &output)
{
    return output.simplified();
}

ZidiExpected<void, ZidiKeychainError> TranscriptionService::saveAPIKey(const QString &, ZidiAIProvider) const
{
    return {};
}

std::optional<QString> TranscriptionService::loadAPIKey(ZidiAIProvider) const
{
    return std::nullopt;
}

bool TranscriptionService::hasAPIKey(ZidiAIProvider) const
{
    return false;
}

std::optional<QString> TranscriptionService::resolvedAPIKey(ZidiAIProvider) const
{
    return std::nullopt;
}

QFuture<PolishResult> TranscriptionService::polishTranscript(const QString &rawText, const VoiceSettings &,
                                                             const QList<DictionaryReplacement> &) const
{
    return QtFuture::makeReadyFuture(PolishResult{rawText, false});
}

QFuture<MeetingSummaryResult> TranscriptionService::summarizeMeeting(const MeetingSession &,
                                                                     const VoiceSettings &) const
{
    return QtFuture::makeReadyFuture(MeetingSummaryResult{});
}
