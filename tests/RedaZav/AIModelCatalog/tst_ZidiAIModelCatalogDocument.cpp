/*
 * Checks how catalog JSON becomes a ZidiAIModelCatalogDocument, how it is written back, and how
 * models and providers are looked up and filtered. Inputs start from the shared fixtures, and
 * withChange() alters one value at a time, so a failing row points at one rule. decoded() and
 * withModels() build documents for tests that need a valid one, while the decoding test calls
 * decode() itself because there a refusal is an expected result.
 */
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"

#include "ZidiAICatalogFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ZidiAICatalogFixtures;

namespace {

// For input that must be valid. Rows that expect a refusal have to call decode() directly, since a
// failure here ends the whole test program.
ZidiAIModelCatalogDocument decoded(const QByteArray &json)
{
    const std::optional<ZidiAIModelCatalogDocument> document = ZidiAIModelCatalogDocument::decode(json);
    // qFatal aborts, so the dereference below is never reached with an empty optional.
    if (!document)
        qFatal("fixture did not decode: %s", json.constData());
    return *document;
}

// Models named by id only, with the given aliases; the rest as in the example.
ZidiAIModelCatalogDocument withModels(const QList<QPair<QString, QStringList>> &entries)
{
    QJsonArray models;
    // One complete model entry serves as the template, so all the required keys are there and only
    // the names differ between entries.
    const QJsonObject base = QJsonDocument::fromJson(workedExample()).object()["models"].toArray().first().toObject();
    for (const auto &[id, aliases] : entries) {
        QJsonObject entry = base;
        entry["id"] = id;
        // Id and API model id get the same text, so a query that fits one fits the other too.
        entry["apiModelId"] = id;
        entry["aliases"] = QJsonArray::fromStringList(aliases);
        models.append(entry);
    }
    // The whole "models" array is swapped, while the providers and the other top-level values stay
    // as in the example. The order of the entries is kept, which the alias lookups rely on.
    return decoded(withChange(workedExample(), QStringLiteral("models"), models));
}

} // namespace

class tst_ZidiAIModelCatalogDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExampleDecodes();
    void decodeIsAllOrNothing_data();
    void decodeIsAllOrNothing();
    void encodingLeavesOutAbsentOptionals();
    void modelByIdOrAlias_data();
    void modelByIdOrAlias();
    void providerById_data();
    void providerById();
    void filteredModels_data();
    void filteredModels();
};

void tst_ZidiAIModelCatalogDocument::workedExampleDecodes()
{
    const ZidiAIModelCatalogDocument document = decoded(workedExample());
    QCOMPARE(document.models.size(), 1);
    const ZidiAIModelSpec &model = document.models.first();
    QCOMPARE(model.providerId, QStringLiteral("ollama"));
    QCOMPARE(model.aliases, QStringList{QStringLiteral("llama3.1")});
    // Absent in the fixture for the release date and null for the knowledge cut-off: both have to
    // end up as an empty optional.
    QVERIFY(!model.releaseDate);
    QVERIFY(!model.knowledgeCutoff);
    QCOMPARE(model.license, QStringLiteral("open"));
    QCOMPARE(model.contextWindow, 32768);
    QCOMPARE(model.defaultTemperature, 1.0);
    QVERIFY(model.capabilities.streaming && model.capabilities.systemPrompt);
    QVERIFY(!model.capabilities.toolCalling && !model.capabilities.pdfInput);
    QVERIFY(!model.pricing);
    // The check for the record comes first in the && because reading speedTier through an empty
    // optional would be undefined behaviour. The next line relies on it too, as QVERIFY leaves the
    // function on failure.
    QVERIFY(model.performance && model.performance->speedTier == QLatin1String("fast"));
    QVERIFY(!model.performance->qualityScore);
    QVERIFY(model.localSpecs);
    QCOMPARE(model.localSpecs->minRamGb, 8.0);
    QVERIFY(model.localSpecs->ollamaTag);
    QVERIFY(!model.localSpecs->recommendedRamGb && !model.localSpecs->quantizations);
    QCOMPARE(model.summary.resolved(ZidiLanguage::tr), QStringLiteral("A small local model."));
    QCOMPARE(document.providers.first().description.en, QStringLiteral("Local"));
}

void tst_ZidiAIModelCatalogDocument::decodeIsAllOrNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    const QByteArray example = workedExample();
    const auto change = [&](const char *path, const QJsonValue &value) {
        return withChange(example, QString::fromLatin1(path), value);
    };
    // An undefined value tells withChange() to remove the key, which differs from storing null.
    const QJsonValue removed(QJsonValue::Undefined);

    // Capability flags have no default: a missing flag and a null one both reject the whole
    // document.
    QTest::newRow("missing capability flag") << change("models/0/capabilities/pdfInput", removed) << false;
    QTest::newRow("null capability flag") << change("models/0/capabilities/vision", QJsonValue::Null) << false;
    QTest::newRow("required null") << change("models/0/displayName", QJsonValue::Null) << false;
    QTest::newRow("required missing in provider") << change("providers/0/docsUrl", removed) << false;
    // Keys are case-sensitive. With "displayName" removed, "displayname" counts as an unknown key
    // and the required one is still missing.
    QTest::newRow("key in other letter case")
        << withChange(change("models/0/displayName", removed), QStringLiteral("models/0/displayname"), "x") << false;
    QTest::newRow("string contextWindow") << change("models/0/contextWindow", "32768") << false;
    QTest::newRow("1.5 as integer") << change("models/0/sortOrder", 1.5) << false;
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. The digits are put
    // straight into the text, because a QJsonValue made from a double could not tell such
    // neighbouring numbers apart.
    QTest::newRow("integer beyond 64 bits")
        << QByteArray(example).replace("\"contextWindow\":32768", "\"contextWindow\":9223372036854775808") << false;
    // No conversion between types: 0 is not false, and in the next row the text "true" is not
    // true.
    QTest::newRow("0 as bool") << change("models/0/supportsTemperature", 0) << false;
    QTest::newRow("\"true\" as bool") << change("providers/0/requiresApiKey", "true") << false;
    // An optional value may be absent or null, but a value of the wrong type is still an error and
    // is not treated as absent.
    QTest::newRow("optional of another type") << change("models/0/license", 5) << false;
    QTest::newRow("optional record of another type") << change("models/0/pricing", "free") << false;
    QTest::newRow("alias not a string") << change("models/0/aliases", QJsonArray{1}) << false;
    QTest::newRow("model not an object") << change("models/0", "model") << false;
    QTest::newRow("nested localized text missing en") << change("models/0/summary/en", removed) << false;
    QTest::newRow("array top level") << QByteArray("[]") << false;
    QTest::newRow("string top level") << QByteArray("\"catalog\"") << false;
    QTest::newRow("html") << QByteArray("<html><body>Maintenance</body></html>") << false;
    // The version is first set to the short text "v", which gives the byte replacement something
    // to find. The broken bytes go in afterwards, as a QString cannot carry invalid UTF-8.
    QTest::newRow("invalid utf-8") << withChange(example, QStringLiteral("catalogVersion"), "v").replace("\"v\"", "\"\xC3\x28\"")
                                   << false;

    // Integers are judged by value, not spelling: 32768.0 and 1e3 are whole numbers, whereas 1.5
    // above is refused. The search text must match the fixture byte for byte, because replace()
    // changes nothing when it finds no match.
    QTest::newRow("1e3 and 32768.0 as integers")
        << workedExample().replace("\"contextWindow\":32768", "\"contextWindow\":32768.0")
               .replace("\"maxOutputTokens\":8192", "\"maxOutputTokens\":1e3")
        << true;
    // 2^63 - 1 is the upper end of the accepted range, one below the value refused above.
    QTest::newRow("largest integer") << workedExample().replace("\"sortOrder\":40", "\"sortOrder\":9223372036854775807")
                                     << true;
    QTest::newRow("optional null") << change("models/0/license", QJsonValue::Null) << true;
    // An empty object is valid here because no key inside the local specs is required.
    QTest::newRow("empty local specs") << change("models/0/localSpecs", QJsonObject{}) << true;
    QTest::newRow("unknown keys") << withChange(change("models/0/capabilities/teleport", true),
                                                QStringLiteral("extra"), QJsonObject{{"a", 1}})
                                  << true;
    QTest::newRow("empty models") << change("models", QJsonArray{}) << true;
}

void tst_ZidiAIModelCatalogDocument::decodeIsAllOrNothing()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    // Only success or refusal is compared; the decoded content is covered by the other tests.
    QCOMPARE(ZidiAIModelCatalogDocument::decode(json).has_value(), decodes);
}

void tst_ZidiAIModelCatalogDocument::encodingLeavesOutAbsentOptionals()
{
    const ZidiAIModelCatalogDocument document = decoded(workedExample());
    const QJsonObject encoded = document.toJson();
    const QJsonObject model = encoded["models"].toArray().first().toObject();
    QVERIFY(!model.contains("releaseDate"));
    QVERIFY(!model.contains("knowledgeCutoff"));
    QVERIFY(!model.contains("pricing"));
    // QJsonObject::keys() returns the keys sorted, so the expected lists must be alphabetical. The
    // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(model["localSpecs"].toObject().keys(), (QStringList{"minRamGb", "ollamaTag"}));
    QCOMPARE(model["performance"].toObject().keys(), QStringList{"speedTier"});
    // What was written reads back as the same document, and a null optional
    // reads back as the absent one it was.
    QCOMPARE(decoded(QJsonDocument(encoded).toJson()), document);
    QCOMPARE(decoded(withChange(workedExample(), QStringLiteral("models/0/releaseDate"), QJsonValue::Null)), document);
    // Unknown keys change nothing.
    QCOMPARE(decoded(withChange(workedExample(), QStringLiteral("providers/0/futureField"), 3)), document);
}

void tst_ZidiAIModelCatalogDocument::modelByIdOrAlias_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("found"); // id of the model found, empty for none

    // The query is trimmed of spaces, tabs and line ends and compared without regard to case.
    QTest::newRow("id in capitals with spaces") << " \tSECOND\n" << "second";
    QTest::newRow("api model id") << "Third" << "third";
    // "first" and "second" both carry this alias, and the earlier entry in the document wins.
    QTest::newRow("alias") << "shared" << "first";
    QTest::newRow("earlier alias beats later id") << "third-alias" << "second";
    QTest::newRow("blank") << "   " << "";
    // "first" has an empty alias, so without an early exit for blank queries this one would find
    // it. The row above is blank only after trimming.
    QTest::newRow("empty even with an empty alias") << "" << "";
    // Only the query is trimmed. The stored alias " padded " keeps its spaces and therefore never
    // equals the trimmed query.
    QTest::newRow("alias stored with spaces is not found") << "padded" << "";
    QTest::newRow("unknown") << "fourth" << "";
    // U+212A lowercases to a plain "k", so the comparison needs Unicode lowercasing on the stored
    // id as well, not just on ASCII letters.
    QTest::newRow("Kelvin sign lowercases to k") << "kelvin" << "\u212Aelvin";
    // The alias "isparta" has a dotted i. Lowercasing keeps the dotless one apart, so nothing is
    // found.
    QTest::newRow("Turkish dotless i is another letter") << "ısparta" << "";
    QTest::newRow("non-ASCII query") << "ÇAĞ" << "çağ";
}

void tst_ZidiAIModelCatalogDocument::modelByIdOrAlias()
{
    QFETCH(QString, query);
    QFETCH(QString, found);
    const ZidiAIModelCatalogDocument document = withModels({
        {"first", {"shared", ""}},
        {"second", {"shared", "third-alias", " padded "}},
        {"third", {}},
        {"\u212Aelvin", {}},
        {"çağ", {"isparta"}},
    });
    const std::optional<ZidiAIModelSpec> model = document.model(query);
    // An id is never empty in this catalog, so an empty string can stand for "no model".
    QCOMPARE(model ? model->id : QString(), found);
}

void tst_ZidiAIModelCatalogDocument::providerById_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("found");

    QTest::newRow("exact") << "ollama" << true;
    QTest::newRow("capitals") << "OLLAMA" << true;
    // Unlike the model lookup, the provider lookup ignores case but does not trim.
    QTest::newRow("leading space") << " ollama" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_ZidiAIModelCatalogDocument::providerById()
{
    QFETCH(QString, id);
    QFETCH(bool, found);
    QCOMPARE(decoded(workedExample()).provider(id).has_value(), found);
}

void tst_ZidiAIModelCatalogDocument::filteredModels_data()
{
    // "-" is needed as a marker because an empty string is itself a value under test: the rows
    // expect an empty provider or an empty recommendation to filter nothing, just like an absent
    // one.
    QTest::addColumn<QString>("providerId"); // "-": absent
    QTest::addColumn<QString>("deployment");
    QTest::addColumn<QString>("recommendedFor");
    QTest::addColumn<bool>("toolCalling");
    QTest::addColumn<bool>("vision");
    QTest::addColumn<QStringList>("ids");

    const QStringList all{"model-0", "model-1", "model-2", "model-3"};
    QTest::newRow("no filter") << "" << "-" << "-" << false << false << all;
    // Providers follow n % 3, so models 0 to 3 belong to p0, p1, p2 and p0, and P1 leaves only
    // model-1.
    QTest::newRow("provider ignores case") << "P1" << "-" << "-" << false << false << QStringList{"model-1"};
    QTest::newRow("deployment ignores case") << "-" << "LOCAL" << "" << false << false << all;
    // The recommendation is the one text filter that respects case: "Dictation" finds nothing and
    // "dictation" finds all four.
    QTest::newRow("recommendedFor is exact") << "-" << "-" << "Dictation" << false << false << QStringList{};
    QTest::newRow("recommendedFor matches") << "-" << "-" << "dictation" << false << false << all;
    // A flag set to true demands the capability. False demands nothing, which is why the rows
    // above still return model-2.
    QTest::newRow("tool calling") << "-" << "-" << "-" << true << false << QStringList{"model-2"};
    // p0 alone would give model-0 and model-3; the vision filter then removes model-0, so both
    // conditions have to hold.
    QTest::newRow("vision and provider") << "p0" << "-" << "-" << false << true << QStringList{"model-3"};
}

void tst_ZidiAIModelCatalogDocument::filteredModels()
{
    QFETCH(QString, providerId);
    QFETCH(QString, deployment);
    QFETCH(QString, recommendedFor);
    QFETCH(bool, toolCalling);
    QFETCH(bool, vision);
    QFETCH(QStringList, ids);

    QByteArray json = catalogOfModels(4);
    json = withChange(json, QStringLiteral("models/2/capabilities/toolCalling"), true);
    json = withChange(json, QStringLiteral("models/3/capabilities/vision"), true);
    // model-0 shares provider p0 with model-3, so it must lack vision for the combined row to tell
    // them apart.
    json = withChange(json, QStringLiteral("models/0/capabilities/vision"), false);
    const auto optional = [](const QString &text) {
        return text == QLatin1String("-") ? std::nullopt : std::optional(text);
    };
    QStringList found;
    for (const ZidiAIModelSpec &model : decoded(json).filteredModels(optional(providerId), optional(deployment),
                                                                      optional(recommendedFor), toolCalling, vision))
        found.append(model.id);
    // Compared as a list, so the results must also keep the order of the catalog.
    QCOMPARE(found, ids);
}

QTEST_GUILESS_MAIN(tst_ZidiAIModelCatalogDocument)
#include "tst_ZidiAIModelCatalogDocument.moc"
