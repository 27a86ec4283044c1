/*
 * Turns a window's instance and class names into an application name to show, by looking them up
 * among the installed desktop entries. An index scans the "applications" folders and keeps the
 * result with a stamp of folder times; each lookup compares the stamp first and scans again only
 * when it differs. The lookup then tries its matching rules from surest to loosest and falls back
 * to the window's own names.
 */
#include "TextInjectionDesktop_p.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/SuiteCommandBus/ZidiDesktopEntry.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

struct InstalledApplication
{
    QString id;       // the desktop file ID without ".desktop", lower-cased
    QString wmClass;  // StartupWMClass, lower-cased
    QString name;
};

// The installed applications, read again only when one of the folders
// that hold their entries has changed.
class ApplicationIndex
{
public:
    // The reference stays good only until a later call finds a changed stamp and refills the
    // vector.
    const std::vector<InstalledApplication> &applications()
    {
        const std::vector<std::pair<QString, QDateTime>> stamp = currentStamp();
        if (stamp != m_stamp) {
            // Stored as taken before the scan, so a folder that changes during read() differs at
            // the next call and is scanned again.
            m_stamp = stamp;
            read();
        }
        return m_applications;
    }

private:
    static QStringList folders()
    {
        QStringList result{ZidiPaths::applicationSupportDirectory() + QStringLiteral("/applications")};
        for (const QString &dataFolder : ZidiPaths::dataDirectories())
            result << dataFolder + QStringLiteral("/applications");
        return result;
    }

    static std::vector<std::pair<QString, QDateTime>> currentStamp()
    {
        std::vector<std::pair<QString, QDateTime>> stamp;
        // A missing folder gives an invalid time, equal to itself at each call: it forces no new
        // scan until it appears.
        for (const QString &folder : folders())
            stamp.emplace_back(folder, QFileInfo(folder).lastModified());
        return stamp;
    }

    void read()
    {
        m_applications.clear();
        // The same ID in an earlier folder hides the later ones, even when
        // it is a Hidden entry (one the user removed).
        QSet<QString> seen;
        for (const QString &folder : folders()) {
            QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                // "kde4/Kate.desktop" below the folder becomes "kde4-kate".
                QString id = QDir(folder).relativeFilePath(path);
                id.chop(8); // ".desktop"
                id = id.replace(u'/', u'-').toLower();
                if (seen.contains(id))
                    continue;
                // Noted before the entry is judged, so one skipped below still hides its namesakes
                // in later folders.
                seen.insert(id);
                const QHash<QString, QString> entry = ZidiDesktopEntry::values(path);
                if (entry.value(QStringLiteral("Type")) != QLatin1String("Application")
                    || entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
                    continue;
                const QString name = entry.value(QStringLiteral("Name")).trimmed();
                if (name.isEmpty())
                    continue;
                m_applications.push_back({id, entry.value(QStringLiteral("StartupWMClass")).trimmed().toLower(), name});
            }
        }
    }

    // Empty at first, while a current stamp has at least one folder, so the first call scans.
    std::vector<std::pair<QString, QDateTime>> m_stamp;
    std::vector<InstalledApplication> m_applications;
};

} // namespace

std::optional<QString> TextInjectionDesktop::applicationName(const QString &instance, const QString &className)
{
    static ApplicationIndex index;
    const std::vector<InstalledApplication> &applications = index.applications();
    QStringList keys;
    for (const QString &key : {className.trimmed().toLower(), instance.trimmed().toLower()}) {
        // An entry without StartupWMClass has an empty wmClass, which an empty key would match.
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    // The entry that names the window class is the surest match; then the
    // entry named after the class (whole, or the last part of a
    // reverse-domain ID such as "org.gnome.gedit").
    for (const auto &matches : std::initializer_list<bool (*)(const InstalledApplication &, const QString &)>{
             [](const InstalledApplication &application, const QString &key) { return application.wmClass == key; },
             [](const InstalledApplication &application, const QString &key) { return application.id == key; },
             [](const InstalledApplication &application, const QString &key) {
                 return application.id.section(u'.', -1) == key;
             }}) {
        // The rule comes before the key: an instance equal to some StartupWMClass wins over a
        // class that only equals an ID. Among equals, the entry from the earlier folder wins.
        for (const QString &key : std::as_const(keys)) {
            for (const InstalledApplication &application : applications) {
                if (matches(application, key))
                    return application.name;
            }
        }
    }
    // Taken afresh from the argument, as the keys have lost their case.
    const QString fromClass = className.trimmed();
    if (!fromClass.isEmpty())
        return fromClass;
    const QString fromInstance = instance.trimmed();
    return fromInstance.isEmpty() ? std::nullopt : std::optional<QString>(fromInstance);
}
