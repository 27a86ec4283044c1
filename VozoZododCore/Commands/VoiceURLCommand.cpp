/*
 * Turns a link into a command or into nothing, narrowing by scheme, then host, then, for a
 * meeting, the first path segment. These are lower-cased before comparison, so the spelling's case
 * never matters. The text overload only builds a QUrl and hands it on, so both ways in follow the
 * same rules.
 */
#include "VoiceURLCommand.h"

#include <QUrlQuery>

namespace {

// The first non-empty path segment, percent-decoded and lower-cased.
QString firstPathPart(const QUrl &url)
{
    // Splitting before decoding keeps an escaped slash inside its segment: "/stop%2Fnow" is the
    // one part "stop/now", which names no command, not "stop".
    const QStringList parts = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString decoded = QUrl::fromPercentEncoding(part.toUtf8()).toLower();
        if (!decoded.isEmpty())
            return decoded;
    }
    return {};
}

// The first "title" query item (name compared without case), trimmed; blank
// counts as absent and later items are not consulted.
std::optional<QString> titleOf(const QUrl &url)
{
    if (!url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    // Percent escapes are decoded here, but a plus sign stays a plus: "Weekly+sync" is not "Weekly
    // sync".
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : items) {
        if (name.toLower() != QLatin1String("title"))
            continue;
        const QString title = value.trimmed();
        if (title.isEmpty())
            return std::nullopt;
        return title;
    }
    return std::nullopt;
}

} // namespace

std::optional<VoiceURLCommand> VoiceURLCommand::parse(const QUrl &url)
{
    if (url.scheme().toLower() != QLatin1String("vozozodod"))
        return std::nullopt;
    const QString word = url.host(QUrl::FullyDecoded).toLower();
    if (word == QLatin1String("dictate") || word == QLatin1String("start"))
        return VoiceURLCommand{Kind::dictate, std::nullopt};
    if (word == QLatin1String("stop"))
        return VoiceURLCommand{Kind::stop, std::nullopt};
    if (word == QLatin1String("open") || word == QLatin1String("studio"))
        return VoiceURLCommand{Kind::open, std::nullopt};
    if (word != QLatin1String("meeting"))
        return std::nullopt;
    const QString part = firstPathPart(url);
    // Segments after the first are ignored, so "meeting/stop/x" still stops.
    if (part.isEmpty() || part == QLatin1String("start"))
        return VoiceURLCommand{Kind::meetingStart, titleOf(url)};
    if (part == QLatin1String("stop"))
        return VoiceURLCommand{Kind::meetingStop, std::nullopt};
    return std::nullopt;
}

std::optional<VoiceURLCommand> VoiceURLCommand::parse(const QString &link)
{
    return parse(QUrl(link));
}
