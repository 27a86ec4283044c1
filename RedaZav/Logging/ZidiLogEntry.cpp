/*
 * Converts a log entry to one line of JSON text and back. Writing goes through toJson, a compact
 * encoding and slash escaping; reading parses the bytes and hands the object to fromJson, which
 * checks it before any entry is built. Both directions share the key constants, so renaming one
 * makes lines already written under the old key unreadable.
 */
#include "ZidiLogEntry.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString kId = QStringLiteral("id");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kLevel = QStringLiteral("level");
const QString kCategory = QStringLiteral("category");
const QString kMessage = QStringLiteral("message");
const QString kVersion = QStringLiteral("version");
const QString kBuild = QStringLiteral("build");

} // namespace

QJsonObject ZidiLogEntry::toJson() const
{
    return QJsonObject{
        {kBuild, build},
        {kCategory, category},
        {kId, id},
        {kLevel, ZidiLogLevels::rawValue(level)},
        {kMessage, message},
        {kTimestamp, timestamp},
        {kVersion, version},
    };
}

std::optional<ZidiLogEntry> ZidiLogEntry::fromJson(const QJsonObject &object)
{
    // Checked first because toString() turns a missing or non-text value into an empty string,
    // which would then pass as a real field. Other keys in the object are ignored.
    for (const QString &key : {kId, kTimestamp, kLevel, kCategory, kMessage, kVersion, kBuild}) {
        if (!object.value(key).isString())
            return std::nullopt;
    }
    const std::optional<ZidiLogLevel> level = ZidiLogLevels::fromRawValue(object.value(kLevel).toString());
    if (!level)
        return std::nullopt;
    // Filled by position, so the order must follow the struct's declaration; two swapped text
    // fields would still compile.
    return ZidiLogEntry{object.value(kId).toString(),       object.value(kTimestamp).toString(), *level,
                        object.value(kCategory).toString(), object.value(kMessage).toString(),   object.value(kVersion).toString(),
                        object.value(kBuild).toString()};
}

QByteArray ZidiLogEntry::toJsonLine() const
{
    // A "/" can only stand inside a JSON string, so escaping every one keeps
    // the line valid; existing log readers expect the escaped form.
    QByteArray line = ZidiJson::encodeCompact(toJson());
    // "a/b" becomes "a\/b", which a JSON parser reads back as "a/b".
    if (line.contains('/'))
        line.replace('/', "\\/");
    return line;
}

std::optional<ZidiLogEntry> ZidiLogEntry::fromJsonLine(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    // A blank line or a top-level array ends here too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
