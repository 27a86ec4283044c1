#include "ZidiAppKitLauncher.h"

#include "RedaZav/AppFrame/ZidiSingleInstance.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

std::shared_ptr<ZidiApplicationDelegate> ZidiAppKitLauncher::s_strongDelegate;
ZidiAppMenuController *ZidiAppKitLauncher::s_strongMenuController = nullptr;

int ZidiAppKitLauncher::run(std::shared_ptr<ZidiApplicationDelegate> delegate, ZidiMenuConfiguration configuration,
                            ZidiSingleInstance *singleInstance)
{
    Q_ASSERT(qApp);
    s_strongDelegate = std::move(delegate);
    // Lives until the process ends, like the delegate; parented to the
    // application so its menus go before the application object does.
    s_strongMenuController = new ZidiAppMenuController(std::move(configuration), qApp);

    ZidiApplicationDelegate *target = s_strongDelegate.get();
    if (target) {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                         [target] { target->applicationWillTerminate(); });
    }
    if (singleInstance && target) {
        QObject::connect(singleInstance, &ZidiSingleInstance::openUrlsRequested, qApp,
                         [target](const QList<QUrl> &urls) { target->applicationOpenUrls(urls); });
        QObject::connect(singleInstance, &ZidiSingleInstance::activateRequested, qApp,
                         [target] { target->applicationShouldHandleReopen(hasVisibleWindows()); });
    }
    QPointer<ZidiSingleInstance> instance(singleInstance);
    QTimer::singleShot(0, qApp, [target, instance] {
        if (target)
            target->applicationDidFinishLaunching();
        if (instance)
            instance->setReady();
    });
    return QApplication::exec();
}

ZidiApplicationDelegate *ZidiAppKitLauncher::delegate()
{
    return s_strongDelegate.get();
}

ZidiAppMenuController *ZidiAppKitLauncher::menuController()
{
    return s_strongMenuController;
}

bool ZidiAppKitLauncher::hasVisibleWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && !widget->isMinimized() && (type == Qt::Window || type == Qt::Dialog))
            return true;
    }
    return false;
}
