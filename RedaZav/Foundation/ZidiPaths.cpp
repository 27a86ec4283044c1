#include "ZidiPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

QString xdgDirectory(const char *variable, const char *fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    // The XDG spec says relative values are invalid and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + u'/' + QLatin1String(fallbackUnderHome));
}

} // namespace

namespace ZidiPaths {

QString applicationSupportDirectory()
{
    return xdgDirectory("XDG_DATA_HOME", ".local/share");
}

QString suiteDirectory()
{
    return applicationSupportDirectory() + QStringLiteral("/ZezuvadEd");
}

QString appDirectory(const QString &appName)
{
    return suiteDirectory() + u'/' + appName;
}

QStringList dataDirectories()
{
    QString value = qEnvironmentVariable("XDG_DATA_DIRS").trimmed();
    if (value.isEmpty())
        value = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders;
    for (const QString &entry : value.split(u':', Qt::SkipEmptyParts)) {
        // Relative entries are invalid by the XDG rules; never resolve them
        // against whatever the current folder is.
        if (QDir::isAbsolutePath(entry))
            folders << QDir::cleanPath(entry);
    }
    return folders;
}

QString configHomeDirectory()
{
    return xdgDirectory("XDG_CONFIG_HOME", ".config");
}

QString stateHomeDirectory()
{
    return xdgDirectory("XDG_STATE_HOME", ".local/state");
}

QString runtimeDirectory()
{
    // Qt checks the folder is the user's own and private, and answers
    // nothing when it is not.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? xdgDirectory("XDG_CACHE_HOME", ".cache") : QDir::cleanPath(runtime);
}

QString suiteConfigDirectory()
{
    return configHomeDirectory() + QStringLiteral("/ZezuvadEd");
}

bool ensureDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !ensureDirectory(parent))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0)
        return true;
    return QFileInfo(clean).isDir(); // another thread or process made it meanwhile
}

} // namespace ZidiPaths
