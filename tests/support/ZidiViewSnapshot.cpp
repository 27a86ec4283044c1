/*
 * Draws a widget into an image and holds it, pixel by pixel, against a stored PNG. A run fixes
 * font, style and spinner angle with prepareApplication() before it makes widgets; then render()
 * supplies a picture and compare() judges it, giving back an empty string for a match and a
 * message for the failing test otherwise. The source folder, the output folder and the update
 * switch are read from the environment anew whenever they are needed, so no state is kept between
 * calls.
 */
#include "ZidiViewSnapshot.h"

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SharedViews/ZidiSpinnerClock.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLayout>
#include <QPainter>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace {

QString executableName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString sourceDirectory()
{
    const QByteArray fromEnvironment = qgetenv("VOZOZODOD_SOURCE_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(ZIDI_SOURCE_DIR) : QString::fromLocal8Bit(fromEnvironment);
}

bool updating()
{
    // Unset, empty and "0" leave updating off; every other value turns it on, "no" and "false"
    // included.
    const QByteArray value = qgetenv("ZidiViewSnapshot");
    return !value.isEmpty() && value != "0";
}

bool writeImage(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

} // namespace

namespace ZidiViewSnapshot {

void prepareApplication()
{
    // A size in pixels, unlike one in points, does not grow with the screen's logical DPI.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // QFontInfo names the family really found, not the one asked for, so a substitute shows up
    // here.
    if (QFontInfo(QApplication::font()).family() != QStringLiteral("DejaVu Sans"))
        qWarning("DejaVu Sans is not installed: snapshots will not match (scripts/install-deps.sh installs it)");
    // Spinners drawn at one angle, whenever the picture is taken.
    ZidiSpinnerClock::freeze(0);
}

void addLanguageRows()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::newRow("en") << ZidiLanguage(ZidiLanguage::en);
    QTest::newRow("tr") << ZidiLanguage(ZidiLanguage::tr);
}

QImage render(QWidget *widget)
{
    // Qt sets WA_Resized once a size was given, so a size the test chose is kept.
    if (!widget->testAttribute(Qt::WA_Resized))
        widget->resize(widget->sizeHint());
    widget->ensurePolished();
    // Children added to a shown widget appear, and layouts settle, through
    // posted events: deliver them as the event loop would before a paint.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout *layout = widget->layout())
        layout->activate();
    // The image counts device pixels: at a device pixel ratio of 2 it is twice as wide and high as
    // the widget.
    return widget->grab().toImage();
}

QString outputDirectory()
{
    const QByteArray fromEnvironment = qgetenv("VOZOZODOD_TEST_OUTPUT_DIR");
    const QString root = fromEnvironment.isEmpty() ? QStringLiteral(ZIDI_TEST_OUTPUT_DIR)
                                                   : QString::fromLocal8Bit(fromEnvironment);
    return root + u'/' + executableName();
}

QString referencePath(const QString &name)
{
    // A slash in the name makes a subfolder, which writeImage() creates on an update.
    return sourceDirectory() + QStringLiteral("/tests/snapshots/") + executableName() + u'/' + name
           + QStringLiteral(".png");
}

QString compare(const QImage &rendered, const QString &name, Tolerance tolerance)
{
    // Both pictures are brought to this format so that the loop below can read their lines as
    // QRgb.
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    const QString reference = referencePath(name);
    if (updating()) {
        if (!writeImage(actual, reference))
            return QStringLiteral("could not write the reference %1").arg(reference);
        return {};
    }

    const QString base = outputDirectory() + u'/' + name;
    // A missing file and an unreadable one both load as a null image, which stays null when
    // converted.
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_ARGB32);
    if (expected.isNull()) {
        writeImage(actual, base + QStringLiteral(".actual.png"));
        return QStringLiteral("no reference %1 (rendered: %2.actual.png; run with ZidiViewSnapshot=update to accept it)")
            .arg(reference, base);
    }
    // Has to come before the loop, which uses the actual picture's bounds for both images.
    if (expected.size() != actual.size()) {
        writeImage(actual, base + QStringLiteral(".actual.png"));
        writeImage(expected, base + QStringLiteral(".expected.png"));
        return QStringLiteral("%1: size %2x%3, reference %4x%5 (see %6.actual.png)")
            .arg(name)
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height())
            .arg(base);
    }

    QImage difference(actual.size(), QImage::Format_ARGB32);
    qint64 differing = 0;
    int largest = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const auto *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        auto *d = reinterpret_cast<QRgb *>(difference.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // The widest channel counts, not the sum: (200, 100, 50, 255) against (210, 60, 50,
            // 255) gives 40, over the default of 32.
            const int delta = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                        std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            largest = std::max(largest, delta);
            if (delta > tolerance.channelDifference) {
                ++differing;
                d[x] = qRgb(255, 0, 0);
            } else {
                // Squeezes brightness into 128 (black) to 191 (white), so that red stands out.
                const int grey = 128 + qGray(a[x]) / 4;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    const qint64 total = qint64(actual.width()) * actual.height();
    // With the default share, 60 differing pixels of 20000 still match and 61 do not.
    const double share = total > 0 ? double(differing) / double(total) : 0.0;
    if (share <= tolerance.differingShare)
        return {};

    writeImage(actual, base + QStringLiteral(".actual.png"));
    writeImage(expected, base + QStringLiteral(".expected.png"));
    writeImage(difference, base + QStringLiteral(".diff.png"));
    return QStringLiteral("%1: %2 of %3 pixels differ by more than %4 (largest %5); see %6.diff.png")
        .arg(name)
        .arg(differing)
        .arg(total)
        .arg(tolerance.channelDifference)
        .arg(largest)
        .arg(base);
}

} // namespace ZidiViewSnapshot
