/*
 * Logs a launch, then raises a window from a timer; a reopen either raises a window directly or
 * emits a signal. That signal is emitted on the one process-wide object from notificationCenter(),
 * not on the delegate that received the reopen, so a listener must connect to that object.
 */
#include "ZidiAppActivationDelegate.h"

#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace {
constexpr int bringForwardDelayMs = 100;
}

ZidiAppActivationDelegate::ZidiAppActivationDelegate(QObject *parent) : QObject(parent) {}

ZidiAppActivationDelegate *ZidiAppActivationDelegate::notificationCenter()
{
    // Parented to qApp, so the application object must exist before the first call and deletes
    // this one with itself.
    static ZidiAppActivationDelegate *center = new ZidiAppActivationDelegate(qApp);
    return center;
}

void ZidiAppActivationDelegate::applicationDidFinishLaunching()
{
    const QString processName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString name = ZidiFeedbackService::resolvedCurrentAppName(processName);
    const ZidiAppVersion version = ZidiAppVersion::current(QStringLiteral("1.0.0"), QStringLiteral("100"));
    // The operating system as this machine describes itself.
    ZidiAppLogger::shared(name).info(name + QLatin1Char(' ') + version.detailedDisplay() + QStringLiteral(" launched (")
                                         + ZidiFeedbackService::currentOSDescription() + QLatin1Char(')'),
                                     QStringLiteral("lifecycle"));
    // With `this` as the timer's context, a delegate destroyed within the 100 ms cancels the call.
    QTimer::singleShot(bringForwardDelayMs, this, [] { bringStudioWindowToFront(); });
}

bool ZidiAppActivationDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        bringStudioWindowToFront();
    else
        Q_EMIT notificationCenter()->zidiReopenStudioWindow();
    return true;
}

void ZidiAppActivationDelegate::bringStudioWindowToFront()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if ((type != Qt::Window && type != Qt::Dialog) || !widget->isVisible())
            continue;
        // Qt still counts a minimised window as visible, so it passes the test above and has to be
        // restored before raising has an effect.
        if (widget->isMinimized())
            widget->showNormal();
        widget->raise();
        widget->activateWindow();
        return;
    }
}
