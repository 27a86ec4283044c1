/*
 * Keeps one panel window, made on the first show and reused afterwards. Each show replaces the
 * content, then sizes, places, shows, masks and activates the window, in that order. The window
 * knows nothing of the controller's rules: it reports Escape and deactivation through two
 * callbacks, and the controller answers with hide(), which also calls onDismiss.
 */
#include "ZidiFloatingPanelController.h"

#include "RedaZav/WindowChrome/ZidiScreenPlacement.h"
#include "RedaZav/WindowChrome/ZidiX11WindowHints_p.h"

#include <QBitmap>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

// The panel window: frameless tool window above the others. Reports Escape
// and the loss of activation to its controller.
class ZidiFloatingPanel : public QWidget
{
public:
    std::function<void()> onEscapePressed;
    std::function<void()> onDeactivated;

    ZidiFloatingPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setFocusPolicy(Qt::StrongFocus);
        // Without a compositing manager transparent pixels would be black;
        // the content's own shape then becomes the window's mask.
        m_translucent = ZidiX11WindowHints::hasCompositingManager();
        // Decided once, at construction: a panel made without a compositing manager goes on using
        // masks even if one starts later.
        setAttribute(Qt::WA_TranslucentBackground, m_translucent);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void setContent(QWidget *content)
    {
        // The panel owns its content, as addWidget() reparents it. Deleting the old widget also
        // takes it out of the layout, and the QPointer is null if something else deleted it first.
        delete m_content;
        m_content = content;
        if (content)
            layout()->addWidget(content);
    }

    void updateMask()
    {
        if (m_translucent || !m_content)
            return;
        clearMask();
        QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves unpainted pixels transparent, so they
        // fall outside the mask.
        m_content->render(&shape, m_content->pos(), QRegion(), QWidget::DrawChildren);
        const QBitmap mask = QBitmap::fromImage(shape.createAlphaMask());
        // A content that paints nothing of its own keeps the whole rectangle.
        if (!QRegion(mask).isEmpty())
            setMask(mask);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Reached when the panel itself has the focus or the focused child ignored the key.
        if (event->key() == Qt::Key_Escape) {
            if (onEscapePressed)
                onEscapePressed();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowDeactivate && onDeactivated)
            onDeactivated();
        return QWidget::event(event);
    }

private:
    QPointer<QWidget> m_content;
    bool m_translucent = false;
};

ZidiFloatingPanelController::ZidiFloatingPanelController(QSize size, bool dismissOnResignKey,
                                                         std::function<void()> onDismiss, QObject *parent)
    : QObject(parent), m_size(size), m_dismissOnResignKey(dismissOnResignKey), m_onDismiss(std::move(onDismiss))
{
}

ZidiFloatingPanelController::~ZidiFloatingPanelController()
{
    // The panel has no parent widget that would delete it. The pointer is null if it was never
    // made or is already gone.
    delete m_panel;
}

QWidget *ZidiFloatingPanelController::panel() const
{
    return m_panel;
}

bool ZidiFloatingPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

ZidiFloatingPanel *ZidiFloatingPanelController::ensurePanel()
{
    // A panel deleted elsewhere leaves the QPointer null, so the next call builds a new one.
    if (m_panel)
        return m_panel;
    m_panel = new ZidiFloatingPanel;
    // The callbacks hold a guarded pointer and do nothing once the controller is gone.
    QPointer<ZidiFloatingPanelController> self(this);
    m_panel->onEscapePressed = [self] {
        if (self)
            self->hide();
    };
    m_panel->onDeactivated = [self] {
        if (self)
            self->resignedActive();
    };
    m_panel->resize(m_size);
    ZidiX11WindowHints::setOnAllDesktops(m_panel);
    return m_panel;
}

void ZidiFloatingPanelController::show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                       const ContentFactory &content)
{
    ZidiFloatingPanel *panel = ensurePanel();
    panel->setContent(content ? content() : nullptr);
    // Back to m_size, which the placements below calculate with.
    panel->resize(m_size);

    if (anchorFrame) {
        panel->move(ZidiScreenPlacement::anchoredOrigin(*anchorFrame, m_size));
    } else if (centeredOnActiveScreen) {
        // Null when the pointer is on no screen. The primary screen and then the first one stand
        // in; with no screen at all the panel stays where it is.
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen && !QGuiApplication::screens().isEmpty())
            screen = QGuiApplication::screens().first();
        if (screen)
            panel->move(ZidiScreenPlacement::centeredOrigin(screen->availableGeometry(), m_size));
    }

    panel->show();
    // Needs the layout's final geometry, so it follows show(): the mask is drawn from the content
    // at the size and place it has by then.
    panel->updateMask();
    panel->raise();
    panel->activateWindow();
}

void ZidiFloatingPanelController::toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                         const ContentFactory &content)
{
    if (isVisible())
        hide();
    else
        show(centeredOnActiveScreen, anchorFrame, content);
}

void ZidiFloatingPanelController::hide()
{
    if (m_panel)
        m_panel->hide();
    if (m_onDismiss)
        m_onDismiss();
}

void ZidiFloatingPanelController::resignedActive()
{
    // The visibility test keeps a deactivation that arrives after the panel was hidden from
    // calling onDismiss a second time.
    if (m_dismissOnResignKey && isVisible())
        hide();
}
