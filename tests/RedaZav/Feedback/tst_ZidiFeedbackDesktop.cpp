#include "RedaZav/Feedback/ZidiFeedbackDesktop.h"

#include <QBuffer>
#include <QClipboard>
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
};

void tst_ZidiFeedbackDesktop::pngIsTakenAsItIs()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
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

QTEST_MAIN(tst_ZidiFeedbackDesktop)
#include "tst_ZidiFeedbackDesktop.moc"
