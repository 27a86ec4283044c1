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
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

class ZidiAIModelListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex &, int) const override { return {}; }

    void reset(const QList<ZidiUnifiedModelRowItem> &newRows, const ZidiAIConfig &newConfig, ZidiLanguage newLanguage)
    {
        beginResetModel();
        rows = newRows;
        config = newConfig;
        language = newLanguage;
        endResetModel();
    }

    QList<ZidiUnifiedModelRowItem> rows;
    ZidiAIConfig config{ZidiAIProvider::zezuvadEdCredits};
    ZidiLanguage language;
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

    QList<Chip> chips(const ZidiUnifiedModelRowItem &row) const
    {
        using namespace ZidiGlassTokens;
        QList<Chip> out;
        out.append({ZidiAIModelSelection::priceLabel(row, m_model->language), zidiQColor(row.isLocal ? success : textSecondary)});
        if (const auto ram = ZidiAIModelSelection::ramChipText(row)) {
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
        const int width = qMax(option.rect.width(), 200) - 2 * padX;
        int height = padY + QFontMetrics(ZidiFont::system(12, QFont::DemiBold)).height();
        if (!row.summaryText.isEmpty()) {
            const QFont summaryFont = ZidiFont::system(11);
            height += gap + int(wrapped(oneLine(row.summaryText), summaryFont, width, 2).size()) * QFontMetrics(summaryFont).height();
        }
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
            if (x > 0 && x + w > width) {
                ++lines;
                x = 0;
            }
            x += w + chipGap;
        }
        return lines * lineHeight + (lines - 1) * 4;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        using namespace ZidiGlassTokens;
        const auto &row = m_model->rows.at(index.row());
        const bool selected = ZidiAIModelSelection::isRowSelected(row, m_model->config);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(0, 3, 0, -3);
        ZidiGlassShape::fill(*painter, card, 9, zidiQColor(selected ? surface3 : surface1));
        QColor border = m_accent;
        border.setAlphaF(0.8);
        ZidiGlassShape::strokeInside(*painter, card, 9, selected ? border : zidiQColor(borderSubtle));

        const QRect inner = card.toRect().adjusted(padX, padY, -padX, -padY);
        int x = inner.left();
        int y = inner.top();
        const QFont nameFont = ZidiFont::system(12, QFont::DemiBold);
        const QFontMetrics nameMetrics(nameFont);
        const QFont vendorFont = ZidiFont::system(10.5, QFont::Medium);
        const QString vendor = oneLine(row.vendor);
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
            for (const QString &line : wrapped(oneLine(row.summaryText), summaryFont, inner.width(), 2)) {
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
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    connect(this, &QListView::clicked, this, [this, onTap = std::move(onTap)](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_model->rows.size())
            onTap(m_model->rows.at(index.row()));
    });
}

void ZidiAIModelListView::setRows(const QList<ZidiUnifiedModelRowItem> &rows, const ZidiAIConfig &config,
                                  ZidiLanguage language)
{
    m_model->reset(rows, config, language);
    setFixedHeight(260);
}

const QList<ZidiUnifiedModelRowItem> &ZidiAIModelListView::rows() const
{
    return m_model->rows;
}

QRect ZidiAIModelListView::rowRect(int index) const
{
    return visualRect(m_model->index(index));
}
