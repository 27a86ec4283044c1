/*
 * Checks single-instance behaviour on a private session bus. The test process mostly plays the
 * primary through one shared connection, while helper processes play later launches and report
 * their role as an exit code. Where the running copy has to be stopped or killed, it is a helper
 * too. The bus and the application's name are shared by the test functions, so a primary must give
 * the name up when its function ends, or the next one could not claim it.
 */
#include "RedaZav/AppFrame/ZidiSingleInstance.h"

#include "tests/support/ZidiPrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

class tst_ZidiSingleInstance : public QObject
{
    Q_OBJECT

private:
    ZidiPrivateSessionBus m_bus;
    // A pointer, since QDBusConnection has no default constructor and the address is known only
    // once the bus runs. Declared after m_bus, so it is destroyed first.
    std::unique_ptr<QDBusConnection> m_connection;

    // Starts the helper on the test's bus.
    void startHelper(QProcess &helper, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces the address inherited from the desktop, so that a helper cannot meet a copy
        // running in the user's own session.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.address()));
        // Tests wait for text in the helper's log on stderr, so the info messages of this category
        // have to be on.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vozozodod.appframe.info=true"));
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(ZIDI_FORWARD_HELPER), arguments);
    }

    // Reads the helper's output until a line holding `text` (or its end).
    static bool waitForLine(QProcess &helper, QProcess::ProcessChannel channel, const QString &text)
    {
        helper.setReadChannel(channel);
        for (;;) {
            // Buffered lines are searched before the state is looked at, so output of a helper
            // that has already ended still counts. Lines read here are consumed: a later call sees
            // only what follows the match.
            while (helper.canReadLine()) {
                if (QString::fromUtf8(helper.readLine()).contains(text))
                    return true;
            }
            // The limit applies to each wait for new output, not to the whole search. This wait
            // does not run the event loop, so a primary in this process handles no calls
            // meanwhile.
            if (helper.state() == QProcess::NotRunning || !helper.waitForReadyRead(120000))
                return false;
        }
    }

    // Runs the helper as a second launch on the test's bus; the event loop
    // keeps turning so this process can answer it.
    int secondLaunch(const QStringList &arguments)
    {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy finished(&helper, &QProcess::finished);
        startHelper(helper, arguments);
        // Failures of the launch itself are negative, which keeps them apart from the helper's own
        // codes, 0 to 6: -1 not started, -2 not finished within 15 seconds, -3 crashed.
        if (!helper.waitForStarted())
            return -1;
        if (!finished.wait(15000))
            return -2;
        return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -3;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        // A named connection of its own, so the test does not go through the default session bus.
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(m_bus.address()), QStringLiteral("primary")));
        QVERIFY(m_connection->isConnected());
    }

    void names()
    {
        QCOMPARE(ZidiSingleInstance::busName(QStringLiteral("VozoZodod")), QStringLiteral("com.zezuvaded.vozozodod"));
        QCOMPARE(ZidiSingleInstance::objectPath(QStringLiteral("com.zezuvaded.vozozodod")),
                 QStringLiteral("/com/zezuvaded/vozozodod"));
        // Only one of the four arguments is kept. "C:/x" would parse as a URL with the scheme "c",
        // so having some scheme is not enough.
        QCOMPARE(ZidiSingleInstance::urlsFromArguments(
                     {QStringLiteral("--verbose"), QStringLiteral("notes.txt"), QStringLiteral("vozozodod://open"),
                      QStringLiteral("C:/x")}),
                 QList<QUrl>{QUrl(QStringLiteral("vozozodod://open"))});
    }

    void firstLaunchUrlsWaitForReady_andSecondLaunchesForward()
    {
        ZidiSingleInstance primary(QStringLiteral("VozoZodod"), *m_connection);
        // Both spies exist before start(), so links emitted too early would be counted and fail
        // the check for 0 below.
        QSignalSpy opened(&primary, &ZidiSingleInstance::openUrlsRequested);
        QSignalSpy activated(&primary, &ZidiSingleInstance::activateRequested);
        QCOMPARE(primary.start({QStringLiteral("vozozodod://dictate")}), ZidiSingleInstance::Role::primary);

        // A second launch before the delegate finished launching is queued.
        QCOMPARE(secondLaunch({QStringLiteral("vozozodod://open")}), 0);
        QCOMPARE(opened.count(), 0);
        primary.setReady();
        // Compared without polling: both signals are emitted before setReady() returns, one for
        // each launch, with the primary's own link first.
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl(QStringLiteral("vozozodod://dictate"))});
        QCOMPARE(opened.at(1).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl(QStringLiteral("vozozodod://open"))});

        // After that, requests arrive as they come: a bare launch is a reopen.
        QCOMPARE(secondLaunch({}), 0);
        QTRY_COMPARE(activated.count(), 1);
        // Still 2: a launch without links must not show up as an open request with an empty list.
        QCOMPARE(opened.count(), 2);
    }

    void nameIsFreeAgainAfterThePrimaryEnds()
    {
        {
            // The scope ends the primary while m_connection stays open, so the name has to be
            // released by the destructor, not by a closing connection. The helper then becomes
            // primary and exits with 2.
            ZidiSingleInstance primary(QStringLiteral("VozoZodod"), *m_connection);
            QCOMPARE(primary.start({}), ZidiSingleInstance::Role::primary);
        }
        QCOMPARE(secondLaunch({}), 2);
    }

    void openTakesAtMost64UrlsOf8KiB()
    {
        ZidiSingleInstance primary(QStringLiteral("VozoZodod"), *m_connection);
        QCOMPARE(primary.start({}), ZidiSingleInstance::Role::primary);
        primary.setReady();
        QSignalSpy opened(&primary, &ZidiSingleInstance::openUrlsRequested);

        QStringList uris;
        // 19 characters plus 9000 make 9019, above the 8192 of the limit, so this entry must be
        // dropped.
        uris << QStringLiteral("vozozodod://open?x=") + QString(9000, QLatin1Char('a'));
        uris << QStringLiteral("not a url");
        // With the two bad entries the list holds 72. Dropped entries must not use up the limit:
        // cutting to 64 first and filtering afterwards would leave only 62.
        for (int i = 0; i < 70; ++i)
            uris << QStringLiteral("vozozodod://open?n=%1").arg(i);
        QDBusConnection client =
            QDBusConnection::connectToBus(QString::fromUtf8(m_bus.address()), QStringLiteral("client"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.zezuvaded.vozozodod"), QStringLiteral("/com/zezuvaded/vozozodod"),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        call << uris << QVariantMap();
        // The called object lives in this same thread, so a blocking call would wait for itself.
        // The polling below runs the event loop that answers it.
        QDBusPendingCall pending = client.asyncCall(call);
        QTRY_VERIFY(pending.isFinished());
        QVERIFY(!pending.isError());
        QCOMPARE(opened.count(), 1);
        const auto urls = opened.first().first().value<QList<QUrl>>();
        QCOMPARE(urls.size(), ZidiSingleInstance::maxUrls);
        QCOMPARE(urls.first(), QUrl(QStringLiteral("vozozodod://open?n=0")));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // A second launch ends while the primary is busy, before its call is
    // read: the call is refused, and the log
    // says that its sender has gone, not that another user called.
    void callWhoseSenderHasLeftIsRefusedAsSuch_data()
    {
        // A link makes the helper call Open and an empty list makes it call Activate, so both ways
        // in are covered.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("Open") << QStringList{QStringLiteral("vozozodod://dictate")};
        QTest::newRow("Activate") << QStringList();
    }
    void callWhoseSenderHasLeftIsRefusedAsSuch()
    {
        QFETCH(QStringList, arguments);
        ZidiSingleInstance primary(QStringLiteral("VozoZodod"), *m_connection);
        QCOMPARE(primary.start({}), ZidiSingleInstance::Role::primary);
        primary.setReady();
        QSignalSpy opened(&primary, &ZidiSingleInstance::openUrlsRequested);
        QSignalSpy activated(&primary, &ZidiSingleInstance::activateRequested);

        // It waits for this process, which reads nothing until the launch
        // has left the bus.
        QProcess helper;
        startHelper(helper, arguments);
        QVERIFY(waitForLine(helper, QProcess::StandardError, QStringLiteral("waiting for the running copy")));
        helper.kill();
        // Once the process has ended, its bus socket is closed, so the sender is gone before the
        // event loop here runs again.
        QVERIFY(helper.waitForFinished(60000));

        // Static because a message handler is a plain function pointer and its lambda cannot
        // capture. The list outlives a data row, hence the clear().
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &,
                                                                    const QString &message) {
            if (type == QtWarningMsg)
                warnings.append(message);
        });
        // Puts the handler back if the polling check fails and returns. On success that is done by
        // hand, before the list is walked, so nothing is appended during the loop.
        auto handlerBack = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        // Its one call.
        QTRY_COMPARE_WITH_TIMEOUT(warnings.size(), 1, 60000);
        handlerBack.dismiss();
        qInstallMessageHandler(previous);
        for (const QString &warning : std::as_const(warnings)) {
            QVERIFY2(warning.contains(QLatin1String("has left the bus")), qPrintable(warning));
            QVERIFY2(!warning.contains(QLatin1String("another user")), qPrintable(warning));
        }
        QCOMPARE(opened.count(), 0);
        QCOMPARE(activated.count(), 0);
    }

    // A running copy in another process that takes the link late, is held
    // still, or ends while a later launch waits for it.
    void runningCopyThatIsSlowStoppedOrGone_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("exitCode");
        // How often the copy must print the launch's link. Not compared for "ends", which returns
        // earlier.
        QTest::addColumn<int>("opens");
        // Its main thread stuck longer than a launch used to wait: the link
        // is taken, once.
        QTest::newRow("busy") << QStringLiteral("busy") << 0 << 1;
        // SIGSTOP'd: the launch gives up and says so.
        QTest::newRow("stopped") << QStringLiteral("stopped") << 5 << 0;
        // Killed before it read the call: the launch runs as the first copy.
        QTest::newRow("ends") << QStringLiteral("ends") << 2 << 0;
    }
    void runningCopyThatIsSlowStoppedOrGone()
    {
        QFETCH(QString, holder);
        QFETCH(int, exitCode);
        QFETCH(int, opens);
        QProcess copy;
        startHelper(copy, {QStringLiteral("--serve")});
        // A failed check returns from the function, so the copy is ended here on that path as
        // well.
        auto stopCopy = qScopeGuard([&copy] {
            ::kill(pid_t(copy.processId()), SIGCONT);
            copy.kill();
            copy.waitForFinished();
        });
        QVERIFY(waitForLine(copy, QProcess::StandardOutput, QStringLiteral("ready")));
        // SIGSTOP freezes the whole process, while "hold" only blocks its main thread in a read.
        // The reply "held" proves that the block is in place before the launch starts.
        if (holder == QLatin1String("stopped"))
            QCOMPARE(::kill(pid_t(copy.processId()), SIGSTOP), 0);
        else if (copy.write("hold\n") < 0 || !waitForLine(copy, QProcess::StandardOutput, QStringLiteral("held")))
            QFAIL("the running copy could not be held");

        QProcess launch;
        launch.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        startHelper(launch, {QStringLiteral("vozozodod://meeting/start")});
        // From here on the launch is known to have found the copy, so what happens to the copy
        // next hits a launch that is already waiting.
        QVERIFY(waitForLine(launch, QProcess::StandardError, QStringLiteral("waiting for the running copy")));
        if (holder == QLatin1String("ends")) {
            // The bus frees the name of a process that has died, which lets the waiting launch
            // claim it and exit with 2.
            copy.kill();
        } else if (holder == QLatin1String("busy")) {
            // Held past the old give-up time (two tries of five seconds).
            launch.waitForFinished(12000);
            // Any line would do, as it only ends the blocked read. If the launch has given up
            // during the wait above, its exit code shows it below.
            copy.write("go\n");
            QVERIFY(copy.waitForBytesWritten());
        }
        // waitForFinished() returns false for a process that has already ended, so the state is
        // asked first.
        if (launch.state() != QProcess::NotRunning)
            QVERIFY(launch.waitForFinished(180000));
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), exitCode);
        if (holder == QLatin1String("ends"))
            return;

        // The copy reads the rest when it runs again; a later link, taken
        // in order, marks the end.
        ::kill(pid_t(copy.processId()), SIGCONT);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startHelper(probe, {QStringLiteral("vozozodod://probe")});
        QVERIFY(probe.waitForFinished(180000));
        QCOMPARE(probe.exitCode(), 0);
        // For "busy" the copy prints the meeting link and then the probe, giving 1. For "stopped"
        // only the probe may come, giving 0: a launch that reported failure must not have its link
        // opened later. A link taken twice would give 2.
        int taken = 0;
        copy.setReadChannel(QProcess::StandardOutput);
        for (;;) {
            while (!copy.canReadLine())
                QVERIFY(copy.waitForReadyRead(60000));
            const QString line = QString::fromUtf8(copy.readLine()).trimmed();
            if (line == QLatin1String("open vozozodod://probe"))
                break;
            QCOMPARE(line, QStringLiteral("open vozozodod://meeting/start"));
            ++taken;
        }
        QCOMPARE(taken, opens);
    }

    void noSessionBusRunsAlone()
    {
        // Nothing listens at this path, so the connection is never established.
        QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                             QStringLiteral("none"));
        ZidiSingleInstance alone(QStringLiteral("VozoZodod"), none);
        QSignalSpy opened(&alone, &ZidiSingleInstance::openUrlsRequested);
        QCOMPARE(alone.start({QStringLiteral("vozozodod://open")}), ZidiSingleInstance::Role::standalone);
        alone.setReady();
        // Without a bus the copy's own links are still held until setReady() and then emitted
        // once.
        QCOMPARE(opened.count(), 1);
    }
};

// No widgets are used, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(tst_ZidiSingleInstance)
#include "tst_ZidiSingleInstance.moc"
