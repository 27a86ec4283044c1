#include "VozoZodod/Views/StudioViewStyle.h"

#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace StudioViewStyle {

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    colors.setColor(QPalette::ButtonText, color);
    widget->setPalette(colors);
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

void applyControlColors(QWidget *widget)
{
    QPalette colors = widget->palette();
    const QColor text = zidiQColor(ZidiGlassTokens::textPrimary);
    colors.setColor(QPalette::WindowText, text);
    colors.setColor(QPalette::ButtonText, text);
    colors.setColor(QPalette::Text, text);
    colors.setColor(QPalette::Button, QColor(0x2a, 0x22, 0x30));
    colors.setColor(QPalette::Base, QColor(0x22, 0x1b, 0x28));
    colors.setColor(QPalette::Window, QColor(0x22, 0x1b, 0x28));
    colors.setColor(QPalette::Highlight, QColor(0x5a, 0x3a, 0x55));
    colors.setColor(QPalette::HighlightedText, text);
    widget->setPalette(colors);
}

double clampedLevel(double level)
{
    if (std::isnan(level))
        return 0.0;
    return std::clamp(level, 0.0, 1.0);
}

double shownLevelDb(double levelDb)
{
    if (std::isnan(levelDb))
        return -96.0;
    return std::clamp(levelDb, -96.0, 0.0);
}

} // namespace StudioViewStyle
