#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiLanguageAwareUIState.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class ZidiAppBudgetEditorBlock;
class ZidiCreditsAuthBlock;
class ZidiCreditsAccountStore;

// The wallet popover of the credits pill: balance in credits and dollars,
// the held amount, the app's budget summary and cap editor, top-up, portal,
// refresh and sign-out buttons and the sign-in block; signed out an
// introduction, the sign-in block and the two portal buttons; the store's
// last error in a banner. A 352 px popup, never taller than its screen (the
// rest scrolls); it is rebuilt whenever the store or the language changes,
// except the cap editor and the sign-in block, which keep their forms and
// open sections for the popover's life.
// GUI thread only.
class ZidiCreditsWalletPopover : public QWidget
{
    Q_OBJECT

public:
    ZidiCreditsWalletPopover(ZidiCreditsAccountStore *store, const QColor &accentColor, ZidiLanguage language,
                             QWidget *parent = nullptr);

    static constexpr int popoverWidth = 352;

    // Shows it as a popup below `anchor` (above when the screen has no room
    // below). Closing it (outside click, Esc) emits closed().
    void popUp(const QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString t(const char *english, const char *turkish) const;
    void rebuild();
    void fitHeight();
    void addErrorBanner(QVBoxLayout *layout);
    void addAuthBlock(QVBoxLayout *column);

    ZidiCreditsAccountStore *m_store = nullptr;
    QColor m_accentColor;
    ZidiLanguage m_language;
    ZidiLanguageAwareUIState *m_uiState = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    ZidiAppBudgetEditorBlock *m_budgetEditor = nullptr;
    ZidiCreditsAuthBlock *m_authBlock = nullptr;
};
