#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;
class ZidiFloatingPanel;

// Owns one small floating window: frameless, above other windows, on every
// desktop, and able to take the keyboard focus. Its content is made afresh
// on every show. Escape hides it; with dismissOnResignKey, so does losing
// the activation. GUI thread only.
class ZidiFloatingPanelController : public QObject
{
    Q_OBJECT

public:
    using ContentFactory = std::function<QWidget *()>;

    ZidiFloatingPanelController(QSize size, bool dismissOnResignKey, std::function<void()> onDismiss = {},
                                QObject *parent = nullptr);
    ~ZidiFloatingPanelController() override;

    bool isVisible() const;
    // Positions: at `anchorFrame` (the panel's bottom-left on the anchor's),
    // else centred on the screen under the pointer when asked, else where it
    // was. Then shows and activates the panel.
    void show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame, const ContentFactory &content);
    // Hides a visible panel (calling onDismiss), else shows it.
    void toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame, const ContentFactory &content);
    // Hides the panel if there is one; calls onDismiss in any case.
    void hide();

    // The window, once made (for tests and placement).
    QWidget *panel() const;

private:
    ZidiFloatingPanel *ensurePanel();
    void resignedActive();

    QSize m_size;
    bool m_dismissOnResignKey;
    std::function<void()> m_onDismiss;
    QPointer<ZidiFloatingPanel> m_panel;
};
