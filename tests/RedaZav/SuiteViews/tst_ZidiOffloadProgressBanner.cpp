/*
 * Checks the offload banner from a progress record down to pixels. The static functions for badge,
 * accent and step state are tested on their own, then a real banner is built from the same record
 * to see which labels, fill width and button it ends up with. A fake clock drives the turning mark
 * so that frame requests can be counted, and snapshots cover the finished look in two languages.
 * Records come from one helper, so a row names just the values it is about.
 */
#include "RedaZav/SuiteViews/ZidiOffloadProgressBanner.h"

#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiSpinnerClock.h"
#include "RedaZav/SuiteViews/ZidiProgressTrack.h"
#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

namespace {

using Step = ZidiOffloadProgressBanner::StepState;

// The title and detail texts are fixed in English and Turkish; the caller picks the state, step,
// fraction and, if it matters, pressure and bytes. The defaults give 1.2 of 3.0 GB at normal
// pressure, so byte figures are expected while the run goes on.
ZidiRAMOffloadLiveProgress record(bool running, bool summary, qint64 step, qint64 total, double fraction,
                                  const QString &pressure = QStringLiteral("normal"), qint64 allocated = 1'200'000'000,
                                  qint64 target = 3'000'000'000)
{
    return ZidiRAMOffloadLiveProgress(QDateTime::currentDateTimeUtc(), running, summary, step, total, fraction,
                                      QStringLiteral("Freezing idle apps"), QStringLiteral("Pasif uygulamalar donduruluyor"),
                                      QStringLiteral("Safari, Mail and 3 more paused"),
                                      QStringLiteral("Safari, Mail ve 3 uygulama daha durduruldu"), allocated, target, {},
                                      pressure);
}

// Collects the texts of the labels at any depth below the widget. Labels that hold a pixmap are
// icons and would only add empty strings, so they are left out.
QStringList labelTexts(const QWidget &widget)
{
    QStringList shown;
    for (const QLabel *label : widget.findChildren<QLabel *>()) {
        if (label->pixmap().isNull())
            shown << label->text();
    }
    return shown;
}

} // namespace

// Both types travel through data columns, and the list of step states needs its own registration
// beside the record.
Q_DECLARE_METATYPE(ZidiRAMOffloadLiveProgress)
Q_DECLARE_METATYPE(QList<ZidiOffloadProgressBanner::StepState>)

class tst_ZidiOffloadProgressBanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void stateOfARecord_data();
    void stateOfARecord();
    void fractionsFromAnotherProcess_data();
    void fractionsFromAnotherProcess();
    void buttons_data();
    void buttons();
    void runningMarkTurns();
    void bannerLooksRight_data();
    void bannerLooksRight();
};

void tst_ZidiOffloadProgressBanner::stateOfARecord_data()
{
    QTest::addColumn<ZidiRAMOffloadLiveProgress>("progress");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QColor>("accent");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("showsBytes");

    // The accent of a record that is neither a summary nor under warning or critical pressure,
    // spelled out as a colour here rather than taken from the tokens.
    const QColor violet(169, 139, 255);
    // Steps below the record's step are finished, the step itself is current and later ones are
    // pending: with step 2 that gives finished, current, pending, pending.
    QTest::newRow("running, step 2 of 4") << record(true, false, 2, 4, 0.375) << "STEP 2/4" << violet
                                          << QList<Step>{Step::finished, Step::current, Step::pending, Step::pending} << true;
    QTest::newRow("summary, stopped") << record(false, true, 4, 4, 1.0) << "DONE" << zidiQColor(ZidiGlassTokens::success)
                                      << QList<Step>{Step::finished, Step::finished, Step::finished, Step::finished} << false;
    // The summary flag wins for the badge and the accent, while the running flag still marks step
    // 3 as the current one and keeps the byte figures.
    QTest::newRow("summary, still running") << record(true, true, 3, 4, 0.9) << "DONE" << zidiQColor(ZidiGlassTokens::success)
                                            << QList<Step>{Step::finished, Step::finished, Step::finishedCurrent, Step::finished}
                                            << true;
    // Without a run there is no current step, so step 3 falls back to pending although steps 1 and
    // 2 stay finished. The badge keeps the step count because the record is no summary.
    QTest::newRow("stopped, not a summary") << record(false, false, 3, 4, 0.6) << "STEP 3/4" << violet
                                            << QList<Step>{Step::finished, Step::finished, Step::pending, Step::pending} << false;
    QTest::newRow("critical") << record(true, false, 1, 4, 0.1, QStringLiteral("critical")) << "STEP 1/4"
                              << zidiQColor(ZidiGlassTokens::danger)
                              << QList<Step>{Step::current, Step::pending, Step::pending, Step::pending} << true;
    QTest::newRow("warning") << record(true, false, 1, 4, 0.1, QStringLiteral("warning")) << "STEP 1/4"
                             << zidiQColor(ZidiGlassTokens::warning)
                             << QList<Step>{Step::current, Step::pending, Step::pending, Step::pending} << true;
    // Pressure is matched by exact letter case, so "Critical" keeps the normal accent.
    QTest::newRow("pressure in other letter case") << record(true, false, 1, 4, 0.1, QStringLiteral("Critical"))
                                                   << "STEP 1/4" << violet
                                                   << QList<Step>{Step::current, Step::pending, Step::pending, Step::pending}
                                                   << true;
    // A target of 0 leaves nothing to measure against, so the byte figures are dropped even while
    // running.
    QTest::newRow("no target bytes") << record(true, false, 1, 4, 0.1, QStringLiteral("normal"), 5, 0) << "STEP 1/4"
                                     << violet << QList<Step>{Step::current, Step::pending, Step::pending, Step::pending}
                                     << false;
    // The total is raised to at least 1 in the badge, while step 0 is shown as it came and leaves
    // the four steps pending.
    QTest::newRow("step 0, no steps") << record(true, false, 0, 0, 0.0) << "STEP 0/1" << violet
                                      << QList<Step>{Step::pending, Step::pending, Step::pending, Step::pending} << true;
    // A step past the total is not clamped in the badge, and the four steps all lie below it, so
    // they read as finished.
    QTest::newRow("step 99 of 4") << record(true, false, 99, 4, 0.5) << "STEP 99/4" << violet
                                  << QList<Step>{Step::finished, Step::finished, Step::finished, Step::finished} << true;
    // Byte counts from the record may be negative or as large as the type allows; the row asks
    // that the banner can still be built and shows a figure.
    QTest::newRow("negative and huge bytes") << record(true, false, 2, 4, 0.5, QStringLiteral("normal"), -7,
                                                       std::numeric_limits<qint64>::max())
                                             << "STEP 2/4" << violet
                                             << QList<Step>{Step::finished, Step::current, Step::pending, Step::pending} << true;
}

void tst_ZidiOffloadProgressBanner::stateOfARecord()
{
    QFETCH(ZidiRAMOffloadLiveProgress, progress);
    QFETCH(QString, badge);
    QFETCH(QColor, accent);
    QFETCH(QList<Step>, steps);
    QFETCH(bool, showsBytes);
    QCOMPARE(ZidiOffloadProgressBanner::badgeText(progress, ZidiLanguage::en), badge);
    QCOMPARE(ZidiOffloadProgressBanner::accentColor(progress), accent);
    QList<Step> got;
    // Steps are numbered from 1, as in the badge.
    for (int i = 1; i <= 4; ++i)
        got << ZidiOffloadProgressBanner::stepState(progress, i);
    QCOMPARE(got, steps);
    ZidiOffloadProgressBanner banner(progress, ZidiLanguage::en, false, {}, {});
    // The byte figures are recognised by a slash with a space on both sides. The badge's "2/4" has
    // no spaces, so it cannot be mistaken for them.
    const bool bytesShown = labelTexts(banner).join(u'|').contains(QStringLiteral(" / "));
    QCOMPARE(bytesShown, showsBytes);
}

void tst_ZidiOffloadProgressBanner::fractionsFromAnotherProcess_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("percent");
    // The fill as a share of the track; a sliver gets the 6 px minimum.
    QTest::addColumn<double>("share");
    QTest::addColumn<bool>("minimumFill");
    QTest::newRow("0") << 0.0 << "0%" << 0.0 << false;
    // 37.5 percent is rounded up to "38%" in the text, while the fill keeps the exact share.
    QTest::newRow("0.375") << 0.375 << "38%" << 0.375 << false;
    // At a track narrower than 600 px, 0.001 would be under one pixel, so the fill is raised to 6
    // px although the text rounds to "0%".
    QTest::newRow("0.001") << 0.001 << "0%" << 0.0 << true;
    QTest::newRow("1.3") << 1.3 << "100%" << 1.0 << false;
    QTest::newRow("1e300") << 1e300 << "100%" << 1.0 << false;
    QTest::newRow("-0.2") << -0.2 << "0%" << 0.0 << false;
    // NaN compares false with everything, so an ordinary clamp may let it through; it must end up
    // as no fill and "0%".
    QTest::newRow("NaN") << std::nan("") << "0%" << 0.0 << false;
}

void tst_ZidiOffloadProgressBanner::fractionsFromAnotherProcess()
{
    QFETCH(double, fraction);
    QFETCH(QString, percent);
    QFETCH(double, share);
    QFETCH(bool, minimumFill);
    // The full and the compact layout must treat a fraction alike.
    for (const bool compact : {false, true}) {
        ZidiOffloadProgressBanner banner(record(true, false, 2, 4, fraction), ZidiLanguage::en, compact, {}, {});
        QVERIFY(labelTexts(banner).contains(percent));
        banner.resize(600, banner.sizeHint().height());
        banner.show();
        // The track has no usable width until the shown banner has been laid out, so the test
        // waits before it measures.
        QTRY_VERIFY(banner.bar()->width() > 0);
        const qreal width = banner.bar()->width();
        // The expected fill is worked out from the real track width, as margins and neighbours
        // take an unknown part of the 600 px.
        QCOMPARE(banner.bar()->currentFillWidth(), minimumFill ? 6.0 : share * width);
    }
}

void tst_ZidiOffloadProgressBanner::buttons_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("dismiss");
    QTest::addColumn<QString>("button");
    QTest::newRow("running with cancel") << true << true << true << "cancel";
    // A running record offers only cancel, so a dismiss callback alone yields no button. The
    // stopped rows show the reverse: a cancel callback is ignored there.
    QTest::newRow("running without cancel") << true << false << true << QString();
    QTest::newRow("stopped with dismiss") << false << true << true << "dismiss";
    QTest::newRow("stopped without dismiss") << false << true << false << QString();
}

void tst_ZidiOffloadProgressBanner::buttons()
{
    QFETCH(bool, running);
    QFETCH(bool, cancel);
    QFETCH(bool, dismiss);
    QFETCH(QString, button);
    // Declared before the banner because the callbacks hold a reference to it.
    QStringList calls;
    // An empty std::function stands for "no such action"; the banner decides from that whether to
    // make a button.
    ZidiOffloadProgressBanner banner(record(running, false, 2, 4, 0.5), ZidiLanguage::tr, true,
                                     cancel ? std::function<void()>([&calls] { calls << "cancel"; }) : std::function<void()>(),
                                     dismiss ? std::function<void()>([&calls] { calls << "dismiss"; }) : std::function<void()>());
    // The pointer is null when the record's state has no matching callback, and the test ends
    // there for those rows.
    QCOMPARE(banner.actionButton() != nullptr, !button.isEmpty());
    if (!banner.actionButton())
        return;
    if (running)
        QCOMPARE(banner.actionButton()->text(), QStringLiteral("İptal"));
    banner.actionButton()->click();
    // One click must reach one callback, once, and the right one of the two.
    QCOMPARE(calls, QStringList{button});
}

// A running record's mark turns with the suite's spinner clock while the
// banner shows, also after the next record rebuilds the banner, and asks for
// no frames when hidden or when the run is over.
void tst_ZidiOffloadProgressBanner::runningMarkTurns()
{
    // Turning, on a clock of the test's own (pictures hold the spinners still).
    ZidiFakeClock clock;
    ZidiSpinnerClock::setTimerSource(&clock);
    // An empty value lifts the freeze, so the spinners follow the clock again.
    ZidiSpinnerClock::freeze(std::nullopt);
    // Runs on a failed check too, since those return early. Being declared after the clock, it
    // takes the clock out of use before the clock is destroyed; the banner, declared later still,
    // is gone by then.
    const auto restore = qScopeGuard([] {
        ZidiSpinnerClock::setTimerSource(nullptr);
        ZidiSpinnerClock::freeze(0);
    });
    ZidiOffloadProgressBanner banner(record(true, false, 2, 4, 0.375), ZidiLanguage::en, false, {}, {});
    banner.resize(600, banner.sizeHint().height());
    // A banner that is built but not shown must not ask for frames.
    QCOMPARE(clock.pendingCount(), 0);
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));
    QVERIFY(banner.busyMark());
    QCOMPARE(clock.pendingCount(), 1);
    // Taken before the clock moves, so the picture a quarter second later can differ only through
    // the turning.
    const QImage still = banner.busyMark()->grab().toImage();
    clock.advance(0.25);
    QVERIFY(banner.busyMark()->grab().toImage() != still);

    banner.setProgress(record(true, false, 3, 4, 0.6));
    // The new record rebuilds the banner, so the count is awaited rather than read at once. It
    // must settle at 1: a leftover request from the old mark would make it 2.
    QTRY_COMPARE(clock.pendingCount(), 1);
    // The mark is fetched again through busyMark(), because a pointer kept from before
    // setProgress() could refer to a widget the rebuild has removed.
    const QImage next = banner.busyMark()->grab().toImage();
    clock.advance(0.25);
    QVERIFY(banner.busyMark()->grab().toImage() != next);

    banner.hide();
    // Read without waiting: hiding has to drop the request, and showing has to make it again,
    // straight away.
    QCOMPARE(clock.pendingCount(), 0);
    banner.show();
    QCOMPARE(clock.pendingCount(), 1);
    // Done: a check mark, nothing turns.
    banner.setProgress(record(false, true, 4, 4, 1.0));
    QVERIFY(!banner.busyMark());
    QCOMPARE(clock.pendingCount(), 0);
}

void tst_ZidiOffloadProgressBanner::bannerLooksRight_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<ZidiRAMOffloadLiveProgress>("progress");
    QTest::addColumn<bool>("compact");
    for (const ZidiLanguage language : {ZidiLanguage(ZidiLanguage::en), ZidiLanguage(ZidiLanguage::tr)}) {
        const QByteArray code = language.rawValue().toLatin1();
        QTest::addRow("running-full-%s", code.constData()) << language << record(true, false, 2, 4, 0.375) << false;
        QTest::addRow("done-full-%s", code.constData()) << language << record(false, true, 4, 4, 1.0) << false;
        // The fraction of 1.3 also puts a fill that is past full into the picture.
        QTest::addRow("critical-compact-%s", code.constData())
            << language << record(true, false, 3, 4, 1.3, QStringLiteral("critical")) << true;
    }
}

void tst_ZidiOffloadProgressBanner::bannerLooksRight()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(ZidiRAMOffloadLiveProgress, progress);
    QFETCH(bool, compact);
    ZidiGroundBackground host(ZidiProductPalette::deepIndigo);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(12, 12, 12, 12);
    // The layout gives the banner to the host, which deletes it. Both callbacks are set, so
    // running records show cancel and finished ones show dismiss.
    layout->addWidget(new ZidiOffloadProgressBanner(progress, language, compact, [] {}, [] {}));
    layout->addStretch(1);
    host.resize(640, compact ? 100 : 150);
    // The data tag names the picture, so it must be unique per row and carries layout and
    // language.
    ZIDI_VERIFY_SNAPSHOT(&host, QString::fromLatin1(QTest::currentDataTag()));
}

QTEST_MAIN(tst_ZidiOffloadProgressBanner)
#include "tst_ZidiOffloadProgressBanner.moc"
