#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

// A column of rows that are made only as the enclosing scroll area comes
// near them: the first screenful when the rows are set, more as the user
// scrolls down. A thousand rows cost what one screen of them costs until
// someone scrolls. Rows keep their own height (wrapped text and all). Without
// a scroll area above it the column fills its window's height. GUI thread only.
class LazyRowColumn : public QWidget
{
    Q_OBJECT

public:
    // Makes row `index` as a child of the column.
    using RowFactory = std::function<QWidget *(int index)>;

    explicit LazyRowColumn(int spacing, QWidget *parent = nullptr);

    // Drops every row made so far; the next ones come from `factory`.
    void setRows(int count, RowFactory factory);
    // More rows after the ones there are (a live transcript growing): the
    // rows made so far stay; `factory` makes the rest.
    void extendRows(int count, RowFactory factory);
    int rowCount() const { return m_count; }
    int builtCount() const { return static_cast<int>(m_rows.size()); }
    QWidget *builtRow(int index) const { return m_rows.value(index); }

    // Makes rows until they reach past the visible part of the scroll area
    // (a little more), or all of them are made.
    void buildVisibleRows();
    // Makes every row up to `index` (a keyboard walk or a test may ask).
    void buildThrough(int index);

protected:
    bool event(QEvent *event) override;

private:
    void buildOne();
    void scheduleBuild();
    void findScrollArea();
    int builtHeight() const;

    QVBoxLayout *m_layout;
    QList<QWidget *> m_rows;
    RowFactory m_factory;
    int m_count = 0;
    int m_spacing;
    bool m_buildScheduled = false;
    QPointer<QScrollArea> m_scrollArea;
};
