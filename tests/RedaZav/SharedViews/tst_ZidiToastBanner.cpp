/*
 * Tests the toast banner: its icon's colour for success and error, its handling of markup and long
 * messages, and its look on the ground in each language row. The checks find the banner's labels
 * as child widgets, so they depend on the banner being built from QLabels with the icon first.
 * Sizes are compared through size hints, without showing a window.
 */
#include "RedaZav/SharedViews/ZidiToastBanner.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

class tst_ZidiToastBanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void iconTellsSuccessFromError_data();
    void iconTellsSuccessFromError();
    void markupIsShownAsText();
    void longMessageWraps();
    void screenLooksRight_data();
    void screenLooksRight();
};

namespace {

// The share of the icon's pixels that have `color`.
bool iconHasColour(const ZidiToastBanner &banner, const QColor &color)
{
    // Takes the first label found as the icon. first() needs a non-empty list, and a text label
    // placed ahead of the icon would be examined in its stead.
    const auto *icon = banner.findChildren<QLabel *>().first();
    const QImage image = icon->pixmap().toImage();
    int matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 && QColor(image.pixel(x, y)).rgb() == color.rgb())
                ++matching;
    // The limit of 20 rules out a few stray matches. Only fully opaque pixels are counted, since
    // smoothed edges do not keep the exact colour.
    return matching > 20;
}

} // namespace

void tst_ZidiToastBanner::iconTellsSuccessFromError_data()
{
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QColor>("tint");
    QTest::newRow("success: green check") << false << zidiQColor(ZidiGlassTokens::success);
    // The tint is compared exactly, so an error icon in another warning-like shade fails as well.
    QTest::newRow("error: amber warning, not the danger red") << true << zidiQColor(ZidiGlassTokens::warning);
}

void tst_ZidiToastBanner::iconTellsSuccessFromError()
{
    QFETCH(bool, isError);
    QFETCH(QColor, tint);
    // The empty message leaves the icon as the only thing to see, and the same banner then serves
    // for the height check.
    ZidiToastBanner banner(QString(), isError);
    QVERIFY(iconHasColour(banner, tint));
    // An empty message still gives a capsule with its icon and padding.
    banner.resize(banner.sizeHint());
    QVERIFY(banner.height() >= 14 + 20);
}

void tst_ZidiToastBanner::markupIsShownAsText()
{
    // Server errors and file names reach toasts; a rich-text guess would load
    // the image (and hang on /dev/zero).
    const QString message = QStringLiteral("<img src=\"/dev/zero\"><b>Upload failed</b>");
    ZidiToastBanner banner(message, true);
    const auto labels = banner.findChildren<QLabel *>();
    // Goes through the icon's label too, so no label in the banner is left to guess its format
    // from the text.
    for (const QLabel *label : labels)
        QCOMPARE(label->textFormat(), Qt::PlainText);
    // The message comes back unchanged, with its tags neither stripped nor escaped.
    QCOMPARE(banner.message(), message);
    // The banner gets a real size first, so that the rendering after it lays out and paints the
    // text.
    banner.resize(banner.sizeHint());
    (void)ZidiViewSnapshot::render(&banner);
}

void tst_ZidiToastBanner::longMessageWraps()
{
    const QString message = QStringLiteral("The recording could not be saved because the disk is full. ").repeated(3);
    ZidiToastBanner banner(message, true);
    // Measured from a real one-line banner, so the comparison follows the font and the padding
    // instead of a fixed number.
    const int oneLine = ZidiToastBanner(QStringLiteral("Saved"), false).sizeHint().height();
    banner.setFixedWidth(320);
    // Either answer will do, because heightForWidth() returns -1 for a widget whose layout has no
    // height for width. The extra 20 pixels ask for clearly more than one line.
    QVERIFY(banner.heightForWidth(320) > oneLine + 20 || banner.minimumSizeHint().height() > oneLine + 20);
}

void tst_ZidiToastBanner::screenLooksRight_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_ZidiToastBanner::screenLooksRight()
{
    QFETCH(ZidiLanguage, language);
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *column = new QVBoxLayout(&ground);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    // Aligned to the centre, a toast takes its own preferred width instead of being stretched
    // across the column.
    column->addWidget(new ZidiToastBanner(zidiText(QStringLiteral("Copied to clipboard"),
                                                   QStringLiteral("Panoya kopyalandı"), language),
                                          false),
                      0, Qt::AlignHCenter);
    // The longer error text stands below the short success, so one picture shows both icons and
    // two different widths.
    column->addWidget(new ZidiToastBanner(zidiText(QStringLiteral("Could not reach the server — check your connection and try again."),
                                                   QStringLiteral("Sunucuya ulaşılamadı — bağlantınızı kontrol edip yeniden deneyin."),
                                                   language),
                                          true),
                      0, Qt::AlignHCenter);
    column->addStretch();
    ground.resize(460, 150);
    // The ground owns both banners through its layout and has a fixed size here, so a row's
    // picture does not change size with the length of its texts.
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("toasts-") + language.rawValue());
}

QTEST_MAIN(tst_ZidiToastBanner)
#include "tst_ZidiToastBanner.moc"
