#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A command carried by a "vozozodod:" link. The host names the command
// ("vozozodod://dictate"); only the meeting command looks at the path
// ("vozozodod://meeting/stop") and only its start carries a title
// ("?title=Weekly%20sync").
struct VoiceURLCommand
{
    enum class Kind : unsigned char { meetingStart, dictate, stop, meetingStop, open };

    Kind kind = Kind::open;
    // Requested meeting title; only meetingStart has one, and never a blank one.
    std::optional<QString> title;

    // Links of another scheme, without a host, or naming no known command
    // give no value. Pure; callable from any thread.
    static std::optional<VoiceURLCommand> parse(const QUrl &url);
    // The same for link text as it arrives from outside (any bytes decoded as
    // UTF-8 are safe to pass).
    static std::optional<VoiceURLCommand> parse(const QString &link);

    friend bool operator==(const VoiceURLCommand &, const VoiceURLCommand &) = default;
};
