/*
 * Tests the primary button's press animation, its clickable area and its behaviour when the text
 * is too long. The pixel checks draw the white face over black, so the red channel gives the
 * face's opacity directly. Mouse events are sent to the button itself, and the test waits for the
 * animation to reach its end before it draws again.
 */
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"

#include "tests/support/ZidiViewSnapshot.h"

#include <QSignalSpy>
#include <QTest>

class tst_ZidiPrimaryButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void pressDimsAndShrinksThenReturns();
    void clicksCountOnTheFaceOnly_data();
    void clicksCountOnTheFaceOnly();
    void longTextStaysOnOneElidedLine();
};

namespace {

// Leaves out the widget's own background, so pixels the face does not cover stay black and read as
// 0.
QImage renderOnBlack(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

void tst_ZidiPrimaryButton::pressDimsAndShrinksThenReturns()
{
    ZidiPrimaryButton button(QStringLiteral("Save"));
    button.resize(100, button.sizeHint().height());
    // Half the height keeps the probes clear of the rounded corners. Column 6 lies on the face in
    // both states, while column 0 is covered only at full size.
    const int middle = button.height() / 2;
    // On black, the face shows its white opacity directly.
    QCOMPARE(renderOnBlack(button).pixelColor(6, middle).red(), qRound(0.96 * 255));
    QCOMPARE(renderOnBlack(button).pixelColor(0, middle).red(), qRound(0.96 * 255));

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, middle));
    // The progress is animated, so the check is repeated until it reaches 1; drawing right after
    // the press could catch a value in between.
    QTRY_COMPARE(button.pressProgress(), 1.0);
    const QImage pressed = renderOnBlack(button);
    // 0.82 * 255 is 209.1, so the pressed face reads 209 where the resting one reads 245.
    QCOMPARE(pressed.pixelColor(6, middle).red(), qRound(0.82 * 255));
    // At 98 % the 100-pixel face leaves a pixel clear on each side.
    QCOMPARE(pressed.pixelColor(0, middle).red(), 0);
    QCOMPARE(button.scale(), 0.98);

    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, middle));
    QTRY_COMPARE(button.pressProgress(), 0.0);
    QCOMPARE(renderOnBlack(button).pixelColor(6, middle).red(), qRound(0.96 * 255));
}

void tst_ZidiPrimaryButton::clicksCountOnTheFaceOnly_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("middle of the text") << QPoint(60, 15) << true;
    QTest::newRow("padding beside the text") << QPoint(3, 15) << true;
    QTest::newRow("outside the rounded corner") << QPoint(1, 1) << false;
    // In a button of 120 by 30 this is the very last pixel: inside the widget's rectangle, yet
    // outside its rounded face.
    QTest::newRow("bottom right corner") << QPoint(119, 29) << false;
}

void tst_ZidiPrimaryButton::clicksCountOnTheFaceOnly()
{
    QFETCH(QPoint, at);
    QFETCH(bool, clicks);
    ZidiPrimaryButton button(QStringLiteral("Go"));
    button.resize(120, 30);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, at);
    QCOMPARE(clicked.size(), clicks ? 1 : 0);
}

void tst_ZidiPrimaryButton::longTextStaysOnOneElidedLine()
{
    ZidiPrimaryButton button(QStringLiteral("Start a very long recording session with every option"));
    const int height = button.sizeHint().height();
    button.resize(120, height);
    QVERIFY(button.displayedText().endsWith(u'…'));
    // Elision has to leave room for the padding: of the 120 pixels, 28 are kept free and the text
    // may take 92.
    QVERIFY(QFontMetrics(button.font()).horizontalAdvance(button.displayedText()) <= 120 - 28);
    QCOMPARE(button.minimumSizeHint().height(), height);
    // The long text must not set the minimum width, or a layout could never make the button narrow
    // enough to elide.
    QVERIFY(button.minimumSizeHint().width() < 60);
}

QTEST_MAIN(tst_ZidiPrimaryButton)
#include "tst_ZidiPrimaryButton.moc"
