#pragma once

#include "RedaZav/Foundation/ZidiExpected.h"
#include "RedaZav/Vision/ZidiVisionError.h"

#include <QImage>

// The one form in which the image services read a picture: 8-bit grey,
// transparent parts laid over white (so a screenshot's clear background
// reads as paper, not black). Null images and images over the pixel limit
// are refused before any copy is made.
namespace ZidiVisionImage {

// 64 megapixels: an 8K screenshot fits with room to spare.
constexpr qint64 maximumPixels = 64LL * 1000 * 1000;

ZidiExpected<QImage, ZidiVisionError> grayscale(const QImage &image);

} // namespace ZidiVisionImage
