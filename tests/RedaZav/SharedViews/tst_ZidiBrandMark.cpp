/*
 * Checks a brand mark that is either an application's emblem or a vector drawing made of three
 * pieces. The tests cover the geometry on a 64 by 64 canvas, the choice between the two forms, the
 * colours of single pixels and the scaling. Pixel tests paint the vector mark into an image and
 * compare it with gradients recomputed here, so a change to the colour stops must be made in both
 * places. A snapshot of three marks on one background covers the overall look.
 */
#include "RedaZav/SharedViews/ZidiBrandMark.h"

#include "RedaZav/Emblems/ZidiAppEmblem.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

class tst_ZidiBrandMark : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test, so the application is prepared before any
    // widget is created.
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void piecesAreClosedOctagonsInTheBox();
    void styleChoosesEmblemOrVectorMark();
    void gradientsFollowTheCanvasInEveryPiece_data();
    void gradientsFollowTheCanvasInEveryPiece();
    void halfSizeHalvesEveryCoordinate_data();
    void halfSizeHalvesEveryCoordinate();
    void marksLookRight();
};

namespace {

// Paints the vector mark alone, without a widget. A new QImage holds undefined pixels, so it is
// cleared first; alpha then tells a piece from the empty space around it.
QImage markImage(qreal side)
{
    QImage image(static_cast<int>(side), static_cast<int>(side), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ZidiBrandMark::paintVectorMark(painter, QSizeF(side, side));
    return image;
}

// One colour channel of a gradient with stops at 0, 0.55 and 1, linear between them. For red, 255
// to 238 to 195, t = 0.775 lies halfway along the second stretch and gives 216.5.
qreal channelAt(qreal t, qreal c0, qreal c55, qreal c1)
{
    return t <= 0.55 ? c0 + (c55 - c0) * t / 0.55 : c55 + (c1 - c55) * (t - 0.55) / 0.45;
}

} // namespace

void tst_ZidiBrandMark::piecesAreClosedOctagonsInTheBox()
{
    QCOMPARE(ZidiBrandMarkGeometry::allPieces().size(), 3);
    QCOMPARE(ZidiBrandMarkGeometry::allPieces().first(), ZidiBrandMarkGeometry::topRightPiece());
    QCOMPARE(ZidiBrandMarkGeometry::allPieces().last(), ZidiBrandMarkGeometry::bottomRightPiece());
    QList<QPolygonF> polygons;
    for (const QList<QPointF> &piece : ZidiBrandMarkGeometry::allPieces()) {
        QCOMPARE(piece.size(), 8);
        // QRectF::contains() accepts points on the edge, so a piece may touch the border of the
        // canvas but not cross it.
        for (const QPointF &point : piece)
            QVERIFY(QRectF(0, 0, 64, 64).contains(point));
        // QPolygonF::intersects() treats a polygon as closed, so eight points suffice without
        // repeating the first.
        polygons.append(QPolygonF(piece));
    }
    // The pieces do not overlap.
    QVERIFY(!polygons[0].intersects(polygons[1]));
    QVERIFY(!polygons[1].intersects(polygons[2]));
    QVERIFY(!polygons[0].intersects(polygons[2]));
}

void tst_ZidiBrandMark::styleChoosesEmblemOrVectorMark()
{
    // A process that cannot tell which application it is gets the suite's mark.
    QCOMPARE(ZidiBrandMarkStyle::currentApp().resolvedApp(std::nullopt), std::nullopt);
    // currentApp() follows the identity it is given, while zoredirSuite() ignores it. An empty
    // result stands for the vector mark.
    QCOMPARE(ZidiBrandMarkStyle::currentApp().resolvedApp(ZidiAppIdentity::zidiNotes),
             std::optional(ZidiAppIdentity(ZidiAppIdentity::zidiNotes)));
    QCOMPARE(ZidiBrandMarkStyle::zoredirSuite().resolvedApp(ZidiAppIdentity::zidiNotes), std::nullopt);
    // This build is VozoZodod, whatever the program is called.
    QCOMPARE(ZidiBrandMark(24, ZidiBrandMarkStyle::currentApp()).drawsVectorMark(), !ZidiAppIdentity::current());
    QVERIFY(ZidiBrandMark(24, ZidiBrandMarkStyle::zoredirSuite()).drawsVectorMark());
    const ZidiBrandMark app(24, ZidiBrandMarkStyle::app(ZidiAppIdentity::vozoZodod));
    QVERIFY(!app.drawsVectorMark());
    // The emblem is a child widget, not something the mark paints itself. The pointer must be
    // verified before it is used.
    const auto *emblem = app.findChild<ZidiAppEmblem *>();
    QVERIFY(emblem);
    QCOMPARE(emblem->app(), ZidiAppIdentity(ZidiAppIdentity::vozoZodod));
    QCOMPARE(emblem->isTemplate(), false);
    QCOMPARE(app.size(), QSize(24, 24));
}

void tst_ZidiBrandMark::gradientsFollowTheCanvasInEveryPiece_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::newRow("top right piece") << QPoint(50, 18);
    QTest::newRow("left piece") << QPoint(16, 30);
    // Here t is 95 / 128, about 0.74, the only row past the 0.55 stop and so the only one that
    // tests the second stretch of the base gradient.
    QTest::newRow("bottom right piece") << QPoint(46, 48);
    QTest::newRow("under the sheen") << QPoint(20, 44);
}

void tst_ZidiBrandMark::gradientsFollowTheCanvasInEveryPiece()
{
    QFETCH(QPoint, at);
    const QImage image = markImage(64);
    // A pixel is coloured for its centre, half a unit in from its corner.
    const QPointF p = QPointF(at) + QPointF(0.5, 0.5);
    // Base: along the diagonal from the canvas's top left to its bottom right.
    const qreal t = (p.x() + p.y()) / 128;
    // Sheen: along the other diagonal, from bottom left to top right.
    const qreal s = (p.x() + 64 - p.y()) / 128;
    // The sheen peaks at 0.55 in the middle of its diagonal and fades to nothing 0.2 to either
    // side. Pixel (46, 48) has s = 62 / 128, about 0.484, and a sheen of about 0.51.
    const qreal sheen = s <= 0.3 || s >= 0.7 ? 0 : 0.55 * (1 - std::abs(s - 0.5) / 0.2);
    const QColor pixel = image.pixelColor(at);
    QCOMPARE(pixel.alpha(), 255);
    const qreal expected[3] = {channelAt(t, 255, 238, 195), channelAt(t, 255, 241, 202), channelAt(t, 255, 246, 216)};
    const int actual[3] = {pixel.red(), pixel.green(), pixel.blue()};
    for (int c = 0; c < 3; ++c) {
        // The sheen is white laid over the base. At (46, 48) the base red of about 220 rises to
        // about 238.
        const qreal value = expected[c] * (1 - sheen) + 255 * sheen;
        QVERIFY2(std::abs(actual[c] - value) <= 4,
                 qPrintable(QStringLiteral("channel %1: %2, expected %3").arg(c).arg(actual[c]).arg(value)));
    }
}

void tst_ZidiBrandMark::halfSizeHalvesEveryCoordinate_data()
{
    // All coordinates are even, so halving them is exact: (50, 18) on the large image becomes (25,
    // 9) on the small one.
    QTest::addColumn<QPoint>("at64");
    QTest::newRow("inside the top right piece") << QPoint(50, 18);
    QTest::newRow("inside the left piece") << QPoint(16, 30);
    QTest::newRow("inside the bottom right piece") << QPoint(46, 48);
    QTest::newRow("gap between the pieces") << QPoint(28, 32);
    QTest::newRow("corner outside every piece") << QPoint(2, 2);
}

void tst_ZidiBrandMark::halfSizeHalvesEveryCoordinate()
{
    QFETCH(QPoint, at64);
    const QImage large = markImage(64);
    const QImage small = markImage(32);
    const QColor big = large.pixelColor(at64);
    const QColor half = small.pixelColor(at64 / 2);
    // Asks only whether both pixels are mostly covered or mostly empty, so softened edges may
    // differ in exact alpha.
    QCOMPARE(half.alpha() > 128, big.alpha() > 128);
    // Colour means something only where both pixels are opaque. One small pixel spans four large
    // ones, so the gradient is sampled at a slightly different spot and a small difference is
    // allowed.
    if (big.alpha() == 255 && half.alpha() == 255)
        QVERIFY(std::abs(big.red() - half.red()) <= 8);
}

void tst_ZidiBrandMark::marksLookRight()
{
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *row = new QHBoxLayout(&ground);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new ZidiBrandMark(64, ZidiBrandMarkStyle::zoredirSuite()), 0, Qt::AlignTop);
    row->addWidget(new ZidiBrandMark(32, ZidiBrandMarkStyle::currentApp()), 0, Qt::AlignTop);
    row->addWidget(new ZidiBrandMark(24, ZidiBrandMarkStyle::app(ZidiAppIdentity::vozoZodod)), 0, Qt::AlignTop);
    row->addStretch();
    // The height is the tallest mark plus both margins, 12 + 64 + 12 = 88. The stretch takes the
    // spare width and keeps the marks together at the left.
    ground.resize(200, 88);
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("marks"));
}

QTEST_MAIN(tst_ZidiBrandMark)
#include "tst_ZidiBrandMark.moc"
