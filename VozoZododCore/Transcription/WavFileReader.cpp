/*
 * Finds the samples in a WAV file by walking its chunks, then streams them through a converter
 * block by block. open() makes every check on a QFile of its own and builds a reader only for a
 * usable format; the reader then opens the file again at the first sample. read() first hands out
 * what is left of the last converted block and decodes another when that is used up, so m_pending
 * and m_pendingAt carry the remainder from one call to the next.
 */
#include "VozoZododCore/Transcription/WavFileReader_p.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t framesPerRead = 4096;
constexpr quint16 formatPcm = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;

quint16 le16(const char *p)
{
    // Plain char may be signed, and a byte from 0x80 up would then spread its sign over the high
    // bits. The bytes 0x34 0x12 give 0x1234.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}

quint32 le32(const char *p)
{
    // Each byte is widened before the shift, so the top one does not land in the sign bit of an
    // int.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

WavFileError failure(WavFileError::Kind kind, const QString &path, const QString &payload = {})
{
    return {kind, path, payload};
}

} // namespace

WavFileReader::WavFileReader(const QString &path, int rate, int channels)
    : m_file(path), m_rate(rate), m_channels(channels), m_converter(rate, channels, framesPerRead)
{
}

ZidiExpected<std::unique_ptr<WavFileReader>, WavFileError> WavFileReader::open(const QString &path)
{
    using Kind = WavFileError::Kind;
    const QFileInfo info(path);
    // Only a regular file: opening a FIFO would wait for a writer forever.
    if (!info.exists())
        return zidiUnexpected(failure(Kind::unreadable, path, QStringLiteral("no such file")));
    if (!info.isFile())
        return zidiUnexpected(failure(Kind::unreadable, path, QStringLiteral("not a regular file")));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return zidiUnexpected(failure(Kind::unreadable, path, file.errorString()));

    // These are the RIFF tag, a four-byte size and the WAVE tag. The size is not checked; the
    // chunks and the real file length decide instead.
    const QByteArray header = file.read(12);
    if (header.size() < 12 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return zidiUnexpected(failure(Kind::notWav, path));

    bool haveFormat = false;
    quint16 format = 0, channels = 0, bits = 0, blockAlign = 0;
    quint32 rate = 0;
    for (;;) {
        // A chunk starts with a four-byte tag and a four-byte size. Running out of file here means
        // that no data chunk was found.
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return zidiUnexpected(failure(Kind::notWav, path));
        const quint32 size = le32(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            // The cap of 64 bytes keeps a wrong, huge size from causing a huge read; the fields
            // used all lie within the first 26 bytes.
            const QByteArray body = file.read(std::min<qint64>(size, 64));
            if (size < 16 || body.size() < 16)
                return zidiUnexpected(failure(Kind::notWav, path));
            format = le16(body.constData());
            channels = le16(body.constData() + 2);
            rate = le32(body.constData() + 4);
            blockAlign = le16(body.constData() + 12);
            bits = le16(body.constData() + 14);
            if (format == formatExtensible && body.size() >= 26)
                format = le16(body.constData() + 24); // the sub-format's tag
            haveFormat = true;
            // Goes back to the start of the chunk body and then over its full size, as the read
            // may have stopped at 64 bytes. Chunks are padded to an even length, so a size of 17
            // moves on by 18.
            if (!file.seek(file.pos() - body.size() + size + (size & 1)))
                return zidiUnexpected(failure(Kind::notWav, path));
            continue;
        }
        if (chunk.startsWith("data")) {
            // Without the format the samples cannot be interpreted, so a data chunk that comes
            // first is refused.
            if (!haveFormat)
                return zidiUnexpected(failure(Kind::notWav, path));
            if (format == formatFloat)
                return zidiUnexpected(failure(Kind::unsupportedFormat, path, QStringLiteral("32-bit float")));
            if (format != formatPcm || bits != 16)
                return zidiUnexpected(failure(Kind::unsupportedFormat, path,
                                              QStringLiteral("format %1, %2-bit").arg(format).arg(bits)));
            // read() takes a frame to be 2 * channels bytes, so the header has to agree: 4 for
            // stereo. This also rules out a zero blockAlign before the division below.
            if (channels == 0 || rate == 0 || blockAlign != 2 * channels)
                return zidiUnexpected(failure(Kind::unsupportedFormat, path,
                                              QStringLiteral("%1 channels at %2 Hz").arg(channels).arg(rate)));
            std::unique_ptr<WavFileReader> reader(new WavFileReader(path, int(rate), int(channels)));
            if (!reader->m_converter.isValid())
                return zidiUnexpected(failure(Kind::unsupportedFormat, path, QStringLiteral("%1 Hz").arg(rate)));
            if (!reader->m_file.open(QIODevice::ReadOnly) || !reader->m_file.seek(file.pos()))
                return zidiUnexpected(failure(Kind::unreadable, path, reader->m_file.errorString()));
            const quint64 available = quint64(std::max<qint64>(0, file.size() - file.pos()));
            // The smaller of the claimed and the real size counts, and a partial last frame is
            // dropped. If a stereo header claims 400000 bytes but 100002 are there, the result is
            // 25000 frames.
            reader->m_frames = std::min<quint64>(size, available) / blockAlign;
            return reader;
        }
        if (!file.seek(file.pos() + qint64(size) + (size & 1)))
            return zidiUnexpected(failure(Kind::notWav, path));
    }
}

double WavFileReader::durationSeconds() const
{
    return double(m_frames) / double(m_rate);
}

std::size_t WavFileReader::read(std::span<float> out)
{
    std::size_t written = 0;
    while (written < out.size()) {
        // Leftovers go out before anything new is decoded, which keeps the samples in order
        // however small `out` is.
        if (m_pendingAt < m_pending.size()) {
            const std::size_t count = std::min(out.size() - written, m_pending.size() - m_pendingAt);
            std::copy_n(m_pending.begin() + qsizetype(m_pendingAt), count, out.begin() + qsizetype(written));
            m_pendingAt += count;
            written += count;
            continue;
        }
        if (m_flushed)
            break;
        const std::size_t frames = std::size_t(std::min<std::uint64_t>(framesPerRead, m_frames - m_framesRead));
        const std::size_t bytesPerFrame = std::size_t(2 * m_channels);
        m_raw.resize(frames * bytesPerFrame);
        // A read error is treated like the end of the file: no frames were got, so the converter
        // is flushed and the stream ends.
        const qint64 got = frames ? m_file.read(m_raw.data(), qint64(m_raw.size())) : 0;
        const std::size_t gotFrames = got > 0 ? std::size_t(got) / bytesPerFrame : 0;
        m_framesRead += gotFrames;
        m_interleaved.resize(gotFrames * std::size_t(m_channels));
        // i counts samples, not frames, so the channels stay interleaved. Dividing by 32768 maps
        // -32768 to -1.0 and 16384 to 0.5.
        for (std::size_t i = 0; i < m_interleaved.size(); ++i)
            m_interleaved[i] = float(qint16(le16(m_raw.data() + 2 * i))) / 32768.0f;
        m_pending.resize(AudioFormatConverter::outputCapacity(m_rate, std::max<std::size_t>(gotFrames, 1)));
        std::size_t converted = 0;
        if (gotFrames > 0) {
            converted = m_converter.convert(m_interleaved.data(), gotFrames, m_pending);
        } else {
            // The end: push the filter's tail out with a little silence.
            converted = m_converter.convert(nullptr, std::size_t(m_rate / 50), m_pending);
            m_flushed = true;
        }
        // Shrinks the buffer to what the converter really produced. If that is nothing, the loop
        // goes on to the next block, so a short output is not mistaken for the end.
        m_pending.resize(converted);
        m_pendingAt = 0;
    }
    return written;
}
