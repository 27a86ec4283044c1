#pragma once

#include "RedaZav/SharedViews/ZidiShapedButton.h"

class QVariantAnimation;

// The light filled button of a screen's main action: semibold 13 px text in
// black at 90 %, padded 14 x 7, on white at 96 % (82 % while held down) in a
// rounded shape of radius 9, shrinking to 98 % while held. Fill and scale
// move together over 0.12 s, easing out. GUI thread only.
class ZidiPrimaryButton : public ZidiShapedButton
{
    Q_OBJECT

public:
    explicit ZidiPrimaryButton(const QString &text = {}, QWidget *parent = nullptr);

    // 0 at rest, 1 fully pressed; between the two while the press animates.
    qreal pressProgress() const { return m_pressProgress; }
    qreal fillOpacity() const;
    qreal scale() const;

protected:
    QMarginsF padding() const override { return {14, 7, 14, 7}; }
    qreal cornerRadius() const override { return 9; }
    QColor foreground() const override;
    void paintFace(QPainter &painter, const QRectF &face) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void animateTo(qreal target);

    QVariantAnimation *m_animation = nullptr;
    qreal m_pressProgress = 0;
};
