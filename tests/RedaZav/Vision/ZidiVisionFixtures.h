#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

// Pictures for the image-service tests and benchmarks, drawn with QPainter
// so where every line lies is known.
namespace ZidiVisionFixtures {

struct DrawnLine
{
    QString text;
    QPoint topLeft;
};

// Text in DejaVu Sans at `pixelSize`: black on white unless other colours
// are given (light on dark, as a dark theme draws it).
inline QImage page(QSize size, const QList<DrawnLine> &lines, int pixelSize = 32, const QColor &ink = Qt::black,
                   const QColor &paper = Qt::white)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(ink);
    for (const DrawnLine &line : lines)
        painter.drawText(QRect(line.topLeft, QSize(size.width() - line.topLeft.x(), pixelSize * 2)),
                         Qt::AlignLeft | Qt::AlignTop, line.text);
    return image;
}

// Something like a screenshot: `count` lines of `pixelSize` text in two
// columns over a light window with a title bar.
inline QImage screenshot(QSize size, int count, int pixelSize)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), 36), QColor(222, 224, 230));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 24));
    const QStringList words = {"memory", "offload", "window", "settings", "dictation", "history", "engine",
                               "language", "summary", "meeting", "notes", "export", "shortcut", "clipboard"};
    const int perColumn = (count + 1) / 2;
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral("%1. ").arg(i + 1);
        for (int w = 0; w < 6; ++w)
            text += words.at((i * 7 + w * 3) % words.size()) + u' ';
        const int column = i / perColumn;
        const int row = i % perColumn;
        painter.drawText(QPoint(40 + column * size.width() / 2, 70 + row * (pixelSize * 2)), text);
    }
    return image;
}

// Blocks of grey at random, the same for the same seed: texture for
// registration and prints.
inline QImage texture(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    QRandomGenerator random(seed);
    for (int i = 0; i < size.width() * size.height() / 900; ++i) {
        const int grey = int(random.bounded(256));
        painter.fillRect(QRect(int(random.bounded(size.width())), int(random.bounded(size.height())),
                               8 + int(random.bounded(60)), 8 + int(random.bounded(60))),
                         QColor(grey, grey, grey));
    }
    return image;
}

} // namespace ZidiVisionFixtures
