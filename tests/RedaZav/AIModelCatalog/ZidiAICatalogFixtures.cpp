/*
 * Builds model catalog documents as JSON bytes for tests. A document is put together from one
 * fixed provider and a list of models that differ only in id, alias, provider id and the values
 * made from the id. Tests start from such a document and derive a variant by replacing or removing
 * a single value at a path, so a case differs from a complete catalog in one known place. Nothing
 * is shared between calls: documents go in and come out by value.
 */
#include "ZidiAICatalogFixtures.h"

#include "RedaZav/Foundation/ZidiJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

QJsonObject provider()
{
    return QJsonObject{
        {"id", "ollama"}, {"name", "Ollama"}, {"shortName", "Ollama"}, {"deployment", "local"},
        {"apiFormat", "ollama"}, {"defaultBaseUrl", "http://127.0.0.1:11434"}, {"chatPath", "/api/chat"},
        {"modelsPath", "/api/tags"}, {"authType", "none"}, {"authHeader", ""}, {"requiresApiKey", false},
        {"apiKeyPrefix", ""}, {"website", "https://example.org"}, {"apiKeyUrl", ""}, {"docsUrl", ""},
        {"status", "active"}, {"accentColor", "#FFFFFF"}, {"sortOrder", 10},
        {"description", QJsonObject{{"tr", "Yerel"}, {"en", "Local"}}},
    };
}

QJsonObject capabilities()
{
    // All fifteen flags are written out, thirteen of them as false, so that a test can remove one
    // and have a truly missing key. The joined literals need exactly one space at each seam: none
    // would merge two names, and two would add an empty key.
    QJsonObject flags;
    const QStringList names = QStringLiteral("toolCalling parallelToolCalling vision reasoning structuredOutputs jsonMode "
                                             "streaming systemPrompt promptCaching webSearch computerUse codeExecution "
                                             "pdfInput audioInput audioOutput")
                                  .split(u' ');
    for (const QString &name : names)
        flags.insert(name, name == QLatin1String("streaming") || name == QLatin1String("systemPrompt"));
    return flags;
}

// The id also feeds other fields: "llama3.1-8b" gives "llama3.1-8b:8b" as both apiModelId and
// ollamaTag. Some Turkish texts are empty beside filled English ones.
QJsonObject model(const QString &id, const QString &alias, const QString &providerId)
{
    return QJsonObject{
        {"id", id}, {"providerId", providerId}, {"apiModelId", QString(id + QStringLiteral(":8b"))},
        {"aliases", QJsonArray{alias}}, {"displayName", QString(QStringLiteral("Model ") + id)}, {"family", "llama"},
        {"vendor", "Meta"}, {"tier", "small"}, {"deployment", "local"}, {"status", "active"},
        {"knowledgeCutoff", QJsonValue::Null}, {"license", "open"},
        {"contextWindow", 32768}, {"maxOutputTokens", 8192}, {"defaultMaxOutputTokens", 2048},
        {"defaultTemperature", 1}, {"supportsTemperature", true}, {"usesMaxCompletionTokens", false},
        {"modalities", QJsonObject{{"input", QJsonArray{"text"}}, {"output", QJsonArray{"text"}}}},
        {"capabilities", capabilities()}, {"reasoningEffortLevels", QJsonArray{}},
        {"performance", QJsonObject{{"speedTier", "fast"}}},
        {"localSpecs", QJsonObject{{"minRamGb", 8}, {"ollamaTag", QString(id + QStringLiteral(":8b"))}}},
        {"recommendedFor", QJsonArray{"dictation"}}, {"tags", QJsonArray{"local", "small"}}, {"sortOrder", 40},
        {"summary", QJsonObject{{"tr", ""}, {"en", "A small local model."}}},
        {"strengths", QJsonObject{{"tr", QJsonArray{"Hızlı"}}, {"en", QJsonArray{"Fast"}}}},
        {"limitations", QJsonObject{{"tr", QJsonArray{}}, {"en", QJsonArray{"Short context"}}}},
    };
}

QByteArray documentWith(const QJsonArray &models, const QString &catalogVersion)
{
    return ZidiJson::encodeCompact(QJsonObject{
        {"schemaVersion", 1}, {"catalogVersion", catalogVersion}, {"updatedAt", "2026-12-01T00:00:00Z"},
        {"ttlSeconds", 21600}, {"source", "https://example.org/api/v1/ai/models.json"},
        {"providers", QJsonArray{provider()}}, {"models", models},
    });
}

// Returns a copy of `node` with the value at `path` replaced, or removed if `value` is undefined.
// JSON values are copies, so each level puts its changed child back on the way out. For
// models/0/tier it goes from the root object to the array, then to element 0, and sets "tier"
// there. `path` must not be empty.
QJsonValue changed(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    const QString head = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        // The index must already exist, as arrays are not extended. Text that is not a number
        // becomes 0 and would change the first element.
        const int index = head.toInt();
        if (path.isEmpty())
            value.isUndefined() ? array.removeAt(index) : array.replace(index, value);
        else
            array.replace(index, changed(array.at(index), path, value));
        return array;
    }
    // A missing or non-object node becomes an empty object here, so a path through absent keys
    // creates them, and a misspelt path adds a key instead of failing.
    QJsonObject object = node.toObject();
    if (path.isEmpty())
        value.isUndefined() ? object.remove(head) : void(object.insert(head, value));
    else
        object.insert(head, changed(object.value(head), path, value));
    return object;
}

} // namespace

namespace ZidiAICatalogFixtures {

QByteArray workedExample()
{
    return documentWith(QJsonArray{model(QStringLiteral("llama3.1-8b"), QStringLiteral("llama3.1"),
                                         QStringLiteral("ollama"))},
                        QStringLiteral("2026.12"));
}

// Parts of `path` are separated by slashes, with array positions as numbers. A default QJsonValue
// is null and is stored as null; removing needs QJsonValue::Undefined.
QByteArray withChange(const QByteArray &document, const QString &path, const QJsonValue &value)
{
    const QJsonValue root = QJsonDocument::fromJson(document).object();
    return ZidiJson::encodeCompact(changed(root, path.split(u'/'), value));
}

QByteArray catalogOfModels(int count, const QString &catalogVersion)
{
    QJsonArray models;
    // Ids and aliases are unique, and provider ids repeat in threes: model-4 has alias-4 and p1.
    // The provider list still holds only "ollama". A count of zero gives a catalog with an empty
    // model list.
    for (int n = 0; n < count; ++n)
        models.append(model(QStringLiteral("model-%1").arg(n), QStringLiteral("alias-%1").arg(n),
                            QStringLiteral("p%1").arg(n % 3)));
    return documentWith(models, catalogVersion);
}

} // namespace ZidiAICatalogFixtures
