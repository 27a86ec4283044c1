#include "VozoZododCore/Audio/AudioWavWriter.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcWavWriter, "vozozodod.audio.wav")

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

// Writes at `offset` (or at the end when negative); returns the bytes that
// reached the file, fewer than asked when a write failed (errno tells why).
std::size_t writeAll(int fd, const void *data, std::size_t bytes, off_t offset = -1)
{
    const auto *p = static_cast<const unsigned char *>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = offset < 0 ? ::write(fd, p + done, bytes - done) : ::pwrite(fd, p + done, bytes - done, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            break;
        done += std::size_t(n);
        if (offset >= 0)
            offset += n;
    }
    return done;
}

// Audio bytes between two header updates while recording: one second.
constexpr std::uint64_t headerUpdateBytes = AudioWavWriter::sampleRate * 2;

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

bool AudioWavWriter::isBeingWritten(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

std::optional<double> AudioWavWriter::recordedSeconds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(qint64(headerBytes));
    const auto le16 = [&](int at) { return std::uint16_t(std::uint8_t(header[at]) | std::uint8_t(header[at + 1]) << 8); };
    const auto le32 = [&](int at) { return std::uint32_t(le16(at)) | std::uint32_t(le16(at + 2)) << 16; };
    if (header.size() != qsizetype(headerBytes) || !header.startsWith("RIFF") || header.mid(8, 8) != "WAVEfmt "
        || header.mid(36, 4) != "data" || le16(20) != 1 || le16(22) != 1 || le32(24) != sampleRate || le16(34) != 16)
        return std::nullopt;
    const qint64 dataBytes = std::max<qint64>(file.size() - qint64(headerBytes), 0);
    return double(dataBytes / 2) / double(sampleRate);
}

std::int16_t AudioWavWriter::toPcm16(float sample)
{
    if (!(sample == sample))
        return 0;
    const float clipped = std::fmax(-1.0f, std::fmin(1.0f, sample));
    return static_cast<std::int16_t>(std::lrint(clipped * 32767.0f));
}

std::optional<QString> AudioWavWriter::open(const QString &path, FailureCallback onFailure)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoText(errno);
    // Only tells others the file is in use: a lock refused (no support on
    // this file system) records all the same.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        qCDebug(lcWavWriter) << "recording not locked:" << std::strerror(errno);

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
    if (writeAll(fd, header.data(), header.size()) != header.size()) {
        const int error = errno;
        ::close(fd);
        return errnoText(error);
    }

    std::lock_guard lock(m_mutex);
    m_fd = fd;
    m_dataBytes = 0;
    m_headerDataBytes = 0;
    m_failed = false;
    m_onFailure = std::move(onFailure);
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

std::uint64_t AudioWavWriter::close()
{
    std::unique_lock lock(m_mutex);
    if (!m_open)
        return 0;
    m_closeRequested = true;
    m_wake.notify_one();
    m_idle.wait(lock, [this] { return !m_open; });
    return m_closedSamples;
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
            writeSizes();
            ::close(m_fd);
        } else if (m_dataBytes >= m_headerDataBytes + headerUpdateBytes) {
            writeSizes();
        }

        lock.lock();
        if (closing) {
            m_closedSamples = m_dataBytes / 2;
            m_onFailure = nullptr;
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
    if (count == 0 || m_failed)
        return;
    const std::size_t written = writeAll(m_fd, m_pcm.data(), count * 2);
    // Whole samples only: a torn one is cut off below.
    m_dataBytes += written & ~std::size_t(1);
    if (written == count * 2)
        return;
    // A gap in the middle of a recording would shift everything after it:
    // stop here, with the file holding exactly what its header counts.
    const int error = errno;
    m_failed = true;
    if (::ftruncate(m_fd, off_t(headerBytes + m_dataBytes)) != 0)
        qCWarning(lcWavWriter) << "cannot cut the recording back after a failed write:" << std::strerror(errno);
    writeSizes();
    if (m_onFailure)
        m_onFailure(error);
}

void AudioWavWriter::writeSizes()
{
    // Overwrites bytes that exist: needs no new space on a full disk.
    unsigned char size[4];
    putLE32(size, std::uint32_t(36 + m_dataBytes));
    writeAll(m_fd, size, 4, 4);
    putLE32(size, std::uint32_t(m_dataBytes));
    writeAll(m_fd, size, 4, 40);
    m_headerDataBytes = m_dataBytes;
}
