#pragma once

#include "VozoZododCore/Audio/MeetingSpeakerLevels.h"
#include "VozoZododCore/Model/DictationHistoryItem.h"
#include "VozoZododCore/Model/DictionaryReplacement.h"
#include "VozoZododCore/Model/MeetingSession.h"
#include "VozoZododCore/Model/ModelDecodeError.h"
#include "VozoZododCore/Model/VoiceSettings.h"

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Process/ZidiProcessIdentity.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The byte form of the storage files: pretty-printed JSON with sorted keys.
// Pure functions of their input, callable from any thread and on arbitrary
// bytes (nothing here crashes on malformed input).
namespace VoiceStorageCoding {

// Larger documents are refused unread: the biggest legitimate file (200
// meetings of long transcripts) stays far below this.
inline constexpr qsizetype maxDocumentBytes = qsizetype(256) * 1024 * 1024;

// Whole-list decoding: one bad element fails the list; the error's path
// names it ("[12].timestamp").
ZidiExpected<QList<DictationHistoryItem>, ModelDecodeError> decodeHistory(const QByteArray &bytes);
ZidiExpected<QList<DictionaryReplacement>, ModelDecodeError> decodeDictionary(const QByteArray &bytes);
ZidiExpected<QList<MeetingSession>, ModelDecodeError> decodeMeetings(const QByteArray &bytes);
// The meeting in progress: a list of one meeting whose object also names the
// process that wrote it (older files name none). An empty list is no meeting.
struct MeetingInProgress
{
    std::optional<MeetingSession> meeting;
    std::optional<ZidiProcessIdentity> writer;
};
ZidiExpected<MeetingInProgress, ModelDecodeError> decodeMeetingInProgress(const QByteArray &bytes);
// The recording's path as far as it can be read from bytes that no longer
// decode (a file cut short keeps it: the key sorts near the start).
std::optional<QString> salvageAudioFilePath(const QByteArray &bytes);
// Nothing when the bytes are not a meeting's levels (MeetingSpeakerLevels::fromJson).
std::optional<MeetingSpeakerLevels> decodeSpeakerLevels(const QByteArray &bytes);
// Key by key (see VoiceSettings::fromJson); bytes that are no JSON object give
// the defaults and one problem.
VoiceSettings::Decoded decodeSettings(const QByteArray &bytes);

// No value when a record cannot be written faithfully (a number that is not
// finite, a date that is not valid); the caller then writes nothing.
std::optional<QByteArray> encodeHistory(const QList<DictationHistoryItem> &items);
std::optional<QByteArray> encodeDictionary(const QList<DictionaryReplacement> &entries);
std::optional<QByteArray> encodeMeetings(const QList<MeetingSession> &meetings);
std::optional<QByteArray> encodeSettings(const VoiceSettings &settings);
std::optional<QByteArray> encodeMeetingInProgress(const MeetingSession &meeting, const ZidiProcessIdentity &writer);
std::optional<QByteArray> encodeSpeakerLevels(const MeetingSpeakerLevels &levels);

} // namespace VoiceStorageCoding
