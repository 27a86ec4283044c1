/*
 * Paints the emblem of one productivity application, chosen by its code, and reports whether there
 * was one to paint. The single entry point at the end passes the painter and tone on to one local
 * function per application. Each of these places flat shapes at fixed coordinates on a grid
 * centred on (50, 50), from back to front, so that marks and cutouts land on a body already
 * painted. Nothing is remembered between calls.
 */
#include "ZidiEmblemArtworkProductivity.h"

#include "RedaZav/Emblems/ZidiFlatDraw.h"

#include <QPainter>

#include <cmath>

using namespace ZidiFlatDraw;

namespace {

using Tone = ZidiEmblemTone;

void drawFocus(QPainter &p, const Tone &t)
{
    disc(p, 50, 50, 27, t.soft());
    // The ring shares the soft disc's radius 27, so it outlines that disc's edge.
    ring(p, 50, 50, 27, t.primary(), 4);
    disc(p, 50, 50, 15, t.primary());
    disc(p, 50, 50, 6, t.onPrimaryAccent());
}

void drawTask(QPainter &p, const Tone &t)
{
    roundedRect(p, 24, 22, 52, 56, 8, t.primary());
    for (int i = 0; i < 3; ++i) {
        // Rows are centred on y 35, 48 and 61. The tick and the 4-high bar are both placed
        // relative to y, so a row moves as one; only the first tick is accented.
        const qreal y = 35 + i * 13;
        polyline(p, {{31, y}, {34.5, y + 3.5}, {40, y - 3}}, i == 0 ? t.onPrimaryAccent() : t.cutout(0.9), 3.4);
        roundedRect(p, 45, y - 2, 24, 4, 2, t.cutout(0.6));
    }
}

void drawNotes(QPainter &p, const Tone &t)
{
    roundedRect(p, 26, 20, 48, 60, 7, t.primary());
    // The strip has the body's left edge and width, so it reads as the sheet's top; a change to
    // one needs the other.
    roundedRect(p, 26, 20, 48, 12, 6, t.mid());
    roundedRect(p, 33, 42, 34, 4, 2, t.cutout(0.7));
    roundedRect(p, 33, 52, 28, 4, 2, t.cutout(0.7));
    roundedRect(p, 33, 62, 18, 4, 2, t.cutout(0.7));
}

void drawMail(QPainter &p, const Tone &t)
{
    roundedRect(p, 21, 30, 58, 40, 6, t.primary());
    polyline(p, {{25, 35}, {50, 54}, {75, 35}}, t.cutout(1.0), 4);
    // Centred on the envelope's top edge at y 30 and painted last, so half of the dot stands out
    // above the body.
    disc(p, 72, 30, 5.5, t.accent());
}

void drawCalendar(QPainter &p, const Tone &t)
{
    roundedRect(p, 23, 26, 54, 52, 8, t.primary());
    roundedRect(p, 23, 26, 54, 13, 6, t.mid());
    line(p, {36, 21}, {36, 31}, t.primary(), 4.4);
    line(p, {64, 21}, {64, 31}, t.primary(), 4.4);
    // Cells start at x 30, 44.5 and 59 and at y 46 and 59. The marked day is the last one, at (59,
    // 59).
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            roundedRect(p, 30 + column * 14.5, 46 + row * 13, 10, 9, 2,
                        row == 1 && column == 2 ? t.onPrimaryAccent() : t.cutout(0.75));
}

void drawDocs(QPainter &p, const Tone &t)
{
    roundedRect(p, 28, 20, 44, 60, 6, t.primary());
    roundedRect(p, 35, 30, 20, 5, 2.5, t.onPrimaryAccent());
    roundedRect(p, 35, 42, 30, 4, 2, t.cutout(0.65));
    roundedRect(p, 35, 51, 30, 4, 2, t.cutout(0.65));
    roundedRect(p, 35, 60, 22, 4, 2, t.cutout(0.65));
}

void drawSheets(QPainter &p, const Tone &t)
{
    roundedRect(p, 22, 24, 56, 52, 7, t.primary());
    // The rules stop 2 units short of the body's edges, so the outline stays unbroken.
    line(p, {40.5, 26}, {40.5, 74}, t.cutout(1.0), 2);
    line(p, {59.5, 26}, {59.5, 74}, t.cutout(1.0), 2);
    line(p, {24, 41.5}, {76, 41.5}, t.cutout(1.0), 2);
    line(p, {24, 58.5}, {76, 58.5}, t.cutout(1.0), 2);
    // Fills the middle cell. The 2-wide rules leave x 41.5 to 58.5 and y 42.5 to 57.5 free, so the
    // fill keeps a margin of 1.5 all round.
    roundedRect(p, 43, 44, 14, 12, 2, t.accent());
}

void drawSlides(QPainter &p, const Tone &t)
{
    roundedRect(p, 20, 24, 60, 38, 6, t.primary());
    line(p, {50, 62}, {50, 75}, t.primary(), 4);
    line(p, {39, 76}, {61, 76}, t.primary(), 4);
    // The three bars share a baseline at y 55 (44 + 11, 36 + 19, 40 + 15); a new height needs a
    // new top.
    roundedRect(p, 30, 44, 7, 11, 2, t.cutout(0.8));
    roundedRect(p, 41, 36, 7, 19, 2, t.cutout(0.8));
    roundedRect(p, 52, 40, 7, 15, 2, t.onPrimaryAccent());
}

void drawClip(QPainter &p, const Tone &t)
{
    roundedRect(p, 26, 24, 48, 56, 7, t.primary());
    // Runs from y 19 to 30, across the board's top edge at 24, so it seems to grip the board.
    roundedRect(p, 39, 19, 22, 11, 4, t.mid());
    roundedRect(p, 34, 42, 32, 4, 2, t.cutout(0.7));
    roundedRect(p, 34, 53, 24, 4, 2, t.cutout(0.7));
    disc(p, 62, 66, 4, t.onPrimaryAccent());
}

void drawSnippets(QPainter &p, const Tone &t)
{
    polyline(p, {{41, 24}, {35, 28}, {35, 45}, {28, 50}, {35, 55}, {35, 72}, {41, 76}}, t.primary(), 4.6);
    // Mirrors the left brace about x 50: every x here is 100 minus its partner, such as 28 and 72.
    polyline(p, {{59, 24}, {65, 28}, {65, 45}, {72, 50}, {65, 55}, {65, 72}, {59, 76}}, t.primary(), 4.6);
    disc(p, 50, 50, 4.4, t.accent());
}

void drawTodo(QPainter &p, const Tone &t)
{
    for (int i = 0; i < 3; ++i) {
        const qreal y = 31 + i * 19;
        // The first entry looks finished, with a filled accent dot and a dimmer bar; the others
        // have open rings. Rows are centred on y 31, 50 and 69, and the middle bar is shorter, 26
        // instead of 34.
        if (i == 0)
            disc(p, 31, y, 6, t.accent());
        else
            ring(p, 31, y, 5.5, t.primary(), 3.4);
        roundedRect(p, 43, y - 3, i == 1 ? 26 : 34, 6, 3, i == 0 ? t.mid() : t.primary());
    }
}

void drawTimer(QPainter &p, const Tone &t)
{
    roundedRect(p, 44, 19, 12, 7, 2.5, t.primary());
    disc(p, 50, 54, 24, t.primary());
    line(p, {50, 54}, {50, 38}, t.cutout(1.0), 4);
    line(p, {50, 54}, {60, 60}, t.cutout(0.7), 3.4);
    // The hub comes last to cover the point where both hands meet.
    disc(p, 50, 54, 3.4, t.onPrimaryAccent());
}

void drawHabit(QPainter &p, const Tone &t)
{
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // An even sum of row and column counts as done, which gives a checkerboard. The last
            // cell (2 + 2 = 4) would be done as well, so the colour choice below tests `today`
            // first.
            const bool done = (row + column) % 2 == 0;
            const bool today = row == 2 && column == 2;
            disc(p, 30 + column * 20, 30 + row * 20, 7, today ? t.accent() : done ? t.primary() : t.mid());
        }
    }
}

void drawJournal(QPainter &p, const Tone &t)
{
    roundedRect(p, 27, 20, 46, 60, 6, t.primary());
    roundedRect(p, 27, 20, 9, 60, 4, t.mid());
    // A ribbon hanging from the cover's top edge at y 20; the point (62.5, 33.5) cuts the notch
    // into its lower end.
    polygon(p, {{58, 20}, {67, 20}, {67, 38}, {62.5, 33.5}, {58, 38}}, t.accent());
    roundedRect(p, 42, 48, 22, 4, 2, t.cutout(0.6));
}

void drawReader(QPainter &p, const Tone &t)
{
    polygon(p, {{21, 28}, {48, 33}, {48, 75}, {21, 70}}, t.primary());
    // Mirrors the left page about x 50 (21 and 79, 48 and 52), leaving a gap of 4 for the spine.
    polygon(p, {{79, 28}, {52, 33}, {52, 75}, {79, 70}}, t.mid());
    line(p, {27, 42}, {42, 45}, t.cutout(0.7), 2.6);
    line(p, {27, 52}, {42, 55}, t.cutout(0.7), 2.6);
    disc(p, 65, 48, 4, t.accent());
}

void drawBooks(QPainter &p, const Tone &t)
{
    // All three spines stand on y 76: 26 + 50, 21 + 55 and 30 + 46.
    roundedRect(p, 23, 26, 13, 50, 3, t.primary());
    roundedRect(p, 39, 21, 13, 55, 3, t.mid());
    roundedRect(p, 55, 30, 13, 46, 3, t.primary());
    roundedRect(p, 55, 40, 13, 5, 1, t.onPrimaryAccent());
    roundedRect(p, 23, 34, 13, 3, 1, t.cutout(0.6));
}

void drawContacts(QPainter &p, const Tone &t)
{
    disc(p, 50, 37, 12, t.primary());
    // Radius 12 is half the height, giving a pill shape. It starts at y 54, 5 below the head's
    // lowest point at 49.
    roundedRect(p, 28, 54, 44, 24, 12, t.primary());
    disc(p, 68, 30, 5, t.accent());
}

void drawPlanner(QPainter &p, const Tone &t)
{
    roundedRect(p, 22, 28, 32, 8, 4, t.primary());
    roundedRect(p, 36, 43, 38, 8, 4, t.mid());
    roundedRect(p, 28, 58, 26, 8, 4, t.primary());
    // Painted last because it crosses the middle bar, which runs from x 36 to 74; the other two
    // end at 54.
    line(p, {60, 23}, {60, 77}, t.accent(), 2.2);
}

void drawKanban(QPainter &p, const Tone &t)
{
    // Columns are 17 wide with gaps of 3.5 (21 + 17 + 3.5 = 41.5). They share a top edge, and
    // their cards sit 3 units in from the left.
    roundedRect(p, 21, 23, 17, 54, 4, t.primary());
    roundedRect(p, 41.5, 23, 17, 40, 4, t.primary());
    roundedRect(p, 62, 23, 17, 28, 4, t.primary());
    roundedRect(p, 24, 27, 11, 9, 2, t.cutout(0.6));
    roundedRect(p, 44.5, 27, 11, 9, 2, t.onPrimaryAccent());
    roundedRect(p, 65, 27, 11, 9, 2, t.cutout(0.6));
}

// Six spokes from a centre node to nodes on a circle.
void drawMindMap(QPainter &p, const Tone &t)
{
    static constexpr qreal angles[] = {-90, -30, 25, 90, 150, 205};
    // All spokes are painted before the nodes, so the nodes and the centre disc cover their ends.
    for (const qreal angle : angles)
        line(p, {50, 50}, polar(23.5, angle), t.mid(), 3);
    for (const qreal angle : angles) {
        const QPointF node = polar(23.5, angle);
        // The accent depends on an exact match with the table's 25; changing that entry alone
        // would leave no node accented.
        disc(p, node.x(), node.y(), 5, angle == 25 ? t.accent() : t.primary());
    }
    disc(p, 50, 50, 9.5, t.primary());
}

void drawForms(QPainter &p, const Tone &t)
{
    roundedRect(p, 26, 20, 48, 60, 7, t.primary());
    roundedRect(p, 32, 29, 36, 8, 2, t.cutout(0.8));
    roundedRect(p, 32, 43, 36, 8, 2, t.cutout(0.8));
    // The box spans y 58 to 66 and its label 60 to 64, so both are centred on 62.
    roundedRect(p, 32, 58, 8, 8, 2, t.onPrimaryAccent());
    roundedRect(p, 44, 60, 20, 4, 2, t.cutout(0.6));
}

void drawInvoice(QPainter &p, const Tone &t)
{
    // The lower edge is a zigzag in steps of 5.5 along x, alternating between y 78 and 74, like
    // torn paper.
    polygon(p, {{28, 20}, {72, 20}, {72, 78}, {66.5, 74}, {61, 78}, {55.5, 74}, {50, 78}, {44.5, 74}, {39, 78},
                {33.5, 74}, {28, 78}},
            t.primary());
    roundedRect(p, 35, 30, 18, 4, 2, t.cutout(0.7));
    roundedRect(p, 35, 40, 30, 4, 2, t.cutout(0.7));
    roundedRect(p, 35, 50, 30, 4, 2, t.cutout(0.7));
    disc(p, 60, 62, 5, t.onPrimaryAccent());
}

void drawBudget(QPainter &p, const Tone &t)
{
    disc(p, 50, 50, 26, t.primary());
    QPainterPath slice(QPointF(50, 50));
    // Qt measures from three o'clock with positive angles anticlockwise: this starts at the top
    // and sweeps 110° clockwise, ending 20° below three o'clock. The rectangle bounds the disc of
    // radius 26, so the slice meets its rim.
    slice.arcTo(QRectF(24, 24, 52, 52), 90, -110);
    slice.closeSubpath();
    fillShape(p, slice, t.onPrimaryAccent());
    // Clears the middle after the slice is painted, so the hole also removes the slice's point.
    disc(p, 50, 50, 9, t.cutout(1.0));
}

void drawPdf(QPainter &p, const Tone &t)
{
    roundedRect(p, 28, 20, 46, 60, 6, t.primary());
    // The label sticks out 7 units to the left of the page. Its span, y 46 to 62, lies between the
    // two text lines at 30 and 68.
    roundedRect(p, 21, 46, 40, 16, 4, t.accent());
    roundedRect(p, 36, 30, 26, 4, 2, t.cutout(0.6));
    roundedRect(p, 36, 68, 26, 4, 2, t.cutout(0.6));
}

void drawScan(QPainter &p, const Tone &t)
{
    roundedRect(p, 27, 27, 46, 46, 6, t.soft());
    // The four corner brackets lie on a square from 22 to 78, 5 units outside the soft area.
    polyline(p, {{22, 34}, {22, 22}, {34, 22}}, t.primary(), 4.6);
    polyline(p, {{66, 22}, {78, 22}, {78, 34}}, t.primary(), 4.6);
    polyline(p, {{78, 66}, {78, 78}, {66, 78}}, t.primary(), 4.6);
    polyline(p, {{34, 78}, {22, 78}, {22, 66}}, t.primary(), 4.6);
    roundedRect(p, 24, 48, 52, 4, 2, t.accent());
}

// Two speech bubbles. In white glass the front one first clears a channel in
// the back one, so the overlap does not add up to a brighter patch.
void drawTranslate(QPainter &p, const Tone &t)
{
    roundedRect(p, 20, 22, 38, 28, 7, t.primary());
    // The tail starts at y 48, 2 above the bubble's lower edge, so the two shapes join without a
    // seam.
    polygon(p, {{28, 48}, {28, 58}, {38, 48}}, t.primary());
    if (t.isWhiteGlass)
        roundedRect(p, 39, 43, 44, 34, 10, t.cutout(1.0));
    roundedRect(p, 42, 46, 38, 28, 7, t.isWhiteGlass ? t.mid() : t.accent());
    roundedRect(p, 28, 33, 22, 4, 2, t.cutout(0.8));
    roundedRect(p, 50, 57, 22, 4, 2, t.isWhiteGlass ? t.cutout(0.8) : t.primaryAlpha(0.65));
}

// A pencil, drawn level and turned by −45° about the centre.
void drawDraft(QPainter &p, const Tone &t)
{
    // Without the save and restore, the shifted and turned coordinates would carry over into
    // whatever is painted next.
    p.save();
    p.translate(50, 50);
    p.rotate(-45);
    roundedRect(p, -24, -7, 38, 14, 3, t.primary());
    // The tip at (28, 0) ends up at about (69.8, 30.2), so the pencil points to the upper right.
    polygon(p, {{14, -7}, {28, 0}, {14, 7}}, t.mid());
    // Overlaps the body by 1 unit (-30 + 7 = -23 against -24), which hides the joint.
    roundedRect(p, -30, -7, 7, 14, 2, t.accent());
    line(p, {-18, 0}, {10, 0}, t.cutout(0.6), 2);
    p.restore();
}

} // namespace

// The painter is left untouched when the result is false. A new emblem needs both its function and
// a case here.
bool ZidiEmblemArtworkProductivity::draw(ZidiAppIdentity app, QPainter &painter, const ZidiEmblemTone &tone)
{
    using I = ZidiAppIdentity;
    switch (app.code()) {
    case I::zidiFocus: drawFocus(painter, tone); return true;
    case I::zidiTask: drawTask(painter, tone); return true;
    case I::zidiNotes: drawNotes(painter, tone); return true;
    case I::zidiMail: drawMail(painter, tone); return true;
    case I::zidiCalendar: drawCalendar(painter, tone); return true;
    case I::zidiDocs: drawDocs(painter, tone); return true;
    case I::zidiSheets: drawSheets(painter, tone); return true;
    case I::zidiSlides: drawSlides(painter, tone); return true;
    case I::zidiClip: drawClip(painter, tone); return true;
    case I::zidiSnippets: drawSnippets(painter, tone); return true;
    case I::zidiTodo: drawTodo(painter, tone); return true;
    case I::zidiTimer: drawTimer(painter, tone); return true;
    case I::zidiHabit: drawHabit(painter, tone); return true;
    case I::zidiJournal: drawJournal(painter, tone); return true;
    case I::zidiReader: drawReader(painter, tone); return true;
    case I::zidiBooks: drawBooks(painter, tone); return true;
    case I::zidiContacts: drawContacts(painter, tone); return true;
    case I::zidiPlanner: drawPlanner(painter, tone); return true;
    case I::zidiKanban: drawKanban(painter, tone); return true;
    case I::zidiMindMap: drawMindMap(painter, tone); return true;
    case I::zidiForms: drawForms(painter, tone); return true;
    case I::zidiInvoice: drawInvoice(painter, tone); return true;
    case I::zidiBudget: drawBudget(painter, tone); return true;
    case I::zidiPdf: drawPdf(painter, tone); return true;
    case I::zidiScan: drawScan(painter, tone); return true;
    case I::zidiTranslate: drawTranslate(painter, tone); return true;
    case I::zidiDraft: drawDraft(painter, tone); return true;
    default:
        return false;
    }
}
