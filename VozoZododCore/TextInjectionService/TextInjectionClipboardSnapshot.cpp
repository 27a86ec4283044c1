#include "TextInjectionClipboardSnapshot_p.h"

#include "RedaZav/Foundation/ZidiOnPool.h"

#include <QImage>
#include <QMimeData>

QMimeData *TextInjectionClipboardSnapshot::toMimeData() const
{
    if (isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    if (image.isValid())
        data->setImageData(image);
    for (const auto &[type, bytes] : std::as_const(entries))
        data->setData(type, bytes);
    return data;
}

QFuture<TextInjectionClipboardSnapshot> TextInjectionClipboardSnapshot::read(const QByteArray &display)
{
    // Nothing of the caller is touched: a paste that is gone by the time
    // the owner answers drops the result with its watcher.
    return zidiOnPool([display] { return readNow(display); });
}
