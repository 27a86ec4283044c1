/*
 * Checks the arithmetic that turns a fraction, a track width and a minimum into a fill width in
 * pixels. It calls the static function directly, so no widget is shown, and the rows run through
 * the fractions and widths at which the result could leave the track.
 */
#include "RedaZav/SuiteViews/ZidiProgressTrack.h"

#include <QTest>

#include <cmath>
#include <limits>

// The fill of the memory gauges and the offload bar: always inside its track.
class tst_ZidiProgressTrack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fillStaysInsideTheTrack_data();
    void fillStaysInsideTheTrack();
};

void tst_ZidiProgressTrack::fillStaysInsideTheTrack_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("below zero") << -1.0 << 300.0 << 4.0 << 0.0;
    QTest::newRow("zero draws nothing") << 0.0 << 300.0 << 4.0 << 0.0;
    // 0.001 of 300 is 0.3 px, so the minimum of 4 takes over.
    QTest::newRow("a sliver gets the minimum") << 0.001 << 300.0 << 4.0 << 4.0;
    QTest::newRow("proportional") << 0.375 << 400.0 << 6.0 << 150.0;
    QTest::newRow("full") << 1.0 << 300.0 << 4.0 << 300.0;
    QTest::newRow("past full stops at the end") << 1.5 << 300.0 << 4.0 << 300.0;
    QTest::newRow("huge") << 1e300 << 300.0 << 6.0 << 300.0;
    // Infinity counts as invalid and draws nothing, whereas the finite 1e300 above is clamped to
    // the full width.
    QTest::newRow("infinite") << inf << 300.0 << 6.0 << 0.0;
    QTest::newRow("not a number") << std::nan("") << 300.0 << 6.0 << 0.0;
    // The track's 3 px limit wins over the 6 px minimum.
    QTest::newRow("minimum wider than the track") << 0.01 << 3.0 << 6.0 << 3.0;
    QTest::newRow("no track") << 0.5 << 0.0 << 6.0 << 0.0;
}

void tst_ZidiProgressTrack::fillStaysInsideTheTrack()
{
    QFETCH(double, fraction);
    QFETCH(double, width);
    QFETCH(double, minimum);
    QFETCH(double, expected);
    QCOMPARE(ZidiProgressTrack::fillWidth(fraction, width, minimum), expected);
}

QTEST_MAIN(tst_ZidiProgressTrack)
#include "tst_ZidiProgressTrack.moc"
