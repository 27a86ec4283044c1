#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

#include "VozoZododCore/Transcription/SpeechDeadlineTimer.h"

#include <QPromise>

struct LiveAppleSpeechSession::Run
{
    QString latestTranscript;
};

LiveAppleSpeechSession::LiveAppleSpeechSession(std::shared_ptr<SpeechDeadlineTimer> timer)
    : m_timer(timer ? std::move(timer) : SpeechDeadlineTimer::shared())
{
}

LiveAppleSpeechSession::~LiveAppleSpeechSession()
{
    cancel();
}

bool LiveAppleSpeechSession::supportsLanguage(VoiceLanguageMode language)
{
    return speechLocaleIdentifier(language) == QLatin1String("en-US");
}

ZidiExpected<bool, TranscriptionError> LiveAppleSpeechSession::start(VoiceLanguageMode language,
                                                                     const QStringList &, PartialCallback,
                                                                     ErrorCallback)
{
    cancel();
    if (!supportsLanguage(language))
        return zidiUnexpected(TranscriptionError::recognizerUnavailable(speechLocaleIdentifier(language)));
    m_run = std::make_shared<Run>();
    return true;
}

void LiveAppleSpeechSession::appendAudioBuffer(std::span<const float>) {}

QFuture<QString> LiveAppleSpeechSession::finishAndAwaitFinalText(double)
{
    QPromise<QString> promise;
    promise.start();
    promise.addResult(currentTranscript());
    promise.finish();
    return promise.future();
}

void LiveAppleSpeechSession::cancel() {}

QString LiveAppleSpeechSession::currentTranscript() const
{
    return m_run ? m_run->latestTranscript : QString();
}

void LiveAppleSpeechSession::preloadRecognizer() {}
