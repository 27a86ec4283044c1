#pragma once

#include "VozoZododCore/Model/ModelDecodeError.h"
#include "VozoZododCore/Model/TranscriptionEngineKind.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"

#include "RedaZav/Foundation/ZidiExpected.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One finished dictation, as kept in the history. Stored in "history.json";
// the JSON keys are the field names.
struct DictationHistoryItem
{
    QUuid id;
    QDateTime timestamp;
    QString rawText;
    QString finalText;
    double durationSeconds = 0;
    VoiceLanguageMode language = VoiceLanguageMode::automatic;
    TranscriptionEngineKind engine = TranscriptionEngineKind::appleOnDevice;
    // Absent when the text went to no particular application.
    std::optional<QString> targetAppName;

    // Pieces of finalText separated by white space; empty pieces don't count.
    int wordCount() const;

    QJsonObject toJson() const;
    static ZidiExpected<DictationHistoryItem, ModelDecodeError> fromJson(const QJsonValue &value);

    friend bool operator==(const DictationHistoryItem &, const DictationHistoryItem &) = default;
};
