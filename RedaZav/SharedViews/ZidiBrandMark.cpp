/*
 * Shows either an application's emblem, as a child widget, or the suite's mark, painted here from
 * fixed polygons. The choice is made once, in the constructor, when the style is resolved to an
 * application or to none; paintEvent() then follows that stored result. paintVectorMark() is
 * static and depends on nothing but its arguments, so it can also draw on a painter that belongs
 * to no mark widget.
 */
#include "ZidiBrandMark.h"

#include "RedaZav/Emblems/ZidiAppEmblem.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ZidiBrandMarkGeometry {

const QList<QPointF> &topRightPiece()
{
    static const QList<QPointF> piece{{28, 6}, {52, 6}, {58, 12}, {58, 26}, {52, 30}, {40, 30}, {34, 24}, {28, 14}};
    return piece;
}

const QList<QPointF> &leftPiece()
{
    static const QList<QPointF> piece{{6, 14}, {14, 6}, {22, 6}, {26, 12}, {26, 42}, {31, 50}, {24, 58}, {6, 50}};
    return piece;
}

const QList<QPointF> &bottomRightPiece()
{
    static const QList<QPointF> piece{{34, 36}, {52, 36}, {58, 42}, {58, 52}, {52, 58}, {30, 58}, {36, 50}, {32, 44}};
    return piece;
}

const QList<QList<QPointF>> &allPieces()
{
    static const QList<QList<QPointF>> pieces{topRightPiece(), leftPiece(), bottomRightPiece()};
    return pieces;
}

} // namespace ZidiBrandMarkGeometry

std::optional<ZidiAppIdentity> ZidiBrandMarkStyle::resolvedApp(const std::optional<ZidiAppIdentity> &current) const
{
    switch (m_kind) {
    case Kind::app:
        return m_identity;
    case Kind::currentApp:
        // May be empty when the running application is unknown, which leads to the suite's mark.
        return current;
    case Kind::zoredirSuite:
        return std::nullopt;
    }
    return std::nullopt;
}

ZidiBrandMark::ZidiBrandMark(qreal size, ZidiBrandMarkStyle style, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_app(style.resolvedApp())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    // Comes after setFixedSize(), since rect() must already have the final size; the parent passed
    // here owns the emblem.
    if (m_app)
        (new ZidiAppEmblem(*m_app, size, false, this))->setGeometry(rect());
}

QSize ZidiBrandMark::sizeHint() const
{
    // Rounds up so a fractional mark is not cut off: 20.5 needs 21 pixels.
    const int side = static_cast<int>(std::ceil(m_size));
    return {side, side};
}

void ZidiBrandMark::paintVectorMark(QPainter &painter, const QSizeF &canvas)
{
    const qreal w = canvas.width(), h = canvas.height();
    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0, Qt::white);
    base.setColorAt(0.55, QColor(238, 241, 246));
    base.setColorAt(1, QColor(195, 202, 216));
    // Runs from bottom left to top right, clear up to 30 percent, strongest halfway and clear
    // again from 70 percent.
    QLinearGradient sheen(0, h, w, 0);
    sheen.setColorAt(0.3, QColor::fromRgbF(1, 1, 1, 0));
    sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.55f));
    sheen.setColorAt(0.7, QColor::fromRgbF(1, 1, 1, 0));

    // Each axis has its own scale, so a canvas that is not square stretches the mark. On a 32 x 32
    // canvas both are 0.5, and the point (28, 6) lands at (14, 3).
    const qreal sx = w / ZidiBrandMarkGeometry::viewBoxSize;
    const qreal sy = h / ZidiBrandMarkGeometry::viewBoxSize;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const QList<QPointF> &piece : ZidiBrandMarkGeometry::allPieces()) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(piece.first().x() * sx, piece.first().y() * sy);
        for (qsizetype i = 1; i < piece.size(); ++i)
            path.lineTo(piece.at(i).x() * sx, piece.at(i).y() * sy);
        path.closeSubpath();
        // Both gradients are given in canvas coordinates, so each piece shows
        // its own part of one light, not a light of its own.
        painter.fillPath(path, base);
        painter.fillPath(path, sheen);
    }
    painter.restore();
}

void ZidiBrandMark::paintEvent(QPaintEvent *)
{
    if (m_app)
        return;
    QPainter painter(this);
    // Centred in the widget when it is given more room than its size.
    const QSizeF canvas(m_size, m_size);
    // A 20.5 mark in its 21 pixel widget is shifted by 0.25 on both axes.
    painter.translate((width() - canvas.width()) / 2, (height() - canvas.height()) / 2);
    paintVectorMark(painter, canvas);
}
