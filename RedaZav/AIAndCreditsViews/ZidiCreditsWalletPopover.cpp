/*
 * Shows the credits wallet as a frameless popup whose content is built anew from the store at each
 * change and each language revision. The cap editor and the sign-in block are the exception: they
 * are created once and carried from the old content into the new, so they must be moved out before
 * the scroll area deletes what it held. After each rebuild, and when the content's layout changes
 * in between, fitHeight() sizes the window and keeps it on screen. Hiding emits closed(), by which
 * the opener learns that the popup is gone.
 */
#include "ZidiCreditsWalletPopover.h"

#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetEditorBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetSummaryBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsAuthBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsHeaderPill.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiBusySpinner.h"
#include "RedaZav/SharedViews/ZidiFlowLayout.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"
#include "RedaZav/WindowChrome/ZidiScreenPlacement.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel *text(const QString &value, qreal size, QFont::Weight weight, const ZidiRgba &colour, QWidget *parent)
{
    return zidiTextLabel(value, ZidiFont::system(size, weight), zidiQColor(colour), parent);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: ") + zidiQColor(ZidiGlassTokens::borderSubtle).name(QColor::HexArgb)
                        + u';');
    return line;
}

// Half the side as corner radius turns the square label into a circle: a side of 8 gets 4px. The
// colour is written without its alpha.
QWidget *dot(const QColor &colour, int side, QWidget *parent)
{
    auto *circle = new QLabel(parent);
    circle->setFixedSize(side, side);
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(colour.name()).arg(side / 2.0));
    return circle;
}

} // namespace

ZidiCreditsWalletPopover::ZidiCreditsWalletPopover(ZidiCreditsAccountStore *store, const QColor &accentColor,
                                                   ZidiLanguage language, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_store(store)
    , m_accentColor(accentColor)
    , m_language(language)
    , m_uiState(new ZidiLanguageAwareUIState(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(popoverWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which fitHeight() relies on when it asks for the
    // height at popoverWidth.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and its viewport stay clear so that the ground drawn by paintEvent() shows
    // through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    connect(m_store, &ZidiCreditsAccountStore::changed, this, &ZidiCreditsWalletPopover::rebuild);
    connect(m_uiState, &ZidiLanguageAwareUIState::languageRevisionChanged, this, &ZidiCreditsWalletPopover::rebuild);
    rebuild();
}

QString ZidiCreditsWalletPopover::t(const char *english, const char *turkish) const
{
    return zidiText(QString::fromUtf8(english), QString::fromUtf8(turkish), m_language);
}

// Runs once from the constructor and then on every signal, in three steps: park the kept blocks,
// build a full new content widget for the signed-in or signed-out form, then swap it in. On the
// first run there are no kept blocks yet.
void ZidiCreditsWalletPopover::rebuild()
{
    // The signed-in branch dereferences the profile, so both tests are needed; an account still
    // without a profile gets the signed-out form.
    const bool signedIn = m_store->isSignedIn() && m_store->profile().has_value();
    // The cap editor and the sign-in block outlive the rebuild (an open
    // section, a pending sign-in, a typed code), and so does the field being
    // typed in.
    QPointer<QWidget> focused;
    // Reparented to the popover, the blocks no longer belong to the old content and survive its
    // deletion in setWidget(). The editor also waits here, hidden, while the user is signed out.
    for (QWidget *kept : {static_cast<QWidget *>(m_budgetEditor), static_cast<QWidget *>(m_authBlock)}) {
        if (!kept)
            continue;
        // Must be noted before hide(), which takes the focus away from the block's fields. The
        // QPointer turns null should the field be deleted before the focus is given back.
        if (kept->isAncestorOf(QApplication::focusWidget()))
            focused = QApplication::focusWidget();
        kept->hide();
        kept->setParent(this);
    }
    if (!m_authBlock)
        m_authBlock = new ZidiCreditsAuthBlock(m_store, m_accentColor, m_language, true, this);
    // Built whole before it replaces the shown content, so every part shows at once.
    m_content = new QWidget;
    // From here on m_content means the new tree, while the scroll area still owns and shows the
    // old one until setWidget().
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(dot(ZidiCreditsHeaderPill::healthTint(m_store->healthStatus()), 8, m_content));
    header->addWidget(text(t("ZezuvadEd Credits", "ZezuvadEd Kredisi"), 13.5, QFont::Bold, ZidiGlassTokens::textPrimary,
                           m_content));
    header->addStretch(1);
    if (m_store->isRefreshing()) {
        // Turning in the button's place until the refresh ends.
        auto *spinner = new ZidiBusySpinner(14, zidiQColor(ZidiGlassTokens::textSecondary), m_content);
        spinner->setObjectName(QStringLiteral("refreshSpinner"));
        spinner->setToolTip(t("Refresh", "Yenile"));
        spinner->setAccessibleName(t("Refresh", "Yenile"));
        header->addWidget(spinner);
        header->addSpacing(5);
    } else {
        auto *refreshIcon = new QToolButton(m_content);
        refreshIcon->setAutoRaise(true);
        // symbol "arrow.clockwise"
        refreshIcon->setIcon(ZidiSymbolIcon::icon(QStringLiteral("arrow.clockwise"), zidiQColor(ZidiGlassTokens::textSecondary)));
        refreshIcon->setToolTip(t("Refresh", "Yenile"));
        refreshIcon->setAccessibleName(t("Refresh", "Yenile"));
        // The store is both the connection's context and the captured pointer, so the handler uses
        // nothing of the popover, and the connection ends with the store.
        connect(refreshIcon, &QToolButton::clicked, m_store, [store = m_store] { store->refresh(); });
        header->addWidget(refreshIcon);
    }
    column->addLayout(header);

    // Filled in both branches but placed by each: above the sign-in block when signed in, at the
    // bottom when signed out.
    auto *buttons = new QWidget(m_content);
    auto *flow = new ZidiFlowLayout(7, 7, buttons);
    const ZidiLanguage language = m_language;
    if (signedIn) {
        const ZidiCreditAccountProfile profile = *m_store->profile();
        const double divisor = profile.creditUnitMicros > 1 ? double(profile.creditUnitMicros) : 1.0;
        // The dollar figure is always micros by the million, whatever the credit unit: 2'500'000
        // micros are $2.50, and at a unit of 10'000 also 250 credits. A negative balance shows as
        // 0 in both texts, since formatCredits() clamps the same way.
        double usd = double(profile.availableMicros) / 1'000'000.0;
        if (!std::isfinite(usd) || usd < 0)
            usd = 0;
        auto *card = new QFrame(m_content);
        card->setObjectName(QStringLiteral("balanceCard"));
        // The id selector limits the border and background to the card; without it the labels
        // inside would inherit them.
        card->setStyleSheet(QStringLiteral("#balanceCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                .arg(zidiQColor(ZidiGlassTokens::surface1).name(QColor::HexArgb),
                                     zidiQColor(ZidiGlassTokens::borderSubtle).name(QColor::HexArgb)));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(10, 10, 10, 10);
        cardColumn->setSpacing(4);
        auto *amountRow = new QHBoxLayout;
        amountRow->setSpacing(8);
        // Both amounts align on the baseline, as their font sizes differ widely.
        amountRow->addWidget(text(ZidiCreditsUIFormatter::formatCredits(double(profile.availableMicros) / divisor, language)
                                      + u' ' + t("cr", "kr"),
                                  22, QFont::Bold, ZidiGlassTokens::textPrimary, card),
                             0, Qt::AlignBaseline);
        amountRow->addWidget(text(QStringLiteral("≈ ") + QString::asprintf("$%.2f", usd), 11.5, QFont::Normal,
                                  ZidiGlassTokens::textSecondary, card),
                             0, Qt::AlignBaseline);
        amountRow->addStretch(1);
        cardColumn->addLayout(amountRow);
        auto *detailRow = new QHBoxLayout;
        detailRow->setSpacing(6);
        if (profile.email && !profile.email->isEmpty()) {
            QLabel *email = text(*profile.email, 11.5, QFont::Normal, ZidiGlassTokens::textSecondary, card);
            // The label is made with the full address first so that its own font measures the cut.
            // Of the 130 pixels held back, the column and card margins take 48 and the rest is for
            // the held amount; the tooltip-free middle cut keeps both ends of the address
            // readable.
            email->setText(email->fontMetrics().elidedText(*profile.email, Qt::ElideMiddle, popoverWidth - 130));
            detailRow->addWidget(email);
        }
        if (profile.heldMicros >= 1)
            detailRow->addWidget(text(QStringLiteral("· ") + t("Held", "Bloke") + QStringLiteral(": ")
                                          + ZidiCreditsUIFormatter::formatCredits(double(profile.heldMicros) / divisor, language),
                                      10.5, QFont::Normal, ZidiGlassTokens::textMuted, card));
        detailRow->addStretch(1);
        cardColumn->addLayout(detailRow);
        column->addWidget(card);
        column->addWidget(new ZidiAppBudgetSummaryBlock(m_store->currentAppName(), m_store->currentAppBudget(),
                                                        m_store->budgetWarnings(), language, m_content));
        column->addWidget(divider(m_content));
        // Made at the first signed-in build only; later builds find the parked one and move it in.
        if (!m_budgetEditor)
            m_budgetEditor = new ZidiAppBudgetEditorBlock(m_store, language, m_content);
        m_budgetEditor->setParent(m_content);
        m_budgetEditor->setLanguage(language);
        column->addWidget(m_budgetEditor);
        // setParent() hides a widget, and the parking loop hid it as well, so it must be shown
        // again explicitly.
        m_budgetEditor->show();
        column->addWidget(divider(m_content));

        auto *topUp = new ZidiPrimaryButton(t("Top Up ↗", "Kredi Yükle ↗"), buttons);
        // The language is captured by value, so the page opens in the language this button was
        // built with.
        connect(topUp, &QAbstractButton::clicked, m_store, [store = m_store, language] { store->openTopUpPage(language); });
        auto *portal = new ZidiGlassButton(t("Manage in Portal ↗", "Portalda Yönet ↗"), buttons);
        connect(portal, &QAbstractButton::clicked, m_store,
                [store = m_store, language] { store->openBudgetsPage(language); });
        auto *refresh = new ZidiGlassButton(t("Refresh", "Yenile"), buttons);
        // Locked while a refresh runs; the store's next change rebuilds the row and sets this
        // afresh.
        refresh->setEnabled(!m_store->isRefreshing());
        connect(refresh, &QAbstractButton::clicked, m_store, [store = m_store] { store->refresh(); });
        auto *signOut = new ZidiGlassButton(t("Sign Out", "Çıkış"), buttons);
        connect(signOut, &QAbstractButton::clicked, m_store, [store = m_store] { store->signOut(); });
        for (QWidget *button : {static_cast<QWidget *>(topUp), static_cast<QWidget *>(portal),
                                static_cast<QWidget *>(refresh), static_cast<QWidget *>(signOut)})
            flow->addWidget(button);
        column->addWidget(buttons);
        addAuthBlock(column);
    } else {
        const QString host = ZidiCreditsAccountManager::portalHost();
        // Composed with zidiText() because t() takes fixed texts only and the host sits at a
        // different place in each language.
        QLabel *intro = text(
            zidiText(QStringLiteral("Connect your ") + host
                         + QStringLiteral(" account once to share ZezuvadEd AI credits and per-app spending limits across "
                                          "all ZezuvadEd apps."),
                     QStringLiteral("Tek seferde ") + host
                         + QStringLiteral(" hesabınızı bağlayarak tüm ZezuvadEd uygulamalarında ortak AI kredisi ve "
                                          "uygulama bazlı harcama limiti kullanın."),
                     language),
            11.5, QFont::Normal, ZidiGlassTokens::textSecondary, m_content);
        // Wrapping makes the content's height depend on its width, the case fitHeight() handles
        // through totalHeightForWidth().
        intro->setWordWrap(true);
        column->addWidget(intro);
        addAuthBlock(column);
        column->addWidget(divider(m_content));
        auto *topUp = new ZidiGlassButton(t("Top Up ↗", "Kredi Yükle ↗"), buttons);
        connect(topUp, &QAbstractButton::clicked, m_store, [store = m_store, language] { store->openTopUpPage(language); });
        auto *portal = new ZidiGlassButton(t("Manage in Portal ↗", "Portalda Yönet ↗"), buttons);
        connect(portal, &QAbstractButton::clicked, m_store,
                [store = m_store, language] { store->openBudgetsPage(language); });
        flow->addWidget(topUp);
        flow->addWidget(portal);
        column->addWidget(buttons);
    }
    // Added after either branch, so an error of the store stands last in both forms.
    addErrorBanner(column);
    m_scroll->setWidget(m_content); // deletes the previous content
    // QScrollArea::setWidget() turns the background fill on, so this has to come after it or the
    // content would cover the popover's own ground.
    m_content->setAutoFillBackground(false);
    // Each rebuild makes a new content widget, so the filter is installed again; the old one goes
    // with its widget.
    m_content->installEventFilter(this);
    // Only now is the block back in the shown tree; a hidden field could not take the focus.
    if (focused)
        focused->setFocus(Qt::OtherFocusReason);
    fitHeight();
}

// Moves the kept sign-in block into the new content and shows it again, since reparenting hides
// it. Call it once per rebuild, after m_content and its column exist.
void ZidiCreditsWalletPopover::addAuthBlock(QVBoxLayout *column)
{
    m_authBlock->setParent(m_content);
    column->addWidget(m_authBlock);
    m_authBlock->show();
}

void ZidiCreditsWalletPopover::fitHeight()
{
    // Wrapped texts and the button flow need the height for the fixed width.
    QLayout *content = m_content->layout();
    // Settles the layout now, as the sums below would otherwise rest on sizes from before the
    // latest change.
    content->activate();
    const int needed = content->hasHeightForWidth() ? content->totalHeightForWidth(popoverWidth) : content->totalSizeHint().height();
    // Many warnings must not make a window taller than the screen: the rest scrolls.
    const QScreen *current = screen();
    // A content of 900 on a screen with 800 free gives a window of 800 that scrolls; one of 500
    // gives 500 and no bar. Without a known screen the full height is used.
    const int height = current ? qMin(needed, current->availableGeometry().height()) : needed;
    // A scroll bar shown while the content was growing would keep itself
    // (the narrower content wraps taller): none while everything fits.
    m_scroll->setVerticalScrollBarPolicy(height < needed ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The move below is for an open popover only; before the first show, popUp() chooses the place
    // itself.
    setFixedHeight(height);
    // Grown while open (the cap editor, a message): up as far as keeps it on screen.
    if (isVisible() && current)
        move(ZidiScreenPlacement::liftedIntoArea(pos(), size(), current->availableGeometry()));
}

bool ZidiCreditsWalletPopover::eventFilter(QObject *watched, QEvent *event)
{
    // The content's layout has just settled (the application lets a layout
    // see its request before filters): the editor opened, a message
    // appeared. The popover follows the new height.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        fitHeight();
    // The request is only watched, not taken, so the content still receives it.
    return QWidget::eventFilter(watched, event);
}

void ZidiCreditsWalletPopover::addErrorBanner(QVBoxLayout *layout)
{
    // An absent error and an empty one are treated alike: no banner.
    const QString error = m_store->lastError().value_or(QString());
    if (error.isEmpty())
        return;
    auto *banner = new QFrame(m_content);
    banner->setObjectName(QStringLiteral("errorBanner"));
    QColor fill = zidiQColor(ZidiGlassTokens::danger);
    // The stylesheet needs the #AARRGGBB form to carry this alpha, hence HexArgb in the next
    // statement.
    fill.setAlphaF(0.16f);
    banner->setStyleSheet(QStringLiteral("#errorBanner { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    auto *icon = new QLabel(banner);
    // symbol "exclamationmark.triangle.fill"
    icon->setPixmap(ZidiSymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12,
                                           zidiQColor(ZidiGlassTokens::warning), devicePixelRatioF()));
    icon->setContentsMargins(0, 1, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel *message = text(error, 11, QFont::Normal, ZidiGlassTokens::textPrimary, banner);
    // Together with the stretch in the row, a long message wraps in the space beside the icon
    // instead of widening the content.
    message->setWordWrap(true);
    row->addWidget(message, 1);
    layout->addWidget(banner);
}

void ZidiCreditsWalletPopover::paintEvent(QPaintEvent *)
{
    // With WA_TranslucentBackground the window starts out clear, so this fill is the only ground
    // behind the content.
    QPainter painter(this);
    QColor ground(18, 21, 40);
    ground.setAlphaF(0.97f);
    painter.fillRect(rect(), ground);
}

void ZidiCreditsWalletPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The popover opens at once with what the store has; newer data arrives through changed() and
    // rebuilds it in place.
    m_store->refreshIfStale(300);
}

void ZidiCreditsWalletPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Sent on hiding and not on close, so a click outside, close() and a plain hide() are all
    // reported to the opener.
    Q_EMIT closed();
}

void ZidiCreditsWalletPopover::popUp(const QWidget *anchor)
{
    // The placement below uses size(), so the height must be final first.
    fitHeight();
    // The anchor's position is turned into screen coordinates, as a popup is a window of its own
    // and is not placed relative to its parent.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    // Without a screen the popover goes straight below the anchor. QRect's bottom is its last
    // pixel row, so an offset of 7 leaves the same gap of 6: an anchor from 0 with height 24 ends
    // at 23, and the popover starts at 30.
    if (const QScreen *anchorScreen = anchor->screen())
        move(ZidiScreenPlacement::anchoredPopupOrigin(anchorRect, size(), anchorScreen->availableGeometry(), 6));
    else
        move(anchorRect.bottomLeft() + QPoint(0, 7));
    // Shown last, so it appears at its final place and size.
    show();
}
