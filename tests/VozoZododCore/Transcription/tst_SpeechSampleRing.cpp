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
    void soundThatDoesNotFitIsDroppedAndCounted();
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
    const std::vector<float> out = readAll(ring, readChunk);
    QCOMPARE(out.size(), stream.samples.size());
    QVERIFY(out == stream.samples);
}

void tst_SpeechSampleRing::soundThatDoesNotFitIsDroppedAndCounted()
{
    const Stream stream = Stream::of({1000, 5000, 1000});
    SpeechSampleRing ring(1500);
    QCOMPARE(ring.write(stream.samples), std::size_t(6500));
    QCOMPARE(ring.takeDropped(), std::size_t(500));
    const std::vector<float> out = readAll(ring, 256);
    QCOMPARE(out.size(), std::size_t(6500));
    // What was dropped is the sound after the silence, past the room left.
    QVERIFY(std::equal(out.begin(), out.end(), stream.samples.begin()));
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
