// The spend bar: 5 px high, the fill's width from the ratio (at least 4 px
// above 0, clamped at the full width, none for 0, below 0 or NaN), checked
// on the rendered pixels.
#include "RedaZav/AIAndCreditsViews/ZidiCompactProgressBar.h"

#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

class tst_ZidiCompactProgressBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fill_data();
    void fill();
};

void tst_ZidiCompactProgressBar::fill_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("fillPixels");
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("negative") << -0.3 << 0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("0.001 shows 4 px") << 0.001 << 4;
    QTest::newRow("half") << 0.5 << 100;
    QTest::newRow("1") << 1.0 << 200;
    QTest::newRow("1.7 is full") << 1.7 << 200;
    QTest::newRow("infinity is full") << std::numeric_limits<double>::infinity() << 200;
}

void tst_ZidiCompactProgressBar::fill()
{
    QFETCH(double, ratio);
    QFETCH(int, fillPixels);
    // A tall container: the bar keeps its 5 px.
    QWidget container;
    container.resize(200, 60);
    auto *layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new ZidiCompactProgressBar(ratio, QColor(255, 0, 0), &container);
    layout->addWidget(bar);
    container.show();
    layout->activate();
    QCOMPARE(bar->height(), 5);
    QCOMPARE(bar->width(), 200);

    const QImage image = bar->grab().toImage();
    int red = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, 2);
        if (pixel.red() > 128 && pixel.green() < 100 && pixel.alpha() > 128)
            ++red;
    }
    // Capsule ends are anti-aliased: a pixel of give on the rounded end.
    QVERIFY2(qAbs(red - fillPixels) <= 1, qPrintable(QString::number(red)));
}

QTEST_MAIN(tst_ZidiCompactProgressBar)
#include "tst_ZidiCompactProgressBar.moc"
