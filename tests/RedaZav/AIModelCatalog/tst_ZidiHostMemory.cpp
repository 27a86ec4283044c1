/*
 * Builds a small memory folder and a meminfo file in a temporary directory and checks which of the
 * two the installed memory is worked out from. Both paths are passed in, so the machine that runs
 * the test has no influence on the result.
 */
#include "RedaZav/AIModelCatalog/ZidiHostMemory.h"

#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class tst_ZidiHostMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installedBytes_data();
    void installedBytes();
};

void tst_ZidiHostMemory::installedBytes_data()
{
    QTest::addColumn<QByteArray>("blockSize"); // empty: no memory folder
    QTest::addColumn<QStringList>("blockStates");
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<qint64>("bytes"); // -1: unknown

    const QByteArray meminfo = "MemTotal:       24682148 kB\nMemFree:         1000 kB\n";
    // 24 GiB installed in 128 MiB blocks, while MemTotal says 23.5 GiB.
    QStringList online24(192, QStringLiteral("online"));
    // The block size is hexadecimal: 8000000 is 134217728 bytes or 128 MiB, and 192 such blocks
    // make 24 GiB.
    QTest::newRow("blocks win over MemTotal") << QByteArray("8000000\n") << online24 << meminfo
                                              << qint64(24) * 1024 * 1024 * 1024;
    // Two of three blocks count, so 2 * 128 MiB = 256 MiB.
    QTest::newRow("offline blocks left out") << QByteArray("8000000") << QStringList{"online", "offline", "online"}
                                             << meminfo << qint64(256) * 1024 * 1024;
    QTest::newRow("no memory folder") << QByteArray() << QStringList{} << meminfo << qint64(24682148) * 1024;
    // "zz" is no hexadecimal number, so the online block can't be turned into bytes and MemTotal
    // is used instead.
    QTest::newRow("unreadable block size") << QByteArray("zz") << QStringList{"online"} << meminfo
                                           << qint64(24682148) * 1024;
    QTest::newRow("nothing readable") << QByteArray() << QStringList{} << QByteArray("MemFree: 1 kB\n") << qint64(-1);
}

void tst_ZidiHostMemory::installedBytes()
{
    QFETCH(QByteArray, blockSize);
    QFETCH(QStringList, blockStates);
    QFETCH(QByteArray, meminfo);
    QFETCH(qint64, bytes);

    QTemporaryDir root;
    const QString memory = root.filePath(QStringLiteral("memory"));
    // An empty size means that the folder itself is missing, not that it holds an empty file.
    if (!blockSize.isEmpty()) {
        QVERIFY(QDir().mkpath(memory));
        zidiWriteFile(memory + QStringLiteral("/block_size_bytes"), blockSize);
        for (int i = 0; i < blockStates.size(); ++i) {
            const QString block = memory + QStringLiteral("/memory%1").arg(i);
            QVERIFY(QDir().mkpath(block));
            zidiWriteFile(block + QStringLiteral("/state"), blockStates[i].toLatin1() + '\n');
        }
    }
    zidiWriteFile(root.filePath(QStringLiteral("meminfo")), meminfo);
    const std::optional<quint64> found = ZidiHostMemory::installedBytes(memory, root.filePath(QStringLiteral("meminfo")));
    // -1 stands for no result, which a real byte count can't be mistaken for.
    QCOMPARE(found ? qint64(*found) : qint64(-1), bytes);
}

QTEST_GUILESS_MAIN(tst_ZidiHostMemory)
#include "tst_ZidiHostMemory.moc"
