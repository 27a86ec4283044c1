#pragma once

#include "VozoZodod/ViewModel/LiveSpeechSession.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"

// The application's live recogniser: the engine's PocketSphinx session, its
// errors turned into their descriptions in the interface language.
class PocketSphinxLiveSpeechSession final : public LiveSpeechSession
{
public:
    // `timers` runs the final-text limit (none: real time); it must outlive
    // the session.
    explicit PocketSphinxLiveSpeechSession(ZidiTimerSource *timers = nullptr) : m_session(timers) {}

    ZidiExpected<bool, QString> start(VoiceLanguageMode language, const QStringList &contextualStrings,
                                      TextCallback onPartial, TextCallback onError) override;
    void appendAudioBuffer(std::span<const float> samples) override { m_session.appendAudioBuffer(samples); }
    QFuture<QString> finishAndAwaitFinalText(double timeoutSeconds) override
    {
        return m_session.finishAndAwaitFinalText(timeoutSeconds);
    }
    void cancel() override { m_session.cancel(); }
    bool recognizerStalled() const override { return m_session.recognizerStalled(); }
    std::optional<SpeechTimeSpan> finishedSpan(qsizetype index) const override
    {
        return index < 0 ? std::nullopt : m_session.finishedSpan(std::size_t(index));
    }
    bool hearsTheRecordedAudio() const override { return true; }
    std::optional<double> firstDroppedSecond() const override { return m_session.firstDroppedSecond(); }

private:
    LiveAppleSpeechSession m_session;
};
