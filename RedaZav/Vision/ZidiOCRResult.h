#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// One recognised line of text: its text, its box in the image normalised
// to 0...1 on both axes with the origin at the lower left, and how sure the
// recogniser is (0...1). A plain value.
struct ZidiOCRLine
{
    QString text;
    QRectF boundingBox;
    float confidence = 0;

    friend bool operator==(const ZidiOCRLine &, const ZidiOCRLine &) = default;
};

// The lines of an image in the recogniser's reading order.
struct ZidiOCRResult
{
    QList<ZidiOCRLine> lines;

    // The lines' texts joined by single line feeds; empty without lines.
    QString fullText() const;

    friend bool operator==(const ZidiOCRResult &, const ZidiOCRResult &) = default;
};
