#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

// A rectangle in screen points (a window frame of the task planner).
struct ZidiScreenRect
{
    ZidiScreenRect() = default;
    // Every field in order; the limits of the fields' comments apply here
    // only, never to a record read from a file.
    ZidiScreenRect(
        double x,
        double y,
        double width,
        double height);

    double x{};
    double y{};
    double width{}; // at least 0, NaN as 0
    double height{}; // at least 0, NaN as 0

    explicit ZidiScreenRect(const QRectF &rect);
    QRectF rect() const;


    // The JSON object; nothing when a number is not finite.
    std::optional<QJsonObject> toJson() const;
    // Strict: every required key present, not null and of its type.
    static std::optional<ZidiScreenRect> fromJson(const QJsonObject &object);

    // Numbers compare numerically (NaN equals nothing), texts when
    // canonically equivalent.
    friend bool operator==(const ZidiScreenRect &a, const ZidiScreenRect &b);
};
