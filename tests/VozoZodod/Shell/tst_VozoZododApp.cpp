// The real application as a child process, with its own data and settings
// folders, on the test display and session bus.
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace {

const QString busName = QStringLiteral("com.zezuvaded.vozozodod");
const QString studioTitle = QStringLiteral("VozoZodod — by ZezuvadEd");

bool ownsBusName()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName);
}

// Visible windows whose title is exactly the Studio's.
bool studioIsVisible()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + studioTitle + QLatin1Char('$')});
    search.waitForFinished();
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

QString logText(const ZidiTestEnvironment &environment)
{
    QString text;
    QDir logs(environment.dataHome() + QStringLiteral("/ZezuvadEd/VozoZodod/logs"));
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
        text += QString::fromUtf8(zidiReadFile(logs.filePath(name)));
    return text;
}

} // namespace

class tst_VozoZododApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        ZIDI_REQUIRE_SERVICE("dbus");
        m_environment = std::make_unique<ZidiTestEnvironment>();
        QVERIFY(!ownsBusName());
    }
    void cleanup()
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished();
        }
        m_app.reset();
        m_environment.reset();
    }

    void quitSignalsEndTheLoopInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void quitSignalsEndTheLoopInOrder()
    {
        QFETCH(int, signalNumber);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        ::kill(static_cast<pid_t>(m_app->processId()), signalNumber);
        QVERIFY(m_app->waitForFinished(10000));
        // A normal exit: the loop ended and the quit sequence ran, instead
        // of the signal ending the process where it stood.
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QVERIFY(logText(*m_environment).contains(QStringLiteral(" launched (")));
    }

    void secondLaunchWithOpenLinkShowsTheStudio()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        QProcess tray;
        tray.start(QStringLiteral("trayer"), {});
        QVERIFY(tray.waitForStarted());
        VoiceSettings settings;
        settings.startInMenuBarOnly = true;
        VoiceStorageService().saveSettings(settings);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(ownsBusName(), 10000);
        QVERIFY(!studioIsVisible());

        QProcess second;
        second.start(QStringLiteral(VOZOZODOD_BINARY), {QStringLiteral("vozozodod://open")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        tray.kill();
        tray.waitForFinished();
    }

    void menuBarOnlyWithoutATrayStillShowsTheStudio()
    {
        VoiceSettings settings;
        settings.startInMenuBarOnly = true;
        VoiceStorageService().saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_VERIFY(logText(*m_environment).contains(QStringLiteral("No system tray is available")));
    }

    void garbledLinksAreIgnored()
    {
        startApp({QStringLiteral("vozozodod://nothing-known"), QStringLiteral("vozozodod://%ZZ%00"),
                  QStringLiteral("vozozodod://") + QString(20000, QLatin1Char('a'))});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QCOMPARE(m_app->state(), QProcess::Running);
    }

private:
    void startApp(const QStringList &arguments)
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(QStringLiteral(VOZOZODOD_BINARY), arguments);
        QVERIFY(m_app->waitForStarted());
    }

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<QProcess> m_app;
};

QTEST_GUILESS_MAIN(tst_VozoZododApp)
#include "tst_VozoZododApp.moc"
