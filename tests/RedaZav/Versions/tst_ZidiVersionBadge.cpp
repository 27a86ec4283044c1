/*
 * Checks a small badge that shows a version, with or without its build number, and draws it on a
 * translucent capsule. The drawing test renders the widget into a clear image and reads alpha
 * values back, so it depends on shape and opacity and needs no stored picture.
 */
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/Versions/ZidiVersionBadge.h"

#include <QImage>
#include <QTest>

class tst_ZidiVersionBadge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void drawsAGlassCapsule();
};

void tst_ZidiVersionBadge::text_data()
{
    QTest::addColumn<bool>("showBuild");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tag only") << false << "v1.4.0";
    QTest::newRow("with build") << true << "v1.4.0 (27)";
}

void tst_ZidiVersionBadge::text()
{
    QFETCH(bool, showBuild);
    QFETCH(QString, expected);
    const ZidiVersionBadge badge({QStringLiteral("1.4.0"), QStringLiteral("27")}, showBuild);
    QCOMPARE(badge.text(), expected);
    // Screen readers get the same text that is drawn.
    QCOMPARE(badge.accessibleName(), expected);
    QCOMPARE(badge.font().pixelSize(), 10);
    // The text plus 7 pixels on each side.
    QVERIFY(badge.sizeHint().width() >= QFontMetrics(badge.font()).horizontalAdvance(expected) + 14);
}

void tst_ZidiVersionBadge::drawsAGlassCapsule()
{
    ZidiVersionBadge badge({QStringLiteral("1.4.0"), QStringLiteral("27")}, true);
    // The badge is never shown, so it must be given its size before rendering.
    badge.resize(badge.sizeHint());
    QImage image(badge.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty flags leave out the window background, which would otherwise paint the corners tested
    // below.
    badge.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());

    // Corners lie outside the capsule; its middle row is filled with the
    // translucent glass surface, and the text is drawn in the lighter text colour.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    const int middle = image.height() / 2;
    // Column 3 is inside the 7 pixel side padding, so this reads the fill and not a letter.
    const QColor fill = image.pixelColor(3, middle);
    QVERIFY(fill.alpha() > 0);
    QVERIFY(fill.alpha() < 128);
    int brightest = 0;
    // The padding columns are skipped, so the search covers the area where the text lies.
    for (int x = 7; x < image.width() - 7; ++x) {
        for (int y = 0; y < image.height(); ++y)
            brightest = std::max(brightest, qAlpha(image.pixel(x, y)));
    }
    // The margin of 60 means that the surface alone cannot pass; something more opaque must be
    // drawn over it.
    QVERIFY(brightest > zidiQColor(ZidiGlassTokens::surface2).alpha() + 60);
}

QTEST_MAIN(tst_ZidiVersionBadge)
#include "tst_ZidiVersionBadge.moc"
