#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The closed list of the suite's 76 applications, each known by a lowercase
// slug. Shared views use it to draw the right emblem and label for the app
// they run in or refer to. The declaration order matters: the emblem artwork
// draws the first 27 as productivity, the next 16 as media and the last 33
// as system-and-network pictograms.
class ZidiAppIdentity
{
public:
    enum Code : unsigned char {
        // Productivity (27)
        zidiFocus, zidiTask, zidiNotes, zidiMail, zidiCalendar, zidiDocs, zidiSheets, zidiSlides, zidiClip,
        zidiSnippets, zidiTodo, zidiTimer, zidiHabit, zidiJournal, zidiReader, zidiBooks, zidiContacts, zidiPlanner,
        zidiKanban, zidiMindMap, zidiForms, zidiInvoice, zidiBudget, zidiPdf, zidiScan, zidiTranslate, zidiDraft,
        // Media (16)
        zidiMusic, zidiMixer, zidiPhotos, zidiPlayer, vozoZodod, zidiPodcast, zidiRadio, zidiCamera, zidiVideo,
        zidiRecorder, zidiStudio, zidiPaint, zidiIcons, zidiFonts, zidiGif, zidiEqualizer,
        // System and network (33)
        zidiKill, zidiRAM, zidiPulse, zidiDisk, zidiClean, zidiBattery, zidiNet, zidiWifi, zidiVPN, zidiFirewall,
        zidiDNS, zidiPing, zidiSpeed, zidiShare, zidiSync, zidiBackup, zidiVault, zidiKeys, zidiShield, zidiUpdate,
        zidiLauncher, zidiWindows, zidiDock, zidiMenuBar, zidiShell, zidiLogs, zidiPorts, zidiServer, zidiCloud,
        zidiHub, zidiFan, zidiTemp, zidiUSB
    };
    static constexpr int count = zidiUSB + 1;

    // The memory app goes by this name in older links and scripts.
    static constexpr Code memory = zidiRAM;

    constexpr ZidiAppIdentity(Code code) : m_code(code) {}
    constexpr Code code() const { return m_code; }
    friend constexpr bool operator==(ZidiAppIdentity a, ZidiAppIdentity b) { return a.m_code == b.m_code; }

    // The slug: the case name lowercased ("vozozodod"); also the identifier.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Exact, case-sensitive slug.
    static std::optional<ZidiAppIdentity> fromRawValue(QStringView slug);
    static QList<ZidiAppIdentity> allCases();

    // Lower-case letters, marks and digits of `name`, nothing else.
    static QString slugOf(const QString &name);
    // A free-form name (bundle identifier, display or process name) to an
    // identity: slugOf() the last non-empty "."-separated piece; then the
    // aliases, then the slugs.
    static std::optional<ZidiAppIdentity> resolve(const QString &name);
    // The first of `names` that resolve() recognises.
    static std::optional<ZidiAppIdentity> resolveFirst(const QStringList &names);
    // The running application: its reverse-DNS identifier, its application
    // name, the configured app name, then the executable's name.
    static std::optional<ZidiAppIdentity> current();

private:
    Code m_code;
};

inline size_t qHash(ZidiAppIdentity identity, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<unsigned>(identity.code()), seed);
}
