/*
 * Checks a layout that fills rows from the leading edge and wraps when the next item does not fit.
 * The static functions measure() and place() are tested on plain sizes, then the layout itself on
 * real widgets. The two functions differ in tolerance: measuring wraps on any excess, while
 * placing accepts up to half a pixel.
 */
#include "RedaZav/SharedViews/ZidiFlowLayout.h"

#include <QTest>
#include <QWidget>

#include <limits>

class tst_ZidiFlowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void measure_data();
    void measure();
    void place_data();
    void place();
    void widgetsKeepTheirSizeAndWrap();
};

using Sizes = QList<QSizeF>;
using Frames = QList<QRectF>;

namespace {

// Stands for an unlimited width; measure() then reports the width the items need and not the width
// offered.
constexpr qreal s_unbounded = std::numeric_limits<qreal>::infinity();

} // namespace

void tst_ZidiFlowLayout::measure_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QSizeF>("expected");
    // Spacing 4, line spacing 6 throughout.
    QTest::newRow("nothing, finite width") << Sizes{} << 100.0 << QSizeF(100, 0);
    QTest::newRow("nothing, any width") << Sizes{} << s_unbounded << QSizeF(0, 0);
    QTest::newRow("one short row fills the width") << Sizes{{20, 10}} << 100.0 << QSizeF(100, 10);
    QTest::newRow("one row, no trailing spacing") << Sizes{{20, 10}, {30, 12}} << s_unbounded << QSizeF(54, 12);
    // An item too wide for any row is not preceded by an empty one, and the reported width stays
    // at the 100 offered.
    QTest::newRow("wider than the width stays first") << Sizes{{150, 10}} << 100.0 << QSizeF(100, 10);
    // Even with no width at all each row takes one item: 10 + 6 + 12 = 28.
    QTest::newRow("width 0: a row each") << Sizes{{20, 10}, {30, 12}} << 0.0 << QSizeF(0, 28);
    QTest::newRow("ends exactly at the width") << Sizes{{48, 10}, {48, 10}} << 100.0 << QSizeF(100, 10);
    // 48 + 4 + 48.3 = 100.3 is already too much here, so there are two rows: 10 + 6 + 10 = 26.
    QTest::newRow("over by a fraction wraps") << Sizes{{48, 10}, {48.3, 10}} << 100.0 << QSizeF(100, 26);
    // Two items take 84 of 90 and the third wraps. The height is 20 + 6 + 5 = 31, using the
    // tallest item of each row.
    QTest::newRow("rows as tall as their tallest") << Sizes{{40, 10}, {40, 20}, {40, 5}} << 90.0 << QSizeF(90, 31);
}

void tst_ZidiFlowLayout::measure()
{
    QFETCH(Sizes, sizes);
    QFETCH(qreal, width);
    QFETCH(QSizeF, expected);
    QCOMPARE(ZidiFlowLayout::measure(sizes, width, 4, 6).size, expected);
}

void tst_ZidiFlowLayout::place_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<Frames>("expected");
    // The second item starts at 10 + 40 + 4 = 54 and the second row at 5 + 20 + 6 = 31. The
    // shorter item keeps the top of its row and is not centred.
    QTest::newRow("rows from the bounds' corner, hanging from the top")
        << Sizes{{40, 10}, {40, 20}, {40, 5}} << QRectF(10, 5, 90, 100)
        << Frames{{10, 5, 40, 10}, {54, 5, 40, 20}, {10, 31, 40, 5}};
    // 48 + 4 + 48.5 = 100.5 still counts as fitting; the next row, at 100.6, does not.
    QTest::newRow("half a pixel over stays on the row")
        << Sizes{{48, 10}, {48.5, 10}} << QRectF(0, 0, 100, 50) << Frames{{0, 0, 48, 10}, {52, 0, 48.5, 10}};
    QTest::newRow("more than half a pixel over wraps")
        << Sizes{{48, 10}, {48.6, 10}} << QRectF(0, 0, 100, 50) << Frames{{0, 0, 48, 10}, {0, 16, 48.6, 10}};
    // The wide item keeps its full 150 and sticks out of the bounds, and the small one moves to
    // the next row.
    QTest::newRow("too wide for any row overflows in place")
        << Sizes{{150, 10}, {10, 10}} << QRectF(0, 0, 100, 50) << Frames{{0, 0, 150, 10}, {0, 16, 10, 10}};
}

void tst_ZidiFlowLayout::place()
{
    QFETCH(Sizes, sizes);
    QFETCH(QRectF, bounds);
    QFETCH(Frames, expected);
    QCOMPARE(ZidiFlowLayout::place(sizes, bounds, 4, 6).frames, expected);
}

void tst_ZidiFlowLayout::widgetsKeepTheirSizeAndWrap()
{
    QWidget host;
    auto *flow = new ZidiFlowLayout(4, 6, &host);
    QList<QWidget *> chips;
    for (int width : {40, 40, 40}) {
        auto *chip = new QWidget;
        chip->setFixedSize(width, 12);
        flow->addWidget(chip);
        chips.append(chip);
    }
    // Three chips and two gaps: 3 * 40 + 2 * 4 = 128. At a width of 90 only two fit, which gives
    // 12 + 6 + 12 = 30.
    QCOMPARE(flow->sizeHint(), QSize(128, 12));
    QCOMPARE(flow->heightForWidth(90), 30);
    // A width of 128 fits all three: QRect::right() (127) would push the last down.
    host.resize(128, 12);
    // The host is never shown, so the test passes the rectangle to the layout directly.
    flow->setGeometry(host.rect());
    QCOMPARE(chips.at(2)->geometry(), QRect(88, 0, 40, 12));
    host.resize(90, 30);
    flow->setGeometry(host.rect());
    QCOMPARE(chips.at(2)->geometry(), QRect(0, 18, 40, 12));
    // Hidden widgets take no room.
    chips.at(1)->hide();
    flow->invalidate();
    // The hidden chip's gap goes with it: 40 + 4 + 40 = 84.
    QCOMPARE(flow->sizeHint(), QSize(84, 12));
    // Right to left: rows start at the right edge.
    host.setLayoutDirection(Qt::RightToLeft);
    host.resize(128, 12);
    flow->setGeometry(host.rect());
    // The first chip now ends at the right edge, so it starts at 128 - 40 = 88.
    QCOMPARE(chips.at(0)->geometry(), QRect(88, 0, 40, 12));
}

QTEST_MAIN(tst_ZidiFlowLayout)
#include "tst_ZidiFlowLayout.moc"
