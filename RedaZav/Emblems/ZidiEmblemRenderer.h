#pragma once

#include "RedaZav/Emblems/ZidiEmblemTone.h"
#include "RedaZav/Identity/ZidiAppIdentity.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QPainter;

// An application's emblem, drawn from vector shapes into a square image.
struct ZidiEmblemImage
{
    // ARGB32 premultiplied, n × n pixels, device pixel ratio n / point size.
    QImage image;
    // Meant to be painted in the text colour (its alpha is what counts).
    bool isTemplate = false;
};

// Turns an app identity into its emblem, with a process-wide cache.
// Every function may be called from any thread.
namespace ZidiEmblemRenderer {

constexpr int cacheEntryLimit = 256;
constexpr qsizetype cacheByteLimit = 64 * 1024 * 1024;
// Larger images would cost hundreds of megabytes for no visible gain.
constexpr int maximumPixelSize = 4096;

// Draws the identity into `painter`, whose transform maps the 100 × 100
// design space (y down); false for an identity no drawing knows.
bool drawFlatEmblem(ZidiAppIdentity app, QPainter &painter, const ZidiEmblemTone &tone);

// The emblem at `pointSize` (at least 10; not finite counts as 10) and
// `scale` (1 to 3; not a number counts as 3), drawn in white glass at
// max(16, round(size × scale)) pixels, at most maximumPixelSize.
// Served from the cache when that pixel size was drawn before.
ZidiEmblemImage image(ZidiAppIdentity app, qreal pointSize, qreal scale, bool asTemplate);
// The pixel size image() draws at.
int pixelSize(qreal pointSize, qreal scale);
// "vozozodod_64_glass", "vozozodod_64_tpl".
QString cacheKey(ZidiAppIdentity app, int pixelSize, bool asTemplate);

// A PNG of `pixelSize` × `pixelSize` pixels, not cached; empty below 1 or
// above maximumPixelSize.
QByteArray pngData(ZidiAppIdentity app, int pixelSize);
// The rasterisation behind both: the design space centred, 60 units over
// 88 % of the side.
QImage render(ZidiAppIdentity app, int pixelSize, const ZidiEmblemTone &tone = ZidiEmblemTone::whiteGlass());

// Drops every cached image (tests and memory pressure).
void clearCache();
int cachedImageCount();

} // namespace ZidiEmblemRenderer
