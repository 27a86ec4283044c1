/*
 * Builds the INI path afresh from the config directory and the mutex-guarded domain on each call,
 * so a changed domain affects only stores opened later.
 */
#include "ZidiSettings.h"

#include "RedaZav/Foundation/ZidiPaths.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_domainLock;
QString s_domain = QStringLiteral("VozoZodod");

} // namespace

namespace ZidiSettings {

std::unique_ptr<QSettings> open()
{
    const QString directory = ZidiPaths::suiteConfigDirectory();
    ZidiPaths::ensureDirectory(directory);
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

QString filePath()
{
    // domain() takes the lock itself and the mutex is not recursive, so this must not run with it
    // held.
    return ZidiPaths::suiteConfigDirectory() + u'/' + domain() + QStringLiteral(".ini");
}

QString domain()
{
    QMutexLocker locker(&s_domainLock);
    return s_domain;
}

void setDomain(const QString &newDomain)
{
    QMutexLocker locker(&s_domainLock);
    s_domain = newDomain;
}

} // namespace ZidiSettings
