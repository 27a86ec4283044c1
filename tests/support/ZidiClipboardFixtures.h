#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>

// What a user may hold on the clipboard, and the clipboard as another
// program gets it.
namespace ZidiClipboardFixtures {

// The clipboard's (or another selection's: "primary") content of `type`
// as another program gets it (xclip, as the next paste anywhere does),
// while this program's events keep flowing (it may be the owner); empty
// when there is none. "TARGETS" lists the types offered, one a line.
// A large picture takes seconds to give on a busy machine, and a huge one
// longer: `waitMs` is how long the owner has.
inline QByteArray asOthersSeeIt(const QByteArray &type, const QString &selection = QStringLiteral("clipboard"),
                                int waitMs = 60000)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), selection,
                                         QStringLiteral("-t"), QString::fromLatin1(type)});
    QByteArray bytes;
    QObject::connect(&xclip, &QProcess::readyReadStandardOutput, [&] { bytes += xclip.readAllStandardOutput(); });
    const bool ended = QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, waitMs);
    if (!ended) {
        xclip.kill();
        xclip.waitForFinished();
    }
    bytes += xclip.readAllStandardOutput();
    if (ended && xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0)
        return bytes;
    // Why nothing came, for the failure that follows.
    qWarning("xclip -o -selection %s -t %s: %s, exit code %d, %lld bytes: %s", qPrintable(selection), type.constData(),
             ended ? "ended" : "still reading at the longest wait", xclip.exitCode(), qint64(bytes.size()),
             xclip.readAllStandardError().trimmed().constData());
    return {};
}

// Two lines a user may copy, in UTF-8: letters of several languages and signs.
inline QByteArray twoLines()
{
    return QStringLiteral("Grüße — naïve café ğüşıöç ✓\nsecond line").toUtf8();
}

// Those lines again and again, about 3 MB.
inline QByteArray largeText()
{
    const QByteArray line = twoLines() + '\n';
    return line.repeated(3 * 1024 * 1024 / line.size());
}

// xclip holding `selection` ("clipboard", "primary") with the content of
// `file` as `type`, in the foreground: it serves until another program
// takes the selection. False when it did not start.
inline bool holdWithXclip(QProcess &xclip, const QString &selection, const QString &type, const QString &file)
{
    xclip.setProcessChannelMode(QProcess::ForwardedChannels);
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), selection,
                                         QStringLiteral("-t"), type, file});
    return xclip.waitForStarted();
}

// A photo-like picture whose PNG is about 5 MB (noise does not compress),
// the same every run; `side` 3700 makes one of about 40 MB.
inline QImage largePicture(int side = 1300)
{
    QImage image(side, side, QImage::Format_RGB32);
    quint32 state = 20261215;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

} // namespace ZidiClipboardFixtures
