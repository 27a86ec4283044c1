#pragma once

#include "VozoZodod/Shell/FloatingWaveformHUDView.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class HUDEscapeMonitor;
class QScreen;
class VoiceStudioViewModel;

// Owns the floating dictation pill and its Escape watch. The panel is a
// frameless tool window that stays on top, on every desktop, and never takes
// the keyboard focus, so the application receiving the text keeps it; after
// a click on Finish or Cancel the window that was active when it was shown
// gets the focus back if the window manager gave it to this program.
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

    void installEscapeMonitor();
    void removeEscapeMonitor();
    bool isEscapeMonitorInstalled() const;

    // Centred, bottom edge `bottomMargin` above the bottom of `available`.
    static QRect placement(const QRect &available);
    FloatingWaveformHUDView *panel() const { return m_panel; }

private:
    void handleEscape();
    void giveFocusBack();

    VoiceStudioViewModel &m_viewModel;
    QPointer<FloatingWaveformHUDView> m_panel;
    HUDEscapeMonitor *m_escapeMonitor = nullptr;
    // The window that was active when the panel was shown.
    std::optional<quint32> m_windowBeforeClicks;
    // Finish or Cancel was clicked while the panel showed.
    bool m_clicked = false;
};
