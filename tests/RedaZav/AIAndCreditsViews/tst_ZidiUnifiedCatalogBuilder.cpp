// The unified model rows: managed rows enriched by the catalog, uncatalogued
// installed models, catalog models with their installed copies, priorities
// (saturating) and the collated sort; the row filter.
#include "RedaZav/AIAndCreditsViews/ZidiUnifiedCatalogBuilder.h"

#include <QLocale>
#include <QTest>

#include <limits>

namespace {

// Vendor and family are derived from the arguments so that a test can predict them: the API id
// "llama-3" gives "family-llama-3", which installedCopies() expects as the last tag. The two
// summaries differ, which lets turkishTexts() see which language was picked.
ZidiAIModelSpec spec(const QString &id, const QString &provider, const QString &apiId, const QString &name,
                     const QString &deployment = QStringLiteral("cloud"), qint64 sortOrder = 0)
{
    ZidiAIModelSpec s;
    s.id = id;
    s.providerId = provider;
    s.apiModelId = apiId;
    s.displayName = name;
    s.vendor = QStringLiteral("Vendor of ") + name;
    s.family = QStringLiteral("family-") + apiId;
    s.deployment = deployment;
    s.sortOrder = sortOrder;
    s.summary.en = QStringLiteral("English summary");
    s.summary.tr = QStringLiteral("Türkçe özet");
    return s;
}

// The fields are filled by position, so the values must stay in the order the struct expects. The
// id joins provider and API id, as in "ollama/phi". Without a match the model counts as installed
// but unknown to the catalog.
ZidiAIDiscoveredLocalModel discovered(const QString &provider, const QString &apiId,
                                      std::optional<ZidiAIModelSpec> match = std::nullopt, qint64 size = 1000)
{
    return {provider + QLatin1Char('/') + apiId, provider, apiId, apiId, size, std::move(match)};
}

// Extends spec() with the local part of an entry. Without a tag, an installed copy can be
// recognised only by its match or by provider and name.
ZidiAIModelSpec localSpec(const QString &id, const QString &provider, const QString &apiId, const QString &name,
                          const std::optional<QString> &tag, qint64 sortOrder = 0)
{
    ZidiAIModelSpec s = spec(id, provider, apiId, name, QStringLiteral("local"), sortOrder);
    ZidiAILocalModelSpecs local;
    local.ollamaTag = tag;
    // installedCopies() expects this 8 to come back as the row's minRamGb.
    local.minRamGb = 8;
    local.recommendedRamGb = 16;
    s.localSpecs = local;
    return s;
}

// Returns a pointer into the caller's list, or null when no row has the id. The list has to
// outlive the pointer, which is why callers keep the built rows in a variable instead of passing
// the builder's result straight in.
const ZidiUnifiedModelRowItem *rowWithId(const QList<ZidiUnifiedModelRowItem> &rows, const QString &id)
{
    for (const auto &row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// Keeps the order of the rows, so one comparison checks sorting, missing rows and extra rows
// together.
QStringList ids(const QList<ZidiUnifiedModelRowItem> &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << row.id;
    return out;
}

} // namespace

using Documents = QList<ZidiAIModelSpec>;
using Discovered = QList<ZidiAIDiscoveredLocalModel>;
// The data tables carry whole lists in their columns, and addColumn() needs a meta type for each
// column type.
Q_DECLARE_METATYPE(Documents)
Q_DECLARE_METATYPE(Discovered)

class tst_ZidiUnifiedCatalogBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixed before any row is built, so that whatever depends on the default locale gives the same
    // result on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void order_data();
    void order();
    void managedRowsTakeCatalogFacts();
    void installedCopies_data();
    void installedCopies();
    void priorities_data();
    void priorities();
    void turkishTexts();
    void filter_data();
    void filter();
    void categoryRawValues();
};

// Each expected list starts with the three managed ids, since those rows exist even for an empty
// document. The cases differ in what follows them, and in which entries are absorbed by a row that
// is already there.
void tst_ZidiUnifiedCatalogBuilder::order_data()
{
    QTest::addColumn<Documents>("models");
    QTest::addColumn<Discovered>("local");
    QTest::addColumn<QStringList>("expected");

    const QStringList managed = {"zezuvaded/zezuvaded-auto", "zezuvaded/zezuvaded-agent-pro", "zezuvaded/zezuvaded-doc-fast"};
    QTest::newRow("empty document: the three managed rows") << Documents{} << Discovered{} << managed;
    // The second entry has the unrelated id "zz" and names its managed model in capitals, so it
    // can be recognised only by provider and model, compared without regard to case.
    QTest::newRow("catalog entry of a managed model is not a second row")
        << Documents{spec("zezuvaded/zezuvaded-auto", "zezuvaded", "zezuvaded-auto", "Router"),
                     spec("zz", "ZEZUVADED", "ZEZUVADED-DOC-FAST", "Doc")}
        << Discovered{} << managed;
    // "openai" with "gpt-x" and "OpenAI" with "GPT-X" are one key, so "a/two" is dropped although
    // its id and name are its own.
    QTest::newRow("duplicate provider and model: the first catalog entry wins")
        << Documents{spec("a/one", "openai", "gpt-x", "First"), spec("a/two", "OpenAI", "GPT-X", "Second")}
        << Discovered{} << managed + QStringList{"a/one"};
    // The first installed model carries a catalog match and so adds no row of its own; the catalog
    // row "c/cloud" stands for it. The second has no match, gets the row "ollama/mistral" and
    // sorts ahead.
    QTest::newRow("uncatalogued installed model at 10 + position, before cloud")
        << Documents{spec("c/cloud", "openai", "m", "Cloud")}
        << Discovered{discovered("lmstudio", "x", spec("c/cloud", "openai", "m", "Cloud")), discovered("ollama", "mistral")}
        << managed + QStringList{"ollama/mistral", "c/cloud"};
    // Both sides name the same model but for case. The row that stays has the installed model's
    // id, and "o/m" does not appear.
    QTest::newRow("an uncatalogued installed model hides a catalog entry with its provider and name")
        << Documents{spec("o/m", "OLLAMA", "Mistral", "Catalogued")} << Discovered{discovered("ollama", "mistral")}
        << managed + QStringList{"ollama/mistral"};
    // Comparing plain character codes would give Alpha, Gamma, beta, because capitals come before
    // small letters there. Collation puts beta between the two.
    QTest::newRow("equal priority: names collated ignoring case")
        << Documents{spec("b", "p", "b", "beta"), spec("a", "p", "a", "Alpha"), spec("c", "p", "c", "Gamma")}
        << Discovered{} << managed + QStringList{"a", "b", "c"};
    // "x2" stays ahead of "x1" because it was listed first. The sort must therefore be stable and
    // must not settle a tie by id.
    QTest::newRow("names equal but for case keep build order")
        << Documents{spec("x2", "p", "x2", "SAME"), spec("x1", "p", "x1", "same")} << Discovered{}
        << managed + QStringList{"x2", "x1"};
    // The names run A, B, C against the bands 200, 100, 20, so only the priorities can give the
    // expected order. The installed copy's match has the id "elsewhere"; "l/yes" is recognised by
    // its tag "yes:tag".
    QTest::newRow("bands: installed 20, cloud 100, local not installed 200")
        << Documents{localSpec("l/not", "ollama", "not", "A not installed", "not:tag"),
                     spec("c/cloud", "openai", "m", "B cloud"),
                     localSpec("l/yes", "ollama", "yes", "C installed", "yes:tag")}
        << Discovered{discovered("ollama", "yes:tag", spec("elsewhere", "x", "x", "x"))}
        << managed + QStringList{"l/yes", "c/cloud", "l/not"};
}

void tst_ZidiUnifiedCatalogBuilder::order()
{
    QFETCH(Documents, models);
    QFETCH(Discovered, local);
    QFETCH(QStringList, expected);
    ZidiAIModelCatalogDocument document;
    document.models = models;
    QCOMPARE(ids(ZidiUnifiedCatalogBuilder::buildRows(document, local, ZidiLanguage(ZidiLanguage::en), 32)), expected);
}

// Shows which facts of a managed row the catalog may change. Context window, capabilities and the
// price of a fixed model come from the entry, while the display names stay built in and the router
// never takes a price.
void tst_ZidiUnifiedCatalogBuilder::managedRowsTakeCatalogFacts()
{
    ZidiAIModelCatalogDocument document;
    ZidiAIModelSpec router = spec("zezuvaded/zezuvaded-auto", "zezuvaded", "zezuvaded-auto", "Catalog router name");
    router.pricing = ZidiAIModelPricing{QStringLiteral("USD"), 1.0, 2.0, {}, {}, {}, {}, false};
    router.contextWindow = 5;
    router.capabilities.vision = false;
    // The reasoning filter lists the router when the catalog has no entry for it, so a false value
    // in the row below must have come from here.
    router.capabilities.reasoning = false;
    router.capabilities.toolCalling = false;
    ZidiAIModelSpec pro = spec("zezuvaded/zezuvaded-agent-pro", "zezuvaded", "zezuvaded-agent-pro", "Catalog pro");
    pro.pricing = router.pricing;
    pro.contextWindow = 7;
    // The third managed model is left out on purpose: its row has to show the built-in values,
    // such as the context window of 128000.
    document.models = {router, pro};

    const auto rows = ZidiUnifiedCatalogBuilder::buildRows(document, {}, ZidiLanguage(ZidiLanguage::en), 32);
    const auto *autoRow = rowWithId(rows, "zezuvaded/zezuvaded-auto");
    const auto *proRow = rowWithId(rows, "zezuvaded/zezuvaded-agent-pro");
    const auto *docRow = rowWithId(rows, "zezuvaded/zezuvaded-doc-fast");
    // rowWithId() gives null for a missing row, so all three are checked before they are
    // dereferenced.
    QVERIFY(autoRow && proRow && docRow);
    QCOMPARE(autoRow->displayName, QStringLiteral("ZezuvadEd Auto (Smart Cost Router)"));
    QVERIFY(autoRow->isManagedAutoRouter);
    QVERIFY2(!autoRow->pricing, "the router has no fixed prices");
    QCOMPARE(autoRow->contextWindow, 5);
    QVERIFY(!autoRow->supportsVision && !autoRow->supportsReasoning && !autoRow->supportsTools);
    QCOMPARE(proRow->pricing, router.pricing);
    QCOMPARE(proRow->displayName, QStringLiteral("ZezuvadEd Agent Pro"));
    QCOMPARE(docRow->contextWindow, 128000);
    QVERIFY(docRow->supportsVision && !docRow->supportsReasoning && docRow->supportsTools);
    QCOMPARE(docRow->ramFit, ZidiAIRamFit::cloud);
}

// Covers the three ways an installed copy is tied to a catalog entry: the id of its match,
// provider with name, and the tag. The sizes 11, 12 and 13 differ from the helper's default of
// 1000, so a row shows that it took the size of the copy. A size of -1 stands for none.
void tst_ZidiUnifiedCatalogBuilder::installedCopies_data()
{
    QTest::addColumn<ZidiAIModelSpec>("model");
    QTest::addColumn<Discovered>("local");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<qint64>("size");

    // The entry's tag is "llama3.2" and the installed model is called "other", so only the catalog
    // id carried by its match can link them.
    const auto match = localSpec("cat/llama", "meta", "llama-3", "Llama", QStringLiteral("llama3.2"));
    QTest::newRow("matched by catalog id") << match << Discovered{discovered("ollama", "other", match, 11)} << true << qint64(11);
    // There is no tag, and the match points to another id, which leaves provider and name; "qwen"
    // must equal "Qwen" without regard to case.
    QTest::newRow("matched by provider and name")
        << localSpec("cat/q", "lmstudio", "Qwen", "Qwen", std::nullopt) << Discovered{discovered("lmstudio", "qwen", spec("alias/match", "x", "x", "x"), 12)}
        << true << qint64(12);
    // The copy has no match and its provider is not the entry's, so the tag alone decides, again
    // ignoring case.
    QTest::newRow("tag in other case, other provider")
        << localSpec("cat/g", "google", "gemma", "Gemma", QStringLiteral("Gemma3:12B"))
        << Discovered{discovered("ollama", "gemma3:12b", {}, 13)} << true << qint64(13);
    // The tags differ only behind the colon, "n:1" against "n:2", and that already makes them
    // different models.
    QTest::newRow("not installed")
        << localSpec("cat/n", "google", "n", "N", QStringLiteral("n:1")) << Discovered{discovered("ollama", "n:2")} << false
        << qint64(-1);
}

void tst_ZidiUnifiedCatalogBuilder::installedCopies()
{
    QFETCH(ZidiAIModelSpec, model);
    QFETCH(Discovered, local);
    QFETCH(bool, installed);
    QFETCH(qint64, size);
    ZidiAIModelCatalogDocument document;
    document.models = {model};
    const auto rows = ZidiUnifiedCatalogBuilder::buildRows(document, local, ZidiLanguage(ZidiLanguage::en), 32);
    // The list also holds the managed rows, so the row under test is looked up by id and not by
    // position.
    const auto *row = rowWithId(rows, model.id);
    QVERIFY(row);
    QCOMPARE(row->isInstalledLocally, installed);
    QCOMPARE(row->localSizeBytes.value_or(-1), size);
    // The sort order is 0 in all cases, which leaves the bare band: 20 for an installed copy, 200
    // for a local model that is not installed.
    QCOMPARE(row->sortPriority, installed ? 20 : 200);
    QCOMPARE(row->tags.last(), model.family);
    QCOMPARE(row->minRamGb, std::optional<double>(8));
}

// A catalog row's priority is its band plus the entry's sort order. Nothing is installed in these
// cases, so the deployment alone picks the band: 100 for cloud, 200 for local.
void tst_ZidiUnifiedCatalogBuilder::priorities_data()
{
    QTest::addColumn<QString>("deployment");
    QTest::addColumn<qint64>("sortOrder");
    QTest::addColumn<qint64>("expected");

    constexpr qint64 top = std::numeric_limits<qint64>::max();
    constexpr qint64 bottom = std::numeric_limits<qint64>::min();
    QTest::newRow("cloud plus order") << "cloud" << qint64(5) << qint64(105);
    // 200 + 1 = 201 shows that the deployment is read without regard to case; the cloud band would
    // give 101.
    QTest::newRow("local in capitals") << "LOCAL" << qint64(1) << qint64(201);
    // Adding 100 to the largest qint64 would overflow, which is undefined for signed numbers, so
    // the sum has to stop at the maximum.
    QTest::newRow("+2^63-1 saturates") << "cloud" << top << top;
    // Adding 200 to the smallest value moves away from the limit, so nothing may be clamped here.
    QTest::newRow("-2^63 plus a band stays exact") << "local" << bottom << bottom + 200;
}

void tst_ZidiUnifiedCatalogBuilder::priorities()
{
    QFETCH(QString, deployment);
    QFETCH(qint64, sortOrder);
    QFETCH(qint64, expected);
    ZidiAIModelCatalogDocument document;
    document.models = {spec("m", "p", "m", "M", deployment, sortOrder)};
    const auto rows = ZidiUnifiedCatalogBuilder::buildRows(document, {}, ZidiLanguage(ZidiLanguage::en), 32);
    const auto *row = rowWithId(rows, "m");
    QVERIFY(row);
    QCOMPARE(row->sortPriority, expected);
    QCOMPARE(row->isLocal, deployment.toLower() == QLatin1String("local"));
}

// Checks one text for each kind of row: the built-in name of a managed row, the generated summary
// of an uncatalogued installed model, and the catalog's own Turkish summary.
void tst_ZidiUnifiedCatalogBuilder::turkishTexts()
{
    ZidiAIModelCatalogDocument document;
    document.models = {spec("m", "p", "m", "M")};
    const auto rows = ZidiUnifiedCatalogBuilder::buildRows(document, {discovered("ollama", "phi")},
                                                          ZidiLanguage(ZidiLanguage::tr), 32);
    QCOMPARE(rowWithId(rows, "zezuvaded/zezuvaded-auto")->displayName,
             QStringLiteral("ZezuvadEd Auto (Akıllı Maliyet Yönlendirici)"));
    const auto *phi = rowWithId(rows, "ollama/phi");
    // The provider goes into the sentence as it was given, in lower case, while the vendor below
    // is capitalised. The literal %100 has to survive the filling in of the provider.
    QCOMPARE(phi->summaryText, QStringLiteral("Bu bilgisayarda yerel olarak kurulu (ollama). %100 çevrimdışı."));
    // Uncatalogued installed models count up from 10, and this is the first one, at position 0.
    QCOMPARE(phi->sortPriority, 10);
    QCOMPARE(phi->ollamaTag, std::optional<QString>(QStringLiteral("phi")));
    QCOMPARE(phi->vendor, QStringLiteral("Ollama"));
    QCOMPARE(rowWithId(rows, "m")->summaryText, QStringLiteral("Türkçe özet"));
}

// A row must pass both the category and the query. The expected ids are in the order of the built
// rows, because the filter only leaves rows out.
void tst_ZidiUnifiedCatalogBuilder::filter_data()
{
    QTest::addColumn<ZidiAIModelFilterCategory>("category");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    // A query of nothing but blanks and line breaks must act like no query, so all five rows stay.
    QTest::newRow("all, blank query") << ZidiAIModelFilterCategory::all << " \n"
                                      << QStringList{"zezuvaded/zezuvaded-auto", "zezuvaded/zezuvaded-agent-pro",
                                                     "zezuvaded/zezuvaded-doc-fast", "ollama/phi", "c/cloud"};
    QTest::newRow("cloud keeps managed rows") << ZidiAIModelFilterCategory::cloud << ""
                                              << QStringList{"zezuvaded/zezuvaded-auto", "zezuvaded/zezuvaded-agent-pro",
                                                             "zezuvaded/zezuvaded-doc-fast", "c/cloud"};
    QTest::newRow("installed") << ZidiAIModelFilterCategory::installed << "" << QStringList{"ollama/phi"};
    // The query becomes "cloudy". That word is in the name "Cloudy thing" but not in the id
    // "c/cloud", so the id alone would not be enough for this hit.
    QTest::newRow("trimmed, lower-cased query") << ZidiAIModelFilterCategory::all << "  CLOUDY\n" << QStringList{"c/cloud"};
    QTest::newRow("tag only") << ZidiAIModelFilterCategory::all << "cheap" << QStringList{"zezuvaded/zezuvaded-doc-fast"};
    QTest::newRow("reasoning") << ZidiAIModelFilterCategory::reasoning << ""
                               << QStringList{"zezuvaded/zezuvaded-auto", "zezuvaded/zezuvaded-agent-pro"};
    // The managed rows have the word in their ids and names, yet they are not local, so a hit on
    // the text cannot make up for the wrong category.
    QTest::newRow("no match") << ZidiAIModelFilterCategory::local << "zezuvaded" << QStringList{};
    QTest::newRow("10,000-character query") << ZidiAIModelFilterCategory::all << QString(10000, QLatin1Char('q'))
                                            << QStringList{};
}

void tst_ZidiUnifiedCatalogBuilder::filter()
{
    QFETCH(ZidiAIModelFilterCategory, category);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    ZidiAIModelCatalogDocument document;
    document.models = {spec("c/cloud", "openai", "m", "Cloudy thing")};
    QStringList got;
    for (const auto &row : ZidiUnifiedCatalogBuilder::buildRows(document, {discovered("ollama", "phi")},
                                                                ZidiLanguage(ZidiLanguage::en), 32)) {
        if (row.matches(category, query))
            got << row.id;
    }
    QCOMPARE(got, expected);
}

// Each category must come back unchanged from its raw value, so a newly added one is covered as
// soon as allCases() lists it.
void tst_ZidiUnifiedCatalogBuilder::categoryRawValues()
{
    for (ZidiAIModelFilterCategory category : ZidiAIModelFilterCategories::allCases())
        QCOMPARE(ZidiAIModelFilterCategories::fromRawValue(ZidiAIModelFilterCategories::rawValue(category)), category);
    // Text that is no raw value, such as "All" in this spelling, gives nothing instead of falling
    // back to some category.
    QVERIFY(!ZidiAIModelFilterCategories::fromRawValue(u"All"));
    QCOMPARE(ZidiAIModelFilterCategories::title(ZidiAIModelFilterCategory::reasoning, ZidiLanguage(ZidiLanguage::tr)),
             QStringLiteral("Akıl Yürütme"));
}

QTEST_GUILESS_MAIN(tst_ZidiUnifiedCatalogBuilder)
#include "tst_ZidiUnifiedCatalogBuilder.moc"
