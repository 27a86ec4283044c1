/*
 * Starts the wrapped recogniser and flattens a failure's typed error into its description, the
 * QString that LiveSpeechSession promises.
 */
#include "PocketSphinxLiveSpeechSession.h"

ZidiExpected<bool, QString> PocketSphinxLiveSpeechSession::start(VoiceLanguageMode language,
                                                                 const QStringList &contextualStrings,
                                                                 TextCallback onPartial, TextCallback onError)
{
    const ZidiExpected<bool, TranscriptionError> started =
        m_session.start(language, contextualStrings, std::move(onPartial), std::move(onError));
    if (!started)
        return zidiUnexpected(started.error().description());
    // Success can carry false: the view model logs this value as onDevice.
    return *started;
}
