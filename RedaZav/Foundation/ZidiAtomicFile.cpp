#include "ZidiAtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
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

// The temporary file beside `target`: its name and `suffix`. A name near the
// file system's limit is shortened in the temporary name only (at a whole
// UTF-8 character), so every name that can be written at all can be written
// this way.
QByteArray temporaryPath(const QByteArray &target, const QByteArray &suffix)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    QByteArray name = target.mid(slash + 1);
    if (name.size() + suffix.size() > 128) {
        const long limit = ::pathconf(folder.isEmpty() ? "." : folder.constData(), _PC_NAME_MAX);
        const qsizetype room = (limit > 0 ? qsizetype(limit) : NAME_MAX) - suffix.size();
        if (name.size() > room) {
            qsizetype cut = std::max<qsizetype>(room, 0);
            while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80)
                --cut;
            name.truncate(cut);
        }
    }
    return folder + name + suffix;
}

} // namespace

namespace ZidiAtomicFile {

ZidiExpected<void, QString> write(const QString &linkOrPath, const QByteArray &data, int mode, Durability durability,
                                  AtPath atPath)
{
    const bool synced = durability == Durability::synced;
    // Renaming over a symbolic link would replace the link with a plain file
    // and its target would silently stop receiving writes.
    const QString path = atPath == AtPath::followLink ? resolvedTarget(linkOrPath) : linkOrPath;
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryPath(target, ".tmp-" + QByteArray::number(::getpid()) + '-'
                                              + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + attempt, 36));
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
    int renamed = ::rename(temporary.constData(), target.constData());
    // A folder in the file's place is not ours to remove: it is kept aside.
    if (renamed != 0 && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) && atPath == AtPath::replace
        && !moveAside(path).isEmpty())
        renamed = ::rename(temporary.constData(), target.constData());
    if (renamed != 0) {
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

std::optional<QByteArray> readRegular(const QString &path, qint64 maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info{};
    std::optional<QByteArray> content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxBytes) {
        QByteArray bytes;
        bytes.resize(qsizetype(maxBytes) + 1);
        qsizetype got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    content = bytes.first(got);
                break;
            }
            got += n;
            // Grown while read: no more than the bound is ever taken.
            if (got > maxBytes)
                break;
        }
    }
    ::close(fd);
    return content;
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
