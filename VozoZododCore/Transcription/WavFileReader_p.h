#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "VozoZododCore/Audio/AudioFormatConverter.h"
#include "VozoZododCore/Transcription/WavFileError.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Reads a 16-bit PCM WAV file (any rate, any channel count, plain or
// extensible header) as a stream of 16 kHz mono float samples, a piece at a
// time, so an hour-long recording is never held in memory at once. A data
// chunk that claims more bytes than the file holds (a recording cut off) is
// read as far as it goes. Used by one thread.
class WavFileReader
{
public:
    static ZidiExpected<std::unique_ptr<WavFileReader>, WavFileError> open(const QString &path);

    // The length the header and the file size give, in seconds.
    double durationSeconds() const;
    bool isEmpty() const { return m_frames == 0; }

    // Fills `out` with up to out.size() converted samples; 0 once the file
    // is used up.
    std::size_t read(std::span<float> out);

private:
    WavFileReader(const QString &path, int rate, int channels);

    QFile m_file;
    int m_rate = 0;
    int m_channels = 0;
    std::uint64_t m_frames = 0;     // frames in the data chunk, as far as the file goes
    std::uint64_t m_framesRead = 0;
    bool m_flushed = false;
    AudioFormatConverter m_converter;
    std::vector<char> m_raw;
    std::vector<float> m_interleaved;
    std::vector<float> m_pending; // converted samples not handed out yet
    std::size_t m_pendingAt = 0;
};
