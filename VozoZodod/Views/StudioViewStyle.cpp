/*
 * Keeps drawn values in range; NaN is tested first because every comparison with it is false, so
 * std::clamp would pass it on.
 */
#include "VozoZodod/Views/StudioViewStyle.h"

#include <algorithm>
#include <cmath>

namespace StudioViewStyle {

double clampedLevel(double level)
{
    if (std::isnan(level))
        return 0.0;
    return std::clamp(level, 0.0, 1.0);
}

double shownLevelDb(double levelDb)
{
    if (std::isnan(levelDb))
        return -96.0;
    return std::clamp(levelDb, -96.0, 0.0);
}

} // namespace StudioViewStyle
