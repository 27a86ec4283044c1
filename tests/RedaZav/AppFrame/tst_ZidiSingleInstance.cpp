#include "RedaZav/AppFrame/ZidiSingleInstance.h"

#include "tests/support/ZidiPrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

class tst_ZidiSingleInstance : public QObject
{
    Q_OBJECT

private:
    ZidiPrivateSessionBus m_bus;
    std::unique_ptr<QDBusConnection> m_connection;

    // Runs the helper as a second launch on the test's bus; the event loop
    // keeps turning so this process can answer it.
    int secondLaunch(const QStringList &arguments)
    {
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.address()));
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QSignalSpy finished(&helper, &QProcess::finished);
        helper.start(QStringLiteral(ZIDI_FORWARD_HELPER), arguments);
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
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(m_bus.address()), QStringLiteral("primary")));
        QVERIFY(m_connection->isConnected());
    }

    void names()
    {
        QCOMPARE(ZidiSingleInstance::busName(QStringLiteral("VozoZodod")), QStringLiteral("com.zezuvaded.vozozodod"));
        QCOMPARE(ZidiSingleInstance::objectPath(QStringLiteral("com.zezuvaded.vozozodod")),
                 QStringLiteral("/com/zezuvaded/vozozodod"));
        QCOMPARE(ZidiSingleInstance::urlsFromArguments(
                     {QStringLiteral("--verbose"), QStringLiteral("notes.txt"), QStringLiteral("vozozodod://open"),
                      QStringLiteral("C:/x")}),
                 QList<QUrl>{QUrl(QStringLiteral("vozozodod://open"))});
    }

    void firstLaunchUrlsWaitForReady_andSecondLaunchesForward()
    {
        ZidiSingleInstance primary(QStringLiteral("VozoZodod"), *m_connection);
        QSignalSpy opened(&primary, &ZidiSingleInstance::openUrlsRequested);
        QSignalSpy activated(&primary, &ZidiSingleInstance::activateRequested);
        QCOMPARE(primary.start({QStringLiteral("vozozodod://dictate")}), ZidiSingleInstance::Role::primary);

        // A second launch before the delegate finished launching is queued.
        QCOMPARE(secondLaunch({QStringLiteral("vozozodod://open")}), 0);
        QCOMPARE(opened.count(), 0);
        primary.setReady();
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl(QStringLiteral("vozozodod://dictate"))});
        QCOMPARE(opened.at(1).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl(QStringLiteral("vozozodod://open"))});

        // After that, requests arrive as they come: a bare launch is a reopen.
        QCOMPARE(secondLaunch({}), 0);
        QTRY_COMPARE(activated.count(), 1);
        QCOMPARE(opened.count(), 2);
    }

    void nameIsFreeAgainAfterThePrimaryEnds()
    {
        {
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
        uris << QStringLiteral("vozozodod://open?x=") + QString(9000, QLatin1Char('a'));
        uris << QStringLiteral("not a url");
        for (int i = 0; i < 70; ++i)
            uris << QStringLiteral("vozozodod://open?n=%1").arg(i);
        QDBusConnection client =
            QDBusConnection::connectToBus(QString::fromUtf8(m_bus.address()), QStringLiteral("client"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("com.zezuvaded.vozozodod"), QStringLiteral("/com/zezuvaded/vozozodod"),
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
        call << uris << QVariantMap();
        QDBusPendingCall pending = client.asyncCall(call);
        QTRY_VERIFY(pending.isFinished());
        QVERIFY(!pending.isError());
        QCOMPARE(opened.count(), 1);
        const auto urls = opened.first().first().value<QList<QUrl>>();
        QCOMPARE(urls.size(), ZidiSingleInstance::maxUrls);
        QCOMPARE(urls.first(), QUrl(QStringLiteral("vozozodod://open?n=0")));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // A second launch gives up waiting while the primary is busy and leaves
    // the bus before its call is read: the call is refused, and the log
    // says that its sender has gone, not that another user called.
    void callWhoseSenderHasLeftIsRefusedAsSuch_data()
    {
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

        // Run to its end without this thread's events: its calls wait for them.
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.address()));
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(ZIDI_FORWARD_HELPER), arguments);
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 1); // it gave up

        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &,
                                                                    const QString &message) {
            if (type == QtWarningMsg)
                warnings.append(message);
        });
        auto handlerBack = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        // Both of its tries.
        QTRY_COMPARE_WITH_TIMEOUT(warnings.size(), 2, 10000);
        handlerBack.dismiss();
        qInstallMessageHandler(previous);
        for (const QString &warning : std::as_const(warnings)) {
            QVERIFY2(warning.contains(QLatin1String("has left the bus")), qPrintable(warning));
            QVERIFY2(!warning.contains(QLatin1String("another user")), qPrintable(warning));
        }
        QCOMPARE(opened.count(), 0);
        QCOMPARE(activated.count(), 0);
    }

    void noSessionBusRunsAlone()
    {
        QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                             QStringLiteral("none"));
        ZidiSingleInstance alone(QStringLiteral("VozoZodod"), none);
        QSignalSpy opened(&alone, &ZidiSingleInstance::openUrlsRequested);
        QCOMPARE(alone.start({QStringLiteral("vozozodod://open")}), ZidiSingleInstance::Role::standalone);
        alone.setReady();
        QCOMPARE(opened.count(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_ZidiSingleInstance)
#include "tst_ZidiSingleInstance.moc"
