/*
 * Drives the gauge card through real widgets and compares its texts, status colour, buttons and
 * rendered image with expected values. Summaries come from two sources: measured() writes proc and
 * sys files into a temporary tree and lets the telemetry bus read them, while other tests fill the
 * struct by hand. One sibling fixture, shared by the tests and reset before each data row, decides
 * whether ZidiRAM's app or command line tool can be found. A test must therefore install what it
 * needs before it constructs the card or clicks a button.
 */
#include "RedaZav/SuiteViews/ZidiVirtualMemoryGaugeCard.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"
#include "RedaZav/SuiteViews/ZidiProgressTrack.h"
#include "SuiteSiblingsFixture.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

const ZidiSuiteApp kRAM = ZidiSuiteApp::zidiRAM;
const QColor kAccent(255, 120, 90);

// Gives the device of the filesystem holding the path as "major:minor", for example "8:1", which
// is how entries under /sys/dev/block are named. A path that can't be read by stat gives an empty
// string, so the file has to exist before the call.
QString deviceOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
}

// Every text the card shows, in order.
QStringList texts(const QWidget &widget)
{
    QStringList shown;
    for (const QWidget *child : widget.findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(child)) {
            // Labels that carry a pixmap are skipped here and don't fall through to the accessible
            // name branch, so icons add nothing to the list.
            if (label->pixmap().isNull())
                shown << label->text();
        } else if (!child->accessibleName().isEmpty()) {
            // The accessible name is tried before the button text, so a button that has both is
            // listed under its accessible name. Tests that need the visible caption read
            // actionButtons() and call text() instead.
            shown << child->accessibleName();
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(child)) {
            shown << button->text();
        }
    }
    return shown;
}

} // namespace

// The gauge card over the suite's own memory measurement (fixture /proc and
// /sys) and the memory app's status, with ZidiRAM reachable or not.
class tst_ZidiVirtualMemoryGaugeCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // QtTest calls init() before every data row, not just once per function, so an app or tool
    // installed for one row can't add buttons to the next.
    void init() { m_siblings.reset(); }
    void cleanupTestCase() { m_siblings.reset(); }
    void cardFromMeasurement_data();
    void cardFromMeasurement();
    void busyCardLooksRight_data() { ZidiViewSnapshot::addLanguageRows(); }
    void busyCardLooksRight();
    void buttonsFollowZidiRAM_data();
    void buttonsFollowZidiRAM();
    void headlessButtonsReport_data();
    void headlessButtonsReport();
    void diskLabWakesTheRunningApp();
    void sumsSaturate();
    void narrowCardPutsButtonsUnderTheTitle();

private:
    ZidiMemoryProbe::Roots roots() const;
    ZidiVirtualMemorySummary measured(const QByteArray &meminfo, const QByteArray &swaps, const QByteArray &pressure,
                                      bool crypt);
    ZidiVirtualMemorySummary busySummary() const;
    QImage render(ZidiVirtualMemoryGaugeCard *card, int width);

    // Owns the temporary root under which the fixture trees, the swap file, the telemetry folder
    // and the tool's output file are placed.
    SuiteSiblingsFixture m_siblings;
};

// Runs once before the other tests. If the fixture fails to start, QVERIFY returns early and
// QtTest runs none of the test functions.
void tst_ZidiVirtualMemoryGaugeCard::initTestCase()
{
    QVERIFY(m_siblings.start());
    ZidiViewSnapshot::prepareApplication();
}

// Builds the three roots from the current data tag, with spaces turned into hyphens: the row "no
// swap" gets "/fixture-no-swap/proc". Separate trees matter because measured() leaves out files
// for empty input, and a swaps file from another row would otherwise still be read.
ZidiMemoryProbe::Roots tst_ZidiVirtualMemoryGaugeCard::roots() const
{
    ZidiMemoryProbe::Roots fixture;
    const QString base = const_cast<SuiteSiblingsFixture &>(m_siblings).environment().root() + QStringLiteral("/fixture-")
        + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    fixture.proc = base + QStringLiteral("/proc");
    fixture.sys = base + QStringLiteral("/sys");
    fixture.volumes = base + QStringLiteral("/volumes");
    return fixture;
}

// Writes the given texts as kernel files and returns what the telemetry bus makes of them. Empty
// swaps or pressure means the file isn't created at all. The crypt flag is looked at only when
// there is a swaps row.
ZidiVirtualMemorySummary tst_ZidiVirtualMemoryGaugeCard::measured(const QByteArray &meminfo, const QByteArray &swaps,
                                                                  const QByteArray &pressure, bool crypt)
{
    const ZidiMemoryProbe::Roots fixture = roots();
    zidiWriteFile(fixture.proc + QStringLiteral("/meminfo"), meminfo);
    if (!swaps.isEmpty()) {
        // The swap area is a real file, because deviceOf() below needs an existing path to find
        // its device number. The caller's text supplies just the columns after the file name:
        // type, size, used and priority.
        const QString area = m_siblings.environment().root() + QStringLiteral("/swapfile");
        zidiWriteFile(area, "x");
        zidiWriteFile(fixture.proc + QStringLiteral("/swaps"),
                      "Filename\tType\tSize\tUsed\tPriority\n" + QFile::encodeName(area) + '\t' + swaps + '\n');
        // Makes the device that holds the swap file look like a dm-crypt mapping by placing a LUKS
        // uuid at its major:minor entry in the fixture's sys tree. The real /sys is not touched.
        if (crypt)
            zidiWriteFile(fixture.sys + QStringLiteral("/dev/block/") + deviceOf(area) + QStringLiteral("/dm/uuid"),
                          "CRYPT-LUKS2-abc-cryptswap\n");
    }
    if (!pressure.isEmpty())
        zidiWriteFile(fixture.proc + QStringLiteral("/pressure/memory"), pressure);
    const ZidiSuiteTelemetryBus bus(m_siblings.environment().root() + QStringLiteral("/telemetry"), fixture);
    return bus.readVirtualMemorySummary(QDateTime::currentDateTimeUtc());
}

// Fixed figures that fill the swap, disk pool, sparse disk, RAM disk and frozen app sections at
// once, so snapshots don't depend on the machine. One pool name is deliberately long to put
// pressure on the layout.
ZidiVirtualMemorySummary tst_ZidiVirtualMemoryGaugeCard::busySummary() const
{
    ZidiVirtualMemorySummary s;
    s.physicalTotalBytes = 16'000'000'000;
    s.physicalUsedBytes = 12'400'000'000;
    s.swapTotalBytes = 4'000'000'000;
    s.swapUsedBytes = 1'500'000'000;
    s.swapFileCount = 2;
    s.swapEncrypted = true;
    s.pressureLevel = QStringLiteral("warning");
    s.isZidiRAMRunning = true;
    s.activeDiskPoolCount = 2;
    s.diskPoolVirtualBytes = 8'000'000'000;
    s.diskPoolActualDiskBytes = 2'500'000'000;
    s.diskPoolNames = {QStringLiteral("Render cache"), QStringLiteral("Browser tabs pool with a long name")};
    s.mountedSparseDiskCount = 1;
    s.sparseDiskVirtualBytes = 20'000'000'000;
    s.sparseDiskActualBytes = 3'100'000'000;
    s.sparseDiskNames = {QStringLiteral("Work")};
    s.mountedRAMDiskCount = 1;
    s.ramDiskTotalBytes = 2'000'000'000;
    s.ramDiskNames = {QStringLiteral("Scratch")};
    s.frozenAppCount = 3;
    s.reclaimedFromFrozenBytes = 2'000'000;
    return s;
}

// Draws the card inside a temporary host, with 12 pixels of margin on each side, so a width of 660
// leaves 636 for the card. The card still belongs to the caller afterwards, but it comes back
// hidden and without a parent.
QImage tst_ZidiVirtualMemoryGaugeCard::render(ZidiVirtualMemoryGaugeCard *card, int width)
{
    // Glass is translucent: draw it on the window ground as a host would.
    auto *host = new ZidiGroundBackground(ZidiProductPalette::deepViolet);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(card);
    layout->addStretch(1);
    // A card that was hidden explicitly, as in the narrow test, would stay hidden when its host is
    // shown.
    card->show();
    host->resize(width, 400);
    host->show();
    // The final height is worked out once the host has its width and is visible. A layout without
    // height-for-width returns -1, and then the size hint is used.
    host->resize(width, layout->heightForWidth(width) > 0 ? layout->heightForWidth(width) : host->sizeHint().height());
    const QImage image = ZidiViewSnapshot::render(host);
    host->hide();
    // Adding the card to the layout made it a child of the host. Callers pass cards that live on
    // the stack, so the card must be detached before the host is deleted, or the host would delete
    // it too.
    card->setParent(nullptr);
    delete host;
    return image;
}

void tst_ZidiVirtualMemoryGaugeCard::cardFromMeasurement_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<QByteArray>("swaps");
    QTest::addColumn<QByteArray>("pressure");
    QTest::addColumn<bool>("crypt");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QColor>("status");

    const QByteArray quiet = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    const QByteArray stalled = "some avg10=40.00 avg60=2.00 avg300=0.00 total=9\nfull avg10=12.00 avg60=0.00 avg300=0.00 total=0\n";
    // Kernel figures are in units of 1024 bytes while the card shows decimal units: 8000000 kB is
    // 8.192 billion bytes, shown as 8.19 GB. Used memory is total minus available, here 2000000
    // kB, giving 2.05 GB and 25%.
    QTest::newRow("no swap")
        << QByteArray("MemTotal: 8000000 kB\nMemAvailable: 6000000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n") << QByteArray()
        << quiet << false << ZidiLanguage(ZidiLanguage::en)
        << QStringList{"STANDBY", "2.05 GB / 8.19 GB (25%)", "0 B (Standby)", "Swap", "0 B / 0 B", "Off", "Off", "0 frozen"}
        << zidiQColor(ZidiGlassTokens::success);
    // Effective memory here is RAM plus swap: 8.192 + 4.096 = 12.288, shown as 12.29 GB. Swap in
    // use is 4000000 - 3000000 = 1000000 kB, which is 1.02 GB and 25%.
    QTest::newRow("swap on dm-crypt")
        << QByteArray("MemTotal: 8000000 kB\nMemAvailable: 2000000 kB\nSwapTotal: 4000000 kB\nSwapFree: 3000000 kB\n")
        << QByteArray("file\t4000000\t1000000\t-2") << quiet << true << ZidiLanguage(ZidiLanguage::tr)
        << QStringList{"AÇIK", "Efektif: 12.29 GB", "Swap", "1.02 GB / 4.10 GB", "25% • dm-crypt", "Kapalı", "0 donuk"}
        << QColor(56, 232, 255);
    // 7900000 of 8000000 kB is 98.75%, shown as 99%, and 1900000 of 2000000 kB of swap is 95%.
    // RAM, swap and stall figures are all high together, so this row doesn't show which of them
    // alone would give the danger colour.
    QTest::newRow("critical pressure")
        << QByteArray("MemTotal: 8000000 kB\nMemAvailable: 100000 kB\nSwapTotal: 2000000 kB\nSwapFree: 100000 kB\n")
        << QByteArray("partition\t2000000\t1900000\t-2") << stalled << false << ZidiLanguage(ZidiLanguage::en)
        << QStringList{"ACTIVE", "8.09 GB / 8.19 GB (99%)", "95% • Plain"} << zidiQColor(ZidiGlassTokens::danger);
}

void tst_ZidiVirtualMemoryGaugeCard::cardFromMeasurement()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(QByteArray, swaps);
    QFETCH(QByteArray, pressure);
    QFETCH(bool, crypt);
    QFETCH(ZidiLanguage, language);
    QFETCH(QStringList, expected);
    QFETCH(QColor, status);

    const ZidiVirtualMemorySummary summary = measured(meminfo, swaps, pressure, crypt);
    QCOMPARE(ZidiVirtualMemoryGaugeCard::statusColor(summary), status);
    ZidiVirtualMemoryGaugeCard card(summary, language, kAccent, ZidiSuiteApp::vozoZodod, {});
    card.resize(640, card.heightForWidth(640) > 0 ? card.heightForWidth(640) : 300);
    const QStringList shown = texts(card);
    // Checks presence only; the order of the expected texts and how often each occurs play no
    // part.
    for (const QString &text : expected)
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" not in ") + shown.join(u'|')));
    // No ZidiRAM here: no buttons.
    QVERIFY(card.actionButtons().isEmpty());
    ZIDI_VERIFY_SNAPSHOT(render(&card, 660), QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
}

// The three texts looked for must be the same in every language row, as they are compared without
// regard to the fetched language. "Swap (2)" takes its number from the swap file count.
void tst_ZidiVirtualMemoryGaugeCard::busyCardLooksRight()
{
    QFETCH(ZidiLanguage, language);
    m_siblings.install(kRAM, "/bin/true");
    ZidiVirtualMemoryGaugeCard card(busySummary(), language, kAccent, ZidiSuiteApp::vozoZodod, {});
    const QStringList shown = texts(card);
    QVERIFY(shown.contains(QStringLiteral("ZidiRAM Live")));
    QVERIFY(shown.contains(QStringLiteral("↓ 2.0 MB"))); // the reclaimed bytes win over the RAM disk's name
    QVERIFY(shown.contains(QStringLiteral("Swap (2)")));
    ZIDI_VERIFY_SNAPSHOT(render(&card, 900), QStringLiteral("busy-") + language.rawValue());
}

// Smart Offload is expected with either the tool or the installed app, Thaw in the rows that have
// the tool and a frozen count above zero, and Disk Lab in the rows with the app installed. The
// lists are compared whole, so button order counts as well.
void tst_ZidiVirtualMemoryGaugeCard::buttonsFollowZidiRAM_data()
{
    QTest::addColumn<bool>("tool");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<qint64>("frozenCount");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("neither") << false << false << qint64(3) << QStringList{};
    QTest::newRow("tool only") << true << false << qint64(3) << QStringList{"Smart Offload", "Thaw (3)"};
    QTest::newRow("installed, nothing frozen") << false << true << qint64(0) << QStringList{"Smart Offload", "Disk Lab"};
    QTest::newRow("both") << true << true << qint64(1) << QStringList{"Smart Offload", "Thaw (1)", "Disk Lab"};
}

void tst_ZidiVirtualMemoryGaugeCard::buttonsFollowZidiRAM()
{
    QFETCH(bool, tool);
    QFETCH(bool, installed);
    QFETCH(qint64, frozenCount);
    QFETCH(QStringList, buttons);
    if (tool)
        m_siblings.installTool(kRAM, "exit 0");
    if (installed)
        m_siblings.install(kRAM, "/bin/true");
    ZidiVirtualMemorySummary summary;
    summary.frozenAppCount = frozenCount;
    ZidiVirtualMemoryGaugeCard card(summary, ZidiLanguage::en, kAccent, ZidiSuiteApp::vozoZodod, {});
    QStringList shown;
    for (const QAbstractButton *button : card.actionButtons())
        shown << button->text();
    QCOMPARE(shown, buttons);
}

// The button column is an index into actionButtons(). With only the tool installed and two frozen
// apps, 0 is Smart Offload and 1 is Thaw.
void tst_ZidiVirtualMemoryGaugeCard::headlessButtonsReport_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("tool");
    QTest::addColumn<bool>("withFeedback");
    QTest::addColumn<QStringList>("messages");
    // The bus always has a summary; the card's own texts stand in only for an empty one.
    QTest::newRow("offload, silent success") << 0 << QByteArray("exit 0") << true
                                             << QStringList{"zidiram-cli completed."};
    QTest::newRow("thaw, silent success") << 1 << QByteArray("exit 0") << true << QStringList{"zidiram-cli completed."};
    QTest::newRow("offload, own summary") << 0 << QByteArray("echo '{\"message\":\"Moved 1.2 GB\"}'") << true
                                          << QStringList{"Moved 1.2 GB"};
    QTest::newRow("failure reports its summary") << 0 << QByteArray("echo 'no pools' >&2; exit 2") << true
                                                 << QStringList{"no pools"};
    QTest::newRow("without feedback nothing") << 0 << QByteArray("exit 0") << false << QStringList{};
}

void tst_ZidiVirtualMemoryGaugeCard::headlessButtonsReport()
{
    QFETCH(int, button);
    QFETCH(QByteArray, tool);
    QFETCH(bool, withFeedback);
    QFETCH(QStringList, messages);
    const QString ran = m_siblings.environment().root() + QStringLiteral("/ran");
    // A file left from an earlier row would satisfy the wait for the tool at once.
    QFile::remove(ran);
    m_siblings.installTool(kRAM, "echo \"$@\" > '" + QFile::encodeName(ran) + "'\n" + tool);
    // The feedback lambda holds a reference to this list, which therefore has to outlive the card
    // and the running tool.
    QStringList got;
    ZidiVirtualMemorySummary summary;
    summary.frozenAppCount = 2;
    auto card = std::make_unique<ZidiVirtualMemoryGaugeCard>(
        summary, ZidiLanguage::en, kAccent, ZidiSuiteApp::vozoZodod,
        withFeedback ? ZidiVirtualMemoryGaugeCard::Feedback([&got](const QString &text) { got << text; })
                     : ZidiVirtualMemoryGaugeCard::Feedback());
    card->actionButtons().at(button)->click();
    // The card may go; the outcome still arrives.
    card.reset();
    // In the row without feedback the expected list is empty and matches from the start, so this
    // wait is what shows that the tool was launched at all.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ran), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(got, messages, 15000);
    QCOMPARE(zidiReadFile(ran).trimmed(), button == 0 ? QByteArray("offload --mode gentle --json") : QByteArray("thaw --all --json"));
}

// Clicking Disk Lab while the peer runs must deliver exactly one command to it. The card is built
// with zidiNotes, unlike the other tests, to show that the command's source is the app passed to
// the constructor.
void tst_ZidiVirtualMemoryGaugeCard::diskLabWakesTheRunningApp()
{
    m_siblings.install(kRAM, "/bin/true");
    QVERIFY(m_siblings.startPeer(kRAM));
    ZidiVirtualMemoryGaugeCard card(ZidiVirtualMemorySummary(), ZidiLanguage::en, kAccent, ZidiSuiteApp::zidiNotes, {});
    QCOMPARE(card.actionButtons().constLast()->text(), QStringLiteral("Disk Lab"));
    card.actionButtons().constLast()->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_siblings.recordedCommands().size(), 1, 15000);
    const ZidiSuiteCommandEnvelope received = m_siblings.recordedCommands().constFirst();
    QCOMPARE(received.kind(), ZidiSuiteCommandKind(ZidiSuiteCommandKind::ramOpenDiskLab));
    QCOMPARE(received.sourceApp(), ZidiSuiteApp(ZidiSuiteApp::zidiNotes));
}

void tst_ZidiVirtualMemoryGaugeCard::sumsSaturate()
{
    // Figures from another process's file at the edge of 64 bits: no
    // overflow, no negative totals.
    ZidiVirtualMemorySummary s;
    s.physicalTotalBytes = std::numeric_limits<qint64>::max();
    s.physicalUsedBytes = std::numeric_limits<qint64>::max();
    s.swapTotalBytes = std::numeric_limits<qint64>::max();
    s.swapUsedBytes = -5;
    s.activeDiskPoolCount = 1;
    s.diskPoolVirtualBytes = std::numeric_limits<qint64>::max();
    s.diskPoolActualDiskBytes = std::numeric_limits<qint64>::max();
    s.ramDiskTotalBytes = std::numeric_limits<qint64>::max();
    s.mountedRAMDiskCount = 1;
    ZidiVirtualMemoryGaugeCard card(s, ZidiLanguage::en, kAccent, ZidiSuiteApp::vozoZodod, {});
    card.resize(700, 300);
    const QStringList shown = texts(card);
    QVERIFY2(!shown.join(u'|').contains(QRegularExpression(QStringLiteral("-\\d"))), qPrintable(shown.join(u'|')));
    // The largest qint64 is about 9.22e18 bytes, or 9223372.04 TB. RAM alone already reaches it,
    // so adding swap must leave the effective total at that value instead of wrapping round.
    QVERIFY(shown.contains(QStringLiteral("Effective: 9223372.04 TB")));
    // RAM and the disk pool are the two pairs whose used and total figures are both set to the
    // maximum.
    QCOMPARE(shown.count(QStringLiteral("9223372.04 TB / 9223372.04 TB (100%)")), 2);
    for (const ZidiProgressTrack *gauge : card.gauges())
        QVERIFY(gauge->currentFillWidth() <= gauge->width());
}

// Installs both the app and the tool, and uses a summary with three frozen apps, so the title row
// has to compete with the full set of buttons.
void tst_ZidiVirtualMemoryGaugeCard::narrowCardPutsButtonsUnderTheTitle()
{
    m_siblings.install(kRAM, "/bin/true");
    m_siblings.installTool(kRAM, "exit 0");
    ZidiVirtualMemoryGaugeCard card(busySummary(), ZidiLanguage::tr, kAccent, ZidiSuiteApp::vozoZodod, {});
    card.resize(900, 400);
    card.show();
    // Polling keeps the event loop running, which lets pending show, resize and layout events be
    // handled before the check gives up.
    QTRY_VERIFY(card.buttonsBesideTitle());
    card.resize(380, 600);
    QTRY_VERIFY(!card.buttonsBesideTitle());
    card.hide();
    // A host width of 400 leaves the card 376 pixels after margins, close to the 380 at which the
    // buttons were just seen to move below the title.
    ZIDI_VERIFY_SNAPSHOT(render(&card, 400), QStringLiteral("narrow-tr"));
}

// The test class is declared in a .cpp file, so its generated moc code has to be included after
// the declaration; without it the class's meta-object would be undefined at link time.
QTEST_MAIN(tst_ZidiVirtualMemoryGaugeCard)
#include "tst_ZidiVirtualMemoryGaugeCard.moc"
