#pragma once

#include "VozoZododCore/Model/MeetingTranscriptSegment.h"
#include "VozoZododCore/Model/ModelDecodeError.h"

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One meeting with its transcript and summary. Stored in "meetings.json";
// the JSON keys are the field names.
struct MeetingSession
{
    QUuid id;
    QString title;
    QDateTime startedAt;
    // Absent while the meeting runs.
    std::optional<QDateTime> endedAt;
    // In time order.
    QList<MeetingTranscriptSegment> segments;
    // AI or offline summary; may be empty.
    QString summaryMarkdown;
    QStringList actionItems;
    std::optional<QString> audioFilePath;
    // Set while its transcript is still being heard from the recording after
    // the stop: the transcript holds what was said up to this second of the
    // recording, and what comes after is added once heard (by the next launch
    // should this one end first). Absent for a whole transcript.
    std::optional<double> transcribedUntilSeconds = std::nullopt;

    // Ended: endedAt − startedAt (never negative). Running: the latest
    // segment end, 0 without segments.
    double durationSeconds() const;
    bool isTranscribing() const { return transcribedUntilSeconds.has_value(); }
    // Each segment's text trimmed, blank ones left out, one per line.
    QString fullTranscriptText() const;

    QJsonObject toJson() const;
    static ZidiExpected<MeetingSession, ModelDecodeError> fromJson(const QJsonValue &value);

    friend bool operator==(const MeetingSession &, const MeetingSession &) = default;
};
