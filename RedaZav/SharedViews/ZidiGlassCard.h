#pragma once

#include <QWidget>

class QVBoxLayout;

// A glass card: its content padded by `padding` on every side, on surface1
// in a rounded shape of `cornerRadius` with a subtle 1-pixel border inside
// the edge. No shadow; the card takes the size of its padded content.
// Most cards use padding 16 and radius 14. GUI thread only.
class ZidiGlassCard : public QWidget
{
    Q_OBJECT

public:
    // An empty card: add content to contentLayout().
    ZidiGlassCard(qreal padding, qreal cornerRadius, QWidget *parent = nullptr);
    // A card holding `content` (which it takes over).
    ZidiGlassCard(qreal padding, qreal cornerRadius, QWidget *content, QWidget *parent);

    // A vertical layout whose margins are the padding (spacing 0: set yours).
    QVBoxLayout *contentLayout() const { return m_layout; }
    qreal padding() const { return m_padding; }
    qreal cornerRadius() const { return m_cornerRadius; }

    // The card's surface, for views that draw a card themselves.
    static void paintSurface(QPainter &painter, const QRectF &rect, qreal cornerRadius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_padding;
    qreal m_cornerRadius;
    QVBoxLayout *m_layout;
};
