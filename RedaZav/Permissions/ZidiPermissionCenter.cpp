/*
 * Answers permission questions for this desktop and maps the permission kinds to their raw values
 * and addresses. Accessibility is asked of the bus through a temporary ZidiAccessibilitySwitch,
 * while screen recording is judged from environment variables alone. No answer is cached, so a
 * change on the bus shows at the next call.
 */
#include "ZidiPermissionCenter.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Permissions/ZidiAccessibilitySwitch.h"

#include <QLoggingCategory>

// Defined here and shared: ZidiLaunchAtLogin.cpp declares the same category and logs to it.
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
    // Strict mode yields an invalid URL for a malformed address instead of correcting it.
    return QUrl(QLatin1String(rowFor(kind).settingsURL), QUrl::StrictMode);
}

} // namespace ZidiSystemPermission

namespace ZidiPermissionCenter {

bool isAccessibilityTrusted()
{
    // Both off and busMissing come out as false. The call can block for up to the switch's bus
    // timeout of 5000 ms.
    return ZidiAccessibilitySwitch().state() == ZidiAccessibilitySwitch::State::on;
}

bool isAccessibilityGranted(bool prompt)
{
    const bool trusted = isAccessibilityTrusted();
    if (prompt && !trusted)
        qCInfo(lcPermissions) << "accessibility is off; the app's Accessibility chip turns assistive technologies on";
    return trusted;
}

bool isScreenRecordingGranted()
{
    const QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").trimmed().toLower();
    // Wayland is ruled out first because such a session often sets DISPLAY as well, for its X11
    // compatibility server.
    if (sessionType == QLatin1String("wayland") || !qEnvironmentVariable("WAYLAND_DISPLAY").trimmed().isEmpty())
        return false;
    // With no display at all, as on a text console, the answer is false.
    return !qEnvironmentVariable("DISPLAY").trimmed().isEmpty();
}

void openSystemSettings(ZidiSystemPermissionKind kind)
{
    qCInfo(lcPermissions) << "no settings pane for" << ZidiSystemPermission::rawValue(kind) << "on this desktop";
}

} // namespace ZidiPermissionCenter
