/*
 * Builds labels for text and for symbols, and colours text through the widget's palette. Setting
 * three palette roles lets one function serve labels, text fields and buttons, which read
 * different roles.
 */
#include "ZidiTextLabel.h"

#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <cmath>

QLabel *zidiTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Fixed before the text arrives, so markup in it is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    zidiSetTextColor(label, color);
    return label;
}

void zidiSetTextColor(QWidget *widget, const QColor &color)
{
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::Text, color);
    colors.setColor(QPalette::ButtonText, color);
    widget->setPalette(colors);
}

QLabel *zidiSymbolLabel(const QString &symbolName, qreal pixelSize, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // One rounded-up side serves picture and label, so the label does not clip its symbol.
    const int side = static_cast<int>(std::ceil(pixelSize));
    label->setPixmap(ZidiSymbolIcon::pixmap(symbolName, side, color, label->devicePixelRatioF()));
    label->setFixedSize(side, side);
    return label;
}
