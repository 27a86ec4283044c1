#pragma once

#include <QLayout>
#include <QList>

// A grid whose number of columns follows the width: as many columns of at
// least `minimumColumnWidth` as fit with `spacing` between them
// (max(1, floor((W + spacing) / (minimum + spacing)))), sharing the width
// equally; items fill the rows left to right (mirrored right to left), each
// stretched to its cell's width and centred in its row's height. GUI thread
// only.
class ZidiAdaptiveGridLayout : public QLayout
{
    Q_OBJECT

public:
    ZidiAdaptiveGridLayout(qreal minimumColumnWidth, qreal spacing, qreal rowSpacing, QWidget *parent = nullptr);
    ~ZidiAdaptiveGridLayout() override;

    // The column count for `width`; 1 for a width that is not a number.
    static int columnCount(qreal width, qreal minimumColumnWidth, qreal spacing);
    int columnCount(int width) const { return columnCount(width, m_minimumColumnWidth, m_spacing); }

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Height of each row at `columns` columns.
    QList<int> rowHeights(int columns, int cellWidth) const;
    int itemHeight(QLayoutItem *item, int cellWidth) const;
    // The items of shown widgets, in order: hidden ones take no cell.
    QList<QLayoutItem *> shownItems() const;

    QList<QLayoutItem *> m_items;
    qreal m_minimumColumnWidth;
    qreal m_spacing;
    qreal m_rowSpacing;
};
