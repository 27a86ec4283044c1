#pragma once

#include "VozoZododCore/Model/DictationStatus.h"
#include "VozoZododCore/Model/TranscriptionEngineKind.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveActivityTile.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What this app's live tile shows, taken from the view model on each tick.
struct VoiceLiveTileState
{
    DictationStatus::Kind dictationStatus = DictationStatus::Kind::idle;
    VoiceLanguageMode language = VoiceLanguageMode::automatic;
    double dictationElapsedSeconds = 0.0;
    QString partialTranscript;
    // The engine the settings prefer.
    TranscriptionEngineKind preferredEngine = TranscriptionEngineKind::appleOnDevice;

    bool meetingRecording = false;
    // The open meeting's title; nothing when no meeting session is open.
    std::optional<QString> meetingTitle;
    double meetingElapsedSeconds = 0.0;
    bool meetingCapturesSystemAudio = false;
};

// Builds the tile this app publishes for the suite's other apps. Pure; the
// view model calls it on its 0.5 s tick and publishes the result, or clears
// the tile when there is none.
namespace VoiceLiveTileBuilder {

// Characters of the live transcript a tile shows.
constexpr qsizetype partialCharacterLimit = 38;
// Characters of a meeting title a tile shows.
constexpr qsizetype titleCharacterLimit = 120;
constexpr qint64 dictationPriority = 80;
constexpr qint64 meetingPriority = 75;

// A dictation (listening, transcribing, polishing) wins over a meeting;
// nothing when neither runs.
std::optional<ZidiLiveActivityTile> build(const VoiceLiveTileState &state, const QDateTime &now, qint32 senderPID);

} // namespace VoiceLiveTileBuilder
