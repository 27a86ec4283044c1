/*
 * Tests the shared look of the glass views: where a card draws its border, which pixel sizes and
 * weights the fonts resolve to, and how a small form looks as a whole. The card test renders over
 * black, where a white layer's alpha can be read as a grey value. The last test builds a card with
 * a title, two input fields and three buttons on the ground, and compares it with a stored picture
 * for each language row. The application is prepared once, before the first widget or font is
 * made.
 */
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiFont.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGlassCard.h"
#include "RedaZav/SharedViews/ZidiGlassInputField.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

class tst_ZidiGlassSurfaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void cardBorderLiesInsideItsEdge_data();
    void cardBorderLiesInsideItsEdge();
    void fontsUseDesignPixelSizes_data();
    void fontsUseDesignPixelSizes();
    void screenLooksRight_data();
    void screenLooksRight();
};

void tst_ZidiGlassSurfaces::cardBorderLiesInsideItsEdge_data()
{
    QTest::addColumn<qreal>("padding");
    QTest::addColumn<qreal>("radius");
    QTest::newRow("flush, square") << 0.0 << 0.0;
    QTest::newRow("padded, rounded") << 16.0 << 14.0;
}

// The card is sized from its content, drawn without a window and probed at the left edge and in
// the corner. With padding 16 the 60 by 40 content gives a card of 92 by 72; with padding 0 the
// card is the content's own size.
void tst_ZidiGlassSurfaces::cardBorderLiesInsideItsEdge()
{
    QFETCH(qreal, padding);
    QFETCH(qreal, radius);
    auto *content = new QWidget;
    content->setFixedSize(60, 40);
    // The card goes on the stack and takes the heap-allocated content as its child, so the content
    // is not deleted here.
    ZidiGlassCard card(padding, radius, content, nullptr);
    card.adjustSize();
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // DrawChildren is left out so that the picture holds the card's own painting alone. In the
    // flush row the content covers the whole card, the probed columns included.
    card.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The card is exactly its padded content.
    QCOMPARE(card.size(), QSize(60 + 2 * int(padding), 40 + 2 * int(padding)));
    // The size alone would also fit content pushed to one side; the position shows that the
    // padding is the same on the left and top as on the right and bottom.
    QCOMPARE(content->geometry().topLeft(), QPoint(int(padding), int(padding)));
    const int middle = card.height() / 2;
    using namespace ZidiGlassTokens;
    // White at alpha a over black gives a grey of a * 255, so the token's alpha is enough to
    // predict the pixel.
    const int fill = qRound(surface1.alpha * 255);
    // The border is blended over the fill, not drawn in place of it. With alphas 0.1 and 0.2 the
    // edge would be 0.1 * 0.8 + 0.2 = 0.28, or grey 71, against 26 for the fill.
    const int border = qRound((surface1.alpha * (1 - borderSubtle.alpha) + borderSubtle.alpha) * 255);
    // Column 0 is the whole 1-pixel border; column 1 is the fill alone.
    QVERIFY(qAbs(image.pixelColor(0, middle).red() - border) <= 2);
    // A border centred on the edge, or one wider than a pixel, would brighten this column too.
    QVERIFY(qAbs(image.pixelColor(1, middle).red() - fill) <= 2);
    // Corners: covered when square, clear outside a rounded one.
    QCOMPARE(image.pixelColor(0, 0).red() > 0, radius == 0);
}

void tst_ZidiGlassSurfaces::fontsUseDesignPixelSizes_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("weight");
    QTest::newRow("headline") << ZidiFont::style(ZidiFont::TextStyle::headline) << 13 << int(QFont::Bold);
    QTest::newRow("body") << ZidiFont::style(ZidiFont::TextStyle::body) << 13 << int(QFont::Normal);
    QTest::newRow("callout") << ZidiFont::style(ZidiFont::TextStyle::callout) << 12 << int(QFont::Normal);
    QTest::newRow("subheadline") << ZidiFont::style(ZidiFont::TextStyle::subheadline) << 11 << int(QFont::Normal);
    QTest::newRow("caption") << ZidiFont::style(ZidiFont::TextStyle::caption) << 10 << int(QFont::Normal);
    // An explicit weight replaces the style's own one, while the size still comes from the style.
    QTest::newRow("caption 2 bold") << ZidiFont::style(ZidiFont::TextStyle::caption2, QFont::Bold) << 10
                                    << int(QFont::Bold);
    QTest::newRow("monospaced 10") << ZidiFont::monospaced(10) << 10 << int(QFont::Normal);
}

void tst_ZidiGlassSurfaces::fontsUseDesignPixelSizes()
{
    QFETCH(QFont, font);
    QFETCH(int, pixels);
    QFETCH(int, weight);
    // QFontInfo describes the font that was really matched, so this checks the resolved size and
    // not just the requested one. The weight below is read from the request itself.
    QCOMPARE(QFontInfo(font).pixelSize(), pixels);
    QCOMPARE(int(font.weight()), weight);
    // This check and the half sizes below do not depend on the data row; they repeat with each
    // one.
    QVERIFY(QFontInfo(ZidiFont::monospaced(10)).fixedPitch());
    // Half sizes are drawn at the next whole pixel.
    QCOMPARE(QFontInfo(ZidiFont::system(12.5)).pixelSize(), 13);
    // 9.5 becomes 10, so a monospaced half size rounds up like a proportional one.
    QCOMPARE(QFontInfo(ZidiFont::monospaced(9.5, QFont::Bold)).pixelSize(), 10);
}

void tst_ZidiGlassSurfaces::screenLooksRight_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiGlassSurfaces::screenLooksRight()
{
    QFETCH(ZidiLanguage, language);
    // The ground is on the stack and owns what its layouts hold, so the widgets made with new
    // below are deleted with it.
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *column = new QVBoxLayout(&ground);
    column->setContentsMargins(18, 18, 18, 18);
    auto *card = new ZidiGlassCard(16, 14);
    card->contentLayout()->setSpacing(10);
    auto *title = new QLabel(zidiText(QStringLiteral("Meeting title"), QStringLiteral("Toplantı başlığı"), language));
    title->setFont(ZidiFont::style(ZidiFont::TextStyle::headline));
    // The palette is copied, changed and set again, because palette() gives read access only.
    QPalette colors = title->palette();
    colors.setColor(QPalette::WindowText, zidiQColor(ZidiGlassTokens::textPrimary));
    title->setPalette(colors);
    card->contentLayout()->addWidget(title);
    auto *field = new QLineEdit(zidiText(QStringLiteral("Weekly sync"), QStringLiteral("Haftalık toplantı"), language));
    zidiGlassInputField(field, 8, 10, 7);
    card->contentLayout()->addWidget(field);
    // An empty field beside the filled one puts the placeholder's colour in the picture as well.
    auto *empty = new QLineEdit;
    empty->setPlaceholderText(zidiText(QStringLiteral("Search"), QStringLiteral("Ara"), language));
    zidiGlassInputField(empty, 8, 10, 7);
    card->contentLayout()->addWidget(empty);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new ZidiPrimaryButton(zidiText(QStringLiteral("Save"), QStringLiteral("Kaydet"), language)));
    auto *active = new ZidiGlassButton(zidiText(QStringLiteral("Auto-paste"), QStringLiteral("Otomatik yapıştır"), language));
    active->setActive(true);
    buttons->addWidget(active);
    auto *copy = new ZidiGlassButton(zidiText(QStringLiteral("Copy"), QStringLiteral("Kopyala"), language));
    copy->setSymbol(QStringLiteral("doc.on.doc"));
    buttons->addWidget(copy);
    // The stretch takes the spare width, so the buttons keep their natural sizes at the left.
    buttons->addStretch();
    card->contentLayout()->addLayout(buttons);
    column->addWidget(card);
    column->addStretch();
    ground.resize(440, 220);
    // The language goes into the picture's name, so the rows do not share one reference picture.
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("surfaces-") + language.rawValue());
}

QTEST_MAIN(tst_ZidiGlassSurfaces)
#include "tst_ZidiGlassSurfaces.moc"
