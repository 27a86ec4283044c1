#pragma once

#include "RedaZav/AppFrame/ZidiApplicationDelegate.h"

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

    // Shows the Studio; nothing before launching finished.
    void openStudio();
    // Selects the settings tab, then shows the Studio.
    void openSettings();

private:
    void applyHideDockIcon(bool hide);
    // Before a dictation's text goes out, however it was finished: our
    // popups close and let go of the keyboard, and the window the user was
    // working in gets the focus back if one of ours took it.
    void handTheKeyboardBack();
    // The question before assistive technologies are turned on.
    void askToTurnOnAccessibility();
    // A refused dictation start, in the floating panel when neither the
    // Studio nor the tray panel shows it.
    void showRefusedStart(const QString &message);

    std::unique_ptr<VoiceStudioViewModel> m_viewModel;
    std::unique_ptr<ZidiGlobalHotkeyManager> m_hotkeyManager;
    std::unique_ptr<VoiceStudioWindowController> m_studio;
    std::unique_ptr<FloatingWaveformHUDController> m_hud;
    std::unique_ptr<MenuBarVoiceController> m_menuBar;
    std::unique_ptr<VozoZododQuitSignals> m_quitSignals;
    std::unique_ptr<ZidiSuiteNotificationObserver> m_suiteCommandObserver;
    bool m_terminated = false;
};
