/*
 * Scores two prints by differing bits: 16 of 64 give 0.25.
 */
#include "ZidiFeaturePrint.h"

#include <bit>

double ZidiFeaturePrint::distance(const ZidiFeaturePrint &other) const
{
    return std::popcount(m_bits ^ other.m_bits) / 64.0;
}
