#pragma once

#include <QAbstractButton>
#include <QColor>

// A flat button that is a symbol alone (close, remove), `side` pixels
// square, drawn at 70 % while held and faded when disabled. Give it a
// tooltip and an accessible name: it has no text. GUI thread only.
class ZidiSymbolButton : public QAbstractButton
{
    Q_OBJECT

public:
    ZidiSymbolButton(const QString &symbolName, qreal side, const QColor &color, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
};
