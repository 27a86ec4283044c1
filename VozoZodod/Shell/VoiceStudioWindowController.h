#pragma once

#include "RedaZav/WindowChrome/ZidiWindowMover.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class VoiceStudioViewModel;

// The Studio's top-level window: hides on close (the app keeps running in
// the tray), tells when its frame changes, and moves when the user drags its
// background.
class VoiceStudioWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit VoiceStudioWindow(QWidget *parent = nullptr);

    // Puts back a frame that saveGeometry() gave; a missing or damaged one
    // gives `defaultSize`, centred on the primary screen. The frame is then
    // fitted into its screen's available area: its size kept where it fits,
    // moved onto the screen, then shrunk down to the minimum size. Once the
    // window manager has framed the window, it is fitted again with the
    // frame's borders counted.
    void restoreFrame(const QByteArray &saved, const QSize &defaultSize);

Q_SIGNALS:
    // Moved, resized, maximized or restored while shown.
    void frameChanged();
    void hidden();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Keeps the frame (a maximized window's normal one, while not shown)
    // inside the available area of the screen it is on.
    void fitIntoScreen();

    ZidiWindowMover m_mover;
    // From a restore to the first exposure, when the frame's borders are known.
    bool m_fitWhenFramed = false;
};

// Owns the one Studio window, created on first use and reused. Its frame
// goes to the settings file shortly after each change, when it hides, and
// when the application quits.
class VoiceStudioWindowController final : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1100, 730};
    static constexpr QSize minimumSize{960, 640};

    explicit VoiceStudioWindowController(VoiceStudioViewModel &viewModel, QObject *parent = nullptr);
    ~VoiceStudioWindowController() override;

    static QString geometryKey();
    static QString windowTitle();

    // The window, made on the first call (the saved frame, else the default
    // one centred; fitted into the screen either way).
    VoiceStudioWindow *ensureWindow();
    // Shows the window as it was (a minimized one restored, a maximized one
    // kept maximized), raises and activates it, then refreshes permissions.
    void show();
    // Keeps the window out of the taskbar and pager, now and after later maps.
    void setSkipTaskbar(bool skip);
    VoiceStudioWindow *window() const { return m_window; }

private:
    void saveGeometry();
    // Saves now when a change is still waiting for the quiet moment.
    void savePendingGeometry();

    VoiceStudioViewModel &m_viewModel;
    QPointer<VoiceStudioWindow> m_window;
    bool m_skipTaskbar = false;
    // Restarted by each change: a drag saves once, after it.
    QTimer m_saveTimer;
};
