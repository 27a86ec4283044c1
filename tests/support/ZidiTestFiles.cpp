#include "ZidiTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

bool zidiSwapForTrouble(const QString &path, ZidiPathTrouble trouble)
{
    const QByteArray target = QFile::encodeName(path);
    // Made beside the folder, not in it: the folder changes only where the
    // file was. Named after the folder too: tests running side by side swap
    // files of one name in folders beside each other.
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    const QByteArray swap = QFile::encodeName(folder.absolutePath() + u'/' + folder.fileName() + u'.' + file.fileName()
                                              + QStringLiteral(".swap"));
    if (trouble == ZidiPathTrouble::danglingLink) {
        const QByteArray nowhere = QFile::encodeName(path + QStringLiteral(".missing"));
        return ::symlink(nowhere.constData(), swap.constData()) == 0 && ::rename(swap.constData(), target.constData()) == 0;
    }
    if (trouble == ZidiPathTrouble::pipe)
        return ::mkfifo(swap.constData(), 0600) == 0 && ::rename(swap.constData(), target.constData()) == 0;
    // A folder cannot be renamed over a file: the two are exchanged, then
    // the file is removed under its new name.
    if (::mkdir(swap.constData(), 0700) != 0)
        return false;
    if (::renameat2(AT_FDCWD, swap.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0)
        return ::rename(swap.constData(), target.constData()) == 0;
    return ::unlink(swap.constData()) == 0;
}

QStringList zidiFlockedFiles(qint64 pid)
{
    // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"
    QStringList files;
    const QList<QByteArray> lines = zidiReadFile(QStringLiteral("/proc/locks")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && fields.at(1) == "FLOCK" && fields.at(4) == QByteArray::number(pid))
            files << QString::fromLatin1(fields.at(5));
    }
    return files;
}

QString zidiLockTableName(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2:%3")
        .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
        .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
        .arg(info.st_ino);
}
