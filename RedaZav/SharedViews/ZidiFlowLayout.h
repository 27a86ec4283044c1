#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <limits>

// A layout that places its items left to right at their size hints and
// starts a new row when the next item would pass the width, like words in a
// paragraph (rows of chips). Items are never squeezed or stretched; rows
// share their top edge and are as tall as their tallest item; nothing is
// centred. A row's first item never wraps, so one item wider than the
// layout overflows it. GUI thread only.
class ZidiFlowLayout : public QLayout
{
    Q_OBJECT

public:
    // Both passes over plain sizes, without widgets, so they can be tested
    // and measured alone.
    struct Flow
    {
        QList<QRectF> frames; // one per size, relative to the origin given
        QSizeF size;          // width and height the rows take
    };

    // The sizing pass: rows break when an item would end strictly past
    // `width` (infinite: one row). The width reported is `width` when it is
    // finite, else the widest row (no trailing spacing); the height has no
    // spacing below the last row.
    static Flow measure(const QList<QSizeF> &sizes, qreal width, qreal spacing, qreal lineSpacing);
    // The placing pass inside `bounds`: rows break when an item would end more
    // than half a pixel past the bounds, so bounds rounded down by a fraction
    // do not push a row's last item down.
    static Flow place(const QList<QSizeF> &sizes, const QRectF &bounds, qreal spacing, qreal lineSpacing);

    explicit ZidiFlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent = nullptr);
    ~ZidiFlowLayout() override;

    qreal horizontalSpacing() const { return m_spacing; }
    qreal lineSpacing() const { return m_lineSpacing; }
    void setHorizontalSpacing(qreal spacing);
    void setLineSpacing(qreal lineSpacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // All items on one row.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSizeF> itemSizes() const;

    QList<QLayoutItem *> m_items;
    qreal m_spacing;
    qreal m_lineSpacing;
};
