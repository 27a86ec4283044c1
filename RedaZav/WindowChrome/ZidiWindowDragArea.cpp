/*
 * Makes empty space act like a title bar. handleMouseEvent() takes events both from this widget's
 * own handlers and from outside callers; it hands presses, moves and releases to the mover, and a
 * left double click to actOnDoubleClick(). That reads the desktop setting with gsettings on a
 * worker thread and applies the result later, back on the widget's thread, so the GUI does not
 * wait for the process.
 */
#include "ZidiWindowDragArea.h"

#include "RedaZav/Process/ZidiBinaryLocator.h"
#include "RedaZav/Process/ZidiProcessRunner.h"

#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {
constexpr int settingTimeoutMs = 1000;
}

ZidiWindowDragArea::ZidiWindowDragArea(QWidget *parent) : QWidget(parent) {}

ZidiWindowDragArea::DoubleClickAction ZidiWindowDragArea::actionForSetting(const QString &gsettingsOutput)
{
    QString value = gsettingsOutput.trimmed();
    // The length check keeps a lone quote, which both starts and ends with one, from being
    // stripped. 'minimize' with its quotes has 10 characters, so mid(1, 8) leaves the bare word.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    if (value == QLatin1String("minimize"))
        return DoubleClickAction::minimize;
    if (value == QLatin1String("none"))
        return DoubleClickAction::none;
    return DoubleClickAction::zoom;
}

void ZidiWindowDragArea::readDoubleClickAction(QObject *context, std::function<void(DoubleClickAction)> done)
{
    // The tool is looked up on PATH first, as a shell would find it.
    QStringList path;
    for (const QString &entry : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        path.append(entry);
    const std::optional<QString> tool = ZidiBinaryLocator::locate(QStringLiteral("gsettings"), {}, path);
    if (!tool) {
        // Queued, so `done` runs after this call has returned, just as on the worker path.
        QMetaObject::invokeMethod(context, [done] { done(DoubleClickAction::zoom); }, Qt::QueuedConnection);
        return;
    }
    auto cancellation = std::make_shared<ZidiProcessCancellation>();
    // Starts as zoom, the answer left standing when the tool fails or exits with a code other than
    // 0. The worker writes it before finished() is emitted and `done` gets it after, so it needs
    // no lock.
    auto action = std::make_shared<DoubleClickAction>(DoubleClickAction::zoom);
    QThread *worker = QThread::create([tool = *tool, cancellation, action] {
        ZidiProcessOptions options;
        options.cancellation = cancellation;
        options.captureFullStdout = true;
        const auto result = ZidiProcessRunner::run(
            tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.wm.preferences"),
                   QStringLiteral("action-double-click-titlebar")},
            options);
        if (result && result->exitCode == 0)
            *action = actionForSetting(result->stdoutString());
    });
    // finished() reaches `context` on its own thread, and never once it is gone.
    QObject::connect(worker, &QThread::finished, context, [done, action] { done(*action); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // The worker object lives in the thread that created it, so the timer fires there, not in the
    // worker; once the worker object is deleted it does nothing.
    QTimer::singleShot(settingTimeoutMs, worker, [cancellation] { cancellation->cancel(); });
    worker->start();
}

void ZidiWindowDragArea::handleMouseEvent(QMouseEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_mover.press(this, event);
        break;
    case QEvent::MouseMove: {
        // Comparing before and after the move makes the signal fire on the change to moving, not
        // on each later move.
        const bool wasMoving = m_mover.isMoving();
        m_mover.move(event);
        if (!wasMoving && m_mover.isMoving())
            Q_EMIT dragStarted();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_mover.release();
        break;
    case QEvent::MouseButtonDblClick:
        // Qt delivers the second press of a double click as this event, so the mover gets a
        // release here and no press.
        m_mover.release();
        if (event->button() == Qt::LeftButton)
            actOnDoubleClick();
        break;
    default:
        break;
    }
    event->accept();
}

void ZidiWindowDragArea::mousePressEvent(QMouseEvent *event)
{
    handleMouseEvent(event);
}

void ZidiWindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    handleMouseEvent(event);
}

void ZidiWindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    handleMouseEvent(event);
}

void ZidiWindowDragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    handleMouseEvent(event);
}

void ZidiWindowDragArea::actOnDoubleClick()
{
    // The setting is read afresh for each double click, so a change on the desktop applies at the
    // next one. The area may be destroyed before the answer comes, hence the guarded pointer.
    QPointer<ZidiWindowDragArea> self(this);
    readDoubleClickAction(this, [self](DoubleClickAction action) {
        if (!self || !self->window())
            return;
        QWidget *window = self->window();
        switch (action) {
        case DoubleClickAction::minimize:
            window->showMinimized();
            break;
        case DoubleClickAction::none:
            break;
        case DoubleClickAction::zoom:
            if (window->isMaximized())
                window->showNormal();
            else
                window->showMaximized();
            break;
        }
        Q_EMIT self->doubleClickHandled(action);
    });
}
