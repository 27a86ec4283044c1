#pragma once

#include <QColor>
#include <QWidget>

// A capsule track with a gradient fill from the leading edge for a fraction
// of its width (the memory gauges and the offload banner's bar). The
// fraction is taken within 0...1 (not a number: 0), so a fill never leaves
// its track; a positive fraction fills at least `minimumFill` pixels, and
// that too stays inside the track. GUI thread only.
class ZidiProgressTrack : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        qreal height = 6;
        qreal trackOpacity = 0.08; // white
        QColor fillStart;          // leading
        QColor fillEnd;            // trailing
        qreal minimumFill = 4;
    };

    explicit ZidiProgressTrack(const Look &look, QWidget *parent = nullptr);

    // The fill's width in a track `width` wide.
    static qreal fillWidth(double fraction, qreal width, qreal minimumFill);

    double fraction() const { return m_fraction; }
    void setFraction(double fraction);
    void setLook(const Look &look);
    qreal currentFillWidth() const { return fillWidth(m_fraction, width(), m_look.minimumFill); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    double m_fraction = 0;
};
