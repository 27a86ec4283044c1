/*
 * Rasterises an application's emblem and keeps the results in one process-wide cache. image()
 * settles the pixel size, looks up the key and, on a miss, calls render(), which maps the design
 * space onto a bitmap and passes the painter to drawFlatEmblem(); that tries three drawing
 * families until one accepts. pngData() encodes what render() returns and bypasses the cache. A
 * mutex guards the cache, but drawing happens outside the lock.
 */
#include "ZidiEmblemRenderer.h"

#include "RedaZav/Emblems/ZidiEmblemArtworkMedia.h"
#include "RedaZav/Emblems/ZidiEmblemArtworkProductivity.h"
#include "RedaZav/Emblems/ZidiEmblemArtworkSystemNet.h"
#include "RedaZav/Emblems/ZidiFlatDraw.h"

#include <QBuffer>
#include <QHash>
#include <QPainter>

#include <cmath>
#include <list>
#include <mutex>

namespace ZidiEmblemRenderer {

namespace {

// A least-recently-used cache bounded by entries and by bytes.
class EmblemCache
{
public:
    std::optional<ZidiEmblemImage> find(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        // Moves the key to the front as most recently used. Splicing relinks the node, so the
        // iterator stored in the entry stays valid.
        m_order.splice(m_order.begin(), m_order, it->position);
        return it->image;
    }

    // Keeps the first image stored under a key, as two threads may draw it.
    ZidiEmblemImage insert(const QString &key, const ZidiEmblemImage &image)
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_entries.find(key); it != m_entries.end())
            return it->image;
        // The list node has to exist first, because the entry stores an iterator to it.
        m_order.push_front(key);
        m_entries.insert(key, Entry{image, m_order.begin()});
        m_bytes += image.image.sizeInBytes();
        // The newest image is never evicted, even when it alone breaks the limit. At 4096 pixels a
        // side an image takes 4096 × 4096 × 4 bytes, exactly 64 MiB, so it may stay alone, but any
        // further insertion pushes it out.
        while (m_order.size() > 1
               && (m_entries.size() > cacheEntryLimit || m_bytes > cacheByteLimit)) {
            // A copy, since pop_back() destroys the string in the list while the key is still
            // needed. The size must be subtracted before the entry goes.
            const QString oldest = m_order.back();
            m_order.pop_back();
            m_bytes -= m_entries.value(oldest).image.image.sizeInBytes();
            m_entries.remove(oldest);
        }
        return image;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_order.clear();
        m_bytes = 0;
    }

    int count()
    {
        std::lock_guard lock(m_mutex);
        return int(m_entries.size());
    }

private:
    struct Entry
    {
        ZidiEmblemImage image;
        // The key's place in m_order, which lets find() reorder without searching the list.
        std::list<QString>::iterator position;
    };
    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_order;
    // The sum of sizeInBytes() over m_entries; insertion, eviction and clear() all have to keep it
    // in step.
    qsizetype m_bytes = 0;
};

EmblemCache &cache()
{
    // Built on first use; C++ guarantees that concurrent first calls construct it once.
    static EmblemCache instance;
    return instance;
}

// The media family has no dispatcher of its own; the player's emblem is
// composed here from the shared shapes.
bool drawMedia(ZidiAppIdentity app, QPainter &painter, const ZidiEmblemTone &tone)
{
    using I = ZidiAppIdentity;
    namespace M = ZidiEmblemArtworkMedia;
    switch (app.code()) {
    case I::zidiMusic: M::drawMusic(painter, tone); return true;
    case I::zidiMixer: M::drawMixer(painter, tone); return true;
    case I::zidiPhotos: M::drawPhotos(painter, tone); return true;
    case I::zidiPlayer:
        ZidiFlatDraw::displayFrame(painter, tone);
        // The triangle's tip lies at y = 44.5, the middle of the screen that displayFrame() draws
        // from 25 to 64.
        ZidiFlatDraw::polygon(painter, {{44, 36.5}, {60, 44.5}, {44, 52.5}}, tone.primary());
        ZidiFlatDraw::fillEllipse(painter, QRectF(27.8, 30.3, 6.4, 6.4), tone.accent());
        return true;
    case I::vozoZodod: M::drawVozoZodod(painter, tone); return true;
    case I::zidiPodcast: M::drawPodcast(painter, tone); return true;
    case I::zidiRadio: M::drawRadio(painter, tone); return true;
    case I::zidiCamera: M::drawCamera(painter, tone); return true;
    case I::zidiVideo: M::drawVideo(painter, tone); return true;
    case I::zidiRecorder: M::drawRecorder(painter, tone); return true;
    case I::zidiStudio: M::drawStudio(painter, tone); return true;
    case I::zidiPaint: M::drawPaint(painter, tone); return true;
    case I::zidiIcons: M::drawIcons(painter, tone); return true;
    case I::zidiFonts: M::drawFonts(painter, tone); return true;
    case I::zidiGif: M::drawGif(painter, tone); return true;
    case I::zidiEqualizer: M::drawEqualizer(painter, tone); return true;
    default:
        return false;
    }
}

} // namespace

bool drawFlatEmblem(ZidiAppIdentity app, QPainter &painter, const ZidiEmblemTone &tone)
{
    if (ZidiEmblemArtworkProductivity::draw(app, painter, tone))
        return true;
    if (drawMedia(app, painter, tone))
        return true;
    return ZidiEmblemArtworkSystemNet::draw(app, painter, tone);
}

int pixelSize(qreal pointSize, qreal scale)
{
    const qreal points = std::isfinite(pointSize) ? std::max(pointSize, 10.0) : 10.0;
    // NaN needs its own branch because std::clamp would pass it through. An infinite scale is
    // simply clamped to 1 or 3.
    const qreal factor = std::isnan(scale) ? 3.0 : std::clamp(scale, 1.0, 3.0);
    // std::round takes halves away from zero.
    const qreal pixels = std::round(points * factor);
    // Clamping comes before the conversion, as a huge point size would not fit an int. Size 10 at
    // scale 1 gives 10 and is raised to 16.
    return int(std::clamp(pixels, 16.0, qreal(maximumPixelSize)));
}

// The tone is not part of the key, so only images drawn in the default tone, as image() does, may
// be stored under it.
QString cacheKey(ZidiAppIdentity app, int pixels, bool asTemplate)
{
    return app.rawValue() + QLatin1Char('_') + QString::number(pixels) + QLatin1Char('_')
        + (asTemplate ? QStringLiteral("tpl") : QStringLiteral("glass"));
}

QImage render(ZidiAppIdentity app, int pixels, const ZidiEmblemTone &tone)
{
    if (pixels < 1 || pixels > maximumPixelSize)
        return {};
    QImage bitmap(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    // The bitmap itself is the transparency layer the erasing shapes cut into.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // At 64 pixels k is about 0.939, so 60 units cover 56.3 pixels. The transforms apply to a
    // point in reverse order: (50, 50) lands on the centre and (20, 20) at about 3.8 pixels from
    // each edge.
    const qreal k = pixels * 0.88 / 60.0;
    painter.translate(pixels * 0.5, pixels * 0.5);
    // The image is already y-down like the design space.
    painter.scale(k, k);
    painter.translate(-50, -50);
    // An identity that no family knows leaves the bitmap transparent, not null.
    drawFlatEmblem(app, painter, tone);
    painter.end();
    return bitmap;
}

ZidiEmblemImage image(ZidiAppIdentity app, qreal pointSize, qreal scale, bool asTemplate)
{
    const int pixels = pixelSize(pointSize, scale);
    const QString key = cacheKey(app, pixels, asTemplate);
    if (std::optional<ZidiEmblemImage> cached = cache().find(key))
        return *cached;
    const qreal points = std::isfinite(pointSize) ? std::max(pointSize, 10.0) : 10.0;
    ZidiEmblemImage result{render(app, pixels), asTemplate};
    result.image.setDevicePixelRatio(pixels / points);
    // Returns what the cache holds, which is another thread's image if that one was stored first.
    return cache().insert(key, result);
}

QByteArray pngData(ZidiAppIdentity app, int pixels)
{
    const QImage bitmap = render(app, pixels);
    // render() returns a null image both for a size out of range and for a failed allocation.
    if (bitmap.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.save(&buffer, "PNG"))
        return {};
    return data;
}

// Images already handed out stay usable, since callers hold their own copies.
void clearCache()
{
    cache().clear();
}

int cachedImageCount()
{
    return cache().count();
}

} // namespace ZidiEmblemRenderer
