/*
 * Runs one catalog refresh at a time as a chain of registry callbacks, each step starting inside
 * the callback of the one before. Results are published through setters that store the value first
 * and emit afterwards, so a slot reads the new value. `m_isSyncing` is raised before the first
 * registry call and lowered in `finish`, which every path through the chain must reach, or later
 * refreshes would be dropped.
 */
#include "ZidiAIModelCatalogStore.h"

#include <QCoreApplication>

ZidiAIModelCatalogStore::ZidiAIModelCatalogStore(ZidiAIModelRegistry &registry, QString ollamaBaseURL,
                                                 QString lmStudioBaseURL, ZidiAIDiscoveryTimeouts discoveryTimeouts,
                                                 const QString &bundledResourcePath, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_ollamaBaseURL(std::move(ollamaBaseURL))
    , m_lmStudioBaseURL(std::move(lmStudioBaseURL))
    , m_discoveryTimeouts(discoveryTimeouts)
    , m_document(ZidiAIModelRegistry::loadBundledFallback(bundledResourcePath))
{
    // Unlike the registry's own meta for the shipped copy: no catalog version
    // and always the built-in URL, until the first refresh.
    m_meta.sourceUrl = ZidiAIModelRegistry::defaultCatalogURL();
    m_meta.origin = ZidiAICatalogOrigin::bundled;
}

ZidiAIModelCatalogStore &ZidiAIModelCatalogStore::shared()
{
    // The check passes while no application object exists, as there is no GUI thread to compare
    // with yet.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    // Allocated once and never deleted, so no QObject destructor runs during static teardown at
    // exit.
    static ZidiAIModelCatalogStore *store = new ZidiAIModelCatalogStore(ZidiAIModelRegistry::shared());
    return *store;
}

void ZidiAIModelCatalogStore::refresh(bool force, bool discoverLocal, std::function<void()> done)
{
    if (m_isSyncing) {
        if (done)
            done();
        return;
    }
    // Raised before the registry is called, so a `refresh` made from a slot or callback during the
    // chain is turned away.
    setSyncing(true);
    m_registry.loadCurrent(this, [this, force, discoverLocal, done](const ZidiAIModelCatalogState &current) {
        // Document and meta change one after the other: a slot on `documentChanged` still sees the
        // previous meta.
        setDocument(current.document);
        setMeta(current.meta);
        m_registry.syncIfNeeded(force, this, [this, discoverLocal, done](const ZidiAIModelSyncResult &synced) {
            setDocument(synced.document);
            setMeta(synced.meta);
            if (!discoverLocal) {
                finish(done);
                return;
            }
            m_registry.discoverLocalModels(m_ollamaBaseURL, m_lmStudioBaseURL, m_discoveryTimeouts, this,
                                           [this, done](const QList<ZidiAIDiscoveredLocalModel> &models) {
                                               setDiscoveredLocalModels(models);
                                               finish(done);
                                           });
        });
    });
}

void ZidiAIModelCatalogStore::finish(const std::function<void()> &done)
{
    // Lowered before `done` runs, so `done` can start another refresh and have it accepted.
    setSyncing(false);
    if (done)
        done();
}

void ZidiAIModelCatalogStore::setDocument(const ZidiAIModelCatalogDocument &document)
{
    m_document = document;
    Q_EMIT documentChanged();
}

void ZidiAIModelCatalogStore::setMeta(const ZidiAIModelSyncMeta &meta)
{
    m_meta = meta;
    Q_EMIT metaChanged();
}

void ZidiAIModelCatalogStore::setDiscoveredLocalModels(const QList<ZidiAIDiscoveredLocalModel> &models)
{
    m_discoveredLocalModels = models;
    Q_EMIT discoveredLocalModelsChanged();
}

void ZidiAIModelCatalogStore::setSyncing(bool syncing)
{
    m_isSyncing = syncing;
    Q_EMIT isSyncingChanged();
}
