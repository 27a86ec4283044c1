#include "ZidiAppKitLauncher.h"

#include "RedaZav/AppFrame/ZidiSingleInstance.h"
#include "RedaZav/SharedViews/ZidiPlainButtonAccessibility.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// QApplication answers a quit request by closing every window first and
// gives up if one stays visible. Qt's own tray fallback window never closes,
// and our windows only hide on close, so a Quit (menu, signal, session end)
// could be dropped. A quit here always ends the loop; the delegate's will
// terminate then runs the orderly shutdown.
class ZidiQuitWithoutWindowVeto final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit) {
            QCoreApplication::exit(0);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

std::shared_ptr<ZidiApplicationDelegate> ZidiAppKitLauncher::s_strongDelegate;
ZidiAppMenuController *ZidiAppKitLauncher::s_strongMenuController = nullptr;

int ZidiAppKitLauncher::run(std::shared_ptr<ZidiApplicationDelegate> delegate, ZidiMenuConfiguration configuration,
                            ZidiSingleInstance *singleInstance)
{
    Q_ASSERT(qApp);
    // Before any window is made: assistive technologies read our buttons'
    // titles as they are shown.
    ZidiPlainButtonAccessibility::install();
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
    ZidiQuitWithoutWindowVeto quitFilter;
    qApp->installEventFilter(&quitFilter);
    const int exitCode = QApplication::exec();
    qApp->removeEventFilter(&quitFilter);
    // The delegate owns windows and timers, which must go before the
    // QApplication does; a static outliving it would destroy them too late.
    s_strongDelegate.reset();
    return exitCode;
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
