/*
 * Exercises text recognition, image prints and the measuring of shifts between two pictures, using
 * pictures drawn on the spot so that the right answer is known. Fixture functions draw pages,
 * screens and textures; the services return either a value or an error, which the tests check
 * before they go further. Recognition is also tried with absent language data, on several threads
 * at once and with standard error captured. Prints and shifts are judged within tolerances, since
 * compression, scaling and font rendering change pixels.
 */
#include "RedaZav/Vision/ZidiVisionServices.h"

#include "ZidiVisionFixtures.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <functional>
#include <future>
#include <optional>

#include <unistd.h>

using namespace ZidiVisionFixtures;

// Lets a list of drawn lines be stored in a data column.
Q_DECLARE_METATYPE(QList<ZidiVisionFixtures::DrawnLine>)

namespace {

// Encodes into memory and decodes again, so the picture returns with the losses of its format
// without touching the disk.
QImage reencoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return QImage::fromData(bytes, format);
}

// What the process wrote to standard error while `work` ran.
QByteArray standardErrorDuring(const std::function<void()> &work)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArrayLiteral("(no capture file)");
    // Text buffered earlier is pushed out first, or it would end up in the capture file.
    std::fflush(stderr);
    // Keeps a second handle to the real standard error, so it can be put back once `work` has run.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    work();
    // Flushed again before the switch back, so buffered output from `work` is captured and does
    // not leak to the real standard error.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its file position with the capture file, so writing has
    // moved it to the end; without going back, nothing would be read.
    capture.seek(0);
    return capture.readAll();
}

// The words of a text, without the recogniser's spacing and punctuation doubts.
QString words(const QString &text)
{
    // Runs of whitespace become one space and the ends are trimmed, so a text with two spaces
    // between words compares equal to one with a single space.
    return text.simplified();
}

} // namespace

// Text recognition, prints and registration on drawn pictures, with the
// system's Tesseract data (English and Turkish from the set-up).
class tst_ZidiVisionServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recognisesDrawnLines_data();
    void recognisesDrawnLines();
    void boxesAreNormalisedFromTheLowerLeft();
    void missingLanguageFailsFirst();
    void badImages_data();
    void badImages();
    void threadsAgree();
    void quietOnStandardError_data();
    void quietOnStandardError();
    void languageCodes_data();
    void languageCodes();
    void fullTextJoinsLines();
    void printDistances_data();
    void printDistances();
    void offsets_data();
    void offsets();
};

void tst_ZidiVisionServices::recognisesDrawnLines_data()
{
    QTest::addColumn<QList<DrawnLine>>("lines");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<bool>("accurate");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QStringList>("expected");

    // The lines start 80 pixels apart and are drawn 26 pixels high, which keeps them clearly
    // separate.
    const QList<DrawnLine> english = {{QStringLiteral("The quick brown fox jumps"), QPoint(30, 30)},
                                      {QStringLiteral("over the lazy dog 2024"), QPoint(30, 110)}};
    const QStringList englishLines{"The quick brown fox jumps", "over the lazy dog 2024"};
    const QList<DrawnLine> turkish = {{QStringLiteral("Şirket çalışanları güzel bir gün"), QPoint(30, 30)},
                                      {QStringLiteral("Işık söndü, öğle yemeği"), QPoint(30, 110)}};
    const QStringList turkishLines{"Şirket çalışanları güzel bir gün", "Işık söndü, öğle yemeği"};
    QTest::newRow("English, accurate") << english << QStringList{} << true << "light" << englishLines;
    QTest::newRow("English, fast") << english << QStringList{"en-US"} << false << "light" << englishLines;
    QTest::newRow("Turkish") << turkish << QStringList{"tr-TR"} << true << "light" << turkishLines;
    // With an empty language list the Turkish letters must still be read correctly, so the default
    // has to cover more than English.
    QTest::newRow("Turkish, no language given") << turkish << QStringList{} << true << "light" << turkishLines;
    QTest::newRow("Turkish, no language given, fast") << turkish << QStringList{} << false << "light" << turkishLines;
    QTest::newRow("dark theme, fast") << english << QStringList{"en"} << false << "dark" << englishLines;
    QTest::newRow("dark theme, accurate") << english << QStringList{"en"} << true << "dark" << englishLines;
    QTest::newRow("dark grey theme, fast") << english << QStringList{"en"} << false << "grey" << englishLines;
    QTest::newRow("Turkish, dark theme, fast") << turkish << QStringList{"tr"} << false << "dark" << turkishLines;
    // A page without text is a success with no lines, not an error.
    QTest::newRow("blank page") << QList<DrawnLine>{} << QStringList{"en"} << true << "light" << QStringList{};
    QTest::newRow("blank dark page") << QList<DrawnLine>{} << QStringList{"en"} << false << "dark" << QStringList{};
}

void tst_ZidiVisionServices::recognisesDrawnLines()
{
    QFETCH(QList<DrawnLine>, lines);
    QFETCH(QStringList, languages);
    QFETCH(bool, accurate);
    QFETCH(QString, theme);
    QFETCH(QStringList, expected);
    // The light page is drawn first and replaced when the row asks for a dark or grey one.
    QImage image = page(QSize(620, 180), lines, 26);
    if (theme == QLatin1String("dark"))
        image = page(QSize(620, 180), lines, 26, QColor(0xE8, 0xE8, 0xEA), QColor(0x1E, 0x1F, 0x22));
    else if (theme == QLatin1String("grey"))
        image = page(QSize(620, 180), lines, 26, QColor(0xC8, 0xD0, 0xD8), QColor(0x3A, 0x3F, 0x4A));
    const auto result = ZidiVisionServices::recognizeText(image, languages, accurate);
    // The error is read only when there is one; a successful result has no description to give.
    QVERIFY2(result, result ? "" : qPrintable(result.error().description()));
    QStringList got;
    for (const ZidiOCRLine &line : result->lines) {
        got << words(line.text);
        QVERIFY(!line.text.endsWith(u'\n'));
        // Confidence is a fraction up to 1, not a percentage; clean drawn text should score above
        // one half.
        QVERIFY(line.confidence > 0.5f && line.confidence <= 1.0f);
    }
    // Compares order as well as content: lines come back from the top of the page downwards.
    QCOMPARE(got, expected);
}

void tst_ZidiVisionServices::boxesAreNormalisedFromTheLowerLeft()
{
    // One line near the top left, one near the bottom right of 1000 x 500.
    const QImage image = page(QSize(1000, 500), {{QStringLiteral("Top line here"), QPoint(50, 30)},
                                                 {QStringLiteral("Bottom line there"), QPoint(600, 430)}},
                              26);
    const auto result = ZidiVisionServices::recognizeText(image, {QStringLiteral("en")}, true);
    QVERIFY(result);
    QCOMPARE(result->lines.size(), 2);
    // The expected x values are the drawing positions divided by the width: 50 / 1000 = 0.05 and
    // 600 / 1000 = 0.6.
    const QRectF top = result->lines.at(0).boundingBox;
    const QRectF bottom = result->lines.at(1).boundingBox;
    // x from the left edge; y from the bottom edge.
    QVERIFY2(std::abs(top.x() - 0.05) < 0.02, qPrintable(QString::number(top.x())));
    // The text starts 30 pixels from the top of 500, so its upper edge lies near 1 - 30 / 500 =
    // 0.94. Measured from the top instead, y would be about 0.06 and fail.
    QVERIFY2(top.y() > 0.8 && top.y() + top.height() < 0.97, qPrintable(QString::number(top.y())));
    QVERIFY2(std::abs(bottom.x() - 0.6) < 0.02, qPrintable(QString::number(bottom.x())));
    // Drawn from 430 downwards, the line ends a little above the lower edge, so y is small but
    // positive.
    QVERIFY2(bottom.y() > 0.0 && bottom.y() < 0.12, qPrintable(QString::number(bottom.y())));
    // For a picture 500 high, the height limits are 15 and 60 pixels, which suits one line of 26
    // pixel text.
    for (const QRectF &box : {top, bottom})
            QVERIFY(box.width() > 0.1 && box.height() > 0.03 && box.height() < 0.12);
}

void tst_ZidiVisionServices::missingLanguageFailsFirst()
{
    // A data folder with English only.
    ZidiTestEnvironment environment;
    QTemporaryDir data;
    // The link target is looked up while TESSDATA_PREFIX still has its earlier value; the variable
    // is changed afterwards.
    QVERIFY(QFile::link(QDir(ZidiVisionServices::languageDataDirectory()).filePath(QStringLiteral("eng.traineddata")),
                        data.filePath(QStringLiteral("eng.traineddata"))));
    environment.set("TESSDATA_PREFIX", QFile::encodeName(data.path()));
    const QImage image = page(QSize(300, 80), {{QStringLiteral("Hello there"), QPoint(20, 20)}}, 26);

    const auto turkish = ZidiVisionServices::recognizeText(image, {QStringLiteral("en"), QStringLiteral("tr")}, true);
    // English is there, but one absent language fails the whole request instead of quietly reading
    // with the rest.
    QVERIFY(!turkish);
    QCOMPARE(turkish.error().kind, ZidiVisionError::Kind::languageUnavailable);
    QCOMPARE(turkish.error().description(),
             QStringLiteral("Text recognition language not available: tr (install tesseract-ocr-tur)."));
    const auto chinese = ZidiVisionServices::recognizeText(image, {QStringLiteral("zh-Hans")}, false);
    QVERIFY(!chinese);
    // The package name has hyphens where the data name has an underscore: chi_sim becomes
    // tesseract-ocr-chi-sim.
    QCOMPARE(chinese.error().package, QStringLiteral("tesseract-ocr-chi-sim"));
    // English alone still works from that folder.
    const auto english = ZidiVisionServices::recognizeText(image, {}, false);
    // An empty list makes do with what the folder has; the absence of Turkish is an error only
    // when Turkish is asked for by name.
    QVERIFY(english);
    QCOMPARE(words(english->fullText()), QStringLiteral("Hello there"));
}

void tst_ZidiVisionServices::badImages_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<int>("errorKind"); // -1: no error, an empty result
    QTest::newRow("null") << QImage() << QStringList{} << int(ZidiVisionError::Kind::invalidImage);
    // A valid picture that is too small to hold text: it gives an empty result, not an error.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    QTest::newRow("1 x 1") << tiny << QStringList{} << -1;
    // 8001 x 8001 is 64,016,001 pixels, just over the limit. One byte per pixel keeps the picture
    // near 64 MB, where a 32-bit format would need about 256 MB.
    QTest::newRow("over 64 megapixels") << QImage(8001, 8001, QImage::Format_Grayscale8) << QStringList{}
                                        << int(ZidiVisionError::Kind::imageTooLarge);
    // The picture is fine and en is supported; the single unknown code is enough to refuse the
    // request.
    QTest::newRow("code xx") << page(QSize(200, 80), {}) << QStringList{"en", "xx"}
                             << int(ZidiVisionError::Kind::languageUnsupported);
}

void tst_ZidiVisionServices::badImages()
{
    QFETCH(QImage, image);
    QFETCH(QStringList, languages);
    QFETCH(int, errorKind);
    const auto result = ZidiVisionServices::recognizeText(image, languages, true);
    if (errorKind < 0) {
        QVERIFY(result);
        QVERIFY(result->lines.isEmpty());
    } else {
        QVERIFY(!result);
        // The kind is compared as an int because the column also has to hold -1.
        QCOMPARE(int(result.error().kind), errorKind);
        QVERIFY(!result.error().description().isEmpty());
    }
    // The other services refuse the same pictures, or answer soundly.
    const auto print = ZidiVisionServices::featurePrint(image);
    const auto offset = ZidiVisionServices::translationalOffset(image, image);
    // Only faults of the picture count here. The print and offset services take no languages, so
    // the row with code xx must succeed in both.
    const bool refused = errorKind == int(ZidiVisionError::Kind::invalidImage) || errorKind == int(ZidiVisionError::Kind::imageTooLarge);
    QCOMPARE(!print, refused);
    QCOMPARE(!offset, refused);
    // A picture measured against itself has not moved, even when it is a single pixel.
    if (offset)
        QCOMPARE(*offset, QPointF(0, 0));
}

void tst_ZidiVisionServices::threadsAgree()
{
    const QImage image = page(QSize(520, 160), {{QStringLiteral("Four recognisers at once"), QPoint(30, 30)},
                                                {QStringLiteral("agree on every line"), QPoint(30, 100)}},
                              26);
    // One run on its own gives the answer that the parallel runs must match.
    const auto alone = ZidiVisionServices::recognizeText(image, {QStringLiteral("en")}, false);
    QVERIFY(alone);
    QCOMPARE(alone->lines.size(), 2);
    std::vector<std::future<ZidiExpected<ZidiOCRResult, ZidiVisionError>>> runs;
    // The async policy gives each run its own thread; the default policy could put the work off
    // until get() and run it one after another.
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async,
                                  [image] { return ZidiVisionServices::recognizeText(image, {QStringLiteral("en")}, false); }));
    // By now the four runs have been started, so they can overlap; get() waits for each in turn.
    // If a check returns early, the remaining futures wait for their threads when they are
    // destroyed.
    for (auto &run : runs) {
        const auto result = run.get();
        QVERIFY(result);
        QCOMPARE(result.value(), alone.value());
    }
}

void tst_ZidiVisionServices::quietOnStandardError_data()
{
    QTest::addColumn<bool>("accurate");
    // Zero leaves the picture's resolution as page() made it.
    QTest::addColumn<int>("dotsPerMeter");
    QTest::newRow("fast") << false << 0;
    QTest::newRow("accurate") << true << 0;
    // 300 dots per inch divided by 0.0254 metres per inch is about 11811 dots per metre.
    QTest::newRow("a picture that says 300 dpi") << true << 11811;
    // 39 dots per metre is roughly 1 dot per inch, an implausible value of the kind Tesseract is
    // known to warn about on standard error.
    QTest::newRow("a picture that says 1 dpi") << false << 39;
}

void tst_ZidiVisionServices::quietOnStandardError()
{
    QFETCH(bool, accurate);
    QFETCH(int, dotsPerMeter);
    QImage image = page(QSize(420, 80), {{QStringLiteral("Nothing to report"), QPoint(20, 20)}}, 26);
    if (dotsPerMeter > 0) {
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    // Starts empty and is filled inside the lambda, so the result outlives the captured run.
    std::optional<ZidiExpected<ZidiOCRResult, ZidiVisionError>> result;
    const QByteArray written = standardErrorDuring(
        [&] { result.emplace(ZidiVisionServices::recognizeText(image, {QStringLiteral("en")}, accurate)); });
    // Two checks in one: that the work ran, and that recognition succeeded. If the capture file
    // could not be opened, the work is skipped and this fails.
    QVERIFY(result && *result);
    QCOMPARE(words((*result)->fullText()), QStringLiteral("Nothing to report"));
    QCOMPARE(written, QByteArray());
}

void tst_ZidiVisionServices::languageCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("en") << "en" << "eng";
    QTest::newRow("tr-TR") << "tr-TR" << "tur";
    // An underscore separates the region as well as a hyphen does, and the region does not affect
    // German.
    QTest::newRow("underscore") << "de_AT" << "deu";
    QTest::newRow("zh-Hans") << "zh-Hans" << "chi_sim";
    QTest::newRow("zh-Hant") << "zh-Hant" << "chi_tra";
    // For Chinese the region matters: with no script named, TW selects the traditional data.
    QTest::newRow("zh-TW") << "zh-TW" << "chi_tra";
    QTest::newRow("xx") << "xx" << QString();
    QTest::newRow("empty") << "" << QString();
}

void tst_ZidiVisionServices::languageCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    // An unknown code has no value, which is turned into an empty string so that one comparison
    // serves both outcomes.
    QCOMPARE(ZidiVisionServices::recognitionLanguage(code).value_or(QString()), name);
}

void tst_ZidiVisionServices::fullTextJoinsLines()
{
    ZidiOCRResult result;
    QCOMPARE(result.fullText(), QString());
    result.lines = {{QStringLiteral("a"), {}, 1}, {QStringLiteral("b c"), {}, 1}, {QStringLiteral("d"), {}, 1}};
    // Line feeds stand between lines and not after the last one; no lines at all give an empty
    // text.
    QCOMPARE(result.fullText(), QStringLiteral("a\nb c\nd"));
}

namespace {

// A window-sized view of a larger screen, so a moved view has the same
// surroundings instead of an empty edge.
QImage screenView(QPoint topLeft)
{
    // Static, so the screen is drawn once and later views are cut from the same pixels. It is 40
    // pixels larger than a view each way, so a top left corner from (0, 0) to (40, 40) stays
    // inside it.
    static const QImage screen = screenshot(QSize(1320, 760), 20, 18);
    return screen.copy(QRect(topLeft, QSize(1280, 720)));
}

} // namespace

void tst_ZidiVisionServices::printDistances_data()
{
    QTest::addColumn<QImage>("other");
    // Both limits are inclusive, so 0.0 and 0.0 demand an exact match.
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("most");
    const QImage original = screenView(QPoint(10, 10));
    QTest::newRow("same") << original << 0.0 << 0.0;
    QTest::newRow("JPEG at 60") << reencoded(original, "JPG", 60) << 0.0 << 0.1;
    QTest::newRow("half size") << original.scaled(original.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               << 0.0 << 0.1;
    // Compared with (10, 10), this view shows the content 5 pixels further left and 5 further
    // down.
    QTest::newRow("moved 5 px") << screenView(QPoint(15, 5)) << 0.0 << 0.1;
    // Unrelated content must reach 0.3 while altered copies stay within 0.1, which leaves a gap
    // for a threshold.
    QTest::newRow("another page") << texture(QSize(1280, 720), 7) << 0.3 << 1.0;
}

void tst_ZidiVisionServices::printDistances()
{
    QFETCH(QImage, other);
    QFETCH(double, least);
    QFETCH(double, most);
    const auto a = ZidiVisionServices::featurePrint(screenView(QPoint(10, 10)));
    const auto b = ZidiVisionServices::featurePrint(other);
    QVERIFY(a && b);
    const double distance = a->distance(*b);
    QVERIFY2(distance >= least && distance <= most, qPrintable(QString::number(distance)));
    // The distance must not depend on which print is asked.
    QCOMPARE(a->distance(*b), b->distance(*a));
}

void tst_ZidiVisionServices::offsets_data()
{
    QTest::addColumn<QImage>("from");
    QTest::addColumn<QImage>("to");
    QTest::addColumn<QPointF>("expected");
    const QImage canvas = texture(QSize(1800, 900), 42);
    // The window leaves 300 canvas pixels on its left, 220 on its right, 100 above and 80 below,
    // so small shifts bring in real texture instead of a blank edge.
    const QRect window(300, 100, 1280, 720);
    // `to` shows the same scene with its content moved by (dx, dy), y down.
    auto moved = [&](int dx, int dy, QSize size) { return canvas.copy(QRect(window.topLeft() - QPoint(dx, dy), size)); };
    const QImage from = canvas.copy(window);
    // The expected offset is the shift that brings `to` back onto `from`, with y counted upwards.
    // Content moved 13 right and 7 down must go 13 left and 7 up, hence (-13, 7).
    QTest::newRow("13 right, 7 down") << from << moved(13, 7, window.size()) << QPointF(-13, 7);
    QTest::newRow("13 right, 7 up") << from << moved(13, -7, window.size()) << QPointF(-13, -7);
    // The copy starts at x = 700 and ends at 1980, but the canvas stops at 1800. The last 180
    // columns are blank, and the shift must be found from the rest.
    QTest::newRow("400 left") << from << moved(-400, 0, window.size()) << QPointF(400, 0);
    QTest::newRow("same") << from << from << QPointF(0, 0);
    // The pictures share their top left corner as origin, so the smaller size must not add to the
    // offset.
    QTest::newRow("sizes differ") << from << moved(20, 10, QSize(1100, 640)) << QPointF(-20, 10);
    QImage flat(640, 480, QImage::Format_RGB32);
    flat.fill(QColor(90, 90, 90));
    // Without any detail there is nothing to align, and the answer is a zero offset, not an error.
    QTest::newRow("flat") << flat << flat << QPointF(0, 0);
    QTest::newRow("flat against texture") << flat << from.copy(0, 0, 640, 480) << QPointF(0, 0);
}

void tst_ZidiVisionServices::offsets()
{
    QFETCH(QImage, from);
    QFETCH(QImage, to);
    QFETCH(QPointF, expected);
    const auto offset = ZidiVisionServices::translationalOffset(from, to);
    QVERIFY(offset);
    // Half a pixel of tolerance on each axis allows for estimates that fall between whole pixels.
    QVERIFY2(std::abs(offset->x() - expected.x()) <= 0.5 && std::abs(offset->y() - expected.y()) <= 0.5,
             qPrintable(QStringLiteral("%1, %2").arg(offset->x()).arg(offset->y())));
}

// The fixtures draw text with QPainter, which needs a GUI application to exist first.
QTEST_MAIN(tst_ZidiVisionServices)
#include "tst_ZidiVisionServices.moc"
