/*
 * Encodes random bytes and SHA-256 digests as unpadded base64url text through one shared encoder,
 * keeping no state between calls.
 */
#include "ZidiPKCECrypto.h"

#include "RedaZav/Formatting/ZidiChecksum.h"

#include <QByteArray>

#include <cerrno>

#include <sys/random.h>

namespace {

QString base64URL(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

namespace ZidiPKCECrypto {

std::optional<QString> randomBase64URL(int byteCount)
{
    // A negative count is treated as 0 and gives an empty text, not a failure.
    QByteArray bytes(qMax(byteCount, 0), Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom may deliver fewer bytes than asked for, so each pass continues at `filled`.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, size_t(bytes.size() - filled), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += got;
    }
    return base64URL(bytes);
}

QString sha256Base64URL(const QString &text)
{
    // The digest arrives as hex; encoding its 64 characters directly would give 86 characters
    // instead of 43.
    return base64URL(QByteArray::fromHex(ZidiChecksum::sha256(text.toUtf8()).toLatin1()));
}

} // namespace ZidiPKCECrypto
