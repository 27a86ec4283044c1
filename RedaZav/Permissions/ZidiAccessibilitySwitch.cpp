/*
 * Reads and sets the IsEnabled property of the accessibility bus over D-Bus. Both state() and
 * turnOn() check the connection first, send a call built by propertyCall, and sort a failed reply
 * by whether the service is unknown. After a successful set, turnOn() also tries to store the
 * choice through gsettings, but the bus alone decides success: a settings failure only leaves
 * `remembered` false. The object keeps nothing but the connection, so the state is asked for anew
 * each time.
 */
#include "ZidiAccessibilitySwitch.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Process/ZidiBinaryLocator.h"
#include "RedaZav/Process/ZidiProcessRunner.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccessibilitySwitch, "vozozodod.permissions.accessibility")

namespace {

// A local bus answers in milliseconds; this only bounds a wedged peer. The
// first call may also start the accessibility bus.
constexpr int busTimeoutMs = 5000;

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("IsEnabled");
const QString interfaceSchema = QStringLiteral("org.gnome.desktop.interface");
const QString toolkitKey = QStringLiteral("toolkit-accessibility");

// Get and Set both start with the interface and property names; the caller of Set appends the new
// value as the third argument.
QDBusMessage propertyCall(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), method);
    call << statusInterface << enabledProperty;
    return call;
}

// The bus gives this error when nobody owns the name and nothing can be started for it. A timeout
// or a refusal has another type, so it does not count as a missing bus.
bool isMissingService(const QDBusMessage &reply)
{
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::ServiceUnknown;
}

// The gsettings tool with an argument list; its trimmed output, or nothing
// when it is missing or fails (no such schema, for one).
std::optional<QString> gsettings(const QStringList &arguments)
{
    const std::optional<QString> tool = ZidiBinaryLocator::locate(QStringLiteral("gsettings"));
    if (!tool)
        return std::nullopt;
    const auto result = ZidiProcessRunner::run(*tool, arguments);
    // There may be no result at all, so it is tested before the exit code is read and again inside
    // the log message.
    if (!result || result->exitCode != 0) {
        qCDebug(lcAccessibilitySwitch) << "gsettings" << arguments << "failed:"
                                       << (result ? result->stderrString().trimmed() : QStringLiteral("not run"));
        return std::nullopt;
    }
    return result->stdoutString().trimmed();
}

// Stored only where the schema exists and the backend keeps it: a backend
// that forgets (the in-memory one) reads back the default.
bool rememberInDesktopSettings()
{
    if (!gsettings({QStringLiteral("set"), interfaceSchema, toolkitKey, QStringLiteral("true")}))
        return false;
    // An empty optional never equals the text, so a failed read counts as not remembered.
    return gsettings({QStringLiteral("get"), interfaceSchema, toolkitKey}) == QLatin1String("true");
}

} // namespace

QString ZidiAccessibilitySwitchError::description(ZidiLanguage language) const
{
    // Without a default case the compiler can warn when a new kind has no text; the return after
    // the switch covers values outside the enum.
    switch (kind) {
    case Kind::busMissing:
        return zidiText(QStringLiteral("No accessibility bus on this desktop. Install at-spi2-core (Debian: sudo apt "
                                       "install at-spi2-core), then log out and back in."),
                        QStringLiteral("Bu masaüstünde erişilebilirlik veri yolu yok. at-spi2-core paketini kurun "
                                       "(Debian: sudo apt install at-spi2-core), ardından oturumu kapatıp yeniden "
                                       "açın."),
                        language);
    case Kind::refused:
        return zidiText(QStringLiteral("Could not turn on assistive technologies."),
                        QStringLiteral("Yardımcı teknolojiler açılamadı."), language);
    }
    return {};
}

ZidiAccessibilitySwitch::ZidiAccessibilitySwitch(QDBusConnection bus) : m_bus(std::move(bus)) {}

ZidiAccessibilitySwitch::State ZidiAccessibilitySwitch::state() const
{
    if (!m_bus.isConnected())
        return State::busMissing;
    // QDBus::Block waits without running an event loop, so the caller's other events are not
    // handled in the meantime.
    const QDBusMessage reply = m_bus.call(propertyCall(QStringLiteral("Get")), QDBus::Block, busTimeoutMs);
    // The type comes first because an error reply can carry arguments as well. Failures other than
    // an unknown service, such as a timeout, are reported as off.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcAccessibilitySwitch) << "accessibility bus did not answer:" << reply.errorMessage();
        return isMissingService(reply) ? State::busMissing : State::off;
    }
    // Get wraps the property in a variant, hence the two steps. An argument of another type
    // unwraps to an invalid value and reads as off; the type check also keeps toBool() from
    // accepting a number such as 1.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool() ? State::on : State::off;
}

ZidiExpected<ZidiAccessibilitySwitch::TurnedOn, ZidiAccessibilitySwitchError> ZidiAccessibilitySwitch::turnOn() const
{
    if (!m_bus.isConnected())
        return zidiUnexpected(ZidiAccessibilitySwitchError{ZidiAccessibilitySwitchError::Kind::busMissing, {}});
    QDBusMessage set = propertyCall(QStringLiteral("Set"));
    // Set expects its value inside a variant; a bare bool would give the message a different
    // signature.
    set << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = m_bus.call(set, QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const auto kind = isMissingService(reply) ? ZidiAccessibilitySwitchError::Kind::busMissing
                                                  : ZidiAccessibilitySwitchError::Kind::refused;
        return zidiUnexpected(ZidiAccessibilitySwitchError{kind, reply.errorMessage()});
    }
    return TurnedOn{rememberInDesktopSettings()};
}
