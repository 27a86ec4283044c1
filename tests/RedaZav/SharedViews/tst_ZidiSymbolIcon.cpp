/*
 * Checks the symbol pictures from two sides: the source tree is scanned for symbol names that have
 * no picture, and each known picture is drawn and examined pixel by pixel. The scan needs the
 * source folder from the environment and is skipped without it. The drawing tests share draw(),
 * which paints a symbol on a transparent square, so the alpha tells painted pixels from empty
 * ones. The remaining tests cover an unknown name and the sizes and opacity of the icons.
 */
#include "RedaZav/SharedViews/ZidiSymbolIcon.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

class tst_ZidiSymbolIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyNameInUseHasAFile();
    void everyFileDrawsInTheAskedColour_data();
    void everyFileDrawsInTheAskedColour();
    void unknownNameDrawsNothing();
    void iconFollowsTheRequestedSize();
};

namespace {

QString sourceDirectory()
{
    const QByteArray fromEnvironment = qgetenv("VOZOZODOD_SOURCE_DIR");
    return fromEnvironment.isEmpty() ? QString() : QString::fromLocal8Bit(fromEnvironment);
}

QImage draw(const QString &name, const QColor &color, int side = 48)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ZidiSymbolIcon::paint(painter, QRectF(0, 0, side, side), name, color);
    return image;
}

} // namespace

// Gathers the missing names over the whole scan and fails once at the end, so a single run lists
// them together with the files that use them.
void tst_ZidiSymbolIcon::everyNameInUseHasAFile()
{
    const QString root = sourceDirectory();
    if (root.isEmpty())
        QSKIP("VOZOZODOD_SOURCE_DIR is not set (run through ctest)");
    // Symbol names are literals on a line that says "symbol" (setSymbol(),
    // ZidiSymbolIcon calls, a variable or constant named for the symbol).
    const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"));
    // A set, so a name used several times in one file is listed once for that file.
    QSet<QString> missing;
    int found = 0;
    for (const QString &folder : {QStringLiteral("/RedaZav"), QStringLiteral("/VozoZododCore"), QStringLiteral("/VozoZodod")}) {
        QDirIterator files(root + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            for (const QString &line : lines) {
                // "ymbol" matches both "symbol" and "Symbol" without ignoring case. Comment lines
                // and includes are passed over, since names quoted there are not drawn.
                if (!line.contains(QLatin1String("ymbol")) || line.trimmed().startsWith(QLatin1String("//"))
                    || line.startsWith(QLatin1String("#include")))
                    continue;
                // One line can hold several literals. A lower-case literal that is no symbol but
                // stands on such a line counts as a name too, and is reported if no picture has
                // it.
                for (auto match = literal.globalMatch(line); match.hasNext();) {
                    // Group 1 leaves out the quotes: setSymbol(QStringLiteral("doc.on.doc"))
                    // yields doc.on.doc, while "Copy" does not match because of its capital.
                    const QString name = match.next().captured(1);
                    ++found;
                    if (!ZidiSymbolIcon::contains(name))
                        missing.insert(name + QStringLiteral(" (") + file.fileName() + u')');
                }
            }
        }
    }
    // Without this check, a wrong folder or an outdated pattern would find nothing missing and
    // pass.
    QVERIFY2(found > 0, "the scan found no symbol names at all: the pattern no longer matches the code");
    QVERIFY2(missing.isEmpty(), qPrintable(QStringList(missing.begin(), missing.end()).join(u", ")));
}

void tst_ZidiSymbolIcon::everyFileDrawsInTheAskedColour_data()
{
    QTest::addColumn<QString>("name");
    // The rows come from the list of names itself, so a new symbol is tested without a change
    // here.
    for (const QString &name : ZidiSymbolIcon::names())
        QTest::newRow(qPrintable(name)) << name;
}

void tst_ZidiSymbolIcon::everyFileDrawsInTheAskedColour()
{
    QFETCH(QString, name);
    QFile file(QStringLiteral(":/zidi-symbols/") + name + QStringLiteral(".svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray source = file.readAll();
    QVERIFY(QSvgRenderer(source).isValid());
    // A common 24 by 24 box keeps the symbols at the same scale; a file with another box would
    // look larger or smaller than its neighbours.
    QCOMPARE(QSvgRenderer(source).viewBoxF(), QRectF(0, 0, 24, 24));

    // Every painted pixel has the asked colour: nothing is drawn in a fixed
    // colour of the file's own.
    const QImage image = draw(name, QColor(200, 40, 90));
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Pixels at the smoothed edges are only partly covered, and their colour is rounded
            // when it is stored with alpha, so an exact comparison would fail there.
            if (pixel.alpha() < 250)
                continue;
            ++painted;
            QCOMPARE(pixel.rgb(), QColor(200, 40, 90).rgb());
        }
    }
    // Without a lower limit, an empty picture would pass the colour loop, as there would be no
    // pixel to compare. The square has 48 * 48 = 2304 pixels.
    QVERIFY2(painted > 40, "the symbol draws (almost) nothing");
}

void tst_ZidiSymbolIcon::unknownNameDrawsNothing()
{
    // Must come before the drawing. It also makes the warning a requirement: the test fails if no
    // matching message arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no symbol named.*no.such.symbol")));
    const QImage image = draw(QStringLiteral("no.such.symbol"), Qt::white);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
    QVERIFY(!ZidiSymbolIcon::contains(u"no.such.symbol"));
}

void tst_ZidiSymbolIcon::iconFollowsTheRequestedSize()
{
    // One icon serves both sizes below, so it must draw the symbol for the size asked and not hand
    // out one fixed picture.
    const QIcon icon = ZidiSymbolIcon::icon(u"checkmark", Qt::white);
    const QPixmap small = icon.pixmap(QSize(12, 12));
    const QPixmap large = icon.pixmap(QSize(40, 40));
    QCOMPARE(small.size(), QSize(12, 12));
    QCOMPARE(large.size(), QSize(40, 40));
    // The translucent colour keeps its opacity in the picture.
    const QPixmap half = ZidiSymbolIcon::pixmap(u"checkmark.circle.fill", 24, QColor(255, 255, 255, 128));
    // The pixel lies within the filled circle, near its left side, so it is fully covered. Opacity
    // applied twice would give about 64 here instead of 128.
    QVERIFY(qAbs(qAlpha(half.toImage().pixel(3, 12)) - 128) <= 2);
}

QTEST_MAIN(tst_ZidiSymbolIcon)
#include "tst_ZidiSymbolIcon.moc"
