#include "TextInjectionClipboardSnapshot_p.h"

#include "RedaZav/Foundation/ZidiOnPool.h"

#include <QImage>
#include <QMimeData>

namespace {

// The types read, each answered with its bytes. Qt offers a QMimeData's
// formats() to other programs and makes other image forms only from a
// picture set with setImageData (on the GUI thread, at each request): none
// is set here. A reader inside this program asking for the picture gets it
// decoded from the bytes kept.
class KeptMimeData final : public QMimeData
{
public:
    explicit KeptMimeData(QString imageType) : m_imageType(std::move(imageType)) {}

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String("application/x-qt-image") && !m_imageType.isEmpty())
            return QImage::fromData(data(m_imageType));
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    QString m_imageType;
};

} // namespace

QMimeData *TextInjectionClipboardSnapshot::toMimeData() const
{
    if (isEmpty())
        return nullptr;
    auto *data = new KeptMimeData(imageType);
    for (const auto &[type, bytes] : std::as_const(entries))
        data->setData(type, bytes);
    return data;
}

QFuture<TextInjectionClipboardSnapshot> TextInjectionClipboardSnapshot::read(const QByteArray &display,
                                                                             Selection selection)
{
    // Nothing of the caller is touched: a paste that is gone by the time
    // the owner answers drops the result with its watcher.
    return zidiOnPool([display, selection] { return readNow(display, selection); });
}
