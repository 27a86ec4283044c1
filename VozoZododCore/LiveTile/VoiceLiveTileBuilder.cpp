#include "VoiceLiveTileBuilder.h"

#include "VozoZododCore/TextProcessing/VoiceCharacters.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"

namespace {

const QString kSymbol = QStringLiteral("waveform.and.mic");

// The trimmed text cut to its first user-perceived characters, so an accent
// or an emoji is never split.
QString shortened(const QString &text, qsizetype limit)
{
    const QStringView trimmed = VoiceCharacters::trimmed(text);
    const VoiceCharacters characters(trimmed);
    if (characters.size() <= limit)
        return trimmed.toString();
    return trimmed.left(characters.position(limit)).toString();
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
        QString secondary = shortened(state.partialTranscript, VoiceLiveTileBuilder::partialCharacterLimit);
        if (secondary.isEmpty())
            secondary = shortBadge(state.preferredEngine);
        return ZidiLiveActivityTile(ZidiSuiteApp::vozoZodod, now, senderPID,
                                    QStringLiteral("Dictating (") + code + u')',
                                    QStringLiteral("Dikte (") + code + u')',
                                    VoiceTextProcessor::formatClockTimestamp(state.dictationElapsedSeconds), secondary,
                                    std::nullopt, kSymbol, ZidiLiveActivityTile::Tone::active, dictationPriority);
    }
    if (state.meetingRecording && state.meetingTitle) {
        // A title from a link can be any length; the tile file has a size
        // limit, and a tile past it is dropped by every reader.
        const QString title = shortened(*state.meetingTitle, VoiceLiveTileBuilder::titleCharacterLimit);
        return ZidiLiveActivityTile(ZidiSuiteApp::vozoZodod, now, senderPID, title, title,
                                    VoiceTextProcessor::formatClockTimestamp(state.meetingElapsedSeconds),
                                    state.meetingCapturesSystemAudio ? QStringLiteral("Mic + Sys")
                                                                     : QStringLiteral("Mic"),
                                    std::nullopt, kSymbol, ZidiLiveActivityTile::Tone::danger, meetingPriority);
    }
    return std::nullopt;
}

} // namespace VoiceLiveTileBuilder
