/*
 * Holds texts and lists of texts in Turkish and English, picks the one for a language and converts
 * them to and from JSON. Both types share two templates, resolvedPair() for the choice and
 * decodePair() for reading, and differ only in the type of their two values.
 */
#include "ZidiAILocalizedText.h"

#include "ZidiAICatalogCoding_p.h"

namespace {

template <typename Value>
Value resolvedPair(const Value &tr, const Value &en, ZidiLanguage language)
{
    // Any language other than Turkish prefers English. An empty value falls back to the other one,
    // so the result is empty only when both are.
    if (language == ZidiLanguage(ZidiLanguage::tr))
        return tr.isEmpty() ? en : tr;
    return en.isEmpty() ? tr : en;
}

// The member pointer selects the reader call, string or strings, and through it the type of both
// values.
template <typename Record, typename Value>
std::optional<Record> decodePair(const QJsonValue &value, Value (ZidiAICatalogReader::*read)(QLatin1String))
{
    ZidiAICatalogReader reader(value);
    Record record;
    record.tr = (reader.*read)(QLatin1String("tr"));
    record.en = (reader.*read)(QLatin1String("en"));
    // One check after both reads is enough, as a failed reader stays failed. Both keys must be
    // present, but an empty string or list passes, so a missing translation is stored as empty.
    if (reader.failed())
        return std::nullopt;
    return record;
}

} // namespace

QString ZidiAILocalizedText::resolved(ZidiLanguage language) const
{
    return resolvedPair(tr, en, language);
}

std::optional<ZidiAILocalizedText> ZidiAILocalizedText::fromJson(const QJsonValue &value)
{
    return decodePair<ZidiAILocalizedText>(value, &ZidiAICatalogReader::string);
}

QJsonObject ZidiAILocalizedText::toJson() const
{
    return ZidiAICatalogWriter().put(QLatin1String("tr"), tr).put(QLatin1String("en"), en).object();
}

size_t qHash(const ZidiAILocalizedText &text, size_t seed)
{
    return qHashMulti(seed, text.tr, text.en);
}

QStringList ZidiAILocalizedList::resolved(ZidiLanguage language) const
{
    return resolvedPair(tr, en, language);
}

std::optional<ZidiAILocalizedList> ZidiAILocalizedList::fromJson(const QJsonValue &value)
{
    return decodePair<ZidiAILocalizedList>(value, &ZidiAICatalogReader::strings);
}

QJsonObject ZidiAILocalizedList::toJson() const
{
    return ZidiAICatalogWriter().put(QLatin1String("tr"), tr).put(QLatin1String("en"), en).object();
}

size_t qHash(const ZidiAILocalizedList &list, size_t seed)
{
    return qHashMulti(seed, list.tr, list.en);
}
