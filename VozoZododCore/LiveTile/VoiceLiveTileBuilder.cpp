#include "VoiceLiveTileBuilder.h"

#include "VozoZododCore/TextProcessing/VoiceCharacters.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"

namespace {

const QString kSymbol = QStringLiteral("waveform.and.mic");

// The trimmed transcript cut to its first user-perceived characters, so an
// accent or an emoji is never split.
QString shortPartial(const QString &partial)
{
    const QStringView trimmed = VoiceCharacters::trimmed(partial);
    const VoiceCharacters characters(trimmed);
    if (characters.size() <= VoiceLiveTileBuilder::partialCharacterLimit)
        return trimmed.toString();
    return trimmed.left(characters.position(VoiceLiveTileBuilder::partialCharacterLimit)).toString();
}

} // namespace

namespace VoiceLiveTileBuilder {

std::optional<ZidiLiveActivityTile> build(const VoiceLiveTileState &state, const QDateTime &now, qint32 senderPID)
{
    const bool dictating = state.dictationStatus == DictationStatus::Kind::listening
        || state.dictationStatus == DictationStatus::Kind::transcribing
        || state.dictationStatus == DictationStatus::Kind::polishing;
    if (dictating) {
        const QString code = shortTag(state.language);
        QString secondary = shortPartial(state.partialTranscript);
        if (secondary.isEmpty())
            secondary = shortBadge(state.preferredEngine);
        return ZidiLiveActivityTile(ZidiSuiteApp::vozoZodod, now, senderPID,
                                    QStringLiteral("Dictating (") + code + u')',
                                    QStringLiteral("Dikte (") + code + u')',
                                    VoiceTextProcessor::formatClockTimestamp(state.dictationElapsedSeconds), secondary,
                                    std::nullopt, kSymbol, ZidiLiveActivityTile::Tone::active, dictationPriority);
    }
    if (state.meetingRecording && state.meetingTitle) {
        return ZidiLiveActivityTile(ZidiSuiteApp::vozoZodod, now, senderPID, *state.meetingTitle, *state.meetingTitle,
                                    VoiceTextProcessor::formatClockTimestamp(state.meetingElapsedSeconds),
                                    state.meetingCapturesSystemAudio ? QStringLiteral("Mic + Sys")
                                                                     : QStringLiteral("Mic"),
                                    std::nullopt, kSymbol, ZidiLiveActivityTile::Tone::danger, meetingPriority);
    }
    return std::nullopt;
}

} // namespace VoiceLiveTileBuilder
