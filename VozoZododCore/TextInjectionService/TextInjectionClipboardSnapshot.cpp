#include "TextInjectionClipboardSnapshot_p.h"

#include <QImage>
#include <QMimeData>
#include <QPromise>
#include <QThreadPool>

#include <memory>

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
    auto promise = std::make_shared<QPromise<TextInjectionClipboardSnapshot>>();
    promise->start();
    QFuture<TextInjectionClipboardSnapshot> future = promise->future();
    // Nothing of the caller is touched: a paste that is gone by the time
    // the owner answers drops the result with its watcher.
    QThreadPool::globalInstance()->start([promise, display] {
        promise->addResult(readNow(display));
        promise->finish();
    });
    return future;
}
