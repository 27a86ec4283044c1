#pragma once

#include "RedaZav/SharedViews/ZidiShapedButton.h"

// A button filled with a tint colour and white text and symbol: the
// popover's dictation and Open Studio buttons, which take the accent (or
// red while listening). Darker while held down. GUI thread only.
class StudioProminentButton final : public ZidiShapedButton
{
    Q_OBJECT

public:
    explicit StudioProminentButton(const QString &text, const QColor &tint, QWidget *parent = nullptr);

    void setTint(const QColor &tint);
    QColor tint() const { return m_tint; }
    // Padding around the label; small controls use less.
    void setPadding(const QMarginsF &padding);

protected:
    QMarginsF padding() const override { return m_padding; }
    qreal cornerRadius() const override { return 7; }
    QColor foreground() const override { return Qt::white; }
    void paintFace(QPainter &painter, const QRectF &face) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
    QMarginsF m_padding{10, 4, 10, 4};
};
