/*
 * Exercises the suite command bus with real files, a private session bus and a separate peer
 * executable. A test enqueues an envelope as a file, a notification or a start-up check makes the
 * listener take it, and the peer appends what it saw to a record file that the test polls.
 * initTestCase has to redirect the environment before the first bus connection; init then clears
 * commands, desktop entries and records before each run, and cleanup stops the peers and waits for
 * app names to leave the bus. Other tests call the bus directly with a chosen clock, or run
 * execute through its tool, file and launch routes.
 */
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"

#include "RedaZav/SuiteCommandBus/ZidiSuiteCLIBridge.h"

#include "RedaZav/Process/ZidiProcessError.h"

#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// Path of the peer executable, supplied as a compile definition. The same program acts as
// listener, as burst writer and as the application started from a desktop entry.
const QString kPeer = QStringLiteral(ZIDI_SUITE_PEER);

// A file that ends in a newline yields one extra empty element at the end, so callers look for
// prefixes or whole lines and do not count elements.
QList<QByteArray> recordLines(const QString &path)
{
    return zidiReadFile(path).split('\n');
}

// The envelopes a peer recorded, in order.
QList<ZidiSuiteCommandEnvelope> recordedCommands(const QString &path)
{
    // Reads the whole record afresh on each call, which lets QTRY macros poll it while the peer is
    // still appending.
    QList<ZidiSuiteCommandEnvelope> commands;
    for (const QByteArray &line : recordLines(path)) {
        if (line.startsWith("command ")) {
            // The prefix "command " is 8 bytes long, so mid(8) leaves just the encoded envelope. A
            // line that does not decode is skipped, so it shows up as a shorter list in the
            // comparison.
            if (auto envelope = ZidiSuiteCommandEnvelope::decode(line.mid(8)))
                commands << *envelope;
        }
    }
    return commands;
}

// Each call draws a new id, so two envelopes with equal target, time and payload still compare as
// different commands. The source app is fixed to zidiRAM.
ZidiSuiteCommandEnvelope envelopeFor(ZidiSuiteApp target, const QDateTime &timestamp,
                                     std::optional<QString> payload = std::nullopt)
{
    return ZidiSuiteCommandEnvelope(QUuid::createUuid(), timestamp, ZidiSuiteApp::zidiRAM, target,
                                    ZidiSuiteCommandKind::taskOpenToday, std::nullopt, std::nullopt,
                                    std::move(payload));
}

// Now, on a whole second, so ages survive the whole-second wire form exactly.
QDateTime wholeSecondNow()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

// Writes an executable shell script that stands in for a suite command-line tool. The execute bit
// is required, because the bus has to run it as a program.
void writeTool(const QString &folder, const QString &name, const QByteArray &body)
{
    zidiWriteFile(folder + u'/' + name, "#!/bin/sh\n" + body + '\n',
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// The command bus between two real processes on a session bus of the test's
// own: files in the test's data folder, the peer a separate executable.
class tst_ZidiSuiteCommandBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void commandDeliveredAcrossProcesses();
    void startupCheckPicksUpEarlierCommand();
    void wakeUpFromASenderThatLeftIsHeard_data();
    void wakeUpFromASenderThatLeftIsHeard();
    void ageWindow_data();
    void ageWindow();
    void peekAndConsume_data();
    void peekAndConsume();
    void newerCommandReplacesPending();
    void racingWriterLosesNothingUnread();
    void fileOfAnotherUserRefused();
    void filesArePrivate();
    void execute_data();
    void execute();
    void launchStartsInstalledApp();

private:
    // Starts the peer listening for `app` and waits until it listens; a
    // failure fails the running test.
    void startPeer(ZidiSuiteApp app, bool ownName);
    // One record path serves every peer started by startPeer. init deletes the file, so lines from
    // an earlier run cannot satisfy a later wait.
    QString recordPath() const { return m_environment.root() + QStringLiteral("/peer-record.txt"); }

    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
    // Owns the peers that startPeer launched; cleanup terminates them and empties the list after
    // every test or data row.
    std::vector<std::unique_ptr<QProcess>> m_peers;
    QString m_toolFolder;
};

void tst_ZidiSuiteCommandBus::initTestCase()
{
    QVERIFY(m_bus.start());
    // Before anything in this process connects to a bus.
    m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    // Points the system data directories into the test's own root, so desktop entries installed on
    // the machine cannot make an app count as installed.
    m_environment.set("XDG_DATA_DIRS", QFile::encodeName(m_environment.root() + QStringLiteral("/system-data")));
    // Qt opens the shared session connection on first use and keeps it, so this call fixes the
    // private bus for the rest of the process.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

// Runs before each data row as well as before each plain test. The row tag gives each row its own
// tool folder, for instance "tools-tool fails silently"; a test without rows has a null tag and
// gets "tools-".
void tst_ZidiSuiteCommandBus::init()
{
    QDir(ZidiSuiteCommandBus().commandsDirectory()).removeRecursively();
    QDir(m_environment.dataHome() + QStringLiteral("/applications")).removeRecursively();
    QFile::remove(recordPath());
    m_toolFolder = m_environment.root() + QStringLiteral("/tools-") + QString::fromLatin1(QTest::currentDataTag());
    QDir(m_toolFolder).removeRecursively();
    QDir().mkpath(m_toolFolder);
}

// Stops the peers and then waits for the names to go. Without that wait, a following row that
// expects its target to be away could still find the previous peer's name on the bus.
void tst_ZidiSuiteCommandBus::cleanup()
{
    for (const auto &peer : m_peers) {
        peer->terminate();
        peer->waitForFinished(10000);
    }
    m_peers.clear();
    // The bus drops a name when its owner's connection closes.
    for (const ZidiSuiteApp app : {ZidiSuiteApp(ZidiSuiteApp::zidiTask), ZidiSuiteApp(ZidiSuiteApp::zidiRAM),
                                   ZidiSuiteApp(ZidiSuiteApp::zidiMusic)})
        QTRY_VERIFY(!app.isRunning());
}

// Arguments are the mode, the app to listen for and the record file. With ownName the peer is also
// told to take the app's bus name, which is how a row presents its target as running.
void tst_ZidiSuiteCommandBus::startPeer(ZidiSuiteApp app, bool ownName)
{
    auto peer = std::make_unique<QProcess>();
    peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("listen"), app.rawValue(), recordPath()};
    if (ownName)
        arguments << QStringLiteral("--own-name");
    peer->start(kPeer, arguments);
    QVERIFY(peer->waitForStarted(10000));
    m_peers.push_back(std::move(peer));
    // Returning only after the "ready" line matters to callers that post a notification next: a
    // signal sent before the peer subscribed would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(recordLines(recordPath()).contains("ready"), 10000);
}

void tst_ZidiSuiteCommandBus::commandDeliveredAcrossProcesses()
{
    startPeer(ZidiSuiteApp::zidiTask, false);
    // QVERIFY inside startPeer returns from that helper only, so the caller has to check for a
    // failure itself and stop.
    if (QTest::currentTestFailed())
        return;
    const ZidiSuiteCommandBus bus;
    // The non-ASCII payload also checks that text survives encoding, the file and decoding in the
    // other process.
    const ZidiSuiteCommandEnvelope sent = envelopeFor(ZidiSuiteApp::zidiTask, wholeSecondNow(), QStringLiteral("é"));
    QVERIFY(bus.enqueue(sent));
    // The file has to be in place before the notification goes out, since the notification carries
    // only a name and the listener fetches the command from disk.
    QVERIFY(ZidiSuiteNotifications::post(ZidiSuiteCommandBus::notificationName(ZidiSuiteApp::zidiTask)));
    QTRY_COMPARE(recordedCommands(recordPath()), QList{sent});
    // Checked without a retry, so the peer must have removed the file by the time its record shows
    // the command.
    QVERIFY(!QFile::exists(bus.commandFilePath(ZidiSuiteApp::zidiTask)));
}

// The reverse order of the delivery test: the command is on disk before the peer process exists.
void tst_ZidiSuiteCommandBus::startupCheckPicksUpEarlierCommand()
{
    const ZidiSuiteCommandBus bus;
    const ZidiSuiteCommandEnvelope sent = envelopeFor(ZidiSuiteApp::zidiTask, wholeSecondNow());
    QVERIFY(bus.enqueue(sent));
    // No notification: only the listener's own check after starting finds it.
    startPeer(ZidiSuiteApp::zidiTask, false);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(recordedCommands(recordPath()), QList{sent});
}

void tst_ZidiSuiteCommandBus::wakeUpFromASenderThatLeftIsHeard_data()
{
    QTest::addColumn<bool>("command"); // else a data-changed announcement
    QTest::newRow("command") << true;
    QTest::newRow("data changed") << false;
}

void tst_ZidiSuiteCommandBus::wakeUpFromASenderThatLeftIsHeard()
{
    QFETCH(bool, command);
    const ZidiSuiteCommandBus bus;
    const ZidiSuiteApp app = ZidiSuiteApp::zidiTask;
    // The callbacks capture these two locals by reference. The observer is declared after them and
    // so is destroyed first, which keeps a late callback from touching dead variables.
    QList<ZidiSuiteCommandEnvelope> received;
    int dataChanges = 0;
    // A command waiting before the listener starts comes with its look at
    // start-up; once that is over, only a wake-up brings the next one.
    const ZidiSuiteCommandEnvelope earlier = envelopeFor(app, wholeSecondNow(), QStringLiteral("earlier"));
    if (command)
        QVERIFY(bus.enqueue(earlier));
    const auto observer = command
        ? bus.startListening(app, [&](const ZidiSuiteCommandEnvelope &envelope) { received << envelope; })
        : bus.observeDataChanged(app, [&] { ++dataChanges; });
    QVERIFY(observer->isListening());
    const ZidiSuiteCommandEnvelope sent = envelopeFor(app, wholeSecondNow(), QStringLiteral("woken"));
    if (command) {
        // The earlier command must be taken before the next is enqueued. There is one pending file
        // per target, so a second enqueue would replace the first and only "woken" would arrive.
        QTRY_COMPARE(received, QList{earlier});
        QVERIFY(bus.enqueue(sent));
    }
    // A sender that posts and exits at once, as a script does.
    const QString name = command ? ZidiSuiteCommandBus::notificationName(app)
                                 : ZidiSuiteCLIBridge::dataChangedNotificationName(app);
    // The child inherits DBUS_SESSION_BUS_ADDRESS and therefore reaches the private bus. execute
    // returns only once dbus-send has exited, so the sender is already off the bus when the wait
    // below begins.
    QCOMPARE(QProcess::execute(QStringLiteral("dbus-send"),
                               {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                QStringLiteral("/com/zezuvaded/suite"), QStringLiteral("com.zezuvaded.suite.Notification"),
                                QStringLiteral("string:") + name, QStringLiteral("string:")}),
             0);
    // The added parentheses keep the comma inside the braces from splitting the macro's arguments.
    // Both comparisons are exact, so a repeated delivery seen during the wait fails as well.
    if (command)
        QTRY_COMPARE(received, (QList{earlier, sent}));
    else
        QTRY_COMPARE(dataChanges, 1);
}

// The rows are checked against a 25 second window. An age of exactly 25 is still accepted and 26
// is not; a timestamp may lie 10 seconds ahead, but not 26.
void tst_ZidiSuiteCommandBus::ageWindow_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("26 s old") << -26 << false;
    QTest::newRow("25 s old") << -25 << true;
    QTest::newRow("10 s ahead") << 10 << true;
    QTest::newRow("26 s ahead") << 26 << false;
}

void tst_ZidiSuiteCommandBus::ageWindow()
{
    QFETCH(int, offsetSeconds);
    QFETCH(bool, delivered);
    const ZidiSuiteCommandBus bus;
    // One clock value both stamps the envelope and is handed to the consumer. With -25 the age is
    // exactly 25 however slowly the test runs; a second clock reading could push it over the
    // limit.
    const QDateTime now = wholeSecondNow();
    const ZidiSuiteCommandEnvelope sent = envelopeFor(ZidiSuiteApp::vozoZodod, now.addSecs(offsetSeconds));
    QVERIFY(bus.enqueue(sent));
    const auto received = bus.consumePendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0);
    QCOMPARE(received.has_value(), delivered);
    if (delivered)
        QCOMPARE(*received, sent);
    // Stale or not, a consumed file is gone.
    QVERIFY(!QFile::exists(bus.commandFilePath(ZidiSuiteApp::vozoZodod)));
}

void tst_ZidiSuiteCommandBus::peekAndConsume_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");

    // Rows are built once, before the first of them runs, while the test reads the clock again per
    // row. The rows that use this envelope must therefore run within 25 seconds of this line.
    const ZidiSuiteCommandEnvelope own = envelopeFor(ZidiSuiteApp::vozoZodod, wholeSecondNow());
    const ZidiSuiteCommandEnvelope foreign = envelopeFor(ZidiSuiteApp::zidiTask, wholeSecondNow());
    QTest::newRow("addressed to us") << *own.encode() << true;
    QTest::newRow("addressed to another app") << *foreign.encode() << false;
    QTest::newRow("not JSON") << QByteArray("{\"id\":") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // Too large to be a command: not even read.
    QByteArray padded = *own.encode();
    // Inserting right after the opening brace keeps the text well-formed JSON. The filler alone is
    // 70 * 1024 = 71680 bytes, above the limit of 65536, while the command's own fields stay
    // valid.
    padded.insert(1, "\"padding\":\"" + QByteArray(70 * 1024, 'x') + "\",");
    QTest::newRow("over 64 KiB") << padded << false;
}

void tst_ZidiSuiteCommandBus::peekAndConsume()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    const ZidiSuiteCommandBus bus;
    const QString file = bus.commandFilePath(ZidiSuiteApp::vozoZodod);
    // Writes the file directly instead of calling enqueue, so that content which is no valid
    // command can be planted. The mode matches the one filesArePrivate expects.
    zidiWriteFile(file, content, QFile::ReadOwner | QFile::WriteOwner);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // Peeking comes first because it must leave the file alone; consuming must then remove it even
    // when the content is rejected.
    QCOMPARE(bus.peekPendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0).has_value(), valid);
    QVERIFY(QFile::exists(file));
    QCOMPARE(bus.consumePendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0).has_value(), valid);
    QVERIFY(!QFile::exists(file));
    // Hidden entries are listed too, so a temporary or renamed copy left behind by consuming would
    // fail here.
    QCOMPARE(QDir(bus.commandsDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_ZidiSuiteCommandBus::newerCommandReplacesPending()
{
    const ZidiSuiteCommandBus bus;
    // Both commands carry the same timestamp, so what decides is the order of writing and not the
    // time inside the envelope.
    const QDateTime now = wholeSecondNow();
    QVERIFY(bus.enqueue(envelopeFor(ZidiSuiteApp::vozoZodod, now, QStringLiteral("first"))));
    const ZidiSuiteCommandEnvelope second = envelopeFor(ZidiSuiteApp::vozoZodod, now, QStringLiteral("second"));
    QVERIFY(bus.enqueue(second));
    QCOMPARE(bus.consumePendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0), std::optional(second));
    QCOMPARE(bus.consumePendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0), std::nullopt);
}

// A sender writing while this process consumes: every command is either
// handed over once, in order, or replaced by a newer one; the last one
// written is never deleted unread.
void tst_ZidiSuiteCommandBus::racingWriterLosesNothingUnread()
{
    const ZidiSuiteCommandBus bus;
    QList<int> delivered;
    auto listener = bus.startListening(ZidiSuiteApp::zidiTask, [&delivered](const ZidiSuiteCommandEnvelope &envelope) {
        // The writer numbers its commands in the payload. A payload that is absent or not a number
        // becomes 0, which breaks the ascending check unless it comes first.
        delivered << envelope.payload().value_or(QString()).toInt();
    });
    QVERIFY(listener->isListening());

    const int count = 400;
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(kPeer, {QStringLiteral("burst"), QStringLiteral("ZidiTask"), QString::number(count), recordPath()});
    QVERIFY(writer.waitForStarted(10000));
    QSignalSpy finished(&writer, &QProcess::finished);
    // Waiting through the spy runs the event loop, so the listener consumes while the writer is
    // still writing. A blocking waitForFinished would hold back the callbacks and there would be
    // no race.
    QVERIFY(finished.wait(30000));
    QCOMPARE(writer.exitCode(), 0);
    // Let every notification the writer sent arrive, then take what is left.
    QTRY_VERIFY(delivered.contains(count)
                || bus.peekPendingCommand(ZidiSuiteApp::zidiTask, QDateTime::currentDateTimeUtc(), 25.0));
    // If the listener already took number 400, nothing is pending and this adds nothing. Otherwise
    // the wait ended on the peek, and the last command is collected here.
    if (auto pending = bus.consumePendingCommand(ZidiSuiteApp::zidiTask, QDateTime::currentDateTimeUtc(), 25.0))
        delivered << pending->payload().value_or(QString()).toInt();

    QVERIFY(!delivered.isEmpty());
    QCOMPARE(delivered.constLast(), count);
    // Gaps are allowed, since a newer command may replace an unread one: 1, 5, 400 passes, while
    // 5, 5 or 7, 6 fails.
    for (qsizetype i = 1; i < delivered.size(); ++i)
        QVERIFY2(delivered[i - 1] < delivered[i], "a command was handed over twice or out of order");
}

void tst_ZidiSuiteCommandBus::fileOfAnotherUserRefused()
{
    if (::getuid() != 0)
        QSKIP("needs root to give a file to another user");
    const ZidiSuiteCommandBus bus;
    const QDateTime now = wholeSecondNow();
    QVERIFY(bus.enqueue(envelopeFor(ZidiSuiteApp::vozoZodod, now)));
    const QByteArray file = QFile::encodeName(bus.commandFilePath(ZidiSuiteApp::vozoZodod));
    // Changing the owner leaves content and timestamp valid, so ownership is the one thing that
    // can turn the command down.
    QCOMPARE(::chown(file.constData(), 65534, 65534), 0);
    QCOMPARE(bus.peekPendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0), std::nullopt);
    QCOMPARE(bus.consumePendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0), std::nullopt);

    // A link planted in place of the file is not followed either.
    const QString target = m_environment.root() + QStringLiteral("/planted.json");
    zidiWriteFile(target, *envelopeFor(ZidiSuiteApp::vozoZodod, now).encode());
    // QFile::link does not overwrite an existing entry, so its success also shows that the refused
    // file has left the command path.
    QVERIFY(QFile::link(target, bus.commandFilePath(ZidiSuiteApp::vozoZodod)));
    QCOMPARE(bus.consumePendingCommand(ZidiSuiteApp::vozoZodod, now, 25.0), std::nullopt);
    // Consuming may remove the link, but must not delete the file it points to.
    QVERIFY(QFile::exists(target));
}

void tst_ZidiSuiteCommandBus::filesArePrivate()
{
    const ZidiSuiteCommandBus bus;
    // init removed the directory, so enqueue has to create both directory and file, and the modes
    // below are the ones it chose.
    QVERIFY(bus.enqueue(envelopeFor(ZidiSuiteApp::vozoZodod, wholeSecondNow())));
    QCOMPARE(zidiFileMode(bus.commandFilePath(ZidiSuiteApp::vozoZodod)), 0600);
    QCOMPARE(zidiFileMode(bus.commandsDirectory()), 0700);
}

void tst_ZidiSuiteCommandBus::execute_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("targetPID"); // 0: none
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("launchIfNeeded");
    QTest::addColumn<QString>("toolName");
    QTest::addColumn<QByteArray>("toolBody");
    QTest::addColumn<bool>("targetRuns");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("delivered");

    using T = ZidiSuiteCommandTransport::Kind;
    // The tool reports its own arguments as the JSON summary, which exposes the command line the
    // bus built. Called with "terminate 2 --json" it prints {"summary":"terminate 2 --json"}, and
    // the summary column then expects that text.
    const QByteArray echoArgs = "printf '{\"summary\":\"%s\"}' \"$*\"";
    QTest::newRow("tool answers with an object") << "ramSmartOffload" << "ZidiRAM" << 0 << "" << false
                                                 << "zidiram-cli" << echoArgs << false << 5.0 << true << 0
                                                 << int(T::cli) << "offload --mode gentle --json" << false;
    // The target is running as well, yet the expected transport is the tool: when a usable tool
    // exists it is preferred to the file route.
    QTest::newRow("tool answers with an array") << "killAllFrozen" << "ZidiKill" << 0 << "" << false << "zidikill-cli"
                                                << QByteArray("echo '[1, 2, 3]'") << true << 5.0 << true << 0
                                                << int(T::cli) << "zidikill-cli: 3 item(s)" << false;
    QTest::newRow("tool fails silently") << "ramThawAll" << "ZidiRAM" << 0 << "" << false << "zidiram-cli"
                                         << QByteArray("exit 2") << false << 5.0 << false << 2 << int(T::cli)
                                         << "zidiram-cli exited with code 2." << false;
    // exec replaces the shell with sleep, so ending the tool's process ends the sleep itself and
    // leaves no child running for 30 seconds.
    QTest::newRow("tool outlives its time") << "ramRunPurge" << "ZidiRAM" << 0 << "" << false << "zidiram-cli"
                                            << QByteArray("exec sleep 30") << false << 0.2 << false << -1
                                            << int(T::cli) << ZidiProcessError::cancelled().description() << false;
    QTest::newRow("process id 2 reaches the tool") << "killTerminatePID" << "ZidiKill" << 2 << "" << false
                                                   << "zidikill-cli" << echoArgs << false << 5.0 << true << 0
                                                   << int(T::cli) << "terminate 2 --json" << false;
    // Both a tool and a running target are available here, so the refusal comes from the value 1
    // alone; the row above shows 2 getting through.
    QTest::newRow("process id 1 refused") << "killTerminatePID" << "ZidiKill" << 1 << "" << false << "zidikill-cli"
                                          << echoArgs << true << 5.0 << false << 2 << int(T::unavailable)
                                          << "Invalid target process ID." << false;
    // A tool is installed but must not be used, because "-rf" on its command line could be read as
    // an option. The payload travels in the command file instead.
    QTest::newRow("option-like text goes by file") << "ramStartPool" << "ZidiRAM" << 0 << "-rf" << false
                                                   << "zidiram-cli" << echoArgs << true << 5.0 << true << 0
                                                   << int(T::liveDaemonSilentIPC)
                                                   << "Sent ramStartPool silently to running ZidiRAM." << true;
    // With the file route closed too, the command fails with 127, even though launching is allowed
    // and the tool exists.
    QTest::newRow("option-like text, target away") << "ramStartPool" << "ZidiRAM" << 0 << "-rf" << true
                                                   << "zidiram-cli" << echoArgs << false << 5.0 << false << 127
                                                   << int(T::unavailable)
                                                   << "ZidiRAM CLI not found and app is not running in background."
                                                   << false;
    QTest::newRow("no tool, target runs") << "musicTogglePlayback" << "ZidiMusic" << 0 << "" << false << ""
                                          << QByteArray() << true << 5.0 << true << 0 << int(T::liveDaemonSilentIPC)
                                          << "Sent musicTogglePlayback silently to running ZidiMusic." << true;
    QTest::newRow("window, target runs") << "taskOpenToday" << "ZidiTask" << 0 << "" << false << "" << QByteArray()
                                         << true << 5.0 << true << 0 << int(T::liveDaemonSilentIPC)
                                         << "Dispatched taskOpenToday to ZidiTask." << true;
    // Launching is allowed, but init removed the applications folder and the system data
    // directories point into the test root, so no desktop entry is found.
    QTest::newRow("window, target away") << "taskOpenToday" << "ZidiTask" << 0 << "" << true << "" << QByteArray()
                                         << false << 5.0 << false << 1 << int(T::unavailable)
                                         << "ZidiTask is not installed." << false;
}

void tst_ZidiSuiteCommandBus::execute()
{
    QFETCH(QString, kind);
    QFETCH(QString, to);
    QFETCH(int, targetPID);
    QFETCH(QString, payload);
    QFETCH(bool, launchIfNeeded);
    QFETCH(QString, toolName);
    QFETCH(QByteArray, toolBody);
    QFETCH(bool, targetRuns);
    QFETCH(double, timeout);

    const auto commandKind = ZidiSuiteCommandKind::fromRawValue(kind);
    const auto target = ZidiSuiteApp::fromRawValue(to);
    // Guards the dereferences below: a misspelt kind or app name in a row fails here.
    QVERIFY(commandKind && target);
    if (!toolName.isEmpty())
        writeTool(m_toolFolder, toolName, toolBody);
    if (targetRuns)
        startPeer(*target, true);
    if (QTest::currentTestFailed())
        return;

    const ZidiSuiteCommandBus bus;
    // The table's placeholders become absent values: process id 0 and an empty payload both turn
    // into nullopt. The row's own tool folder is the only one passed in.
    QFuture<ZidiSuiteCommandResult> future = bus.execute(
        *commandKind, ZidiSuiteApp::vozoZodod, *target, targetPID ? std::optional(qint32(targetPID)) : std::nullopt,
        std::nullopt, payload.isEmpty() ? std::nullopt : std::optional(payload), launchIfNeeded, true,
        {m_toolFolder}, timeout);
    // The limit lies well above the 5 second command timeout, so a slow command ends through its
    // own timeout first. The wait also keeps the event loop running, which a direct call to
    // result() would not.
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 15000);
    const ZidiSuiteCommandResult result = future.result();

    // QTEST compares the value with the column of that name in the current row.
    QTEST(result.succeeded, "succeeded");
    QTEST(result.exitCode, "exitCode");
    QTEST(int(result.transport.kind), "transport");
    QTEST(result.summary, "summary");
    if (result.transport.kind == ZidiSuiteCommandTransport::Kind::cli)
        QCOMPARE(result.transport.binaryName, toolName);
    QVERIFY(result.stdoutText.isEmpty() || result.transport.kind == ZidiSuiteCommandTransport::Kind::cli);

    QFETCH(bool, delivered);
    if (delivered) {
        // The peer records on its own schedule, so execute may finish before the line is written;
        // hence the retry.
        QTRY_COMPARE(recordedCommands(recordPath()).size(), 1);
        const ZidiSuiteCommandEnvelope received = recordedCommands(recordPath()).constFirst();
        QCOMPARE(received.kind(), *commandKind);
        QCOMPARE(received.sourceApp(), ZidiSuiteApp(ZidiSuiteApp::vozoZodod));
        QCOMPARE(received.payload().value_or(QString()), payload);
    }
}

void tst_ZidiSuiteCommandBus::launchStartsInstalledApp()
{
    // An Exec line with quoting, an escaped quote, a literal percent and a
    // field code that must not reach the program.
    const QString record = m_environment.root() + QStringLiteral("/launched record.txt");
    const QString entry = m_environment.dataHome() + QStringLiteral("/applications/ziditask.desktop");
    zidiWriteFile(entry, "[Desktop Entry]\nType=Application\nName=ZidiTask\nExec=\"" + QFile::encodeName(kPeer)
                             + "\" listen ZidiTask \"" + QFile::encodeName(record)
                             + "\" --once \"say \\\\\"hi\\\\\"\" 100%% %U\n");
    QVERIFY(ZidiSuiteApp(ZidiSuiteApp::zidiTask).isInstalled());

    const ZidiSuiteCommandBus bus;
    // No tool folders are given and no peer runs, so starting the desktop entry is the route left.
    // "Inbox" goes in the target name position, not the payload.
    QFuture<ZidiSuiteCommandResult> future =
        bus.execute(ZidiSuiteCommandKind::taskOpenToday, ZidiSuiteApp::vozoZodod, ZidiSuiteApp::zidiTask,
                    std::nullopt, QStringLiteral("Inbox"), std::nullopt, true, true, {}, 5.0);
    QTRY_VERIFY(future.isFinished());
    QCOMPARE(future.result().transport, ZidiSuiteCommandTransport::guiLaunch());
    QVERIFY(future.result().succeeded);

    // The bus starts this process, so m_peers does not hold it and the test learns of it only
    // through its separate record file.
    QTRY_COMPARE_WITH_TIMEOUT(recordedCommands(record).size(), 1, 10000);
    QCOMPARE(recordedCommands(record).constFirst().targetName(), std::optional(QStringLiteral("Inbox")));
    const QByteArray argvLine = recordLines(record).constFirst();
    QVERIFY(argvLine.startsWith("argv "));
    // "argv " is 5 bytes; the rest of the line is a JSON array of the arguments the program
    // received. Its first element is the program itself, which mid(1) drops from the comparison.
    const QJsonArray argv = QJsonDocument::fromJson(argvLine.mid(5)).array();
    QCOMPARE(argv.toVariantList().mid(1),
             QVariantList({"listen", "ZidiTask", record, "--once", "say \"hi\"", "100%"}));

    // A desktop entry whose quoting is broken starts nothing and says so.
    zidiWriteFile(entry, "[Desktop Entry]\nExec=\"" + QFile::encodeName(kPeer) + " listen\n");
    // The entry now opens a quote before the program path and never closes it, so no command line
    // can be derived from it.
    future = bus.execute(ZidiSuiteCommandKind::taskOpenToday, ZidiSuiteApp::vozoZodod, ZidiSuiteApp::zidiTask,
                         std::nullopt, std::nullopt, std::nullopt, true, true, {}, 5.0);
    QTRY_VERIFY(future.isFinished());
    QCOMPARE(future.result().exitCode, 1);
    QCOMPARE(future.result().transport, ZidiSuiteCommandTransport::unavailable());
}

// Supplies a main with a QCoreApplication, which gives the tests an event loop without needing a
// display.
QTEST_GUILESS_MAIN(tst_ZidiSuiteCommandBus)
#include "tst_ZidiSuiteCommandBus.moc"
