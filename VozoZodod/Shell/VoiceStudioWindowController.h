#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class VoiceStudioViewModel;

// The Studio's top-level window: hides on close (the app keeps running in
// the tray), keeps its geometry in the settings file, and moves when the
// user drags its background.
class VoiceStudioWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit VoiceStudioWindow(QWidget *parent = nullptr);

Q_SIGNALS:
    void geometryShouldBeSaved();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// Owns the one Studio window, created on first use and reused.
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

    // The window, made on the first call (saved geometry, else centred).
    VoiceStudioWindow *ensureWindow();
    // Restores, raises and activates the window, then refreshes permissions.
    void show();
    // Keeps the window out of the taskbar and pager, now and after later maps.
    void setSkipTaskbar(bool skip);
    VoiceStudioWindow *window() const { return m_window; }

private:
    void saveGeometry();

    VoiceStudioViewModel &m_viewModel;
    QPointer<VoiceStudioWindow> m_window;
    bool m_skipTaskbar = false;
};
