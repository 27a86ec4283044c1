#pragma once

#include "VozoZodod/Shell/VozoZododHotkeyState.h"
#include "RedaZav/AppFrame/ZidiApplicationDelegate.h"
#include "RedaZav/Foundation/ZidiTimerSource.h"

#include <QObject>
#include <QPointer>

#include <memory>

class FloatingWaveformHUDController;
class MenuBarVoiceController;
class VoiceStudioViewModel;
class VoiceStudioWindowController;
class VozoZododQuitSignals;
class ZidiGlobalHotkeyManager;
class ZidiSuiteNotificationObserver;

// The application's delegate: owns the view model, the Studio window, the
// HUD, the tray icon and the global hotkey; runs the links the app is
// opened with and the orderly end.
class VozoZododAppDelegate final : public QObject, public ZidiApplicationDelegate
{
    Q_OBJECT

public:
    // A view model over the default storage when none is given.
    explicit VozoZododAppDelegate(std::unique_ptr<VoiceStudioViewModel> viewModel = {});
    ~VozoZododAppDelegate() override;

    void applicationDidFinishLaunching() override;
    void applicationOpenUrls(const QList<QUrl> &urls) override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void applicationWillTerminate() override;

    VoiceStudioViewModel &viewModel() const { return *m_viewModel; }
    VoiceStudioWindowController *studioWindowController() const { return m_studio.get(); }
    FloatingWaveformHUDController *floatingHUDController() const { return m_hud.get(); }
    MenuBarVoiceController *menuBarController() const { return m_menuBar.get(); }

    // Told that another copy keeps the data folder: stops dictating and
    // recording, lets go of the shortcut and the tray icon and hides the
    // Studio, as at quit, so nothing more is done that could not be kept.
    void stopBehindNotice();

    // How often a shortcut that another client holds is asked for again.
    static constexpr double shortcutRetrySeconds = 5.0;

    // Shows the Studio; nothing before launching finished.
    void openStudio();
    // Selects the settings tab, then shows the Studio.
    void openSettings();

private:
    void applyHideDockIcon(bool hide);
    // Super+Alt+V for dictation; what came of it is also published.
    VozoZododHotkeyState::Availability registerShortcut();
    // When a dictation is finished, however, and its text is to be typed:
    // our popups close and let go of the keyboard.
    void handTheKeyboardBack();
    // The question before assistive technologies are turned on.
    void askToTurnOnAccessibility();
    // A refused dictation start, in the floating panel when neither the
    // Studio nor the tray panel shows it.
    void showRefusedStart(const QString &message);
    // A quit, however asked for (a signal at logout, a menu's or the tray
    // panel's Quit): a recording meeting is stopped and what the sound
    // server still holds of it is read first ("Finishing the recording…",
    // within that read's bounds), then the app quits. Whether this quit is
    // held back for that read.
    bool holdQuitForTheMeeting();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::unique_ptr<VoiceStudioViewModel> m_viewModel;
    std::unique_ptr<ZidiGlobalHotkeyManager> m_hotkeyManager;
    std::unique_ptr<VoiceStudioWindowController> m_studio;
    std::unique_ptr<FloatingWaveformHUDController> m_hud;
    std::unique_ptr<MenuBarVoiceController> m_menuBar;
    std::unique_ptr<VozoZododQuitSignals> m_quitSignals;
    std::unique_ptr<ZidiSuiteNotificationObserver> m_suiteCommandObserver;
    ZidiTimerHandle m_shortcutRetry;
    bool m_terminated = false;
    // A quit is held back until the stopped meeting's recording is read.
    bool m_quitWaitsForMeeting = false;
};
