/*
 * Computes SHA-256 digests of memory and files as hex text. Both file functions open a
 * ReadOnlyFile, push its bytes through a reused buffer into a ZidiSha256 with feed(), and turn the
 * final digest into hex. A failed open, stat, seek or read ends the work and comes back as an
 * error with the path and errno. The order of the hashed bytes is part of the result, so changing
 * it changes every fingerprint.
 */
#include "ZidiChecksum.h"

#include "RedaZav/Formatting/ZidiSha256_p.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::int64_t s_maxChunk = 16 << 20;
constexpr std::int64_t s_bufferSize = 1 << 20;

using Result = ZidiExpected<QString, ZidiChecksumError>;

// Owns one descriptor for a scope, so the callers' early returns close it too. The open error is
// saved at once, since later calls may overwrite errno.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
        , m_openError(m_fd < 0 ? errno : 0)
    {
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd); // a close error changes nothing for a reader
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    int fd() const { return m_fd; }
    int openError() const { return m_openError; }

    // Up to `size` bytes; 0 at the end; -1 with errno on failure.
    ssize_t read(char *buffer, std::size_t size)
    {
        // A signal can interrupt a read before it delivers anything; only that case is retried.
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, size);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

    // Feeds up to `limit` bytes (until the end when -1) to `hash` through
    // `buffer`. Returns 0 or the errno of a failed read.
    int feed(ZidiSha256 &hash, QByteArray &buffer, std::int64_t chunk, std::int64_t limit)
    {
        // A negative limit is never counted down, so the loop then ends only at the end of the
        // file or on an error.
        std::int64_t left = limit;
        while (left != 0) {
            const std::int64_t want = left < 0 ? chunk : std::min(chunk, left);
            const ssize_t got = read(buffer.data(), static_cast<std::size_t>(want));
            if (got < 0)
                return errno;
            if (got == 0)
                return 0;
            // A read may return less than asked, so only the bytes received are hashed and
            // counted: with 100 left and 40 received, 60 remain.
            hash.addData(QByteArrayView(buffer.constData(), got));
            if (left > 0)
                left -= got;
        }
        return 0;
    }

private:
    int m_fd;
    int m_openError;
};

ZidiUnexpected<ZidiChecksumError> failure(ZidiChecksumError::Kind kind, const QString &path, int systemError)
{
    return zidiUnexpected(ZidiChecksumError{kind, path, systemError});
}

QString hexDigest(ZidiSha256 &hash)
{
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString ZidiChecksumError::description() const
{
    return description(ZidiLanguage::current());
}

QString ZidiChecksumError::description(ZidiLanguage language) const
{
    const QString reason = QString::fromLocal8Bit(std::strerror(systemError));
    if (kind == Kind::OpenFailed)
        return zidiText(QStringLiteral("Could not open %1: %2").arg(path, reason),
                        QStringLiteral("%1 açılamadı: %2").arg(path, reason), language);
    return zidiText(QStringLiteral("Could not read %1: %2").arg(path, reason),
                    QStringLiteral("%1 okunamadı: %2").arg(path, reason), language);
}

namespace ZidiChecksum {

QString sha256(const QByteArray &data)
{
    ZidiSha256 hash;
    hash.addData(data);
    return hexDigest(hash);
}

Result sha256(const QString &path, std::int64_t chunkSize)
{
    using Kind = ZidiChecksumError::Kind;
    // Bounds the buffer allocated below: 0 becomes 1 MiB, 64 MiB becomes 16 MiB.
    const std::int64_t chunk = chunkSize < 1 ? s_bufferSize : std::min(chunkSize, s_maxChunk);
    ReadOnlyFile file(path);
    if (file.fd() < 0)
        return failure(Kind::OpenFailed, path, file.openError());
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

    ZidiSha256 hash;
    QByteArray buffer(static_cast<qsizetype>(chunk), Qt::Uninitialized);
    // On Linux a folder opens for reading but fails here with EISDIR, so it is reported as
    // ReadFailed.
    if (const int error = file.feed(hash, buffer, chunk, -1))
        return failure(Kind::ReadFailed, path, error);
    return hexDigest(hash);
}

Result partialFingerprint(const QString &path, std::int64_t sampleBytes)
{
    using Kind = ZidiChecksumError::Kind;
    const std::int64_t sample = std::max<std::int64_t>(0, sampleBytes);
    ReadOnlyFile file(path);
    if (file.fd() < 0)
        return failure(Kind::OpenFailed, path, file.openError());
    struct stat info;
    if (::fstat(file.fd(), &info) != 0)
        return failure(Kind::OpenFailed, path, errno);
    const std::int64_t size = info.st_size;

    ZidiSha256 hash;
    char sizeBytes[8];
    // Shifting out one byte at a time gives the same order on every processor: size 258 is hashed
    // as 2, 1, then six zeros.
    for (int i = 0; i < 8; ++i)
        sizeBytes[i] = static_cast<char>((static_cast<std::uint64_t>(size) >> (8 * i)) & 0xff);
    hash.addData(QByteArrayView(sizeBytes, 8));

    // At least 1 so the buffer is not empty when sample is 0, at most 1 MiB so a large sample is
    // read in pieces.
    const std::int64_t chunk = std::clamp<std::int64_t>(sample, 1, s_bufferSize);
    QByteArray buffer(static_cast<qsizetype>(chunk), Qt::Uninitialized);
    if (sample > 0) {
        if (const int error = file.feed(hash, buffer, chunk, sample))
            return failure(Kind::ReadFailed, path, error);
    }
    // Between one and two samples in size, the two ranges overlap and the shared bytes are hashed
    // twice: 100000 bytes with a 65536 sample are read again from offset 34464.
    if (size > sample) {
        if (::lseek(file.fd(), size - sample, SEEK_SET) < 0)
            return failure(Kind::ReadFailed, path, errno);
        if (sample > 0) {
            if (const int error = file.feed(hash, buffer, chunk, sample))
                return failure(Kind::ReadFailed, path, error);
        }
    }
    return hexDigest(hash);
}

} // namespace ZidiChecksum
