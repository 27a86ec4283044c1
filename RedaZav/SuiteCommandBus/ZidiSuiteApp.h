#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The closed list of the suite's 49 applications that talk to each other:
// command files, notification names, live-tile files, tool names and tile
// defaults are all formed from these facts, so every app of the suite must
// agree on them. Declaration order is part of the contract.
//
// The desktop facilities behind the checks: an app is installed when a
// desktop entry "<raw lower>.desktop" exists in the user's or the system's
// applications folders; it runs when its bus name (bundleIdentifier) has an
// owner on the session bus or one of this user's processes carries its name.
// Every member looks at the system afresh; safe from any thread.
class ZidiSuiteApp
{
public:
    enum Code : unsigned char {
        zidiKill, zidiRAM, zidiPulse, zidiDisk, zidiClean, zidiBattery, zidiFocus, zidiTask, zidiNotes, zidiMail,
        zidiCalendar, zidiDocs, zidiClip, zidiSnippets, zidiTimer, zidiJournal, vozoZodod, zidiReader,
        zidiTranslate, zidiScan, zidiPdf, zidiPhotos, zidiPlayer, zidiPodcast, zidiRadio, zidiCamera, zidiRecorder,
        zidiPaint, zidiMusic, zidiEqualizer, zidiMixer, zidiNet, zidiWifi, zidiVPN, zidiFirewall, zidiDNS, zidiSpeed,
        zidiShare, zidiSync, zidiBackup, zidiVault, zidiKeys, zidiShield, zidiUpdate, zidiLauncher, zidiWindows,
        zidiDock, zidiShell, zidiPorts
    };
    static constexpr int count = zidiPorts + 1;

    constexpr ZidiSuiteApp(Code code) : m_code(code) {}
    constexpr Code code() const { return m_code; }
    friend constexpr bool operator==(ZidiSuiteApp a, ZidiSuiteApp b) { return a.m_code == b.m_code; }

    // "ZidiRAM", "VozoZodod": the name on the wire.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The raw value lowercased: the stem of the app's file and notification names.
    QString fileStem() const { return rawValue().toLower(); }
    // Exact, case-sensitive raw value ("vozozodod" is no app).
    static std::optional<ZidiSuiteApp> fromRawValue(QStringView raw);
    static QList<ZidiSuiteApp> allCases();

    // "com.zezuvaded." + raw value lowercased; also the app's session-bus name.
    QString bundleIdentifier() const;
    // The name of the symbol drawn for the app; distinct per app.
    QString symbolName() const;

    // The app's desktop entry: $XDG_DATA_HOME/applications/<stem>.desktop,
    // then the same under each folder of $XDG_DATA_DIRS; any kind of item counts.
    std::optional<QString> installedPath() const;
    bool isInstalled() const { return installedPath().has_value(); }
    bool isRunning() const;
    // Activates the running copy (org.freedesktop.Application.Activate on its
    // bus name), else starts the desktop entry's Exec line. False when neither
    // is possible or the program could not be started.
    bool launch() const;

    // Command-line tool of the app (see ZidiSuiteCLIBridge): the candidate
    // file names in search order, the first executable found, and whether
    // there is one (searched afresh on every call).
    QStringList cliBinaryNames() const;
    std::optional<QString> cliExecutablePath(const QStringList &extraSearchDirectories) const;
    bool isCLIAvailable() const { return cliExecutablePath({}).has_value(); }

private:
    Code m_code;
};

inline size_t qHash(ZidiSuiteApp app, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<unsigned>(app.code()), seed);
}
