#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class ZidiJsonReader;

// A warning the account server attaches to the profile.
struct ZidiBudgetWarning
{
    QString kind;
    QString severity;
    std::optional<QString> app;
    QString message;

    // "kind|severity|app|message", an absent app as empty.
    QString id() const;
    bool isCritical() const;

    static ZidiBudgetWarning decode(ZidiJsonReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZidiBudgetWarning &, const ZidiBudgetWarning &) = default;
};
