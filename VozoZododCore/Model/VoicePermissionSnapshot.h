#pragma once

// Which system permissions the program has right now, as the controller last
// read them. Never stored.
struct VoicePermissionSnapshot
{
    bool microphoneGranted = false;
    bool microphoneDetermined = false;
    bool speechGranted = false;
    bool speechDetermined = false;
    bool accessibilityGranted = false;
    bool systemAudioSupported = false;

    friend bool operator==(const VoicePermissionSnapshot &, const VoicePermissionSnapshot &) = default;
};
