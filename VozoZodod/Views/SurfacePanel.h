#pragma once

#include <QWidget>

// A rounded panel on surface1 (radius 8) behind a row: dictionary rules,
// transcript segments, the summary text. Its children are laid out on it as
// usual. GUI thread only.
class SurfacePanel final : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
