/*
 * Checks the strings, flags and sums that a memory summary derives from raw byte counts. The data
 * table builds one summary per row through a shared helper, and one test method compares three
 * texts against that row. Two further tests cover what a table row would not show: which figures
 * count as active, and what happens to percentages and totals at zero and at the largest 64-bit
 * value.
 */
#include "RedaZav/SuiteTelemetryBus/ZidiVirtualMemorySummary.h"

#include <QTest>

#include <limits>

// QFETCH and addColumn carry the summary in a QVariant-like slot, which needs the type registered
// with the meta-type system.
Q_DECLARE_METATYPE(ZidiVirtualMemorySummary)

namespace {

// Physical memory is fixed at 8 of 16 GB, so physicalUsedPercent() is 50 for each summary made
// here; rows vary just the virtual side. The defaulted arguments leave pools and RAM disks at
// zero.
ZidiVirtualMemorySummary summary(qint64 swapTotal, qint64 swapUsed, qint64 pools = 0, qint64 poolVirtual = 0,
                                 qint64 poolActual = 0, qint64 ramDisks = 0, qint64 ramDiskBytes = 0)
{
    ZidiVirtualMemorySummary value;
    value.physicalTotalBytes = 16'000'000'000;
    value.physicalUsedBytes = 8'000'000'000;
    value.swapTotalBytes = swapTotal;
    value.swapUsedBytes = swapUsed;
    value.activeDiskPoolCount = pools;
    value.diskPoolVirtualBytes = poolVirtual;
    value.diskPoolActualDiskBytes = poolActual;
    value.mountedRAMDiskCount = ramDisks;
    value.ramDiskTotalBytes = ramDiskBytes;
    return value;
}

} // namespace

// The memory pill's texts and figures.
class tst_ZidiVirtualMemorySummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data();
    void texts();
    void flagsAndPercentages();
    void sumsSaturate();
};

void tst_ZidiVirtualMemorySummary::texts_data()
{
    QTest::addColumn<ZidiVirtualMemorySummary>("value");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("usage");
    QTest::newRow("nothing") << summary(0, 0) << "" << "0G" << "0 B";
    // With nothing used, the token falls back to the allocated size: 0 bytes used of 4 GB gives
    // "4.0G".
    QTest::newRow("swap allocated, unused") << summary(4'000'000'000, 0) << "Swap 0 B / 4.00 GB" << "4.0G"
                                            << "0 B / 4.00 GB";
    QTest::newRow("large allocation unused") << summary(64'000'000'000, 0) << "Swap 0 B / 64.00 GB" << "64G"
                                             << "0 B / 64.00 GB";
    QTest::newRow("pool, swap unused") << summary(4'000'000'000, 0, 1, 2'000'000'000, 0) << "Pool 2.00 GB" << "6.0G"
                                       << "0 B / 6.00 GB";
    // Once something is used, the token shows that instead: 500 MB, against 4 + 2 = 6 GB
    // allocated.
    QTest::newRow("pool and swap in use") << summary(4'000'000'000, 500'000'000, 1, 2'000'000'000)
                                          << "Pool 2.00 GB + Swap 500.0 MB" << "500M" << "500.0 MB / 6.00 GB";
    QTest::newRow("used in gigabytes") << summary(4'000'000'000, 2'340'000'000) << "Swap 2.34 GB" << "2.3G"
                                       << "2.34 GB / 4.00 GB";
    QTest::newRow("hundreds of gigabytes") << summary(0, 0, 1, 200'000'000'000, 150'000'000'000)
                                           << "Pool 200.00 GB" << "150G" << "150.00 GB / 200.00 GB";
    // Swap used beyond its total counts as allocated.
    QTest::newRow("swap used above total") << summary(1'000'000'000, 3'000'000'000) << "Swap 3.00 GB" << "3.0G"
                                           << "3.00 GB / 3.00 GB";
    QTest::newRow("RAM disk counts as used") << summary(0, 0, 0, 0, 0, 1, 1'000'000'000) << "RAMDisk 1.00 GB"
                                             << "1.0G" << "1.00 GB / 1.00 GB";
}

void tst_ZidiVirtualMemorySummary::texts()
{
    QFETCH(ZidiVirtualMemorySummary, value);
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    QTEST(value.compactBadgeText(), "badge");
    QTEST(value.compactVirtualUsedToken(), "token");
    QTEST(value.virtualSpaceUsageText(), "usage");
}

void tst_ZidiVirtualMemorySummary::flagsAndPercentages()
{
    const ZidiVirtualMemorySummary allocatedOnly = summary(4'000'000'000, 0);
    QVERIFY(allocatedOnly.isSwapActive());
    // Allocated swap alone makes swap active but not virtual memory as a whole; the pool in the
    // last check does.
    QVERIFY(!allocatedOnly.isAnyVirtualMemoryActive());
    QVERIFY(!allocatedOnly.isZidiRAMVirtualExpansionActive());
    QCOMPARE(allocatedOnly.physicalUsedPercent(), 50.0);
    QCOMPARE(allocatedOnly.swapUsedPercent(), 0.0);
    QCOMPARE(summary(1'000'000'000, 3'000'000'000).swapUsedPercent(), 100.0);
    // A zero total must give 0 percent rather than a division by zero.
    QCOMPARE(summary(0, 0).virtualUsedPercent(), 0.0);
    ZidiVirtualMemorySummary empty;
    QCOMPARE(empty.physicalUsedPercent(), 0.0);
    QVERIFY(summary(0, 0, 1).isAnyVirtualMemoryActive());
}

void tst_ZidiVirtualMemorySummary::sumsSaturate()
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // Swap, pool and RAM disk each hold the maximum, so a plain addition would overflow a signed
    // integer, which is undefined behaviour. The sums must stop at the maximum.
    const ZidiVirtualMemorySummary hostile = summary(most, most, 1, most, most, 1, most);
    QCOMPARE(hostile.totalVirtualAllocatedBytes(), most);
    QCOMPARE(hostile.totalVirtualUsedBytes(), most);
    QCOMPARE(hostile.totalEffectiveUsedBytes(), most);
    QCOMPARE(hostile.virtualUsedPercent(), 100.0);
    QVERIFY(!hostile.compactBadgeText().isEmpty());
}

QTEST_GUILESS_MAIN(tst_ZidiVirtualMemorySummary)
#include "tst_ZidiVirtualMemorySummary.moc"
