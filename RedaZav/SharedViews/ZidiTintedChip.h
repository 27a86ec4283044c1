#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QWidget>

class QPainter;

// A short text in one colour on a shape tinted with that colour: the
// engine's status pill (with a dot, on a capsule), the install-command chip
// (rounded rectangle), the dictionary's "Aa" mark, the meeting speaker chips
// and, painted by a list delegate through paint(), the model rows' price and
// size chips. Plain text only; assistive technologies read it as a label
// named by its text. GUI thread only.
class ZidiTintedChip : public QWidget
{
    Q_OBJECT
    Q_CLASSINFO("ZidiAccessibleRole", "label")

public:
    struct Style
    {
        QFont font;
        QMargins padding{8, 3, 8, 3};
        // A capsule when negative.
        qreal cornerRadius = -1;
        qreal backgroundOpacity = 0.15;
        // A filled 6-pixel circle before the text.
        bool dot = false;
        // Where the text sits across the face when the face is wider.
        Qt::Alignment textAlignment = Qt::AlignLeft;
    };

    ZidiTintedChip(const Style &style, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The chip drawn without a widget (list delegates): the size that shows
    // all of `text`, and the chip painted into `face`, the text cut with "…"
    // when the face is narrower than that size.
    static QSize sizeFor(const Style &style, const QString &text);
    static void paint(QPainter &painter, const QRectF &face, const Style &style, const QString &text,
                      const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The style with the font the widget resolves.
    Style shownStyle() const;

    Style m_style;
    QString m_text;
    QColor m_color;
};
