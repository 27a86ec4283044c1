/*
 * Implements the hasher by forwarding to one QCryptographicHash per object, which is ready for
 * data once constructed.
 */
#include "ZidiSha256_p.h"

#include <QCryptographicHash>

struct ZidiSha256::Impl
{
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

ZidiSha256::ZidiSha256()
    : m_impl(std::make_unique<Impl>())
{
}

ZidiSha256::~ZidiSha256() = default;

void ZidiSha256::addData(QByteArrayView data)
{
    m_impl->hash.addData(data);
}

QByteArray ZidiSha256::result()
{
    return m_impl->hash.result();
}
