/*
 * Exercises the publishing, listing and clearing of live tiles, the notifications sent over D-Bus,
 * and the choice of a dock drop target. initTestCase() starts a private session bus and points the
 * environment at it before the first connection is made; init() then empties the telemetry folder
 * before each test. Tile tests publish through the bus object or write raw files, then compare the
 * ids that readLiveTiles() returns. Notification tests count observer callbacks while the event
 * loop runs, using either this process or a peer program as the sender. The drop target test is
 * plain geometry and needs neither files nor a bus.
 */
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

// dockDropTarget_data() has columns of this type, and Qt Test carries column values through the
// metatype system.
Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

// The peer program that runPeer() and the notification test start. The macro has to expand to a
// string literal.
const QString kPeer = QStringLiteral(ZIDI_SUITE_PEER);

// The app's raw value serves as the tile's id, which lets idsOf() show the apps in listing order.
// By default the pid is the test's own, so the writer counts as alive unless a test passes another
// one.
ZidiLiveActivityTile tileOf(ZidiSuiteApp app, const QDateTime &when, qint64 priority, qint32 pid = qint32(::getpid()))
{
    return ZidiLiveActivityTile(app, when, pid, app.rawValue(), app.rawValue(), QStringLiteral("1"), std::nullopt,
                                std::nullopt, std::nullopt, ZidiLiveActivityTile::Tone::neutral, priority);
}

QStringList idsOf(const QList<ZidiLiveActivityTile> &tiles)
{
    QStringList ids;
    for (const ZidiLiveActivityTile &tile : tiles)
        ids << tile.id();
    return ids;
}

// Runs the peer behind a wrapper command: the first entry of `prefix` is the program, followed by
// its remaining entries, the peer's path and then `arguments`. The prefix must therefore not be
// empty. A result of -1 means a crash or no end within 30 seconds, and cannot be mistaken for a
// real exit code, which is never negative here.
int runPeer(const QStringList &arguments, const QStringList &prefix)
{
    QProcess peer;
    // Lets the peer's own messages appear in the test's output.
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(prefix.first(), prefix.mid(1) + QStringList{kPeer} + arguments);
    if (!peer.waitForFinished(30000))
        return -1;
    return peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1;
}

} // namespace

// The telemetry files and notifications with real processes: children whose
// pids go stale, a second process posting on the test's own session bus.
class tst_ZidiSuiteTelemetryBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void tileListedWhileItsWriterLives();
    void processOfAnotherUserCountsAsAlive();
    void filesArePrivate();
    void publishWritesNothingItCannotEncode();
    void tileOrder();
    void listingSkipsWhatIsNoTile();
    void clearRemovesOnlyThatTile();
    void notificationsFromAnotherProcess();
    void dockDropTarget_data();
    void dockDropTarget();

private:
    // Members are destroyed in reverse order, so the private bus goes before the environment that
    // holds its address.
    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
};

void tst_ZidiSuiteTelemetryBus::initTestCase()
{
    QVERIFY(m_bus.start());
    // Has to come before the first sessionBus() call, because Qt opens that connection once and
    // keeps it. Setting it later would leave the test on whatever bus the address named before.
    m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void tst_ZidiSuiteTelemetryBus::init()
{
    // A bus built without arguments uses the same folder here as in the tests, so tiles from one
    // test cannot show up in another's listing.
    QDir(ZidiSuiteTelemetryBus().baseDirectory()).removeRecursively();
}

void tst_ZidiSuiteTelemetryBus::tileListedWhileItsWriterLives()
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(child.waitForStarted());
    const ZidiSuiteTelemetryBus bus;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The tile names the child as its writer, so its fate hangs on a process the test can end at
    // will.
    bus.publishLiveTile(tileOf(ZidiSuiteApp::zidiMusic, now, 50, qint32(child.processId())), false);
    QCOMPARE(idsOf(bus.readLiveTiles(now, 25.0)), QStringList{"ZidiMusic"});
    child.kill();
    // Waiting also reaps the child. Until then its pid would still exist as a zombie, and a signal
    // probe would find it.
    QVERIFY(child.waitForFinished());
    // Stale at once, though its time is current; the file stays.
    QCOMPARE(bus.readLiveTiles(now, 25.0).size(), 0);
    QVERIFY(QFile::exists(bus.liveTilePath(ZidiSuiteApp::zidiMusic)));
}

void tst_ZidiSuiteTelemetryBus::processOfAnotherUserCountsAsAlive()
{
    if (::getuid() != 0) {
        // Probing init from an ordinary account fails with EPERM.
        QVERIFY(ZidiSuiteTelemetryBus::isPIDAlive(1));
        return;
    }
    // As root every probe succeeds; ask from an account that may not signal us.
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv is not installed");
    const QStringList asNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                               QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    // The peer answers through its exit code, 0 for alive and 1 for not. It runs as an account
    // that may not signal this test, which brings about the EPERM case that root itself never
    // meets.
    QCOMPARE(runPeer({QStringLiteral("alive"), QString::number(::getpid())}, asNobody), 0);
    // On POSIX systems, kill() with pid 0 addresses the caller's own process group and would
    // succeed, so 0 needs to be refused rather than probed.
    QCOMPARE(runPeer({QStringLiteral("alive"), QStringLiteral("0")}, asNobody), 1);
}

void tst_ZidiSuiteTelemetryBus::filesArePrivate()
{
    const ZidiSuiteTelemetryBus bus;
    // init() has removed the base folder, so this call creates both folders as well as the file,
    // and all three modes are its doing.
    bus.publishLiveTile(tileOf(ZidiSuiteApp::vozoZodod, QDateTime::currentDateTimeUtc(), 80), false);
    QCOMPARE(zidiFileMode(bus.liveTilePath(ZidiSuiteApp::vozoZodod)), 0600);
    QCOMPARE(zidiFileMode(bus.liveTilesDirectory()), 0700);
    QCOMPARE(zidiFileMode(bus.baseDirectory()), 0700);
}

void tst_ZidiSuiteTelemetryBus::publishWritesNothingItCannotEncode()
{
    const ZidiSuiteTelemetryBus bus;
    // Has neither a valid time nor any text. Although the publish below asks for a notification,
    // it must leave no file and send no update.
    const ZidiLiveActivityTile broken(ZidiSuiteApp::vozoZodod, QDateTime(), 1, QString(), QString(), QString(),
                                      std::nullopt, std::nullopt, std::nullopt, ZidiLiveActivityTile::Tone::active, 1);
    int updates = 0;
    bool fenced = false;
    // The returned handles keep the observers registered and have to stay in scope. The counters
    // are declared before them and so outlive the callbacks that refer to them.
    auto observer = bus.observeTelemetryUpdates([&updates] { ++updates; });
    auto fence = bus.observeFocusDockHover([&fenced](const std::optional<QString> &) { fenced = true; });
    bus.publishLiveTile(broken, true);
    QVERIFY(!QFile::exists(bus.liveTilePath(ZidiSuiteApp::vozoZodod)));
    // Signals of one sender arrive in order: once the later one is in, an
    // update from the failed publish would be too.
    QVERIFY(ZidiSuiteTelemetryBus::postFocusDockHoverTarget(QStringLiteral("mini")));
    QTRY_VERIFY(fenced);
    QCOMPARE(updates, 0);
    // The counterpart: a sound tile does raise the count, which shows that the 0 above was not due
    // to a deaf observer.
    bus.publishLiveTile(tileOf(ZidiSuiteApp::vozoZodod, QDateTime::currentDateTimeUtc(), 80), true);
    QTRY_COMPARE(updates, 1);
}

void tst_ZidiSuiteTelemetryBus::tileOrder()
{
    const ZidiSuiteTelemetryBus bus;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    // Published in an order unlike the expected one. Higher priority goes first, so ZidiFocus (80)
    // and VozoZodod (75) precede ZidiMixer even though that is the newest. At equal priority the
    // newer tile wins: ZidiMixer, 1 second old, stands before ZidiMusic at 5 seconds.
    bus.publishLiveTile(tileOf(ZidiSuiteApp::zidiMusic, now.addSecs(-5), 50), false);
    bus.publishLiveTile(tileOf(ZidiSuiteApp::vozoZodod, now.addSecs(-9), 75), false);
    bus.publishLiveTile(tileOf(ZidiSuiteApp::zidiFocus, now.addSecs(-8), 80), false);
    bus.publishLiveTile(tileOf(ZidiSuiteApp::zidiMixer, now.addSecs(-1), 50), false);
    QCOMPARE(idsOf(bus.readLiveTiles(now, 25.0)), QStringList({"ZidiFocus", "VozoZodod", "ZidiMixer", "ZidiMusic"}));
}

void tst_ZidiSuiteTelemetryBus::listingSkipsWhatIsNoTile()
{
    const ZidiSuiteTelemetryBus bus;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray good = tileOf(ZidiSuiteApp::zidiTask, now, 10).encode().value();
    const QString folder = bus.liveTilesDirectory();
    // The one file that must be listed: the ending counts regardless of case. The next three hold
    // the same valid content, so only their names can rule them out.
    zidiWriteFile(folder + QStringLiteral("/ZIDITASK.JSON"), good);
    zidiWriteFile(folder + QStringLiteral("/.hidden.json"), good);
    zidiWriteFile(folder + QStringLiteral("/ziditask.json.tmp-12-ab"), good);
    zidiWriteFile(folder + QStringLiteral("/ziditask"), good);
    zidiWriteFile(folder + QStringLiteral("/corrupt.json"), "{\"app\":");
    zidiWriteFile(folder + QStringLiteral("/stranger.json"), "\xff\xfe\x00");
    QByteArray huge = good;
    // Inserted right after the opening brace, the extra member leaves the JSON valid. With 300 *
    // 1024 = 307200 bytes of padding, size is the reason to skip this file.
    huge.insert(1, "\"padding\":\"" + QByteArray(300 * 1024, 'x') + "\",");
    zidiWriteFile(folder + QStringLiteral("/huge.json"), huge);
    // A folder whose name has the right ending must not be taken for a tile either.
    QDir().mkpath(folder + QStringLiteral("/folder.json"));
    QCOMPARE(idsOf(bus.readLiveTiles(now, 25.0)), QStringList{"ZidiTask"});
}

void tst_ZidiSuiteTelemetryBus::clearRemovesOnlyThatTile()
{
    const ZidiSuiteTelemetryBus bus;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bus.publishLiveTile(tileOf(ZidiSuiteApp::vozoZodod, now, 80), false);
    bus.publishLiveTile(tileOf(ZidiSuiteApp::zidiTask, now, 10), false);
    bus.clearLiveTile(ZidiSuiteApp::vozoZodod);
    bus.clearLiveTile(ZidiSuiteApp::vozoZodod); // nothing left: harmless
    QCOMPARE(idsOf(bus.readLiveTiles(now, 25.0)), QStringList{"ZidiTask"});
}

void tst_ZidiSuiteTelemetryBus::notificationsFromAnotherProcess()
{
    const ZidiSuiteTelemetryBus bus;
    int updates = 0;
    QList<std::optional<QString>> hovers;
    auto updatesObserver = bus.observeTelemetryUpdates([&updates] { ++updates; });
    auto hoverObserver = bus.observeFocusDockHover([&hovers](const std::optional<QString> &target) { hovers << target; });

    // Each notification comes from a peer process that stays connected until
    // it has been heard.
    const auto postFromPeer = [](const QString &name, const QString &object, const std::function<bool()> &heard) {
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start(kPeer, {QStringLiteral("post"), name, object});
        QVERIFY(peer.waitForStarted());
        // Keeps the event loop running until the observer has been called; a plain wait would
        // block delivery of the signal.
        QTRY_VERIFY(heard());
        // End of input is the peer's cue to quit, so it cannot leave the bus before its signal has
        // arrived.
        peer.closeWriteChannel();
        QVERIFY(peer.waitForFinished());
        QCOMPARE(peer.exitCode(), 0);
    };
    postFromPeer(ZidiSuiteTelemetryBus::telemetryUpdatedNotification(), QString(), [&] { return updates == 1; });
    int expected = 0;
    // Both "none" and an unknown name such as "elsewhere" must arrive as no target, but still as a
    // callback, so the list grows by one each time.
    for (const char *object : {"mini", "none", "studio", "elsewhere"}) {
        ++expected;
        postFromPeer(ZidiSuiteTelemetryBus::focusDockHoverNotification(), QLatin1String(object),
                     [&] { return hovers.size() == expected; });
    }
    QCOMPARE(hovers, (QList<std::optional<QString>>{QStringLiteral("mini"), std::nullopt, QStringLiteral("studio"),
                                                    std::nullopt}));
    // An observer gone hears nothing more; the other one still does.
    updatesObserver.reset();
    QVERIFY(ZidiSuiteTelemetryBus::postFocusDockHoverTarget(std::nullopt));
    QVERIFY(ZidiSuiteNotifications::post(ZidiSuiteTelemetryBus::telemetryUpdatedNotification()));
    QVERIFY(ZidiSuiteTelemetryBus::postFocusDockHoverTarget(QStringLiteral("studio")));
    QTRY_COMPARE(hovers.size(), 6);
    QCOMPARE(hovers.at(4), std::nullopt);
    QCOMPARE(updates, 1);
}

void tst_ZidiSuiteTelemetryBus::dockDropTarget_data()
{
    QTest::addColumn<QRectF>("dragged");
    QTest::addColumn<std::optional<QRectF>>("mini");
    // An absent optional stands for a target that is not on offer, which is different from an
    // empty rectangle.
    QTest::addColumn<std::optional<QRectF>>("studio");
    QTest::addColumn<QString>("target"); // empty: none
    const QRectF mini(0, 0, 100, 100);
    const QRectF studio(200, 0, 400, 300);
    // The centre, (50, 50), lies inside the mini frame; in the next row it is (310, 110), inside
    // the studio frame.
    QTest::newRow("centre in mini") << QRectF(40, 40, 20, 20) << std::optional(mini) << std::optional(studio)
                                    << "mini";
    QTest::newRow("centre in studio") << QRectF(300, 100, 20, 20) << std::optional(mini) << std::optional(studio)
                                      << "studio";
    // 25 % of the dragged frame lies over the mini target, its centre outside.
    QTest::newRow("quarter overlap") << QRectF(75, 0, 100, 100) << std::optional(mini) << std::optional<QRectF>()
                                     << "mini";
    QTest::newRow("20 % overlap") << QRectF(80, 0, 100, 100) << std::optional(mini) << std::optional<QRectF>() << "";
    // The centre (150, 50) is in neither target, and each covers 50 x 100 = 5000 of 20000, again a
    // quarter. The tie goes to mini.
    QTest::newRow("both qualify, mini first") << QRectF(50, 0, 200, 100) << std::optional(mini)
                                              << std::optional(studio) << "mini";
    // The frame lies wholly inside mini, centre included, yet gives no target: one this narrow is
    // turned down before its position matters.
    QTest::newRow("dragged 1 point wide") << QRectF(50, 50, 1, 20) << std::optional(mini) << std::optional(studio)
                                          << "";
    QTest::newRow("no targets") << QRectF(50, 50, 20, 20) << std::optional<QRectF>() << std::optional<QRectF>() << "";
    QTest::newRow("far away") << QRectF(1000, 1000, 20, 20) << std::optional(mini) << std::optional(studio) << "";
}

void tst_ZidiSuiteTelemetryBus::dockDropTarget()
{
    QFETCH(QRectF, dragged);
    QFETCH(std::optional<QRectF>, mini);
    QFETCH(std::optional<QRectF>, studio);
    QFETCH(QString, target);
    // No target becomes an empty string here, which is how the table writes it; a null and an
    // empty QString compare equal.
    QCOMPARE(ZidiSuiteTelemetryBus::detectDockDropTarget(dragged, mini, studio).value_or(QString()), target);
}

// The QCoreApplication set up here provides the event loop that delivers the D-Bus signals; no
// display is needed.
QTEST_GUILESS_MAIN(tst_ZidiSuiteTelemetryBus)
#include "tst_ZidiSuiteTelemetryBus.moc"
