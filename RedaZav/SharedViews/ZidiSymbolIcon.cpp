/*
 * Draws SVG symbols from a resource folder in a requested colour. A request goes through two
 * caches: sourceOf() keeps each file's bytes by name, and rendererOf() keeps the parsed drawing by
 * name and colour, after writing the colour in place of "currentColor". pixmap() and the icon
 * engine both end in ZidiSymbolIcon::paint(), which adds the opacity. The caches are static and
 * have no lock, so calls must stay on one thread.
 */
#include "ZidiSymbolIcon.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

Q_LOGGING_CATEGORY(lcIcons, "vozozodod.icons")

namespace {

const QString s_folder = QStringLiteral(":/zidi-symbols/");

QByteArray sourceOf(QStringView name)
{
    static QHash<QString, QByteArray> cache;
    const QString key = name.toString();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QFile file(s_folder + key + QStringLiteral(".svg"));
    QByteArray source;
    if (file.open(QIODevice::ReadOnly))
        source = file.readAll();
    else
        qCWarning(lcIcons) << "no symbol named" << key;
    // A file that cannot be opened is remembered as an empty source, so its warning is logged once
    // and not on every frame.
    cache.insert(key, source);
    return source;
}

// Parsed symbols by name and colour: parsing the SVG is most of the cost of
// drawing one, and the same few appear on every row of a list and on every
// frame. Bounded: a caller animating a colour would otherwise grow it forever.
QSvgRenderer *rendererOf(QStringView name, const QColor &color)
{
    constexpr qsizetype maximumEntries = 256;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    // The key leaves out the alpha, which paint() applies, so a symbol fading in or out reuses one
    // renderer: red at 20 % and at 90 % both end in "|#ff0000".
    const QString rgb = color.name(QColor::HexRgb);
    const QString key = name + QLatin1Char('|') + rgb;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found->get();
    QByteArray source = sourceOf(name);
    if (source.isEmpty())
        return nullptr;
    source.replace("currentColor", rgb.toLatin1());
    // A full cache is emptied as a whole: the 257th entry drops the 256 before it, and those still
    // needed are parsed again. A renderer pointer from an earlier call may then dangle, so use it
    // at once and do not store it.
    if (cache.size() >= maximumEntries)
        cache.clear();
    return cache.insert(key, std::make_shared<QSvgRenderer>(source)).value().get();
}

class SymbolEngine : public QIconEngine
{
public:
    SymbolEngine(QString name, QColor color) : m_name(std::move(name)), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color;
        // The other modes draw alike. A colour at 0.5 opacity becomes 0.2 here.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        ZidiSymbolIcon::paint(*painter, rect, m_name, color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        // A new pixmap's content is undefined until it is filled.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return picture;
    }

    QIconEngine *clone() const override { return new SymbolEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("ZidiSymbolIcon"); }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

namespace ZidiSymbolIcon {

bool contains(QStringView name)
{
    return QFile::exists(s_folder + name.toString() + QStringLiteral(".svg"));
}

QStringList names()
{
    QStringList result;
    const QStringList files = QDir(s_folder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        result.append(file.chopped(4));
    return result;
}

void paint(QPainter &painter, const QRectF &rect, QStringView name, const QColor &color)
{
    QSvgRenderer *renderer = rendererOf(name, color);
    if (!renderer)
        return;
    // The opacity goes on the painter: one translucent layer, so overlapping
    // strokes do not add up.
    const qreal side = std::min(rect.width(), rect.height());
    // The shorter side decides: a 30 x 20 rectangle gives a 20 px square, 5 px in from the left.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * color.alphaF());
    renderer->render(&painter, square);
    painter.restore();
}

QPixmap pixmap(QStringView name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    // Device pixels: 16 logical pixels at a ratio of 1.5 make a picture 24 px wide.
    const int side = qRound(pixelSize * devicePixelRatio);
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        paint(painter, QRectF(0, 0, side, side), name, color);
    }
    // Set only after painting: the drawing above counts in device pixels, and a painter opened on
    // a picture with its ratio set would count in logical ones.
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QIcon icon(QStringView name, const QColor &color)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolEngine(name.toString(), color));
}

} // namespace ZidiSymbolIcon
