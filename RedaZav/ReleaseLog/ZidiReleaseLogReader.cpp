/*
 * Turns a log of JSON lines into records, from the bundled resource, a file or bytes in memory.
 * The three entry points form one chain that ends in parse(), where the checks and the app filter
 * are applied.
 */
#include "ZidiReleaseLogReader.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace ZidiReleaseLogReader {

QString bundledResourcePath()
{
    return QStringLiteral(":/release-log.jsonl");
}

QList<ZidiReleaseLogRecord> parse(QByteArrayView text, const std::optional<QString> &app)
{
    // QString::fromUtf8 would replace bad bytes silently; the decoder says so.
    QStringDecoder decoder(QStringConverter::Utf8);
    // The decoded text serves only as a check on the whole input; the lines below are cut from the
    // original bytes.
    const QString decoded = decoder.decode(text);
    if (decoder.hasError() || decoded.isEmpty())
        return {};

    const std::optional<QString> target = app ? std::optional<QString>(app->toLower()) : std::nullopt;
    QList<ZidiReleaseLogRecord> records;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        // The last line may lack a newline: "a\nb" gives the ranges 0 to 1 and 2 to 3, then start
        // becomes 4 and the loop ends.
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        if (line.isEmpty())
            continue;
        std::optional<ZidiReleaseLogRecord> record = ZidiReleaseLogRecord::fromJsonLine(line);
        if (!record || (target && record->app.toLower() != *target))
            continue;
        records.append(std::move(*record));
    }
    std::reverse(records.begin(), records.end());
    return records;
}

QList<ZidiReleaseLogRecord> load(const QString &path, const std::optional<QString> &app)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll(), app);
}

QList<ZidiReleaseLogRecord> loadBundled(const std::optional<QString> &app)
{
    return load(bundledResourcePath(), app);
}

} // namespace ZidiReleaseLogReader
