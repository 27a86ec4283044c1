#include "ZidiPermissionCenter.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPermissions, "vozozodod.permissions")

namespace {

struct PermissionRow
{
    ZidiSystemPermissionKind kind;
    const char *rawValue;
    const char *settingsURL;
};

constexpr PermissionRow permissionTable[] = {
    {ZidiSystemPermissionKind::accessibility, "accessibility",
     "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
    {ZidiSystemPermissionKind::screenRecording, "screenRecording",
     "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
    {ZidiSystemPermissionKind::systemAudio, "systemAudio",
     "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture"},
};

const PermissionRow &rowFor(ZidiSystemPermissionKind kind)
{
    return ZidiEnumTable::row(permissionTable, kind);
}

// A local bus answers in milliseconds; this only bounds a wedged peer.
constexpr int accessibilityQueryTimeoutMs = 2000;

} // namespace

namespace ZidiSystemPermission {

QList<ZidiSystemPermissionKind> allCases()
{
    return ZidiEnumTable::allCases(permissionTable);
}

QString rawValue(ZidiSystemPermissionKind kind)
{
    return QLatin1String(rowFor(kind).rawValue);
}

std::optional<ZidiSystemPermissionKind> fromRawValue(QStringView raw)
{
    return ZidiEnumTable::fromRawValue(permissionTable, raw);
}

QUrl settingsURL(ZidiSystemPermissionKind kind)
{
    return QUrl(QLatin1String(rowFor(kind).settingsURL), QUrl::StrictMode);
}

} // namespace ZidiSystemPermission

namespace ZidiPermissionCenter {

bool isAccessibilityTrusted()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply = bus.call(get, QDBus::Block, accessibilityQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcPermissions) << "accessibility bus did not answer:" << reply.errorMessage();
        return false;
    }
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool isAccessibilityGranted(bool prompt)
{
    const bool trusted = isAccessibilityTrusted();
    if (prompt && !trusted)
        qCInfo(lcPermissions) << "accessibility is off; enable assistive technologies in the desktop's"
                                 " accessibility settings to let dictation type into other applications";
    return trusted;
}

bool isScreenRecordingGranted()
{
    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").trimmed().toLower();
    if (sessionType == QLatin1String("wayland") || !qEnvironmentVariable("WAYLAND_DISPLAY").trimmed().isEmpty())
        return false;
    return !qEnvironmentVariable("DISPLAY").trimmed().isEmpty();
}

void openSystemSettings(ZidiSystemPermissionKind kind)
{
    qCInfo(lcPermissions) << "no settings pane for" << ZidiSystemPermission::rawValue(kind) << "on this desktop";
}

} // namespace ZidiPermissionCenter
