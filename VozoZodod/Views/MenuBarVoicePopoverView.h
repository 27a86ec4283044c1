#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class StudioElidedText;
class StudioProminentButton;
class VoiceStudioViewModel;
class ZidiGlassButton;
class ZidiStatusDot;

// The tray popover's content, 312 px wide and as tall as its rows: the
// status (dot and headline), dictation and meeting controls, the dictation
// language and polish mode, the last dictation with Copy, Open Studio and
// Quit. Pure presentation over the view model; the two pickers write one
// settings field and persist, values are pushed in with signals blocked.
//
// When it is itself the popup window it resizes to its rows as the
// last-dictation card or a wrapped error comes or goes, stays inside its
// screen, and Escape closes it. Quit goes through
// QCoreApplication::quit(), the application's one quit path. GUI thread
// only; the view model must outlive the view.
class MenuBarVoicePopoverView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 312;

    MenuBarVoicePopoverView(VoiceStudioViewModel &viewModel, std::function<void()> onOpenStudio, QColor accent,
                            QWidget *parent = nullptr);

    QColor statusDotColor() const;
    QString statusHeadline() const;

    StudioElidedText *headlineText() const { return m_headline; }
    // The dot and headline: at the end of the status row, or on a row of
    // their own under it when the headline is too long for that room.
    QWidget *headlineBlock() const { return m_headlineBlock; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    StudioProminentButton *dictationButton() const { return m_dictation; }
    QLabel *meetingElapsedLabel() const { return m_meetingElapsed; }
    ZidiGlassButton *meetingButton() const { return m_meeting; }
    QList<QAbstractButton *> languageButtons() const;
    QComboBox *polishPicker() const { return m_polish; }
    QWidget *lastDictationCard() const { return m_lastCard; }
    StudioElidedText *lastDictationText() const { return m_lastText; }
    ZidiGlassButton *copyButton() const { return m_copy; }
    StudioProminentButton *openStudioButton() const { return m_openStudio; }
    ZidiGlassButton *quitButton() const { return m_quit; }

    // Where the popup's top-left corner goes for a panel of `size`: centred
    // under `anchor` (the tray icon), above it when the screen has no room
    // below, and always inside `available` (the suite's popup rule).
    static QPoint popUpOrigin(const QRect &anchor, const QSize &size, const QRect &available);
    // Sizes the popup window to its rows and shows it by `anchor` on the
    // screen that holds the anchor.
    void popUp(const QRect &anchor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retranslate();
    void showStatus();
    void showSubtitle();
    void showMeeting();
    void showSettings();
    void showLastDictation();
    void fitToRows();
    void placeHeadline();

    VoiceStudioViewModel &m_viewModel;
    std::function<void()> m_onOpenStudio;
    QColor m_accent;

    QHBoxLayout *m_statusRow = nullptr;
    QWidget *m_headlineBlock = nullptr;
    int m_headlineRoomInRow = 0;
    ZidiStatusDot *m_dot = nullptr;
    StudioElidedText *m_headline = nullptr;
    QLabel *m_dictationTitle = nullptr;
    QLabel *m_subtitle = nullptr;
    StudioProminentButton *m_dictation = nullptr;
    QLabel *m_meetingTitle = nullptr;
    QLabel *m_meetingElapsed = nullptr;
    ZidiGlassButton *m_meeting = nullptr;
    QButtonGroup *m_languages = nullptr;
    QComboBox *m_polish = nullptr;
    QWidget *m_lastCard = nullptr;
    QLabel *m_lastCaption = nullptr;
    StudioElidedText *m_lastText = nullptr;
    ZidiGlassButton *m_copy = nullptr;
    StudioProminentButton *m_openStudio = nullptr;
    ZidiGlassButton *m_quit = nullptr;
};
