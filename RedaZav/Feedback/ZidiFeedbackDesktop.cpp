/*
 * Turns a clipboard image into a PNG screenshot and hands the web form's address to the browser.
 * The clipboard formats are tried in a fixed order; an empty byte array means that a source gave
 * nothing and the next one is tried.
 */
#include "ZidiFeedbackDesktop.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace {

QByteArray pngBytes(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave part of a file in the buffer, so an empty array is returned instead.
    return image.save(&buffer, "PNG") ? png : QByteArray();
}

} // namespace

namespace ZidiFeedbackService {

std::optional<ZidiFeedbackScreenshot> readScreenshotFromPasteboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime)
        return std::nullopt;
    QByteArray png = mime->data(QStringLiteral("image/png"));
    if (png.isEmpty())
        png = pngBytes(QImage::fromData(mime->data(QStringLiteral("image/tiff")), "TIFF"));
    if (png.isEmpty())
        png = pngBytes(clipboard->image());
    if (png.isEmpty())
        return std::nullopt;
    ZidiFeedbackScreenshot screenshot;
    // Seconds since 1970 name the file, as in clipboard-1700000000.png; two reads within one
    // second share a name but get different ids.
    screenshot.filename = QStringLiteral("clipboard-") + QString::number(QDateTime::currentSecsSinceEpoch())
        + QStringLiteral(".png");
    screenshot.mimeType = QStringLiteral("image/png");
    screenshot.data = png;
    return screenshot;
}

void openInBrowser(const QString &appName, const ZidiAppVersion &version, ZidiFeedbackKind kind,
                   ZidiLanguage language, const std::optional<QString> &baseURL)
{
    if (const std::optional<QUrl> url = webFeedbackURL(appName, version, kind, language, baseURL))
        QDesktopServices::openUrl(*url);
}

} // namespace ZidiFeedbackService
