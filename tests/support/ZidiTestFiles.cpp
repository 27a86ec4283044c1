#include "ZidiTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

QByteArray zidiReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void zidiWriteFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QVERIFY2(file.write(content) == content.size(), qPrintable(path));
    file.close();
    if (permissions)
        QVERIFY2(file.setPermissions(permissions), qPrintable(path));
}

int zidiFileMode(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}
