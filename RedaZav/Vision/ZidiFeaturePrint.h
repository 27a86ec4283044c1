#pragma once

#include <QtGlobal>

// A 64-bit perceptual print of an image: the low frequencies of its
// brightness (a DCT of the image at 32 x 32, the top-left 8 x 8 compared
// with their median), so re-encoding, rescaling or a move of a few pixels
// changes few bits. A plain value; made by ZidiVisionServices::featurePrint.
class ZidiFeaturePrint
{
public:
    constexpr ZidiFeaturePrint() = default;
    constexpr explicit ZidiFeaturePrint(quint64 bits) : m_bits(bits) {}

    constexpr quint64 bits() const { return m_bits; }
    // The share of differing bits: 0 for the same picture, about 0.1 or
    // less for the same picture re-encoded, rescaled or moved a little,
    // about 0.5 for unrelated ones.
    double distance(const ZidiFeaturePrint &other) const;

    friend constexpr bool operator==(ZidiFeaturePrint a, ZidiFeaturePrint b) { return a.m_bits == b.m_bits; }

private:
    quint64 m_bits = 0;
};
