/*
 * Checks the two places where feedback meets the desktop: reading a screenshot from the clipboard
 * and opening the feedback page. The clipboard tests put PNG bytes, a plain image or text on the
 * application's clipboard and look at what the service reads back. The browser test registers the
 * test object itself as Qt's URL handler and inspects the addresses that arrive.
 */
#include "RedaZav/Feedback/ZidiFeedbackDesktop.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>

class tst_ZidiFeedbackDesktop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pngIsTakenAsItIs();
    void otherImagesBecomePng();
    void noImageGivesNothing();
    void browserOpensOnlySecurePages_data();
    void browserOpensOnlySecurePages();

public Q_SLOTS:
    // Public, because Qt Test runs private slots as test functions; the handler finds this one by
    // the name given to setUrlHandler().
    void openUrl(const QUrl &url) { m_opened.append(url); }

private:
    QList<QUrl> m_opened;
};

void tst_ZidiFeedbackDesktop::pngIsTakenAsItIs()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Quality 0 asks for strong compression, so a PNG encoded again with default settings would be
    // likely to differ from these bytes.
    QVERIFY(image.save(&buffer, "PNG", 0));
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(mime);

    const auto shot = ZidiFeedbackService::readScreenshotFromPasteboard();
    QVERIFY(shot);
    QCOMPARE(shot->data, png);
    QCOMPARE(shot->mimeType, QStringLiteral("image/png"));
    QVERIFY(shot->filename.startsWith(QStringLiteral("clipboard-")));
    QVERIFY(shot->filename.endsWith(QStringLiteral(".png")));
    QVERIFY(!shot->formattedSize().isEmpty());
}

void tst_ZidiFeedbackDesktop::otherImagesBecomePng()
{
    QImage image(5, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(image);

    const auto shot = ZidiFeedbackService::readScreenshotFromPasteboard();
    QVERIFY(shot);
    QVERIFY(shot->data.startsWith("\x89PNG"));
    const QImage decoded = QImage::fromData(shot->data, "PNG");
    QCOMPARE(decoded.size(), image.size());
    QCOMPARE(decoded.pixelColor(0, 0), QColor(Qt::blue));
}

void tst_ZidiFeedbackDesktop::noImageGivesNothing()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    QVERIFY(!ZidiFeedbackService::readScreenshotFromPasteboard());
}

void tst_ZidiFeedbackDesktop::browserOpensOnlySecurePages_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("opened");

    QTest::newRow("https") << "https://fb.example.org/" << "https://fb.example.org/tr/geri-bildirim";
    QTest::newRow("http to a remote host") << "http://fb.example.org" << "";
}

void tst_ZidiFeedbackDesktop::browserOpensOnlySecurePages()
{
    QFETCH(QString, base);
    QFETCH(QString, opened);

    m_opened.clear();
    // Plain http is caught as well, so an insecure page that was opened would land in m_opened and
    // fail the empty check.
    for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https")})
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    // A failed check returns from the function at once, so the handlers are removed by a guard and
    // not by a last line.
    const auto unset = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    });
    ZidiFeedbackService::openInBrowser(QStringLiteral("VozoZodod"), ZidiAppVersion{QStringLiteral("1.0"), QStringLiteral("1")},
                                       ZidiFeedbackKind::bug, ZidiLanguage(ZidiLanguage::tr), base);
    if (opened.isEmpty()) {
        QVERIFY(m_opened.isEmpty());
        return;
    }
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.constFirst().adjusted(QUrl::RemoveQuery), QUrl(opened));
    QVERIFY(m_opened.constFirst().query().contains(QLatin1String("type=bug")));
}

QTEST_MAIN(tst_ZidiFeedbackDesktop)
#include "tst_ZidiFeedbackDesktop.moc"
