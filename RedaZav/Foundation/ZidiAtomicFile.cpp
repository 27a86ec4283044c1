#include "ZidiAtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(const QString &what, int error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Where the bytes of `path` live: the file a symbolic link leads to (when
// the link dangles, the path it names), else `path` itself.
QString resolvedTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

} // namespace

namespace ZidiAtomicFile {

ZidiExpected<void, QString> write(const QString &linkOrPath, const QByteArray &data, int mode, Durability durability)
{
    const bool synced = durability == Durability::synced;
    // Renaming over a symbolic link would replace the link with a plain file
    // and its target would silently stop receiving writes.
    const QString path = resolvedTarget(linkOrPath);
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = target + ".tmp-" + QByteArray::number(::getpid()) + '-'
            + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + attempt, 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return zidiUnexpected(systemError(QStringLiteral("Cannot create %1").arg(path), errno));

    if (!writeAll(fd, data)) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return zidiUnexpected(systemError(QStringLiteral("Cannot write %1").arg(path), error));
    }
    if ((synced && ::fsync(fd) != 0) || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return zidiUnexpected(systemError(QStringLiteral("Cannot flush %1").arg(path), error));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return zidiUnexpected(systemError(QStringLiteral("Cannot replace %1").arg(path), error));
    }
    if (!synced)
        return {};
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

bool writeAll(int fd, QByteArrayView data)
{
    const char *cursor = data.data();
    qsizetype remaining = data.size();
    while (remaining > 0) {
        const ssize_t written = ::write(fd, cursor, size_t(remaining));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        cursor += written;
        remaining -= written;
    }
    return true;
}

QString moveAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return {};
    return aside;
}

} // namespace ZidiAtomicFile
