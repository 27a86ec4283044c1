#pragma once

#include "RedaZav/Emblems/ZidiEmblemTone.h"
#include "RedaZav/Identity/ZidiAppIdentity.h"

class QPainter;

// Emblems of the suite's last 33 applications: discs, rings, strokes, waves
// and polygons.
namespace ZidiEmblemArtworkSystemNet {
// Draws the identity's emblem and returns true when it is one of this family.
bool draw(ZidiAppIdentity app, QPainter &painter, const ZidiEmblemTone &tone);
} // namespace ZidiEmblemArtworkSystemNet
