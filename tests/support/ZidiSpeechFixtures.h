#pragma once

// Sound fixtures made at test time: spoken phrases from espeak-ng or Festival (converted
// by sox to 16 kHz mono 16-bit WAV), WAV files read back as samples, and
// playback into the test sound server's sinks.

#include "tests/support/ZidiTestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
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

// Writes the samples (clamped to ±1) as 16 kHz mono 16-bit WAV, for the
// tools that read files.
inline bool writeWav(const QString &path, const std::vector<float> &samples)
{
    QByteArray bytes;
    const auto add32 = [&bytes](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    const auto add16 = [&bytes](std::uint16_t v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    const auto data = std::uint32_t(samples.size() * 2);
    bytes.append("RIFF");
    add32(36 + data);
    bytes.append("WAVEfmt ");
    add32(16);
    add16(1);
    add16(1);
    add32(16000);
    add32(32000);
    add16(2);
    add16(16);
    bytes.append("data");
    add32(data);
    for (const float s : samples)
        add16(std::uint16_t(std::int16_t(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    zidiWriteFile(path, bytes);
    return QFileInfo(path).size() == bytes.size();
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

// What the stock decoder (pocketsphinx_continuous) reads in the WAV at
// `path`, its words on one line; nothing when it could not run.
inline std::optional<QString> stockReading(const QString &path)
{
    QByteArray read;
    if (!run(QStringLiteral("pocketsphinx_continuous"),
             {QStringLiteral("-infile"), path, QStringLiteral("-logfn"), QStringLiteral("/dev/null")}, &read, 120000))
        return std::nullopt;
    return QString::fromUtf8(read).simplified();
}

// `text` spoken by espeak-ng at 200 words a minute, as 16 kHz mono 16-bit
// WAV with 0.3 s of silence before and 0.5 s after; `options` go to
// espeak-ng before the text ("-p 0": its deepest pitch).
inline bool makeSpeech(const QString &text, const QString &path, const QString &voice = englishVoice,
                       const QStringList &options = {})
{
    QProcess speak, convert;
    speak.setStandardOutputProcess(&convert);
    speak.start(QStringLiteral("espeak-ng"),
                QStringList{QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("200"), QStringLiteral("--stdout")}
                    + options + QStringList{text});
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

// What a microphone picks up besides the speaker, made by sox as 16 kHz mono
// 16-bit WAV; the same file every run (sox's random generator made
// repeatable).
enum class Noise {
    pink,   // a fan or a room
    white,  // hiss
    brown,  // rumble
    hum,    // mains and a fan's motor: 50, 100 and 150 Hz over a little noise
    clicks, // keys typed on a keyboard, at uneven intervals
    breath, // breathing into the microphone: noise swelling in and out
    music,  // plucked and bowed chords
    melody, // a bowed tune with vibrato (0.5–1.5 % at 5.5 Hz), legato
    hummed, // a tune hummed through the nose, gliding from note to note
    laughter, // bouts of "ha-ha-ha": breathy voiced bursts, 4.5 a second
};

inline const char *noiseName(Noise noise)
{
    constexpr const char *names[] = {"pink", "white", "brown", "hum", "clicks", "breath", "music", "melody", "hummed",
                                     "laughter"};
    return names[int(noise)];
}

// Sounds a voice or an instrument makes that are not speech, made here
// rather than by sox, which has no vibrato, glide or formants: harmonics of
// a moving pitch shaped by resonances, and noise through the same
// resonances. The same samples every run.
namespace Synth {

constexpr double rate = 16000.0;

// A resonance at `hz` with bandwidth `width`: a two-pole filter.
struct Resonance
{
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
    Resonance(double hz, double width)
    {
        const double r = std::exp(-M_PI * width / rate);
        a1 = 2 * r * std::cos(2 * M_PI * hz / rate);
        a2 = -r * r;
        gain = 1 - r;
    }
    double run(double x)
    {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The gain of resonances at `hz` (centre, bandwidth) for a harmonic there.
inline double envelope(double hz, const std::vector<std::pair<double, double>> &formants)
{
    double gain = formants.empty() ? 1.0 : 0.0;
    for (const auto &[centre, width] : formants)
        gain += 1.0 / (1.0 + std::pow((hz - centre) / (width / 2), 2));
    return gain;
}

inline double noteHz(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// `seconds` of the sound.
inline std::vector<float> make(Noise kind, double seconds)
{
    std::vector<float> out(std::size_t(seconds * rate));
    std::uint32_t seed = 12345;
    const auto random = [&seed] { // -1…1, repeatable
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 23) - 1.0;
    };
    double phase = 0;
    std::vector<Resonance> shaping;
    if (kind == Noise::laughter)
        shaping = {Resonance(800, 120), Resonance(1250, 150), Resonance(2600, 200)};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        double hz = 0, level = 0, breathiness = 0;
        std::vector<std::pair<double, double>> formants;
        if (kind == Noise::melody) {
            // A tune of 0.45 s notes, bowed: each swells in, holds, eases
            // off into the next; the vibrato's depth changes from note to note.
            static constexpr double tune[] = {67, 69, 71, 72, 74, 72, 71, 69, 67, 64, 65, 67};
            const auto note = std::size_t(t / 0.45);
            const double in = std::fmod(t, 0.45);
            const double depth = 0.005 + 0.005 * double(note % 3);
            hz = noteHz(tune[note % 12]) * (1 + depth * std::sin(2 * M_PI * 5.5 * t));
            level = std::min({1.0, in / 0.06, (0.45 - in) / 0.04 + 0.6});
            formants = {{500, 800}, {1500, 1500}, {3000, 1500}};
        } else if (kind == Noise::hummed) {
            // A tune hummed in phrases of 3 s with a breath between; the
            // pitch glides into each note and wanders a little.
            static constexpr double tune[] = {55, 57, 59, 60, 62, 60, 59, 57, 55, 52, 53, 55};
            const double inPhrase = std::fmod(t, 3.4);
            const double length = 0.3 + 0.15 * double(std::size_t(t / 0.4) % 3);
            const auto note = std::size_t(t / length);
            const double in = std::fmod(t, length);
            const double glide = std::min(1.0, in / 0.05);
            const double from = tune[(note + 11) % 12], to = tune[note % 12];
            hz = noteHz(from + (to - from) * glide) * (1 + 0.003 * std::sin(2 * M_PI * 0.7 * t));
            level = inPhrase < 3.0 ? std::min({1.0, inPhrase / 0.1, (3.0 - inPhrase) / 0.15}) : 0.0;
            // A nasal murmur: the first resonance low, the rest weak.
            formants = {{250, 120}, {2200, 300}};
            breathiness = 0.01;
        } else {
            // Bouts of six "ha"s, 0.22 s apart, each a breath (h) and a
            // voiced burst whose pitch falls; a breath in between bouts.
            const double inBout = std::fmod(t, 2.0);
            const auto burst = std::size_t(inBout / 0.22);
            const double in = std::fmod(inBout, 0.22);
            if (burst < 6) {
                const double fall = 1.0 - 0.04 * double(burst);
                hz = 330.0 * fall * (1 - 0.6 * in);
                const double voiced = in >= 0.03 && in < 0.15 ? std::sin(M_PI * (in - 0.03) / 0.12) : 0.0;
                level = voiced * (1 - 0.1 * double(burst));
                breathiness = in < 0.04 ? 0.5 * std::sin(M_PI * in / 0.04) : 0.1 * voiced;
            } else {
                breathiness = 0.05 * std::sin(M_PI * (inBout - 1.32) / 0.68);
            }
            formants = {{800, 120}, {1250, 150}, {2600, 200}};
        }
        double v = 0;
        if (level > 0 && hz > 0) {
            phase += 2 * M_PI * hz / rate;
            for (int h = 1; h * hz < 3800; ++h)
                v += std::sin(h * phase) / h * envelope(h * hz, formants);
            v *= level;
        }
        // Breath through the same resonances where there are some.
        const double excitation = breathiness * random();
        double noise = shaping.empty() ? excitation : 0.0;
        for (Resonance &r : shaping)
            noise += r.run(excitation);
        out[i] = float(v + noise);
    }
    return out;
}

} // namespace Synth

inline bool makeNoise(Noise noise, const QString &path, double seconds)
{
    const QString length = QString::number(seconds);
    const auto sox = [](const QString &arguments) {
        return run(QStringLiteral("sox"), QString(QStringLiteral("-R ") + arguments).split(u' ', Qt::SkipEmptyParts));
    };
    // Each part made by sox from nothing ("%o" its file, "%s" the length;
    // the input's channels are the tones synth makes at once, mixed by
    // remix),
    // then the parts mixed together or played one after another over and
    // over, cut to the length and brought to 3 dB below full scale.
    const auto made = [&](const QStringList &parts, bool mixed) {
        QStringList files;
        bool ok = true;
        for (qsizetype i = 0; i < parts.size() && ok; ++i) {
            files.append(path + QStringLiteral(".%1.wav").arg(i));
            ok = sox(QString(parts[i]).replace(QStringLiteral("%o"), files.last()).replace(QStringLiteral("%s"), length));
        }
        const QString inputs = files.size() > 1 && mixed ? QStringLiteral("-m ") + files.join(u' ') : files.join(u' ');
        QString sequence;
        for (int i = 0; i < (mixed ? 1 : 40); ++i)
            sequence += inputs + u' ';
        ok = ok
            && sox(sequence + QStringLiteral("-r 16000 -c 1 -b 16 -e signed-integer ") + path
                   + QStringLiteral(" trim 0 ") + length + QStringLiteral(" gain -n -3"));
        for (const QString &file : files)
            QFile::remove(file);
        return ok;
    };
    switch (noise) {
    case Noise::pink:
        return made({QStringLiteral("-c 1 -r 16000 -n %o synth %s pinknoise")}, true);
    case Noise::white:
        return made({QStringLiteral("-c 1 -r 16000 -n %o synth %s whitenoise")}, true);
    case Noise::brown:
        return made({QStringLiteral("-c 1 -r 16000 -n %o synth %s brownnoise")}, true);
    case Noise::hum:
        return made({QStringLiteral("-c 4 -r 16000 -n %o synth %s sine 50 sine 100 sine 150 pinknoise remix 1v0.5,2v0.32,3v0.16,4v0.02")},
                    true);
    case Noise::clicks:
        return made({QStringLiteral("-c 1 -r 16000 -n %o synth 0.012 whitenoise highpass 1500 fade q 0.001 0.012 0.011 pad 0 0.11"),
                     QStringLiteral("-c 1 -r 16000 -n %o synth 0.009 whitenoise bandpass 3000 2000 fade q 0.001 0.009 0.008 pad 0 0.19"),
                     QStringLiteral("-c 1 -r 16000 -n %o synth 0.015 pinknoise highpass 800 fade q 0.001 0.015 0.014 pad 0 0.07"),
                     QStringLiteral("-c 1 -r 16000 -n %o synth 0.009 whitenoise bandpass 3000 2000 fade q 0.001 0.009 0.008 pad 0 0.41")},
                    false);
    case Noise::breath:
        return made({QStringLiteral("-c 1 -r 16000 -n %o synth 0.7 pinknoise bandpass 1200 1800 fade h 0.25 0.7 0.35 pad 0 0.6")}, false);
    case Noise::melody:
    case Noise::hummed:
    case Noise::laughter:
    {
        // Its peak 3 dB below full scale, as sox's gain -n -3 sets the rest.
        std::vector<float> samples = Synth::make(noise, seconds);
        float peak = 0;
        for (const float v : samples)
            peak = std::max(peak, std::abs(v));
        for (float &v : samples)
            v *= peak > 0 ? 0.708f / peak : 0.0f;
        return writeWav(path, samples);
    }
    case Noise::music:
        return made({QStringLiteral("-c 3 -n -r 16000 %o synth 0.5 pluck C4 pluck E4 pluck G4 remix -"),
                     QStringLiteral("-c 3 -n -r 16000 %o synth 0.5 pluck F3 pluck A4 pluck C5 remix -"),
                     QStringLiteral("-c 3 -n -r 16000 %o synth 0.5 sawtooth G3 sawtooth B3 sawtooth D4 remix - fade 0.02 0.5 0.1"),
                     QStringLiteral("-c 3 -n -r 16000 %o synth 0.5 pluck A3 pluck C4 pluck E4 remix -")},
                    false);
    }
    return false;
}

// Pink noise, as a fan or a room gives, `seconds` long.
inline bool makePinkNoise(const QString &path, double seconds)
{
    return makeNoise(Noise::pink, path, seconds);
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

// `seconds` (10 at most) of the noise at a root-mean-square level of `dbfs`,
// from the start of its file in `folder` (made there at the first call);
// empty when it could not be made.
inline std::vector<float> noiseAtLevel(Noise noise, const QString &folder, double dbfs, double seconds)
{
    const QString path = folder + QStringLiteral("/%1-noise.wav").arg(QLatin1String(noiseName(noise)));
    if (!QFile::exists(path) && !makeNoise(noise, path, 10.0))
        return {};
    const std::optional<Wav> wav = readWav(path);
    const auto count = std::size_t(seconds * 16000);
    if (!wav || wav->samples.size() < count)
        return {};
    return atLevel(std::vector<float>(wav->samples.begin(), wav->samples.begin() + std::ptrdiff_t(count)), dbfs);
}

// The root-mean-square level of the samples in dBFS; -120 for silence.
inline double levelDb(const std::vector<float> &samples)
{
    double energy = 0;
    for (const float s : samples)
        energy += double(s) * double(s);
    return samples.empty() || energy <= 0 ? -120.0 : 10.0 * std::log10(energy / double(samples.size()));
}

// `sound` added to `into` from `atSeconds` on, silent over the `gaps`
// (seconds of `into`, from and to): what a microphone gives of a sound that
// starts, stops for a moment and ends while it listens.
inline void addAt(std::vector<float> &into, const std::vector<float> &sound, double atSeconds,
                  const std::vector<std::pair<double, double>> &gaps = {})
{
    const auto start = std::size_t(atSeconds * 16000);
    for (std::size_t i = 0; i < sound.size() && start + i < into.size(); ++i) {
        const double t = double(start + i) / 16000;
        if (std::none_of(gaps.begin(), gaps.end(), [t](const auto &gap) { return t >= gap.first && t < gap.second; }))
            into[start + i] += sound[i];
    }
}

// `seconds` of digital silence (exact zeros, as a sound server gives before
// the sound reaches it) and then `sound`, with a dither of ±1 step of 16 bits
// laid over it where `dither` is set (its quiet then holds no exact zero run);
// the same samples every run.
inline std::vector<float> afterDigitalSilence(const std::vector<float> &sound, double seconds, bool dither)
{
    std::vector<float> samples(std::size_t(seconds * 16000), 0.0f);
    samples.insert(samples.end(), sound.begin(), sound.end());
    if (!dither)
        return samples;
    std::uint32_t state = 1;
    for (std::size_t i = std::size_t(seconds * 16000); i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // -1, 0 or 1 step: the difference of two random bits.
        const int step = int(state >> 31) - int((state >> 30) & 1u);
        samples[i] += float(step) / 32767.0f;
    }
    return samples;
}

// Plays a file into a sink of the test sound server ("micfeed" is the
// microphone, "sysout" the system output) and returns once it has played.
inline bool play(const QString &sink, const QString &path)
{
    return run(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, path});
}

} // namespace ZidiSpeechFixtures
