/*
 * Reads and stores the language preference and works out the system language from the locale
 * variables. A preference read goes through the calling thread's SettingsReader, which compares
 * stat() results to decide when QSettings must sync. The system language takes another path: the
 * variables are joined into one byte string, which is split into tags for ZidiLanguage::resolve
 * and also serves as the cache key.
 */
#include "ZidiPreferenceReader_p.h"

#include "RedaZav/Foundation/ZidiSettings.h"

#include <QFile>
#include <QSettings>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <memory>

namespace {

struct FileSignature
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    // Any stat() failure yields the default signature, so two failed looks compare equal and a
    // file that appears later counts as a change.
    static FileSignature of(const QByteArray &path)
    {
        FileSignature signature;
        struct stat info;
        if (::stat(path.constData(), &info) != 0)
            return signature;
        signature.exists = true;
        signature.device = info.st_dev;
        signature.inode = info.st_ino;
        signature.size = info.st_size;
        signature.modified = info.st_mtim;
        return signature;
    }

    // Device and inode catch a file replaced by rename even when size and time match.
    bool operator==(const FileSignature &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// How long a reader trusts the file on disk before looking at it again.
// Only writes by other programs wait for this; writes made in this process
// go through the parsed file Qt shares and are seen at once.
constexpr std::chrono::milliseconds s_diskCheckInterval{100};

struct SettingsReader
{
    QString path;
    QByteArray encodedPath;
    FileSignature signature;
    std::chrono::steady_clock::time_point checkedAt;
    std::unique_ptr<QSettings> settings;

    // The returned reference stays valid until a call with a different path replaces the QSettings
    // object.
    QSettings &settingsFor(const QString &currentPath)
    {
        if (!settings || currentPath != path) {
            path = currentPath;
            encodedPath = QFile::encodeName(path);
            // Taken before QSettings opens the file: a write landing in between then costs an
            // extra sync instead of going unnoticed.
            signature = FileSignature::of(encodedPath);
            checkedAt = std::chrono::steady_clock::now();
            settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
            return *settings;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - checkedAt < s_diskCheckInterval)
            return *settings;
        checkedAt = now;
        // Another program (or a file replaced under us) changed the file:
        // let QSettings read it again.
        const FileSignature onDisk = FileSignature::of(encodedPath);
        if (!(onDisk == signature)) {
            signature = onDisk;
            settings->sync();
        }
        return *settings;
    }
};

constexpr std::array<const char *, 3> s_localeVariables = {"LC_ALL", "LC_MESSAGES", "LANG"};

// "de_DE.UTF-8@euro" -> "de_DE"; empty for the C and POSIX locales.
QString languageTag(QByteArrayView value)
{
    QByteArray tag = value.trimmed().toByteArray();
    // Both cuts are needed: "de_DE@euro" has no dot, so only the second one shortens it.
    for (const char separator : {'.', '@'}) {
        const qsizetype cut = tag.indexOf(separator);
        if (cut >= 0)
            tag.truncate(cut);
    }
    // Compared after the cuts, so "C.UTF-8" is caught as "C" too.
    if (tag.isEmpty() || tag == "C" || tag == "POSIX")
        return {};
    return QString::fromLatin1(tag);
}

QByteArray localeEnvironment()
{
    // An unset variable still adds its newline, which keeps LANGUAGE in field 0 for
    // preferredLanguagesFrom.
    QByteArray all = qgetenv("LANGUAGE");
    for (const char *name : s_localeVariables)
        all += '\n' + qgetenv(name);
    return all;
}

// Only the first field is a colon list. LANGUAGE=tr:en with LANG=de_DE.UTF-8 gives tr, en, de_DE;
// duplicates are kept.
QStringList preferredLanguagesFrom(const QByteArray &environment)
{
    const QList<QByteArray> variables = environment.split('\n');
    QStringList tags;
    for (const QByteArray &entry : variables.constFirst().split(':')) {
        if (const QString tag = languageTag(entry); !tag.isEmpty())
            tags.append(tag);
    }
    for (qsizetype i = 1; i < variables.size(); ++i) {
        if (const QString tag = languageTag(variables.at(i)); !tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

} // namespace

namespace ZidiPreferenceReader {

QString storedPreference()
{
    // One reader per thread, because settingsFor changes its fields without a lock.
    thread_local SettingsReader reader;
    return reader.settingsFor(ZidiSettings::filePath()).value(ZidiLanguage::defaultsKey()).toString();
}

void storePreference(const QString &code)
{
    ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), code);
}

QStringList systemPreferredLanguages()
{
    return preferredLanguagesFrom(localeEnvironment());
}

ZidiLanguage systemResolvedLanguage()
{
    thread_local QByteArray cachedEnvironment;
    thread_local ZidiLanguage cachedLanguage;
    thread_local bool cached = false;
    // Read once, so the resolved language and the key stored with it come from the same values.
    const QByteArray environment = localeEnvironment();
    if (!cached || environment != cachedEnvironment) {
        cachedLanguage = ZidiLanguage::resolve(preferredLanguagesFrom(environment));
        cachedEnvironment = environment;
        cached = true;
    }
    return cachedLanguage;
}

} // namespace ZidiPreferenceReader
