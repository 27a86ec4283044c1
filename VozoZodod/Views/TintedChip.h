#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

// A short text on a tinted shape of its own colour: the engine's status pill
// (with a dot, on a capsule), the install-command chip (rounded rectangle),
// the dictionary's "Aa" mark and the meeting speaker chips. Plain text only.
// GUI thread only.
class TintedChip : public QWidget
{
    Q_OBJECT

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
    };

    TintedChip(const Style &style, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    QString m_text;
    QColor m_color;
};
