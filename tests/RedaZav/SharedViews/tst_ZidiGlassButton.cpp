/*
 * Checks the glass button by drawing it over black and reading single pixels, and by asking it for
 * the text it shows. The data function works out the expected greys from the palette tokens
 * through expectedGrey(); the test then sets the active and pressed states and compares the edge
 * and the fill with them. No window is shown: the button is sized first and then renders straight
 * into an image.
 */
#include "RedaZav/SharedViews/ZidiGlassButton.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QPainter>
#include <QTest>

class tst_ZidiGlassButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void faceFollowsActiveAndPressed_data();
    void faceFollowsActiveAndPressed();
    void longTextStaysOnOneElidedLine();
};

namespace {

// What `layers` give over black, each at `opacity` as one group.
int expectedGrey(std::initializer_list<ZidiRgba> layers, qreal opacity)
{
    // Only the alpha is read, so the result holds for white tokens. Alphas 0.1 and 0.2 give 0.1,
    // then 0.1 * 0.8 + 0.2 = 0.28, which is grey 71 at full opacity and 56 at 0.78.
    qreal value = 0;
    for (const ZidiRgba &layer : layers)
        value = value * (1 - layer.alpha) + layer.alpha;
    return qRound(value * opacity * 255);
}

} // namespace

void tst_ZidiGlassButton::faceFollowsActiveAndPressed_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("border");
    using namespace ZidiGlassTokens;
    QTest::newRow("resting") << false << false << expectedGrey({surface2}, 1) << expectedGrey({surface2, borderSubtle}, 1);
    QTest::newRow("pressed") << false << true << expectedGrey({surface2}, 0.78)
                             << expectedGrey({surface2, borderSubtle}, 0.78);
    QTest::newRow("active") << true << false << expectedGrey({surface3}, 1) << expectedGrey({surface3, borderStrong}, 1);
    QTest::newRow("active and pressed") << true << true << expectedGrey({surface3}, 0.78)
                                        << expectedGrey({surface3, borderStrong}, 0.78);
}

void tst_ZidiGlassButton::faceFollowsActiveAndPressed()
{
    QFETCH(bool, active);
    QFETCH(bool, pressed);
    QFETCH(int, fill);
    QFETCH(int, border);
    ZidiGlassButton button(QStringLiteral("Copy"));
    button.setActive(active);
    button.resize(120, button.sizeHint().height());
    button.setDown(pressed);
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Without DrawWindowBackground the widget's own background stays out of the picture, so the
    // translucent face lies directly on the black that expectedGrey() assumes.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const int middle = button.height() / 2;
    // The first column is the border inside the edge; the padding beside the
    // text shows the fill alone.
    QVERIFY(qAbs(image.pixelColor(0, middle).red() - border) <= 2);
    // The margin of 2 absorbs the rounding of blending in 8-bit channels.
    QVERIFY(qAbs(image.pixelColor(5, middle).red() - fill) <= 2);
}

void tst_ZidiGlassButton::longTextStaysOnOneElidedLine()
{
    ZidiGlassButton button(QStringLiteral("Çalışma loglarını panoya kopyala ve paylaş"));
    button.setSymbol(QStringLiteral("doc.on.doc"));
    button.resize(110, button.sizeHint().height());
    QVERIFY(button.displayedText().endsWith(u'…'));
    // Equal heights mean that a layout squeezing the button takes width from it, not height, so
    // the text keeps its single line.
    QCOMPARE(button.sizeHint().height(), button.minimumSizeHint().height());
}

QTEST_MAIN(tst_ZidiGlassButton)
#include "tst_ZidiGlassButton.moc"
