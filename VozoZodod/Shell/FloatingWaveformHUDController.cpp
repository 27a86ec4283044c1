#include "VozoZodod/Shell/FloatingWaveformHUDController.h"

#include "VozoZodod/Shell/FloatingWaveformHUDView.h"
#include "VozoZodod/Shell/HUDEscapeMonitor.h"
#include "VozoZodod/Shell/ShellX11Window.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZododCore/TextInjectionService/TextInjectionService.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <utility>

FloatingWaveformHUDController::FloatingWaveformHUDController(VoiceStudioViewModel &viewModel, QObject *parent)
    : QObject(parent), m_viewModel(viewModel), m_escapeMonitor(new HUDEscapeMonitor(this)),
      m_refusalTimer(new QTimer(this))
{
    connect(m_escapeMonitor, &HUDEscapeMonitor::escapePressed, this, &FloatingWaveformHUDController::handleEscape);
    m_refusalTimer->setSingleShot(true);
    m_refusalTimer->setInterval(std::chrono::seconds(refusalSeconds));
    connect(m_refusalTimer, &QTimer::timeout, this, &FloatingWaveformHUDController::hide);
}

FloatingWaveformHUDController::~FloatingWaveformHUDController()
{
    dropPanel();
}

QRect FloatingWaveformHUDController::placement(const QRect &available)
{
    const int x = available.center().x() + 1 - hudSize.width() / 2;
    const int y = available.y() + available.height() - bottomMargin - hudSize.height();
    return {QPoint(x, y), hudSize};
}

void FloatingWaveformHUDController::show()
{
    placePanel();
    m_refusalTimer->stop();
    m_panel->showRefusal(std::nullopt);
    m_windowBeforeClick.reset();
    m_clicked = false;
    m_panel->show();
    ShellX11Window::setOnAllDesktops(m_panel->windowHandle());
    m_panel->raise();
    installEscapeMonitor();
}

void FloatingWaveformHUDController::showRefusal(const QString &message)
{
    // A dictation's own panel is not taken over.
    if (m_panel && m_panel->isVisible() && !isShowingRefusal())
        return;
    placePanel();
    m_panel->showRefusal(message);
    m_windowBeforeClick.reset();
    m_clicked = false;
    m_panel->show();
    ShellX11Window::setOnAllDesktops(m_panel->windowHandle());
    m_panel->raise();
    m_refusalTimer->start();
}

bool FloatingWaveformHUDController::isShowingRefusal() const
{
    return m_refusalTimer->isActive();
}

void FloatingWaveformHUDController::placePanel()
{
    if (!m_panel) {
        m_panel = new FloatingWaveformHUDView(m_viewModel, ZidiProductPalette::deepCoral);
        m_panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                | Qt::WindowDoesNotAcceptFocus);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        // The panel is never the active window, where Qt shows tooltips only.
        m_panel->setAttribute(Qt::WA_AlwaysShowToolTips);
        connect(m_panel, &FloatingWaveformHUDView::finishClicked, this, &FloatingWaveformHUDController::handleClick);
        connect(m_panel, &FloatingWaveformHUDView::cancelClicked, this, &FloatingWaveformHUDController::handleClick);
        m_panel->setWindowTitle(QStringLiteral("VozoZodod"));
        m_panel->winId();
        ShellX11Window::setOnAllDesktops(m_panel->windowHandle());
        ShellX11Window::setSkipTaskbar(m_panel->windowHandle(), true);
        // Without a compositor the transparent corners would show black.
        if (!ShellX11Window::hasCompositor())
            m_panel->setMask(QRegion(ZidiGlassShape::capsule(QRectF(QPointF(0, 0), QSizeF(hudSize))).toFillPolygon().toPolygon()));
    }
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    if (screen)
        m_panel->setGeometry(placement(screen->availableGeometry()));
}

void FloatingWaveformHUDController::handleClick()
{
    m_clicked = m_panel && m_panel->isVisible();
    // Where the user was just before this click: the last active window of
    // another program. The user may have left the window dictation started
    // in; a click on the panel itself never counts, even where the window
    // manager makes it (or the Studio under it) active.
    m_windowBeforeClick = m_viewModel.injector().lastForeignActiveWindow();
    giveFocusBack();
}

void FloatingWaveformHUDController::giveFocusBack()
{
    // Some window managers answer a click on a panel that takes no focus
    // by activating another window of this program: the user's editor
    // would lose the focus, and a paste would go to the wrong window.
    if (m_windowBeforeClick)
        m_viewModel.injector().giveFocusBackTo(*m_windowBeforeClick);
}

void FloatingWaveformHUDController::hide()
{
    removeEscapeMonitor();
    m_refusalTimer->stop();
    if (m_panel) {
        m_panel->hide();
        m_panel->showRefusal(std::nullopt);
    }
    // The panel a click went to is gone: the window manager may pass the
    // focus on to another window of this program again.
    if (std::exchange(m_clicked, false))
        giveFocusBack();
}

void FloatingWaveformHUDController::dropPanel()
{
    delete m_panel.data();
}

void FloatingWaveformHUDController::installEscapeMonitor()
{
    removeEscapeMonitor();
    m_escapeMonitor->start();
}

void FloatingWaveformHUDController::removeEscapeMonitor()
{
    m_escapeMonitor->stop();
}

bool FloatingWaveformHUDController::isEscapeMonitorInstalled() const
{
    return m_escapeMonitor->isActive();
}

void FloatingWaveformHUDController::handleEscape()
{
    // Raw key events also report keys typed into our own windows, where
    // Escape means something else (closing a dialog, leaving a field).
    if (QApplication::activeWindow() || QGuiApplication::focusWindow())
        return;
    // The text is kept and on its way: an Escape then closes the user's
    // menu or popover it waits for, and cancels nothing (a next dictation
    // listening meanwhile is still cancelled).
    if (m_viewModel.isInsertingDictation()
        && m_viewModel.dictationStatus().kind() != DictationStatus::Kind::listening)
        return;
    switch (m_viewModel.dictationStatus().kind()) {
    case DictationStatus::Kind::listening:
    case DictationStatus::Kind::transcribing:
    case DictationStatus::Kind::polishing:
        m_viewModel.cancelDictation();
        break;
    default:
        break;
    }
}
