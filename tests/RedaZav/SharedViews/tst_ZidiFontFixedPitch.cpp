// A desktop whose "monospace" resolves to a proportional family: command
// text must still come out in a fixed-pitch font. Fontconfig reads its
// configuration once per process, so this program sets up its own before the
// application starts.
#include "RedaZav/SharedViews/ZidiFont.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {

const char *const dejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

// A font folder with DejaVu Sans and DejaVu Sans Mono, and a configuration
// that maps "monospace" to the proportional DejaVu Sans first.
bool writeProportionalMonospaceConfiguration(const QString &folder)
{
    for (const char *file : {"DejaVuSans.ttf", "DejaVuSansMono.ttf"}) {
        if (!QFile::link(QLatin1String(dejaVuFolder) + QLatin1String(file), folder + QLatin1Char('/') + QLatin1String(file)))
            return false;
    }
    QFile configuration(folder + QStringLiteral("/fonts.conf"));
    if (!configuration.open(QIODevice::WriteOnly))
        return false;
    configuration.write(QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>%1</dir>
  <cachedir>%1/cache</cachedir>
  <match target="pattern">
    <test name="family"><string>monospace</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
</fontconfig>
)")
                            .arg(folder)
                            .toUtf8());
    return true;
}

} // namespace

class tst_ZidiFontFixedPitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void monospacedIsFixedPitch_data();
    void monospacedIsFixedPitch();
};

void tst_ZidiFontFixedPitch::monospacedIsFixedPitch_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("pixels");
    QTest::newRow("monospaced 10") << ZidiFont::monospaced(10) << 10;
    QTest::newRow("monospaced 9.5 bold") << ZidiFont::monospaced(9.5, QFont::Bold) << 10;
    QTest::newRow("caption style") << ZidiFont::monospacedStyle(ZidiFont::TextStyle::caption, QFont::Medium) << 10;
}

void tst_ZidiFontFixedPitch::monospacedIsFixedPitch()
{
    // The fixture reproduces the desktop: its fixed font is proportional.
    QVERIFY(!QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).fixedPitch());

    QFETCH(QFont, font);
    QFETCH(int, pixels);
    const QFontInfo info(font);
    QVERIFY2(info.fixedPitch(), qPrintable(info.family()));
    QCOMPARE(info.family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(info.pixelSize(), pixels);
}

int main(int argc, char **argv)
{
    QTemporaryDir fonts;
    if (!fonts.isValid() || !writeProportionalMonospaceConfiguration(fonts.path())) {
        qCritical("could not write the font configuration");
        return 1;
    }
    qputenv("FONTCONFIG_FILE", QFile::encodeName(fonts.filePath(QStringLiteral("fonts.conf"))));
    QApplication app(argc, argv);
    tst_ZidiFontFixedPitch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ZidiFontFixedPitch.moc"
