#include "VozoZodod/Shell/VozoZododAppDelegate.h"

#include "VozoZodod/Shell/FloatingWaveformHUDController.h"
#include "VozoZodod/Shell/MenuBarVoiceController.h"
#include "VozoZodod/Shell/VoiceStudioWindowController.h"
#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/Shell/VozoZododHotkeyState.h"
#include "VozoZodod/Shell/VozoZododMeetingActions.h"
#include "VozoZodod/Shell/VozoZododQuitSignals.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/AccessibilityConfirmation.h"
#include "VozoZododCore/Commands/VoiceURLCommand.h"
#include "VozoZododCore/TextInjectionService/TextInjectionService.h"
#include "VozoZododCore/Transcription/LiveAppleSpeechSession.h"
#include "RedaZav/Feedback/ZidiFeedbackService.h"
#include "RedaZav/Hotkeys/ZidiGlobalHotkeyManager.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <utility>

VozoZododAppDelegate::VozoZododAppDelegate(std::unique_ptr<VoiceStudioViewModel> viewModel)
    : m_viewModel(viewModel ? std::move(viewModel)
                            : std::make_unique<VoiceStudioViewModel>(std::make_unique<VoiceStorageService>())),
      m_hotkeyManager(std::make_unique<ZidiGlobalHotkeyManager>()),
      m_quitSignals(std::make_unique<VozoZododQuitSignals>())
{
}

VozoZododAppDelegate::~VozoZododAppDelegate() = default;

void VozoZododAppDelegate::applicationDidFinishLaunching()
{
    VoiceStudioViewModel &model = *m_viewModel;
    LiveAppleSpeechSession::preloadRecognizer(); // in the background: the first dictation needs no load
    const ZidiAppVersion version = ZidiAppVersion::current();
    model.logger().info(QStringLiteral("VozoZodod ") + version.detailedDisplay() + QStringLiteral(" launched (")
                            + ZidiFeedbackService::currentOSDescription() + QLatin1Char(')'),
                        QStringLiteral("lifecycle"));

    m_studio = std::make_unique<VoiceStudioWindowController>(model);
    applyHideDockIcon(model.settings().hideDockIcon);
    m_hud = std::make_unique<FloatingWaveformHUDController>(model);
    QPointer<VozoZododAppDelegate> self(this);
    // Every quit (a signal, the menus' and the tray panel's Quit) reaches
    // the application as its Quit event: one place decides when it may go.
    qApp->installEventFilter(this);
    m_menuBar = std::make_unique<MenuBarVoiceController>(model, [self] {
        if (self)
            self->openStudio();
    });

    model.onHideDockIconChanged = [self](bool hide) {
        if (self)
            self->applyHideDockIcon(hide);
    };
    model.onOpenStudioRequested = [self] {
        if (self)
            self->openStudio();
    };
    model.onAccessibilityConfirmationRequested = [self] {
        if (self)
            self->askToTurnOnAccessibility();
    };
    connect(&model, &VoiceStudioViewModel::dictationStartRefused, this, [self](const QString &message) {
        if (self)
            self->showRefusedStart(message);
    });
    model.onHUDVisibilityRequested = [self](bool visible) {
        if (!self || !self->m_hud)
            return;
        if (visible)
            self->m_hud->show();
        else
            self->m_hud->hide();
    };

    model.onDictationFinishing = [self] {
        if (self)
            self->handTheKeyboardBack();
    };

    const VozoZododHotkeyState::Availability shortcut = registerShortcut();
    if (shortcut == VozoZododHotkeyState::Availability::registered) {
        model.logger().info(QStringLiteral("Registered global dictation hotkey ") + VozoZododHotkey::displayName(),
                            QStringLiteral("hotkey"));
    } else {
        model.logger().warn(QStringLiteral("Could not register global hotkey ") + VozoZododHotkey::displayName()
                                + QStringLiteral(" (may conflict with another app)."),
                            QStringLiteral("hotkey"));
    }
    if (shortcut == VozoZododHotkeyState::Availability::takenByAnotherClient) {
        // Often a second copy of the app holds it, one that is told another
        // copy keeps the data folder and ends: this copy runs on and takes
        // the shortcut once it is let go of.
        m_shortcutRetry = ZidiTimerSource::system().schedule(
            shortcutRetrySeconds, this,
            [this] {
                if (registerShortcut() != VozoZododHotkeyState::Availability::registered)
                    return;
                m_shortcutRetry.reset();
                m_viewModel->logger().info(QStringLiteral("Registered global dictation hotkey ")
                                               + VozoZododHotkey::displayName() + QStringLiteral(" once it was free"),
                                           QStringLiteral("hotkey"));
            },
            true);
    }

    m_suiteCommandObserver = ZidiSuiteCommandBus::shared().startListening(
        ZidiSuiteApp::vozoZodod, [self](const ZidiSuiteCommandEnvelope &envelope) {
            if (self)
                self->m_viewModel->handleSuiteCommand(envelope);
        });

    const VoiceSettings settings = model.settings();
    if (!settings.startInMenuBarOnly) {
        m_studio->show();
    } else if (!MenuBarVoiceController::isTrayAvailable()) {
        // Nothing else would be on screen: no tray host to hold the icon.
        model.logger().warn(QStringLiteral("No system tray is available; showing the Studio window although "
                                           "start in tray only is on."),
                            QStringLiteral("lifecycle"));
        m_studio->show();
    }
}

void VozoZododAppDelegate::applicationOpenUrls(const QList<QUrl> &urls)
{
    // Ending, or stopped behind the "already running" notice.
    if (m_terminated)
        return;
    VoiceStudioViewModel &model = *m_viewModel;
    for (const QUrl &url : urls) {
        const std::optional<VoiceURLCommand> command = VoiceURLCommand::parse(url);
        if (!command)
            continue;
        const bool listening = model.dictationStatus().kind() == DictationStatus::Kind::listening;
        switch (command->kind) {
        case VoiceURLCommand::Kind::dictate:
            if (!listening)
                model.startDictation();
            break;
        case VoiceURLCommand::Kind::stop:
            // Also a dictation still starting: a stop sent right after a
            // dictate link (or with it, at a launch) reaches a start that
            // waits for the sound server.
            if (listening || model.isStartingDictation())
                model.stopDictationAndFinalize();
            else if (model.isMeetingRecording() || model.isStartingMeeting())
                VozoZododMeetingActions::stopMeeting(model);
            break;
        case VoiceURLCommand::Kind::meetingStop:
            // Also a meeting still starting, which the sound server may hold up.
            if (model.isMeetingRecording() || model.isStartingMeeting())
                VozoZododMeetingActions::stopMeeting(model);
            break;
        case VoiceURLCommand::Kind::open:
            if (model.onOpenStudioRequested)
                model.onOpenStudioRequested();
            break;
        case VoiceURLCommand::Kind::meetingStart:
            model.setSelectedTab(VoiceStudioTab::meetings);
            if (!model.isMeetingRecording())
                VozoZododMeetingActions::startMeeting(model, command->title);
            break;
        }
    }
}

bool VozoZododAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    Q_UNUSED(hasVisibleWindows)
    openStudio();
    return false;
}

void VozoZododAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_shortcutRetry.reset();
    m_hotkeyManager->unregisterAll();
    m_suiteCommandObserver.reset();
    m_viewModel->shutdown();
    if (m_hud) {
        m_hud->hide();
        m_hud->dropPanel();
    }
    if (m_menuBar)
        m_menuBar->tearDown();
}

bool VozoZododAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit && holdQuitForTheMeeting())
        return true;
    return QObject::eventFilter(watched, event);
}

bool VozoZododAppDelegate::holdQuitForTheMeeting()
{
    if (m_terminated)
        return false;
    VoiceStudioViewModel &model = *m_viewModel;
    if (model.isMeetingRecording())
        model.stopMeeting();
    if (!model.isFinishingMeetingRecording())
        return false;
    if (!std::exchange(m_quitWaitsForMeeting, true)) {
        model.logger().info(QStringLiteral("Quit waits for the meeting's recording to finish"),
                            QStringLiteral("lifecycle"));
        connect(&model, &VoiceStudioViewModel::isFinishingMeetingRecordingChanged, this, [&model] {
            if (!model.isFinishingMeetingRecording())
                QCoreApplication::quit();
        });
    }
    return true;
}

void VozoZododAppDelegate::stopBehindNotice()
{
    applicationWillTerminate();
    if (m_studio && m_studio->window())
        m_studio->window()->hide();
}

VozoZododHotkeyState::Availability VozoZododAppDelegate::registerShortcut()
{
    using Availability = VozoZododHotkeyState::Availability;
    const QPointer<VozoZododAppDelegate> self(this);
    const auto registered = m_hotkeyManager->registerHotkey(VozoZododHotkey::descriptor, [self] {
        if (self)
            self->m_viewModel->toggleDictation();
    });
    const Availability availability = registered ? Availability::registered
        : registered.error().kind == ZidiHotkeyError::Kind::takenByAnotherClient
        ? Availability::takenByAnotherClient
        : Availability::unavailable;
    VozoZododHotkeyState::shared().setAvailability(availability);
    return availability;
}

void VozoZododAppDelegate::handTheKeyboardBack()
{
    // The tray panel, the tray menu and any list opened from them hold the
    // keyboard while they show: a paste's keys would come back to us. The
    // view model has noted the user's window before this, and gives it the
    // focus back for the text.
    if (m_menuBar)
        m_menuBar->closePopover();
    while (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        if (popup == QApplication::activePopupWidget())
            popup->hide();
    }
}

void VozoZododAppDelegate::askToTurnOnAccessibility()
{
    // Over the Studio when it is open; a window of its own otherwise.
    QWidget *studio = m_studio ? m_studio->window() : nullptr;
    QWidget *parent = studio && studio->isVisible() ? studio : nullptr;
    // After a dictation into another application the user is typing there:
    // the question must not take the keyboard, and when it closes the focus
    // goes back there, not to the Studio. A window manager whose focus
    // follows the pointer hands it to the question when it shows under the
    // pointer, and to the window under it when it goes: both are undone.
    TextInjectionService &injector = m_viewModel->injector();
    const std::optional<quint32> userWindow =
        QGuiApplication::focusWindow() ? std::nullopt : injector.lastForeignActiveWindow();
    QWidget *box = AccessibilityConfirmation::ask(parent, *m_viewModel,
                                                  userWindow ? StudioWidgets::ConfirmFocus::leave
                                                             : StudioWidgets::ConfirmFocus::take);
    if (userWindow) {
        injector.giveFocusBackTo(*userWindow);
        const QPointer<VozoZododAppDelegate> self(this);
        connect(box, &QObject::destroyed, this, [self, window = *userWindow] {
            if (self)
                self->m_viewModel->injector().giveFocusBackTo(window);
        });
    }
}

void VozoZododAppDelegate::showRefusedStart(const QString &message)
{
    // The Studio and the tray panel show the reason themselves (a toast,
    // the status); with neither on screen the user would see nothing.
    QWidget *studio = m_studio ? m_studio->window() : nullptr;
    const bool studioShown = studio && studio->isVisible() && !studio->isMinimized();
    const bool popoverShown = m_menuBar && m_menuBar->isPopoverShown();
    if (!studioShown && !popoverShown && m_hud)
        m_hud->showRefusal(message);
}

void VozoZododAppDelegate::openStudio()
{
    if (m_studio)
        m_studio->show();
}

void VozoZododAppDelegate::openSettings()
{
    m_viewModel->setSelectedTab(VoiceStudioTab::dictionaryEngine);
    openStudio();
}

void VozoZododAppDelegate::applyHideDockIcon(bool hide)
{
    if (m_studio)
        m_studio->setSkipTaskbar(hide);
}
