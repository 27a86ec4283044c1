/*
 * Paints each media emblem from flat shapes at fixed coordinates on a grid centred on (50, 50).
 * Colours come from the tone passed in, so one drawing serves several styles. Shapes are laid from
 * back to front: cutouts and accents act on the body already painted, so moving them ahead of it
 * would lose them. The functions are independent of each other and keep no state.
 */
#include "ZidiEmblemArtworkMedia.h"

#include "RedaZav/Emblems/ZidiFlatDraw.h"

#include <QPainter>

#include <cmath>

using namespace ZidiFlatDraw;

namespace ZidiEmblemArtworkMedia {

void drawMusic(QPainter &p, const ZidiEmblemTone &t)
{
    disc(p, 36, 66, 8.5, t.primary());
    disc(p, 64, 60, 8.5, t.primary());
    line(p, {43.5, 66}, {43.5, 30}, t.primary(), 4.2);
    line(p, {71.5, 60}, {71.5, 24}, t.primary(), 4.2);
    // The beam's sides lie half a stem width outside the stem lines (43.5 - 2.1 = 41.4 and 71.5 +
    // 2.1 = 73.6), which keeps the outer edges flush.
    polygon(p, {{41.4, 28}, {73.6, 21}, {73.6, 30}, {41.4, 37}}, t.primary());
    disc(p, 36, 66, 3, t.onPrimaryAccent());
}

void drawMixer(QPainter &p, const ZidiEmblemTone &t)
{
    for (const qreal x : {30.0, 50.0, 70.0})
        line(p, {x, 24}, {x, 76}, t.mid(), 3.4);
    // Each knob is 14 wide and starts 7 left of its track, so moving a track means moving its knob
    // too: 30 - 7 = 23.
    roundedRect(p, 23, 56, 14, 9, 3, t.primary());
    roundedRect(p, 43, 32, 14, 9, 3, t.primary());
    roundedRect(p, 63, 46, 14, 9, 3, t.accent());
}

void drawPhotos(QPainter &p, const ZidiEmblemTone &t)
{
    roundedRect(p, 20, 24, 60, 52, 8, t.primary());
    polygon(p, {{27, 69}, {42, 47}, {53, 60}, {61, 52}, {73, 69}}, t.cutout(0.9));
    disc(p, 63, 37, 5.5, t.accent());
}

void drawVozoZodod(QPainter &p, const ZidiEmblemTone &t)
{
    // The corner radius 8.5 is half the width 17, which makes the ends fully round.
    fillShape(p, roundedRectPath(QRectF(41.5, 23, 17, 30), 8.5), t.primary());
    // The angles are radians, 10° to 170°. The stem below starts at y 61, the lowest point of this
    // circle (46 + 15).
    strokeArc(p, {50, 46}, 15, 0.17453, 2.96706, t.mid(), 4.2);
    line(p, {50, 61}, {50, 72}, t.primary(), 4.2);
    line(p, {40, 73}, {60, 73}, t.primary(), 4.4);
    roundedRect(p, 23, 37, 4.8, 18, 2.4, t.accent());
    roundedRect(p, 72.2, 37, 4.8, 18, 2.4, t.accent());
}

void drawPodcast(QPainter &p, const ZidiEmblemTone &t)
{
    disc(p, 50, 47, 8.5, t.primary());
    // Both arcs share the disc's centre and are symmetrical about 270°; the outer one spans 130°,
    // the inner 140°.
    strokeArc(p, {50, 47}, 15, M_PI * 200 / 180, M_PI * 340 / 180, t.mid(), 4);
    strokeArc(p, {50, 47}, 23, M_PI * 205 / 180, M_PI * 335 / 180, t.mid(), 4);
    roundedRect(p, 45.5, 58, 9, 20, 4.5, t.primary());
    disc(p, 50, 47, 3.2, t.onPrimaryAccent());
}

void drawRadio(QPainter &p, const ZidiEmblemTone &t)
{
    // The line starts at y 36, the top edge of the body, so the two must move together.
    line(p, {32, 36}, {64, 21}, t.primary(), 3.4);
    roundedRect(p, 20, 36, 60, 40, 8, t.primary());
    disc(p, 37, 56, 10, t.cutout(0.9));
    roundedRect(p, 55, 46, 18, 4, 2, t.cutout(0.6));
    disc(p, 64, 62, 5, t.accent());
}

// An aperture: six blades erased from a disc around a hole.
void drawCamera(QPainter &p, const ZidiEmblemTone &t)
{
    disc(p, 50, 50, 28, t.primary());
    // Each blade ends 48° further round than it starts, which gives the slant: blade 1 runs from
    // 60° to 108°. Its outer end at radius 25.5 stays inside the disc's 28, leaving the rim whole.
    for (int i = 0; i < 6; ++i)
        line(p, polar(10.5, i * 60.0), polar(25.5, i * 60.0 + 48.0), t.cutout(1.0), 2.6);
    disc(p, 50, 50, 8, t.cutout(1.0));
    disc(p, 50, 50, 3, t.accent());
}

void drawVideo(QPainter &p, const ZidiEmblemTone &t)
{
    roundedRect(p, 20, 32, 42, 36, 8, t.primary());
    // Starts at x 65, 3 units clear of the body's right edge at 62.
    polygon(p, {{65, 45}, {80, 35}, {80, 65}, {65, 55}}, t.mid());
    disc(p, 31, 42, 4, t.onPrimaryAccent());
}

void drawRecorder(QPainter &p, const ZidiEmblemTone &t)
{
    roundedRect(p, 20, 30, 60, 40, 7, t.primary());
    disc(p, 36, 47, 7.5, t.cutout(1.0));
    disc(p, 64, 47, 7.5, t.cutout(1.0));
    roundedRect(p, 31, 60, 38, 5, 2.5, t.cutout(0.6));
    // Only the left reel gets a hub, painted after its hole so that the hole does not remove it.
    disc(p, 36, 47, 2.6, t.accent());
}

void drawStudio(QPainter &p, const ZidiEmblemTone &t)
{
    // The band's ends, at x 26 and 74, fall inside the two cups painted next, which cover them.
    strokeArc(p, {50, 54}, 24, M_PI, 2 * M_PI, t.primary(), 4.6);
    roundedRect(p, 22, 50, 13, 24, 6, t.primary());
    roundedRect(p, 65, 50, 13, 24, 6, t.primary());
    roundedRect(p, 27, 56, 3, 12, 1.5, t.onPrimaryAccent());
    roundedRect(p, 70, 56, 3, 12, 1.5, t.onPrimaryAccent());
}

void drawPaint(QPainter &p, const ZidiEmblemTone &t)
{
    QPainterPath palette;
    palette.moveTo(50, 22);
    palette.cubicTo(68, 22, 79, 35, 79, 49);
    palette.cubicTo(79, 63, 68, 66, 61, 64);
    // This curve and the next draw the outline inwards at the lower right, forming the palette's
    // notch.
    palette.cubicTo(55, 62, 52, 67, 55, 72);
    palette.cubicTo(57, 76, 54, 78, 49, 78);
    palette.cubicTo(33, 78, 21, 66, 21, 50);
    palette.cubicTo(21, 34, 33, 22, 50, 22);
    palette.closeSubpath();
    fillShape(p, palette, t.primary());
    disc(p, 36, 40, 4.6, t.cutout(0.9));
    disc(p, 51, 33, 4.6, t.cutout(0.9));
    disc(p, 65, 40, 4.6, t.accent());
    disc(p, 34, 57, 4.6, t.cutout(0.5));
}

void drawIcons(QPainter &p, const ZidiEmblemTone &t)
{
    roundedRect(p, 22, 22, 26, 26, 7, t.primary());
    roundedRect(p, 52, 22, 26, 26, 7, t.mid());
    roundedRect(p, 22, 52, 26, 26, 7, t.mid());
    // Radius 13 is half the side, so this tile is a circle while the others stay rounded squares.
    roundedRect(p, 52, 52, 26, 26, 13, t.accent());
}

void drawFonts(QPainter &p, const ZidiEmblemTone &t)
{
    polyline(p, {{27, 76}, {50, 23}, {73, 76}}, t.primary(), 6);
    // The bar's ends at x 37 and 63 lie within the 6-wide strokes of the legs, so no gap shows.
    line(p, {37, 58}, {63, 58}, t.mid(), 5);
    disc(p, 50, 23, 3.4, t.accent());
}

// Two frames; in white glass the front one is cut out of the back one first,
// so the overlap shows the front frame alone.
void drawGif(QPainter &p, const ZidiEmblemTone &t)
{
    roundedRect(p, 34, 20, 44, 36, 7, t.isWhiteGlass ? t.mid() : t.accent());
    // The cleared area is the front frame grown by 3 on every side (22 - 3 = 19, 44 + 6 = 50), so
    // a thin gap separates the frames.
    if (t.isWhiteGlass)
        roundedRect(p, 19, 33, 50, 42, 9, t.cutout(1.0));
    roundedRect(p, 22, 36, 44, 36, 7, t.primary());
    polygon(p, {{38, 45}, {52, 54}, {38, 63}}, t.cutout(0.9));
}

// Seven level bars about the middle line, from a table of (centre x, height,
// emphasised).
void drawEqualizer(QPainter &p, const ZidiEmblemTone &t)
{
    struct Bar
    {
        qreal x;
        qreal height;
        bool emphasised;
    };
    static constexpr Bar bars[] = {{24, 18, false}, {32.5, 34, true}, {41, 48, false}, {50, 26, true},
                                   {59, 52, false}, {67.5, 30, true}, {76, 14, false}};
    for (const Bar &bar : bars) {
        // Height 18 gives a bar from y 41 to 59; the x offset 2.6 is half the bar width.
        fillShape(p, roundedRectPath(QRectF(bar.x - 2.6, 50 - bar.height / 2, 5.2, bar.height), 2.6),
                  bar.emphasised ? t.primary() : t.mid());
    }
    // Painted last to lie over the middle bar; it reaches from y 21 to 79, beyond the tallest
    // bar's 24 to 76.
    roundedRect(p, 48.1, 21, 2.8, 58, 1.4, t.isWhiteGlass ? t.primary() : t.accent());
}

} // namespace ZidiEmblemArtworkMedia
