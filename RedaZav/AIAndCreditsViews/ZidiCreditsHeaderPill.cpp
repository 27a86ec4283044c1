/*
 * Draws the credits capsule from the store's current values and opens the wallet popover from it.
 * The text, colours and triangle are read from the store again at every layout and paint; a store
 * change or a language revision runs refresh(), which renews the text, tooltip and width. A click
 * only flips the UI state; the state's change signal then creates or closes the popover, and the
 * popover's closed() signal brings the state back. The store is used without a null check, so it
 * must be set and outlive the pill.
 */
#include "ZidiCreditsHeaderPill.h"

#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsWalletPopover.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr qreal dotSide = 7;
constexpr qreal triangleSide = 11;
constexpr qreal spacing = 5;
constexpr qreal horizontalPadding = 9;
constexpr qreal verticalPadding = 4.5;

// Replaces the palette colour's own alpha instead of multiplying it, so the given opacity is the
// final one.
QColor withOpacity(const ZidiRgba &colour, double opacity)
{
    QColor result = zidiQColor(colour);
    result.setAlphaF(float(opacity));
    return result;
}

QFont labelFont()
{
    return ZidiFont::system(11.5, QFont::DemiBold);
}

} // namespace

// The early return ends the circle between state and popover: a click while open sets false, which
// closes the popover, whose closed() sets false again. That second call changes nothing and must
// not emit.
void ZidiCreditsHeaderPillUIState::setPopoverPresented(bool presented)
{
    if (m_isPopoverPresented == presented)
        return;
    m_isPopoverPresented = presented;
    Q_EMIT isPopoverPresentedChanged();
}

ZidiCreditsHeaderPill::ZidiCreditsHeaderPill(ZidiCreditsAccountStore *store, const QColor &accentColor,
                                             std::optional<ZidiLanguage> language, QWidget *parent)
    : QAbstractButton(parent)
    , m_store(store)
    , m_accentColor(accentColor)
    , m_languageOverride(language)
    , m_uiState(new ZidiCreditsHeaderPillUIState(this))
{
    setCursor(Qt::PointingHandCursor);
    // Set before refresh() runs, because the width is measured with font().
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_uiState->setPopoverPresented(!m_uiState->isPopoverPresented()); });
    connect(m_uiState, &ZidiCreditsHeaderPillUIState::isPopoverPresentedChanged, this, [this] {
        if (!m_uiState->isPopoverPresented()) {
            // The QPointer is null once a closed popover has deleted itself, so a late change of
            // state finds nothing to close.
            if (m_popover)
                m_popover->close();
            return;
        }
        // A fresh popover each time: its blocks start afresh.
        m_popover = new ZidiCreditsWalletPopover(m_store, m_accentColor, effectiveLanguage(), this);
        m_popover->setAttribute(Qt::WA_DeleteOnClose);
        // A Qt::Popup also closes on its own when the user clicks outside it. Without this the
        // state would stay true and the next click would close nothing instead of opening.
        connect(m_popover, &ZidiCreditsWalletPopover::closed, this, [this] { m_uiState->setPopoverPresented(false); });
        m_popover->popUp(this);
    });
    connect(m_store, &ZidiCreditsAccountStore::changed, this, &ZidiCreditsHeaderPill::refresh);
    connect(m_uiState, &ZidiLanguageAwareUIState::languageRevisionChanged, this, &ZidiCreditsHeaderPill::refresh);
    // The signals above tell only of later changes, so the first text and width are set here.
    refresh();
}

// Resolved at every call, so a pill without an override takes up a changed current language at its
// next refresh.
ZidiLanguage ZidiCreditsHeaderPill::effectiveLanguage() const
{
    return m_languageOverride.value_or(ZidiLanguage::current());
}

QString ZidiCreditsHeaderPill::t(const char *english, const char *turkish) const
{
    return zidiText(QString::fromUtf8(english), QString::fromUtf8(turkish), effectiveLanguage());
}

bool ZidiCreditsHeaderPill::isSignedIn() const
{
    // Signed in without a profile (the first refresh still running) shows
    // as signed out.
    return m_store->isSignedIn() && m_store->profile().has_value();
}

QString ZidiCreditsHeaderPill::label() const
{
    if (!isSignedIn())
        return t("Credits", "Kredi");
    const ZidiCreditAccountProfile profile = *m_store->profile();
    // Credits are micros divided by the unit: 2'500'000 micros at a unit of 10'000 give 250, shown
    // as "250 cr" in English. A unit of 1 or less divides by 1, which also keeps a missing unit of
    // 0 from dividing by zero.
    const double divisor = profile.creditUnitMicros > 1 ? double(profile.creditUnitMicros) : 1.0;
    return ZidiCreditsUIFormatter::formatCredits(double(profile.availableMicros) / divisor, effectiveLanguage())
        + u' ' + t("cr", "kr");
}

QString ZidiCreditsHeaderPill::tooltipText() const
{
    const QString host = ZidiCreditsAccountManager::portalHost();
    if (!isSignedIn())
        return zidiText(QStringLiteral("Connect your ") + host + QStringLiteral(" shared credits wallet"),
                        host + QStringLiteral(" ortak kredi cüzdanınızı bağlayın"), effectiveLanguage());
    // The host stands in only for an absent email. The full form is balance, account, then the
    // first budget warning alone; further warnings appear in the popover.
    QString text = label() + QStringLiteral(" · ") + m_store->profile()->email.value_or(host);
    const QList<ZidiBudgetWarning> warnings = m_store->budgetWarnings();
    if (!warnings.isEmpty())
        text += QStringLiteral(" — ") + warnings.first().message;
    return text;
}

// Asks the store's sign-in state, not the pill's stricter isSignedIn(), so a triangle can stand
// beside the plain "Credits" label while no profile has arrived. That is why the profile is tested
// before its lowBalance is read.
bool ZidiCreditsHeaderPill::showsTriangle() const
{
    if (!m_store->isSignedIn())
        return false;
    const ZidiCreditsHealthStatus health = m_store->healthStatus();
    return (m_store->profile() && m_store->profile()->lowBalance) || !m_store->budgetWarnings().isEmpty()
        || health == ZidiCreditsHealthStatus::warning || health == ZidiCreditsHealthStatus::critical;
}

QColor ZidiCreditsHeaderPill::healthTint(ZidiCreditsHealthStatus health)
{
    // Has no default case, so a compiler can point out a status added later; until then such a
    // status takes the muted colour below.
    switch (health) {
    case ZidiCreditsHealthStatus::disconnected:
        break;
    case ZidiCreditsHealthStatus::healthy:
        return zidiQColor(ZidiGlassTokens::success);
    case ZidiCreditsHealthStatus::warning:
        return zidiQColor(ZidiGlassTokens::warning);
    case ZidiCreditsHealthStatus::critical:
        return zidiQColor(ZidiGlassTokens::danger);
    }
    return zidiQColor(ZidiGlassTokens::textMuted);
}

QColor ZidiCreditsHeaderPill::dotColor() const
{
    return healthTint(m_store->healthStatus());
}

QColor ZidiCreditsHeaderPill::borderColor() const
{
    // Only the two troubled states colour the border; healthy and disconnected share the subtle
    // one, so the dot alone tells them apart.
    switch (m_store->healthStatus()) {
    case ZidiCreditsHealthStatus::warning:
        return withOpacity(ZidiGlassTokens::warning, 0.55);
    case ZidiCreditsHealthStatus::critical:
        return withOpacity(ZidiGlassTokens::danger, 0.65);
    default:
        return zidiQColor(ZidiGlassTokens::borderSubtle);
    }
}

void ZidiCreditsHeaderPill::refresh()
{
    setText(label());
    // Server texts: Qt takes a tooltip that looks like markup for rich text.
    setToolTip(QStringLiteral("<p>") + tooltipText().toHtmlEscaped() + QStringLiteral("</p>"));
    // sizeHint() depends on the label and the triangle, both of which may just have changed. The
    // layout is told first, then the width is fixed to the new hint so the capsule neither
    // stretches nor clips.
    updateGeometry();
    setFixedWidth(sizeHint().width());
    update();
}

QSize ZidiCreditsHeaderPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // A label 40 wide gives 18 + 7 + 5 + 40 = 70, and 86 with the triangle. paintEvent() walks the
    // same paddings and gaps, so a change here must be made there too.
    qreal width = horizontalPadding * 2 + dotSide + spacing + metrics.horizontalAdvance(label());
    if (showsTriangle())
        width += spacing + triangleSide;
    // The triangle's side counts even while it is hidden, so the height stays the same when it
    // appears.
    const qreal height = verticalPadding * 2 + qMax(metrics.height(), triangleSide);
    return {int(std::ceil(width)), int(std::ceil(height))};
}

bool ZidiCreditsHeaderPill::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ZidiCreditsHeaderPill::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    m_store->refreshIfStale(300);
}

void ZidiCreditsHeaderPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel pen is centred on the outline; half a pixel of inset keeps all of it inside
    // the widget. Half the face's height as radius then makes both ends full half circles.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = face.height() / 2;
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(zidiQColor(ZidiGlassTokens::surface2));
    painter.drawRoundedRect(face, radius, radius);

    const qreal middle = height() / 2.0;
    qreal x = horizontalPadding;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    painter.drawEllipse(QRectF(x, middle - dotSide / 2, dotSide, dotSide));
    x += dotSide + spacing;

    const QFontMetricsF metrics(font());
    const qreal labelWidth = metrics.horizontalAdvance(label());
    painter.setPen(zidiQColor(ZidiGlassTokens::textPrimary));
    painter.setFont(font());
    // The spare pixel keeps a rounded-up glyph edge from being clipped; x moves on by the bare
    // label width, as in sizeHint().
    painter.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label());
    x += labelWidth + spacing;

    if (showsTriangle()) {
        // The triangle can also come from a low balance or a budget warning while the health is
        // good, so everything short of critical takes the warning colour.
        const QColor colour = m_store->healthStatus() == ZidiCreditsHealthStatus::critical
            ? zidiQColor(ZidiGlassTokens::danger)
            : zidiQColor(ZidiGlassTokens::warning);
        // symbol "exclamationmark.triangle.fill"
        ZidiSymbolIcon::paint(painter, QRectF(x, middle - triangleSide / 2, triangleSide, triangleSide),
                              QStringLiteral("exclamationmark.triangle.fill"), colour);
    }
}
