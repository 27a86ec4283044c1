#pragma once

#include "RedaZav/Identity/ZidiAppIdentity.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <optional>

// The suite's own mark: three closed polygons of eight points each in a
// 64 x 64 box (origin top left, y down): one in the upper right, one on the
// left, one across the bottom right, drawn in that order.
namespace ZidiBrandMarkGeometry {

constexpr qreal viewBoxSize = 64;
const QList<QPointF> &topRightPiece();
const QList<QPointF> &leftPiece();
const QList<QPointF> &bottomRightPiece();
const QList<QList<QPointF>> &allPieces();

} // namespace ZidiBrandMarkGeometry

// What a brand mark shows: one application's emblem, the running
// application's (the suite's mark when it cannot be told), or the suite's.
class ZidiBrandMarkStyle
{
public:
    enum class Kind { app, currentApp, zoredirSuite };

    static ZidiBrandMarkStyle app(ZidiAppIdentity identity) { return ZidiBrandMarkStyle(Kind::app, identity); }
    static ZidiBrandMarkStyle currentApp() { return ZidiBrandMarkStyle(Kind::currentApp, std::nullopt); }
    static ZidiBrandMarkStyle zoredirSuite() { return ZidiBrandMarkStyle(Kind::zoredirSuite, std::nullopt); }

    Kind kind() const { return m_kind; }
    // The application whose emblem is drawn; none for the suite's mark.
    // `current` is the running application as far as it can be told.
    std::optional<ZidiAppIdentity> resolvedApp(const std::optional<ZidiAppIdentity> &current = ZidiAppIdentity::current()) const;

private:
    ZidiBrandMarkStyle(Kind kind, std::optional<ZidiAppIdentity> identity) : m_kind(kind), m_identity(identity) {}

    Kind m_kind;
    std::optional<ZidiAppIdentity> m_identity;
};

// A square of `size` pixels showing the style's emblem or the suite's
// vector mark (a light base gradient over the whole square from top left
// to bottom right, then a diagonal sheen rising to the top right, both
// spanning the whole square for every piece). GUI thread only.
class ZidiBrandMark : public QWidget
{
    Q_OBJECT

public:
    ZidiBrandMark(qreal size, ZidiBrandMarkStyle style, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    // True when the suite's vector mark is drawn (no application emblem).
    bool drawsVectorMark() const { return !m_app.has_value(); }

    QSize sizeHint() const override;

    // The vector mark in a w x h canvas at the painter's origin.
    static void paintVectorMark(QPainter &painter, const QSizeF &canvas);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    std::optional<ZidiAppIdentity> m_app;
};
