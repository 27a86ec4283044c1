#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class ZidiWindowDragArea;

// A window's header row in the title-bar band: the content inset past the
// window buttons (the nearest title-bar store's leading clearance), padded
// on the trailing side and above and below, at least `minHeight` high, with
// a drag area behind the content so empty header space moves the window.
// It stays above its siblings. GUI thread only.
class ZidiUnifiedHeaderBar : public QWidget
{
    Q_OBJECT

public:
    explicit ZidiUnifiedHeaderBar(QWidget *content, qreal minHeight = 52, qreal trailingPadding = 18,
                                  qreal verticalPadding = 8, const QColor &backgroundColor = Qt::transparent,
                                  QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    ZidiWindowDragArea *dragArea() const { return m_dragArea; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Events that the content let through (labels, spacing) are the drag
    // area's, which covers the same rectangle; it takes each one once.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QWidget *m_content;
    ZidiWindowDragArea *m_dragArea;
    QHBoxLayout *m_layout;
    QColor m_background;
};
