#pragma once

#include "VozoZodod/ViewModel/VoiceStudioTab.h"
#include "VozoZodod/Views/StudioStores.h"
#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QVariantAnimation;
class StudioElidedText;
class StudioTabButton;
class VoiceStudioViewModel;
class ZidiCreditsHeaderPill;
class ZidiLanguageMenuButton;
class ZidiPrimaryButton;
class ZidiToastBanner;
class ZidiVersionBadgeButton;

// The Studio window's root view: the header in the title-bar band (brand,
// title, version badge, tagline, the four tab buttons, the credits pill, the
// language menu and the Dictate/Finish button), a hairline, the selected tab and, while the
// view model holds a toast, one banner near the bottom edge.
//
// Pure presentation over the view model: the selected tab, language, status
// and toast live there. A tab switch builds the new tab and deletes the old
// one, so a tab's form state starts afresh. The banner slides and fades in
// (0.2 s) when a message appears and out when it goes; a newer message only
// restyles it. GUI thread only; the view model must outlive the view.
class MainVoiceStudioView final : public QWidget
{
    Q_OBJECT

public:
    // `stores` back the credits pill and the AI settings card of the engine tab.
    MainVoiceStudioView(VoiceStudioViewModel &viewModel, StudioStores stores, ZidiProductPalette palette,
                        QWidget *parent = nullptr);
    ~MainVoiceStudioView() override;

    // The tab view shown now.
    QWidget *currentTabView() const { return m_tabView; }
    QList<StudioTabButton *> tabButtons() const { return m_tabButtons; }
    ZidiPrimaryButton *dictationButton() const { return m_dictate; }
    ZidiLanguageMenuButton *languageMenu() const { return m_languageMenu; }
    ZidiToastBanner *toastBanner() const { return m_toast; }
    StudioElidedText *taglineLabel() const { return m_tagline; }
    // True while the banner slides in or out.
    bool isToastAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    void retranslate();
    void rebuildVersionBadge();
    void rebuildCreditsPill();
    void showSelectedTab();
    void showStatus();
    void showToast();
    void placeToast();

    VoiceStudioViewModel &m_viewModel;
    StudioStores m_stores;
    ZidiProductPalette m_palette;
    QColor m_accent;

    StudioElidedText *m_tagline = nullptr;
    QWidget *m_badgeHost = nullptr;
    ZidiVersionBadgeButton *m_badge = nullptr;
    QButtonGroup *m_tabs = nullptr;
    QList<StudioTabButton *> m_tabButtons;
    QWidget *m_pillHost = nullptr;
    ZidiCreditsHeaderPill *m_pill = nullptr;
    ZidiLanguageMenuButton *m_languageMenu = nullptr;
    ZidiPrimaryButton *m_dictate = nullptr;
    QWidget *m_tabHost = nullptr;
    QPointer<QWidget> m_tabView;
    VoiceStudioTab m_shownTab = VoiceStudioTab::dictation;
    ZidiToastBanner *m_toast = nullptr;
    QVariantAnimation *m_toastMotion = nullptr;
    // 0 hidden below the edge and transparent, 1 in place.
    qreal m_toastProgress = 0;
};
