#pragma once

#include "RedaZav/AIAndCreditsViews/ZidiLanguageAwareUIState.h"
#include "RedaZav/CreditsAccount/ZidiCreditsHealthStatus.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

#include <optional>

class ZidiCreditsAccountStore;
class ZidiCreditsWalletPopover;

// The pill's own state: whether its wallet popover is open.
class ZidiCreditsHeaderPillUIState : public ZidiLanguageAwareUIState
{
    Q_OBJECT
    Q_PROPERTY(bool isPopoverPresented READ isPopoverPresented WRITE setPopoverPresented NOTIFY isPopoverPresentedChanged)

public:
    using ZidiLanguageAwareUIState::ZidiLanguageAwareUIState;

    bool isPopoverPresented() const { return m_isPopoverPresented; }
    void setPopoverPresented(bool presented);

Q_SIGNALS:
    void isPopoverPresentedChanged();

private:
    bool m_isPopoverPresented = false;
};

// The credits capsule of a window's header bar: the health dot, the balance
// (or "Credits" when signed out) and a warning triangle when the account
// needs attention; the tooltip names the account. A click flips
// `isPopoverPresented` (the wallet popover follows it). Showing it refreshes
// the store when its data is older than 5 minutes. Fixed to its own width.
// GUI thread only.
class ZidiCreditsHeaderPill : public QAbstractButton
{
    Q_OBJECT

public:
    // Without `language` the pill follows ZidiLanguage::current().
    ZidiCreditsHeaderPill(ZidiCreditsAccountStore *store, const QColor &accentColor,
                          std::optional<ZidiLanguage> language = std::nullopt, QWidget *parent = nullptr);

    ZidiCreditsHeaderPillUIState *uiState() const { return m_uiState; }
    ZidiLanguage effectiveLanguage() const;
    QColor accentColor() const { return m_accentColor; }

    // What the pill shows, as the interface reads it.
    QString label() const;
    QString tooltipText() const;
    bool showsTriangle() const;
    QColor dotColor() const;
    // The dot's colour of a health (the popover's header uses it too).
    static QColor healthTint(ZidiCreditsHealthStatus health);
    QColor borderColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool isSignedIn() const;
    QString t(const char *english, const char *turkish) const;
    void refresh();

    ZidiCreditsAccountStore *m_store = nullptr;
    QColor m_accentColor;
    std::optional<ZidiLanguage> m_languageOverride;
    ZidiCreditsHeaderPillUIState *m_uiState = nullptr;
    QPointer<ZidiCreditsWalletPopover> m_popover;
};
