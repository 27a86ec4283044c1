#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>

// The streaming recogniser a dictation feeds while it listens, as the view
// model uses it. The application runs PocketSphinx behind it; tests may hand
// in a scripted one where a recogniser's exact timing must be staged.
//
// start(), finishAndAwaitFinalText() and cancel() are called on the GUI
// thread; appendAudioBuffer() on the audio thread. The callbacks may come on
// any thread.
class LiveSpeechSession
{
public:
    using TextCallback = std::function<void(const QString &)>;

    virtual ~LiveSpeechSession() = default;

    // True when recognition runs on this computer. The error is a description
    // ready for display.
    virtual ZidiExpected<bool, QString> start(VoiceLanguageMode language, const QStringList &contextualStrings,
                                              TextCallback onPartial, TextCallback onError) = 0;
    virtual void appendAudioBuffer(std::span<const float> samples) = 0;
    // The final text, or the latest partial once `timeoutSeconds` have passed.
    virtual QFuture<QString> finishAndAwaitFinalText(double timeoutSeconds) = 0;
    virtual void cancel() = 0;
};

using LiveSpeechSessionFactory = std::function<std::shared_ptr<LiveSpeechSession>()>;
