/*
 * Checks how ZidiMemoryProbe reads memory, swap and pressure figures and finds mounted pool
 * images, and how ZidiSuiteTelemetryBus merges such figures with a published status. The tests
 * write files into the folders that roots() names and hand the same roots to the probe or the bus,
 * so the memory figures come from the fixture and not from the host. Table-driven tests pair a
 * _data method with a body that writes the row's file and compares the outcome. Because init()
 * clears the fixture folders before each test and each data row, a test must write whatever it
 * wants read, and a missing file is a case of its own.
 */
#include "RedaZav/SuiteTelemetryBus/ZidiMemoryProbe.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// "maj:min" of the file system holding `path`.
QString deviceOf(const QString &path)
{
    // stat() puts the device of the file system holding the path in st_dev, which is not the
    // device a path like /dev/null stands for itself. On failure the result is an empty string,
    // and the caller has to check for it before building a path.
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Entries below /sys/dev/block carry names in this same decimal form, so major 8 and minor 1
    // give "8:1", ready to be used as a folder name.
    return QStringLiteral("%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
}

} // namespace

// The suite's own memory measurement over fixture /proc and /sys folders,
// the pool-image scan, and the summary built from both.
class tst_ZidiMemoryProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void kernelFigures_data();
    void kernelFigures();
    void swapEncryption_data();
    void swapEncryption();
    void pressure_data();
    void pressure();
    void sparseDisks();
    void summaryPrefersFreshMemoryStatus();

private:
    ZidiMemoryProbe::Roots roots() const;

    ZidiTestEnvironment m_environment;
};

// Every folder lies below the test environment's root. The result is built anew on each call, so
// init(), the file writers and the probes agree on the paths without sharing any state.
ZidiMemoryProbe::Roots tst_ZidiMemoryProbe::roots() const
{
    ZidiMemoryProbe::Roots fixture;
    fixture.proc = m_environment.root() + QStringLiteral("/proc");
    fixture.sys = m_environment.root() + QStringLiteral("/sys");
    fixture.volumes = m_environment.root() + QStringLiteral("/Volumes");
    return fixture;
}

// Qt Test runs this before each data row too. Without it the "no file" rows would read the file
// left by the row before them. Things written elsewhere under the root, such as the swap files and
// the custom pool folder, outlast a test.
void tst_ZidiMemoryProbe::init()
{
    for (const QString &folder : {roots().proc, roots().sys, roots().volumes})
        QDir(folder).removeRecursively();
    QDir(m_environment.root() + QStringLiteral("/cache")).removeRecursively();
    // Holds config.json, whose custom pool folder would otherwise still be searched by a later
    // test.
    QDir(m_environment.dataHome() + QStringLiteral("/ZidiRAM")).removeRecursively();
}

void tst_ZidiMemoryProbe::kernelFigures_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    // Qt Test checks a streamed value's type against its column, hence the qint64(...) around each
    // number in the rows.
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("compressed");
    QTest::addColumn<qint64>("swapTotal");
    QTest::addColumn<qint64>("swapUsed");
    // Figures in kB are multiplied by 1024. Used memory is total minus available: (16000000 -
    // 6000000) * 1024 = 10240000000; MemFree has no part in it. Used swap is total minus free:
    // (2000000 - 1500000) * 1024 = 512000000.
    QTest::newRow("usual") << QByteArray("MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    6000000 kB\n"
                                         "SwapTotal: 2000000 kB\nSwapFree: 1500000 kB\nZswap: 300000 kB\n")
                           << qint64(16'384'000'000) << qint64(10'240'000'000) << qint64(307'200'000)
                           << qint64(2'048'000'000) << qint64(512'000'000);
    // With no MemAvailable line, used memory is reported as 0 and not as the whole total.
    QTest::newRow("no zswap, no available") << QByteArray("MemTotal: 1000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n")
                                            << qint64(1'024'000) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    // 1000 - 5000 would be negative; the expected figure stops at 0.
    QTest::newRow("available above total") << QByteArray("MemTotal: 1000 kB\nMemAvailable: 5000 kB\n")
                                           << qint64(1'024'000) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    // Text, a negative number and exponent notation all count as absent, so 1e9 is not read as a
    // thousand million.
    QTest::newRow("garbage numbers") << QByteArray("MemTotal: lots kB\nMemAvailable: -5 kB\nSwapTotal: 1e9 kB\n")
                                     << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    // Both totals fit a qint64 as they stand but not once multiplied by 1024: 9223372036854775 *
    // 1024 is about 9.44e18, above the limit of about 9.22e18. Times 1000 it would still fit, so
    // the row also catches a wrong factor. The expected result is 0, not a wrapped number.
    QTest::newRow("overflows when multiplied")
        << QByteArray("MemTotal: 9223372036854775 kB\nMemAvailable: 1 kB\nSwapTotal: 9000000000000000000 kB\n"
                      "SwapFree: 0 kB\n")
        << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    // An empty array tells kernelFigures() to write no meminfo at all.
    QTest::newRow("no file") << QByteArray() << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
}

void tst_ZidiMemoryProbe::kernelFigures()
{
    QFETCH(QByteArray, meminfo);
    if (!meminfo.isEmpty())
        zidiWriteFile(roots().proc + QStringLiteral("/meminfo"), meminfo);
    const ZidiMemoryProbe::KernelMemory memory = ZidiMemoryProbe(roots()).readKernelMemoryAndSwap();
    QTEST(memory.physicalTotal, "total");
    QTEST(memory.physicalUsed, "used");
    QTEST(memory.compressed, "compressed");
    QTEST(memory.swapTotal, "swapTotal");
    QTEST(memory.swapUsed, "swapUsed");
    // Holds for every row, including the one where more memory is available than exists.
    QVERIFY(memory.physicalUsed <= memory.physicalTotal);
    // No readable swap never counts as encrypted.
    if (memory.swapTotal == 0)
        QVERIFY(!memory.swapEncrypted);
}

void tst_ZidiMemoryProbe::swapEncryption_data()
{
    QTest::addColumn<bool>("secondOnCrypt");
    QTest::addColumn<bool>("swapLines");
    QTest::addColumn<bool>("encrypted");
    // Encryption is reported only when all swap areas lie on dm-crypt and there are swap figures;
    // each of the other two rows breaks one of these conditions.
    QTest::newRow("every area on dm-crypt") << true << true << true;
    QTest::newRow("one area in the clear") << false << true << false;
    QTest::newRow("no swap figures") << true << false << false;
}

void tst_ZidiMemoryProbe::swapEncryption()
{
    QFETCH(bool, secondOnCrypt);
    QFETCH(bool, swapLines);
    // Two swap files, one with a blank in its name; they lie on the test's
    // file system, whose device the fixture /sys marks as dm-crypt.
    const QString first = m_environment.root() + QStringLiteral("/swap one");
    const QString second = m_environment.root() + QStringLiteral("/swaptwo");
    zidiWriteFile(first, "x");
    zidiWriteFile(second, "x");
    // The device number depends on the machine running the test, so it is looked up and the
    // fixture entry is named after it. One entry serves both files, as they share a folder.
    const QString device = deviceOf(first);
    QVERIFY(!device.isEmpty());
    zidiWriteFile(roots().sys + QStringLiteral("/dev/block/") + device + QStringLiteral("/dm/uuid"),
                  "CRYPT-LUKS2-abc-cryptswap\n");
    // /dev/null stands for the second area's device when it is in the clear.
    const QString secondName = secondOnCrypt ? second : QStringLiteral("/dev/null");
    // The type decides which device counts: a swap file is judged by the file system it lies on, a
    // partition by the device itself. The fixture /sys has a dm-crypt entry for the former only.
    const QByteArray secondType = secondOnCrypt ? "file" : "partition";
    // The kernel writes a blank in a swap file's name as the octal escape \040, since blanks and
    // tabs separate the columns. The name must be unescaped before the file can be found, or the
    // first area would not count as encrypted.
    zidiWriteFile(roots().proc + QStringLiteral("/swaps"),
                  "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n" + QFile::encodeName(first).replace(" ", "\\040")
                      + "\tfile\t\t1024\t\t0\t\t-2\n" + QFile::encodeName(secondName) + '\t' + secondType
                      + "\t\t1024\t\t0\t\t-3\n");
    // Without the swap lines the total is 0, and the answer has to be false even though both areas
    // are on dm-crypt.
    zidiWriteFile(roots().proc + QStringLiteral("/meminfo"),
                  swapLines ? QByteArray("MemTotal: 1000 kB\nSwapTotal: 2048 kB\nSwapFree: 2048 kB\n")
                            : QByteArray("MemTotal: 1000 kB\n"));
    QTEST(ZidiMemoryProbe(roots()).readKernelMemoryAndSwap().swapEncrypted, "encrypted");
}

void tst_ZidiMemoryProbe::pressure_data()
{
    QTest::addColumn<QByteArray>("psi");
    QTest::addColumn<QString>("level");
    QTest::newRow("quiet") << QByteArray("some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                                         "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n")
                           << "normal";
    // The limits sit at 10 in the avg10 column and include that value: "some" at 10.00 is enough
    // for a warning, while "full" at 9.99 just misses critical.
    QTest::newRow("some stall") << QByteArray("some avg10=10.00 avg60=2.00 avg300=0.00 total=9\n"
                                              "full avg10=9.99 avg60=0.00 avg300=0.00 total=0\n")
                                << "warning";
    // "full" at 10.00 makes it critical and outranks the warning that "some" at 40.00 would give.
    QTest::newRow("full stall") << QByteArray("some avg10=40.00 avg60=2.00 avg300=0.00 total=9\n"
                                              "full avg10=10.00 avg60=0.00 avg300=0.00 total=0\n")
                                << "critical";
    // A line without a readable number raises no alarm, and neither does a missing file.
    QTest::newRow("garbled") << QByteArray("some avg10=lots\nfull\n") << "normal";
    QTest::newRow("no file") << QByteArray() << "normal";
}

void tst_ZidiMemoryProbe::pressure()
{
    QFETCH(QByteArray, psi);
    if (!psi.isEmpty())
        zidiWriteFile(roots().proc + QStringLiteral("/pressure/memory"), psi);
    QTEST(ZidiMemoryProbe(roots()).readKernelMemoryAndSwap().pressureLevel, "level");
}

void tst_ZidiMemoryProbe::sparseDisks()
{
    const QString pools = m_environment.root() + QStringLiteral("/cache/ZidiRAM/Pools");
    const QString custom = m_environment.root() + QStringLiteral("/custom pools");
    // One probe serves the whole test, although folders and configuration change after it is
    // built; each call has to look at the disk again.
    const ZidiMemoryProbe probe(roots());
    QCOMPARE(probe.detectMountedZidiRAMSparseDisks().count, 0);

    // The ending is matched regardless of case. Notes.dmg is mounted below as well, so its ending
    // alone keeps it out.
    QDir().mkpath(pools + QStringLiteral("/Work.SPARSEBUNDLE"));
    QDir().mkpath(pools + QStringLiteral("/Idle.sparsebundle"));
    QDir().mkpath(pools + QStringLiteral("/.Hidden.sparsebundle"));
    QDir().mkpath(pools + QStringLiteral("/Notes.dmg"));
    QDir().mkpath(custom + QStringLiteral("/Work.sparsebundle"));
    QDir().mkpath(custom + QStringLiteral("/Idle.sparsebundle"));
    QDir().mkpath(custom + QStringLiteral("/Extra.sparsebundle"));
    for (const char *mounted : {"Work", "Extra", "Notes", "Hidden"})
        QDir().mkpath(roots().volumes + u'/' + QLatin1String(mounted));
    // Idle is not mounted: not counted, and its name still keeps the custom
    // folder's Idle out, mounted or not.

    const QString config = m_environment.dataHome() + QStringLiteral("/ZidiRAM/config.json");
    // The blanks and the JSON newline around the path must be trimmed, while the blank inside
    // "custom pools" has to survive.
    zidiWriteFile(config, "{\"customPoolDirectory\":\"  " + QFile::encodeName(custom) + " \\n\"}");
    const ZidiMemoryProbe::SparseDisks found = probe.detectMountedZidiRAMSparseDisks();
    // The default folder comes first, then the custom one. Work exists in both and is listed once;
    // Extra is found only in the custom folder.
    QCOMPARE(found.names, QStringList({"Work", "Extra"}));
    QCOMPARE(found.count, 2);
    // Exact sizes depend on the machine, so only their range is checked.
    QVERIFY(found.totalCapacityBytes > 0);
    QVERIFY(found.usedBytes >= 0 && found.usedBytes <= found.totalCapacityBytes);

    // A blank custom folder, or a configuration that is no object, leaves the default folder alone.
    zidiWriteFile(config, "{\"customPoolDirectory\":\"   \"}");
    QCOMPARE(probe.detectMountedZidiRAMSparseDisks().names, QStringList{"Work"});
    zidiWriteFile(config, "[\"" + QFile::encodeName(custom) + "\"]");
    QCOMPARE(probe.detectMountedZidiRAMSparseDisks().names, QStringList{"Work"});
}

void tst_ZidiMemoryProbe::summaryPrefersFreshMemoryStatus()
{
    zidiWriteFile(roots().proc + QStringLiteral("/meminfo"),
                  "MemTotal: 8000 kB\nMemAvailable: 2000 kB\nSwapTotal: 4000 kB\nSwapFree: 1000 kB\nZswap: 100 kB\n");
    const ZidiSuiteTelemetryBus bus(m_environment.root() + QStringLiteral("/telemetry"), roots());
    // Whole seconds keep the ages used below free of a stray fraction.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const auto status = [&](const QDateTime &when, qint32 pid) {
        return ZidiRAMLiveStatus(when, pid, 0, 5, 0, 50.0, 1000, 10, 3, true, QStringLiteral("warning"), 90, 1,
                                 7'000'000'000, 1'000'000'000, {QStringLiteral("P")}, 0, 0, 0, {}, 0, 0, {}, 1, {55},
                                 4, std::nullopt);
    };

    // Nothing published: the measurement alone.
    ZidiVirtualMemorySummary measured = bus.readVirtualMemorySummary(now);
    // The used figures are differences times 1024: (8000 - 2000) * 1024 = 6144000 for memory and
    // (4000 - 1000) * 1024 = 3072000 for swap.
    QVERIFY(!measured.isZidiRAMRunning);
    QCOMPARE(measured.physicalTotalBytes, 8'192'000);
    QCOMPARE(measured.physicalUsedBytes, 6'144'000);
    QCOMPARE(measured.swapUsedBytes, 3'072'000);
    QCOMPARE(measured.activeDiskPoolCount, 0);

    const qint32 self = qint32(::getpid());
    // A status 18 seconds old from a living process still counts; the one of 18.5 seconds further
    // down does not, which puts the age limit between the two. The test's own pid keeps the writer
    // alive.
    bus.publishRAMStatus(status(now.addSecs(-18), self), false);
    ZidiVirtualMemorySummary fromStatus = bus.readVirtualMemorySummary(now);
    QVERIFY(fromStatus.isZidiRAMRunning);
    QCOMPARE(fromStatus.physicalTotalBytes, 8'192'000); // the status said 0
    // Taken from the status even though the measurement says 6144000: a figure the status does
    // supply wins.
    QCOMPARE(fromStatus.physicalUsedBytes, 5);
    // Comes from the measured Zswap line, 100 * 1024.
    QCOMPARE(fromStatus.compressedBytes, 102'400);
    QCOMPARE(fromStatus.swapTotalBytes, 4'096'000); // the larger, measured
    QCOMPARE(fromStatus.swapFileCount, 3);
    QCOMPARE(fromStatus.pressureLevel, QStringLiteral("warning"));
    QCOMPARE(fromStatus.diskPoolNames, QStringList{"P"});
    QCOMPARE(fromStatus.frozenPIDs, QList<qint32>{55});

    bus.publishRAMStatus(status(now.addMSecs(-18500), self), false);
    QVERIFY(!bus.readVirtualMemorySummary(now).isZidiRAMRunning);

    QProcess gone;
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForFinished());
    // The time is current here, so only the pid can make the bus turn this status down.
    bus.publishRAMStatus(status(now, qint32(gone.processId())), false);
    QVERIFY(!bus.readVirtualMemorySummary(now).isZidiRAMRunning);
    // The status file stays where its writer left it.
    QVERIFY(QFile::exists(*bus.statusPath(ZidiSuiteApp::zidiRAM)));
    QVERIFY(bus.statusPath(ZidiSuiteApp::zidiRAM)->endsWith(QLatin1String("/zolkram-live.json")));
    // Clearing another app's status must leave this one alone.
    bus.clearStatus(ZidiSuiteApp::vozoZodod);
    QVERIFY(QFile::exists(*bus.statusPath(ZidiSuiteApp::zidiRAM)));
    bus.clearStatus(ZidiSuiteApp::zidiRAM);
    QVERIFY(!QFile::exists(*bus.statusPath(ZidiSuiteApp::zidiRAM)));
}

// Supplies a main() with a QCoreApplication and no GUI. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ZidiMemoryProbe)
#include "tst_ZidiMemoryProbe.moc"
