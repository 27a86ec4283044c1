#include "VozoZodod/Shell/VoiceStudioWindowController.h"

#include "VozoZodod/Views/MainVoiceStudioView.h"
#include "VozoZodod/Shell/ShellX11Window.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "RedaZav/AppFrame/ZidiAppKitLauncher.h"
#include "RedaZav/AppFrame/ZidiAppMenuController.h"
#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/WindowChrome/ZidiScreenPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWindow>

VoiceStudioWindow::VoiceStudioWindow(QWidget *parent) : QWidget(parent, Qt::Window) {}

void VoiceStudioWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides: the same window comes back with its state.
    event->ignore();
    hide();
}

void VoiceStudioWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT hidden();
}

void VoiceStudioWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        Q_EMIT frameChanged();
}

void VoiceStudioWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        Q_EMIT frameChanged();
}

void VoiceStudioWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible())
        Q_EMIT frameChanged();
}

void VoiceStudioWindow::mousePressEvent(QMouseEvent *event)
{
    // Presses that no child took land here: the background moves the window.
    if (m_mover.press(this, event)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VoiceStudioWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mover.move(event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void VoiceStudioWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_mover.release();
    QWidget::mouseReleaseEvent(event);
}

void VoiceStudioWindow::restoreFrame(const QByteArray &saved, const QSize &defaultSize)
{
    resize(defaultSize);
    if (saved.isEmpty() || !restoreGeometry(saved)) {
        resize(defaultSize);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), defaultSize);
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // A frame saved on a larger screen, or the default one on a small
    // screen, would leave the header and its buttons out of reach. A
    // maximized window's normal frame too: it comes back on un-maximizing,
    // and a window manager that cannot maximize (the minimum size larger
    // than the screen) shows it at once.
    fitIntoScreen();
    if (!m_fitWhenFramed) {
        m_fitWhenFramed = true;
        winId();
        windowHandle()->installEventFilter(this);
    }
}

bool VoiceStudioWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Exposed means mapped inside the window manager's frame, whose borders
    // are known from then on.
    if (m_fitWhenFramed && event->type() == QEvent::Expose && watched == windowHandle()
        && windowHandle()->isExposed()) {
        m_fitWhenFramed = false;
        windowHandle()->removeEventFilter(this);
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            fitIntoScreen();
    }
    return QWidget::eventFilter(watched, event);
}

void VoiceStudioWindow::fitIntoScreen()
{
    // A top-level widget's position is its frame's corner; before the window
    // manager frames the window its borders count as none.
    const QMargins borders = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect frame(pos(), size().grownBy(borders));
    QScreen *target = QGuiApplication::screenAt(frame.center());
    if (!target)
        target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    const QRect fitted =
        ZidiScreenPlacement::fittedFrame(frame, target->availableGeometry(), minimumSize().grownBy(borders));
    if (fitted == frame)
        return;
    resize(fitted.size().shrunkBy(borders));
    move(fitted.topLeft());
}

VoiceStudioWindowController::VoiceStudioWindowController(VoiceStudioViewModel &viewModel, QObject *parent)
    : QObject(parent), m_viewModel(viewModel)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &VoiceStudioWindowController::saveGeometry);
    // Quitting destroys the window without hiding it first.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &VoiceStudioWindowController::savePendingGeometry);
}

VoiceStudioWindowController::~VoiceStudioWindowController()
{
    savePendingGeometry();
    delete m_window.data();
}

QString VoiceStudioWindowController::geometryKey()
{
    return QStringLiteral("com.zezuvaded.vozozodod.studioWindow");
}

QString VoiceStudioWindowController::windowTitle()
{
    return QStringLiteral("VozoZodod — by ZezuvadEd");
}

VoiceStudioWindow *VoiceStudioWindowController::ensureWindow()
{
    if (m_window)
        return m_window;
    auto *window = new VoiceStudioWindow;
    window->setWindowTitle(windowTitle());
    window->setMinimumSize(minimumSize);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (ZidiAppMenuController *menus = ZidiAppKitLauncher::menuController())
        layout->setMenuBar(menus->createMenuBar(window));
    // The process-wide stores, made here on first use: an app started in the
    // tray makes no account or catalog store until the window opens.
    layout->addWidget(new MainVoiceStudioView(m_viewModel, StudioStores::shared(), ZidiProductPalette::deepCoral, window));
    connect(window, &VoiceStudioWindow::frameChanged, &m_saveTimer, qOverload<>(&QTimer::start));
    connect(window, &VoiceStudioWindow::hidden, this, &VoiceStudioWindowController::saveGeometry);

    window->restoreFrame(ZidiSettings::open()->value(geometryKey()).toByteArray(), defaultSize);
    m_window = window;
    window->winId();
    ShellX11Window::setSkipTaskbar(window->windowHandle(), m_skipTaskbar);
    return window;
}

void VoiceStudioWindowController::show()
{
    VoiceStudioWindow *window = ensureWindow();
    // Set on the unmapped window: the state then holds from the map on.
    if (!window->isVisible())
        ShellX11Window::setSkipTaskbar(window->windowHandle(), m_skipTaskbar);
    // showNormal() would also undo a maximized (or full-screen) state.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    m_viewModel.refreshPermissions();
}

void VoiceStudioWindowController::setSkipTaskbar(bool skip)
{
    m_skipTaskbar = skip;
    if (m_window)
        ShellX11Window::setSkipTaskbar(m_window->windowHandle(), skip);
}

void VoiceStudioWindowController::savePendingGeometry()
{
    if (m_saveTimer.isActive())
        saveGeometry();
}

void VoiceStudioWindowController::saveGeometry()
{
    m_saveTimer.stop();
    if (!m_window)
        return;
    auto settings = ZidiSettings::open();
    settings->setValue(geometryKey(), m_window->saveGeometry());
}
