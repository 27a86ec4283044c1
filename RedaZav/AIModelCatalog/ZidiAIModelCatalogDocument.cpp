/*
 * Searches the catalog and converts it to and from JSON. Text enters through `decode`, which only
 * parses it and hands the top-level object to `fromJson`; there a single reader collects the
 * fields and is asked for failure once, after the last of them. The lookups walk `providers` and
 * `models` from the front and return copies, so a result stays valid after the document is
 * replaced. The two helpers hold the matching rules: `passes` for optional filters,
 * `lowercasedEquals` for ids and aliases.
 */
#include "ZidiAIModelCatalogDocument.h"

#include "ZidiAICatalogCoding_p.h"

#include <QJsonDocument>

namespace {

// An absent filter and an empty one both let every value through. Otherwise the whole value must
// match apart from case: "Local" accepts "local", but " local" with a leading space does not.
bool passes(const std::optional<QString> &filter, const QString &value)
{
    return !filter || filter->isEmpty() || value.compare(*filter, Qt::CaseInsensitive) == 0;
}

// `text` lowercased equals `lowered` (already lowercased). An ASCII text
// lowercases letter for letter, so it is compared in place without a copy;
// any other text takes the full Unicode mapping (the Kelvin sign becomes
// "k", a dotted capital I two characters).
bool lowercasedEquals(const QString &text, const QString &lowered)
{
    const qsizetype size = text.size();
    const QChar *characters = text.constData();
    // This scan has to finish before lengths are compared, because lowercasing a non-ASCII text
    // can change its length.
    for (qsizetype i = 0; i < size; ++i) {
        if (characters[i].unicode() >= 0x80)
            return text.toLower() == lowered;
    }
    // Valid only now that the text is known to be ASCII, where lowercasing keeps the length. It
    // also keeps the loop below inside `lowered`.
    if (size != lowered.size())
        return false;
    const QChar *target = lowered.constData();
    for (qsizetype i = 0; i < size; ++i) {
        char16_t c = characters[i].unicode();
        // Only A to Z move, by 32: 'A' (0x41) becomes 'a' (0x61). Digits and punctuation are
        // compared as they are.
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != target[i].unicode())
            return false;
    }
    return true;
}

} // namespace

std::optional<ZidiAIProviderSpec> ZidiAIModelCatalogDocument::provider(const QString &id) const
{
    for (const ZidiAIProviderSpec &candidate : providers) {
        if (candidate.id.compare(id, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<ZidiAIModelSpec> ZidiAIModelCatalogDocument::model(const QString &idOrAlias) const
{
    const QString query = idOrAlias.trimmed().toLower();
    // Without this test a blank query would match a model whose API id or one of whose aliases is
    // empty.
    if (query.isEmpty())
        return std::nullopt;
    for (const ZidiAIModelSpec &candidate : models) {
        if (lowercasedEquals(candidate.id, query) || lowercasedEquals(candidate.apiModelId, query))
            return candidate;
        // Aliases are tried before moving to the next model, so an alias of an earlier model wins
        // over the id of a later one.
        for (const QString &alias : candidate.aliases) {
            if (lowercasedEquals(alias, query))
                return candidate;
        }
    }
    return std::nullopt;
}

QList<ZidiAIModelSpec> ZidiAIModelCatalogDocument::filteredModels(const std::optional<QString> &providerId,
                                                                  const std::optional<QString> &deployment,
                                                                  const std::optional<QString> &recommendedFor,
                                                                  bool requiringToolCalling, bool requiringVision) const
{
    QList<ZidiAIModelSpec> result;
    for (const ZidiAIModelSpec &candidate : models) {
        if (!passes(providerId, candidate.providerId) || !passes(deployment, candidate.deployment))
            continue;
        // The empty text is let through explicitly, since `contains` would otherwise look for an
        // empty label.
        if (recommendedFor && !recommendedFor->isEmpty() && !candidate.recommendedFor.contains(*recommendedFor))
            continue;
        if ((requiringToolCalling && !candidate.capabilities.toolCalling)
            || (requiringVision && !candidate.capabilities.vision))
            continue;
        result.append(candidate);
    }
    return result;
}

std::optional<ZidiAIModelCatalogDocument> ZidiAIModelCatalogDocument::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    // Well-formed JSON is not enough: a top-level array such as `[]` parses without error and is
    // still refused here.
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    return fromJson(parsed.object());
}

std::optional<ZidiAIModelCatalogDocument> ZidiAIModelCatalogDocument::fromJson(const QJsonValue &value)
{
    ZidiAICatalogReader reader(value);
    ZidiAIModelCatalogDocument document;
    document.schemaVersion = reader.integer(QLatin1String("schemaVersion"));
    document.catalogVersion = reader.string(QLatin1String("catalogVersion"));
    document.updatedAt = reader.string(QLatin1String("updatedAt"));
    document.ttlSeconds = reader.integer(QLatin1String("ttlSeconds"));
    document.source = reader.string(QLatin1String("source"));
    document.providers = reader.records<ZidiAIProviderSpec>(QLatin1String("providers"));
    document.models = reader.records<ZidiAIModelSpec>(QLatin1String("models"));
    if (reader.failed())
        return std::nullopt;
    return document;
}

// The keys must stay the same as those `fromJson` reads, or a written catalog will not read back.
QJsonObject ZidiAIModelCatalogDocument::toJson() const
{
    return ZidiAICatalogWriter()
        .put(QLatin1String("schemaVersion"), schemaVersion)
        .put(QLatin1String("catalogVersion"), catalogVersion)
        .put(QLatin1String("updatedAt"), updatedAt)
        .put(QLatin1String("ttlSeconds"), ttlSeconds)
        .put(QLatin1String("source"), source)
        .putRecords(QLatin1String("providers"), providers)
        .putRecords(QLatin1String("models"), models)
        .object();
}
