#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// A file could not be opened, inspected or read while computing a checksum.
struct ZidiChecksumError
{
    enum class Kind { OpenFailed, ReadFailed };

    Kind kind = Kind::OpenFailed;
    QString path;
    // errno as the system reported it (ENOENT, EACCES, EISDIR, EIO...).
    int systemError = 0;

    QString description() const;
    QString description(ZidiLanguage language) const;

    friend bool operator==(const ZidiChecksumError &, const ZidiChecksumError &) = default;
};

// SHA-256 digests as 64 lower-case hexadecimal digits. Stateless; safe from
// any thread; the file functions block while they read and always close
// what they opened.
namespace ZidiChecksum {

QString sha256(const QByteArray &data);
// Reads the file in chunks of `chunkSize` bytes (at most 16 MiB; below 1 the
// default is used), so files larger than memory can be hashed.
ZidiExpected<QString, ZidiChecksumError> sha256(const QString &path, std::int64_t chunkSize = 1 << 20);
// A cheap identity of a file: SHA-256 over its size (8 bytes, little-endian),
// its first `sampleBytes` bytes and, when longer, its last `sampleBytes`
// bytes. Reads at most twice `sampleBytes`. Not comparable with sha256().
ZidiExpected<QString, ZidiChecksumError> partialFingerprint(const QString &path, std::int64_t sampleBytes = 1 << 16);

} // namespace ZidiChecksum
