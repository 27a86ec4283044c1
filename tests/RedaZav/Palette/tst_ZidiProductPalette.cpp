/*
 * Checks the palettes' raw names, colour values and gradient stops, and the glass tokens that
 * share their colours. ZidiRgba::fromHex is first compared with channels worked out by hand,
 * because later tests use it to build the colours they expect. Three palettes have exact figures
 * in a data table, while a loop over allCases() holds the whole set to looser rules: a ground that
 * darkens and an accent that differs from the others. The tests share no state.
 */
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiProductPalette.h"

#include <QSet>
#include <QTest>

using Triple = ZidiProductPalette::RgbTriple;

class tst_ZidiProductPalette : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawValues();
    void hexColours();
    void stops_data();
    void stops();
    void everyPaletteIsDistinct();
    void glassTokens();
};

void tst_ZidiProductPalette::rawValues()
{
    QStringList raw;
    for (const ZidiProductPalette palette : ZidiProductPalette::allCases())
        raw << palette.rawValue();
    // The comparison covers order as well as spelling, so adding, renaming or moving a palette
    // means changing this list too.
    QCOMPARE(raw, QStringList({"deepViolet", "deepCrimson", "deepAmber", "deepEmerald", "deepCobalt", "deepIndigo",
                               "deepAbyss", "deepCoral", "deepCyan"}));
    QCOMPARE(ZidiProductPalette::fromRawValue(u"deepCoral"), ZidiProductPalette(ZidiProductPalette::deepCoral));
    // Lookup is case-sensitive: a name that differs by one capital gives an empty result, not the
    // nearest palette.
    QVERIFY(!ZidiProductPalette::fromRawValue(u"deepcoral"));
    QVERIFY(!ZidiProductPalette::fromRawValue(u"DeepCoral"));
}

void tst_ZidiProductPalette::hexColours()
{
    const ZidiRgba coral = ZidiRgba::fromHex(0xF472D0);
    QCOMPARE(coral.red, 0xF4 / 255.0);
    QCOMPARE(coral.green, 0x72 / 255.0);
    QCOMPARE(coral.blue, 0xD0 / 255.0);
    QCOMPARE(coral.alpha, 1.0);
    // The top byte of the number is ignored. 0xFF and 0x00 there give the same colour, and alpha
    // comes from the second argument alone.
    QCOMPARE(ZidiRgba::fromHex(0xFFF472D0, 0.5), ZidiRgba::fromHex(0x00F472D0, 0.5));
    QCOMPARE(ZidiRgba::fromHex(0x123456, 0.25).alpha, 0.25);
}

void tst_ZidiProductPalette::stops_data()
{
    QTest::addColumn<ZidiProductPalette>("palette");
    QTest::addColumn<quint32>("accent");
    QTest::addColumn<quint32>("topLeft");
    QTest::addColumn<QList<Triple>>("rgbStops");

    // The first triple is the top-left colour again, as fractions rounded to three places: 0x46 is
    // 70, and 70 / 255 gives 0.275. A changed hex value therefore needs its triple changed as
    // well.
    QTest::newRow("deepViolet") << ZidiProductPalette(ZidiProductPalette::deepViolet) << 0xA98BFFu << 0x462A7Du
                                << QList<Triple>{{0.275, 0.165, 0.49}, {0.192, 0.122, 0.349}, {0.114, 0.075, 0.231}};
    QTest::newRow("deepAbyss") << ZidiProductPalette(ZidiProductPalette::deepAbyss) << 0x66D9EFu << 0x1F4A5Cu
                               << QList<Triple>{{0.122, 0.29, 0.361}, {0.082, 0.204, 0.271}, {0.047, 0.122, 0.169}};
    QTest::newRow("deepCoral") << ZidiProductPalette(ZidiProductPalette::deepCoral) << 0xF472D0u << 0x6E1F63u
                               << QList<Triple>{{0.431, 0.122, 0.388}, {0.278, 0.086, 0.271}, {0.141, 0.043, 0.149}};
}

void tst_ZidiProductPalette::stops()
{
    QFETCH(ZidiProductPalette, palette);
    QFETCH(quint32, accent);
    QFETCH(quint32, topLeft);
    QFETCH(QList<Triple>, rgbStops);
    QCOMPARE(palette.accentColor(), ZidiRgba::fromHex(accent));
    QCOMPARE(palette.groundStops().topLeft, ZidiRgba::fromHex(topLeft));
    QCOMPARE(palette.rgbStops(), rgbStops);
}

void tst_ZidiProductPalette::everyPaletteIsDistinct()
{
    // Each accent is folded into one number so that a set can drop repeats. For 0xF472D0 that is
    // (244 * 4 + 114 * 2 + 208) / 255, about 5.54. The unequal weights keep colours with swapped
    // channels apart, though two different colours could still meet on one sum and fail the count.
    QSet<double> accents;
    for (const ZidiProductPalette palette : ZidiProductPalette::allCases()) {
        const auto stops = palette.groundStops();
        // Grounds run from lighter at the top left to darker at the bottom right.
        QVERIFY(stops.topLeft.red + stops.topLeft.green + stops.topLeft.blue
                > stops.bottomRight.red + stops.bottomRight.green + stops.bottomRight.blue);
        accents.insert(palette.accentColor().red * 4 + palette.accentColor().green * 2 + palette.accentColor().blue);
    }
    QCOMPARE(accents.size(), ZidiProductPalette::count);
}

void tst_ZidiProductPalette::glassTokens()
{
    QCOMPARE(ZidiGlassTokens::surface2, (ZidiRgba{1, 1, 1, 0.10}));
    QCOMPARE(ZidiGlassTokens::textSecondary, (ZidiRgba{1, 1, 1, 0.72}));
    QCOMPARE(ZidiGlassTokens::danger, ZidiRgba::fromHex(0xFF647C));
    // These two tokens must equal the palette accents, so changing either side alone fails here.
    QCOMPARE(ZidiGlassTokens::accentViolet, ZidiProductPalette(ZidiProductPalette::deepViolet).accentColor());
    QCOMPARE(ZidiGlassTokens::accentCyan, ZidiProductPalette(ZidiProductPalette::deepCyan).accentColor());
}

QTEST_GUILESS_MAIN(tst_ZidiProductPalette)
#include "tst_ZidiProductPalette.moc"
