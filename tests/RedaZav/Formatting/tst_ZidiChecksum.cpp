/*
 * Checks SHA-256 digests of memory and files, and a partial fingerprint that hashes a file's
 * length with samples of its two ends. Expected digests are fixed strings for the full hash; for
 * the fingerprint the test builds the same byte sequence itself and hashes it with Qt. Files go
 * through write() into one temporary folder shared by the test methods, and initTestCase() puts
 * the million-byte file there before chunkBoundaries() reads it. The last test checks the error
 * kind, system error and path for inputs that can't be read.
 */
#include "RedaZav/Formatting/ZidiChecksum.h"

#include "tests/support/ZidiTestFiles.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// Expected for no input at all, both in memory and from an empty file.
const QString s_emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
const QString s_millionADigest = QStringLiteral("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

// Gives the eight length bytes that open a fingerprint's input, lowest byte first whatever the
// host's own order: 300 becomes 2C 01 and six zero bytes. The cast to unsigned comes before the
// shift.
QByteArray littleEndian(qint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((static_cast<quint64>(value) >> (8 * i)) & 0xff);
    return bytes;
}

// Fills the data with a sequence that starts 3, 10, 17 and repeats after 251 bytes. As 251 is
// prime, the repeat does not line up with power-of-two block sizes, so a sample read from a
// slightly wrong offset gives other bytes and another hash.
QByteArray pattern(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + 3) % 251);
    return data;
}

} // namespace

class tst_ZidiChecksum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void knownVectors_data();
    void knownVectors();
    void chunkBoundaries_data();
    void chunkBoundaries();
    void emptyFile_data();
    void emptyFile();
    void fingerprint_data();
    void fingerprint();
    void fingerprintIgnoresTheMiddle();
    void errors_data();
    void errors();

private:
    QString write(const QString &name, const QByteArray &data);
    QTemporaryDir m_dir;
    // The path of the file, not its contents.
    QString m_millionA;
};

// Returns the full path, so a call can be passed straight to the function under test. Rows that
// reuse a name count on the old contents being replaced.
QString tst_ZidiChecksum::write(const QString &name, const QByteArray &data)
{
    const QString path = m_dir.filePath(name);
    zidiWriteFile(path, data);
    return path;
}

void tst_ZidiChecksum::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_millionA = write(QStringLiteral("million-a"), QByteArray(1'000'000, 'a'));
}

void tst_ZidiChecksum::knownVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("digest");

    QTest::newRow("empty") << QByteArray() << s_emptyDigest;
    QTest::newRow("abc") << QByteArray("abc")
                         << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // These 56 bytes need one byte of padding and eight of length, 65 in all, so SHA-256 has to
    // run a second 64-byte block.
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    QTest::newRow("million a") << QByteArray(1'000'000, 'a') << s_millionADigest;
}

void tst_ZidiChecksum::knownVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, digest);
    QCOMPARE(ZidiChecksum::sha256(data), digest);
    const auto fromFile = ZidiChecksum::sha256(write(QStringLiteral("vector"), data));
    QVERIFY(fromFile);
    QCOMPARE(fromFile.value(), digest);
}

void tst_ZidiChecksum::chunkBoundaries_data()
{
    // The digest must not depend on how the file is cut into reads. Of 1,000,000 bytes, chunks of
    // 7 leave one byte for the last read, chunks of 64 come out even at 15,625, and chunks of
    // 999,999 again leave one.
    QTest::addColumn<qint64>("chunkSize");
    QTest::newRow("prime") << 7LL;
    QTest::newRow("one block") << 64LL;
    QTest::newRow("page") << 4096LL;
    QTest::newRow("one short of the file") << 999'999LL;
    QTest::newRow("the file") << 1'000'000LL;
    QTest::newRow("one beyond the file") << 1'000'001LL;
    QTest::newRow("zero uses the default") << 0LL;
    QTest::newRow("negative uses the default") << -4LL;
    QTest::newRow("huge is capped") << (1LL << 40);
}

void tst_ZidiChecksum::chunkBoundaries()
{
    QFETCH(qint64, chunkSize);
    const auto digest = ZidiChecksum::sha256(m_millionA, chunkSize);
    QVERIFY(digest);
    QCOMPARE(digest.value(), s_millionADigest);
}

void tst_ZidiChecksum::emptyFile_data()
{
    QTest::addColumn<qint64>("chunkSize");
    QTest::newRow("1") << 1LL;
    QTest::newRow("4096") << 4096LL;
    QTest::newRow("0") << 0LL;
}

void tst_ZidiChecksum::emptyFile()
{
    QFETCH(qint64, chunkSize);
    // The first read already meets the end of the file; that has to give the digest of nothing and
    // not an error.
    const auto digest = ZidiChecksum::sha256(write(QStringLiteral("empty"), {}), chunkSize);
    QVERIFY(digest);
    QCOMPARE(digest.value(), s_emptyDigest);
}

void tst_ZidiChecksum::fingerprint_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qint64>("sample");
    // The tail starts at size - sample, and is hashed when the file is longer than the sample. For
    // 20 bytes and a sample of 16 that is offset 4, so bytes 4 to 15 go in twice. A zero sample
    // starts the tail at the very end, which leaves the length alone to be hashed.
    QTest::addColumn<qsizetype>("tailOffset"); // -1: no tail is hashed

    QTest::newRow("empty") << qsizetype(0) << 16LL << qsizetype(-1);
    QTest::newRow("shorter than the sample") << qsizetype(10) << 16LL << qsizetype(-1);
    QTest::newRow("as long as the sample") << qsizetype(16) << 16LL << qsizetype(-1);
    QTest::newRow("overlapping head and tail") << qsizetype(20) << 16LL << qsizetype(4);
    QTest::newRow("separate head and tail") << qsizetype(100) << 16LL << qsizetype(84);
    QTest::newRow("sample beyond the buffer") << qsizetype(3'000'000) << 1'500'001LL << qsizetype(1'499'999);
    QTest::newRow("zero sample") << qsizetype(100) << 0LL << qsizetype(100);
}

void tst_ZidiChecksum::fingerprint()
{
    QFETCH(qsizetype, size);
    QFETCH(qint64, sample);
    QFETCH(qsizetype, tailOffset);
    const QByteArray data = pattern(size);
    // The order is part of the fingerprint: length, head, tail. first() must not be asked for more
    // bytes than there are, hence the minimum.
    QByteArray hashed = littleEndian(size) + data.first(std::min<qsizetype>(size, sample));
    if (tailOffset >= 0)
        hashed += data.sliced(tailOffset);
    const auto fingerprint = ZidiChecksum::partialFingerprint(write(QStringLiteral("sampled"), data), sample);
    QVERIFY(fingerprint);
    QCOMPARE(fingerprint.value(), QString::fromLatin1(QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex()));
}

void tst_ZidiChecksum::fingerprintIgnoresTheMiddle()
{
    QByteArray first = pattern(1000);
    QByteArray second = first;
    // With samples of 100 the fingerprint reads bytes 0 to 99 and 900 to 999, so byte 500 lies
    // outside both. The pattern holds 240 there, so writing 'x' (120) is a real change.
    second[500] = 'x';
    const auto a = ZidiChecksum::partialFingerprint(write(QStringLiteral("a"), first), 100);
    const auto b = ZidiChecksum::partialFingerprint(write(QStringLiteral("b"), second), 100);
    // One more byte changes the length to 1001 and moves the tail to 901, so this fingerprint has
    // to differ.
    const auto c = ZidiChecksum::partialFingerprint(write(QStringLiteral("c"), first + 'z'), 100);
    QVERIFY(a && b && c);
    QCOMPARE(a.value(), b.value());
    QVERIFY(a.value() != c.value());
    QVERIFY(a.value() != ZidiChecksum::sha256(m_dir.filePath(QStringLiteral("a"))).value());
}

void tst_ZidiChecksum::errors_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("fingerprint");
    QTest::addColumn<ZidiChecksumError::Kind>("kind");
    QTest::addColumn<int>("systemError");

    using Kind = ZidiChecksumError::Kind;
    QTest::newRow("missing file") << false << false << Kind::OpenFailed << ENOENT;
    QTest::newRow("missing file, fingerprint") << false << true << Kind::OpenFailed << ENOENT;
    // On Linux a folder can be opened for reading and fails at the first read, so it reports
    // ReadFailed where a missing file reports OpenFailed.
    QTest::newRow("folder") << true << false << Kind::ReadFailed << EISDIR;
    QTest::newRow("folder, fingerprint") << true << true << Kind::ReadFailed << EISDIR;
}

void tst_ZidiChecksum::errors()
{
    QFETCH(bool, folder);
    QFETCH(bool, fingerprint);
    QFETCH(ZidiChecksumError::Kind, kind);
    QFETCH(int, systemError);
    const QString path = folder ? m_dir.path() : m_dir.filePath(QStringLiteral("does-not-exist"));
    const auto result = fingerprint ? ZidiChecksum::partialFingerprint(path, 16) : ZidiChecksum::sha256(path);
    QVERIFY(!result);
    QCOMPARE(result.error().kind, kind);
    QCOMPARE(result.error().systemError, systemError);
    QCOMPARE(result.error().path, path);
    QVERIFY(result.error().description(ZidiLanguage(ZidiLanguage::en)).contains(path));
}

QTEST_GUILESS_MAIN(tst_ZidiChecksum)
#include "tst_ZidiChecksum.moc"
