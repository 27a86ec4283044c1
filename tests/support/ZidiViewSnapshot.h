#pragma once

#include <QImage>
#include <QString>
#include <QTest>

class QWidget;

// The one way a view test compares what it draws with a reviewed picture.
//
// A reference lives at tests/snapshots/<test executable>/<name>.png in the
// source tree. On a mismatch (or a missing reference) the actual picture, the
// reference and a difference picture (differing pixels in red over a faded
// copy of the actual one) are written to
// <build>/test-output/<test executable>/ and the test fails with the counts.
// With the environment variable ZidiViewSnapshot=update the references are
// written instead and the comparison passes: review them before committing.
//
// Renders are only comparable with the same fonts: call prepareApplication()
// once before the first widget is made (initTestCase).
namespace ZidiViewSnapshot {

struct Tolerance
{
    // A pixel differs when one channel (alpha included) is further apart than this.
    int channelDifference = 32;
    // The pictures match while at most this share of the pixels differ.
    double differingShare = 0.003;
};

// DejaVu Sans as the application font, a fixed style and spinners stopped at
// one angle (ZidiSpinnerClock::freeze), so a render does not depend on the
// desktop it runs on or the moment it is taken.
void prepareApplication();

// The widget as it shows: resized to its size hint when it has no size yet,
// posted events delivered (children shown, layouts settled), drawn through
// QWidget::grab().
QImage render(QWidget *widget);

// Empty when `actual` matches the reference `name`; otherwise why not.
QString compare(const QImage &actual, const QString &name, Tolerance tolerance = {});

// Where a mismatch leaves its pictures for this test executable.
QString outputDirectory();
// The reference picture's path for this test executable.
QString referencePath(const QString &name);

// A `_data()` table's column "language" (ZidiLanguage) with the rows "en" and
// "tr": every view is checked in English and Turkish.
void addLanguageRows();

inline QImage image(const QImage &image) { return image; }
inline QImage image(QWidget *widget) { return render(widget); }

} // namespace ZidiViewSnapshot

// Fails the running test when the widget (or image) does not match the
// reference `name`.
#define ZIDI_VERIFY_SNAPSHOT(widgetOrImage, name, ...)                                                      \
    do {                                                                                                    \
        const QString zidiSnapshotProblem_ =                                                                \
            ZidiViewSnapshot::compare(ZidiViewSnapshot::image(widgetOrImage), name __VA_OPT__(, ) __VA_ARGS__); \
        QVERIFY2(zidiSnapshotProblem_.isEmpty(), qPrintable(zidiSnapshotProblem_));                         \
    } while (false)
