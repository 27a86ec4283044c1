/*
 * Checks a writer that stores float samples as a 16 kHz mono 16-bit WAV file. The flow is open,
 * append any number of blocks, then close; a thread inside the writer does the disk work, so the
 * file is complete once close returns, and checks made before that have to poll. Files are read
 * back with AudioTest::readWav, and both the header sizes and the samples are compared with what
 * was appended. The error cases cover a path that cannot be opened and a disk that fills up during
 * a recording.
 */
#include "VozoZododCore/Audio/AudioWavWriter.h"

#include "tests/VozoZododCore/Audio/AudioTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <limits>
#include <thread>

class tst_AudioWavWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pcmConversion_data();
    void pcmConversion();
    void headerAndSizes();
    void emptyRecordingIsValid();
    void closeWaitsForEverythingAppended();
    void reopenStartsAFreshFile();
    void appendsOutsideAFileAreDropped();
    void unwritablePath();
    void headerIsKeptCurrentWhileRecording();
    void fullDiskEndsTheRecordingWithAConsistentFile();
};

void tst_AudioWavWriter::pcmConversion_data()
{
    QTest::addColumn<float>("sample");
    QTest::addColumn<int>("expected");
    QTest::newRow("silence") << 0.0f << 0;
    QTest::newRow("full scale") << 1.0f << 32767;
    // The scale is 32767 on both sides, so -1.0 gives -32767 and not -32768.
    QTest::newRow("negative full scale") << -1.0f << -32767;
    QTest::newRow("clipped above") << 3.5f << 32767;
    QTest::newRow("clipped below") << -3.5f << -32767;
    // 0.5 * 32767 is 16383.5, so this row pins rounding to 16384 where truncation would give
    // 16383.
    QTest::newRow("half") << 0.5f << 16384;
    // Converting NaN to an integer is undefined in C++, and comparisons with it are false, so it
    // needs a defined result of its own.
    QTest::newRow("NaN is silence") << std::numeric_limits<float>::quiet_NaN() << 0;
    QTest::newRow("infinity clips") << std::numeric_limits<float>::infinity() << 32767;
}

void tst_AudioWavWriter::pcmConversion()
{
    QFETCH(float, sample);
    QTEST(int(AudioWavWriter::toPcm16(sample)), "expected");
}

void tst_AudioWavWriter::headerAndSizes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    AudioWavWriter writer;
    // open returns an optional error text, so an empty result, tested with the exclamation mark,
    // means success.
    QVERIFY(!writer.open(path));
    std::vector<float> samples(1600);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 100) / 100.0f - 0.5f;
    writer.append(samples);
    writer.append(samples);
    writer.close();
    QVERIFY(!writer.isOpen());

    // In Qt's permission flags 0x0077 covers the group and other bits: just the owner may have
    // access to a recording.
    QCOMPARE(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
    const auto wav = AudioTest::readWav(path);
    QVERIFY(wav);
    QCOMPARE(wav->riff, QByteArray("RIFF"));
    QCOMPARE(wav->wave, QByteArray("WAVE"));
    QCOMPARE(wav->fmt, QByteArray("fmt "));
    QCOMPARE(wav->data, QByteArray("data"));
    QCOMPARE(wav->fmtSize, 16u);
    QCOMPARE(wav->format, std::uint16_t(1));
    QCOMPARE(wav->channels, std::uint16_t(1));
    QCOMPARE(wav->rate, 16000u);
    QCOMPARE(wav->byteRate, 32000u);
    QCOMPARE(wav->blockAlign, std::uint16_t(2));
    QCOMPARE(wav->bits, std::uint16_t(16));
    // Two blocks of 1600 samples at 2 bytes each make 6400.
    QCOMPARE(wav->dataSize, 6400u);
    // A RIFF size does not count its own field or the tag before it, 8 bytes together.
    QCOMPARE(wav->riffSize, std::uint32_t(wav->fileSize - 8));
    QCOMPARE(wav->samples.size(), std::size_t(3200));
    // The same block was appended twice, hence the modulo. The tolerance of 1e-4 is about three
    // 16-bit steps, each 1 / 32767 or roughly 3e-5.
    for (std::size_t i = 0; i < wav->samples.size(); ++i)
        QVERIFY(std::fabs(wav->samples[i] - samples[i % 1600]) < 1e-4f);
}

void tst_AudioWavWriter::emptyRecordingIsValid()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.wav"));
    AudioWavWriter writer;
    QVERIFY(!writer.open(path));
    writer.close();
    const auto wav = AudioTest::readWav(path);
    QVERIFY(wav);
    // The header alone: 12 bytes of RIFF and WAVE, 24 of the fmt chunk and 8 of the data chunk's
    // start. Less the first 8, that leaves a RIFF size of 36.
    QCOMPARE(wav->fileSize, qint64(44));
    QCOMPARE(wav->riffSize, 36u);
    QCOMPARE(wav->dataSize, 0u);
}

void tst_AudioWavWriter::closeWaitsForEverythingAppended()
{
    // Another thread hands over many small blocks as fast as it can, and the
    // close comes right after the last one: every sample must be on disk, in
    // order.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy.wav"));
    AudioWavWriter writer(64);
    QVERIFY(!writer.open(path));
    constexpr int blocks = 2000;
    constexpr int blockSize = 160;
    std::thread producer([&writer] {
        std::vector<float> block(blockSize);
        for (int b = 0; b < blocks; ++b) {
            // Each value follows from the sample's position in the whole stream, so a lost or
            // swapped block shifts values by 160 steps of 0.0001, or 0.016, far above the
            // tolerance used below.
            for (int i = 0; i < blockSize; ++i)
                block[std::size_t(i)] = float((b * blockSize + i) % 20000 - 10000) / 10000.0f;
            writer.append(block);
        }
    });
    // The join puts the last append before the close, so what is tested is that close drains the
    // queue, not a race between the two calls.
    producer.join();
    writer.close();
    const auto wav = AudioTest::readWav(path);
    QVERIFY(wav);
    QCOMPARE(wav->samples.size(), std::size_t(blocks * blockSize));
    QCOMPARE(wav->dataSize, std::uint32_t(blocks * blockSize * 2));
    for (std::size_t i = 0; i < wav->samples.size(); ++i) {
        const float expected = float(int(i) % 20000 - 10000) / 10000.0f;
        if (std::fabs(wav->samples[i] - expected) > 1e-4f)
            QFAIL(qPrintable(QStringLiteral("sample %1 out of order").arg(i)));
    }
}

void tst_AudioWavWriter::reopenStartsAFreshFile()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("1.wav"));
    const QString second = dir.filePath(QStringLiteral("2.wav"));
    AudioWavWriter writer;
    QVERIFY(!writer.open(first));
    writer.append(std::vector<float>(1000, 0.25f));
    // Opening the next file closes the first one with its sizes.
    QVERIFY(!writer.open(second));
    writer.append(std::vector<float>(10, -0.25f));
    writer.close();
    QCOMPARE(AudioTest::readWav(first)->dataSize, 2000u);
    QCOMPARE(AudioTest::readWav(second)->dataSize, 20u);

    // An existing file is replaced, not appended to.
    QVERIFY(!writer.open(first));
    writer.close();
    // Back to the bare header: the 2000 bytes of the earlier recording are gone.
    QCOMPARE(AudioTest::readWav(first)->fileSize, qint64(44));
}

void tst_AudioWavWriter::appendsOutsideAFileAreDropped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    AudioWavWriter writer;
    // Samples given before open must not be kept for the next file: they would make its data 210
    // bytes instead of 10.
    writer.append(std::vector<float>(100, 0.5f));
    QVERIFY(!writer.open(path));
    writer.append(std::vector<float>(5, 0.5f));
    writer.close();
    writer.append(std::vector<float>(100, 0.5f));
    // A second close, with no file open, must leave the finished file as it is.
    writer.close();
    QCOMPARE(AudioTest::readWav(path)->dataSize, 10u);
}

void tst_AudioWavWriter::unwritablePath()
{
    QTemporaryDir dir;
    // A regular file stands where the path needs a directory, so the open fails whatever rights
    // the process has.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AudioWavWriter writer;
    const auto error = writer.open(blocker.fileName() + QStringLiteral("/x.wav"));
    QVERIFY(error);
    QVERIFY(!error->isEmpty());
    QVERIFY(!writer.isOpen());
}

void tst_AudioWavWriter::headerIsKeptCurrentWhileRecording()
{
    // The app killed in the middle of a long recording: what reached the
    // disk must read as audio, not as an empty file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    AudioWavWriter writer;
    QVERIFY(!writer.open(path));
    const std::vector<float> block(320, 0.25f); // 20 ms, as the microphone delivers
    // 125 blocks of 320 samples are 40000 samples, 2.5 s or 80000 bytes, long enough for the
    // header to need updating more than once before the close.
    constexpr int blocks = 125;
    for (int i = 0; i < blocks; ++i)
        writer.append(block);
    // However the writer thread took the blocks (one by one, or many at once
    // on a busy machine), once they are all on disk the header counts all
    // but less than a second of them. One read, so both sizes come from the
    // same moment.
    constexpr std::uint32_t appendedBytes = blocks * 320 * 2;
    constexpr std::uint32_t secondBytes = AudioWavWriter::sampleRate * 2;
    std::optional<AudioTest::Wav> wav;
    // The header may lag behind the data, so its sizes are checked against each other and not
    // against the file: with 80000 bytes on disk, dataSize must lie above 48000 and be even, so it
    // ends on a whole sample.
    QTRY_VERIFY_WITH_TIMEOUT((wav = AudioTest::readWav(path)) && wav->fileSize == qint64(44 + appendedBytes)
                                 && wav->dataSize <= appendedBytes && wav->dataSize + secondBytes > appendedBytes
                                 && wav->dataSize % 2 == 0
                                 && wav->riffSize == wav->dataSize + 36,
                             30000);
    // Still open, so the sizes just read were not written by a close.
    QVERIFY(writer.isOpen());
    QCOMPARE(writer.close(), std::uint64_t(blocks * 320));
}

void tst_AudioWavWriter::fullDiskEndsTheRecordingWithAConsistentFile()
{
    AudioTest::SmallDisk disk(64 * 1024);
    // Mounting needs rights that a test machine may not grant; the test is then skipped rather
    // than failed.
    if (!disk.isValid())
        QSKIP("this process may not mount a small file system");
    const QString path = disk.filePath(QStringLiteral("full.wav"));
    AudioWavWriter writer;
    // Atomic because the callback can run on the writer's thread while this one polls.
    std::atomic<int> failures{0};
    std::atomic<int> failure{0};
    QVERIFY(!writer.open(path, [&](int error) {
        // The code is stored before the count goes up, so once the poll below sees 1, failure
        // already holds the error.
        failure = error;
        ++failures;
    }));
    // Four seconds do not fit in 64 KiB; each block its own ramp, so a gap
    // or a shift shows.
    std::vector<float> samples(16000 * 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int(i % 20000) - 10000) / 10000.0f;
    // 64000 samples divide evenly into 200 blocks of 320, so subspan stays in range.
    for (std::size_t at = 0; at < samples.size(); at += 320)
        writer.append(std::span<const float>(samples).subspan(at, 320));
    QTRY_COMPARE_WITH_TIMEOUT(failures.load(), 1, 30000);
    QCOMPARE(failure.load(), ENOSPC);
    writer.append(samples); // dropped: the recording has ended
    const std::uint64_t held = writer.close();
    // Neither the late append nor the close may report the same failure again.
    QCOMPARE(failures.load(), 1);

    const auto wav = AudioTest::readWav(path);
    QVERIFY(wav);
    // close returns the number of samples the file holds: over a second of audio was kept, but not
    // all four.
    QVERIFY2(held > 16000 && held < samples.size(), qPrintable(QString::number(held)));
    QCOMPARE(wav->samples.size(), std::size_t(held));
    // After the close the header must match the file exactly, so no bytes of a partly written
    // block may remain beyond the counted data.
    QCOMPARE(qint64(wav->dataSize) + 44, wav->fileSize);
    QCOMPARE(qint64(wav->riffSize) + 8, wav->fileSize);
    // What was kept must be an unbroken beginning of the input, so the same index serves both
    // sides.
    for (std::size_t i = 0; i < wav->samples.size(); ++i) {
        if (std::fabs(wav->samples[i] - samples[i]) > 1e-4f)
            QFAIL(qPrintable(QStringLiteral("sample %1 differs").arg(i)));
    }
}

QTEST_GUILESS_MAIN(tst_AudioWavWriter)
#include "tst_AudioWavWriter.moc"
