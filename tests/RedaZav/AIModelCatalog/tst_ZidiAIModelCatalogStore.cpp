/*
 * Drives ZidiAIModelCatalogStore through whole refreshes against three local HTTP servers standing
 * for the remote catalog, Ollama and LM Studio. init() starts the servers and points the registry
 * at the first; makeStore() hands that registry and the other two URLs to a new store. The tests
 * then watch the store's signals, its published state and the requests the servers received.
 * Servers and registry are rebuilt for each test, so no request count carries over.
 */
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogStore.h"

#include "ZidiAICatalogFixtures.h"

#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ZidiAICatalogFixtures;

class tst_ZidiAIModelCatalogStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startsWithTheShippedCatalog();
    void publishesEachStepInOrder();
    void refreshDuringRefreshIsDropped();
    void discoveryListKeptOrCleared();
    void offlineWithNothingCached();

private:
    // Not a slot, so Qt Test does not run it as a test; the same goes for refresh(). It reads the
    // URLs of m_ollama and m_lmStudio, so it must be called while both servers exist.
    std::unique_ptr<ZidiAIModelCatalogStore> makeStore();
    // Runs a refresh to its end (or to its drop).
    void refresh(ZidiAIModelCatalogStore &store, bool force, bool discoverLocal);

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<ZidiLocalHttpServer> m_catalog;
    std::unique_ptr<ZidiLocalHttpServer> m_ollama;
    std::unique_ptr<ZidiLocalHttpServer> m_lmStudio;
    std::unique_ptr<ZidiAIModelRegistry> m_registry;
};

// Qt Test calls this before each test function and cleanup() after it, even when the test has
// failed.
void tst_ZidiAIModelCatalogStore::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_catalog = std::make_unique<ZidiLocalHttpServer>();
    m_ollama = std::make_unique<ZidiLocalHttpServer>();
    m_lmStudio = std::make_unique<ZidiLocalHttpServer>();
    // The servers must be listening before their URLs are read further down.
    QVERIFY(m_catalog->listen() && m_ollama->listen() && m_lmStudio->listen());
    m_catalog->setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, catalogOfModels(2)); });
    // "alias-1" belongs to model-1 of the two-model catalog served above, while "phi" below
    // matches no entry. Discovery thus yields one matched and one unmatched model.
    m_ollama->setHandler(
        [](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, R"({"models":[{"name":"alias-1"}]})"); });
    m_lmStudio->setHandler(
        [](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, R"({"data":[{"id":"phi"}]})"); });
    ZidiAIModelRegistry::Options options;
    options.remoteURLOverride = m_catalog->url(QStringLiteral("/api/v1/ai/models.json")).toString();
    // The same path is passed to the store in makeStore(), and nothing here creates that file,
    // which leaves the built-in "fallback" document as the starting point.
    options.bundledResourcePath = m_environment->root() + QStringLiteral("/none.json");
    m_registry = std::make_unique<ZidiAIModelRegistry>(options);
}

void tst_ZidiAIModelCatalogStore::cleanup()
{
    // Users go before what they use: first the registry, then the servers, and the environment
    // last. The stores are locals of the tests and are gone by now, so none is left with a
    // reference to the registry.
    m_registry.reset();
    m_lmStudio.reset();
    m_ollama.reset();
    m_catalog.reset();
    m_environment.reset();
}

std::unique_ptr<ZidiAIModelCatalogStore> tst_ZidiAIModelCatalogStore::makeStore()
{
    return std::make_unique<ZidiAIModelCatalogStore>(*m_registry, m_ollama->url().toString(),
                                                     m_lmStudio->url(QStringLiteral("/v1")).toString(),
                                                     ZidiAIDiscoveryTimeouts{2000, 5000},
                                                     m_environment->root() + QStringLiteral("/none.json"));
}

void tst_ZidiAIModelCatalogStore::refresh(ZidiAIModelCatalogStore &store, bool force, bool discoverLocal)
{
    // Shared with the callback, because QTRY_VERIFY gives up after its time limit and returns. A
    // late callback would then write to a local variable that no longer exists.
    auto done = std::make_shared<bool>(false);
    store.refresh(force, discoverLocal, [done] { *done = true; });
    // Runs the event loop while waiting, which the network replies need. A failure leaves only
    // this helper, and the calling test goes on.
    QTRY_VERIFY(*done);
}

void tst_ZidiAIModelCatalogStore::startsWithTheShippedCatalog()
{
    // Neither this variable nor the registry's own URL override may show in the starting state:
    // the source is still expected to be the default URL.
    m_environment->set("ZEZUVADED_AI_MODELS_URL", "https://override.example/models.json");
    const auto store = makeStore();
    QCOMPARE(store->document().catalogVersion, QStringLiteral("fallback"));
    QCOMPARE(store->meta().origin, ZidiAICatalogOrigin::bundled);
    // The document has a version, but the meta data has none until a refresh has run;
    // offlineWithNothingCached() checks the later state.
    QVERIFY(!store->meta().catalogVersion);
    QCOMPARE(store->meta().sourceUrl, ZidiAIModelRegistry::defaultCatalogURL());
    QVERIFY(!store->isSyncing());
    // Creating a store must not reach the network.
    QVERIFY(m_catalog->requests().isEmpty());
}

void tst_ZidiAIModelCatalogStore::publishesEachStepInOrder()
{
    const auto store = makeStore();
    QStringList changes;
    const auto record = [&](const char *name) { return [&changes, name] { changes.append(QLatin1String(name)); }; };
    connect(store.get(), &ZidiAIModelCatalogStore::documentChanged, this, record("document"));
    connect(store.get(), &ZidiAIModelCatalogStore::metaChanged, this, record("meta"));
    connect(store.get(), &ZidiAIModelCatalogStore::discoveredLocalModelsChanged, this, record("discovered"));
    // The state is read inside the handler, so this also checks that isSyncing() has already
    // changed when the signal arrives.
    connect(store.get(), &ZidiAIModelCatalogStore::isSyncingChanged, this,
            [&] { changes.append(store->isSyncing() ? QStringLiteral("syncing") : QStringLiteral("idle")); });

    refresh(*store, false, true);
    // Each document is followed by its meta data, and the pair is published twice in one refresh.
    // Discovery comes after both, and "idle" is last, so a listener that waits for it sees
    // everything in place.
    QCOMPARE(changes, (QStringList{"syncing", "document", "meta", "document", "meta", "discovered", "idle"}));
    QCOMPARE(store->document().models.size(), 2);
    QCOMPARE(store->meta().origin, ZidiAICatalogOrigin::remote);
    // Discovery matched against the catalog that had just arrived.
    QCOMPARE(store->discoveredLocalModels().size(), 2);
    // The Ollama model comes first and has taken its display name from the catalog; the LM Studio
    // one follows.
    QCOMPARE(store->discoveredLocalModels().first().displayName, QStringLiteral("Model model-1"));
    QCOMPARE(store->discoveredLocalModels().last().id, QStringLiteral("lmstudio/phi"));
}

void tst_ZidiAIModelCatalogStore::refreshDuringRefreshIsDropped()
{
    const auto store = makeStore();
    auto first = std::make_shared<bool>(false);
    bool second = false;
    store->refresh(false, false, [first] { *first = true; });
    // This call asks for more than the running one, yet the request counts below show that neither
    // its force nor its discovery flag is added to it.
    store->refresh(true, true, [&second] { second = true; });
    QVERIFY(second); // dropped, so done at once
    // Nothing has run the event loop since the first call, so its network reply cannot have been
    // handled yet.
    QVERIFY(!*first);
    QTRY_VERIFY(*first);
    QCOMPARE(m_catalog->requests().size(), 1);
    QVERIFY(m_ollama->requests().isEmpty());
    QVERIFY(!store->isSyncing());
}

void tst_ZidiAIModelCatalogStore::discoveryListKeptOrCleared()
{
    const auto store = makeStore();
    refresh(*store, false, true);
    const QList<ZidiAIDiscoveredLocalModel> found = store->discoveredLocalModels();
    QCOMPARE(found.size(), 2);

    QSignalSpy discovered(store.get(), &ZidiAIModelCatalogStore::discoveredLocalModelsChanged);
    // Without discovery the earlier list stays as it is, and no change is signalled.
    refresh(*store, true, false);
    QCOMPARE(store->discoveredLocalModels(), found);
    QCOMPARE(discovered.size(), 0);

    // Both servers stopped: the list empties.
    m_ollama.reset();
    m_lmStudio.reset();
    // A discovery that runs and finds nothing replaces the list. Exactly one signal is counted, as
    // the spy was still at 0 after the refresh before.
    refresh(*store, false, true);
    QVERIFY(store->discoveredLocalModels().isEmpty());
    QCOMPARE(discovered.size(), 1);
}

void tst_ZidiAIModelCatalogStore::offlineWithNothingCached()
{
    // Replaces the handler from init() before the store asks for anything, so no good answer is
    // ever received.
    m_catalog->setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::dropped(); });
    const auto store = makeStore();
    refresh(*store, false, false);
    QCOMPARE(store->document().catalogVersion, QStringLiteral("fallback"));
    QCOMPARE(store->meta().origin, ZidiAICatalogOrigin::bundled);
    // A failed refresh still fills in the meta data: the version, empty at the start, now names
    // the built-in document in use.
    QCOMPARE(store->meta().catalogVersion, QStringLiteral("fallback"));
    QVERIFY(!store->isSyncing());
}

QTEST_GUILESS_MAIN(tst_ZidiAIModelCatalogStore)
#include "tst_ZidiAIModelCatalogStore.moc"
