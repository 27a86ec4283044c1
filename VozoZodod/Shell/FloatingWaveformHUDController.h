#pragma once

#include "VozoZodod/Shell/FloatingWaveformHUDView.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class HUDEscapeMonitor;
class QScreen;
class QTimer;
class VoiceStudioViewModel;

// Owns the floating dictation pill and its Escape watch. The panel is a
// frameless tool window that stays on top, on every desktop, and never takes
// the keyboard focus, so the application receiving the text keeps it; after
// a click on Finish or Cancel the window the user was in just before the
// click (the last active window of another program, which need not be the
// one dictation started in) gets the focus back if the window manager gave
// it to this program.
class FloatingWaveformHUDController final : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize hudSize{520, 84};
    static constexpr int bottomMargin = 26;

    explicit FloatingWaveformHUDController(VoiceStudioViewModel &viewModel, QObject *parent = nullptr);
    ~FloatingWaveformHUDController() override;

    // Creates the panel on first use, places it on the screen under the
    // pointer, shows it without activating and starts the Escape watch.
    void show();
    // Stops the watch and hides the panel; the panel stays for the next show.
    void hide();
    // Drops the panel (at quit).
    void dropPanel();

    // A dictation start was refused while no window of ours shows: the
    // panel shows the reason in its error state for `refusalSeconds` (or
    // until a dictation starts or the panel is asked to hide), so the user
    // sees why nothing happened.
    void showRefusal(const QString &message);
    static constexpr int refusalSeconds = 4;
    bool isShowingRefusal() const;

    void installEscapeMonitor();
    void removeEscapeMonitor();
    bool isEscapeMonitorInstalled() const;

    // Centred, bottom edge `bottomMargin` above the bottom of `available`.
    static QRect placement(const QRect &available);
    FloatingWaveformHUDView *panel() const { return m_panel; }

private:
    void handleEscape();
    void handleClick();
    void giveFocusBack();
    // Creates the panel on first use and places it under the pointer.
    void placePanel();

    VoiceStudioViewModel &m_viewModel;
    QPointer<FloatingWaveformHUDView> m_panel;
    HUDEscapeMonitor *m_escapeMonitor = nullptr;
    QTimer *m_refusalTimer = nullptr;
    // The window the user was in just before the last click on the panel.
    std::optional<quint32> m_windowBeforeClick;
    // Finish or Cancel was clicked while the panel showed.
    bool m_clicked = false;
};
