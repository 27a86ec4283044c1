/*
 * Shows the model rows in a scrolling list and reports picks by click or key. setRows hands rows,
 * configuration and language to the model; the delegate reads them from its public fields and
 * stores measured sizes and wrapped summaries back there. Heights come from measure and drawing
 * from paint, which share chips, fonts and gaps, so a layout change must be made in both. To keep
 * the scroll position, setRows notes the top row's id before the model changes, and restoreAnchor
 * retries as the scroll range grows.
 */
#include "RedaZav/AIAndCreditsViews/ZidiAIModelListView.h"

#include "RedaZav/AIAndCreditsViews/ZidiAIModelSelection.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassShape.h"
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"
#include "RedaZav/SharedViews/ZidiTintedChip.h"

#include <QAbstractListModel>
#include <QHash>
#include <algorithm>
#include <QKeyEvent>
#include <QScrollBar>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

// Holds the rows and the measuring cache for the delegate, which reads the fields directly; data()
// serves accessibility only.
class ZidiAIModelListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    // The delegate paints every row itself; a screen reader reads the row
    // as its model's name and provider.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::AccessibleTextRole || !index.isValid() || index.row() >= rows.size())
            return {};
        const ZidiUnifiedModelRowItem &row = rows.at(index.row());
        const QString vendor = row.vendor.simplified();
        return vendor.isEmpty() ? row.displayName.simplified() : row.displayName.simplified() + QStringLiteral(", ") + vendor;
    }

    // True only for equal lengths and the same ids in the same order: [a, b] against [b, a] is
    // false. Contents are not compared.
    static bool sameIds(const QList<ZidiUnifiedModelRowItem> &a, const QList<ZidiUnifiedModelRowItem> &b)
    {
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                          [](const auto &left, const auto &right) { return left.id == right.id; });
    }

    // The same rows in the same order: new contents without a reset. No
    // dataChanged either: the list would lay every row out again from the
    // top and lose its scroll position; the view repaints or relays out.
    void update(const QList<ZidiUnifiedModelRowItem> &newRows, const ZidiAIConfig &newConfig, ZidiLanguage newLanguage)
    {
        // The measuring cache needs no clearing here: an entry counts only while its stored row
        // equals the current one, so changed rows are measured again.
        rows = newRows;
        config = newConfig;
        language = newLanguage;
    }

    void reset(const QList<ZidiUnifiedModelRowItem> &newRows, const ZidiAIConfig &newConfig, ZidiLanguage newLanguage)
    {
        beginResetModel();
        rows = newRows;
        config = newConfig;
        language = newLanguage;
        endResetModel();
    }

    QList<ZidiUnifiedModelRowItem> rows;
    // Read by paint to mark the chosen row. It has no effect on row heights, so a new
    // configuration needs a repaint but no layout.
    ZidiAIConfig config{ZidiAIProvider::zezuvadEdCredits};
    ZidiLanguage language;

    // Measured heights by row id, for the row as it was measured: a search
    // that shows the same rows again lays them out without measuring text.
    struct MeasuredRow
    {
        ZidiUnifiedModelRowItem row;
        QSize size;
        QStringList summaryLines;
    };
    // Mutable because the delegate fills the cache from a const sizeHint through a const model
    // pointer. One entry is kept per id.
    mutable QHash<QString, MeasuredRow> measured;
    mutable int measuredWidth = -1;
    mutable ZidiLanguage measuredLanguage;
};

namespace {

constexpr int padX = 10;
constexpr int padY = 8;
constexpr int gap = 5;
constexpr int chipGap = 5;

struct Chip
{
    QString text;
    QColor tint;
};

// The rows' badges and chips: 10 px medium text in the tint on a capsule of
// the tint at 14 %.
ZidiTintedChip::Style chipStyle()
{
    ZidiTintedChip::Style style;
    style.font = ZidiFont::system(10, QFont::Medium);
    style.padding = QMargins(6, 2, 6, 2);
    style.backgroundOpacity = 0.14;
    style.textAlignment = Qt::AlignHCenter;
    return style;
}

// Up to two lines of plain text, the second elided.
QStringList wrapped(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int start = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        start = line.textStart();
        lines << text.mid(start, line.textLength());
    }
    layout.endLayout();
    // Text is left over when the last line ends before the text does. With 100 characters and a
    // second line of 40 starting at 45, the end is 85, so that line is rebuilt from offset 45 with
    // an ellipsis. maxLines must be at least 1, since last() needs a line.
    if (lines.size() == maxLines && start + lines.last().size() < text.size())
        lines.last() = QFontMetrics(font).elidedText(text.mid(start), Qt::ElideRight, width);
    return lines;
}

QString oneLine(QString text)
{
    // Control characters from a catalog would otherwise break the line.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text;
}

// Measures and paints the rows of one model. Row numbers are looked up unchecked, which relies on
// the view passing only indexes of the model's present rows.
class RowDelegate : public QStyledItemDelegate
{
public:
    RowDelegate(const ZidiAIModelListModel *model, QColor accent, ZidiAIModelListView::Text text, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
        , m_accent(std::move(accent))
        , m_text(std::move(text))
    {
    }

    // Lists price, then RAM or local size, then abilities. The price chip is there for every row,
    // so the list is never empty. The result may depend only on what the cache checks, the row and
    // the language, or cached heights would go stale.
    QList<Chip> chips(const ZidiUnifiedModelRowItem &row) const
    {
        using namespace ZidiGlassTokens;
        QList<Chip> out;
        out.append({ZidiAIModelSelection::priceLabel(row, m_model->language), zidiQColor(row.isLocal ? success : textSecondary)});
        if (const auto ram = ZidiAIModelSelection::ramChipText(row)) {
            // ramFit is the index into this table, so its values must stay within 0 to 3 and in
            // this order of colours. The local size below is shown only when there is no RAM text.
            const ZidiRgba tints[] = {success, warning, danger, textSecondary};
            out.append({*ram, zidiQColor(tints[int(row.ramFit)])});
        } else if (row.localSizeBytes && *row.localSizeBytes >= 1) {
            out.append({ZidiCreditsUIFormatter::formatBytes(*row.localSizeBytes), zidiQColor(success)});
        }
        if (row.supportsVision && row.supportsReasoning)
            out.append({m_text(QStringLiteral("Vision & Deep Thinking"), QStringLiteral("Görsel & Derin Düşünme")), m_accent});
        else if (row.supportsReasoning)
            out.append({m_text(QStringLiteral("Deep Thinking"), QStringLiteral("Derin Düşünme")), m_accent});
        else if (row.supportsVision)
            out.append({m_text(QStringLiteral("Vision"), QStringLiteral("Görsel")), zidiQColor(textSecondary)});
        return out;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto &row = m_model->rows.at(index.row());
        // The cache holds for one width and one language. A change of either empties it before the
        // lookup, since wrapping and chip texts depend on them.
        if (option.rect.width() != m_model->measuredWidth || !(m_model->language == m_model->measuredLanguage)) {
            m_model->measured.clear();
            m_model->measuredWidth = option.rect.width();
            m_model->measuredLanguage = m_model->language;
        }
        const auto found = m_model->measured.constFind(row.id);
        if (found != m_model->measured.cend() && found->row == row)
            return found->size;
        ZidiAIModelListModel::MeasuredRow measuredRow{row, {}, summaryLines(row, option.rect.width())};
        measuredRow.size = measure(option, row, measuredRow.summaryLines);
        m_model->measured.insert(row.id, measuredRow);
        return measuredRow.size;
    }

    static QStringList summaryLines(const ZidiUnifiedModelRowItem &row, int rowWidth)
    {
        if (row.summaryText.isEmpty())
            return {};
        // Uses the same floor of 200 and the same padding as measure, so a 150 px row wraps its
        // text at 200 - 20 = 180 px.
        return wrapped(oneLine(row.summaryText), ZidiFont::system(11), qMax(rowWidth, 200) - 2 * padX, 2);
    }

    // The summary as laid out when the row was measured at this width.
    QStringList measuredSummaryLines(const ZidiUnifiedModelRowItem &row, int rowWidth) const
    {
        const auto found = m_model->measured.constFind(row.id);
        if (rowWidth == m_model->measuredWidth && found != m_model->measured.cend() && found->row == row)
            return found->summaryLines;
        return summaryLines(row, rowWidth);
    }

    // Adds up what paint draws from top to bottom. With a 15 px name, two 14 px summary lines and
    // one 16 px chip line the card needs 8 + 15 + 5 + 28 + 5 + 16 + 8 = 85, and the space around
    // it brings the row to 91.
    QSize measure(const QStyleOptionViewItem &option, const ZidiUnifiedModelRowItem &row, const QStringList &lines) const
    {
        const int width = qMax(option.rect.width(), 200) - 2 * padX;
        int height = padY + QFontMetrics(ZidiFont::system(12, QFont::DemiBold)).height();
        if (!lines.isEmpty())
            height += gap + int(lines.size()) * QFontMetrics(ZidiFont::system(11)).height();
        height += gap + chipsHeight(chips(row), width) + padY;
        return {width + 2 * padX, height + 6};
    }

    static int chipsHeight(const QList<Chip> &chips, int width)
    {
        int x = 0;
        int lines = 1;
        const int lineHeight = ZidiTintedChip::sizeFor(chipStyle(), QStringLiteral("X")).height();
        for (const Chip &chip : chips) {
            const int w = ZidiTintedChip::sizeFor(chipStyle(), chip.text).width();
            // The x > 0 test keeps a chip wider than the row from opening an empty line before it.
            // With width 180 and chips of 90, 80 and 60, the second ends at 95 + 80 = 175 and
            // stays; the third would start at 180 and wraps. Two 16 px lines then give 36.
            if (x > 0 && x + w > width) {
                ++lines;
                x = 0;
            }
            x += w + chipGap;
        }
        return lines * lineHeight + (lines - 1) * 4;
    }

    // Moves y down by the steps measure counted. The painter is restored at the end because the
    // view uses it for the following rows too.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        using namespace ZidiGlassTokens;
        const auto &row = m_model->rows.at(index.row());
        const bool selected = ZidiAIModelSelection::isRowSelected(row, m_model->config);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The 3 px taken off at the top and at the bottom are the 6 px measure added; they leave
        // the gap between neighbouring cards.
        const QRectF card = QRectF(option.rect).adjusted(0, 3, 0, -3);
        ZidiGlassShape::fill(*painter, card, 9, zidiQColor(selected ? surface3 : surface1));
        QColor border = m_accent;
        border.setAlphaF(0.8);
        ZidiGlassShape::strokeInside(*painter, card, 9, selected ? border : zidiQColor(borderSubtle));
        // The keyboard's current row, for picking with Return or Space.
        if (option.state & QStyle::State_HasFocus)
            ZidiGlassShape::strokeInside(*painter, card.adjusted(1, 1, -1, -1), 8, zidiQColor(textPrimary));

        const QRect inner = card.toRect().adjusted(padX, padY, -padX, -padY);
        int x = inner.left();
        int y = inner.top();
        const QFont nameFont = ZidiFont::system(12, QFont::DemiBold);
        const QFontMetrics nameMetrics(nameFont);
        const QFont vendorFont = ZidiFont::system(10.5, QFont::Medium);
        const QString vendor = oneLine(row.vendor);
        // Space is taken from the right edge inwards and the name gets the rest. From 309 with x
        // at 10, the check mark takes 19 and leaves 290; a vendor 62 wide and its gap leave 224;
        // badges of 76 leave 224 - 10 - 76 = 138.
        int right = inner.right();
        if (selected) {
            // symbol "checkmark.circle.fill"
            ZidiSymbolIcon::paint(*painter, QRectF(right - 13, y + (nameMetrics.height() - 13) / 2.0, 13, 13),
                                  u"checkmark.circle.fill", m_accent);
            right -= 13 + 6;
        }
        const int vendorWidth = qMin(QFontMetrics(vendorFont).horizontalAdvance(vendor) + 2, inner.width() / 3);
        painter->setFont(vendorFont);
        painter->setPen(zidiQColor(textMuted));
        painter->drawText(QRect(right - vendorWidth, y, vendorWidth, nameMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                          QFontMetrics(vendorFont).elidedText(vendor, Qt::ElideRight, vendorWidth));
        right -= vendorWidth + 4;

        QList<Chip> badges;
        if (row.isManagedAutoRouter)
            badges.append({m_text(QStringLiteral("Recommended"), QStringLiteral("Önerilen")), m_accent});
        if (row.isInstalledLocally)
            badges.append({m_text(QStringLiteral("Ready on PC"), QStringLiteral("PC'de Hazır")), zidiQColor(success)});
        int badgeWidth = 0;
        for (const Chip &badge : badges)
            badgeWidth += 6 + ZidiTintedChip::sizeFor(chipStyle(), badge.text).width();
        const int nameWidth = qMax(0, right - x - badgeWidth);
        const QString name = nameMetrics.elidedText(oneLine(row.displayName), Qt::ElideRight, nameWidth);
        painter->setFont(nameFont);
        painter->setPen(zidiQColor(textPrimary));
        painter->drawText(QRect(x, y, nameWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += nameMetrics.horizontalAdvance(name);
        for (const Chip &badge : badges) {
            x += 6;
            const QSize size = ZidiTintedChip::sizeFor(chipStyle(), badge.text);
            ZidiTintedChip::paint(*painter, QRectF(QPointF(x, y + (nameMetrics.height() - size.height()) / 2.0), size),
                                  chipStyle(), badge.text, badge.tint);
            x += size.width();
        }
        y += nameMetrics.height();

        if (!row.summaryText.isEmpty()) {
            const QFont summaryFont = ZidiFont::system(11);
            painter->setFont(summaryFont);
            painter->setPen(zidiQColor(textSecondary));
            y += gap;
            for (const QString &line : measuredSummaryLines(row, option.rect.width())) {
                painter->drawText(QRect(inner.left(), y, inner.width(), QFontMetrics(summaryFont).height()),
                                  Qt::AlignLeft | Qt::AlignVCenter, line);
                y += QFontMetrics(summaryFont).height();
            }
        }
        y += gap;
        x = inner.left();
        const ZidiTintedChip::Style style = chipStyle();
        const int lineHeight = ZidiTintedChip::sizeFor(style, QStringLiteral("X")).height();
        for (const Chip &chip : chips(row)) {
            const QSize size = ZidiTintedChip::sizeFor(style, chip.text);
            const int w = size.width();
            if (x > inner.left() && x + w > inner.right()) {
                x = inner.left();
                y += lineHeight + 4;
            }
            ZidiTintedChip::paint(*painter, QRectF(QPointF(x, y), size), style, chip.text, chip.tint);
            x += w + chipGap;
        }
        painter->restore();
    }

private:
    const ZidiAIModelListModel *m_model;
    QColor m_accent;
    ZidiAIModelListView::Text m_text;
};

} // namespace

// Model and delegate are children of the view, which frees them; setItemDelegate itself takes no
// ownership. onTap must hold a function, as it is called without a check, and its argument refers
// into the model's list, so it should be relied on only until the rows are replaced.
ZidiAIModelListView::ZidiAIModelListView(const QColor &accentColor, Text text,
                                         std::function<void(const ZidiUnifiedModelRowItem &)> onTap, QWidget *parent)
    : QListView(parent)
    , m_model(new ZidiAIModelListModel(this))
{
    setModel(m_model);
    setItemDelegate(new RowDelegate(m_model, accentColor, std::move(text), this));
    // Rows are laid out in batches as the view scrolls to them, so ten
    // thousand models cost no more up front than a screenful.
    setLayoutMode(QListView::Batched);
    setBatchSize(40);
    // The anchor needs this: its offset is in pixels, while per-item scrolling would make the bar
    // count rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The highlighted row comes from the configuration, compared in paint. The view's own
    // selection stays off, while its current index still serves the keyboard.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"
                                 "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                                 "QScrollBar::handle:vertical { background: rgba(255,255,255,60); border-radius: 4px;"
                                 " min-height: 24px; }"
                                 "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                 "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    setMinimumHeight(160);
    setMaximumHeight(260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    m_onTap = std::move(onTap);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_model->rows.size())
            m_onTap(m_model->rows.at(index.row()));
    });
    // Each batch the layout adds widens the range: the kept row may now be reachable.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &ZidiAIModelListView::restoreAnchor);
}

// Takes one of three paths: equal rows repaint, equal ids lay out again, anything else resets. The
// anchor is noted before the model changes, because the top index refers to the old rows.
void ZidiAIModelListView::setRows(const QList<ZidiUnifiedModelRowItem> &rows, const ZidiAIConfig &config,
                                  ZidiLanguage language, bool keepPosition)
{
    setFixedHeight(260);
    if (m_model->rows == rows) {
        // A tap or a refresh that changed nothing listed: the marks repaint in place.
        m_model->update(rows, config, language);
        viewport()->update();
        // Returning here leaves a pending anchor in place, so batches still to come can go on
        // restoring it.
        return;
    }
    m_anchorId.clear();
    if (keepPosition) {
        const QModelIndex top = indexAt(QPoint(0, 0));
        if (top.isValid() && verticalScrollBar()->value() > 0) {
            m_anchorId = m_model->rows.at(top.row()).id;
            // How far the top row is scrolled past: a row starting 12 px above the viewport has
            // top -12 and gives 12.
            m_anchorOffset = -visualRect(top).top();
        }
    }
    if (ZidiAIModelListModel::sameIds(m_model->rows, rows)) {
        // Same rows, new texts (a language, a price): heights may differ, so
        // they are laid out again, batch by batch.
        m_model->update(rows, config, language);
        scheduleDelayedItemsLayout();
    } else {
        // Read before the reset, which clears the current index. An empty id means no current row,
        // and the search below is skipped.
        const QString currentId = currentIndex().isValid() ? m_model->rows.at(currentIndex().row()).id : QString();
        m_model->reset(rows, config, language);
        for (qsizetype i = 0; !currentId.isEmpty() && i < rows.size(); ++i) {
            if (rows.at(i).id == currentId) {
                setCurrentIndex(m_model->index(int(i)));
                break;
            }
        }
    }
    // Comes last because setCurrentIndex can itself scroll to the row it makes current.
    restoreAnchor();
}

// Scrolls the noted row back to its old place as far as the present layout allows. It does nothing
// without an anchor, so any range change may call it.
void ZidiAIModelListView::restoreAnchor()
{
    if (m_anchorId.isEmpty())
        return;
    int row = -1;
    for (qsizetype i = 0; i < m_model->rows.size(); ++i) {
        if (m_model->rows.at(i).id == m_anchorId) {
            row = int(i);
            break;
        }
    }
    if (row < 0) {
        m_anchorId.clear();
        return;
    }
    const QRect rect = visualRect(m_model->index(row));
    if (!rect.isValid())
        return; // not laid out yet
    QScrollBar *bar = verticalScrollBar();
    // visualRect counts from the viewport, so adding the scroll value gives the place in the
    // content: value 0, top 900 and offset 12 make 912. If the maximum is 700, setValue stops
    // there, and at the next range change 700 + 200 + 12 makes 912 again.
    const int target = bar->value() + rect.top() + m_anchorOffset;
    // A valid rectangle for the last row means all batches are done, so no later one will widen
    // the range and this is the final attempt.
    const bool laidOut = visualRect(m_model->index(int(m_model->rows.size()) - 1)).isValid();
    // Kept until reached or the layout has ended: a later batch widens the range.
    if (target <= bar->maximum() || laidOut)
        m_anchorId.clear();
    bar->setValue(target);
}

// The three picking keys stop here only when there is a current row; otherwise they go to
// QListView like the arrows, which move that row.
void ZidiAIModelListView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const QModelIndex index = currentIndex(); index.isValid() && index.row() < m_model->rows.size()) {
            m_onTap(m_model->rows.at(index.row()));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

const QList<ZidiUnifiedModelRowItem> &ZidiAIModelListView::rows() const
{
    return m_model->rows;
}

// In viewport coordinates, so it changes with scrolling. An index outside the list or a row not
// laid out yet gives an invalid rectangle.
QRect ZidiAIModelListView::rowRect(int index) const
{
    return visualRect(m_model->index(index));
}
