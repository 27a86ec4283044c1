#pragma once

#include "VozoZododCore/Model/ModelDecodeError.h"
#include "VozoZododCore/Model/TextPolishMode.h"
#include "VozoZododCore/Model/TranscriptionEngineKind.h"
#include "VozoZododCore/Model/VoiceLanguageMode.h"

#include "RedaZav/AIClient/ZidiAIConfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The user's whole dictation configuration, stored as "settings.json" with
// one key per field. A default-constructed value is the default settings.
struct VoiceSettings
{
    VoiceLanguageMode language = VoiceLanguageMode::automatic;
    TranscriptionEngineKind preferredEngine = TranscriptionEngineKind::appleOnDevice;
    TextPolishMode polishMode = TextPolishMode::cleanPunctuation;
    // Remove filler words before the dictionary and punctuation steps.
    bool removeFillers = true;
    bool autoInjectIntoActiveApp = true;
    bool preserveClipboard = true;
    // Level below which the microphone counts as silent.
    float vadSilenceThresholdDb = -42.0F;
    // Silence that ends a dictation by itself; 0 means never.
    double vadSilenceTimeoutSeconds = 0.0;
    // Model file for the whisper tool; empty when none is chosen.
    QString whisperModelPath;
    ZidiAIConfig aiConfig{ZidiAIProvider::ollamaLocal};
    bool enableAIPolish = false;
    bool captureSystemAudioInMeetings = true;
    bool hideDockIcon = false;
    bool startInMenuBarOnly = false;

    static VoiceSettings defaults() { return {}; }

    // All fourteen keys. No value when a number is not finite (JSON has no
    // form for it), so nothing half-valid is ever written.
    std::optional<QJsonObject> toJson() const;

    // Read key by key: a key that is missing or unreadable keeps its default
    // and the other keys are still taken. `problems` lists the unreadable
    // ones (a missing key is listed with kind missingKey); a document that is
    // not an object gives the defaults and one problem.
    struct Decoded;
    static Decoded fromJson(const QJsonValue &value);

    friend bool operator==(const VoiceSettings &, const VoiceSettings &) = default;
};

struct VoiceSettings::Decoded
{
    VoiceSettings settings;
    QList<ModelDecodeError> problems;
};
