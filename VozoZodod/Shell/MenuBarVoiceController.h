#pragma once

#include "VozoZodod/Views/MenuBarVoicePopoverView.h"
#include "VozoZododCore/Model/DictationStatus.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>

class QSystemTrayIcon;
class VoiceStudioViewModel;

// The tray icon: its picture and tooltip follow dictation and meetings; a
// left click opens the status panel under the icon, a right click (or
// Ctrl + left click) a short menu. A tray shows no text beside the icon, so
// the elapsed time goes into the tooltip. Without a tray host the app still
// runs; isTrayAvailable() tells the caller.
class MenuBarVoiceController final : public QObject
{
    Q_OBJECT

public:
    struct Appearance
    {
        bool active = false;
        // Invalid when idle: the icon is a light glyph in a dark outline.
        QColor tint;
        QString tooltip;
    };

    MenuBarVoiceController(VoiceStudioViewModel &viewModel, std::function<void()> onOpenStudio,
                           QObject *parent = nullptr);
    ~MenuBarVoiceController() override;

    // `meetingWaitsForAudio`: the recording meeting waits for the sound server.
    static Appearance appearance(const DictationStatus &status, bool isMeetingRecording, double dictationSeconds,
                                 double meetingSeconds, ZidiLanguage language, bool meetingWaitsForAudio = false);
    static QIcon icon(const Appearance &appearance);

    static bool isTrayAvailable();

    void renderStatusItem();
    // Opens the panel under the icon (or at the pointer when the tray gives
    // no place).
    void showPopover();
    void closePopover();
    bool isPopoverShown() const;
    // Built fresh each time, in the current language.
    void showContextMenu(const QPoint &at);
    void tearDown();

    QSystemTrayIcon *trayIcon() const { return m_tray; }
    MenuBarVoicePopoverView *popover() const { return m_popover; }
    QMenu *contextMenu() const { return m_menu; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleActivation(int reason);

    VoiceStudioViewModel &m_viewModel;
    std::function<void()> m_onOpenStudio;
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<MenuBarVoicePopoverView> m_popover;
    QPointer<QMenu> m_menu;
    QList<QMetaObject::Connection> m_subscriptions;
};
