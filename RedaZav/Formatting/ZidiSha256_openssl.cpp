/*
 * Implements the hasher on libcrypto's EVP interface, with one context per object that is set up
 * in the constructor, fed, then finalized once.
 */
#include "ZidiSha256_p.h"

#include <openssl/evp.h>

struct ZidiSha256::Impl
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(context); }
};

ZidiSha256::ZidiSha256()
    : m_impl(std::make_unique<Impl>())
{
    if (!m_impl->context || EVP_DigestInit_ex(m_impl->context, EVP_sha256(), nullptr) != 1)
        qFatal("libcrypto cannot provide SHA-256");
}

ZidiSha256::~ZidiSha256() = default;

void ZidiSha256::addData(QByteArrayView data)
{
    EVP_DigestUpdate(m_impl->context, data.data(), static_cast<size_t>(data.size()));
}

QByteArray ZidiSha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_impl->context, reinterpret_cast<unsigned char *>(digest.data()), &length);
    // The buffer has room for libcrypto's largest digest; length cuts it to the 32 bytes written.
    digest.truncate(length);
    return digest;
}
