/*
 * Turns calls from any thread into work queued on a single worker thread and carries the results
 * back to the caller's thread. The constructor starts the thread and hands the worker to it;
 * shutting down ends the event loop and waits. Each of the three asynchronous calls makes a relay,
 * queues a lambda to the worker, and lets the relay deliver the copied result through the event
 * loop of the context's thread. The static helpers, which pick the catalog URL and read the
 * shipped copy, touch no member state and are also called by the worker.
 */
#include "ZidiAIModelRegistry.h"

#include "ZidiAIModelRegistryWorker_p.h"

#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Foundation/ZidiSettings.h"

#include <QCoreApplication>
#include <QFile>

namespace {

constexpr qint64 maxBundledBytes = 16 * 1024 * 1024;

// A global because the post routine is a plain function pointer, so its lambda can't capture the
// registry.
ZidiAIModelRegistry *sharedRegistry = nullptr;

// Trims before testing: " x " gives "x", while "   " gives nothing and lets the caller try its
// next source.
std::optional<QString> nonBlank(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// A relay on the worker thread whose result reaches `context` on its own thread.
ZidiAIRegistryRelay *relayTo(QThread *workerThread, QObject *context)
{
    auto *relay = new ZidiAIRegistryRelay;
    // Queued even if both ends share a thread, so `done` runs from the context's event loop and
    // not inside `send`.
    QObject::connect(relay, &ZidiAIRegistryRelay::ready, context,
                     [](const std::function<void()> &deliver) { deliver(); }, Qt::QueuedConnection);
    // Moved last, by the thread that created it, since Qt lets only an object's current thread
    // push it elsewhere.
    relay->moveToThread(workerThread);
    return relay;
}

} // namespace

ZidiAIModelRegistry::ZidiAIModelRegistry() : ZidiAIModelRegistry(Options{}) {}

ZidiAIModelRegistry::ZidiAIModelRegistry(Options options)
    : m_cacheDirectory(options.cacheDirectory.isEmpty() ? ZidiPaths::suiteDirectory() + QStringLiteral("/AI")
                                                        : options.cacheDirectory)
{
    m_thread.setObjectName(QStringLiteral("ZidiAIModelRegistry"));
    // The worker has no parent, because Qt refuses to move an object that has one. The folder is
    // passed apart from the options, whose own field may be empty.
    auto *worker = new ZidiAIModelRegistryWorker(std::move(options), m_cacheDirectory);
    worker->moveToThread(&m_thread);
    // Deletes the worker on its own thread as that thread ends, together with the network manager
    // it owns.
    QObject::connect(&m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    m_thread.start();
}

ZidiAIModelRegistry::~ZidiAIModelRegistry()
{
    shutDown();
}

void ZidiAIModelRegistry::shutDown()
{
    // Lets the event being handled finish, then leaves the loop; calls still queued behind it get
    // no answer. Waiting is required before `m_thread` is destroyed, as destroying a running
    // QThread aborts the process.
    m_thread.quit();
    m_thread.wait();
}

ZidiAIModelRegistry &ZidiAIModelRegistry::shared()
{
    static ZidiAIModelRegistry *registry = [] {
        sharedRegistry = new ZidiAIModelRegistry();
        // Joined while the application object still exists; the object itself
        // stays for callers that run later and simply get no answer.
        qAddPostRoutine([] { sharedRegistry->shutDown(); });
        return sharedRegistry;
    }();
    return *registry;
}

QString ZidiAIModelRegistry::defaultCatalogURL()
{
    // The maker's catalog site, beside its other deployment addresses.
    return QStringLiteral("https://zezuvaded.com/api/v1/ai/models.json");
}

QString ZidiAIModelRegistry::resolvedCatalogURL(const std::optional<QString> &override)
{
    if (override) {
        if (std::optional<QString> url = nonBlank(*override))
            return *url;
    }
    if (std::optional<QString> url = nonBlank(qEnvironmentVariable("ZEZUVADED_AI_MODELS_URL")))
        return *url;
    const QVariant stored = ZidiSettings::open()->value(catalogURLDefaultsKey());
    // A stored value of another type, such as a number, is ignored and not converted to text.
    if (stored.typeId() == QMetaType::QString) {
        if (std::optional<QString> url = nonBlank(stored.toString()))
            return *url;
    }
    return defaultCatalogURL();
}

ZidiAIModelCatalogDocument ZidiAIModelRegistry::loadBundledFallback(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        if (std::optional<ZidiAIModelCatalogDocument> document = ZidiAIModelCatalogDocument::decode(file.read(maxBundledBytes)))
            return *document;
    }
    // Reached when the file can't be opened or decoded, so callers get a document in any case,
    // here one without models.
    ZidiAIModelCatalogDocument empty;
    empty.schemaVersion = 1;
    empty.catalogVersion = QStringLiteral("fallback");
    empty.updatedAt = ZidiAIModelSyncMeta::stamp(QDateTime::currentDateTimeUtc());
    empty.ttlSeconds = 21600;
    empty.source = defaultCatalogURL();
    return empty;
}

void ZidiAIModelRegistry::loadCurrent(QObject *context, std::function<void(const ZidiAIModelCatalogState &)> done)
{
    ZidiAIRegistryRelay *relay = relayTo(&m_thread, context);
    // The worker is the context of the queued call, so the lambda runs on its thread and is
    // discarded if the worker is deleted first.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker.data(), relay, done = std::move(done)] {
            const ZidiAIModelCatalogState state = worker->loadCurrent();
            relay->send([done, state] { done(state); });
        },
        Qt::QueuedConnection);
}

void ZidiAIModelRegistry::syncIfNeeded(bool force, QObject *context,
                                       std::function<void(const ZidiAIModelSyncResult &)> done)
{
    ZidiAIRegistryRelay *relay = relayTo(&m_thread, context);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker.data(), force, relay, done = std::move(done)] {
            // The answer may come long after this lambda has returned, so the inner callback holds
            // the relay and `done` by value.
            worker->syncIfNeeded(force, [relay, done](const ZidiAIModelSyncResult &result) {
                relay->send([done, result] { done(result); });
            });
        },
        Qt::QueuedConnection);
}

void ZidiAIModelRegistry::discoverLocalModels(const QString &ollamaBaseURL, const QString &lmStudioBaseURL,
                                              const ZidiAIDiscoveryTimeouts &timeouts, QObject *context,
                                              std::function<void(const QList<ZidiAIDiscoveredLocalModel> &)> done)
{
    ZidiAIRegistryRelay *relay = relayTo(&m_thread, context);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker.data(), ollamaBaseURL, lmStudioBaseURL, timeouts, relay, done = std::move(done)] {
            worker->discover(ollamaBaseURL, lmStudioBaseURL, timeouts,
                             [relay, done](const QList<ZidiAIDiscoveredLocalModel> &models) {
                                 relay->send([done, models] { done(models); });
                             });
        },
        Qt::QueuedConnection);
}
