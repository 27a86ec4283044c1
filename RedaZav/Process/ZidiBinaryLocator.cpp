/*
 * Finds a tool by building an ordered list of paths and returning the first that passes
 * isExecutableFile. require() adds a typed error to locate(), which walks the list from
 * candidatePaths(). PATH and the disk are read on each call, so a tool installed meanwhile is
 * found next time.
 */
#include "ZidiBinaryLocator.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ZidiBinaryLocator {

bool isExecutableFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info{};
    // The file type is checked because folders usually carry the execute bit too, and access()
    // alone would accept them.
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(encoded.constData(), X_OK) == 0;
}

QStringList candidatePaths(const QString &name, const QString &resourceDirectory, const QStringList &extraSearchDirectories)
{
    QStringList folders;
    // An empty folder would otherwise put "/bin" and the root ahead of the caller's folders.
    if (!resourceDirectory.isEmpty())
        folders << resourceDirectory + QStringLiteral("/bin") << resourceDirectory;
    folders << extraSearchDirectories;
    folders << QStringLiteral("/opt/homebrew/bin") << QStringLiteral("/usr/local/bin") << QStringLiteral("/usr/bin")
            << QStringLiteral("/bin") << QDir::homePath() + QStringLiteral("/.local/bin");
    // A folder listed both above and in PATH appears twice, which only repeats a failed test.
    const QString searchPath = qEnvironmentVariable("PATH");
    for (const QString &entry : searchPath.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders << entry;
    }

    QStringList candidates;
    candidates.reserve(folders.size());
    // The slash is added only where needed: "/usr/bin" and "git" give "/usr/bin/git", and a folder
    // ending in "/" gets no second one.
    for (const QString &folder : std::as_const(folders))
        candidates << (folder.endsWith(u'/') ? folder : folder + u'/') + name;
    return candidates;
}

std::optional<QString> locate(const QString &name, const QString &resourceDirectory, const QStringList &extraSearchDirectories)
{
    for (const QString &candidate : candidatePaths(name, resourceDirectory, extraSearchDirectories)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

ZidiExpected<QString, ZidiProcessError> require(const QString &name, const QString &resourceDirectory,
                                                const QStringList &extraSearchDirectories)
{
    if (std::optional<QString> path = locate(name, resourceDirectory, extraSearchDirectories))
        return *path;
    return zidiUnexpected(ZidiProcessError::binaryNotFound(name));
}

} // namespace ZidiBinaryLocator
