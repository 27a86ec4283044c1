#include "VozoZodod/Shell/MenuBarVoiceController.h"

#include "VozoZodod/Views/MenuBarVoicePopoverView.h"
#include "VozoZodod/Shell/ShellX11Window.h"
#include "VozoZodod/Shell/VozoZododAccessibleApplication.h"
#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/Shell/VozoZododMeetingActions.h"
#include "VozoZodod/Shell/VozoZododShellTexts.h"
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/AppFrame/ZidiMenuElement.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiProductPalette.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWindow>

namespace {

const QString traySymbol = QStringLiteral("waveform.and.mic");
const QColor meetingColor = QColor::fromRgbF(1.0f, 0.39f, 0.49f);
const QColor dictationColor = QColor::fromRgbF(0.96f, 0.45f, 0.82f);
const QColor idleGlyphColor(0xEE, 0xEE, 0xEE);
const QColor idleOutlineColor(0x1C, 0x1C, 0x20);

} // namespace

MenuBarVoiceController::MenuBarVoiceController(VoiceStudioViewModel &viewModel, std::function<void()> onOpenStudio,
                                               QObject *parent)
    : QObject(parent), m_viewModel(viewModel), m_onOpenStudio(std::move(onOpenStudio))
{
    m_tray = new QSystemTrayIcon(this);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { handleActivation(static_cast<int>(reason)); });
    auto *model = &m_viewModel;
    m_subscriptions = {
        connect(model, &VoiceStudioViewModel::dictationStatusChanged, this, &MenuBarVoiceController::renderStatusItem),
        connect(model, &VoiceStudioViewModel::isMeetingRecordingChanged, this,
                &MenuBarVoiceController::renderStatusItem),
        connect(model, &VoiceStudioViewModel::isMeetingWaitingForAudioChanged, this,
                &MenuBarVoiceController::renderStatusItem),
        connect(model, &VoiceStudioViewModel::dictationElapsedSecondsChanged, this,
                [this] {
                    if (m_viewModel.dictationStatus().isActive())
                        renderStatusItem();
                }),
        connect(model, &VoiceStudioViewModel::meetingElapsedSecondsChanged, this,
                [this] {
                    if (m_viewModel.isMeetingRecording())
                        renderStatusItem();
                }),
        connect(model, &VoiceStudioViewModel::languageChanged, this, &MenuBarVoiceController::renderStatusItem),
    };
    renderStatusItem();
    m_tray->show();
}

MenuBarVoiceController::~MenuBarVoiceController()
{
    tearDown();
}

bool MenuBarVoiceController::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

MenuBarVoiceController::Appearance MenuBarVoiceController::appearance(const DictationStatus &status,
                                                                      bool isMeetingRecording, double dictationSeconds,
                                                                      double meetingSeconds, ZidiLanguage language,
                                                                      bool meetingWaitsForAudio)
{
    Appearance result;
    result.active = isMeetingRecording || status.isActive();
    QString state;
    if (isMeetingRecording && meetingWaitsForAudio)
        state = zidiText(QStringLiteral("Meeting Waiting for Audio"), QStringLiteral("Toplantı Ses Bekliyor"), language);
    else if (isMeetingRecording)
        state = zidiText(QStringLiteral("Recording Meeting"), QStringLiteral("Toplantı Kaydediliyor"), language);
    else if (status.isActive())
        state = status.label(language);
    else
        state = zidiText(QStringLiteral("Ready (%1 to dictate)"), QStringLiteral("Hazır (Dikte için %1)"), language)
                    .arg(VozoZododHotkey::displayName());
    result.tooltip = QStringLiteral("VozoZodod · ") + state;
    if (result.active) {
        result.tint = isMeetingRecording ? meetingColor : dictationColor;
        result.tooltip += QStringLiteral(" · ")
            + VoiceTextProcessor::formatClockTimestamp(isMeetingRecording ? meetingSeconds : dictationSeconds);
    }
    return result;
}

QIcon MenuBarVoiceController::icon(const Appearance &appearance)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48}) {
        if (appearance.active) {
            icon.addPixmap(ZidiSymbolIcon::pixmap(traySymbol, size, appearance.tint));
            continue;
        }
        // Idle: a light glyph in a dark outline. Panels come light or dark
        // and tell us nothing of their colour; one of the two always reads.
        const int inset = std::max(1, size / 16);
        const QPixmap outline = ZidiSymbolIcon::pixmap(traySymbol, size - 2 * inset, idleOutlineColor);
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        for (int dx = -inset; dx <= inset; dx += inset) {
            for (int dy = -inset; dy <= inset; dy += inset)
                painter.drawPixmap(inset + dx, inset + dy, outline);
        }
        painter.drawPixmap(inset, inset, ZidiSymbolIcon::pixmap(traySymbol, size - 2 * inset, idleGlyphColor));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void MenuBarVoiceController::renderStatusItem()
{
    if (!m_tray)
        return;
    const Appearance look =
        appearance(m_viewModel.dictationStatus(), m_viewModel.isMeetingRecording(),
                   m_viewModel.dictationElapsedSeconds(), m_viewModel.meetingElapsedSeconds(), m_viewModel.language(),
                   m_viewModel.isMeetingWaitingForAudio());
    m_tray->setIcon(icon(look));
    m_tray->setToolTip(look.tooltip);
}

void MenuBarVoiceController::handleActivation(int reason)
{
    const bool controlHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    if (reason == QSystemTrayIcon::Context || (reason == QSystemTrayIcon::Trigger && controlHeld)) {
        closePopover();
        showContextMenu(QCursor::pos());
        return;
    }
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (isPopoverShown())
        closePopover();
    else
        showPopover();
}

bool MenuBarVoiceController::isPopoverShown() const
{
    return m_popover && m_popover->isVisible();
}

void MenuBarVoiceController::showPopover()
{
    if (isPopoverShown())
        return;
    if (!m_popover) {
        // A Qt::Popup closes itself on a click outside, also in other windows.
        m_popover = new MenuBarVoicePopoverView(
            m_viewModel,
            [this] {
                closePopover();
                if (m_onOpenStudio)
                    m_onOpenStudio();
            },
            zidiQColor(ZidiProductPalette(ZidiProductPalette::deepCoral).accentColor()));
        m_popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        // Qt leaves popups out of what screen readers and voice control reach.
        VozoZododAccessibleApplication::listPopup(m_popover);
        m_popover->installEventFilter(this);
    }
    const QRect iconRect = m_tray ? m_tray->geometry() : QRect();
    m_popover->popUp(iconRect.isValid() ? iconRect : QRect(QCursor::pos(), QSize(1, 1)));
}

bool MenuBarVoiceController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_popover || event->type() != QEvent::MouseButtonPress || !m_popover->isWindow())
        return QObject::eventFilter(watched, event);
    auto *press = static_cast<QMouseEvent *>(event);
    if (m_popover->rect().contains(press->position().toPoint()))
        return false;
    // A press outside closes the panel, as any popup. On X11 Qt does not
    // hand that press on, as it does elsewhere: a click on another window
    // of ours (the Studio's Finish) acts there too, as it would with the
    // panel closed. The window must be the one a person sees there, not
    // one hidden under another program's.
    const QPointF global = press->globalPosition();
    closePopover();
    // On the tray icon a left press only closes the panel it opened; a
    // right one goes on to open the menu, once this press is handled.
    if (m_tray && m_tray->geometry().contains(global.toPoint())) {
        if (press->button() == Qt::RightButton)
            QMetaObject::invokeMethod(
                this, [this] { handleActivation(QSystemTrayIcon::Context); }, Qt::QueuedConnection);
        return true;
    }
    QWindow *under = ShellX11Window::ownWindowShownAt(global.toPoint());
    if (!under)
        return true;
    // Handed on now, not posted: a button acts on its release, and the X
    // server sends the release to the panel's window while its grab still
    // holds (the person let go before we read the press; the grab ends as
    // the panel closes, just above) and to our window under the pointer
    // after. Qt hands a release, whichever of our windows it comes to, to
    // the widget that took the press, so that widget must have it before
    // any release is read: a posted press comes after the release already
    // queued behind it, and the button would stay down, never clicked.
    const QPointF local = under->mapFromGlobal(global);
    QMouseEvent replay(QEvent::MouseButtonPress, local, local, global, press->button(), press->buttons(),
                       press->modifiers(), press->pointingDevice());
    replay.setTimestamp(press->timestamp());
    QCoreApplication::sendEvent(under, &replay);
    return true;
}

void MenuBarVoiceController::closePopover()
{
    if (m_popover)
        m_popover->hide();
}

void MenuBarVoiceController::showContextMenu(const QPoint &at)
{
    delete m_menu.data();
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const ZidiLanguage language = m_viewModel.language();
    menu->addAction(zidiMenuText(VozoZododShellTexts::dictationItemTitle(m_viewModel.dictationStatus(), language)), this,
                    [this] { m_viewModel.toggleDictation(); });
    menu->addAction(zidiMenuText(VozoZododShellTexts::meetingItemTitle(m_viewModel.isMeetingRecording(), language)), this,
                    [this] { VozoZododMeetingActions::toggleMeeting(m_viewModel); });
    menu->addSeparator();
    menu->addAction(zidiMenuText(zidiText(QStringLiteral("Open VozoZodod Studio"), QStringLiteral("VozoZodod Stüdyoyu Aç"), language)),
                    this, [this] {
                        if (m_onOpenStudio)
                            m_onOpenStudio();
                    });
    QAction *quit = menu->addAction(zidiMenuText(zidiText(QStringLiteral("Quit VozoZodod"), QStringLiteral("VozoZodod'tan Çık"), language)),
                                    qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    m_menu = menu;
    menu->popup(at);
}

void MenuBarVoiceController::tearDown()
{
    closePopover();
    delete m_popover.data();
    delete m_menu.data();
    for (const auto &subscription : std::as_const(m_subscriptions))
        disconnect(subscription);
    m_subscriptions.clear();
    if (m_tray) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
}
