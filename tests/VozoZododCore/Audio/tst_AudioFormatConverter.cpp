/*
 * Checks a streaming converter that takes interleaved float frames at a given input rate and
 * returns mono samples at 16 kHz. Synthetic tones, ramps and constants go through convertAll,
 * which carries one converter across successive buffers, and the result is judged by its length,
 * level, zero crossings or sample by sample. A converter keeps filter history and undelivered
 * output between calls, so signals that are compared get a fresh converter each. The newest
 * samples stay inside the filter because nothing flushes it, so outputs run slightly shorter than
 * the input's duration.
 */
#include "VozoZododCore/Audio/AudioFormatConverter.h"

#include "tests/VozoZododCore/Audio/AudioTestSupport.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using AudioTest::rms;
using AudioTest::zeroCrossings;

namespace {

// Interleaved frames of a sine on every channel (channel c scaled by gains[c]).
std::vector<float> sine(double rate, int channels, double hz, float amplitude, std::size_t frames,
                        const std::vector<float> &gains = {})
{
    std::vector<float> out(frames * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        // The phase comes from the frame index in double precision rather than from a running sum,
        // so rounding does not build up over a long tone.
        const float v = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(f) / rate));
        for (int c = 0; c < channels; ++c)
            out[f * std::size_t(channels) + std::size_t(c)] = v * (gains.empty() ? 1.0f : gains[std::size_t(c)]);
    }
    return out;
}

// Converts `input` in buffers of the given sizes (cycled), collecting every output.
std::vector<float> convertAll(AudioFormatConverter &converter, const std::vector<float> &input,
                              const std::vector<std::size_t> &bufferFrames)
{
    // The converter must be valid here: its channel count is the divisor that turns samples into
    // frames.
    const auto channels = std::size_t(converter.inputChannels());
    const std::size_t frames = input.size() / channels;
    std::vector<float> all;
    std::size_t done = 0;
    for (std::size_t i = 0; done < frames; ++i) {
        // The last buffer is cut to what is left, so a size larger than the input means one single
        // call. The list needs at least one non-zero size, or done would not advance.
        const std::size_t n = std::min(bufferFrames[i % bufferFrames.size()], frames - done);
        std::vector<float> out(AudioFormatConverter::outputCapacity(converter.inputSampleRate(), n));
        const std::size_t got = converter.convert(input.data() + done * channels, n, out);
        // Only the first got samples were written by this call; the remainder of out is spare
        // capacity.
        all.insert(all.end(), out.begin(), out.begin() + std::ptrdiff_t(got));
        done += n;
    }
    return all;
}

} // namespace

class tst_AudioFormatConverter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs slots by name: the one ending in _data fills a table, and its partner then
    // runs once for each row.
    void outputCapacity_data();
    void outputCapacity();
    void invalidFormats_data();
    void invalidFormats();
    void toneKeepsPitchAndLevel_data();
    void toneKeepsPitchAndLevel();
    void aliasesAreRemoved_data();
    void aliasesAreRemoved();
    void constantsAndChannels_data();
    void constantsAndChannels();
    void bufferSizesDoNotMatter_data();
    void bufferSizesDoNotMatter();
    void sameRatePassesSamplesThrough();
    void holesAreSilenceOfTheirLength();
    void shortOutputLosesNothing();
};

void tst_AudioFormatConverter::outputCapacity_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<qulonglong>("frames");
    QTest::addColumn<uint>("expected");
    // The rows fit frames * 16000 / rate, rounded up, plus 32: 2048 / 3 is 682.67, so 683 + 32 =
    // 715.
    QTest::newRow("48 kHz, 2048 frames") << 48000.0 << 2048ull << 715u;
    QTest::newRow("8 kHz, 16 frames") << 8000.0 << 16ull << 64u;
    QTest::newRow("rate 0.5 read as 1") << 0.5 << 16ull << 256032u;
    // The sum alone would give 32 here, so the expected 64 also pins a lower bound on the
    // capacity.
    QTest::newRow("no frames") << 16000.0 << 0ull << 64u;
    // 2^40 frames at 1 Hz would need 16000 times as many output samples, which no 32-bit count
    // holds; the answer must then be 0, not a wrapped number.
    QTest::newRow("beyond 32 bits") << 1.0 << (1ull << 40) << 0u;
}

void tst_AudioFormatConverter::outputCapacity()
{
    QFETCH(double, rate);
    QFETCH(qulonglong, frames);
    QTEST(uint(AudioFormatConverter::outputCapacity(rate, frames)), "expected");
}

void tst_AudioFormatConverter::invalidFormats_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("rate 0") << 0.0 << 1;
    QTest::newRow("negative rate") << -48000.0 << 2;
    QTest::newRow("NaN rate") << std::numeric_limits<double>::quiet_NaN() << 1;
    // Rates must be whole hertz: this one is refused, while the odd but whole 44101 is accepted in
    // the tone test.
    QTest::newRow("fractional rate") << 44100.5 << 2;
    QTest::newRow("no channels") << 48000.0 << 0;
}

void tst_AudioFormatConverter::invalidFormats()
{
    QFETCH(double, rate);
    QFETCH(int, channels);
    AudioFormatConverter converter(rate, channels);
    QVERIFY(!converter.isValid());
    // 64 floats hold 32 frames of the widest row, which is stereo. The input is not silent, and
    // still nothing may be returned.
    std::vector<float> in(64, 0.5f), out(64);
    QCOMPARE(converter.convert(in.data(), 32, out), std::size_t(0));
}

void tst_AudioFormatConverter::toneKeepsPitchAndLevel_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("hz");
    QTest::newRow("48 kHz stereo") << 48000.0 << 2 << 440.0;
    QTest::newRow("44.1 kHz stereo") << 44100.0 << 2 << 1000.0;
    QTest::newRow("96 kHz mono") << 96000.0 << 1 << 3000.0;
    QTest::newRow("22.05 kHz mono") << 22050.0 << 1 << 500.0;
    QTest::newRow("8 kHz mono (upsampled)") << 8000.0 << 1 << 1000.0;
    QTest::newRow("16 kHz six channels") << 16000.0 << 6 << 250.0;
    // 44101 shares no factor with 16000, so the ratio cannot be reduced, unlike 48000 (3 to 1) or
    // 44100 (441 to 160).
    QTest::newRow("odd rate 44101 Hz") << 44101.0 << 2 << 1000.0;
}

void tst_AudioFormatConverter::toneKeepsPitchAndLevel()
{
    QFETCH(double, rate);
    QFETCH(int, channels);
    QFETCH(double, hz);
    AudioFormatConverter converter(rate, channels);
    QVERIFY(converter.isValid());
    const std::size_t frames = std::size_t(rate); // one second
    const std::vector<float> out = convertAll(converter, sine(rate, channels, hz, 0.5f, frames), {2048});

    // About one second at 16 kHz, less the filter's look-ahead.
    QVERIFY2(out.size() <= 16000 && out.size() >= 15950, QByteArray::number(qulonglong(out.size())).constData());
    // Away from the edges: the same level and the same pitch.
    const double level = rms(out, 1000, 15000);
    // A sine of amplitude 0.5 has an rms of 0.5 / sqrt(2), about 0.3536. Equal channels average to
    // the same tone, so the channel count must not change the level.
    QVERIFY2(std::fabs(level - 0.5 / std::sqrt(2.0)) < 0.005, QByteArray::number(level).constData());
    const int crossings = zeroCrossings(out, 1000, 15000);
    // A sine crosses zero twice per period, and 14000 samples last 0.875 s: 440 Hz gives 2 * 440 *
    // 0.875 = 770 crossings.
    const double expected = 2.0 * hz * 14000.0 / 16000.0;
    QVERIFY2(std::abs(crossings - expected) <= 2, QByteArray::number(crossings).constData());
}

void tst_AudioFormatConverter::aliasesAreRemoved_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("hz");
    // Above 8 kHz nothing may fold back into the speech band.
    QTest::newRow("12 kHz at 48 kHz") << 48000.0 << 12000.0;
    // Without filtering this would fold to 16 - 9 = 7 kHz. It lies just 1 kHz above the limit, so
    // it asks for the steepest filter of the three rows.
    QTest::newRow("9 kHz at 44.1 kHz") << 44100.0 << 9000.0;
    QTest::newRow("20 kHz at 96 kHz") << 96000.0 << 20000.0;
}

void tst_AudioFormatConverter::aliasesAreRemoved()
{
    QFETCH(double, rate);
    QFETCH(double, hz);
    AudioFormatConverter converter(rate, 1);
    const std::vector<float> out = convertAll(converter, sine(rate, 1, hz, 0.5f, std::size_t(rate) / 2), {1024});
    // The tone starts and stops abruptly, which spreads energy into the pass band; 500 samples at
    // each end are left out of the measurement.
    const double level = rms(out, 500, out.size() - 500);
    QVERIFY2(AudioTest::decibels(level) < -50.0, QByteArray::number(level).constData());
}

void tst_AudioFormatConverter::constantsAndChannels_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QList<float>>("frame");
    QTest::addColumn<float>("expected");
    QTest::newRow("silence, 48 kHz stereo") << 48000.0 << QList<float>{0.0f, 0.0f} << 0.0f;
    QTest::newRow("opposite channels cancel") << 48000.0 << QList<float>{0.5f, -0.5f} << 0.0f;
    // The mean of 0.6 and 0.2 is 0.4; a plain sum would give 0.8 and taking the first channel 0.6,
    // so the row tells these apart.
    QTest::newRow("channels are averaged") << 44100.0 << QList<float>{0.6f, 0.2f} << 0.4f;
    QTest::newRow("constant through 8 kHz") << 8000.0 << QList<float>{0.25f} << 0.25f;
    QTest::newRow("constant through 16 kHz") << 16000.0 << QList<float>{-0.75f} << -0.75f;
}

void tst_AudioFormatConverter::constantsAndChannels()
{
    QFETCH(double, rate);
    QFETCH(QList<float>, frame);
    QFETCH(float, expected);
    AudioFormatConverter converter(rate, int(frame.size()));
    std::vector<float> input;
    for (int i = 0; i < int(rate) / 4; ++i)
        input.insert(input.end(), frame.begin(), frame.end());
    const std::vector<float> out = convertAll(converter, input, {480});
    // A quarter second in gives about 4000 samples out. This guard keeps the loop below from
    // passing with nothing to check.
    QVERIFY(out.size() > 200);
    // After the filter has filled with real samples, the value is exact.
    for (std::size_t i = 100; i < out.size(); ++i)
        QVERIFY2(std::fabs(out[i] - expected) < 1e-5f, QByteArray::number(out[i]).constData());
}

void tst_AudioFormatConverter::bufferSizesDoNotMatter_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 kHz stereo") << 48000.0 << 2;
    QTest::newRow("44.1 kHz stereo") << 44100.0 << 2;
    QTest::newRow("8 kHz mono") << 8000.0 << 1;
}

void tst_AudioFormatConverter::bufferSizesDoNotMatter()
{
    QFETCH(double, rate);
    QFETCH(int, channels);
    const std::vector<float> input = sine(rate, channels, 700.0, 0.4f, std::size_t(rate) / 2);
    AudioFormatConverter whole(rate, channels, input.size());
    AudioFormatConverter pieces(rate, channels);
    // input.size() counts samples, not frames, so for stereo it is twice what is needed;
    // convertAll trims it to the real frame count.
    const std::vector<float> a = convertAll(whole, input, {input.size()});
    // At 48 kHz three input frames make one output sample, so a buffer of 1 frame may yield none.
    // The position within the ratio and the filter history must survive from call to call.
    const std::vector<float> b = convertAll(pieces, input, {1, 7, 480, 2048, 3});
    // QCOMPARE leaves the function on a mismatch, which keeps b[i] in range below.
    QCOMPARE(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        QVERIFY2(std::fabs(a[i] - b[i]) < 1e-6f, QByteArray::number(qulonglong(i)).constData());
}

void tst_AudioFormatConverter::sameRatePassesSamplesThrough()
{
    AudioFormatConverter converter(16000.0, 1);
    // In a ramp no two samples are equal, so a dropped, repeated or shifted sample shows up.
    std::vector<float> input(1000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(i) / 1000.0f - 0.5f;
    const std::vector<float> out = convertAll(converter, input, {320});
    // All but the newest sample, which waits for the next buffer.
    QCOMPARE(out.size(), input.size() - 1);
    for (std::size_t i = 0; i < out.size(); ++i)
        QCOMPARE(out[i], input[i]);
}

void tst_AudioFormatConverter::holesAreSilenceOfTheirLength()
{
    const double rate = 48000.0;
    const std::vector<float> tone = sine(rate, 2, 440.0, 0.5f, 9600);
    AudioFormatConverter withHole(rate, 2);
    AudioFormatConverter plain(rate, 2);
    // 9600 frames at 48 kHz become about 3200 samples, so 8192 has room for a whole call and
    // nothing is left over for the next one.
    std::vector<float> out(8192);
    std::size_t holeTotal = 0;
    std::size_t plainTotal = 0;
    // tone 0.2 s, hole 0.2 s, tone 0.2 s
    holeTotal += withHole.convert(tone.data(), 9600, out);
    const std::size_t holeStart = holeTotal;
    // A null pointer with a frame count stands for that much silence; the converter has to advance
    // its clock as if real frames had come.
    const std::size_t inHole = withHole.convert(nullptr, 9600, out);
    holeTotal += inHole;
    double holeLevel = 0.0;
    for (std::size_t i = 100; i < inHole; ++i) // after the tone's tail left the filter
        holeLevel = std::max(holeLevel, double(std::fabs(out[i])));
    holeTotal += withHole.convert(tone.data(), 9600, out);
    for (int i = 0; i < 3; ++i)
        plainTotal += plain.convert(tone.data(), 9600, out);
    // The number of samples out depends on the number of frames in, not on whether they were a
    // hole.
    QCOMPARE(holeTotal, plainTotal);
    QVERIFY(holeStart > 3000);
    // Exactly zero, with no tolerance: the filter then holds nothing but zeros.
    QCOMPARE(holeLevel, 0.0);
}

void tst_AudioFormatConverter::shortOutputLosesNothing()
{
    const double rate = 44100.0;
    const std::vector<float> input = sine(rate, 2, 300.0, 0.3f, 4410);
    AudioFormatConverter roomy(rate, 2);
    const std::vector<float> expected = convertAll(roomy, input, {4410});

    AudioFormatConverter tight(rate, 2);
    std::vector<float> got;
    std::vector<float> out(100);
    // All 4410 frames, about 1600 samples of output, go in with room for 100, so the converter
    // must take the whole input and keep what does not fit.
    std::size_t n = tight.convert(input.data(), 4410, out);
    got.insert(got.end(), out.begin(), out.begin() + std::ptrdiff_t(n));
    // The rest comes out on later calls, even without new input.
    while ((n = tight.convert(input.data(), 0, out)) > 0)
        got.insert(got.end(), out.begin(), out.begin() + std::ptrdiff_t(n));
    // Equal sizes come first because got's index is used on expected below.
    QCOMPARE(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], expected[i]);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_AudioFormatConverter)
#include "tst_AudioFormatConverter.moc"
