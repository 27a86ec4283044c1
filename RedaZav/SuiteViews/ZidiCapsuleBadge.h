#pragma once

#include <QColor>
#include <QMarginsF>
#include <QWidget>

// A one-line text, optionally after a symbol, centred on a filled capsule
// (status badges of the memory card, the offload banner's step badge and
// step pills). Plain text, elided at the end when narrower than its content.
// GUI thread only.
class ZidiCapsuleBadge : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        QColor fill;
        QColor text;
        QMarginsF padding{7, 2, 7, 2};
        // Symbol side in pixels; 0: the text's ascent.
        qreal symbolSize = 0;
    };

    ZidiCapsuleBadge(const QString &text, const QFont &font, const Look &look, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setSymbol(const QString &symbolName);
    QString symbol() const { return m_symbol; }
    void setLook(const Look &look);
    const Look &look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal symbolSide() const;

    QString m_text;
    QString m_symbol;
    Look m_look;
};
