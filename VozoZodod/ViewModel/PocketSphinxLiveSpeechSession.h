#pragma once

#include "VozoZodod/ViewModel/LiveSpeechSession.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

// The application's live recogniser: the engine's PocketSphinx session, its
// errors turned into their descriptions in the interface language.
class PocketSphinxLiveSpeechSession final : public LiveSpeechSession
{
public:
    ZidiExpected<bool, QString> start(VoiceLanguageMode language, const QStringList &contextualStrings,
                                      TextCallback onPartial, TextCallback onError) override;
    void appendAudioBuffer(std::span<const float> samples) override { m_session.appendAudioBuffer(samples); }
    QFuture<QString> finishAndAwaitFinalText(double timeoutSeconds) override
    {
        return m_session.finishAndAwaitFinalText(timeoutSeconds);
    }
    void cancel() override { m_session.cancel(); }

private:
    LiveAppleSpeechSession m_session;
};
