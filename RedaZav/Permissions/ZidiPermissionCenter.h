#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The permissions the suite's views ask about. Raw values are stored and
// compared by callers; keep them as they are.
enum class ZidiSystemPermissionKind { accessibility, screenRecording, systemAudio };

namespace ZidiSystemPermission {

QList<ZidiSystemPermissionKind> allCases();
QString rawValue(ZidiSystemPermissionKind kind);
// Exactly the three raw values; anything else gives nothing.
std::optional<ZidiSystemPermissionKind> fromRawValue(QStringView raw);
// The settings pane each kind points at on the desktop the suite came from.
// This desktop has no such panes: the addresses are kept as data only.
QUrl settingsURL(ZidiSystemPermissionKind kind);

} // namespace ZidiSystemPermission

// Stateless permission checks. Any thread may call them; each D-Bus query is
// bounded by a short timeout.
namespace ZidiPermissionCenter {

// Whether assistive technologies may drive other applications here: the
// accessibility bus (org.a11y.Bus) reports IsEnabled. False when the session
// bus or the accessibility bus is missing.
bool isAccessibilityTrusted();

// Same answer. There is no system request to show on this desktop, so with
// `prompt` an untrusted process only logs how to enable accessibility.
bool isAccessibilityGranted(bool prompt);

// Screen capture needs no grant on an X11 session; a Wayland session only
// allows it through a portal, which this check never starts.
bool isScreenRecordingGranted();

// No privacy panes exist on this desktop: logs the request and does nothing.
void openSystemSettings(ZidiSystemPermissionKind kind);

} // namespace ZidiPermissionCenter
