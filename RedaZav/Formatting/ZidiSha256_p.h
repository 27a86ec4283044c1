#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// An incremental SHA-256 hasher. Built on libcrypto where the build found it
// (it uses the CPU's SHA instructions, about twice as fast as Qt's portable
// code on large files), else on QCryptographicHash.
class ZidiSha256
{
public:
    ZidiSha256();
    ~ZidiSha256();
    ZidiSha256(const ZidiSha256 &) = delete;
    ZidiSha256 &operator=(const ZidiSha256 &) = delete;

    void addData(QByteArrayView data);
    // The 32-byte digest; call once, after the last addData().
    QByteArray result();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
