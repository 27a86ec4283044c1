#pragma once

#include <QString>

#include <optional>

// What inspecting the local whisper set-up found: the tool, the model file,
// and what to tell a user who has no tool.
struct WhisperEnvironmentStatus
{
    // Absolute path of the whisper executable found.
    std::optional<QString> binaryURL;
    // Its file name ("whisper-cli", "whisper-cpp" or "whisper").
    std::optional<QString> binaryName;
    // The model file to use (a regular file); none when none was found.
    std::optional<QString> resolvedModelPath;
    // How to get the tool, in the interface language.
    QString installHint = defaultInstallHint();

    bool isBinaryInstalled() const { return binaryURL.has_value(); }
    bool hasModel() const { return resolvedModelPath.has_value(); }
    bool isReady() const { return isBinaryInstalled() && hasModel(); }

    // whisper.cpp is not packaged for this system: the user builds it and puts
    // whisper-cli on PATH, with the commands the Studio's Copy button gives;
    // this says so. In the current interface language.
    static QString defaultInstallHint();

    friend bool operator==(const WhisperEnvironmentStatus &, const WhisperEnvironmentStatus &) = default;
};
