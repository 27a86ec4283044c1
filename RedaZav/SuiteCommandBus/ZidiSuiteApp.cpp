/*
 * Ties each suite app to its fixed names, tells from the live system whether it is installed or
 * running, and starts it. The raw value in appTable is the root of the names: lowercased it forms
 * the desktop entry's file name and the session-bus name, and unchanged it is the process name
 * looked for. launch() asks for a bus owner first, then for a process, and reads the desktop entry
 * only when neither is there.
 */
#include "ZidiSuiteApp.h"

#include "RedaZav/Foundation/ZidiEnumTable.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/SuiteCommandBus/ZidiDesktopEntry.h"
#include "RedaZav/SuiteCommandBus/ZidiUserProcesses_p.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QVariantMap>

#include <iterator>

Q_LOGGING_CATEGORY(lcSuiteApp, "vozozodod.suite.app")

namespace {

struct AppRow
{
    ZidiSuiteApp::Code kind;
    const char *rawValue;
    const char *symbolName;
};

// Rows stand in the enum's order. Changing a raw value also renames the app's desktop entry, bus
// name and notification, since they are all built from it.
constexpr AppRow appTable[] = {
    {ZidiSuiteApp::zidiKill, "ZidiKill", "xmark.octagon"},
    {ZidiSuiteApp::zidiRAM, "ZidiRAM", "memorychip"},
    {ZidiSuiteApp::zidiPulse, "ZidiPulse", "waveform.path.ecg"},
    {ZidiSuiteApp::zidiDisk, "ZidiDisk", "internaldrive"},
    {ZidiSuiteApp::zidiClean, "ZidiClean", "sparkles"},
    {ZidiSuiteApp::zidiBattery, "ZidiBattery", "battery.75"},
    {ZidiSuiteApp::zidiFocus, "ZidiFocus", "timer"},
    {ZidiSuiteApp::zidiTask, "ZidiTask", "checklist"},
    {ZidiSuiteApp::zidiNotes, "ZidiNotes", "note.text"},
    {ZidiSuiteApp::zidiMail, "ZidiMail", "envelope"},
    {ZidiSuiteApp::zidiCalendar, "ZidiCalendar", "calendar"},
    {ZidiSuiteApp::zidiDocs, "ZidiDocs", "doc.text"},
    {ZidiSuiteApp::zidiClip, "ZidiClip", "doc.on.clipboard"},
    {ZidiSuiteApp::zidiSnippets, "ZidiSnippets", "text.badge.plus"},
    {ZidiSuiteApp::zidiTimer, "ZidiTimer", "stopwatch"},
    {ZidiSuiteApp::zidiJournal, "ZidiJournal", "book.closed"},
    {ZidiSuiteApp::vozoZodod, "VozoZodod", "waveform.and.mic"},
    {ZidiSuiteApp::zidiReader, "ZidiReader", "eyeglasses"},
    {ZidiSuiteApp::zidiTranslate, "ZidiTranslate", "character.bubble"},
    {ZidiSuiteApp::zidiScan, "ZidiScan", "doc.viewfinder"},
    {ZidiSuiteApp::zidiPdf, "ZidiPdf", "doc.richtext"},
    {ZidiSuiteApp::zidiPhotos, "ZidiPhotos", "photo.on.rectangle"},
    {ZidiSuiteApp::zidiPlayer, "ZidiPlayer", "play.rectangle"},
    {ZidiSuiteApp::zidiPodcast, "ZidiPodcast", "mic.circle"},
    {ZidiSuiteApp::zidiRadio, "ZidiRadio", "antenna.radiowaves.left.and.right"},
    {ZidiSuiteApp::zidiCamera, "ZidiCamera", "camera"},
    {ZidiSuiteApp::zidiRecorder, "ZidiRecorder", "record.circle"},
    {ZidiSuiteApp::zidiPaint, "ZidiPaint", "paintbrush"},
    {ZidiSuiteApp::zidiMusic, "ZidiMusic", "music.note"},
    {ZidiSuiteApp::zidiEqualizer, "ZidiEqualizer", "slider.vertical.3"},
    {ZidiSuiteApp::zidiMixer, "ZidiMixer", "slider.horizontal.3"},
    {ZidiSuiteApp::zidiNet, "ZidiNet", "network"},
    {ZidiSuiteApp::zidiWifi, "ZidiWifi", "wifi"},
    {ZidiSuiteApp::zidiVPN, "ZidiVPN", "lock.shield"},
    {ZidiSuiteApp::zidiFirewall, "ZidiFirewall", "flame"},
    {ZidiSuiteApp::zidiDNS, "ZidiDNS", "globe"},
    {ZidiSuiteApp::zidiSpeed, "ZidiSpeed", "speedometer"},
    {ZidiSuiteApp::zidiShare, "ZidiShare", "square.and.arrow.up"},
    {ZidiSuiteApp::zidiSync, "ZidiSync", "arrow.triangle.2.circlepath"},
    {ZidiSuiteApp::zidiBackup, "ZidiBackup", "externaldrive.badge.timemachine"},
    {ZidiSuiteApp::zidiVault, "ZidiVault", "lock.rectangle.stack"},
    {ZidiSuiteApp::zidiKeys, "ZidiKeys", "key"},
    {ZidiSuiteApp::zidiShield, "ZidiShield", "shield.lefthalf.filled"},
    {ZidiSuiteApp::zidiUpdate, "ZidiUpdate", "arrow.down.circle"},
    {ZidiSuiteApp::zidiLauncher, "ZidiLauncher", "square.grid.3x3"},
    {ZidiSuiteApp::zidiWindows, "ZidiWindows", "macwindow.on.rectangle"},
    {ZidiSuiteApp::zidiDock, "ZidiDock", "dock.rectangle"},
    {ZidiSuiteApp::zidiShell, "ZidiShell", "terminal"},
    {ZidiSuiteApp::zidiPorts, "ZidiPorts", "point.3.connected.trianglepath.dotted"},
};
// Compares numbers only: a code without its row stops the build, but a doubled or swapped row does
// not. A code placed after zidiPorts also needs count moved to it.
static_assert(std::size(appTable) == ZidiSuiteApp::count);

// Whether the bus name has an owner; false without a session bus.
bool busNameHasOwner(const QString &name)
{
    // Null while there is no connection to the session bus.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    // A query that fails gives an invalid reply, which counts as no owner.
    const QDBusReply<bool> reply = bus->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

// org.freedesktop.Application's object path for a bus name.
QString applicationObjectPath(const QString &busName)
{
    // com.zezuvaded.zidiram becomes /com/zezuvaded/zidiram. Hyphens turn into underscores because
    // an object path may not contain them.
    QString path = u'/' + busName;
    path.replace(u'.', u'/').replace(u'-', u'_');
    return path;
}

} // namespace

QString ZidiSuiteApp::rawValue() const
{
    return QLatin1String(ZidiEnumTable::row(appTable, m_code).rawValue);
}

std::optional<ZidiSuiteApp> ZidiSuiteApp::fromRawValue(QStringView raw)
{
    if (const auto code = ZidiEnumTable::fromRawValue(appTable, raw))
        return ZidiSuiteApp(*code);
    return std::nullopt;
}

QList<ZidiSuiteApp> ZidiSuiteApp::allCases()
{
    return ZidiEnumTable::allCases<ZidiSuiteApp>(appTable);
}

QString ZidiSuiteApp::bundleIdentifier() const
{
    return QStringLiteral("com.zezuvaded.") + fileStem();
}

QString ZidiSuiteApp::symbolName() const
{
    return QLatin1String(ZidiEnumTable::row(appTable, m_code).symbolName);
}

std::optional<QString> ZidiSuiteApp::installedPath() const
{
    const QString entry = QStringLiteral("/applications/") + fileStem() + QStringLiteral(".desktop");
    // The user's own folder comes first, so a personal entry hides a system-wide one of the same
    // name. The entry text begins with a slash, so the folders are joined without adding one.
    QStringList candidates{ZidiPaths::applicationSupportDirectory() + entry};
    for (const QString &folder : ZidiPaths::dataDirectories())
        candidates << folder + entry;
    for (const QString &candidate : std::as_const(candidates)) {
        // exists() follows links; a dangling link is an item all the same.
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return std::nullopt;
}

bool ZidiSuiteApp::isRunning() const
{
    // Processes are searched only when the bus name has no owner, and by the raw value with its
    // capitals, not by the lowercased stem.
    return busNameHasOwner(bundleIdentifier()) || ZidiUserProcesses::anyNamed(rawValue());
}

// The first step that applies decides, so a running app is never started a second time from here
// unless both checks miss it. True means that the app was found or its program was started, not
// that it is ready or has shown a window.
bool ZidiSuiteApp::launch() const
{
    const QString busName = bundleIdentifier();
    if (busNameHasOwner(busName)) {
        QDBusMessage activate = QDBusMessage::createMethodCall(busName, applicationObjectPath(busName),
                                                               QStringLiteral("org.freedesktop.Application"),
                                                               QStringLiteral("Activate"));
        // Activate takes one dictionary of platform data. It is sent empty, but it has to be there
        // for the call to match the method's signature.
        activate << QVariantMap();
        // The outcome of an activation is not waited for: the app is there.
        QDBusConnection::sessionBus().call(activate, QDBus::NoBlock);
        return true;
    }
    if (ZidiUserProcesses::anyNamed(rawValue())) {
        // Running without the bus interface: nothing can raise it, but it
        // is there to take the command.
        return true;
    }
    const std::optional<QString> entry = installedPath();
    if (!entry)
        return false;
    const std::optional<QStringList> command = ZidiDesktopEntry::execArguments(*entry);
    // Covers an entry without an Exec key as well as a line that splitExec() refuses.
    if (!command || command->isEmpty()) {
        qCWarning(lcSuiteApp) << "No usable Exec line in" << *entry;
        return false;
    }
    // No shell stands in between: the program and its arguments are passed separately, so an
    // argument with a space in it stays one argument. The started process lives on after this app
    // exits.
    if (!QProcess::startDetached(command->first(), command->mid(1))) {
        qCWarning(lcSuiteApp) << "Could not start" << command->first();
        return false;
    }
    return true;
}
