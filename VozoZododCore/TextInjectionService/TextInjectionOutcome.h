#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// How one injection of dictated text went. `appName` is the frontmost
// application's name taken when the injection started (absent when it is this
// program or has no name); `reason` is a message ready for display.
class TextInjectionOutcome
{
public:
    enum class Kind { injectedViaAX, injectedViaPaste, copiedToClipboardOnly };

    TextInjectionOutcome() = default;
    static TextInjectionOutcome injectedViaAX(std::optional<QString> appName);
    static TextInjectionOutcome injectedViaPaste(std::optional<QString> appName);
    static TextInjectionOutcome copiedToClipboardOnly(QString reason);

    Kind kind() const { return m_kind; }
    const std::optional<QString> &appName() const { return m_appName; }
    const QString &reason() const { return m_reason; }

    friend bool operator==(const TextInjectionOutcome &, const TextInjectionOutcome &) = default;

private:
    Kind m_kind = Kind::copiedToClipboardOnly;
    std::optional<QString> m_appName;
    QString m_reason;
};

Q_DECLARE_METATYPE(TextInjectionOutcome)
