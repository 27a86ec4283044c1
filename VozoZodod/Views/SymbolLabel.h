#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A title with its pictogram: the symbol (ZidiSymbolIcon name) drawn at the
// text's height in the text's colour, then the text. GUI thread only.
class SymbolLabel : public QWidget
{
    Q_OBJECT

public:
    SymbolLabel(const QString &symbolName, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setColor(const QColor &color);

private:
    void updateIcon();

    QString m_symbolName;
    QColor m_color;
    QLabel *m_icon;
    QLabel *m_text;
};
