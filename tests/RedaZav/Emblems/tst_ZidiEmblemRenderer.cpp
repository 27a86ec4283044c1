/*
 * Checks emblem drawing from single shapes up to the finished widget. Probes read the alpha of
 * rendered bitmaps at points of the design space, whose centre (50, 50) falls on the middle of the
 * image. Other tests cover the tones' erasing paints, the limits on size and scale, the shared
 * image cache, PNG output and a snapshot of all emblems. The cache is common to the whole process,
 * so it is emptied before each test; the counts checked here depend on that.
 */
#include "RedaZav/Emblems/ZidiAppEmblem.h"
#include "RedaZav/Emblems/ZidiEmblemRenderer.h"
#include "RedaZav/Emblems/ZidiFlatDraw.h"

#include "tests/support/ZidiViewSnapshot.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// At 300 pixels one design unit is 300 * 0.88 / 60 = 4.4 pixels, wide enough for a probe to hit
// narrow gaps.
constexpr int probeSize = 300;

// Alpha (0–255) at a point of the design space in a probeSize rendering.
int alphaAt(const QImage &image, qreal x, qreal y)
{
    // Sixty design units fill 88 % of the image. The point (50, 38) at 300 pixels lands on x = 150
    // and y = 150 - 12 * 4.4 = 97.2, so pixel (150, 97) is read.
    const qreal k = image.width() * 0.88 / 60.0;
    const QPoint pixel(int(std::floor(image.width() / 2.0 + (x - 50) * k)),
                       int(std::floor(image.height() / 2.0 + (y - 50) * k)));
    return qAlpha(image.pixel(pixel));
}

// Every emblem, in white glass on a dark ground and in a flat tone on a
// light ground, twelve to a row.
QImage emblemSheet()
{
    constexpr int cell = 56;
    constexpr int columns = 12;
    // Rounds up so that a partly filled last row gets its space: 76 emblems give (76 + 11) / 12 =
    // 7 rows.
    const int rows = (ZidiAppIdentity::count + columns - 1) / columns;
    QImage sheet(columns * cell, 2 * rows * cell, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    // A new QImage holds undefined pixels. The two fills together cover the whole sheet, which
    // keeps the snapshot repeatable.
    painter.fillRect(0, 0, sheet.width(), rows * cell, QColor(0x2b, 0x31, 0x40));
    painter.fillRect(0, rows * cell, sheet.width(), rows * cell, QColor(0xf4, 0xf6, 0xfa));
    const ZidiEmblemTone flat = ZidiEmblemTone::flatLight(QColor(0x3a, 0x5b, 0xd9), QColor(0xf0, 0x8a, 0x24));
    const QList<ZidiAppIdentity> apps = ZidiAppIdentity::allCases();
    for (int i = 0; i < apps.size(); ++i) {
        // Leaves 4 pixels free on each side of the 48-pixel drawing. Emblem 13 is in column 1 of
        // row 1 and starts at (60, 60).
        const QPoint origin((i % columns) * cell + 4, (i / columns) * cell + 4);
        painter.drawImage(origin, ZidiEmblemRenderer::render(apps.at(i), cell - 8));
        // The same grid again, moved down by the height of the dark half.
        painter.drawImage(origin + QPoint(0, rows * cell), ZidiEmblemRenderer::render(apps.at(i), cell - 8, flat));
    }
    return sheet;
}

} // namespace

// Lets the paint travel through a QVariant, which the test data table needs for its paint column.
Q_DECLARE_METATYPE(ZidiFlatPaint)

class tst_ZidiEmblemRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Tests that count cached images or compare cache keys rely on starting from an empty cache.
    void init() { ZidiEmblemRenderer::clearCache(); }

    void vozoZododProbes_data()
    {
        QTest::addColumn<qreal>("x");
        QTest::addColumn<qreal>("y");
        // The expected opacity from 0 to 1. The rows with 0 guard the gaps between shapes, where a
        // part grown too large would show first.
        QTest::addColumn<qreal>("alpha");

        QTest::newRow("capsule") << 50.0 << 38.0 << 0.98;
        QTest::newRow("holder, lower right, below the capsule") << 60.6 << 56.6 << 0.46;
        QTest::newRow("holder bottom meets the stem") << 50.0 << 61.0 << 0.98;
        QTest::newRow("no holder above the capsule's middle") << 60.6 << 35.4 << 0.0;
        QTest::newRow("stem") << 50.0 << 67.0 << 0.98;
        QTest::newRow("base") << 42.0 << 73.0 << 0.98;
        QTest::newRow("left bar") << 25.4 << 46.0 << 0.72;
        QTest::newRow("right bar") << 74.6 << 46.0 << 0.72;
        QTest::newRow("gap between bar and holder") << 31.0 << 46.0 << 0.0;
        QTest::newRow("gap between capsule and holder") << 50.0 << 56.5 << 0.0;
        QTest::newRow("outside the base") << 64.0 << 73.0 << 0.0;
    }

    void vozoZododProbes()
    {
        QFETCH(qreal, x);
        QFETCH(qreal, y);
        QFETCH(qreal, alpha);
        const QImage image = ZidiEmblemRenderer::render(ZidiAppIdentity::vozoZodod, probeSize);
        // Allows 3 steps of 255 for rounding: 0.46 is expected as 117 and passes from 114 to 120.
        QVERIFY(qAbs(alphaAt(image, x, y) - qRound(alpha * 255)) <= 3);
    }

    void vozoZododIgnoresTheToneFlag()
    {
        ZidiEmblemTone glass = ZidiEmblemTone::whiteGlass();
        ZidiEmblemTone flagless = glass;
        // Changes the flag alone and keeps the colours, so a difference between the two renderings
        // could come from nothing else.
        flagless.isWhiteGlass = false;
        // Only the roles that differ by flag (none used here) could change it.
        QCOMPARE(ZidiEmblemRenderer::render(ZidiAppIdentity::vozoZodod, 64, flagless),
                 ZidiEmblemRenderer::render(ZidiAppIdentity::vozoZodod, 64, glass));
    }

    void erasingRoles_data()
    {
        QTest::addColumn<ZidiFlatPaint>("paint");
        QTest::addColumn<int>("remainingAlpha");

        const ZidiEmblemTone &glass = ZidiEmblemTone::whiteGlass();
        // What remains of an opaque white ground: 255 * 0.425 = 108.4, so 108.
        QTest::newRow("cutout 0.5 erases 0.575") << glass.cutout(0.5) << qRound(255 * 0.425);
        // The floor decides here. Erasing 0.55 leaves 255 * 0.45 = 114.75, so 115.
        QTest::newRow("cutout 0.2 erases at least 0.55") << glass.cutout(0.2) << qRound(255 * 0.45);
        QTest::newRow("cutout 1.0 erases all") << glass.cutout(1.0) << 0;
        QTest::newRow("onPrimaryAccent leaves 14 %") << glass.onPrimaryAccent() << qRound(255 * 0.14);
        // Painting over an opaque ground cannot lower its alpha, whatever the paint's own opacity,
        // so 255 tells painting from erasing.
        QTest::newRow("mid paints, it does not erase") << glass.mid() << 255;
    }

    void erasingRoles()
    {
        QFETCH(ZidiFlatPaint, paint);
        QFETCH(int, remainingAlpha);
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The opaque white square is the ground to erase from. Radius 0 makes both shapes cover
        // the whole image, so the pixel read later is free of edge smoothing.
        ZidiFlatDraw::roundedRect(painter, 0, 0, 8, 8, 0, ZidiFlatPaint::ofColor(Qt::white));
        ZidiFlatDraw::roundedRect(painter, 0, 0, 8, 8, 0, paint);
        // The state is restored after every shape.
        QCOMPARE(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
        // The painter must be finished before the image is read.
        painter.end();
        QVERIFY(qAbs(qAlpha(image.pixel(4, 4)) - remainingAlpha) <= 2);
    }

    void flatToneDetailsArePale()
    {
        const ZidiEmblemTone flat = ZidiEmblemTone::flatLight(QColor(200, 40, 40), QColor(20, 90, 200));
        const ZidiFlatPaint hole = flat.cutout(1.0);
        // In a flat tone a cutout is an ordinary pale colour and leaves no hole, unlike the white
        // glass cutouts in erasingRoles_data().
        QCOMPARE(hole.kind, ZidiFlatPaint::Kind::color);
        QCOMPARE(hole.color.rgb(), qRgb(238, 241, 247));
        QCOMPARE(flat.onPrimaryAccent().color, QColor(20, 90, 200));
        QVERIFY(qAbs(flat.soft().color.alphaF() - 0.11f) < 0.001f);
        QVERIFY(qAbs(ZidiEmblemTone::whiteGlass().soft().color.alphaF() - 0.16f) < 0.001f);
    }

    void roundedRectRadius()
    {
        // The radius of 2.6 is limited to half the shorter side, 1.5. The corner's centre is then
        // (1.5, 1.5), and (0.2, 0.2) lies 1.84 away from it.
        const QPainterPath capsule = ZidiFlatDraw::roundedRectPath(QRectF(0, 0, 5.2, 3), 2.6);
        // With radius 1.5 the corner point (0.2, 0.2) lies outside the shape.
        QVERIFY(!capsule.contains(QPointF(0.2, 0.2)));
        QVERIFY(capsule.contains(QPointF(1.5, 0.2)));
        // A rectangle without height must give an empty path, even with a radius asked for.
        QVERIFY(ZidiFlatDraw::roundedRectPath(QRectF(0, 0, 5.2, 0), 2.6).boundingRect().isEmpty());
    }

    void sizes_data()
    {
        QTest::addColumn<qreal>("pointSize");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<qreal>("points");

        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        const qreal infinity = std::numeric_limits<qreal>::infinity();
        QTest::newRow("4 pt at 2: raised to 10 pt") << 4.0 << 2.0 << 20 << 10.0;
        // Two lower limits apply in turn: 6 points become 10, and the resulting 10 pixels become
        // 16. The image still measures 10 points, so its device pixel ratio is 1.6.
        QTest::newRow("6 pt at 1: 10 px raised to 16") << 6.0 << 1.0 << 16 << 10.0;
        QTest::newRow("10.25 pt at 2: 20.5 rounds up") << 10.25 << 2.0 << 21 << 10.25;
        QTest::newRow("scale 0.5 is 1") << 20.0 << 0.5 << 20 << 20.0;
        QTest::newRow("scale 5 is 3") << 20.0 << 5.0 << 60 << 20.0;
        // NaN fails every ordered comparison, so its outcome has to be pinned down: a scale ends
        // at the upper limit, a point size at the lower one.
        QTest::newRow("scale NaN is 3") << 20.0 << nan << 60 << 20.0;
        QTest::newRow("point size NaN is 10") << nan << 2.0 << 20 << 10.0;
        QTest::newRow("infinite point size is 10") << infinity << 2.0 << 20 << 10.0;
        // The pixel limit holds even though the point size itself is not cut.
        QTest::newRow("1e9 pt stops at 4096 px") << 1e9 << 2.0 << 4096 << 1e9;
    }

    void sizes()
    {
        QFETCH(qreal, pointSize);
        QFETCH(qreal, scale);
        QFETCH(int, pixels);
        QFETCH(qreal, points);
        QCOMPARE(ZidiEmblemRenderer::pixelSize(pointSize, scale), pixels);
        // Larger sizes are checked by number alone, which spares drawing the 4096-pixel image.
        if (pixels > 64)
            return;
        const ZidiEmblemImage emblem = ZidiEmblemRenderer::image(ZidiAppIdentity::vozoZodod, pointSize, scale, false);
        QCOMPARE(emblem.image.size(), QSize(pixels, pixels));
        QCOMPARE(emblem.image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(emblem.image.deviceIndependentSize(), QSizeF(points, points));
        // The key holds pixels and not points, so requests that differ in points and scale can
        // meet in one entry.
        QCOMPARE(ZidiEmblemRenderer::cacheKey(ZidiAppIdentity::vozoZodod, pixels, false),
                 QStringLiteral("vozozodod_%1_glass").arg(pixels));
    }

    void cacheSharesOnePixelSize()
    {
        const ZidiEmblemImage first = ZidiEmblemRenderer::image(ZidiAppIdentity::vozoZodod, 20, 2, false);
        // 20 points at 2 and 40 points at 1 are both 40 pixels, so this finds the entry made by
        // the first call.
        const ZidiEmblemImage second = ZidiEmblemRenderer::image(ZidiAppIdentity::vozoZodod, 40, 1, false);
        QCOMPARE(second.image.cacheKey(), first.image.cacheKey());
        // The shared image keeps the ratio of 2 it was stored with, so the second caller gets 20
        // points and not the 40 it asked for. Callers that lay out by the image's own size must
        // expect this.
        QCOMPARE(second.image.deviceIndependentSize(), QSizeF(20, 20));
        QCOMPARE(ZidiEmblemRenderer::cachedImageCount(), 1);

        const ZidiEmblemImage templated = ZidiEmblemRenderer::image(ZidiAppIdentity::vozoZodod, 20, 2, true);
        QVERIFY(templated.isTemplate);
        QVERIFY(!first.isTemplate);
        // The template has an entry of its own but the same pixels; the flag alone tells a user to
        // recolour it.
        QCOMPARE(templated.image, first.image);
        QCOMPARE(ZidiEmblemRenderer::cachedImageCount(), 2);
    }

    void evictedEntryIsDrawnAgain()
    {
        // 8 points are raised to 10, so this is the 20-pixel entry. Keeping the key and not the
        // image is enough, as Qt gives new image data a new key.
        const qint64 firstKey = ZidiEmblemRenderer::image(ZidiAppIdentity::zidiMail, 8, 2, false).image.cacheKey();
        // 256 other pixel sizes (not 20) push the first one out.
        for (int pixels = 21; pixels < 21 + ZidiEmblemRenderer::cacheEntryLimit; ++pixels)
            ZidiEmblemRenderer::image(ZidiAppIdentity::zidiMail, pixels, 1, false);
        // The sizes 21 to 276 take about 27 MiB together, well below the memory limit, so it is
        // the entry limit that evicts here.
        QCOMPARE(ZidiEmblemRenderer::cachedImageCount(), ZidiEmblemRenderer::cacheEntryLimit);
        const ZidiEmblemImage again = ZidiEmblemRenderer::image(ZidiAppIdentity::zidiMail, 8, 2, false);
        QVERIFY(again.image.cacheKey() != firstKey);
        QCOMPARE(again.image.size(), QSize(20, 20));
    }

    void cacheStaysUnder64MiB()
    {
        // Two 4096-pixel emblems are 128 MiB: only the newer one stays.
        ZidiEmblemRenderer::image(ZidiAppIdentity::zidiMail, 2048, 2, false);
        // Each image takes 4096 * 4096 * 4 bytes, exactly 64 MiB. One alone may stay, while the
        // second pushes the first out.
        ZidiEmblemRenderer::image(ZidiAppIdentity::zidiNotes, 2048, 2, false);
        QCOMPARE(ZidiEmblemRenderer::cachedImageCount(), 1);
    }

    void sameImageFromSeveralThreads()
    {
        std::vector<std::thread> threads;
        // All four slots exist before the threads start. Each thread writes to its own, so the
        // vector is neither resized nor shared element by element.
        std::vector<QImage> results(4);
        for (int i = 0; i < 4; ++i) {
            // The index is captured by value because the loop variable changes while the threads
            // run.
            threads.emplace_back([&results, i] {
                for (int round = 0; round < 20; ++round)
                    results[size_t(i)] = ZidiEmblemRenderer::image(ZidiAppIdentity::zidiCloud, 24, 2, false).image;
            });
        }
        // The results may be read only after every thread has ended.
        for (std::thread &thread : threads)
            thread.join();
        for (const QImage &result : results)
            QCOMPARE(result, results.front());
    }

    void png_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("empty");
        QTest::newRow("64") << 64 << false;
        QTest::newRow("1") << 1 << false;
        QTest::newRow("0") << 0 << true;
        QTest::newRow("negative") << -3 << true;
        // 100000 * 100000 * 4 bytes are 40 GB, so the request must be refused with empty data
        // before such an image is allocated.
        QTest::newRow("100000 would be 40 GB") << 100000 << true;
    }

    void png()
    {
        QFETCH(int, pixels);
        QFETCH(bool, empty);
        const QByteArray data = ZidiEmblemRenderer::pngData(ZidiAppIdentity::vozoZodod, pixels);
        QCOMPARE(data.isEmpty(), empty);
        if (empty)
            return;
        const QImage decoded = QImage::fromData(data, "PNG");
        QCOMPARE(decoded.size(), QSize(pixels, pixels));
        QVERIFY(decoded.hasAlphaChannel());
        // One design unit is 0.94 pixels at this size, so row 22 lies near design height 39,
        // inside the capsule probed at (50, 38).
        if (pixels == 64) {
            // Centred: the capsule's middle column is covered.
            QVERIFY(qAlpha(decoded.pixel(32, 22)) > 200);
        }
    }

    void everyIdentityFitsAndDiffers()
    {
        // Drawn on a canvas twice as large with the same scale, nothing may
        // fall outside the square the real bitmap covers.
        constexpr int side = 64;
        QList<QImage> images;
        for (const ZidiAppIdentity app : ZidiAppIdentity::allCases()) {
            QImage canvas(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            // The scale belongs to the 64-pixel bitmap, not to the 128-pixel canvas, so the emblem
            // keeps its real size and overflow becomes visible around it.
            const qreal k = side * 0.88 / 60.0;
            // Painter transforms act on points in reverse order: the design centre (50, 50) is
            // moved to the origin, scaled, and then placed at the canvas middle (64, 64).
            painter.translate(side, side);
            painter.scale(k, k);
            painter.translate(-50, -50);
            QVERIFY2(ZidiEmblemRenderer::drawFlatEmblem(app, painter, ZidiEmblemTone::whiteGlass()),
                     qPrintable(app.rawValue()));
            painter.end();
            // The square of the real bitmap, pixels 32 to 95 both ways. Outside it not even a
            // faint smoothed edge is allowed.
            const QRect inside(side / 2, side / 2, side, side);
            int covered = 0;
            for (int y = 0; y < canvas.height(); ++y) {
                for (int x = 0; x < canvas.width(); ++x) {
                    const int alpha = qAlpha(canvas.pixel(x, y));
                    if (!inside.contains(x, y))
                        QVERIFY2(alpha == 0, qPrintable(app.rawValue()));
                    else if (alpha > 0)
                        ++covered;
                }
            }
            // At least 205 of the 4096 pixels must be covered, since 64 * 64 / 20 is 204 in whole
            // numbers. A nearly empty drawing fails here.
            QVERIFY2(covered > side * side / 20, qPrintable(app.rawValue()));
            images.append(canvas);
        }
        // Ties the list of identities to the declared count, on which the sheet's number of rows
        // depends.
        QCOMPARE(images.size(), ZidiAppIdentity::count);
        // Compares each pair once. A match means two identities share a drawing, and the message
        // names both.
        for (int a = 0; a < images.size(); ++a)
            for (int b = a + 1; b < images.size(); ++b)
                QVERIFY2(images.at(a) != images.at(b),
                         qPrintable(ZidiAppIdentity::allCases().at(a).rawValue() + QStringLiteral(" = ")
                                    + ZidiAppIdentity::allCases().at(b).rawValue()));
    }

    void sheetOfAllEmblems()
    {
        // A reviewed picture of all 76 in both tones: a changed drawing shows.
        ZIDI_VERIFY_SNAPSHOT(emblemSheet(), QStringLiteral("all-emblems"));
    }

    void emblemWidget_data()
    {
        QTest::addColumn<bool>("asTemplate");
        QTest::addColumn<QRgb>("capsuleColor");
        QTest::newRow("in its own white") << false << qRgb(255, 255, 255);
        QTest::newRow("template in the text colour") << true << qRgb(200, 0, 0);
    }

    void emblemWidget()
    {
        QFETCH(bool, asTemplate);
        QFETCH(QRgb, capsuleColor);
        QWidget ground;
        // Without this the palette's black would not be painted, and the corner check would read
        // something else.
        ground.setAutoFillBackground(true);
        QPalette palette = ground.palette();
        palette.setColor(QPalette::Window, Qt::black);
        // The template takes this colour. It differs from white in green by 255, so the two rows
        // cannot be mistaken for each other.
        palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
        ground.setPalette(palette);
        ground.resize(64, 64);
        // The parent owns the widget and deletes it when ground goes out of scope.
        auto *emblem = new ZidiAppEmblem(ZidiAppIdentity::vozoZodod, 64, asTemplate, &ground);
        QCOMPARE(emblem->size(), QSize(64, 64));
        const QImage shot = ground.grab().toImage();
        // The capsule's middle, and the dark ground in a corner.
        const QColor capsule = shot.pixelColor(32, 24);
        // The capsule is 0.98 opaque over black, so white arrives as about 250 and the red of 200
        // as about 196. The tolerance of 8 takes in both.
        QVERIFY2(qAbs(capsule.red() - qRed(capsuleColor)) <= 8 && qAbs(capsule.green() - qGreen(capsuleColor)) <= 8,
                 qPrintable(capsule.name()));
        QCOMPARE(shot.pixelColor(2, 2), QColor(Qt::black));
    }

    void unknownIdentityDrawsNothing()
    {
        // A code outside the known identities must give false and leave the canvas untouched, not
        // fall back to another emblem.
        const ZidiAppIdentity unknown(ZidiAppIdentity::Code(200));
        QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        QVERIFY(!ZidiEmblemRenderer::drawFlatEmblem(unknown, painter, ZidiEmblemTone::whiteGlass()));
        painter.end();
        QImage empty(32, 32, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        QCOMPARE(canvas, empty);
    }
};

// The widget test needs a QApplication, so the variant without a GUI will not do here.
QTEST_MAIN(tst_ZidiEmblemRenderer)
#include "tst_ZidiEmblemRenderer.moc"
