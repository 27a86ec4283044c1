/*
 * Converts release-log records to and from JSON and picks their text for a language. Reading goes
 * from fromJsonLine() to fromJson(), which passes each field through read() with a converter for
 * its type. It is lenient about absent fields but strict about types: one wrong type drops the
 * whole record. toJson() writes the same keys back. Both localized getters walk the same list of
 * fallback codes and end at the untranslated field.
 */
#include "ZidiReleaseLogRecord.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

namespace {

// Each converter gives nothing for a value of the wrong type.
std::optional<QString> asText(const QJsonValue &value)
{
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> asWhole(const QJsonValue &value)
{
    // The bounds are those of the field's type, so no narrower limit is set on build numbers here.
    return ZidiJson::wholeNumber(value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

std::optional<QStringList> asTextList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue item : value.toArray()) {
        // One item that is not a string rejects the whole list: ["a", 1] gives nothing, not a
        // shortened list. An empty array is valid and gives an empty list.
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

template <typename T>
std::optional<QMap<QString, T>> asMapOf(const QJsonValue &value, std::optional<T> (*convert)(const QJsonValue &))
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, T> map;
    const QJsonObject members = value.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // Null is tolerated only by read(), for a field as a whole. Inside a map the converter
        // refuses it, so {"en": "x", "tr": null} gives nothing.
        std::optional<T> item = convert(it.value());
        if (!item)
            return std::nullopt;
        map.insert(it.key(), std::move(*item));
    }
    return map;
}

std::optional<QMap<QString, QString>> asTextMap(const QJsonValue &value)
{
    return asMapOf<QString>(value, asText);
}

std::optional<QMap<QString, QStringList>> asListMap(const QJsonValue &value)
{
    return asMapOf<QStringList>(value, asTextList);
}

// Leaves the field at its default for a missing key or null; false for a
// value of the wrong type.
template <typename T>
bool read(const QJsonObject &object, const char *key, T &field, std::optional<T> (*convert)(const QJsonValue &))
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    std::optional<T> converted = convert(value);
    if (!converted)
        return false;
    // Assigned only after the conversion succeeded, so a refused value leaves the field as it was.
    field = std::move(*converted);
    return true;
}

// The language's own code, its parent variant's, then English.
QStringList candidateCodes(ZidiLanguage language)
{
    // A code may appear twice, as when the parent's code is already "en"; this only repeats a
    // lookup that found nothing.
    QStringList codes{language.rawValue()};
    if (const std::optional<ZidiLanguage> parent = language.fallbackParent())
        codes.append(parent->rawValue());
    codes.append(QStringLiteral("en"));
    return codes;
}

} // namespace

QString ZidiReleaseLogRecord::id() const
{
    // Derived from four fields, so records that agree in all of them share an id. Timestamp "T",
    // app "a", version "1.2" and build 7 give "T-a-1.2-7".
    return timestamp + u'-' + app + u'-' + toVersion + u'-' + QString::number(toBuild);
}

QString ZidiReleaseLogRecord::shortDate() const
{
    // Ten characters is the length of a YYYY-MM-DD date. The format is not checked, and a shorter
    // timestamp comes back whole.
    return timestamp.left(10);
}

QString ZidiReleaseLogRecord::localizedSummary(ZidiLanguage language) const
{
    for (const QString &code : candidateCodes(language)) {
        // value() gives an empty string for an absent code, so a missing translation and an empty
        // one both move on to the next code.
        const QString text = summaryI18n.value(code);
        if (!text.isEmpty())
            return text;
    }
    return summary;
}

QStringList ZidiReleaseLogRecord::localizedDetails(ZidiLanguage language) const
{
    for (const QString &code : candidateCodes(language)) {
        // Looked up apart from the summary, so a record translated only in part can show its
        // summary and details in different languages.
        const QStringList list = detailsI18n.value(code);
        if (!list.isEmpty())
            return list;
    }
    return details;
}

std::optional<ZidiReleaseLogRecord> ZidiReleaseLogRecord::fromJson(const QJsonObject &object)
{
    ZidiReleaseLogRecord record;
    // The chain stops at the first field of the wrong type. Absent keys pass, so an empty object
    // still gives a record, with its default values.
    const bool ok = read(object, "timestamp", record.timestamp, asText) && read(object, "app", record.app, asText)
                    && read(object, "fromVersion", record.fromVersion, asText)
                    && read(object, "toVersion", record.toVersion, asText)
                    && read(object, "fromBuild", record.fromBuild, asWhole)
                    && read(object, "toBuild", record.toBuild, asWhole)
                    && read(object, "bumpKind", record.bumpKind, asText)
                    && read(object, "section", record.section, asText)
                    && read(object, "summary", record.summary, asText)
                    && read(object, "details", record.details, asTextList)
                    && read(object, "summary_i18n", record.summaryI18n, asTextMap)
                    && read(object, "details_i18n", record.detailsI18n, asListMap)
                    && read(object, "gitCommit", record.gitCommit, asText);
    if (!ok)
        return std::nullopt;
    return record;
}

std::optional<ZidiReleaseLogRecord> ZidiReleaseLogRecord::fromJsonLine(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    // Valid JSON can also be an array at the top level, which has no keys to read.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

QJsonObject ZidiReleaseLogRecord::toJson() const
{
    QJsonObject summaries;
    for (auto it = summaryI18n.begin(); it != summaryI18n.end(); ++it)
        summaries.insert(it.key(), it.value());
    QJsonObject detailLists;
    for (auto it = detailsI18n.begin(); it != detailsI18n.end(); ++it)
        detailLists.insert(it.key(), QJsonArray::fromStringList(it.value()));
    // Empty fields and maps are written too, so the set of keys does not depend on the record.
    // QJsonObject sorts its keys, so the order here does not set the order of the output.
    return QJsonObject{
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("app"), app},
        {QStringLiteral("fromVersion"), fromVersion},
        {QStringLiteral("toVersion"), toVersion},
        {QStringLiteral("fromBuild"), fromBuild},
        {QStringLiteral("toBuild"), toBuild},
        {QStringLiteral("bumpKind"), bumpKind},
        {QStringLiteral("section"), section},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("details"), QJsonArray::fromStringList(details)},
        {QStringLiteral("gitCommit"), gitCommit},
        {QStringLiteral("summary_i18n"), summaries},
        {QStringLiteral("details_i18n"), detailLists},
    };
}
