#pragma once

#include "RedaZav/Emblems/ZidiEmblemTone.h"

class QPainter;

// Emblems of the suite's 16 media applications: rounded bodies with a few
// polygons. The renderer chooses among them (and composes the player's).
namespace ZidiEmblemArtworkMedia {
void drawMusic(QPainter &painter, const ZidiEmblemTone &tone);
void drawMixer(QPainter &painter, const ZidiEmblemTone &tone);
void drawPhotos(QPainter &painter, const ZidiEmblemTone &tone);
void drawVozoZodod(QPainter &painter, const ZidiEmblemTone &tone);
void drawPodcast(QPainter &painter, const ZidiEmblemTone &tone);
void drawRadio(QPainter &painter, const ZidiEmblemTone &tone);
void drawCamera(QPainter &painter, const ZidiEmblemTone &tone);
void drawVideo(QPainter &painter, const ZidiEmblemTone &tone);
void drawRecorder(QPainter &painter, const ZidiEmblemTone &tone);
void drawStudio(QPainter &painter, const ZidiEmblemTone &tone);
void drawPaint(QPainter &painter, const ZidiEmblemTone &tone);
void drawIcons(QPainter &painter, const ZidiEmblemTone &tone);
void drawFonts(QPainter &painter, const ZidiEmblemTone &tone);
void drawGif(QPainter &painter, const ZidiEmblemTone &tone);
void drawEqualizer(QPainter &painter, const ZidiEmblemTone &tone);
} // namespace ZidiEmblemArtworkMedia
