#include "VozoZododCore/Audio/VoiceActivityDetector.h"

#include "tests/support/ZidiSpeechFixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(ZidiSpeechFixtures::Noise)

namespace D = VoiceActivityDetector;

namespace {

// A block whose RMS is `amplitude` (a constant-magnitude square wave).
QList<float> square(float amplitude, int count)
{
    QList<float> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = i % 2 ? -amplitude : amplitude;
    return samples;
}

float amplitudeOf(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

bool near(float a, float b, float tolerance = 1e-4f)
{
    return std::fabs(a - b) <= tolerance;
}

QByteArray describe(const QList<float> &values)
{
    QByteArray text;
    for (float v : values)
        text += QByteArray::number(v, 'f', 4) + ' ';
    return text;
}

} // namespace

class tst_VoiceActivityDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decibels_data();
    void decibels();
    void rmsSumsInDoublePrecision();
    void normalizedLevel_data();
    void normalizedLevel();
    void analyzeBlocks_data();
    void analyzeBlocks();
    void bars_data();
    void bars();
    void trackerSilenceTimeout_data();
    void trackerSilenceTimeout();
    void trackerConstructionAndReset();
    void trackerSmoothing_data();
    void trackerSmoothing();
    void voicedSpeech_data();
    void voicedSpeech();
    void speechAmongOtherSounds_data();
    void speechAmongOtherSounds();
    void sameHoweverHandedOver_data();
    void sameHoweverHandedOver();
    void cutStream_data();
    void cutStream();
    void digitalSilenceIsNoSound_data();
    void digitalSilenceIsNoSound();

private:
    QTemporaryDir m_dir;
};

void tst_VoiceActivityDetector::decibels_data()
{
    QTest::addColumn<float>("rms");
    QTest::addColumn<float>("expected");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("zero") << 0.0f << -96.0f;
    QTest::newRow("negative") << -0.5f << -96.0f;
    QTest::newRow("NaN") << nan << -96.0f;
    QTest::newRow("exactly the floor RMS") << 1.58489e-5f << -96.0f;
    QTest::newRow("just above the floor RMS") << 1.6e-5f << 20.0f * std::log10(1.6e-5f);
    QTest::newRow("full scale") << 1.0f << 0.0f;
    QTest::newRow("above full scale") << 2.0f << 0.0f;
    QTest::newRow("infinite") << inf << 0.0f;
    QTest::newRow("-20 dB") << 0.1f << -20.0f;
    QTest::newRow("-80 dB") << 1e-4f << -80.0f;
}

void tst_VoiceActivityDetector::decibels()
{
    QFETCH(float, rms);
    QFETCH(float, expected);
    const float db = D::rmsToDecibels(rms);
    QVERIFY2(near(db, expected), QByteArray::number(db).constData());
    QVERIFY(db >= -96.0f && db <= 0.0f);
}

void tst_VoiceActivityDetector::rmsSumsInDoublePrecision()
{
    // One loud sample among many quiet ones: a float running sum drops the
    // quiet part once it is large.
    QList<float> samples(1 << 20, 1e-3f);
    samples[0] = 1000.0f;
    const double expected = std::sqrt((1e6 + double(samples.size() - 1) * double(1e-3f) * double(1e-3f)) / samples.size());
    QCOMPARE(D::computeRMS(samples), float(expected));
    QCOMPARE(D::computeRMS(std::span<const float>()), 0.0f);
    QCOMPARE(D::computeRMS(QList<float>{}), 0.0f);
    QCOMPARE(D::computeRMS(QList<float>{3.0f, -4.0f}), float(std::sqrt(12.5)));
}

void tst_VoiceActivityDetector::normalizedLevel_data()
{
    QTest::addColumn<float>("db");
    QTest::addColumn<float>("minDb");
    QTest::addColumn<float>("maxDb");
    QTest::addColumn<float>("expected");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("middle") << -33.0f << -60.0f << -6.0f << 0.5f;
    QTest::newRow("below range") << -90.0f << -60.0f << -6.0f << 0.0f;
    QTest::newRow("above range") << 0.0f << -60.0f << -6.0f << 1.0f;
    QTest::newRow("empty range") << -10.0f << -20.0f << -20.0f << 0.0f;
    QTest::newRow("reversed range") << -10.0f << -6.0f << -60.0f << 0.0f;
    QTest::newRow("NaN level") << nan << -60.0f << -6.0f << 0.0f;
    QTest::newRow("NaN bound") << -10.0f << nan << -6.0f << 0.0f;
}

void tst_VoiceActivityDetector::normalizedLevel()
{
    QFETCH(float, db);
    QFETCH(float, minDb);
    QFETCH(float, maxDb);
    QFETCH(float, expected);
    QCOMPARE(D::normalizedLevel(db, minDb, maxDb), expected);
}

void tst_VoiceActivityDetector::analyzeBlocks_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<float>("rms");
    QTest::addColumn<float>("db");
    QTest::addColumn<bool>("speech");
    QTest::addColumn<float>("level");

    QTest::newRow("empty, threshold -96") << QList<float>{} << -96.0f << 0.0f << -96.0f << true << 0.0f;
    QTest::newRow("empty, threshold -95") << QList<float>{} << -95.0f << 0.0f << -96.0f << false << 0.0f;
    QTest::newRow("full-scale square") << square(1.0f, 64) << -42.0f << 1.0f << 0.0f << true << 1.0f;
    QTest::newRow("above full scale") << square(1.5f, 64) << -42.0f << 1.5f << 0.0f << true << 1.0f;
    QTest::newRow("-33 dB at threshold -33") << square(amplitudeOf(-33.0f), 64) << -33.0f << amplitudeOf(-33.0f)
                                             << -33.0f << true << 0.5f;
    QTest::newRow("-50 dB under threshold -42") << square(amplitudeOf(-50.0f), 64) << -42.0f << amplitudeOf(-50.0f)
                                                << -50.0f << false << 10.0f / 54.0f;
    QTest::newRow("NaN threshold") << square(1.0f, 8) << std::numeric_limits<float>::quiet_NaN() << 1.0f << 0.0f
                                   << false << 1.0f;
}

void tst_VoiceActivityDetector::analyzeBlocks()
{
    QFETCH(QList<float>, samples);
    QFETCH(float, threshold);
    const VADAnalysis analysis = D::analyze(samples, threshold, 24);
    QTEST(analysis.rms, "rms");
    QFETCH(float, db);
    QVERIFY2(near(analysis.decibels, db), QByteArray::number(analysis.decibels).constData());
    QTEST(analysis.isSpeech, "speech");
    QFETCH(float, level);
    QVERIFY2(near(analysis.normalizedLevel, level), QByteArray::number(analysis.normalizedLevel).constData());
    QCOMPARE(analysis.waveformBars.size(), 24);
    if (samples.isEmpty())
        QCOMPARE(analysis.waveformBars, QList<float>(24, 0.06f));
}

void tst_VoiceActivityDetector::bars_data()
{
    QTest::addColumn<QList<float>>("samples");
    QTest::addColumn<int>("barCount");
    QTest::addColumn<QList<float>>("expected");

    QTest::newRow("empty") << QList<float>{} << 24 << QList<float>(24, 0.06f);
    QTest::newRow("zero bars give one") << QList<float>{} << 0 << QList<float>{0.06f};
    QTest::newRow("negative bars give one") << square(1.0f, 10) << -3 << QList<float>{1.0f};

    // Five samples, 24 bars: one sample per bar, the rest at the minimum.
    // -60 dB lies under the bar range, 0.5 (≈ -6 dB) over it.
    QList<float> five = {1.0f, -0.1f, 0.01f, 0.001f, 0.5f};
    QList<float> fiveBars = {1.0f, 0.76f, 0.36f, 0.06f, 1.0f};
    fiveBars += QList<float>(19, 0.06f);
    QTest::newRow("fewer samples than bars") << five << 24 << fiveBars;

    // 100 samples, 24 bars: chunk 4; bar i (i < 23) at -58 + 2i dB, the last
    // bar covers 92…99 where half is at -10 dB and half at -30 dB.
    QList<float> hundred;
    QList<float> hundredBars;
    for (int i = 0; i < 23; ++i) {
        hundred += square(amplitudeOf(-58.0f + 2.0f * i), 4);
        hundredBars += std::max(0.04f * i, 0.06f);
    }
    hundred += square(amplitudeOf(-10.0f), 4);
    hundred += square(amplitudeOf(-30.0f), 4);
    const float lastDb = 10.0f * std::log10((0.1f + 0.001f) / 2.0f);
    hundredBars += (lastDb + 58.0f) / 50.0f;
    QTest::newRow("last bar takes the remainder") << hundred << 24 << hundredBars;
}

void tst_VoiceActivityDetector::bars()
{
    QFETCH(QList<float>, samples);
    QFETCH(int, barCount);
    QFETCH(QList<float>, expected);
    const QList<float> bars = D::computeWaveformBars(samples, barCount, -58.0f, -8.0f);
    QCOMPARE(bars.size(), expected.size());
    for (int i = 0; i < bars.size(); ++i)
        QVERIFY2(near(bars[i], expected[i]), QByteArray(describe(bars) + " at " + QByteArray::number(i)).constData());
}

void tst_VoiceActivityDetector::trackerSilenceTimeout_data()
{
    QTest::addColumn<double>("timeout");
    QTest::addColumn<QList<bool>>("loud");
    QTest::addColumn<QList<double>>("durations");
    QTest::addColumn<QList<double>>("silence");
    QTest::addColumn<QList<bool>>("triggered");

    QTest::newRow("timeout after speech")
        << 1.0 << QList<bool>{false, false, true, false, false, false}
        << QList<double>{0.5, 0.5, 0.5, 0.5, 0.5, 0.5} << QList<double>{0, 0, 0, 0.5, 1.0, 1.5}
        << QList<bool>{false, false, false, false, true, true};
    QTest::newRow("speech zeroes the counter")
        << 1.0 << QList<bool>{true, false, true, false} << QList<double>{0.5, 0.75, 0.5, 0.75}
        << QList<double>{0, 0.75, 0, 0.75} << QList<bool>{false, false, false, false};
    QTest::newRow("timeout off") << 0.0 << QList<bool>{true, false, false} << QList<double>{0.5, 5, 5}
                                 << QList<double>{0, 5, 10} << QList<bool>{false, false, false};
    QTest::newRow("negative timeout stored as off")
        << -1.0 << QList<bool>{true, false} << QList<double>{0.5, 5} << QList<double>{0, 5} << QList<bool>{false, false};
    QTest::newRow("NaN timeout stored as off")
        << std::nan("") << QList<bool>{true, false} << QList<double>{0.5, 5} << QList<double>{0, 5}
        << QList<bool>{false, false};
    QTest::newRow("negative and NaN durations add nothing")
        << 1.0 << QList<bool>{true, false, false, false} << QList<double>{0.5, -2, std::nan(""), 0.25}
        << QList<double>{0, 0, 0, 0.25} << QList<bool>{false, false, false, false};
}

void tst_VoiceActivityDetector::trackerSilenceTimeout()
{
    QFETCH(double, timeout);
    QFETCH(QList<bool>, loud);
    QFETCH(QList<double>, durations);
    QFETCH(QList<double>, silence);
    QFETCH(QList<bool>, triggered);

    VoiceActivityTracker tracker(-40.0f, timeout, 24);
    QVERIFY(tracker.silenceTimeoutSeconds() >= 0.0);
    const QList<float> speech = square(amplitudeOf(-20.0f), 320);
    const QList<float> quiet = square(amplitudeOf(-70.0f), 320);
    for (int i = 0; i < loud.size(); ++i) {
        const VADTrackingUpdate update = tracker.process(loud[i] ? speech : quiet, durations[i]);
        const QByteArray where = "block " + QByteArray::number(i);
        QVERIFY2(update.isCurrentlySpeaking == loud[i], where.constData());
        QVERIFY2(update.analysis.isSpeech == loud[i], where.constData());
        QVERIFY2(qFuzzyCompare(1.0 + update.continuousSilenceSeconds, 1.0 + silence[i]), where.constData());
        QVERIFY2(update.didTriggerSilenceTimeout == triggered[i], where.constData());
        QCOMPARE(update.continuousSilenceSeconds, tracker.continuousSilenceSeconds());
    }
}

void tst_VoiceActivityDetector::trackerConstructionAndReset()
{
    VoiceActivityTracker single(-42.0f, 0.0, 0);
    QCOMPARE(single.barCount(), 1);
    QCOMPARE(single.smoothedBars(), QList<float>{0.08f});
    QCOMPARE(single.process(square(0.5f, 10), 0.1).smoothedBars.size(), 1);

    VoiceActivityTracker tracker(-40.0f, 2.0, 24);
    QCOMPARE(tracker.smoothedBars(), QList<float>(24, 0.08f));
    tracker.process(square(0.5f, 480), 0.1);
    tracker.process(square(0.0f, 480), 0.3);
    QVERIFY(tracker.hasDetectedSpeech());
    QVERIFY(tracker.continuousSilenceSeconds() > 0.0);
    tracker.setThresholdDb(-30.0f);
    tracker.setSilenceTimeoutSeconds(-5.0); // setters store as given
    tracker.reset();
    QVERIFY(!tracker.hasDetectedSpeech());
    QCOMPARE(tracker.continuousSilenceSeconds(), 0.0);
    QCOMPARE(tracker.smoothedBars(), QList<float>(24, 0.08f));
    QCOMPARE(tracker.thresholdDb(), -30.0f);
    QCOMPARE(tracker.silenceTimeoutSeconds(), -5.0);
    QCOMPARE(tracker.barCount(), 24);
}

void tst_VoiceActivityDetector::trackerSmoothing_data()
{
    QTest::addColumn<float>("amplitude");
    QTest::addColumn<float>("afterOne");
    QTest::addColumn<float>("afterTwo");
    // Full scale gives bar 1: attack from 0.08 → 0.678 → 0.88738.
    QTest::newRow("rising") << 1.0f << 0.678f << 0.678f + (1.0f - 0.678f) * 0.65f;
    // Silence gives bar 0.06: release from 0.08 → 0.0744 → 0.070832.
    QTest::newRow("falling") << 0.0f << 0.0744f << 0.0744f - 0.0144f * 0.28f;
}

void tst_VoiceActivityDetector::trackerSmoothing()
{
    QFETCH(float, amplitude);
    QFETCH(float, afterOne);
    QFETCH(float, afterTwo);
    VoiceActivityTracker tracker(-42.0f, 0.0, 24);
    const VADTrackingUpdate first = tracker.process(square(amplitude, 48), 0.003);
    QVERIFY2(near(first.smoothedBars[0], afterOne, 1e-6f), describe(first.smoothedBars).constData());
    QCOMPARE(first.smoothedBars, tracker.smoothedBars());
    const VADTrackingUpdate second = tracker.process(square(amplitude, 48), 0.003);
    QVERIFY2(near(second.smoothedBars[23], afterTwo, 1e-6f), describe(second.smoothedBars).constData());
    // The first update kept its own copy.
    QVERIFY(near(first.smoothedBars[0], afterOne, 1e-6f));
}

// What the meter counts as voiced speech in a second of sound that starts
// after half a second of a quiet microphone: a voice (harmonics of a pitch
// that glides, as a voice's does, in syllables) counts; noise of any colour,
// a held note and a hum holding the low band do not, however loud.
void tst_VoiceActivityDetector::voicedSpeech_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<double>("dbfs");
    QTest::addColumn<bool>("speech");
    QTest::newRow("voice") << QStringLiteral("voice") << -26.0 << true;
    QTest::newRow("soft voice") << QStringLiteral("voice") << -50.0 << true;
    QTest::newRow("low voice") << QStringLiteral("low voice") << -26.0 << true;
    QTest::newRow("white noise") << QStringLiteral("white") << -30.0 << false;
    QTest::newRow("low-passed noise") << QStringLiteral("rumble") << -30.0 << false;
    QTest::newRow("held note") << QStringLiteral("note") << -30.0 << false;
    QTest::newRow("hum") << QStringLiteral("hum") << -20.0 << false;
}

void tst_VoiceActivityDetector::voicedSpeech()
{
    QFETCH(QString, sound);
    QFETCH(double, dbfs);
    QFETCH(bool, speech);
    constexpr double rate = VoicedSpeechMeter::sampleRate;
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> samples(std::size_t(1.5 * rate));
    for (float &s : samples)
        s = 1e-4f * gauss(random); // the microphone's own hiss, -80 dBFS
    double phase = 0, low = 0;
    const std::size_t start = std::size_t(0.5 * rate);
    std::vector<float> made(samples.size() - start);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0;
        if (sound.endsWith(QLatin1String("voice"))) {
            // Four syllables a second, the pitch gliding down each.
            const double base = sound == QLatin1String("voice") ? 210.0 : 95.0;
            const double inSyllable = std::fmod(t, 0.25);
            phase += 2 * M_PI * base * (1.2 - 0.8 * inSyllable) / rate;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(h * phase) / h;
            v *= inSyllable < 0.18 ? std::sin(M_PI * inSyllable / 0.18) : 0.0;
        } else if (sound == QLatin1String("white")) {
            v = gauss(random);
        } else if (sound == QLatin1String("rumble")) {
            low += 0.05 * (gauss(random) - low);
            v = low;
        } else if (sound == QLatin1String("note")) {
            for (int h = 1; h <= 6; ++h)
                v += std::sin(2 * M_PI * 220.0 * h * t) / h;
        } else {
            v = std::sin(2 * M_PI * 50 * t) + 0.6 * std::sin(2 * M_PI * 100 * t) + 0.3 * std::sin(2 * M_PI * 150 * t);
        }
        made[i] = float(v);
    }
    double energy = 0;
    for (const float v : made)
        energy += double(v) * double(v);
    const double gain = std::pow(10.0, dbfs / 20.0) / std::sqrt(energy / double(made.size()));
    for (std::size_t i = 0; i < made.size(); ++i)
        samples[start + i] += float(double(made[i]) * gain);

    VoicedSpeechMeter meter;
    meter.feed(std::span<const float>(samples));
    QCOMPARE(meter.frames(), (samples.size() - VoicedSpeechMeter::historySamples) / VoicedSpeechMeter::hopSamples + 1);
    // "Yes" said once gives 15 such frames and more.
    if (speech)
        QVERIFY2(meter.speechFrames() >= 20, QByteArray::number(qulonglong(meter.speechFrames())).constData());
    else
        QVERIFY2(meter.speechFrames() < 5, QByteArray::number(qulonglong(meter.speechFrames())).constData());
}

// What the meter judges speech in a recording of one sound: a voice's words
// are speech whether voiced, whispered (no voiced frame at all) or too deep
// for its pitch to be followed, and so are they with a tune hummed, chords
// or a melody playing 10–35 dB below them; music, a hummed tune, a bowed
// melody with vibrato and laughter are voiced too, and none of them is
// speech.
void tst_VoiceActivityDetector::speechAmongOtherSounds_data()
{
    QTest::addColumn<QString>("said"); // empty: the sound of the row
    QTest::addColumn<QString>("voice"); // "festival": Festival's voice
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<ZidiSpeechFixtures::Noise>("kind");
    QTest::addColumn<double>("belowDb"); // with speech: the sound this far below it; 0: none
    QTest::addColumn<bool>("speech");
    using ZidiSpeechFixtures::Noise;
    const QString plain = QStringLiteral("en-us");
    const QString whisper = QStringLiteral("en-us+whisper");
    const QString festival = QStringLiteral("festival");
    const QStringList deepest = {QStringLiteral("-p"), QStringLiteral("0")};
    for (const char *said : {"yes", "thank you", "open a ticket in zendesk"}) {
        QTest::addRow("\"%s\"", said) << QString::fromLatin1(said) << ZidiSpeechFixtures::englishVoice << QStringList()
                                      << Noise::pink << 0.0 << true;
        QTest::addRow("\"%s\", plain voice", said) << QString::fromLatin1(said) << plain << QStringList() << Noise::pink
                                                   << 0.0 << true;
    }
    // "No" whispered moves the band's shape in two frames only, but rises
    // and falls as a syllable does.
    for (const char *said : {"no", "yes", "thank you", "where is the station"})
        QTest::addRow("\"%s\" whispered", said) << QString::fromLatin1(said) << whisper << QStringList() << Noise::pink
                                                << 0.0 << true;
    for (const char *said : {"yes", "stop", "thank you"})
        QTest::addRow("\"%s\" below 60 Hz", said) << QString::fromLatin1(said) << plain << deepest << Noise::pink
                                                  << 0.0 << true;
    // A tune, chords or a melody far below the voice: the voice is judged
    // by its own frames, not by those of the sound under it.
    for (const Noise kind : {Noise::hummed, Noise::music, Noise::melody}) {
        for (const double below : {20.0, 30.0, 35.0}) {
            const char *under = ZidiSpeechFixtures::noiseName(kind);
            QTest::addRow("\"yes\" over %s %g dB below", under, below)
                << QStringLiteral("yes") << ZidiSpeechFixtures::englishVoice << QStringList() << kind << below << true;
            QTest::addRow("Festival's \"Yes.\" over %s %g dB below", under, below)
                << QStringLiteral("Yes.") << festival << QStringList() << kind << below << true;
            QTest::addRow("a sentence over %s %g dB below", under, below)
                << QStringLiteral("The birch canoe slid on the smooth planks.") << festival << QStringList() << kind
                << below << true;
        }
    }
    // Closer still, where the voice still stands out of the sound.
    QTest::newRow("\"yes\" over hummed 10 dB below") << QStringLiteral("yes") << ZidiSpeechFixtures::englishVoice
                                                     << QStringList() << Noise::hummed << 10.0 << true;
    QTest::newRow("a sentence over hummed 10 dB below")
        << QStringLiteral("The birch canoe slid on the smooth planks.") << festival << QStringList() << Noise::hummed
        << 10.0 << true;
    for (const Noise kind : {Noise::music, Noise::melody})
        QTest::addRow("Festival's \"Yes.\" over %s 10 dB below", ZidiSpeechFixtures::noiseName(kind))
            << QStringLiteral("Yes.") << festival << QStringList() << kind << 10.0 << true;
    for (const Noise kind : {Noise::music, Noise::melody, Noise::hummed, Noise::laughter, Noise::breath, Noise::clicks,
                             Noise::pink, Noise::white})
        QTest::addRow("%s", ZidiSpeechFixtures::noiseName(kind)) << QString() << QString() << QStringList() << kind
                                                                 << 0.0 << false;
}

void tst_VoiceActivityDetector::speechAmongOtherSounds()
{
    QFETCH(QString, said);
    QFETCH(QString, voice);
    QFETCH(QStringList, options);
    QFETCH(ZidiSpeechFixtures::Noise, kind);
    QFETCH(double, belowDb);
    QFETCH(bool, speech);
    QVERIFY(m_dir.isValid());
    std::vector<float> samples;
    if (said.isEmpty()) {
        samples = ZidiSpeechFixtures::noiseAtLevel(kind, m_dir.path(), -30.0, 8.0);
    } else {
        const QString path = m_dir.filePath(QString::number(qHash(voice + said + options.join(u' '))) + QStringLiteral(".wav"));
        if (!QFile::exists(path)) {
            QVERIFY(voice == QLatin1String("festival") ? ZidiSpeechFixtures::makeNaturalSpeech(said, path)
                                                       : ZidiSpeechFixtures::makeSpeech(said, path, voice, options));
        }
        const auto wav = ZidiSpeechFixtures::readWav(path);
        QVERIFY(wav);
        samples = wav->samples;
    }
    QVERIFY(!samples.empty());
    if (belowDb > 0) {
        // The sound plays from a second before the words to two after, over
        // a quiet microphone's hiss, with a moment's pause after them.
        std::vector<float> room = ZidiSpeechFixtures::noiseAtLevel(ZidiSpeechFixtures::Noise::white, m_dir.path(), -80.0,
                                                                   8.0);
        ZidiSpeechFixtures::addAt(room,
                                  ZidiSpeechFixtures::noiseAtLevel(kind, m_dir.path(),
                                                                   ZidiSpeechFixtures::levelDb(samples) - belowDb, 6.0),
                                  1.0, {{6.2, 6.4}});
        ZidiSpeechFixtures::addAt(room, samples, 2.0);
        samples = std::move(room);
    }
    VoicedSpeechMeter meter;
    meter.feed(std::span<const float>(samples));
    const VoicedSpeechMeter::Tally &heard = meter.tally();
    const VoicedSpeechMeter::AtLevel own = heard.voicesOwn();
    const QByteArray counts =
        QStringLiteral("voiced %1, speech %2, new vowels %3, loud %4, articulated %5, at the syllable rate %6 dB; "
                       "the voice's own: voiced %7, new vowels %8, loud %9, articulated %10")
            .arg(heard.voiced)
            .arg(heard.speech)
            .arg(heard.newVowels)
            .arg(heard.loud)
            .arg(heard.articulated)
            .arg(heard.syllableDb())
            .arg(own.voiced)
            .arg(own.newVowels)
            .arg(own.loud)
            .arg(own.articulated)
            .toUtf8();
    QVERIFY2(heard.heldSpeech() == speech, counts.constData());
    // A stretch is the difference of two tallies: the whole minus nothing.
    QCOMPARE((heard - VoicedSpeechMeter::Tally()).heldSpeech(), speech);
}

// The meter reads a stream the same however it is handed over: in pieces
// of any size (a sample or two at a time, across the frames' edges, a
// recogniser's steps) or at once, as floats or as the 16-bit samples they
// came from: every count and the last frame to the bit.
void tst_VoiceActivityDetector::sameHoweverHandedOver_data()
{
    QTest::addColumn<std::size_t>("piece");
    QTest::addColumn<bool>("sixteenBits");
    for (const std::size_t piece : {1, 2, 3, 159, 161, 1600})
        QTest::addRow("pieces of %zu", piece) << piece << false;
    QTest::newRow("16-bit samples, at once") << std::size_t(0) << true;
    QTest::newRow("16-bit samples, pieces of 2") << std::size_t(2) << true;
}

void tst_VoiceActivityDetector::sameHoweverHandedOver()
{
    QFETCH(std::size_t, piece);
    QFETCH(bool, sixteenBits);
    QVERIFY(m_dir.isValid());
    // A phrase after a moment of room noise: loud and quiet frames, voiced
    // and not, a pitch to search and shapes that move.
    const QString path = m_dir.filePath(QStringLiteral("handed-over.wav"));
    QVERIFY(ZidiSpeechFixtures::makeSpeech(QStringLiteral("where is the station"), path));
    const auto wav = ZidiSpeechFixtures::readWav(path);
    QVERIFY(wav);
    std::vector<float> samples = ZidiSpeechFixtures::noiseAtLevel(ZidiSpeechFixtures::Noise::pink, m_dir.path(), -60.0, 4.0);
    QVERIFY(!samples.empty());
    ZidiSpeechFixtures::addAt(samples, wav->samples, 0.7);
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        pcm[i] = std::int16_t(std::lrint(std::clamp(samples[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
        samples[i] = float(pcm[i]) / 32768.0f;
    }
    const auto read = [](const VoicedSpeechMeter &meter) {
        const VoicedSpeechMeter::Tally &t = meter.tally();
        const VoicedSpeechMeter::Frame &f = meter.lastFrame();
        return QStringLiteral("frames %1 voiced %2 speech %3 new %4 loud %5 articulated %6 syllables %7; last frame "
                              "%8 dB over %9 dB, aperiodicity %10, period %11, syllable %12 dB, new shape %13 dB, "
                              "change %14 dB")
            .arg(t.frames)
            .arg(t.voiced)
            .arg(t.speech)
            .arg(t.newVowels)
            .arg(t.loud)
            .arg(t.articulated)
            .arg(t.syllableEnergy, 0, 'a')
            .arg(double(f.bandDb), 0, 'a')
            .arg(double(f.floorDb), 0, 'a')
            .arg(double(f.aperiodicity), 0, 'a')
            .arg(double(f.period), 0, 'a')
            .arg(double(f.syllableDb), 0, 'a')
            .arg(double(f.newShapeDb), 0, 'a')
            .arg(double(f.changeDb), 0, 'a');
    };
    VoicedSpeechMeter whole;
    whole.feed(std::span<const float>(samples));
    QVERIFY2(whole.tally().heldSpeech(), qPrintable(read(whole)));
    VoicedSpeechMeter handed;
    const std::size_t step = piece ? piece : samples.size();
    for (std::size_t at = 0; at < samples.size(); at += step) {
        const std::size_t count = std::min(step, samples.size() - at);
        if (sixteenBits)
            handed.feed(std::span<const std::int16_t>(pcm).subspan(at, count));
        else
            handed.feed(std::span<const float>(samples).subspan(at, count));
    }
    QCOMPARE(read(handed), read(whole));
}

// A stream cut by moments of digital silence (a sound server that fell
// behind, a gap filled with zeros) holds what it held: noise that stops and
// starts again is no mouth moving, and words cut are still words.
void tst_VoiceActivityDetector::cutStream_data()
{
    QTest::addColumn<QString>("said"); // empty: room noise that stops twice
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("cuts");
    QTest::addColumn<double>("cutSeconds");
    QTest::addColumn<bool>("speech");
    QTest::newRow("noise, stopping twice") << QString() << QString() << 0 << 0.0 << false;
    for (const double cut : {0.002, 0.02, 0.1})
        QTest::addRow("noise, cut 8 times for %g s", cut) << QString() << QString() << 8 << cut << false;
    QTest::newRow("\"thank you\", cut 3 times") << QStringLiteral("thank you") << ZidiSpeechFixtures::englishVoice << 3
                                                << 0.02 << true;
    QTest::newRow("\"thank you\" whispered, cut 3 times")
        << QStringLiteral("thank you") << QStringLiteral("en-us+whisper") << 3 << 0.02 << true;
}

void tst_VoiceActivityDetector::cutStream()
{
    QFETCH(QString, said);
    QFETCH(QString, voice);
    QFETCH(int, cuts);
    QFETCH(double, cutSeconds);
    QFETCH(bool, speech);
    QVERIFY(m_dir.isValid());
    using ZidiSpeechFixtures::Noise;
    // A quiet microphone's hiss under everything, as a room gives.
    std::vector<float> samples = ZidiSpeechFixtures::noiseAtLevel(Noise::white, m_dir.path(), -80.0, 6.5);
    if (said.isEmpty()) {
        ZidiSpeechFixtures::addAt(samples, ZidiSpeechFixtures::noiseAtLevel(Noise::pink, m_dir.path(), -44.0, 4.0), 1.0,
                                  {{2.2, 2.45}, {3.6, 3.75}});
    } else {
        const QString path = m_dir.filePath(QStringLiteral("cut-%1.wav").arg(qHash(voice)));
        QVERIFY(ZidiSpeechFixtures::makeSpeech(said, path, voice));
        const auto wav = ZidiSpeechFixtures::readWav(path);
        QVERIFY(wav);
        ZidiSpeechFixtures::addAt(samples, wav->samples, 1.0);
    }
    // Each cut holds the sound back: what follows comes later, as it does
    // from a server that fell behind.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(1.2, 4.8);
    for (int i = 0; i < cuts; ++i) {
        const auto where = samples.begin() + std::ptrdiff_t(at(random) * VoicedSpeechMeter::sampleRate);
        samples.insert(where, std::size_t(cutSeconds * VoicedSpeechMeter::sampleRate), 0.0f);
    }
    VoicedSpeechMeter meter;
    meter.feed(std::span<const float>(samples));
    const VoicedSpeechMeter::Tally &heard = meter.tally();
    QVERIFY2(heard.heldSpeech() == speech, QStringLiteral("voiced %1, speech %2, new vowels %3, loud %4, articulated %5")
                                              .arg(heard.voiced)
                                              .arg(heard.speech)
                                              .arg(heard.newVowels)
                                              .arg(heard.loud)
                                              .arg(heard.articulated)
                                              .toUtf8()
                                              .constData());
}

// Digital silence (exact zeros until the sound reaches the sound server)
// and a dither of ±1 step of 16 bits hold no sound to measure: a floor learnt
// from the zeros made every frame of the dither after them loud, and a
// whisper's rise and fall among those frames too weak for syllables. None
// of their frames is loud, and a whisper after them is speech.
void tst_VoiceActivityDetector::digitalSilenceIsNoSound_data()
{
    QTest::addColumn<QString>("said"); // empty: the zeros and the dither alone
    QTest::addColumn<QString>("voice");
    QTest::addColumn<bool>("dither");
    QTest::newRow("a dither after exact zeros") << QString() << QString() << true;
    for (const char *voice : {"en+f3+whisper", "en-us+whisperf", "en-us+whisper"}) {
        for (const bool dither : {false, true})
            QTest::addRow("\"yes\" %s after exact zeros%s", voice, dither ? ", dithered" : "")
                << QStringLiteral("yes") << QString::fromLatin1(voice) << dither;
    }
    // One short syllable whose shape moves in two frames only, and whose
    // loudness out of the zeros rises and falls less than most words'.
    for (const bool dither : {false, true})
        QTest::addRow("\"no\" en-us+whisper after exact zeros%s", dither ? ", dithered" : "")
            << QStringLiteral("no") << QStringLiteral("en-us+whisper") << dither;
}

void tst_VoiceActivityDetector::digitalSilenceIsNoSound()
{
    QFETCH(QString, said);
    QFETCH(QString, voice);
    QFETCH(bool, dither);
    QVERIFY(m_dir.isValid());
    std::vector<float> sound(3 * std::size_t(VoicedSpeechMeter::sampleRate), 0.0f);
    if (!said.isEmpty()) {
        const QString path = m_dir.filePath(QStringLiteral("after-zeros-%1.wav").arg(qHash(voice + said)));
        QVERIFY(ZidiSpeechFixtures::makeSpeech(said, path, voice));
        const auto wav = ZidiSpeechFixtures::readWav(path);
        QVERIFY(wav);
        sound = wav->samples;
    }
    // The frames whose window reaches a sample of the words (beyond the
    // ±1 step the file's own quiet holds).
    const auto beyondAStep = [](float s) { return std::abs(s) > 1.5f / 32767.0f; };
    const auto first = std::find_if(sound.begin(), sound.end(), beyondAStep);
    const auto last = std::find_if(sound.rbegin(), sound.rend(), beyondAStep);
    const std::size_t wordFrames = first == sound.end()
        ? 0
        : std::size_t(sound.rend() - last - (first - sound.begin()) + VoicedSpeechMeter::windowSamples)
                / VoicedSpeechMeter::hopSamples
            + 1;
    const std::vector<float> samples = ZidiSpeechFixtures::afterDigitalSilence(sound, 1.0, dither);
    VoicedSpeechMeter meter;
    meter.feed(std::span<const float>(samples));
    const VoicedSpeechMeter::Tally &heard = meter.tally();
    const QByteArray counts = QStringLiteral("loud %1 of the words' %2 frames, voiced %3, articulated %4, at the "
                                             "syllable rate %5 dB")
                                  .arg(heard.loud)
                                  .arg(wordFrames)
                                  .arg(heard.voiced)
                                  .arg(heard.articulated)
                                  .arg(heard.syllableDb())
                                  .toUtf8();
    QVERIFY2(heard.loud <= wordFrames, counts.constData());
    QVERIFY2(heard.heldSpeech() == !said.isEmpty(), counts.constData());
}

QTEST_GUILESS_MAIN(tst_VoiceActivityDetector)
#include "tst_VoiceActivityDetector.moc"
