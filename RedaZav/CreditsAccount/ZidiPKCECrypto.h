#pragma once

#include <QString>

#include <optional>

// The PKCE pieces of the browser sign-in: random texts for the verifier and
// the state, and the S256 challenge. Safe on any thread.
namespace ZidiPKCECrypto {

// `byteCount` bytes from the kernel's secure random source, base64url
// without padding (32 bytes: 43 characters; 16 bytes: 22). Nothing when the
// source fails: a guessable value would defeat the check, so the sign-in
// fails instead.
std::optional<QString> randomBase64URL(int byteCount);

// SHA-256 of the text's UTF-8 bytes, base64url without padding (43 characters).
QString sha256Base64URL(const QString &text);

} // namespace ZidiPKCECrypto
