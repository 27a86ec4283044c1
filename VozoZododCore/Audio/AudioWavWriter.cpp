#include "VozoZododCore/Audio/AudioWavWriter.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A RIFF size field is 32 bits and counts 36 header bytes besides the data.
constexpr std::uint64_t maximumDataBytes = std::numeric_limits<std::uint32_t>::max() - 36u;

void putLE32(unsigned char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void putLE16(unsigned char *at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

bool writeAll(int fd, const void *data, std::size_t bytes, off_t offset = -1)
{
    const auto *p = static_cast<const unsigned char *>(data);
    while (bytes > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, p, bytes) : ::pwrite(fd, p, bytes, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= std::size_t(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

AudioWavWriter::AudioWavWriter(std::size_t reserveSamples)
{
    m_pending.reserve(reserveSamples);
    m_batch.reserve(reserveSamples);
    m_pcm.reserve(reserveSamples);
    m_thread = std::thread([this] { run(); });
}

AudioWavWriter::~AudioWavWriter()
{
    close();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

std::int16_t AudioWavWriter::toPcm16(float sample)
{
    if (!(sample == sample))
        return 0;
    const float clipped = std::fmax(-1.0f, std::fmin(1.0f, sample));
    return static_cast<std::int16_t>(std::lrint(clipped * 32767.0f));
}

std::optional<QString> AudioWavWriter::open(const QString &path)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoText(errno);

    std::array<unsigned char, headerBytes> header{};
    std::memcpy(header.data(), "RIFF", 4);
    putLE32(header.data() + 4, 36);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLE32(header.data() + 16, 16);               // fmt chunk size
    putLE16(header.data() + 20, 1);                // integer PCM
    putLE16(header.data() + 22, 1);                // mono
    putLE32(header.data() + 24, sampleRate);
    putLE32(header.data() + 28, sampleRate * 2);   // bytes per second
    putLE16(header.data() + 32, 2);                // bytes per frame
    putLE16(header.data() + 34, 16);               // bits per sample
    std::memcpy(header.data() + 36, "data", 4);
    putLE32(header.data() + 40, 0);
    if (!writeAll(fd, header.data(), header.size())) {
        const int error = errno;
        ::close(fd);
        return errnoText(error);
    }

    std::lock_guard lock(m_mutex);
    m_fd = fd;
    m_dataBytes = 0;
    m_closeRequested = false;
    m_open = true;
    return std::nullopt;
}

bool AudioWavWriter::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

void AudioWavWriter::append(std::span<const float> samples)
{
    if (samples.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open || m_closeRequested)
            return;
        m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    }
    m_wake.notify_one();
}

void AudioWavWriter::close()
{
    std::unique_lock lock(m_mutex);
    if (!m_open)
        return;
    m_closeRequested = true;
    m_wake.notify_one();
    m_idle.wait(lock, [this] { return !m_open; });
}

void AudioWavWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_pending.empty() || m_closeRequested; });
        if (m_quit && !m_open)
            return;
        // Take everything queued so far; the audio thread keeps filling the
        // other buffer meanwhile.
        m_pending.swap(m_batch);
        const bool closing = m_closeRequested;
        lock.unlock();

        writePending(m_batch);
        m_batch.clear();
        if (closing) {
            unsigned char size[4];
            putLE32(size, std::uint32_t(36 + m_dataBytes));
            writeAll(m_fd, size, 4, 4);
            putLE32(size, std::uint32_t(m_dataBytes));
            writeAll(m_fd, size, 4, 40);
            ::close(m_fd);
        }

        lock.lock();
        if (closing) {
            m_fd = -1;
            m_open = false;
            m_closeRequested = false;
            m_pending.clear(); // nothing can arrive after the close request
            m_idle.notify_all();
        }
    }
}

void AudioWavWriter::writePending(std::vector<float> &batch)
{
    if (batch.empty() || m_fd < 0)
        return;
    const std::uint64_t room = (maximumDataBytes - m_dataBytes) / 2;
    const std::size_t count = std::size_t(std::min<std::uint64_t>(batch.size(), room));
    m_pcm.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int16_t value = toPcm16(batch[i]);
        // WAV is little-endian whatever the host.
        unsigned char bytes[2];
        putLE16(bytes, static_cast<std::uint16_t>(value));
        std::memcpy(&m_pcm[i], bytes, 2);
    }
    // A failed write is skipped; the sizes count only what reached the file.
    if (count > 0 && writeAll(m_fd, m_pcm.data(), count * 2))
        m_dataBytes += count * 2;
}
