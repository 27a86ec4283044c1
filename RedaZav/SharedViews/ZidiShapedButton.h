#pragma once

#include "RedaZav/SharedViews/ZidiSpinnerClock.h"

#include <QAbstractButton>
#include <QMarginsF>

// The common part of the suite's flat buttons: one line of text, elided at
// the end when the button is narrower than its text, after an optional
// symbol (ZidiSymbolIcon name) in the text colour, the spinner turning while
// shown (ZidiSpinnerClock); the whole rounded face,
// not only the text, takes clicks. Tab gives it focus (a click does not),
// shown as a ring. Subclasses give the metrics and paint
// the face. GUI thread only.
class ZidiShapedButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ZidiShapedButton(const QString &text = {}, QWidget *parent = nullptr);

    // A ZidiSymbolIcon name shown before the text; empty for none.
    void setSymbol(const QString &symbolName);
    QString symbol() const { return m_symbol; }
    // The spinner symbol is shown and turning.
    bool isSpinning() const { return m_spinnerTicker.isRunning(); }

    // The text as drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    virtual QMarginsF padding() const = 0;
    virtual qreal cornerRadius() const = 0;
    virtual QColor foreground() const = 0;
    // Paints the background of the face in `face` (the widget's rectangle).
    virtual void paintFace(QPainter &painter, const QRectF &face) = 0;

    // Paints the symbol and text inside `face` less the padding.
    void paintLabel(QPainter &painter, const QRectF &face);
    // A ring inside the edge while the button has keyboard focus.
    void paintFocusRing(QPainter &painter, const QRectF &face);
    bool hitButton(const QPoint &pos) const override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qreal symbolSide() const;
    qreal contentWidth() const;

    QString m_symbol;
    ZidiSpinnerClock::Ticker m_spinnerTicker{this};
};
