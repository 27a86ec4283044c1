#include "VozoZododCore/Transcription/SpeechSampleRing_p.h"

#include <QTest>

#include <thread>
#include <vector>

namespace {

// A stream written as buffers of `buffer` samples: `pieces` alternate sound
// (never zero) and exact zeros, each the given length.
struct Stream
{
    std::vector<float> samples;

    static Stream of(const std::vector<std::size_t> &pieces)
    {
        Stream stream;
        bool sound = true;
        for (const std::size_t length : pieces) {
            for (std::size_t i = 0; i < length; ++i)
                stream.samples.push_back(sound ? 0.001f * float(1 + stream.samples.size() % 997) : 0.0f);
            sound = !sound;
        }
        return stream;
    }
};

std::vector<float> readAll(SpeechSampleRing &ring, std::size_t chunk)
{
    std::vector<float> out;
    std::vector<float> buffer(chunk);
    while (const std::size_t count = ring.read(buffer))
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(count));
    return out;
}

} // namespace

class tst_SpeechSampleRing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySampleComesBackInOrder_data();
    void everySampleComesBackInOrder();
    void overflowKeepsItsTime_data();
    void overflowKeepsItsTime();
    void writerAndReaderOnTheirThreads();
};

void tst_SpeechSampleRing::everySampleComesBackInOrder_data()
{
    QTest::addColumn<std::vector<std::size_t>>("pieces");
    QTest::addColumn<std::size_t>("capacity");
    QTest::addColumn<std::size_t>("buffer");
    QTest::addColumn<std::size_t>("readChunk");

    constexpr std::size_t second = 16000;
    // A meeting's wait: a minute of silence handed over at once in the
    // converter's pieces, then the burst the server kept, into a ring of
    // half a minute read only afterwards.
    QTest::newRow("a minute's wait, then the burst")
        << std::vector<std::size_t>{5 * second, 60 * second, 20 * second} << 30 * second << std::size_t(1365)
        << std::size_t(1600);
    QTest::newRow("one buffer holding all") << std::vector<std::size_t>{second, 60 * second, 20 * second}
                                            << 30 * second << 81 * second << std::size_t(1600);
    // Zeros within sound (a quiet sample, a dropout of a few) stay samples.
    QTest::newRow("short zero runs") << std::vector<std::size_t>{100, 1, 50, 159, 3000, 7, 10} << std::size_t(4096)
                                     << std::size_t(64) << std::size_t(33);
    QTest::newRow("silence first and last") << std::vector<std::size_t>{0, 40 * second, 100, 40 * second}
                                            << std::size_t(1024) << std::size_t(500) << std::size_t(4096);
    // More runs than marks: the rest are stored as samples.
    std::vector<std::size_t> many;
    for (int i = 0; i < 700; ++i)
        many.insert(many.end(), {10, 200});
    QTest::newRow("more zero runs than marks") << many << 700 * std::size_t(210) << std::size_t(1000)
                                               << std::size_t(777);
}

void tst_SpeechSampleRing::everySampleComesBackInOrder()
{
    QFETCH(std::vector<std::size_t>, pieces);
    QFETCH(std::size_t, capacity);
    QFETCH(std::size_t, buffer);
    QFETCH(std::size_t, readChunk);

    const Stream stream = Stream::of(pieces);
    SpeechSampleRing ring(capacity);
    std::size_t kept = 0;
    for (std::size_t at = 0; at < stream.samples.size(); at += buffer)
        kept += ring.write(std::span<const float>(stream.samples).subspan(at, std::min(buffer, stream.samples.size() - at)));
    QCOMPARE(kept, stream.samples.size());
    QCOMPARE(ring.takeDropped(), std::size_t(0));
    QCOMPARE(ring.firstDroppedAt(), std::nullopt);
    const std::vector<float> out = readAll(ring, readChunk);
    QCOMPARE(out.size(), stream.samples.size());
    QVERIFY(out == stream.samples);
}

void tst_SpeechSampleRing::overflowKeepsItsTime_data()
{
    QTest::addColumn<std::vector<std::size_t>>("pieces");
    QTest::addColumn<std::size_t>("capacity");
    QTest::addColumn<std::size_t>("buffer");
    // The reader takes everything waiting once this much was written (a
    // recogniser catching up for a moment), and again at the end.
    QTest::addColumn<std::size_t>("readAfter");

    constexpr std::size_t second = 16000;
    QTest::newRow("sound after silence, past the room left")
        << std::vector<std::size_t>{1000, 5000, 1000} << std::size_t(1500) << std::size_t(7000) << std::size_t(7000);
    // Noise from a real microphone: no zeros to fold, the ring simply fills.
    QTest::newRow("a minute of noise into half a minute, in buffers")
        << std::vector<std::size_t>{60 * second} << 30 * second << std::size_t(320) << 60 * second;
    // The speech after the reader caught up comes where it was said, not
    // where the lost audio would have been.
    QTest::newRow("speech after the reader caught up keeps its place")
        << std::vector<std::size_t>{40 * second, 2 * second, 5 * second} << 30 * second << std::size_t(1365)
        << 40 * second;
    QTest::newRow("overflowed twice")
        << std::vector<std::size_t>{30000} << std::size_t(4096) << std::size_t(480) << std::size_t(10080);
}

void tst_SpeechSampleRing::overflowKeepsItsTime()
{
    QFETCH(std::vector<std::size_t>, pieces);
    QFETCH(std::size_t, capacity);
    QFETCH(std::size_t, buffer);
    QFETCH(std::size_t, readAfter);

    const Stream stream = Stream::of(pieces);
    SpeechSampleRing ring(capacity);
    std::vector<float> out;
    for (std::size_t at = 0; at < stream.samples.size(); at += buffer) {
        if (at >= readAfter && at - std::min(at, buffer) < readAfter) {
            const std::vector<float> early = readAll(ring, 1600);
            out.insert(out.end(), early.begin(), early.end());
        }
        ring.write(std::span<const float>(stream.samples).subspan(at, std::min(buffer, stream.samples.size() - at)));
    }
    const std::vector<float> rest = readAll(ring, 1600);
    out.insert(out.end(), rest.begin(), rest.end());

    // As long as what was written: every sample after a loss is read where
    // it was written. What was lost reads as silence, and is counted.
    QCOMPARE(out.size(), stream.samples.size());
    std::size_t lost = 0;
    std::optional<std::size_t> firstLost;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == stream.samples[i])
            continue;
        QCOMPARE(out[i], 0.0f);
        ++lost;
        if (!firstLost)
            firstLost = i;
    }
    QVERIFY(lost > 0);
    QCOMPARE(ring.takeDropped(), lost);
    QCOMPARE(ring.firstDroppedAt(), firstLost);
}

void tst_SpeechSampleRing::writerAndReaderOnTheirThreads()
{
    std::vector<std::size_t> pieces;
    for (int i = 0; i < 400; ++i)
        pieces.insert(pieces.end(), {std::size_t(50 + i % 300), std::size_t(i % 3 == 0 ? 20 : 2000 + i)});
    const Stream stream = Stream::of(pieces);
    SpeechSampleRing ring(std::size_t(1) << 20);
    std::thread writer([&] {
        for (std::size_t at = 0; at < stream.samples.size(); at += 480)
            ring.write(std::span<const float>(stream.samples).subspan(at, std::min<std::size_t>(480, stream.samples.size() - at)));
    });
    std::vector<float> out;
    std::vector<float> buffer(1000);
    while (out.size() < stream.samples.size()) {
        const std::size_t count = ring.read(buffer);
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(count));
        if (count == 0)
            std::this_thread::yield();
    }
    writer.join();
    QCOMPARE(ring.takeDropped(), std::size_t(0));
    QVERIFY(out == stream.samples);
}

QTEST_APPLESS_MAIN(tst_SpeechSampleRing)
#include "tst_SpeechSampleRing.moc"
