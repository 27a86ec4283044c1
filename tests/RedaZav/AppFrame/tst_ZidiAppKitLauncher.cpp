#include "RedaZav/AppFrame/ZidiAppKitLauncher.h"
#include "RedaZav/AppFrame/ZidiSingleInstance.h"

#include "tests/support/ZidiPrivateSessionBus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

// Writes down what the launcher tells it, and ends the run once the first
// launch's URL arrived.
class RecordingDelegate : public ZidiApplicationDelegate
{
public:
    QStringList events;

    void applicationDidFinishLaunching() override
    {
        events << QStringLiteral("finished, menus: %1").arg(ZidiAppKitLauncher::menuController()->menus().size());
    }
    void applicationOpenUrls(const QList<QUrl> &urls) override
    {
        for (const QUrl &url : urls)
            events << QStringLiteral("open ") + url.toString();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    }
    bool applicationShouldHandleReopen(bool) override
    {
        events << QStringLiteral("reopen");
        return true;
    }
    void applicationWillTerminate() override { events << QStringLiteral("terminate"); }
};

// Like Qt's own tray fallback window: visible, and never closes.
class RefusesToClose : public QWidget
{
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

class tst_ZidiAppKitLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runDeliversLaunchThenUrlsThenTermination()
    {
        ZidiPrivateSessionBus bus;
        QVERIFY(bus.start());
        ZidiSingleInstance instance(QStringLiteral("VozoZodod"),
                                    QDBusConnection::connectToBus(QString::fromUtf8(bus.address()),
                                                                  QStringLiteral("launcher")));
        QCOMPARE(instance.start({QStringLiteral("vozozodod://dictate")}), ZidiSingleInstance::Role::primary);

        // A window that refuses to close must not keep the loop running.
        RefusesToClose window;
        window.show();
        auto delegate = std::make_shared<RecordingDelegate>();
        ZidiMenuConfiguration configuration;
        configuration.appName = QStringLiteral("VozoZodod");
        configuration.customMenus = {ZidiCustomMenu(QStringLiteral("VozoZodod"), {})};
        QCOMPARE(ZidiAppKitLauncher::run(delegate, configuration, &instance), 0);

        QCOMPARE(delegate->events, (QStringList{QStringLiteral("finished, menus: 4"),
                                                QStringLiteral("open vozozodod://dictate"),
                                                QStringLiteral("terminate")}));
        // Released with the loop, so its windows go before the QApplication.
        QCOMPARE(ZidiAppKitLauncher::delegate(), nullptr);
    }
};

QTEST_MAIN(tst_ZidiAppKitLauncher)
#include "tst_ZidiAppKitLauncher.moc"
