#pragma once

#include <QColor>
#include <QPointF>
#include <QSize>
#include <QString>

class QPainter;

// The small tinted capsule label of the model rows: 10 px medium text in the
// tint on the tint at 14 %. Painted, so the list delegate and widgets share it.
namespace ZidiAIChip {

QSize size(const QString &text);
void paint(QPainter &painter, const QPointF &topLeft, const QString &text, const QColor &tint);

} // namespace ZidiAIChip
