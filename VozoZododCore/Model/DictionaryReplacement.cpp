/*
 * Supplies the built-in dictionary and converts single entries to and from JSON objects. Both
 * conversions spell out the same four keys, so a key renamed in one must be renamed in the other,
 * and entries already stored under the old key would then fail to decode as missing a required
 * value.
 */
#include "DictionaryReplacement.h"

#include "ModelJsonReader_p.h"

#include "RedaZav/Foundation/ZidiJson.h"

const QList<DictionaryReplacement> &DictionaryReplacement::defaultTechnicalEntries()
{
    // Built on the first call and handed out by reference afterwards; C++ makes this
    // initialisation thread-safe. Because the ids are random, the same built-in entry compares
    // unequal between two runs.
    static const QList<DictionaryReplacement> entries = [] {
        const std::pair<const char16_t *, const char16_t *> pairs[] = {
            {u"zoredir on", u"ZezuvadEd"},   {u"rududevu on", u"ZezuvadEd"},  {u"zidi voice", u"VozoZodod"},
            {u"swift 6", u"Swift 6"},        {u"swift altı", u"Swift 6"},     {u"git hub", u"GitHub"},
            {u"kubernetis", u"Kubernetes"},  {u"postgre sql", u"PostgreSQL"}, {u"type script", u"TypeScript"},
            {u"open ai", u"OpenAI"},         {u"chat gpt", u"ChatGPT"},       {u"api key", u"API key"},
        };
        QList<DictionaryReplacement> list;
        // The trailing false is caseSensitive.
        for (const auto &[spoken, written] : pairs)
            list.append({QUuid::createUuid(), QString::fromUtf16(spoken), QString::fromUtf16(written), false});
        return list;
    }();
    return entries;
}

QJsonObject DictionaryReplacement::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), ZidiJson::uuidString(id)},
        {QStringLiteral("spokenPattern"), spokenPattern},
        {QStringLiteral("replacement"), replacement},
        {QStringLiteral("caseSensitive"), caseSensitive},
    };
}

ZidiExpected<DictionaryReplacement, ModelDecodeError> DictionaryReplacement::fromJson(const QJsonValue &value)
{
    ModelJsonReader reader(value, {});
    DictionaryReplacement entry{
        .id = reader.uuid(QStringLiteral("id")),
        .spokenPattern = reader.string(QStringLiteral("spokenPattern")),
        .replacement = reader.string(QStringLiteral("replacement")),
        .caseSensitive = reader.boolean(QStringLiteral("caseSensitive")),
    };
    // Until this check the entry may hold placeholders, such as a null id, for fields that failed.
    if (reader.error())
        return zidiUnexpected(*reader.error());
    return entry;
}
