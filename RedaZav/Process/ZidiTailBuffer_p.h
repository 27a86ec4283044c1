#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>

// Keeps the last `limit` bytes written to it in a ring, so a chatty tool costs
// one copy per byte and no reallocation; a negative limit keeps everything.
// Not thread-safe: one runner thread owns it.
class ZidiTailBuffer
{
public:
    explicit ZidiTailBuffer(qsizetype limit) : m_limit(limit) {}

    qsizetype limit() const { return m_limit; }

    void append(const char *data, qsizetype size)
    {
        if (m_limit < 0) {
            m_data.append(data, size);
            return;
        }
        if (m_limit == 0 || size <= 0)
            return;
        if (size >= m_limit) {
            m_data = QByteArray(data + size - m_limit, m_limit);
            m_head = 0;
            return;
        }
        if (m_data.size() < m_limit) {
            const qsizetype fits = std::min(m_limit - m_data.size(), size);
            m_data.append(data, fits);
            data += fits;
            size -= fits;
            if (size == 0)
                return;
        }
        // Full: overwrite the oldest bytes, which start at m_head.
        char *ring = m_data.data();
        const qsizetype first = std::min(size, m_limit - m_head);
        std::memcpy(ring + m_head, data, size_t(first));
        std::memcpy(ring, data + first, size_t(size - first));
        m_head = (m_head + size) % m_limit;
    }

    QByteArray contents() const
    {
        if (m_head == 0)
            return m_data;
        return m_data.mid(m_head) + m_data.left(m_head);
    }

private:
    qsizetype m_limit;
    QByteArray m_data;
    qsizetype m_head = 0;
};
