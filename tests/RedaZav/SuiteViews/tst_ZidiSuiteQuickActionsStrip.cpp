/*
 * Tests the row of quick-action chips against siblings made real for the test: desktop entries,
 * shell-script tools and listening processes on a private bus. Which siblings can be reached
 * decides which chips appear. A clicked chip then either runs a sibling's command-line tool and
 * reports its outcome later, or writes a command file, brings the sibling up and reports at once.
 * The messages come back through the callback given to the strip, and the tests compare them with
 * what the tool, the file or the bus really received. The fixture is shared by the whole class and
 * emptied before each test function and row.
 */
#include "RedaZav/SuiteViews/ZidiSuiteQuickActionsStrip.h"

#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SuiteViews/ZidiTintedCapsule.h"
#include "SuiteSiblingsFixture.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

const ZidiSuiteApp kRAM = ZidiSuiteApp::zidiRAM;
const ZidiSuiteApp kKill = ZidiSuiteApp::zidiKill;
const ZidiSuiteApp kPulse = ZidiSuiteApp::zidiPulse;

// Sets just the frozen count, which feeds the number in the thaw chip; 0 makes that chip
// disappear.
ZidiVirtualMemorySummary frozen(qint64 count)
{
    ZidiVirtualMemorySummary summary;
    summary.frozenAppCount = count;
    return summary;
}

// Sets just the problem count, which feeds the number in the kill chip and its emphasis.
ZidiKillLiveStatus problems(qint64 count)
{
    ZidiKillLiveStatus status;
    status.problematicCount = count;
    return status;
}

// Keeps the order of the chips, so a comparison with a list also checks their order.
QStringList titles(const ZidiSuiteQuickActionsStrip &strip)
{
    QStringList shown;
    for (const ZidiTintedCapsule *chip : strip.chips())
        shown << chip->text();
    return shown;
}

// Matches the whole text, including a count such as "(2)", and returns null if there is no such
// chip.
ZidiTintedCapsule *chipTitled(const ZidiSuiteQuickActionsStrip &strip, const QString &title)
{
    for (ZidiTintedCapsule *chip : strip.chips()) {
        if (chip->text() == title)
            return chip;
    }
    return nullptr;
}

// Bits that can be combined: a desktop entry, a command-line tool, or both. 0 leaves the sibling
// out of reach.
enum Reach { installed = 1, tool = 2 };

} // namespace

Q_DECLARE_METATYPE(ZidiSuiteApp)

// The strip over real siblings: desktop entries, tools, a listening peer.
class tst_ZidiSuiteQuickActionsStrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls init() before each data row as well, so entries, tools and commands of one row
    // cannot make chips appear in the next.
    void init() { m_siblings.reset(); }
    void cleanupTestCase() { m_siblings.reset(); }
    void chipsFollowTheInputs_data();
    void chipsFollowTheInputs();
    void wheelScrollsTheRow_data();
    void wheelScrollsTheRow();
    void stripLooksRight_data();
    void stripLooksRight();
    void headlessResult_data();
    void headlessResult();
    void headlessResultOutlivesTheStrip();
    void commandFileToRunningSibling_data();
    void commandFileToRunningSibling();
    void commandFileStartsInstalledSibling();
    void commandFileFailures_data();
    void commandFileFailures();

private:
    void reach(ZidiSuiteApp app, int how);

    SuiteSiblingsFixture m_siblings;
};

void tst_ZidiSuiteQuickActionsStrip::initTestCase()
{
    // Qt opens the session bus connection on first use and keeps it for the process. The private
    // bus must therefore be in the environment before anything else here asks for it.
    QVERIFY(m_siblings.start());
    ZidiViewSnapshot::prepareApplication();
}

// Makes a sibling reachable in the ways given by the Reach bits. The entry and the tool do nothing
// and succeed, since the tests using this care about the presence of chips and not about what a
// click starts.
void tst_ZidiSuiteQuickActionsStrip::reach(ZidiSuiteApp app, int how)
{
    if (how & installed)
        m_siblings.install(app, "/bin/true");
    if (how & tool)
        m_siblings.installTool(app, "exit 0");
}

void tst_ZidiSuiteQuickActionsStrip::chipsFollowTheInputs_data()
{
    QTest::addColumn<ZidiSuiteApp>("currentApp");
    // Reach bits in the fixed order kRAM, kKill, kPulse.
    QTest::addColumn<QList<int>>("reachRAMKillPulse");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<qint64>("frozenCount");
    QTest::addColumn<qint64>("problemCount");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("killEmphasized");

    const ZidiLanguage en = ZidiLanguage::en;
    const ZidiLanguage tr = ZidiLanguage::tr;
    // Counts alone make no chips: 3 frozen apps and 2 problems are given, yet no sibling can act
    // on them.
    QTest::newRow("nothing reachable") << ZidiSuiteApp(ZidiSuiteApp::vozoZodod) << QList<int>{0, 0, 0} << false
                                       << qint64(3) << qint64(2) << en << QStringList{} << false;
    // The app that hosts the strip gets no chips for itself, however well it can be reached.
    QTest::newRow("only the host itself") << kRAM << QList<int>{installed | tool, 0, 0} << false << qint64(3)
                                          << qint64(0) << en << QStringList{} << false;
    // With a frozen count of 0 the thaw chip is missing, while the kill chip stays, without a
    // number and without emphasis.
    QTest::newRow("all installed, studio bar, no figures")
        << ZidiSuiteApp(ZidiSuiteApp::vozoZodod) << QList<int>{installed, installed, installed} << false << qint64(0)
        << qint64(0) << en
        << QStringList{"Smart RAM Offload", "Virtual Disk Lab", "Kill Frozen", "Target Window", "Quick Kill HUD",
                       "24h Usage", "Pulse HUD", "Thermals & Fan"}
        << false;
    // A tool is enough to make a sibling's group appear, without a desktop entry. The compact form
    // leaves out the disk lab, 24h usage and thermals chips; the next row shows that it is not the
    // missing entry that hides them.
    QTest::newRow("tools only, compact, counts")
        << ZidiSuiteApp(ZidiSuiteApp::vozoZodod) << QList<int>{tool, tool, tool} << true << qint64(3) << qint64(2) << en
        << QStringList{"Smart RAM Offload", "Thaw Apps (3)", "Kill Frozen (2)", "Target Window", "Quick Kill HUD",
                       "Pulse HUD"}
        << true;
    // The host's own group is left out, so the frozen count of 3 shows nowhere. The last sibling
    // has just a tool and still gets both of its chips in the wide form.
    QTest::newRow("Turkish, host is the memory app")
        << kRAM << QList<int>{installed, installed, tool} << false << qint64(3) << qint64(2) << tr
        << QStringList{"Donmuşları Öldür (2)", "Pencere Hedefle", "Hızlı Öldür HUD", "24s Analiz", "Pulse HUD",
                       "Sıcaklık & Fan"}
        << true;
    // The host kPulse is installed but skipped as host and kRAM is out of reach, which leaves the
    // middle group alone.
    QTest::newRow("only the process killer") << kPulse << QList<int>{0, tool, installed} << true << qint64(0)
                                             << qint64(0) << tr
                                             << QStringList{"Donmuşları Öldür", "Pencere Hedefle", "Hızlı Öldür HUD"}
                                             << false;
}

void tst_ZidiSuiteQuickActionsStrip::chipsFollowTheInputs()
{
    QFETCH(ZidiSuiteApp, currentApp);
    QFETCH(QList<int>, reachRAMKillPulse);
    QFETCH(bool, compact);
    QFETCH(qint64, frozenCount);
    QFETCH(qint64, problemCount);
    QFETCH(ZidiLanguage, language);
    QFETCH(QStringList, expected);
    QFETCH(bool, killEmphasized);

    // The siblings must be in place before the strip is built, since the constructor already makes
    // the chips.
    reach(kRAM, reachRAMKillPulse.at(0));
    reach(kKill, reachRAMKillPulse.at(1));
    reach(kPulse, reachRAMKillPulse.at(2));
    ZidiSuiteQuickActionsStrip strip(currentApp, frozen(frozenCount), problems(problemCount), language, compact, {});
    // Compares texts and order at once.
    QCOMPARE(titles(strip), expected);
    QCOMPARE(strip.isEmptyStrip(), expected.isEmpty());
    if (expected.isEmpty()) {
        // Takes no room at all.
        QCOMPARE(strip.sizeHint().height(), 0);
        QCOMPARE(strip.maximumHeight(), 0);
        return;
    }
    const ZidiTintedCapsule *kill = nullptr;
    for (const ZidiTintedCapsule *chip : strip.chips()) {
        // Only the start of the text is compared, because a count may follow it, and both
        // languages occur in the table. Each row that gets this far has such a chip.
        if (chip->text().startsWith(QStringLiteral("Kill Frozen")) || chip->text().startsWith(QStringLiteral("Donmuşları Öldür")))
            kill = chip;
    }
    QVERIFY(kill);
    // Emphasis, which goes with a problem count above 0, means a white text and a fill of 0.30
    // instead of 0.14.
    QCOMPARE(kill->look().foreground == QColor(Qt::white), killEmphasized);
    QCOMPARE(kill->look().fillOpacity, killEmphasized ? 0.30 : 0.14);

    // New figures rebuild the chips; a sibling that goes away is gone on the next show.
    strip.setKillStatus(std::nullopt);
    QVERIFY(!titles(strip).contains(QStringLiteral("Kill Frozen (2)")));
    // Removes entries and tools behind the strip's back. The strip does not have to notice at
    // once, but showing it must look again and find nothing.
    m_siblings.reset();
    strip.show();
    QVERIFY(strip.isEmptyStrip());
}

// A row wider than the strip: a vertical wheel (a mouse's notches or a
// touchpad's pixels) moves it sideways as far as it goes; at an end the
// event is left unaccepted, so it goes on to the page around the strip.
void tst_ZidiSuiteQuickActionsStrip::wheelScrollsTheRow_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<QPoint>("pixels");
    QTest::addColumn<bool>("fromTheEnd");
    // Pixels the row moves to the right; with "anyRightward", just some.
    QTest::addColumn<int>("moved");
    QTest::addColumn<bool>("anyRightward");
    // The distance for one wheel notch, an angle of 120: with the usual setting of 3 lines that is
    // 3 * 20 = 60 px.
    const int notch = QApplication::wheelScrollLines() * 20;
    // Turning the wheel down gives a negative angle and moves the row to the right, so the
    // expected movement has the opposite sign.
    QTest::newRow("wheel down") << QPoint(0, -120) << QPoint() << false << notch << false;
    QTest::newRow("wheel up from the end") << QPoint(0, 120) << QPoint() << true << -notch << false;
    QTest::newRow("wheel up at the start") << QPoint(0, 120) << QPoint() << false << 0 << false;
    QTest::newRow("wheel down at the end") << QPoint(0, -120) << QPoint() << true << 0 << false;
    // The pixel figure wins over the angle. With 3 lines per notch the angle of 48 would give 48 /
    // 120 * 60 = 24 px, not the 25 asked for.
    QTest::newRow("touchpad") << QPoint(0, -48) << QPoint(0, -25) << false << 25 << false;
    // How far a sideways wheel goes is not pinned down, just that the row moves to the right.
    QTest::newRow("sideways wheel") << QPoint(-120, 0) << QPoint() << false << 0 << true;
}

void tst_ZidiSuiteQuickActionsStrip::wheelScrollsTheRow()
{
    QFETCH(QPoint, angle);
    QFETCH(QPoint, pixels);
    QFETCH(bool, fromTheEnd);
    QFETCH(int, moved);
    QFETCH(bool, anyRightward);
    // The three groups together make a row wider than the 400 px the strip gets below, without
    // which there would be nothing to scroll.
    for (const ZidiSuiteApp app : {kRAM, kKill, kPulse})
        reach(app, installed);
    ZidiSuiteQuickActionsStrip strip(ZidiSuiteApp::vozoZodod, frozen(3), problems(2), ZidiLanguage::en, false, {});
    strip.resize(400, strip.sizeHint().height());
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    auto *area = strip.findChild<QScrollArea *>();
    QScrollBar *bar = area->horizontalScrollBar();
    // Waits for the layout, and asks for more than two notches of room so that a single notch from
    // either end is not cut short by the other.
    QTRY_VERIFY(bar->maximum() > 2 * QApplication::wheelScrollLines() * 20);
    if (fromTheEnd)
        bar->setValue(bar->maximum());
    // Read after the jump to the end, so that the jump does not count as movement.
    const int before = strip.scrollOffset();

    const QPointF at(area->viewport()->rect().center());
    // Sent to the viewport, the widget under the pointer when a user turns the wheel over the row.
    // sendEvent() delivers it before returning, so the offset can be read right after.
    QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
    if (anyRightward) {
        QVERIFY(strip.scrollOffset() > before);
        return;
    }
    QCOMPARE(strip.scrollOffset() - before, moved);
    // Accepted exactly when the row moved; an ignored event is what lets a surrounding page
    // scroll.
    QCOMPARE(wheel.isAccepted(), moved != 0);
}

void tst_ZidiSuiteQuickActionsStrip::stripLooksRight_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<bool>("compact");
    for (const bool compact : {false, true}) {
        // The explicit ZidiLanguage objects give the braced list one element type that the loop
        // can deduce.
        for (const ZidiLanguage language : {ZidiLanguage(ZidiLanguage::en), ZidiLanguage(ZidiLanguage::tr)})
            QTest::addRow("%s-%s", compact ? "compact" : "studio", qPrintable(language.rawValue()))
                << language << compact;
    }
}

void tst_ZidiSuiteQuickActionsStrip::stripLooksRight()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(bool, compact);
    // Desktop entries alone are enough for the full set of chips, so the pictures need no tools.
    for (const ZidiSuiteApp app : {kRAM, kKill, kPulse})
        reach(app, installed);
    ZidiGroundBackground host(ZidiProductPalette::deepCoral);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(10, 10, 10, 10);
    // The layout hands the strip to the host, which deletes it. Counts of 3 and 2 put the thaw
    // chip and the emphasised kill chip into the picture.
    auto *strip = new ZidiSuiteQuickActionsStrip(ZidiSuiteApp::vozoZodod, frozen(3), problems(2), language, compact, {});
    layout->addWidget(strip);
    layout->addStretch(1);
    host.resize(compact ? 620 : 1120, compact ? 50 : 60);
    // Builds the same name as the data tag, so each combination of form and language has its own
    // picture.
    ZIDI_VERIFY_SNAPSHOT(&host, QStringLiteral("%1-%2").arg(compact ? "compact" : "studio", language.rawValue()));
}

void tst_ZidiSuiteQuickActionsStrip::headlessResult_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("tool");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("arguments");

    // A tool that ends well and prints nothing gets a stock message made from its name. The
    // arguments column holds the command line the chip must have used.
    QTest::newRow("silent success") << "Smart RAM Offload" << QByteArray("exit 0") << ZidiLanguage(ZidiLanguage::en)
                                    << "zidiram-cli completed." << QByteArray("offload --mode gentle --json");
    // The stock message stays in English although the chip's text is Turkish.
    QTest::newRow("silent success, Turkish") << "Donukları Uyandır (3)" << QByteArray("exit 0")
                                             << ZidiLanguage(ZidiLanguage::tr) << "zidiram-cli completed."
                                             << QByteArray("thaw --all --json");
    // A "summary" entry in the JSON the tool prints replaces the stock message.
    QTest::newRow("the tool's own summary") << "Kill Frozen (2)"
                                            << QByteArray("echo '{\"summary\":\"Ended 2 frozen apps\"}'")
                                            << ZidiLanguage(ZidiLanguage::en) << "Ended 2 frozen apps"
                                            << QByteArray("kill-frozen --json");
    // On a non-zero exit code the message is what the tool wrote to its error output.
    QTest::newRow("failure says why") << "Smart RAM Offload" << QByteArray("echo 'pool busy' >&2; exit 3")
                                      << ZidiLanguage(ZidiLanguage::en) << "pool busy"
                                      << QByteArray("offload --mode gentle --json");
    // The empty script makes the test install a desktop entry instead of a tool. The chip is
    // there, but a click can only report that neither a tool nor a running app was found.
    QTest::newRow("no tool, not running") << "Smart RAM Offload" << QByteArray() << ZidiLanguage(ZidiLanguage::en)
                                          << "ZidiRAM CLI not found and app is not running in background."
                                          << QByteArray();
}

void tst_ZidiSuiteQuickActionsStrip::headlessResult()
{
    QFETCH(QString, chip);
    QFETCH(QByteArray, tool);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, expected);
    QFETCH(QByteArray, arguments);

    const QString argumentsFile = m_siblings.environment().root() + QStringLiteral("/tool-arguments");
    // The file lies outside the folders that reset() clears, so an earlier row's arguments would
    // otherwise still be there to compare with.
    QFile::remove(argumentsFile);
    // Both siblings get the same script, so a row may name a chip of either one. The script first
    // writes its arguments to the file and then runs the row's own part, which may exit early.
    for (const ZidiSuiteApp app : {kRAM, kKill}) {
        if (tool.isEmpty())
            m_siblings.install(app, "/bin/true");
        else
            m_siblings.installTool(app, "echo \"$@\" > '" + QFile::encodeName(argumentsFile) + "'\n" + tool);
    }
    QStringList messages;
    ZidiSuiteQuickActionsStrip strip(ZidiSuiteApp::vozoZodod, frozen(3), problems(2), language, false,
                                     [&messages](const QString &message) { messages << message; });
    ZidiTintedCapsule *button = chipTitled(strip, chip);
    QVERIFY(button);
    button->click();
    QVERIFY(messages.isEmpty()); // the click returns before the tool ends
    // The result needs the event loop and a child process, hence the wait. Comparing the whole
    // list also catches a message that arrives together with another.
    QTRY_COMPARE_WITH_TIMEOUT(messages, QStringList{expected}, 15000);
    // The row without a tool has no arguments to compare. trimmed() drops the newline that echo
    // adds.
    if (!arguments.isEmpty())
        QCOMPARE(zidiReadFile(argumentsFile).trimmed(), arguments);
}

// The strip may be destroyed while a tool it started is still running, for example when its window
// closes. The message must still arrive, so it cannot depend on the strip being alive.
void tst_ZidiSuiteQuickActionsStrip::headlessResultOutlivesTheStrip()
{
    // Its existence is the signal; a leftover gate file would let the tool finish before the strip
    // is gone.
    const QString gate = m_siblings.environment().root() + QStringLiteral("/gate");
    QFile::remove(gate);
    // The tool waits until the test lets it finish.
    m_siblings.installTool(kRAM, "while [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done\nexit 0");
    QStringList messages;
    auto strip = std::make_unique<ZidiSuiteQuickActionsStrip>(ZidiSuiteApp::vozoZodod, std::nullopt, std::nullopt,
                                                              ZidiLanguage::en, true,
                                                              [&messages](const QString &message) { messages << message; });
    chipTitled(*strip, QStringLiteral("Smart RAM Offload"))->click();
    // Destroys the strip while the script is still held at the gate. Opening the gate only
    // afterwards fixes the order: the result cannot come before the destruction.
    strip.reset();
    zidiWriteFile(gate, "go");
    // The callback writes to a local list by reference, so the test stays here until it has run or
    // the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(messages, QStringList{"zidiram-cli completed."}, 15000);
}

void tst_ZidiSuiteQuickActionsStrip::commandFileToRunningSibling_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<ZidiSuiteApp>("target");
    QTest::addColumn<QString>("kind");
    // True for the chips that open a window of the sibling, which must then come to the front; the
    // targeter and the two HUD chips leave it where it is.
    QTest::addColumn<bool>("front");
    QTest::addColumn<QString>("message");
    QTest::newRow("disk lab") << "Virtual Disk Lab" << kRAM << "ramOpenDiskLab" << true << "Opening ZidiRAM Virtual Disk Lab";
    QTest::newRow("target window") << "Target Window" << kKill << "killOpenCrosshair" << false
                                   << "ZidiKill window targeter activated";
    QTest::newRow("quick kill HUD") << "Quick Kill HUD" << kKill << "killToggleQuickHUD" << false
                                    << "Toggled ZidiKill Quick HUD";
    QTest::newRow("24h usage") << "24h Usage" << kKill << "killOpenAnalytics24h" << true << "Opening ZidiKill 24h Analytics";
    QTest::newRow("pulse HUD") << "Pulse HUD" << kPulse << "pulseToggleHUD" << false << "Toggled ZidiPulse Floating HUD";
    QTest::newRow("thermals") << "Thermals & Fan" << kPulse << "pulseOpenThermalsPower" << true
                              << "Opening ZidiPulse Thermals & Power";
}

void tst_ZidiSuiteQuickActionsStrip::commandFileToRunningSibling()
{
    QFETCH(QString, chip);
    QFETCH(ZidiSuiteApp, target);
    QFETCH(QString, kind);
    QFETCH(bool, front);
    QFETCH(QString, message);

    // This process is the running sibling: the command file stays for it to
    // read, and a bring-to-front reaches it as Activate.
    m_siblings.install(target, "/bin/true");
    ZidiActivationCatcher catcher;
    // Claims the sibling's bus name for this process, which is what makes the app count as
    // running.
    QVERIFY(m_siblings.actAs(target, &catcher));
    // Whatever happens below, the next test meets a sibling that is not running.
    const auto stop = qScopeGuard([&] { m_siblings.stopActing(target); });
    QStringList messages;
    ZidiSuiteQuickActionsStrip strip(ZidiSuiteApp::vozoZodod, std::nullopt, std::nullopt, ZidiLanguage::en, false,
                                     [&messages](const QString &text) { messages << text; });
    ZidiTintedCapsule *button = chipTitled(strip, chip);
    QVERIFY(button);
    button->click();
    // Read without waiting: for a running sibling the message is there when click() returns.
    QCOMPARE(messages, QStringList{message});
    // Reads the command back from the bus folder as the target would, to check what was written
    // and not just the message.
    const auto pending = ZidiSuiteCommandBus::shared().peekPendingCommand(target, QDateTime::currentDateTimeUtc(), 25);
    QVERIFY(pending);
    QCOMPARE(pending->kind().rawValue(), kind);
    QCOMPARE(pending->sourceApp(), ZidiSuiteApp(ZidiSuiteApp::vozoZodod));
    // These chips carry nothing beyond the kind of command.
    QVERIFY(!pending->payload() && !pending->targetName() && !pending->targetPID());
    // The Activate call reaches this process through its event loop, so its arrival has to be
    // awaited.
    if (front)
        QTRY_COMPARE(catcher.activations, 1);
    else {
        // A round trip on the bus: an Activate sent before it would have arrived.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(target.bundleIdentifier());
        // Lets a call that has already arrived run its slot, so that the zero below means that
        // none was sent.
        QCoreApplication::processEvents();
        QCOMPARE(catcher.activations, 0);
    }
}

void tst_ZidiSuiteQuickActionsStrip::commandFileStartsInstalledSibling()
{
    // Installed, not running: the file is written, then the app is started
    // and consumes it. And a running peer in its own process gets the next one.
    m_siblings.installPeer(kKill);
    QStringList messages;
    ZidiSuiteQuickActionsStrip strip(ZidiSuiteApp::vozoZodod, std::nullopt, std::nullopt, ZidiLanguage::tr, false,
                                     [&messages](const QString &text) { messages << text; });
    chipTitled(strip, QStringLiteral("Pencere Hedefle"))->click();
    // The message is there at once, before the started process has had time to read the command.
    QCOMPARE(messages, QStringList{"ZidiKill pencere hedefleme nişangahı açıldı"});
    // The peer is a separate process that writes each command to the record file; one entry shows
    // that it started and found the command waiting.
    QTRY_COMPARE_WITH_TIMEOUT(m_siblings.recordedCommands().size(), 1, 15000);
    QCOMPARE(m_siblings.recordedCommands().constFirst().kind(), ZidiSuiteCommandKind(ZidiSuiteCommandKind::killOpenCrosshair));
    // The peer takes the file away when it has read the command, so the same command is not left
    // for a later start.
    QTRY_VERIFY(!QFile::exists(ZidiSuiteCommandBus::shared().commandFilePath(kKill)));

    // Clears the first command, so the count of 1 below is the second one. startPeer() also waits
    // for "ready" in this file, and an old line would end that wait too early.
    QFile::remove(m_siblings.recordPath());
    QVERIFY(m_siblings.startPeer(kPulse));
    m_siblings.install(kPulse, "/bin/true");
    // The strip was built before this sibling could be reached and has no chip for it yet;
    // chipTitled() would return null.
    strip.rebuild();
    chipTitled(strip, QStringLiteral("Pulse HUD"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_siblings.recordedCommands().size(), 1, 15000);
    // The running peer got the command, as the entry installed for the app starts nothing that
    // could record one.
    QCOMPARE(m_siblings.recordedCommands().constFirst().kind(), ZidiSuiteCommandKind(ZidiSuiteCommandKind::pulseToggleHUD));
}

void tst_ZidiSuiteQuickActionsStrip::commandFileFailures_data()
{
    QTest::addColumn<QByteArray>("exec");
    QTest::addColumn<bool>("blockFolder");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("fileWritten");
    // The command cannot be written, so the message tells of the failed sending and no file may
    // exist.
    QTest::newRow("commands folder blocked") << QByteArray("/bin/true") << true << ZidiLanguage(ZidiLanguage::en)
                                             << "Failed to send command to ZidiKill." << false;
    QTest::newRow("commands folder blocked, Turkish") << QByteArray("/bin/true") << true << ZidiLanguage(ZidiLanguage::tr)
                                                      << "ZidiKill uygulamasına komut gönderilemedi." << false;
    // The file is written before the start is tried, so it remains even though the program does
    // not exist, and the message names the failed start instead.
    QTest::newRow("program cannot start") << QByteArray("/nonexistent/zidikill") << false
                                          << ZidiLanguage(ZidiLanguage::en) << "Could not start ZidiKill" << true;
    QTest::newRow("program cannot start, Turkish") << QByteArray("/nonexistent/zidikill") << false
                                                   << ZidiLanguage(ZidiLanguage::tr) << "ZidiKill başlatılamadı" << true;
}

void tst_ZidiSuiteQuickActionsStrip::commandFileFailures()
{
    QFETCH(QByteArray, exec);
    QFETCH(bool, blockFolder);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, message);
    QFETCH(bool, fileWritten);

    // The tool keeps the group visible once the entry is gone.
    m_siblings.install(kKill, exec);
    const QString commands = ZidiSuiteCommandBus::shared().commandsDirectory();
    // A plain file takes the place of the commands folder, so creating the folder fails. Its
    // parent has to exist first; reset() removes the file again before the next row.
    if (blockFolder) {
        QDir().mkpath(QFileInfo(commands).path());
        zidiWriteFile(commands, "a file where the folder should be");
    }
    QStringList messages;
    ZidiSuiteQuickActionsStrip strip(ZidiSuiteApp::vozoZodod, std::nullopt, std::nullopt, language, true,
                                     [&messages](const QString &text) { messages << text; });
    // Picked by position because the text depends on the language. Just kKill can be reached, so
    // its compact group is the whole row and index 1 is its second chip.
    strip.chips().at(1)->click(); // Target Window
    QCOMPARE(messages, QStringList{message});
    // The path is asked for on disk, independent of the message, to tell a failed write from a
    // failed start.
    QCOMPARE(QFileInfo::exists(ZidiSuiteCommandBus::shared().commandFilePath(kKill)), fileWritten);
}

QTEST_MAIN(tst_ZidiSuiteQuickActionsStrip)
#include "tst_ZidiSuiteQuickActionsStrip.moc"
