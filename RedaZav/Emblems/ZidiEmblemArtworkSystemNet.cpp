/*
 * Paints one fixed emblem per application code, as flat shapes in the 100 × 100 design space.
 * draw() chooses the drawing by code; the drawings share no state and take their colours from the
 * tone they are given. Call order inside a drawing is stacking order. In white glass a cutout
 * paint erases what is already on the surface, so a shape has to be filled before its details are
 * cut, and whatever is drawn afterwards stays whole.
 */
#include "ZidiEmblemArtworkSystemNet.h"

#include "RedaZav/Emblems/ZidiFlatDraw.h"

#include <QPainter>

#include <cmath>

using namespace ZidiFlatDraw;

namespace {

using Tone = ZidiEmblemTone;

// strokeArc() takes radians, while polar() takes degrees directly, so only arc angles pass through
// here.
constexpr qreal degrees(qreal value)
{
    return value * M_PI / 180.0;
}

void drawKill(QPainter &p, const Tone &t)
{
    // In white glass cutout(1.0) erases completely, so the crossing point, which both strokes
    // cover, looks no different from the arms.
    disc(p, 50, 50, 27, t.primary());
    line(p, {38, 38}, {62, 62}, t.cutout(1.0), 6);
    line(p, {62, 38}, {38, 62}, t.cutout(1.0), 6);
}

// A memory module: three chips repeated in a counted loop.
void drawRAM(QPainter &p, const Tone &t)
{
    roundedRect(p, 20, 32, 60, 30, 5, t.primary());
    // The chips start at x = 26, 43 and 60, and the last ends at 73, inside the module's right
    // edge at 80.
    for (int i = 0; i < 3; ++i)
        roundedRect(p, 26 + i * 17, 38, 13, 14, 2, i == 1 ? t.onPrimaryAccent() : t.cutout(0.7));
    // The pins run from x = 27 to 73. Their round caps reach 1.5 units up to y = 62.5, which
    // leaves a hairline gap below the module's edge at 62.
    for (int i = 0; i < 6; ++i)
        line(p, {27 + i * 9.2, 64}, {27 + i * 9.2, 70}, t.mid(), 3);
}

// The trace spans x = 22 to 78, the full width of the disc, and the accent dot sits on its last
// point, so the two must move together.
void drawPulse(QPainter &p, const Tone &t)
{
    disc(p, 50, 50, 28, t.soft());
    polyline(p, {{22, 52}, {35, 52}, {41, 35}, {50, 68}, {58, 42}, {64, 52}, {78, 52}}, t.primary(), 4.6);
    disc(p, 78, 52, 3.4, t.accent());
}

void drawDisk(QPainter &p, const Tone &t)
{
    disc(p, 50, 50, 28, t.primary());
    ring(p, 50, 50, 17, t.cutout(0.6), 2);
    disc(p, 50, 50, 5.5, t.cutout(1.0));
    // The arm starts at the rim: (70, 30) lies about 28.3 units from the centre, against a radius
    // of 28.
    line(p, {70, 30}, {57, 56}, t.accent(), 4);
}

// Each star alternates tips and inner corners. The large one is centred on (44, 46) with tips 26
// units out and corners offset by 6; the small one on (70, 68) with 12 and 3.
void drawClean(QPainter &p, const Tone &t)
{
    polygon(p, {{44, 20}, {50, 40}, {70, 46}, {50, 52}, {44, 72}, {38, 52}, {18, 46}, {38, 40}}, t.primary());
    polygon(p, {{70, 56}, {73, 65}, {82, 68}, {73, 71}, {70, 80}, {67, 71}, {58, 68}, {67, 65}}, t.accent());
}

void drawBattery(QPainter &p, const Tone &t)
{
    roundedRect(p, 19, 34, 56, 32, 7, t.primary());
    // Starts at x = 75, exactly where the body ends (19 + 56).
    roundedRect(p, 75, 43, 6, 14, 2, t.mid());
    polygon(p, {{50, 37}, {38, 52}, {47, 52}, {44, 63}, {57, 47}, {48, 47}}, t.onPrimaryAccent());
}

void drawNet(QPainter &p, const Tone &t)
{
    disc(p, 50, 50, 27, t.soft());
    ring(p, 50, 50, 27, t.primary(), 4);
    // The ellipse is 54 high, the ring's diameter, so it meets the ring at y = 23 and 77, as the
    // horizontal line does at x = 23 and 77.
    strokeEllipse(p, QRectF(38, 23, 24, 54), t.mid(), 3);
    line(p, {23, 50}, {77, 50}, t.mid(), 3);
    disc(p, 69, 33, 4, t.accent());
}

void drawWifi(QPainter &p, const Tone &t)
{
    // Angles grow clockwise here, so 270 degrees points straight up and all three arcs are centred
    // on it. The smaller the radius, the wider the opening: 84, 90 and 100 degrees.
    strokeArc(p, {50, 70}, 36, degrees(228), degrees(312), t.mid(), 5);
    strokeArc(p, {50, 70}, 24, degrees(225), degrees(315), t.primary(), 5);
    strokeArc(p, {50, 70}, 12, degrees(220), degrees(320), t.primary(), 5);
    disc(p, 50, 70, 4.6, t.accent());
}

void drawVPN(QPainter &p, const Tone &t)
{
    splitShield(p, t);
    roundedRect(p, 42, 47, 16, 13, 3, t.cutout(1.0));
    // The half turn from 180 to 360 degrees passes over the top. In white glass the shackle is
    // erased like the lock's body, since a white accent would hardly show on the white shield.
    strokeArc(p, {50, 46}, 5.5, degrees(180), degrees(360), t.isWhiteGlass ? t.cutout(1.0) : t.accent(), 3);
}

void drawFirewall(QPainter &p, const Tone &t)
{
    for (int row = 0; row < 3; ++row) {
        const qreal y = 36 + row * 14;
        // The middle row is shifted by 9 units so that its joints do not line up with those of its
        // neighbours.
        const qreal offset = row % 2 ? 9 : 0;
        for (int column = 0; column < 3; ++column) {
            const qreal x = 21 + offset + column * 19;
            // Drops a brick that would pass x = 80. Even rows end at 59 + 16 = 75 and keep three;
            // the shifted row's third brick would end at 68 + 16 = 84, so it keeps two.
            if (x + 16 <= 80)
                roundedRect(p, x, y, 16, 11, 2.5, row == 2 ? t.primary() : t.mid());
        }
    }
    polygon(p, {{50, 18}, {57, 28}, {54, 34}, {46, 34}, {43, 28}}, t.accent());
}

void drawDNS(QPainter &p, const Tone &t)
{
    // The links come first so that the nodes are painted over their ends.
    line(p, {50, 31}, {28, 66}, t.mid(), 3);
    line(p, {50, 31}, {50, 66}, t.mid(), 3);
    line(p, {50, 31}, {72, 66}, t.mid(), 3);
    disc(p, 50, 30, 9, t.primary());
    disc(p, 28, 68, 7, t.primary());
    disc(p, 50, 68, 7, t.accent());
    disc(p, 72, 68, 7, t.primary());
}

void drawPing(QPainter &p, const Tone &t)
{
    disc(p, 34, 66, 6, t.primary());
    // From 270 to 360 degrees is the upper right quarter, which faces the accent dot on the
    // diagonal from (34, 66).
    strokeArc(p, {34, 66}, 15, degrees(270), degrees(360), t.primary(), 4);
    strokeArc(p, {34, 66}, 27, degrees(270), degrees(360), t.mid(), 4);
    disc(p, 70, 30, 6, t.accent());
}

void drawSpeed(QPainter &p, const Tone &t)
{
    strokeArc(p, {50, 60}, 26, degrees(180), degrees(360), t.stroke(), 8);
    // Same centre, radius and width as the track beneath, so it covers the first 110 of its 180
    // degrees, about 61 %.
    strokeArc(p, {50, 60}, 26, degrees(180), degrees(290), t.primary(), 8);
    line(p, {50, 60}, {66, 43}, t.accent(), 4);
    disc(p, 50, 60, 6, t.primary());
}

void drawShare(QPainter &p, const Tone &t)
{
    // Both links meet at (34, 50) and are drawn before the nodes that cover their ends.
    line(p, {66, 30}, {34, 50}, t.mid(), 4);
    line(p, {34, 50}, {66, 70}, t.mid(), 4);
    disc(p, 66, 30, 8.5, t.primary());
    disc(p, 34, 50, 8.5, t.primary());
    disc(p, 66, 70, 8.5, t.accent());
}

// The second arc and arrowhead are the first pair turned by 180 degrees about (50, 50): (76, 40)
// becomes (24, 60). A change to one half needs the same change in the other.
void drawSync(QPainter &p, const Tone &t)
{
    strokeArc(p, {50, 50}, 22, degrees(200), degrees(330), t.primary(), 5);
    strokeArc(p, {50, 50}, 22, degrees(20), degrees(150), t.mid(), 5);
    polygon(p, {{76, 40}, {64, 42}, {73, 52}}, t.primary());
    polygon(p, {{24, 60}, {36, 58}, {27, 48}}, t.accent());
}

void drawBackup(QPainter &p, const Tone &t)
{
    // The end angle goes past 360 because strokeArc() does not wrap: 160 to 420 sweeps 260 degrees
    // forwards, whereas 160 to 60 would sweep 100 degrees backwards. The arc starts near (26.5,
    // 58.6), at the arrowhead's tip.
    strokeArc(p, {50, 50}, 25, degrees(160), degrees(420), t.primary(), 5);
    polygon(p, {{18, 48}, {25, 60}, {32, 48}}, t.primary());
    line(p, {50, 50}, {50, 35}, t.mid(), 4);
    line(p, {50, 50}, {61, 56}, t.accent(), 4);
}

void drawVault(QPainter &p, const Tone &t)
{
    roundedRect(p, 22, 22, 56, 56, 10, t.primary());
    ring(p, 50, 50, 13, t.cutout(1.0), 4);
    // The mark starts on the ring's centre line, at y = 50 - 13 = 37, and points inwards.
    line(p, {50, 37}, {50, 43}, t.cutout(1.0), 3);
    roundedRect(p, 25, 34, 4, 12, 2, t.cutout(0.6));
    disc(p, 50, 50, 4, t.onPrimaryAccent());
}

void drawKeys(QPainter &p, const Tone &t)
{
    disc(p, 34, 44, 13, t.primary());
    disc(p, 34, 44, 5, t.cutout(1.0));
    // The shaft starts at x = 44, inside the bow (which reaches 47) but clear of the hole (which
    // ends at 39), so drawing it after the cut does not fill the hole again.
    roundedRect(p, 44, 41, 34, 7, 3, t.primary());
    // Both teeth start at y = 48, the shaft's lower edge.
    roundedRect(p, 62, 48, 5, 9, 1.5, t.primary());
    roundedRect(p, 70, 48, 5, 12, 1.5, t.accent());
}

void drawShield(QPainter &p, const Tone &t)
{
    splitShield(p, t);
    // The tick crosses both halves of the shield: white glass erases it from them, the flat tone
    // paints it in the accent colour.
    polyline(p, {{38, 49}, {46, 57}, {62, 40}}, t.onPrimaryAccent(), 5);
}

void drawUpdate(QPainter &p, const Tone &t)
{
    disc(p, 50, 50, 27, t.primary());
    // The arrow is symmetrical about x = 50, so its points have to be edited in pairs, such as 64
    // with 36 and 55 with 45.
    polygon(p, {{50, 30}, {64, 46}, {55, 46}, {55, 68}, {45, 68}, {45, 46}, {36, 46}}, t.cutout(1.0));
    disc(p, 70, 30, 5, t.accent());
}

void drawLauncher(QPainter &p, const Tone &t)
{
    QPainterPath body(QPointF(50, 19));
    body.cubicTo(61, 28, 63, 44, 60, 64);
    body.lineTo(40, 64);
    // Returns to the top with the first curve's control points mirrored about x = 50 (61 and 39,
    // 63 and 37).
    body.cubicTo(37, 44, 39, 28, 50, 19);
    body.closeSubpath();
    // The fins precede the body, which then covers their inner edges.
    polygon(p, {{40, 52}, {30, 66}, {40, 64}}, t.mid());
    polygon(p, {{60, 52}, {70, 66}, {60, 64}}, t.mid());
    fillShape(p, body, t.primary());
    disc(p, 50, 40, 5.5, t.cutout(1.0));
    polygon(p, {{43, 67}, {57, 67}, {50, 80}}, t.accent());
}

// Two windows. In white glass the front one first clears its outline out of
// the back one.
void drawWindows(QPainter &p, const Tone &t)
{
    roundedRect(p, 20, 22, 42, 34, 6, t.mid());
    // Clears 3 units more than the front window on every side, leaving a transparent border. The
    // flat tone skips this, because there a cutout would paint a pale frame instead of erasing.
    if (t.isWhiteGlass)
        roundedRect(p, 35, 37, 48, 42, 8, t.cutout(1.0));
    roundedRect(p, 38, 40, 42, 36, 6, t.primary());
    roundedRect(p, 38, 40, 42, 8, 4, t.onPrimaryAccent());
}

void drawDock(QPainter &p, const Tone &t)
{
    roundedRect(p, 18, 62, 64, 14, 6, t.primary());
    // Three tiles of 14 units at a step of 18, centred on x = 50 like the bar and its dot.
    roundedRect(p, 25, 40, 14, 14, 4, t.mid());
    roundedRect(p, 43, 40, 14, 14, 4, t.accent());
    roundedRect(p, 61, 40, 14, 14, 4, t.mid());
    disc(p, 50, 69, 2.4, t.cutout(1.0));
}

void drawMenuBar(QPainter &p, const Tone &t)
{
    roundedRect(p, 20, 22, 60, 12, 5, t.primary());
    roundedRect(p, 30, 38, 32, 38, 6, t.mid());
    // The rows stay visible on the panel because mid() is the primary colour at a lower alpha.
    roundedRect(p, 35, 45, 22, 4, 2, t.primary());
    roundedRect(p, 35, 55, 18, 4, 2, t.primary());
    roundedRect(p, 35, 65, 22, 4, 2, t.accent());
}

void drawShell(QPainter &p, const Tone &t)
{
    // The frame goes first, as its screen fill would otherwise tint the prompt.
    displayFrame(p, t);
    polyline(p, {{32, 37}, {41, 44}, {32, 51}}, t.primary(), 4);
    line(p, {46, 52}, {60, 52}, t.accent(), 4);
}

void drawLogs(QPainter &p, const Tone &t)
{
    roundedRect(p, 22, 22, 56, 56, 8, t.soft());
    for (int i = 0; i < 4; ++i) {
        // Rows are centred on y = 32, 43, 54 and 65; each bar is 5 high and so starts 2.5 above
        // its row's centre.
        const qreal y = 32 + i * 11;
        disc(p, 31, y, 2.8, i == 2 ? t.accent() : t.mid());
        roundedRect(p, 38, y - 2.5, i % 2 ? 26 : 34, 5, 2.5, t.primary());
    }
}

void drawPorts(QPainter &p, const Tone &t)
{
    roundedRect(p, 37, 21, 7, 19, 3, t.mid());
    roundedRect(p, 56, 21, 7, 19, 3, t.mid());
    // The body starts at y = 38, two units above the prongs' lower ends, so no gap opens between
    // them.
    roundedRect(p, 29, 38, 42, 28, 7, t.primary());
    line(p, {50, 66}, {50, 79}, t.primary(), 5);
    disc(p, 50, 51, 4, t.onPrimaryAccent());
}

// Three rack units, one element in a counted loop.
void drawServer(QPainter &p, const Tone &t)
{
    for (int i = 0; i < 3; ++i) {
        // Units start at y = 22, 41.5 and 61. Each is 15 high, so lamp and slot are both centred
        // at y + 7.5.
        const qreal y = 22 + i * 19.5;
        roundedRect(p, 22, y, 56, 15, 5, t.primary());
        disc(p, 31, y + 7.5, 2.8, i == 0 ? t.accent() : t.onPrimaryAccent());
        roundedRect(p, 46, y + 6, 24, 3, 1.5, t.cutout(0.6));
    }
}

void drawCloud(QPainter &p, const Tone &t)
{
    // The parts share one path so that they fill as a single outline. fillShape()'s winding rule
    // keeps the overlaps solid; an even-odd fill would turn some of them into holes.
    QPainterPath cloud;
    cloud.addEllipse(QPointF(38, 52), 13, 13);
    cloud.addEllipse(QPointF(56, 45), 17, 17);
    cloud.addEllipse(QPointF(69, 57), 10, 10);
    cloud.addRoundedRect(QRectF(24, 52, 55, 15), 7.5, 7.5);
    fillShape(p, cloud, t.primary());
    line(p, {42, 59}, {62, 59}, t.cutout(0.7), 3);
    disc(p, 56, 45, 4, t.onPrimaryAccent());
}

void drawHub(QPainter &p, const Tone &t)
{
    // All spokes are drawn before any node, and the square comes last to cover the point where
    // they meet.
    for (const qreal angle : {45.0, 135.0, 225.0, 315.0})
        line(p, {50, 50}, polar(26, angle), t.mid(), 3.4);
    for (const qreal angle : {45.0, 135.0, 225.0, 315.0}) {
        const QPointF node = polar(26, angle);
        // The exact comparison is sound because the angle is the same literal as in the list, not
        // a computed value. 315 degrees is the upper right node.
        disc(p, node.x(), node.y(), 6, angle == 315.0 ? t.accent() : t.primary());
    }
    roundedRect(p, 40, 40, 20, 20, 5, t.primary());
}

void drawFan(QPainter &p, const Tone &t)
{
    disc(p, 50, 50, 28, t.soft());
    ring(p, 50, 50, 28, t.stroke(), 3);
    for (int i = 0; i < 3; ++i) {
        const qreal angle = i * 120.0;
        // Every point is given relative to the angle, so one blade serves all three positions. It
        // begins and ends at radius 6, where the hub disc hides the roots, and no control point
        // lies beyond 27, which keeps it inside the disc of 28.
        QPainterPath blade(polar(6, angle));
        blade.cubicTo(polar(22, angle - 20), polar(27, angle + 10), polar(20, angle + 40));
        blade.cubicTo(polar(14, angle + 40), polar(10, angle + 30), polar(6, angle + 40));
        blade.closeSubpath();
        fillShape(p, blade, t.primary());
    }
    disc(p, 50, 50, 6, t.accent());
}

void drawTemp(QPainter &p, const Tone &t)
{
    roundedRect(p, 43, 20, 14, 46, 7, t.primary());
    disc(p, 50, 66, 12, t.primary());
    roundedRect(p, 47.5, 36, 5, 30, 2.5, t.onPrimaryAccent());
    // The tube ends at the bulb's centre, so the two marks overlap. In white glass each pass
    // leaves 14 % of what was there, and the overlap about 2 %.
    disc(p, 50, 66, 6, t.onPrimaryAccent());
    line(p, {61, 30}, {67, 30}, t.mid(), 3);
    line(p, {61, 40}, {67, 40}, t.mid(), 3);
}

void drawUSB(QPainter &p, const Tone &t)
{
    line(p, {50, 30}, {50, 70}, t.primary(), 4.4);
    polygon(p, {{50, 19}, {57, 30}, {43, 30}}, t.primary());
    polyline(p, {{50, 60}, {34, 50}, {34, 42}}, t.primary(), 3.6);
    polyline(p, {{50, 54}, {66, 46}, {66, 39}}, t.mid(), 3.6);
    // The square is centred on (34, 39) and covers the left branch's end; the disc does the same
    // for the right one.
    roundedRect(p, 30, 35, 8, 8, 1.5, t.primary());
    disc(p, 66, 36, 4.4, t.accent());
    disc(p, 50, 73, 6, t.primary());
}

} // namespace

// Each case draws and returns true; the default leaves the painter untouched, which lets a caller
// try one family after another. drawFlatEmblem() asks this family last, so a code that an earlier
// family accepts never gets here.
bool ZidiEmblemArtworkSystemNet::draw(ZidiAppIdentity app, QPainter &painter, const ZidiEmblemTone &tone)
{
    using I = ZidiAppIdentity;
    switch (app.code()) {
    case I::zidiKill: drawKill(painter, tone); return true;
    case I::zidiRAM: drawRAM(painter, tone); return true;
    case I::zidiPulse: drawPulse(painter, tone); return true;
    case I::zidiDisk: drawDisk(painter, tone); return true;
    case I::zidiClean: drawClean(painter, tone); return true;
    case I::zidiBattery: drawBattery(painter, tone); return true;
    case I::zidiNet: drawNet(painter, tone); return true;
    case I::zidiWifi: drawWifi(painter, tone); return true;
    case I::zidiVPN: drawVPN(painter, tone); return true;
    case I::zidiFirewall: drawFirewall(painter, tone); return true;
    case I::zidiDNS: drawDNS(painter, tone); return true;
    case I::zidiPing: drawPing(painter, tone); return true;
    case I::zidiSpeed: drawSpeed(painter, tone); return true;
    case I::zidiShare: drawShare(painter, tone); return true;
    case I::zidiSync: drawSync(painter, tone); return true;
    case I::zidiBackup: drawBackup(painter, tone); return true;
    case I::zidiVault: drawVault(painter, tone); return true;
    case I::zidiKeys: drawKeys(painter, tone); return true;
    case I::zidiShield: drawShield(painter, tone); return true;
    case I::zidiUpdate: drawUpdate(painter, tone); return true;
    case I::zidiLauncher: drawLauncher(painter, tone); return true;
    case I::zidiWindows: drawWindows(painter, tone); return true;
    case I::zidiDock: drawDock(painter, tone); return true;
    case I::zidiMenuBar: drawMenuBar(painter, tone); return true;
    case I::zidiShell: drawShell(painter, tone); return true;
    case I::zidiLogs: drawLogs(painter, tone); return true;
    case I::zidiPorts: drawPorts(painter, tone); return true;
    case I::zidiServer: drawServer(painter, tone); return true;
    case I::zidiCloud: drawCloud(painter, tone); return true;
    case I::zidiHub: drawHub(painter, tone); return true;
    case I::zidiFan: drawFan(painter, tone); return true;
    case I::zidiTemp: drawTemp(painter, tone); return true;
    case I::zidiUSB: drawUSB(painter, tone); return true;
    default:
        return false;
    }
}
