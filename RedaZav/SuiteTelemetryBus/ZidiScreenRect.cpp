/*
 * Holds a rectangle as four plain numbers that can be written to JSON, read back and converted
 * from and to QRectF.
 */
#include "ZidiScreenRect.h"

#include "RedaZav/SuiteTelemetryBus/ZidiLiveRecordCoding.h"

#include <algorithm>

// The test >= 0.0 is false for NaN as well as for negatives, so both end as 0. The origin is not
// moved: x 10 with width -5 gives x 10, width 0.
ZidiScreenRect::ZidiScreenRect(
    double x_,
    double y_,
    double width_,
    double height_)
    : x(x_),
      y(y_),
      width((width_ >= 0.0 ? width_ : 0.0)),
      height((height_ >= 0.0 ? height_ : 0.0))
{
}

std::optional<QJsonObject> ZidiScreenRect::toJson() const
{
    ZidiSuiteDocumentWriter writer;
    writer.number(QStringLiteral("x"), x);
    writer.number(QStringLiteral("y"), y);
    writer.number(QStringLiteral("width"), width);
    writer.number(QStringLiteral("height"), height);
    return writer.document();
}

// Assigns the fields directly, so a negative width in the document survives, unlike in the
// constructor.
std::optional<ZidiScreenRect> ZidiScreenRect::fromJson(const QJsonObject &object)
{
    ZidiSuiteDocumentReader reader(object);
    ZidiScreenRect record;
    record.x = reader.number(QStringLiteral("x"));
    record.y = reader.number(QStringLiteral("y"));
    record.width = reader.number(QStringLiteral("width"));
    record.height = reader.number(QStringLiteral("height"));
    if (!reader.ok())
        return std::nullopt;
    return record;
}

bool operator==(const ZidiScreenRect &a, const ZidiScreenRect &b)
{
    return a.x == b.x
        && a.y == b.y
        && a.width == b.width
        && a.height == b.height;
}

// Delegates so that the size limits apply here too.
ZidiScreenRect::ZidiScreenRect(const QRectF &rect) : ZidiScreenRect(rect.x(), rect.y(), rect.width(), rect.height()) {}

QRectF ZidiScreenRect::rect() const
{
    return QRectF(x, y, width, height);
}
