/*
 * Checks an image's presence and size, then flattens it to 8-bit grey.
 */
#include "ZidiVisionImage_p.h"

#include <QPainter>

namespace ZidiVisionImage {

ZidiExpected<QImage, ZidiVisionError> grayscale(const QImage &image)
{
    if (image.isNull())
        return zidiUnexpected(ZidiVisionError{ZidiVisionError::Kind::invalidImage, {}, {}});
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, beyond a 32-bit int.
    if (qint64(image.width()) * image.height() > maximumPixels)
        return zidiUnexpected(ZidiVisionError{ZidiVisionError::Kind::imageTooLarge, QString::number(maximumPixels), {}});
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    // Painting has to finish before the image under the painter is read.
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace ZidiVisionImage
