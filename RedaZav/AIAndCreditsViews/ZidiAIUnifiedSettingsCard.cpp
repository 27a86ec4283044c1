/*
 * Builds and drives a settings panel of five stacked cards: the credits account, four quick model
 * picks, and three folding sections for the full model list, a user's own API key, and the catalog
 * and endpoint settings. ZidiAIUnifiedSettingsCard holds the data (host callbacks, two optional
 * stores, the UI state object and the model rows), while ZidiAICardSections holds the widgets and
 * turns that data into wording, visibility and marks. Clicks and edits write to the UI state, a
 * store or the host, and a change signal or a method of the card then leads back to a render.
 * rebuild() has to replace the rows before rendering, because the quick picks, the model counts
 * and the list all read them.
 */
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsCard.h"

#include "RedaZav/AIAndCreditsViews/ZidiAIModelListView.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIModelSelection.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsUIState.h"
#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetEditorBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiAppBudgetSummaryBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsAuthBlock.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"
#include "RedaZav/AIAndCreditsViews/ZidiDisclosureRow.h"
#include "RedaZav/AIAndCreditsViews/ZidiTintedPanel.h"
#include "RedaZav/AIAndCreditsViews/ZidiUnifiedCatalogBuilder.h"
#include "RedaZav/AIClient/ZidiAIProvider.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogStore.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountManager.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "RedaZav/Foundation/ZidiWhenFinished.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFlowLayout.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiStatusDot.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTextLabel.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

using ZidiAIModelSelection::QuickPick;

namespace {

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 asked for
// 0.16 comes out at 0.08, while an opaque one comes out at 0.16.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// The label starts empty, because the render functions supply the words and run again when the
// language changes. Font and colour are fixed here for the label's lifetime.
QLabel *textLabel(const QFont &font, const ZidiRgba &color, bool wrap = false, QWidget *parent = nullptr)
{
    // Names, e-mails and errors come from servers and catalogs.
    QLabel *label = zidiTextLabel(QString(), font, zidiQColor(color), parent);
    label->setWordWrap(wrap);
    return label;
}

// The render functions run on every account, catalog and key change and set all their labels each
// time. This guard limits that to the labels whose words really differ.
void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// Shows one symbol at a fixed size. The symbol and colour can be swapped later, which the credits
// hint uses when the user signs in or out.
class SymbolLabel : public QWidget
{
public:
    // The widget is rounded up to whole pixels while the symbol keeps its real size, so it isn't
    // cut off: 10.5 would give an 11-pixel widget with a 10.5-pixel symbol in it.
    SymbolLabel(qreal size, QWidget *parent = nullptr) : QWidget(parent), m_size(size) { setFixedSize(int(std::ceil(size)), int(std::ceil(size))); }
    void set(const QString &symbol, const QColor &color)
    {
        m_symbol = symbol;
        m_color = color;
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZidiSymbolIcon::paint(painter, QRectF(0, 0, m_size, m_size), m_symbol, m_color);
    }

private:
    qreal m_size;
    QString m_symbol;
    QColor m_color;
};

// A painted button: subclasses draw their face; the whole rounded shape is the hit area.
class FaceButton : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFace(painter);
    }
    // Called with an active, antialiased painter. An implementation draws from its own members and
    // sets its own font and pen, since each repaint starts with a new painter.
    virtual void paintFace(QPainter &painter) = 0;
};

// The clickable title line of a folding section. It shows an expanded flag but doesn't own the
// open state: a click flips the UI state, and syncDisclosure() passes the result back through
// setExpanded().
class DisclosureHeader : public FaceButton
{
public:
    explicit DisclosureHeader(QWidget *parent) : FaceButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(ZidiFont::system(12, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setExpanded(bool expanded)
    {
        m_expanded = expanded;
        update();
    }
    // The 12 for the chevron and 7 for the gap add up to the 19 at which paintFace() starts the
    // text, so the numbers must change together. The height doesn't drop below 16, which leaves
    // room for the 10.5-pixel chevron.
    QSize sizeHint() const override { return {12 + 7 + fontMetrics().horizontalAdvance(text()), qMax(16, fontMetrics().height())}; }
    // A width of 40 lets a narrow window squeeze the header below its text width; paintFace() then
    // elides the title.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintFace(QPainter &painter) override
    {
        using namespace ZidiGlassTokens;
        // The chevron is centred on this line, and its left edge of 0.75 centres it in the
        // 12-pixel column as well: 0.75 + 10.5 + 0.75 = 12.
        const qreal middle = height() / 2.0;
        // symbol "chevron.down" / symbol "chevron.right"
        ZidiSymbolIcon::paint(painter, QRectF(0.75, middle - 5.25, 10.5, 10.5),
                              m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                              zidiQColor(textSecondary));
        painter.setFont(font());
        painter.setPen(zidiQColor(m_expanded ? textPrimary : textSecondary));
        const QRect textRect(19, 0, width() - 19, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    bool m_expanded = false;
};

// One of the four quick picks. The tile keeps copies of the strings handed to set() and paints
// from those, so it has no link to the model row and must be set again when the rows or the
// configuration change.
class QuickPickTile : public FaceButton
{
public:
    QuickPickTile(QColor accent, QWidget *parent) : FaceButton(parent), m_accent(std::move(accent))
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(const QString &title, const QString &badge, const QColor &badgeTint, const QString &description,
             const QString &name, bool selected, const QString &selectedText)
    {
        m_title = title;
        // Selection takes over the badge: its usual text and tint give way to a check mark with
        // the selected word in the success colour. The caller passes the normal badge each time,
        // so deselecting brings it back.
        m_badge = selected ? QStringLiteral("✓ ") + selectedText : badge;
        m_badgeTint = selected ? zidiQColor(ZidiGlassTokens::success) : badgeTint;
        m_description = description;
        m_name = name;
        m_selected = selected;
        // The face is drawn from m_title; the button text is set as well because Qt uses it as the
        // button's accessible name.
        setText(title);
        // What the tile says besides its title, for screen readers.
        setAccessibleDescription(m_badge + QStringLiteral(" · ") + m_description + QStringLiteral(" · ") + name);
        update();
    }
    QString badge() const { return m_badge; }
    QString modelName() const { return m_name; }
    bool isSelectedTile() const { return m_selected; }
    QSize sizeHint() const override
    {
        // Adds up what paintFace() lays out: padding 11, title 17, gap 5, two description lines,
        // gap 5, name line, padding 11. With line heights of 14 and 13 that is 11 + 17 + 5 + 28 +
        // 5 + 13 + 11 = 90, and smaller fonts stop at the floor of 84.
        const int height = 11 + 17 + 5 + 2 * QFontMetrics(ZidiFont::system(11)).height() + 5
            + QFontMetrics(ZidiFont::system(10.5, QFont::Medium)).height() + 11;
        return {220, qMax(84, height)};
    }

protected:
    void paintFace(QPainter &painter) override
    {
        using namespace ZidiGlassTokens;
        const QRectF frame = rect();
        ZidiGlassShape::fill(painter, frame, 11, m_selected ? withAlpha(m_accent, 0.16) : zidiQColor(surface1));
        ZidiGlassShape::strokeInside(painter, frame, 11, m_selected ? withAlpha(m_accent, 0.8) : zidiQColor(borderSubtle));
        const QRect inner = rect().adjusted(11, 11, -11, -11);
        const QFont badgeFont = ZidiFont::system(10, QFont::DemiBold);
        const QFontMetrics badgeMetrics(badgeFont);
        // The badge is measured before the title because it keeps its full width and the title
        // gets the rest. In a tile 220 wide the inner area runs from 11 to 208; a badge text of 60
        // makes a capsule 73 wide starting at 135.
        const QRectF badgeRect(inner.right() - badgeMetrics.horizontalAdvance(m_badge) - 13, inner.top() + 1,
                               badgeMetrics.horizontalAdvance(m_badge) + 13, badgeMetrics.height() + 4);
        painter.fillPath(ZidiGlassShape::capsule(badgeRect), withAlpha(m_badgeTint, 0.15));
        painter.setFont(badgeFont);
        painter.setPen(m_badgeTint);
        painter.drawText(badgeRect, Qt::AlignCenter, m_badge);

        const QFont titleFont = ZidiFont::system(12.5, QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(zidiQColor(textPrimary));
        // Leaves 4 pixels before the badge. With the badge starting at 135 and the inner left edge
        // at 11, the title has 135 - 4 - 11 = 120 pixels and is elided beyond that.
        const int titleWidth = int(badgeRect.left()) - 4 - inner.left();
        painter.drawText(QRect(inner.left(), inner.top(), titleWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, titleWidth));

        const QFont descriptionFont = ZidiFont::system(11);
        painter.setFont(descriptionFont);
        painter.setPen(zidiQColor(textSecondary));
        const int lineHeight = QFontMetrics(descriptionFont).height();
        // The offset 22 is the title's 17 plus the gap of 5 counted in sizeHint(), and the height
        // is exactly the two lines counted there.
        painter.drawText(QRect(inner.left(), inner.top() + 22, inner.width(), 2 * lineHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_description);

        const QFont nameFont = ZidiFont::system(10.5, QFont::Medium);
        painter.setFont(nameFont);
        painter.setPen(zidiQColor(textMuted));
        const int nameHeight = QFontMetrics(nameFont).height();
        // The model name is anchored to the bottom edge rather than placed after the description,
        // so names line up across tiles whether a description takes one line or two.
        painter.drawText(QRect(inner.left(), inner.bottom() - nameHeight, inner.width(), nameHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(nameFont).elidedText(m_name, Qt::ElideRight, inner.width()));
    }

private:
    QColor m_accent;
    QString m_title;
    QString m_badge;
    QColor m_badgeTint;
    QString m_description;
    QString m_name;
    bool m_selected = false;
};

// One provider choice in the own-key section. The provider is fixed for the tile's life, and
// renderOwnKey() compares it with the configured one to decide the selected look.
class ProviderTile : public FaceButton
{
public:
    ProviderTile(ZidiAIProvider provider, QString symbol, QColor accent, QWidget *parent)
        : FaceButton(parent)
        , m_provider(provider)
        , m_symbol(std::move(symbol))
        , m_accent(std::move(accent))
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    ZidiAIProvider provider() const { return m_provider; }
    void set(const QString &title, const QString &subtitle, bool selected)
    {
        // The title lives in the button's own text, which paintFace() reads back, so there is no
        // separate title member to keep in step.
        setText(title);
        m_subtitle = subtitle;
        m_selected = selected;
        update();
    }
    bool isSelectedTile() const { return m_selected; }
    QSize sizeHint() const override
    {
        // Mirrors paintFace(): padding 10, symbol band 14, gap 4, title line, gap 4, subtitle
        // line, padding 10. The 14 + 4 is the 18 by which the title is moved down there.
        return {120, 10 + 14 + 4 + QFontMetrics(ZidiFont::system(12, QFont::DemiBold)).height() + 4
                         + QFontMetrics(ZidiFont::system(10.5)).height() + 10};
    }
    // Three tiles share one row with equal stretch. The low minimum lets them shrink together, and
    // the title and subtitle are elided at that point.
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

protected:
    void paintFace(QPainter &painter) override
    {
        using namespace ZidiGlassTokens;
        ZidiGlassShape::fill(painter, rect(), 10, zidiQColor(m_selected ? surface3 : surface1));
        ZidiGlassShape::strokeInside(painter, rect(), 10, m_selected ? withAlpha(m_accent, 0.85) : zidiQColor(borderSubtle));
        const QRect inner = rect().adjusted(10, 10, -10, -10);
        ZidiSymbolIcon::paint(painter, QRectF(inner.left(), inner.top() + 1, 12, 12), m_symbol,
                              m_selected ? m_accent : zidiQColor(textSecondary));
        // The check mark sits in the right corner of the symbol band, so selection shows by shape
        // as well as by colour.
        if (m_selected) // symbol "checkmark.circle.fill"
            ZidiSymbolIcon::paint(painter, QRectF(inner.right() - 12, inner.top() + 1, 12, 12), u"checkmark.circle.fill", m_accent);
        int y = inner.top() + 18;
        const QFont titleFont = ZidiFont::system(12, QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(zidiQColor(textPrimary));
        const int titleHeight = QFontMetrics(titleFont).height();
        painter.drawText(QRect(inner.left(), y, inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, inner.width()));
        y += titleHeight + 4;
        const QFont subtitleFont = ZidiFont::system(10.5);
        painter.setFont(subtitleFont);
        painter.setPen(zidiQColor(textSecondary));
        painter.drawText(QRect(inner.left(), y, inner.width(), QFontMetrics(subtitleFont).height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(subtitleFont).elidedText(m_subtitle, Qt::ElideRight, inner.width()));
    }

private:
    ZidiAIProvider m_provider;
    QString m_symbol;
    QColor m_accent;
    QString m_subtitle;
    bool m_selected = false;
};

// One category filter above the model list. It holds its category for comparison with the UI
// state; a click doesn't mark the chip itself, the next renderAllModels() does.
class FilterChip : public FaceButton
{
public:
    FilterChip(ZidiAIModelFilterCategory category, QColor accent, QWidget *parent)
        : FaceButton(parent)
        , m_category(category)
        , m_accent(std::move(accent))
    {
        setCursor(Qt::PointingHandCursor);
    }
    ZidiAIModelFilterCategory category() const { return m_category; }
    void set(const QString &title, bool selected)
    {
        // Every keystroke in the search renders the chips: unchanged, they
        // neither lay the card out again nor repaint.
        if (selected == m_selected && title == text())
            return;
        // A new chip has an empty text, so its first real title gets past the check above even
        // when it is unselected.
        m_selected = selected;
        // The weight has to change before the geometry is announced, because sizeHint() measures
        // with the current font and a semi-bold title is usually wider than a medium one.
        setFont(ZidiFont::system(11, selected ? QFont::DemiBold : QFont::Medium));
        setText(title);
        updateGeometry();
        update();
    }
    // Ten pixels of padding on each side of the text. The end caps are drawn inside that padding.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 20, fontMetrics().height() + 9}; }

protected:
    void paintFace(QPainter &painter) override
    {
        using namespace ZidiGlassTokens;
        const QPainterPath capsule = ZidiGlassShape::capsule(rect());
        // A selected chip is filled with the accent colour and so gets nearly black text below; an
        // unselected one keeps a surface colour, light text and a border.
        painter.fillPath(capsule, m_selected ? m_accent : zidiQColor(surface2));
        // The outline is moved in by half a pixel, so a one-pixel line lies wholly inside the
        // widget instead of losing its outer half at the edge.
        if (!m_selected)
            painter.strokePath(ZidiGlassShape::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), zidiQColor(borderSubtle));
        painter.setFont(font());
        painter.setPen(m_selected ? QColor(0, 0, 0, 230) : zidiQColor(textPrimary));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ZidiAIModelFilterCategory m_category;
    QColor m_accent;
    bool m_selected = false;
};

// A read-only capsule for the active model's name. Unlike the chips it isn't a button, so it takes
// no clicks.
class Pill : public QWidget
{
public:
    Pill(QColor accent, QWidget *parent) : QWidget(parent), m_accent(std::move(accent))
    {
        setFont(ZidiFont::system(11, QFont::DemiBold));
        // Maximum makes the size hint the upper limit: the pill doesn't grow past its text, but it
        // can shrink towards the minimum of 40 when the header gets tight.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void setText(const QString &text)
    {
        m_text = text;
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    // Rounded up: the integer advance can fall a fraction short of the drawn text, which then
    // elided even when the pill had exactly the width it asked for.
    QSize sizeHint() const override
    {
        // The 19 covers the 9 pixels that painting takes off each side plus one spare. A text
        // measured at 50.3 asks for 51 + 19 = 70, and painting then has 70 - 18 = 52 for it.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 19, fontMetrics().height() + 8};
    }
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(ZidiGlassShape::capsule(rect()), withAlpha(m_accent, 0.14));
        painter.strokePath(ZidiGlassShape::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), withAlpha(m_accent, 0.35));
        painter.setPen(m_accent);
        painter.setFont(font());
        // The elision width of width() - 18 must match the 9-pixel insets of this rectangle; if
        // one changes alone, the text is cut too early or runs past its padding.
        painter.drawText(rect().adjusted(9, 0, -9, 0), Qt::AlignCenter,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width() - 18));
    }

private:
    QColor m_accent;
    QString m_text;
};

class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), zidiQColor(ZidiGlassTokens::borderSubtle)); }
};

QLineEdit *overrideField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setFont(ZidiFont::monospaced(12));
    zidiGlassInputField(field, 8, 9, 6);
    return field;
}

} // namespace

// The sections' widgets. Disclosure contents exist only while open.
class ZidiAICardSections
{
public:
    // Stores the back pointer and nothing more. Widgets are made in build(), which the card calls
    // once its own members are ready.
    explicit ZidiAICardSections(ZidiAIUnifiedSettingsCard *card) : q(card) {}

    // Not owned: the card holds this object in a unique_ptr, so the pointer is valid for as long
    // as this object exists.
    ZidiAIUnifiedSettingsCard *q;
    // The card's main layout. Cards appear in the order in which they are added to it.
    QVBoxLayout *column = nullptr;

    // Credits card.
    ZidiStatusDot *healthDot = nullptr;
    QLabel *creditsTitle = nullptr;
    ZidiGlassButton *refreshButton = nullptr;
    QLabel *notConnected = nullptr;
    // renderCredits() shows exactly one of signedInBody and signedOutBody. Each is a single parent
    // widget, so a whole group is switched with one call.
    QWidget *signedInBody = nullptr;
    QLabel *balance = nullptr;
    QLabel *dollars = nullptr;
    QLabel *email = nullptr;
    ZidiPrimaryButton *topUpButton = nullptr;
    ZidiGlassButton *spendingButton = nullptr;
    ZidiGlassButton *signOutButton = nullptr;
    // Kept as a member because renderBudget() appends the budget editor to it long after the
    // build.
    QVBoxLayout *signedInColumn = nullptr;
    QWidget *budgetDivider = nullptr;
    ZidiAppBudgetSummaryBlock *budgetSummary = nullptr;
    ZidiDisclosureRow *budgetRow = nullptr;
    // Exists only while open, so each opening starts a fresh form.
    ZidiAppBudgetEditorBlock *budgetEditor = nullptr;
    QWidget *signedOutBody = nullptr;
    QLabel *pitch = nullptr;
    // Stays null when the card has no credits store, so each use needs a check.
    ZidiCreditsAuthBlock *authBlock = nullptr;
    QWidget *errorBanner = nullptr;
    QLabel *errorText = nullptr;

    // Quick picks.
    QLabel *picksTitle = nullptr;
    QLabel *picksSubtitle = nullptr;
    Pill *activePill = nullptr;
    QGridLayout *tileGrid = nullptr;
    // Tile i stands for QuickPick(i). Clicks, texts and visibility all depend on that index, so
    // the list must keep its order even when some tiles are hidden.
    QList<QuickPickTile *> tiles;

    // A folding section. The card and header live as long as the settings card; content is null
    // while the section is closed, and that null is the test for whether it is open.
    struct Disclosure
    {
        ZidiGlassCard *card = nullptr;
        DisclosureHeader *header = nullptr;
        QWidget *content = nullptr;
    };
    // The widget pointers grouped below belong to these sections' contents. Closing a section
    // deletes the widgets but resets just content, so test content before following any of them.
    Disclosure allModels;
    Disclosure ownKey;
    Disclosure advanced;

    // All-models content.
    QLineEdit *searchField = nullptr;
    QToolButton *clearSearch = nullptr;
    QList<FilterChip *> filterChips;
    QLabel *noMatch = nullptr;
    ZidiAIModelListView *list = nullptr;
    // The search text and category last handed to the list. renderAllModels() compares against it
    // to tell a new filter from a plain refresh.
    std::pair<QString, ZidiAIModelFilterCategory> listFilter;

    // Own key content.
    QLabel *intro = nullptr;
    // Null when the host supplies no connect callback, as no button is created then.
    ZidiGlassButton *zidiMindButton = nullptr;
    QList<ProviderTile *> providerTiles;
    QWidget *keyBlock = nullptr;
    QLabel *keyTitle = nullptr;
    QWidget *savedBadge = nullptr;
    QLabel *savedBadgeText = nullptr;
    QLineEdit *keyField = nullptr;
    ZidiPrimaryButton *saveKeyButton = nullptr;
    ZidiGlassButton *clearKeyButton = nullptr;
    QLabel *keyFeedback = nullptr;
    QWidget *creditsHint = nullptr;
    SymbolLabel *creditsHintSymbol = nullptr;
    QLabel *creditsHintText = nullptr;

    // Advanced content.
    QLabel *status = nullptr;
    ZidiGlassButton *updateButton = nullptr;
    QLabel *overrideHeading = nullptr;
    QLabel *endpointLabel = nullptr;
    QLabel *modelLabel = nullptr;
    QLineEdit *endpointField = nullptr;
    QLineEdit *modelField = nullptr;

    // Takes UTF-8 literals, which the Turkish texts need for letters such as ş and ı, and passes
    // both versions to the card, where the language is decided.
    QString t(const char *english, const char *turkish) const { return q->t(QString::fromUtf8(english), QString::fromUtf8(turkish)); }
    // Asks the host each time rather than keeping a copy, so an edit starts from the configuration
    // in force at that moment.
    ZidiAIConfig config() const { return q->m_host.config(); }
    // Read while widgets are being built, and those widgets keep the colour they were given. A
    // later change to the host's accent doesn't reach existing tiles and chips.
    QColor accent() const { return q->m_host.accentColor; }

    void build();
    void buildCredits();
    void buildQuickPicks();
    Disclosure makeDisclosure(const std::function<bool()> &isOpen, const std::function<void(bool)> &setOpen);
    void buildAllModelsContent();
    void buildOwnKeyContent();
    void buildAdvancedContent();
    // Brings one section in line with its open flag. The builder is passed as a member pointer so
    // that it runs just when the content has to be created.
    void syncDisclosure(Disclosure &disclosure, bool open, void (ZidiAICardSections::*buildContent)());

    // What the card's state holds besides the list's search and filter.
    struct UIInputs
    {
        QString apiKeyInput;
        std::optional<QString> apiKeyFeedback;
        bool showBudgetEditor = false;
        bool showAllModels = false;
        bool showOwnKeySection = false;
        bool showAdvancedSettings = false;
        // The defaulted comparison covers each field of the struct. A new piece of UI state that
        // affects anything besides the list must be added here and in uiInputs(), or a change to
        // it would be treated as a search keystroke.
        friend bool operator==(const UIInputs &, const UIInputs &) = default;
    };
    // A snapshot from the last full render, against which renderForUIState() decides whether the
    // short path is enough.
    UIInputs renderedInputs;
    UIInputs uiInputs() const;

    void render();
    void renderForUIState();
    void renderCredits();
    void renderBudget();
    void renderQuickPicks();
    void renderAllModels();
    void renderOwnKey();
    void renderAdvanced();
};

// Creates the permanent widgets, without wording; the rebuild() at the end of the card's
// constructor fills them. It runs once, because it installs the card's layout.
void ZidiAICardSections::build()
{
    column = new QVBoxLayout(q);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    buildCredits();
    buildQuickPicks();
    // The closures below outlive this function, so they capture a pointer to the state object, a
    // child of the card, and not the local variable's address.
    auto *state = &q->uiState();
    allModels = makeDisclosure([state] { return state->showAllModels(); }, [state](bool open) { state->setShowAllModels(open); });
    ownKey = makeDisclosure([state] { return state->showOwnKeySection(); },
                            [state](bool open) { state->setShowOwnKeySection(open); });
    advanced = makeDisclosure([state] { return state->showAdvancedSettings(); },
                              [state](bool open) { state->setShowAdvancedSettings(open); });
    // Takes up spare height, so the cards keep their natural size at the top instead of being
    // stretched when sections are closed.
    column->addStretch(1);
}

// Creates both the signed-in and the signed-out body. renderCredits() chooses between them on each
// render, so signing in or out needs no new widgets.
void ZidiAICardSections::buildCredits()
{
    using namespace ZidiGlassTokens;
    auto *card = new ZidiGlassCard(16, 14, q);
    card->contentLayout()->setSpacing(12);
    column->addWidget(card);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    healthDot = new ZidiStatusDot(9, QColor(), card);
    creditsTitle = textLabel(ZidiFont::system(13.5, QFont::Bold), textPrimary, false, card);
    refreshButton = new ZidiGlassButton(QString(), card);
    refreshButton->setFont(ZidiFont::system(11.5, QFont::Medium));
    // The store is optional, and clicks run long after the build, so this handler and the ones
    // below check it at the time of the click.
    QObject::connect(refreshButton, &QAbstractButton::clicked, q, [this] {
        if (q->m_creditsStore)
            q->m_creditsStore->refresh();
    });
    notConnected = textLabel(ZidiFont::system(11, QFont::Medium), textSecondary, false, card);
    notConnected->setContentsMargins(9, 3, 9, 3);
    notConnected->setAutoFillBackground(false);
    // Gives the plain label the look of a badge: white at 26 of 255, about a tenth opaque, with
    // rounded corners.
    notConnected->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,26); border-radius: 9px; }"));
    titleRow->addWidget(healthDot);
    titleRow->addWidget(creditsTitle);
    titleRow->addStretch(1);
    titleRow->addWidget(refreshButton);
    titleRow->addWidget(notConnected);
    card->contentLayout()->addLayout(titleRow);

    signedInBody = new QWidget(card);
    signedInColumn = new QVBoxLayout(signedInBody);
    signedInColumn->setContentsMargins(0, 0, 0, 0);
    signedInColumn->setSpacing(12);
    auto *bodyRow = new QHBoxLayout;
    bodyRow->setSpacing(12);
    auto *amounts = new QVBoxLayout;
    amounts->setSpacing(3);
    auto *amountRow = new QHBoxLayout;
    amountRow->setSpacing(8);
    balance = textLabel(ZidiFont::system(21, QFont::Bold), textPrimary, false, signedInBody);
    dollars = textLabel(ZidiFont::system(12), textSecondary, false, signedInBody);
    // Baseline alignment makes the large balance and the small dollar figure stand on the same
    // line of text; centring would let the small one float.
    amountRow->addWidget(balance, 0, Qt::AlignBaseline);
    amountRow->addWidget(dollars, 0, Qt::AlignBaseline);
    amountRow->addStretch(1);
    amounts->addLayout(amountRow);
    email = textLabel(ZidiFont::system(11.5), textSecondary, false, signedInBody);
    amounts->addWidget(email);
    bodyRow->addLayout(amounts, 1);
    auto *buttons = new QWidget(signedInBody);
    auto *flow = new ZidiFlowLayout(6, 6, buttons);
    topUpButton = new ZidiPrimaryButton(QString(), buttons);
    spendingButton = new ZidiGlassButton(QString(), buttons);
    signOutButton = new ZidiGlassButton(QString(), buttons);
    // The buttons have two different classes, so the braced list needs casts to a common base
    // before its type can be deduced.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(topUpButton), static_cast<QAbstractButton *>(spendingButton),
                                    static_cast<QAbstractButton *>(signOutButton)})
        flow->addWidget(button);
    QObject::connect(topUpButton, &QAbstractButton::clicked, q, [this] {
        if (q->m_creditsStore)
            q->m_creditsStore->openTopUpPage(q->language());
    });
    QObject::connect(spendingButton, &QAbstractButton::clicked, q, [this] {
        if (q->m_creditsStore)
            q->m_creditsStore->openBudgetsPage(q->language());
    });
    QObject::connect(signOutButton, &QAbstractButton::clicked, q, [this] {
        if (q->m_creditsStore)
            q->m_creditsStore->signOut();
    });
    bodyRow->addWidget(buttons, 0, Qt::AlignTop);
    signedInColumn->addLayout(bodyRow);
    budgetDivider = new Divider(signedInBody);
    signedInColumn->addWidget(budgetDivider);
    budgetSummary = new ZidiAppBudgetSummaryBlock(QString(), std::nullopt, {}, q->language(), signedInBody);
    signedInColumn->addWidget(budgetSummary);
    // This row has to stay the last permanent item of signedInColumn: renderBudget() adds the
    // editor with addWidget(), which puts it directly below whatever is last.
    budgetRow = new ZidiDisclosureRow(9.5, 5, zidiQColor(textMuted), signedInBody);
    budgetRow->setTextLook(ZidiFont::system(11.5, QFont::Medium), zidiQColor(textSecondary));
    // The click flips the flag in the UI state and does nothing else. The state's change signal
    // leads to a full render, since the flag is part of UIInputs, and renderBudget() then creates
    // or removes the editor.
    QObject::connect(budgetRow, &QAbstractButton::clicked, q,
                     [this] { q->uiState().setShowBudgetEditor(!q->uiState().showBudgetEditor()); });
    signedInColumn->addWidget(budgetRow);
    card->contentLayout()->addWidget(signedInBody);

    signedOutBody = new QWidget(card);
    auto *outColumn = new QVBoxLayout(signedOutBody);
    outColumn->setContentsMargins(0, 0, 0, 0);
    outColumn->setSpacing(12);
    pitch = textLabel(ZidiFont::system(12), textSecondary, true, signedOutBody);
    outColumn->addWidget(pitch);
    // The sign-in form needs a store to work with. Without one the body shows just the pitch and
    // authBlock stays null.
    if (q->m_creditsStore) {
        authBlock = new ZidiCreditsAuthBlock(q->m_creditsStore, accent(), q->language(), false, signedOutBody);
        outColumn->addWidget(authBlock);
    }
    card->contentLayout()->addWidget(signedOutBody);

    errorBanner = new ZidiTintedPanel(withAlpha(zidiQColor(danger), 0.16), QColor(), 8, card);
    auto *bannerRow = new QHBoxLayout(errorBanner);
    bannerRow->setContentsMargins(9, 9, 9, 9);
    bannerRow->setSpacing(6);
    auto *warningSymbol = new SymbolLabel(11, errorBanner);
    warningSymbol->set(QStringLiteral("exclamationmark.triangle.fill"), zidiQColor(warning)); // symbol
    bannerRow->addWidget(warningSymbol, 0, Qt::AlignTop);
    errorText = textLabel(ZidiFont::system(11.5), textPrimary, true, errorBanner);
    bannerRow->addWidget(errorText, 1);
    card->contentLayout()->addWidget(errorBanner);
}

// Makes the header and four tiles but leaves the grid empty. renderQuickPicks() places the tiles,
// because which of them appear depends on the current rows.
void ZidiAICardSections::buildQuickPicks()
{
    using namespace ZidiGlassTokens;
    auto *card = new ZidiGlassCard(16, 14, q);
    card->contentLayout()->setSpacing(11);
    column->addWidget(card);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    picksTitle = textLabel(ZidiFont::system(13.5, QFont::Bold), textPrimary, false, card);
    picksSubtitle = textLabel(ZidiFont::system(11.5), textSecondary, true, card);
    titles->addWidget(picksTitle);
    titles->addWidget(picksSubtitle);
    header->addLayout(titles, 1);
    header->addSpacing(6);
    activePill = new Pill(accent(), card);
    header->addWidget(activePill, 0, Qt::AlignTop);
    card->contentLayout()->addLayout(header);
    tileGrid = new QGridLayout;
    tileGrid->setHorizontalSpacing(8);
    tileGrid->setVerticalSpacing(8);
    // Equal stretch gives both columns the same width, whatever the lengths of the texts in them.
    tileGrid->setColumnStretch(0, 1);
    tileGrid->setColumnStretch(1, 1);
    card->contentLayout()->addLayout(tileGrid);
    for (int i = 0; i < 4; ++i) {
        auto *tile = new QuickPickTile(accent(), card);
        tiles.append(tile);
        // The row is looked up at click time from the index, because rebuild() replaces m_rows and
        // a row captured here would go stale. If no row fits the pick any more, the click does
        // nothing.
        QObject::connect(tile, &QAbstractButton::clicked, q, [this, i] {
            if (const auto row = ZidiAIModelSelection::quickPickRow(QuickPick(i), q->m_rows))
                q->applyModelSelection(*row);
        });
    }
}

// Adds a closed section with just its header. The content comes later from syncDisclosure(), so a
// section that isn't opened costs no more than this.
ZidiAICardSections::Disclosure ZidiAICardSections::makeDisclosure(const std::function<bool()> &isOpen,
                                                                  const std::function<void(bool)> &setOpen)
{
    Disclosure disclosure;
    disclosure.card = new ZidiGlassCard(12, 14, q);
    disclosure.header = new DisclosureHeader(disclosure.card);
    disclosure.card->contentLayout()->addWidget(disclosure.header);
    // Reads the state at the moment of the click and writes the opposite, so the header can't
    // drift from a flag changed elsewhere. Both functions are captured by copy, since the
    // parameters are gone by the time of a click.
    QObject::connect(disclosure.header, &QAbstractButton::clicked, q, [isOpen, setOpen] { setOpen(!isOpen()); });
    column->addWidget(disclosure.card);
    return disclosure;
}

// Can be called on every render: if the content already matches the flag, just the header and
// spacing are refreshed, so an open section keeps its widgets and cursor. The click that closes a
// section comes from the header, which lies outside content and so survives the delete.
void ZidiAICardSections::syncDisclosure(Disclosure &disclosure, bool open, void (ZidiAICardSections::*buildContent)())
{
    disclosure.header->setExpanded(open);
    disclosure.card->contentLayout()->setSpacing(open ? 12 : 0);
    if (open && !disclosure.content) {
        // Must be assigned before the builder runs, because each builder takes its parent widget
        // from the section's content pointer.
        disclosure.content = new QWidget(disclosure.card);
        disclosure.card->contentLayout()->addWidget(disclosure.content);
        (this->*buildContent)();
        // Qt leaves a child hidden when it is added to a parent that is already on screen, so the
        // content has to be shown explicitly.
        disclosure.content->show();
    } else if (!open && disclosure.content) {
        // Closing drops the content: a closed section builds nothing.
        delete disclosure.content;
        // The null marks the section as closed and lets the next opening build it again. Deleting
        // the widget has already taken it out of the layout and destroyed its children.
        disclosure.content = nullptr;
    }
}

// Runs at each opening of the section. Search text and category live in the UI state and not in
// these widgets, so they survive closing and are put back on reopening.
void ZidiAICardSections::buildAllModelsContent()
{
    using namespace ZidiGlassTokens;
    QWidget *content = allModels.content;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto *searchBox = new ZidiTintedPanel(zidiQColor(surface2), zidiQColor(borderSubtle), 9, content);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 7, 10, 7);
    searchRow->setSpacing(6);
    auto *glass = new SymbolLabel(12, searchBox);
    glass->set(QStringLiteral("magnifyingglass"), zidiQColor(textMuted)); // symbol
    searchRow->addWidget(glass);
    searchField = new QLineEdit(searchBox);
    searchField->setFrame(false);
    searchField->setFont(ZidiFont::system(12));
    searchField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: rgba(255,255,255,245); }"));
    searchField->setText(q->uiState().searchQuery());
    // textEdited fires for the user's typing but not for setText(), so the text that
    // renderAllModels() puts in doesn't come back here as an edit.
    QObject::connect(searchField, &QLineEdit::textEdited, q, [this](const QString &text) { q->uiState().setSearchQuery(text); });
    searchRow->addWidget(searchField, 1);
    clearSearch = new QToolButton(searchBox);
    clearSearch->setAutoRaise(true);
    clearSearch->setIcon(ZidiSymbolIcon::icon(u"xmark.circle.fill", zidiQColor(textMuted))); // symbol
    clearSearch->setIconSize(QSize(12, 12));
    clearSearch->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Clears the state and leaves the field alone. The resulting render finds that field and state
    // differ and empties the field, so both have one path.
    QObject::connect(clearSearch, &QToolButton::clicked, q, [this] { q->uiState().setSearchQuery(QString()); });
    searchRow->addWidget(clearSearch);
    stack->addWidget(searchBox);

    auto *chips = new QWidget(content);
    auto *flow = new ZidiFlowLayout(6, 6, chips);
    // The pointers from an earlier opening refer to chips deleted with the old content; they must
    // go before new ones are added, or renderAllModels() would follow them.
    filterChips.clear();
    for (ZidiAIModelFilterCategory category : ZidiAIModelFilterCategories::allCases()) {
        auto *chip = new FilterChip(category, accent(), chips);
        flow->addWidget(chip);
        filterChips.append(chip);
        QObject::connect(chip, &QAbstractButton::clicked, q, [this, category] { q->uiState().setSelectedCategory(category); });
    }
    stack->addWidget(chips);

    noMatch = textLabel(ZidiFont::system(11.5), textMuted, false, content);
    noMatch->setContentsMargins(0, 12, 0, 12);
    stack->addWidget(noMatch);
    // The list knows neither card nor host. It gets a translator and a callback, so choosing a row
    // there takes the same applyModelSelection() path as a quick pick.
    list = new ZidiAIModelListView(
        accent(), [this](const QString &en, const QString &tr) { return q->t(en, tr); },
        [this](const ZidiUnifiedModelRowItem &row) { q->applyModelSelection(row); }, content);
    stack->addWidget(list);
}

// Runs at each opening of the section. The key block and the credits hint are both created, and
// renderOwnKey() shows the one that suits the provider, or neither for local Ollama.
void ZidiAICardSections::buildOwnKeyContent()
{
    using namespace ZidiGlassTokens;
    QWidget *content = ownKey.content;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(11);

    auto *introRow = new QHBoxLayout;
    intro = textLabel(ZidiFont::system(11.5), textSecondary, true, content);
    introRow->addWidget(intro, 1);
    // Cleared first because an earlier button was deleted with the old content. renderOwnKey()
    // tests this pointer, so a leftover value would make it use a deleted widget.
    zidiMindButton = nullptr;
    if (q->m_host.onConnectZidiMind) {
        zidiMindButton = new ZidiGlassButton(QString(), content);
        zidiMindButton->setSymbol(QStringLiteral("bolt.fill")); // symbol
        zidiMindButton->setFont(ZidiFont::system(11.5, QFont::DemiBold));
        QObject::connect(zidiMindButton, &QAbstractButton::clicked, q, [this] { q->m_host.onConnectZidiMind(); });
        introRow->addWidget(zidiMindButton);
    }
    stack->addLayout(introRow);

    auto *tileRow = new QHBoxLayout;
    tileRow->setSpacing(8);
    // Drops the pointers to tiles deleted with the previous content, for the same reason.
    providerTiles.clear();
    const std::pair<ZidiAIProvider, QString> providers[] = {
        {ZidiAIProvider::zezuvadEdCredits, QStringLiteral("sparkles")}, // symbol
        {ZidiAIProvider::openAI, QStringLiteral("key.fill")}, // symbol
        {ZidiAIProvider::ollamaLocal, QStringLiteral("desktopcomputer")}, // symbol
    };
    for (const auto &[provider, symbol] : providers) {
        auto *tile = new ProviderTile(provider, symbol, accent(), content);
        providerTiles.append(tile);
        tileRow->addWidget(tile, 1);
        // Copies the provider into the closure, because the array it comes from ends with this
        // function.
        QObject::connect(tile, &QAbstractButton::clicked, q, [this, p = provider] { q->selectProvider(p); });
    }
    stack->addLayout(tileRow);

    // Groups everything about the key under one parent, so that it disappears as a whole when the
    // provider needs no key.
    keyBlock = new QWidget(content);
    auto *keyStack = new QVBoxLayout(keyBlock);
    keyStack->setContentsMargins(0, 0, 0, 0);
    keyStack->setSpacing(6);
    keyStack->addWidget(new Divider(keyBlock));
    auto *keyTitleRow = new QHBoxLayout;
    keyTitle = textLabel(ZidiFont::system(11.5, QFont::DemiBold), textSecondary, false, keyBlock);
    keyTitleRow->addWidget(keyTitle);
    keyTitleRow->addStretch(1);
    savedBadge = new QWidget(keyBlock);
    auto *badgeRow = new QHBoxLayout(savedBadge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    auto *shield = new SymbolLabel(11, savedBadge);
    shield->set(QStringLiteral("checkmark.shield.fill"), zidiQColor(success)); // symbol
    badgeRow->addWidget(shield);
    savedBadgeText = textLabel(ZidiFont::system(11, QFont::Medium), success, false, savedBadge);
    badgeRow->addWidget(savedBadgeText);
    keyTitleRow->addWidget(savedBadge);
    keyStack->addLayout(keyTitleRow);
    auto *entryRow = new QHBoxLayout;
    entryRow->setSpacing(8);
    keyField = new QLineEdit(keyBlock);
    keyField->setEchoMode(QLineEdit::Password);
    zidiGlassInputField(keyField, 9, 10, 7);
    // Puts back a key that was typed but not yet saved when the section was last closed.
    keyField->setText(q->uiState().apiKeyInput());
    // Each edit goes into the UI state, which is where saveAPIKey() reads the key from. As the
    // input is part of UIInputs, it also triggers a full render, which enables or disables the
    // Save button.
    QObject::connect(keyField, &QLineEdit::textEdited, q, [this](const QString &text) { q->uiState().setApiKeyInput(text); });
    entryRow->addWidget(keyField, 1);
    saveKeyButton = new ZidiPrimaryButton(QString(), keyBlock);
    QObject::connect(saveKeyButton, &QAbstractButton::clicked, q, [this] { q->saveAPIKey(); });
    entryRow->addWidget(saveKeyButton);
    clearKeyButton = new ZidiGlassButton(QString(), keyBlock);
    QObject::connect(clearKeyButton, &QAbstractButton::clicked, q, [this] { q->clearAPIKey(); });
    entryRow->addWidget(clearKeyButton);
    keyStack->addLayout(entryRow);
    keyFeedback = textLabel(ZidiFont::system(11), success, true, keyBlock);
    keyStack->addWidget(keyFeedback);
    stack->addWidget(keyBlock);

    creditsHint = new QWidget(content);
    auto *hintRow = new QHBoxLayout(creditsHint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    creditsHintSymbol = new SymbolLabel(12, creditsHint);
    hintRow->addWidget(creditsHintSymbol);
    creditsHintText = textLabel(ZidiFont::system(11.5), textSecondary, true, creditsHint);
    hintRow->addWidget(creditsHintText, 1);
    stack->addWidget(creditsHint);
}

// Runs at each opening of the section. The texts and the endpoint and model values come from
// renderAdvanced() right afterwards.
void ZidiAICardSections::buildAdvancedContent()
{
    using namespace ZidiGlassTokens;
    QWidget *content = advanced.content;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto *catalogRow = new QHBoxLayout;
    catalogRow->setSpacing(8);
    status = textLabel(ZidiFont::system(11), textSecondary, true, content);
    catalogRow->addWidget(status, 1);
    updateButton = new ZidiGlassButton(QString(), content);
    updateButton->setFont(ZidiFont::system(11.5, QFont::Medium));
    QObject::connect(updateButton, &QAbstractButton::clicked, q, [this] { q->updateModelList(); });
    catalogRow->addWidget(updateButton);
    stack->addLayout(catalogRow);
    stack->addWidget(new Divider(content));
    auto *overrides = new QVBoxLayout;
    overrides->setSpacing(8);
    overrideHeading = textLabel(ZidiFont::system(11, QFont::DemiBold), textSecondary, false, content);
    overrides->addWidget(overrideHeading);
    // Takes references to the member pointers, so one helper can create a label and field pair and
    // store both. The width of 72 is a starting value that renderAdvanced() adjusts to the
    // language.
    const auto fieldRow = [&](QLabel *&label, QLineEdit *&field) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        label = textLabel(ZidiFont::system(11.5, QFont::Medium), textSecondary, false, content);
        label->setFixedWidth(72);
        row->addWidget(label);
        field = overrideField(content);
        row->addWidget(field, 1);
        overrides->addLayout(row);
    };
    fieldRow(endpointLabel, endpointField);
    fieldRow(modelLabel, modelField);
    // Written on edits only: a rebuild that sets the text never writes back.
    QObject::connect(endpointField, &QLineEdit::textEdited, q, [this](const QString &text) {
        // Copies the host's configuration, changes one field and hands the whole back, so provider
        // and model keep their values when the endpoint is edited.
        ZidiAIConfig updated = config();
        updated.endpointURL = text;
        q->m_host.setConfig(updated);
    });
    QObject::connect(modelField, &QLineEdit::textEdited, q, [this](const QString &text) {
        // The same pattern for the model. The configuration is fetched again for each edit, so an
        // endpoint typed just before isn't overwritten by an older copy.
        ZidiAIConfig updated = config();
        updated.model = text;
        q->m_host.setConfig(updated);
    });
    stack->addLayout(overrides);
}

// Collects the state compared by renderForUIState(). The values fill the struct by position, and
// the last four are all bools, so a swapped pair would compile without complaint; keep them in
// declaration order.
ZidiAICardSections::UIInputs ZidiAICardSections::uiInputs() const
{
    const ZidiAIUnifiedSettingsUIState &state = q->uiState();
    return {state.apiKeyInput(),       state.apiKeyFeedback(),    state.showBudgetEditor(),
            state.showAllModels(),     state.showOwnKeySection(), state.showAdvancedSettings()};
}

// Chooses the cheaper render when possible. Typing "gpt" in the search alters the query, which
// UIInputs leaves out, so the snapshots match and just the list is filtered again. The content
// check comes first because renderAllModels() needs the widgets of an open section.
void ZidiAICardSections::renderForUIState()
{
    // A keystroke in the search or a filter chip changes only the list.
    if (allModels.content && uiInputs() == renderedInputs) {
        renderAllModels();
        return;
    }
    render();
}

// Brings all widgets in line with the current data and can be repeated at any time. For each
// folding section the order matters: syncDisclosure() first creates or deletes the content, and
// the section's render function runs only if content exists afterwards.
void ZidiAICardSections::render()
{
    renderedInputs = uiInputs();
    renderCredits();
    renderQuickPicks();
    syncDisclosure(allModels, q->uiState().showAllModels(), &ZidiAICardSections::buildAllModelsContent);
    // The count is of all rows, not of those passing the filter, and it is updated while the
    // section is closed too, since the header stays visible.
    allModels.header->setText(q->t(QStringLiteral("Browse & search all models (") + QString::number(q->m_rows.size())
                                       + QStringLiteral(" models)"),
                                   QStringLiteral("Tüm modelleri gör ve ara (") + QString::number(q->m_rows.size())
                                       + QStringLiteral(" model)")));
    if (allModels.content)
        renderAllModels();
    syncDisclosure(ownKey, q->uiState().showOwnKeySection(), &ZidiAICardSections::buildOwnKeyContent);
    ownKey.header->setText(t("Use my own API key / provider (Optional)", "Kendi API anahtarımı kullanmak istiyorum (İsteğe bağlı)"));
    if (ownKey.content)
        renderOwnKey();
    syncDisclosure(advanced, q->uiState().showAdvancedSettings(), &ZidiAICardSections::buildAdvancedContent);
    advanced.header->setText(t("Advanced settings (Catalog sync & manual endpoint)",
                               "Gelişmiş ayarlar (Katalog güncelleme ve özel uç nokta)"));
    if (advanced.content)
        renderAdvanced();
}

// Shows the account's state. A missing store is treated as signed out and disconnected, so
// everything below works with a null store except renderBudget(), which is called just for a
// signed-in profile.
void ZidiAICardSections::renderCredits()
{
    using namespace ZidiGlassTokens;
    ZidiCreditsAccountStore *store = q->m_creditsStore;
    const bool signedIn = store && store->isSignedIn();
    const ZidiCreditsHealthStatus health = store ? store->healthStatus() : ZidiCreditsHealthStatus::disconnected;
    // Indexed by the numeric value of the health status, so the order must follow the enum, with
    // the muted colour standing for its first value. An added status needs an added colour, or the
    // index runs past the end.
    const ZidiRgba dotColors[] = {textMuted, success, warning, danger};
    healthDot->setColor(zidiQColor(dotColors[int(health)]));
    setTextIfChanged(creditsTitle, t("1. ZezuvadEd Account (Easiest Way)", "1. ZezuvadEd Hesabı (En Kolay Yol)"));
    refreshButton->setVisible(signedIn);
    const bool refreshing = store && store->isRefreshing();
    refreshButton->setEnabled(!refreshing);
    // While refreshing the label is the turning spinner alone.
    refreshButton->setText(refreshing ? QString() : t("Refresh", "Yenile"));
    // The visible text is empty during a refresh, so screen readers need a name that doesn't
    // depend on it.
    refreshButton->setAccessibleName(t("Refresh", "Yenile"));
    refreshButton->setSymbol(refreshing ? QStringLiteral("progress.spinner") : QStringLiteral("arrow.clockwise")); // symbol
    notConnected->setVisible(!signedIn);
    setTextIfChanged(notConnected, t("Not connected", "Bağlı değil"));

    const std::optional<ZidiCreditAccountProfile> profile = store ? store->profile() : std::nullopt;
    // Being signed in isn't enough: until the profile is there, the signed-out body is shown,
    // although the title row already offers Refresh and hides the "Not connected" badge.
    const bool withProfile = signedIn && profile.has_value();
    signedInBody->setVisible(withProfile);
    signedOutBody->setVisible(!withProfile);
    if (withProfile) {
        // The unit is the number of micros in one credit. Values below 2, zero included, count as
        // 1, which rules out a division by zero. With 2,500,000 micros available and a unit of
        // 10,000 the balance reads 250 credits.
        const double unit = profile->creditUnitMicros < 2 ? 1.0 : double(profile->creditUnitMicros);
        setTextIfChanged(balance, ZidiCreditsUIFormatter::formatCredits(double(profile->availableMicros) / unit, q->language())
                                      + QLatin1Char(' ') + t("cr", "kr"));
        // Dollars don't use the credit unit: one dollar is a million micros, so the same 2,500,000
        // shows as 2.50.
        double usd = double(profile->availableMicros) / 1000000.0;
        // A negative or non-finite amount is shown as $0.00. This concerns the dollar figure
        // alone; the credit balance above is formatted from the unclamped value.
        if (!std::isfinite(usd) || usd < 0)
            usd = 0;
        setTextIfChanged(dollars, QStringLiteral("≈ $") + QString::asprintf("%.2f", usd));
        const QString mail = profile->email.value_or(QString());
        email->setVisible(!mail.isEmpty());
        setTextIfChanged(email, mail);
        topUpButton->setText(t("Top Up ↗", "Kredi Yükle ↗"));
        spendingButton->setText(t("Spending ↗", "Harcama Özeti ↗"));
        signOutButton->setText(t("Sign Out", "Çıkış"));
        renderBudget();
    } else {
        setTextIfChanged(pitch, t("Use all AI models right away with one account — no API keys or technical setup needed.",
                                  "API anahtarı veya teknik kurulum gerekmeden tek hesapla tüm AI modellerini hemen kullanın."));
        // The form exists only if there was a store at build time. It has wording of its own, so
        // the language is passed on at each render.
        if (authBlock)
            authBlock->setLanguage(q->language());
    }
    // No store, no error and an empty error text all end as an empty string, which hides the
    // banner.
    const QString error = store ? store->lastError().value_or(QString()) : QString();
    errorBanner->setVisible(!error.isEmpty());
    setTextIfChanged(errorText, error);
}

// Requires a non-null store, which it uses without a check; renderCredits() calls it only after
// finding a signed-in profile there.
void ZidiAICardSections::renderBudget()
{
    ZidiCreditsAccountStore *store = q->m_creditsStore;
    const QList<ZidiBudgetWarning> warnings = store->budgetWarnings();
    const std::optional<ZidiAppBudgetStatus> budget = store->currentAppBudget();
    // Either a warning or a budget is enough to show the summary. The divider follows the same
    // flag, so it doesn't stand alone above the limits row.
    const bool showSummary = !warnings.isEmpty() || budget.has_value();
    budgetDivider->setVisible(showSummary);
    budgetSummary->setVisible(showSummary);
    if (showSummary)
        budgetSummary->setContent(store->currentAppName(), budget, warnings, q->language());
    budgetRow->setText(t("Spending limits & low-balance alerts", "Harcama limiti ve düşük bakiye uyarısı"));
    const bool showEditor = q->uiState().showBudgetEditor();
    budgetRow->setOpen(showEditor);
    // Opening creates the editor once; later renders with the flag still set find it and leave the
    // user's entries alone. It lands below budgetRow, the last item in the column until then.
    if (showEditor && !budgetEditor) {
        budgetEditor = new ZidiAppBudgetEditorBlock(store, q->language(), signedInBody);
        signedInColumn->addWidget(budgetEditor);
        budgetEditor->show();
    } else if (!showEditor && budgetEditor) {
        budgetEditor->hide();
        // hide() takes the editor off screen at once, while deleteLater() keeps the object alive
        // until the event loop runs again, in case this render was started from one of its own
        // signals. The pointer is cleared now, so reopening makes a new form.
        budgetEditor->deleteLater();
        budgetEditor = nullptr;
    }
    if (budgetEditor)
        budgetEditor->setLanguage(q->language());
}

// Fills the tiles from the current rows and configuration. It is part of every full render, so the
// selected mark follows a configuration change without the rows being rebuilt.
void ZidiAICardSections::renderQuickPicks()
{
    using namespace ZidiGlassTokens;
    const ZidiAIConfig current = config();
    setTextIfChanged(picksTitle, t("2. Quick Model Selection", "2. Hızlı Model Seçimi"));
    setTextIfChanged(picksSubtitle, t("Not sure which to pick? Auto selects the best model for each task.",
                                      "Emin değilseniz Otomatik seçeneği sizin için en uygun modeli seçer."));
    activePill->setText(t("Active", "Aktif") + QStringLiteral(": ") + ZidiAIModelSelection::activeModelLabel(q->m_rows, current));

    struct Pick
    {
        QString title, badge;
        QColor tint;
        QString description;
    };
    // Looked up ahead of the loop because the fourth tile's wording depends on it: a model already
    // on the computer gives "Ready on PC", while one not installed, or no row at all, gives
    // "Offline".
    const auto free = ZidiAIModelSelection::quickPickRow(QuickPick::freeLocal, q->m_rows);
    const bool installed = free && free->isInstalledLocally;
    // Indexed by the same number as the tiles, so the entries must keep the order of QuickPick,
    // with the local pick last.
    const Pick picks[] = {
        {t("Auto", "Otomatik"), t("Recommended", "Önerilen"), zidiQColor(success),
         t("Picks fast models for simple tasks and strong models for complex ones.",
           "Basit işlerde hızlı, zor işlerde güçlü modeli sizin yerinize kendi seçer.")},
        {t("Fast & Economical", "Hızlı & Ekonomik"), t("Everyday", "Günlük"), zidiQColor(accentCyan),
         t("Great for summaries, quick answers, and everyday tasks.", "Özetleme, hızlı yanıtlar ve günlük kullanım için ideal.")},
        {t("Most Capable", "En Güçlü"), t("Detailed", "Detaylı"), accent(),
         t("Best for deep analysis, coding, and complex multi-step work.", "Detaylı analiz, kodlama ve karmaşık görevler için.")},
        {t("Free (Local)", "Ücretsiz (Yerel)"), installed ? t("Ready on PC", "PC'de Hazır") : t("Offline", "Çevrimdışı"),
         zidiQColor(success),
         installed ? t("Runs right on your computer with zero credits.", "Kredi harcamadan doğrudan bilgisayarınızda çalışır.")
                   : t("Runs free on your computer when Ollama is open.",
                       "Ollama kuruluysa kredi harcamadan bilgisayarınızda ücretsiz çalışır.")},
    };
    // All tiles leave the grid first, because a pick that appears or vanishes moves the ones after
    // it to other cells.
    for (QuickPickTile *tile : tiles)
        tileGrid->removeWidget(tile);
    // Counts the tiles placed so far and not the picks tried. If the second pick has no row, tile
    // 0 goes to row 0 column 0, tile 2 to row 0 column 1, and tile 3 to row 1 column 0.
    int slot = 0;
    for (int i = 0; i < 4; ++i) {
        const auto row = ZidiAIModelSelection::quickPickRow(QuickPick(i), q->m_rows);
        // A pick without a matching row is hidden and skipped, so its tile keeps old texts that
        // nobody sees until a row turns up again.
        tiles[i]->setVisible(row.has_value());
        if (!row)
            continue;
        tiles[i]->set(picks[i].title, picks[i].badge, picks[i].tint, picks[i].description, row->displayName,
                      ZidiAIModelSelection::isRowSelected(*row, current), t("Selected", "Seçili"));
        // A missing tile leaves no gap.
        tileGrid->addWidget(tiles[i], slot / 2, slot % 2);
        ++slot;
    }
}

// Needs the section's content to exist; both callers check that. It applies search text and
// category to the rows and hands the result to the list, and it is the one step that runs for each
// search keystroke.
void ZidiAICardSections::renderAllModels()
{
    // While the user types, field and state already agree and the field isn't touched, so the
    // cursor stays put. They differ after the clear button, which changes just the state.
    if (searchField->text() != q->uiState().searchQuery())
        searchField->setText(q->uiState().searchQuery());
    searchField->setPlaceholderText(t("Search models (ChatGPT, Claude, Gemini, free…)", "Model ara (ChatGPT, Claude, Gemini, ücretsiz…)"));
    clearSearch->setVisible(!q->uiState().searchQuery().isEmpty());
    for (FilterChip *chip : filterChips)
        chip->set(ZidiAIModelFilterCategories::title(chip->category(), q->language()),
                  chip->category() == q->uiState().selectedCategory());
    // A row must pass both the category and the search. The filtered rows keep the order they have
    // in m_rows.
    QList<ZidiUnifiedModelRowItem> filtered;
    for (const ZidiUnifiedModelRowItem &row : q->m_rows) {
        if (row.matches(q->uiState().selectedCategory(), q->uiState().searchQuery()))
            filtered.append(row);
    }
    setTextIfChanged(noMatch, t("No models match this filter.", "Bu filtreyle eşleşen model bulunamadı."));
    // Message and list take turns: exactly one of them is visible, so an empty result doesn't
    // leave a blank area.
    noMatch->setVisible(filtered.isEmpty());
    list->setVisible(!filtered.isEmpty());
    // A new search or category starts the list at its top; anything else keeps its place.
    const std::pair<QString, ZidiAIModelFilterCategory> filter{q->uiState().searchQuery(), q->uiState().selectedCategory()};
    list->setRows(filtered, config(), q->language(), filter == listFilter);
    // Stored after the comparison above. Stored earlier, the two would always be equal and a new
    // search would not start at the top.
    listFilter = filter;
}

// Needs the section's content to exist, which render() checks. It marks the configured provider
// and shows the key block for the user's own key or the hint for credits.
void ZidiAICardSections::renderOwnKey()
{
    using namespace ZidiGlassTokens;
    const ZidiAIConfig current = config();
    setTextIfChanged(intro, t("Choose whether to use ZezuvadEd Credits, your own API key, or local Ollama.",
                              "ZezuvadEd kredisi yerine kendi API anahtarınızı veya yerel Ollama motorunu seçebilirsiniz."));
    // The button is missing when the host gave no connect callback at build time.
    if (zidiMindButton)
        zidiMindButton->setText(t("Connect ZidiMind", "ZidiMind Bağla"));
    for (ProviderTile *tile : providerTiles) {
        const bool selected = tile->provider() == current.provider;
        switch (tile->provider()) {
        case ZidiAIProvider::zezuvadEdCredits:
            tile->set(t("ZezuvadEd Credits", "ZezuvadEd Kredisi"), ZidiCreditsAccountManager::portalHost(), selected);
            break;
        case ZidiAIProvider::openAI:
            tile->set(t("Own API Key", "Kendi Anahtarım"), t("OpenAI / Compatible", "OpenAI / Uyumlu"), selected);
            break;
        case ZidiAIProvider::ollamaLocal:
            tile->set(t("Local Ollama", "Yerel Ollama"), t("Free · Offline", "Ücretsiz · Çevrimdışı"), selected);
            break;
        }
    }
    // Comes from the host through setHasSavedAPIKey(). The card doesn't work it out from the typed
    // input, and it doesn't show the stored key, just that there is one.
    const bool saved = q->m_host.hasSavedAPIKey;
    keyBlock->setVisible(current.provider == ZidiAIProvider::openAI);
    setTextIfChanged(keyTitle, t("API Key (system keyring)", "API Anahtarı (sistem anahtarlığı)"));
    savedBadge->setVisible(saved);
    setTextIfChanged(savedBadgeText, t("Saved securely", "Güvenle kayıtlı"));
    keyField->setPlaceholderText(saved ? t("Saved in keyring — enter a new key to replace…",
                                           "Anahtarlıkta kayıtlı — değiştirmek için yeni anahtar girin…")
                                       : QStringLiteral("sk-…"));
    // This is also how the field is emptied after a successful save: runKeyOperation() clears the
    // input in the state, and the next render copies that here.
    if (keyField->text() != q->uiState().apiKeyInput())
        keyField->setText(q->uiState().apiKeyInput());
    // While the keyring works on a Save or Clear, the button that started it
    // turns and neither can start another.
    const auto operation = q->m_keyOperation;
    const bool busy = operation != ZidiAIUnifiedSettingsCard::KeyOperation::none;
    // An empty name takes the symbol off again, so a button that isn't working shows text alone.
    const auto busySymbol = [](bool turning) { return turning ? QStringLiteral("progress.spinner") : QString(); };
    // Typing stops while the keyring works, because a successful save clears the input and would
    // otherwise also wipe what was typed in the meantime.
    keyField->setReadOnly(busy);
    saveKeyButton->setText(operation == ZidiAIUnifiedSettingsCard::KeyOperation::saving ? t("Saving…", "Kaydediliyor…")
                                                                                        : t("Save Key", "Kaydet"));
    saveKeyButton->setSymbol(busySymbol(operation == ZidiAIUnifiedSettingsCard::KeyOperation::saving));
    // Uses the same trimming as saveAPIKey(), so an input of spaces keeps the button disabled
    // instead of offering a save that would do nothing.
    saveKeyButton->setEnabled(!busy && !q->uiState().apiKeyInput().trimmed().isEmpty());
    clearKeyButton->setText(operation == ZidiAIUnifiedSettingsCard::KeyOperation::removing ? t("Removing…", "Siliniyor…")
                                                                                          : t("Clear", "Temizle"));
    clearKeyButton->setSymbol(busySymbol(operation == ZidiAIUnifiedSettingsCard::KeyOperation::removing));
    clearKeyButton->setEnabled(!busy);
    // Shown when there is a key to remove and the host supplied a callback to remove it; without
    // either, the button would have no effect.
    clearKeyButton->setVisible(saved && bool(q->m_host.onClearAPIKey));
    const std::optional<QString> feedback = q->uiState().apiKeyFeedback();
    keyFeedback->setVisible(feedback.has_value());
    setTextIfChanged(keyFeedback, feedback.value_or(QString()));

    const bool signedIn = q->m_creditsStore && q->m_creditsStore->isSignedIn();
    creditsHint->setVisible(current.provider == ZidiAIProvider::zezuvadEdCredits);
    if (signedIn)
        creditsHintSymbol->set(QStringLiteral("checkmark.seal.fill"), zidiQColor(success)); // symbol
    else
        creditsHintSymbol->set(QStringLiteral("info.circle"), accent()); // symbol
    setTextIfChanged(creditsHintText, signedIn ? t("Connected automatically with your ZezuvadEd account.",
                                                   "ZezuvadEd hesabınızla otomatik olarak çalışır.")
                                               : t("Sign in to ZezuvadEd above — no separate API key needed.",
                                                   "Yukarıdan ZezuvadEd hesabınıza giriş yapın — ayrıca API anahtarı gerekmez."));
}

// Needs the section's content to exist, which render() checks. The card may have no catalog store;
// the version is then empty and the local count 0.
void ZidiAICardSections::renderAdvanced()
{
    const ZidiAIModelCatalogStore *store = q->m_catalogStore;
    const QString dot = QStringLiteral(" · ");
    const qsizetype localCount = store ? store->discoveredLocalModels().size() : 0;
    // For catalog version "7", 42 rows and 3 local models, the line reads "7 · 42 models · 3 local
    // installed". The middle number is the size of m_rows, the same figure as in the all-models
    // header.
    setTextIfChanged(status, (store ? store->document().catalogVersion : QString()) + dot + QString::number(q->m_rows.size())
                                 + QLatin1Char(' ') + t("models", "model") + dot + QString::number(localCount)
                                 + QLatin1Char(' ') + t("local installed", "yerel yüklü"));
    const bool syncing = store && store->isSyncing();
    updateButton->setEnabled(!syncing);
    updateButton->setSymbol(syncing ? QStringLiteral("progress.spinner") : QStringLiteral("arrow.triangle.2.circlepath")); // symbol
    updateButton->setText(t("Update Model List", "Model Listesini Güncelle"));
    setTextIfChanged(overrideHeading, t("Manual Endpoint & Model Override", "Manuel Uç Nokta & Model Ayarı"));
    setTextIfChanged(endpointLabel, t("Endpoint", "Uç Nokta"));
    setTextIfChanged(modelLabel, t("Model ID", "Model Kimliği"));
    // 72 px holds the English labels; a longer translation widens both so the fields stay aligned.
    const int labelWidth = qMax(72, qMax(endpointLabel->fontMetrics().horizontalAdvance(endpointLabel->text()),
                                         modelLabel->fontMetrics().horizontalAdvance(modelLabel->text())) + 2);
    endpointLabel->setFixedWidth(labelWidth);
    modelLabel->setFixedWidth(labelWidth);
    const ZidiAIConfig current = config();
    // The placeholders show the current provider's defaults whenever a field is empty, so they
    // have to follow a provider change.
    endpointField->setPlaceholderText(ZidiAIProviders::defaultEndpoint(current.provider));
    modelField->setPlaceholderText(ZidiAIProviders::defaultModel(current.provider));
    // Only a differing text is set, so the cursor stays where the user types.
    if (endpointField->text() != current.endpointURL)
        endpointField->setText(current.endpointURL);
    if (modelField->text() != current.model)
        modelField->setText(current.model);
}

// Sets the card up in an order that matters: the members come first, because build() reads the
// host, the store and the UI state; then the widgets, then the signal connections that render into
// them, and last the first rebuild(). Both stores may be null.
ZidiAIUnifiedSettingsCard::ZidiAIUnifiedSettingsCard(Host host, ZidiCreditsAccountStore *creditsStore,
                                                     ZidiAIModelCatalogStore *catalogStore, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_creditsStore(creditsStore)
    , m_catalogStore(catalogStore)
    , m_uiState(new ZidiAIUnifiedSettingsUIState(this))
    , m_sections(std::make_unique<ZidiAICardSections>(this))
{
    m_sections->build();
    // The rows depend on the catalog, the installed models and the language
    // only: the card's own state (a keystroke in the search) re-renders them.
    connect(m_uiState, &ZidiAIUnifiedSettingsUIState::changed, this, [this] { m_sections->renderForUIState(); });
    // A language change takes the long way through rebuild(), because the rows are built for one
    // language.
    connect(m_uiState, &ZidiLanguageAwareUIState::languageRevisionChanged, this, &ZidiAIUnifiedSettingsCard::rebuild);
    if (catalogStore) {
        connect(catalogStore, &ZidiAIModelCatalogStore::documentChanged, this, &ZidiAIUnifiedSettingsCard::rebuild);
        connect(catalogStore, &ZidiAIModelCatalogStore::discoveredLocalModelsChanged, this, &ZidiAIUnifiedSettingsCard::rebuild);
        // The sync flag doesn't alter the rows, but the update button shows it, and rebuild() ends
        // in the render that button needs.
        connect(catalogStore, &ZidiAIModelCatalogStore::isSyncingChanged, this, &ZidiAIUnifiedSettingsCard::rebuild);
    }
    // Every property of the credits store announces itself and then
    // changed(): one render per change. The rows don't depend on the account.
    if (creditsStore)
        connect(creditsStore, &ZidiCreditsAccountStore::changed, this, [this] { m_sections->render(); });
    // Fills the rows and then the so far wordless widgets, so the card is complete before it is
    // first shown.
    rebuild();
}

// Defined here because destroying the unique_ptr needs the full definition of ZidiAICardSections,
// which exists only in this source. That object deletes no widgets; they belong to their Qt
// parents.
ZidiAIUnifiedSettingsCard::~ZidiAIUnifiedSettingsCard() = default;

// A language set by the host wins; without one, the card follows the application's current
// language. Texts and rows both use this one answer, so they can't disagree.
ZidiLanguage ZidiAIUnifiedSettingsCard::language() const
{
    return m_host.language.value_or(ZidiLanguage::current());
}

QString ZidiAIUnifiedSettingsCard::t(const QString &english, const QString &turkish) const
{
    return zidiText(english, turkish, language());
}

// The card passes new configurations to the host without rendering by itself, so the host's call
// to this method is what moves the selected marks, the active pill and the endpoint fields to the
// new values.
void ZidiAIUnifiedSettingsCard::configDidChange()
{
    // The rows don't depend on the configuration: only which one is marked.
    m_sections->render();
}

// Lets the host report whether the keyring holds a key. The badge, the placeholder and the Clear
// button depend on this flag, which a finished save or removal doesn't set here.
void ZidiAIUnifiedSettingsCard::setHasSavedAPIKey(bool saved)
{
    m_host.hasSavedAPIKey = saved;
    m_sections->render();
}

// An empty value removes the override and returns to the application's language. The rows hold
// text in one language, so a render alone would not be enough.
void ZidiAIUnifiedSettingsCard::setLanguageOverride(std::optional<ZidiLanguage> language)
{
    m_host.language = language;
    rebuild();
}

// Builds the rows and then renders, in that order, since rendering reads m_rows in several places.
// Without a catalog store the builder gets an empty document and no local models, and the card
// still works with whatever rows that gives.
void ZidiAIUnifiedSettingsCard::rebuild()
{
    // Built once per rebuild and shared by every section; never kept across.
    m_rows = m_catalogStore ? ZidiUnifiedCatalogBuilder::buildRows(m_catalogStore->document(),
                                                                   m_catalogStore->discoveredLocalModels(), language())
                            : ZidiUnifiedCatalogBuilder::buildRows({}, {}, language());
    m_sections->render();
}

// The shared end point for a quick pick and a click in the list. It derives a complete
// configuration from the row and the current one and hands it to the host; the marks change when
// configDidChange() follows.
void ZidiAIUnifiedSettingsCard::applyModelSelection(const ZidiUnifiedModelRowItem &row)
{
    const ZidiAIModelCatalogDocument document = m_catalogStore ? m_catalogStore->document() : ZidiAIModelCatalogDocument{};
    m_host.setConfig(ZidiAIModelSelection::configForRow(row, m_host.config(), document,
                                                        ZidiCreditsAccountManager::resolvedGatewayURL()));
}

// Starts the chosen provider from its defaults. The whole configuration is replaced, so an
// endpoint or model entered by hand for the previous provider doesn't carry over to a service it
// doesn't fit.
void ZidiAIUnifiedSettingsCard::selectProvider(ZidiAIProvider provider)
{
    m_host.setConfig(ZidiAIConfig(provider, ZidiAIProviders::defaultEndpoint(provider), ZidiAIProviders::defaultModel(provider)));
    // A message such as "API key saved." belongs to the earlier choice and would otherwise still
    // stand there when the key block comes back.
    m_uiState->setApiKeyFeedback(std::nullopt);
    // Moves the model list to the category that suits the provider, so opening the list next shows
    // models the user can now choose from.
    switch (provider) {
    case ZidiAIProvider::openAI:
        m_uiState->setSelectedCategory(ZidiAIModelFilterCategory::cloud);
        break;
    case ZidiAIProvider::zezuvadEdCredits:
        m_uiState->setSelectedCategory(ZidiAIModelFilterCategory::zezuvadEd);
        break;
    case ZidiAIProvider::ollamaLocal:
        // With at least one discovered local model the list goes to the installed ones. With none,
        // that category would come up empty, so the general local category is used.
        m_uiState->setSelectedCategory(m_catalogStore && !m_catalogStore->discoveredLocalModels().isEmpty()
                                           ? ZidiAIModelFilterCategory::installed
                                           : ZidiAIModelFilterCategory::local);
        break;
    }
}

// Returns silently for an input of nothing but spaces, a host without a save callback, or a key
// operation still running. The Save button is disabled in the first and last case, but the rules
// are kept here for other callers too.
void ZidiAIUnifiedSettingsCard::saveAPIKey()
{
    const QString key = m_uiState->apiKeyInput().trimmed();
    if (key.isEmpty() || !m_host.onSaveAPIKey || isKeyOperationRunning())
        return;
    // The trimmed key goes to the host, so spaces or a line break picked up when pasting don't get
    // stored.
    runKeyOperation(KeyOperation::saving, m_host.onSaveAPIKey(key));
}

// Asks the host to remove the stored key. It shares the running check with saveAPIKey(), so a
// removal and a save can't overlap.
void ZidiAIUnifiedSettingsCard::clearAPIKey()
{
    if (!m_host.onClearAPIKey || isKeyOperationRunning())
        return;
    runKeyOperation(KeyOperation::removing, m_host.onClearAPIKey());
}

// Takes a save or removal from start to end: marks the card busy, waits for the future without
// blocking, then reports. The callers check that nothing else is running, since there is just one
// m_keyOperation to record it.
void ZidiAIUnifiedSettingsCard::runKeyOperation(KeyOperation operation, QFuture<KeyOutcome> outcome)
{
    m_keyOperation = operation;
    m_uiState->setApiKeyFeedback(std::nullopt);
    // Rendered explicitly because m_keyOperation isn't part of the UI state: if there was no old
    // feedback to clear, no change signal would come and the spinner would not appear.
    m_sections->render();
    const auto finish = [this, operation](bool succeeded) {
        // Reset before the state setters below, because their change signals can render at once
        // and should already find the buttons idle.
        m_keyOperation = KeyOperation::none;
        // Only a stored (or removed) key earns the confirmation; on failure
        // the typed key stays for another try and the host's error explains.
        if (succeeded) {
            // The typed key has done its work, so it is dropped from the UI state, and with the
            // next render from the field. This also happens after a removal, where a half-typed
            // key is discarded.
            m_uiState->setApiKeyInput(QString());
            m_uiState->setApiKeyFeedback(operation == KeyOperation::saving
                                             ? t(QStringLiteral("API key saved."), QStringLiteral("API anahtarı kaydedildi."))
                                             : t(QStringLiteral("API key removed."), QStringLiteral("API anahtarı silindi.")));
        }
        // Needed above all on failure: no state setter runs then, so without this call the spinner
        // would keep turning and the buttons would stay disabled.
        m_sections->render();
    };
    // A future that ends without a result gives an empty optional, which counts as a failure just
    // like an outcome that converts to false. In both cases the busy state ends.
    zidiWhenEnded(std::move(outcome), this,
                  [finish](const std::optional<KeyOutcome> &result) { finish(result && bool(*result)); });
}

// Does nothing while a sync is running. The button is disabled then as well, but that depends on a
// render having taken place.
void ZidiAIUnifiedSettingsCard::updateModelList()
{
    if (m_catalogStore && !m_catalogStore->isSyncing())
        m_catalogStore->refresh(true, true);
}

// Refreshes data when the card appears: first the account, if stale, and then the discovery of
// local models, which waits until no account refresh is running.
void ZidiAIUnifiedSettingsCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Numbers this showing so that late work can tell whether it still applies. Showing gives 1,
    // hiding 2 and showing again 3; a discovery still waiting with number 1 then finds 3 and does
    // nothing, so the new showing starts just its own.
    const quint64 appearance = ++m_appearance;
    const auto discover = [this, appearance] {
        // A card hidden (or shown anew) meanwhile leaves discovery to its next showing.
        if (appearance == m_appearance && isVisible() && m_catalogStore)
            m_catalogStore->refresh(false, true);
    };
    // Without an account there is nothing to wait for, so discovery starts directly.
    if (!m_creditsStore) {
        discover();
        return;
    }
    m_creditsStore->refreshIfStale(300);
    // If the call above started no refresh and none was under way, the signal awaited below might
    // not come for a long time, so discovery runs now.
    if (!m_creditsStore->isRefreshing()) {
        discover();
        return;
    }
    // The handler must disconnect itself, but its connection handle exists only once connect() has
    // returned. The shared holder is captured first and filled afterwards, and it lives as long as
    // the closure does.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_creditsStore, &ZidiCreditsAccountStore::isRefreshingChanged, this, [this, connection, discover] {
        // The signal reports both start and end, so a change that leaves the store refreshing
        // isn't the one awaited. If the store is gone, the waiting ends too.
        if (m_creditsStore && m_creditsStore->isRefreshing())
            return;
        // Makes the handler run once. Left connected, each later account refresh would start
        // another discovery, and each showing would add one more handler.
        disconnect(*connection);
        discover();
    });
}

void ZidiAIUnifiedSettingsCard::hideEvent(QHideEvent *event)
{
    // Invalidates a discovery still waiting for the account refresh. isVisible() alone would not
    // do, because the card could be visible again by the time the refresh ends.
    ++m_appearance;
    QWidget::hideEvent(event);
}
