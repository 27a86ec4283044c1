#pragma once

// A scripted recogniser for the view model tests, where a recogniser's exact
// timing must be staged: the test sends each partial text itself and decides
// when (and with what) the final text comes.

#include "VozoZodod/ViewModel/LiveSpeechSession.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ScriptedLiveSession final : public LiveSpeechSession
{
public:
    // start() fails with this description when set.
    std::optional<QString> startError;
    // The final text; with `holdFinal` the answer waits for releaseFinal().
    QString finalText;
    bool holdFinal = false;
    // Where each finished sentence was spoken, as the test stages it.
    QList<SpeechTimeSpan> spans;
    TextCallback partial;
    TextCallback error;
    QStringList contextualStrings;
    bool cancelled = false;
    // The finish gave up on the recogniser as stalled.
    bool stalled = false;

    ZidiExpected<bool, QString> start(VoiceLanguageMode, const QStringList &strings, TextCallback onPartial,
                                      TextCallback onError) override
    {
        if (startError)
            return zidiUnexpected(*startError);
        contextualStrings = strings;
        partial = std::move(onPartial);
        error = std::move(onError);
        return true;
    }
    void appendAudioBuffer(std::span<const float>) override {}
    QFuture<QString> finishAndAwaitFinalText(double) override
    {
        if (!holdFinal)
            return QtFuture::makeReadyFuture(finalText);
        m_final = std::make_shared<QPromise<QString>>();
        m_final->start();
        return m_final->future();
    }
    std::optional<SpeechTimeSpan> finishedSpan(qsizetype index) const override
    {
        return index >= 0 && index < spans.size() ? std::optional(spans.at(index)) : std::nullopt;
    }
    bool recognizerStalled() const override { return stalled; }
    void cancel() override
    {
        cancelled = true;
        releaseFinal();
    }
    // Answers a held finish with `finalText`.
    void releaseFinal()
    {
        if (!m_final)
            return;
        const std::shared_ptr<QPromise<QString>> promise = std::exchange(m_final, nullptr);
        promise->addResult(finalText);
        promise->finish();
    }

private:
    std::shared_ptr<QPromise<QString>> m_final;
};
