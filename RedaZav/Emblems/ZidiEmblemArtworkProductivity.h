#pragma once

#include "RedaZav/Emblems/ZidiEmblemTone.h"
#include "RedaZav/Identity/ZidiAppIdentity.h"

class QPainter;

// Emblems of the suite's first 27 applications: panels and tiles of rounded
// rectangles with details erased out of them.
namespace ZidiEmblemArtworkProductivity {
// Draws the identity's emblem and returns true when it is one of this family.
bool draw(ZidiAppIdentity app, QPainter &painter, const ZidiEmblemTone &tone);
} // namespace ZidiEmblemArtworkProductivity
