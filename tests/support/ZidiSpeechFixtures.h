#pragma once

// Sound fixtures made at test time: spoken phrases from espeak-ng or Festival (converted
// by sox to 16 kHz mono 16-bit WAV), WAV files read back as samples, and
// playback into the test sound server's sinks.

#include "tests/support/ZidiTestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace ZidiSpeechFixtures {

// The voice PocketSphinx's US English model recognises best.
inline const QString englishVoice = QStringLiteral("en-us+klatt2");
inline const QString turkishVoice = QStringLiteral("tr");

struct Wav
{
    QByteArray riff, wave, fmt, data;
    std::uint32_t riffSize = 0, fmtSize = 0, dataSize = 0, rate = 0, byteRate = 0;
    std::uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    qint64 fileSize = 0;
    std::vector<float> samples; // 16-bit samples scaled to ±1
};

inline std::uint32_t le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

inline std::uint16_t le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::uint16_t(u[0] | u[1] << 8);
}

// Reads a canonical 44-byte-header PCM WAV file (as we and sox write it).
inline std::optional<Wav> readWav(const QString &path)
{
    const QByteArray bytes = zidiReadFile(path);
    if (bytes.size() < 44)
        return std::nullopt;
    const char *p = bytes.constData();
    Wav wav;
    wav.fileSize = bytes.size();
    wav.riff = bytes.mid(0, 4);
    wav.riffSize = le32(p + 4);
    wav.wave = bytes.mid(8, 4);
    wav.fmt = bytes.mid(12, 4);
    wav.fmtSize = le32(p + 16);
    wav.format = le16(p + 20);
    wav.channels = le16(p + 22);
    wav.rate = le32(p + 24);
    wav.byteRate = le32(p + 28);
    wav.blockAlign = le16(p + 32);
    wav.bits = le16(p + 34);
    wav.data = bytes.mid(36, 4);
    wav.dataSize = le32(p + 40);
    const qint64 count = (bytes.size() - 44) / 2;
    wav.samples.resize(std::size_t(count));
    for (qint64 i = 0; i < count; ++i)
        wav.samples[std::size_t(i)] = float(std::int16_t(le16(p + 44 + 2 * i))) / 32767.0f;
    return wav;
}

// Runs a tool to its end; false (with its error output logged) when it fails
// or outlasts the limit.
inline bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
                int limitMs = 30000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// `text` spoken by espeak-ng at 200 words a minute, as 16 kHz mono 16-bit
// WAV with 0.3 s of silence before and 0.5 s after.
inline bool makeSpeech(const QString &text, const QString &path, const QString &voice = englishVoice)
{
    QProcess speak, convert;
    speak.setStandardOutputProcess(&convert);
    speak.start(QStringLiteral("espeak-ng"),
                {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("200"), QStringLiteral("--stdout"), text});
    // Repeatable (-R): sox dithers the resampled speech with a fresh random
    // seed each time otherwise, and a recogniser's reading of a synthetic
    // voice can turn on that noise; the same phrase is the same file.
    convert.start(QStringLiteral("sox"),
                  {QStringLiteral("-R"), QStringLiteral("-G"), QStringLiteral("-t"), QStringLiteral("wav"), QStringLiteral("-"),
                   QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                   QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                   path, QStringLiteral("pad"), QStringLiteral("0.3"), QStringLiteral("0.5")});
    return speak.waitForFinished(30000) && convert.waitForFinished(30000) && speak.exitCode() == 0
        && convert.exitCode() == 0;
}

// `text` spoken by Festival's HTS voice (closer to a person than espeak-ng;
// Debian festival and festvox-us-slt-hts), as 16 kHz mono 16-bit WAV with
// 0.3 s of silence before and 0.6 s after.
inline bool makeNaturalSpeech(const QString &text, const QString &path)
{
    const QString script = path + QStringLiteral(".txt");
    const QString raw = path + QStringLiteral(".raw.wav");
    zidiWriteFile(script, text.toUtf8());
    const bool made = run(QStringLiteral("text2wave"),
                          {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), script,
                           QStringLiteral("-o"), raw},
                          nullptr, 180000) // the voice is slow on a busy machine
        && run(QStringLiteral("sox"),
               {QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                path, QStringLiteral("pad"), QStringLiteral("0.3"), QStringLiteral("0.6")});
    QFile::remove(script);
    QFile::remove(raw);
    return made;
}

// Pink noise, as a fan or a room gives, `seconds` long as 16 kHz mono 16-bit
// WAV; the same file every run (sox's random generator made repeatable).
inline bool makePinkNoise(const QString &path, double seconds)
{
    return run(QStringLiteral("sox"),
               {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                QStringLiteral("-e"), QStringLiteral("signed-integer"), path, QStringLiteral("synth"),
                QString::number(seconds), QStringLiteral("pinknoise"), QStringLiteral("gain"), QStringLiteral("-n"),
                QStringLiteral("-3")});
}

// The samples scaled to a root-mean-square level of `dbfs` (-44: a loud room).
inline std::vector<float> atLevel(std::vector<float> samples, double dbfs)
{
    double energy = 0;
    for (const float s : samples)
        energy += double(s) * double(s);
    if (samples.empty() || energy <= 0)
        return samples;
    const double gain = std::pow(10.0, dbfs / 20.0) / std::sqrt(energy / double(samples.size()));
    for (float &s : samples)
        s = float(double(s) * gain);
    return samples;
}

// Plays a file into a sink of the test sound server ("micfeed" is the
// microphone, "sysout" the system output) and returns once it has played.
inline bool play(const QString &sink, const QString &path)
{
    return run(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, path});
}

} // namespace ZidiSpeechFixtures
