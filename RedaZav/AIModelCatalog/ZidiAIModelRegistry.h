#pragma once

#include "RedaZav/AIModelCatalog/ZidiAIDiscoveredLocalModel.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelCatalogDocument.h"
#include "RedaZav/AIModelCatalog/ZidiAIModelSyncMeta.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <optional>

class ZidiAIModelRegistryWorker;

// The current catalog and where it came from.
struct ZidiAIModelCatalogState
{
    ZidiAIModelCatalogDocument document;
    ZidiAIModelSyncMeta meta;
};

struct ZidiAIModelSyncResult
{
    ZidiAIModelCatalogDocument document;
    ZidiAIModelSyncMeta meta;
    // A new document was accepted from the server.
    bool updated = false;
};

// How long discovery waits for each local server: `idleTimeoutMs` without a
// byte, `totalTimeoutMs` for the whole answer.
struct ZidiAIDiscoveryTimeouts
{
    int idleTimeoutMs = 1400;
    int totalTimeoutMs = 5000;
};

// The one owner of the AI model catalog: answers which catalog is current
// without the network, keeps it fresh by a conditional download at most once
// per time-to-live, caches the download under the suite folder ("AI/
// models.json" byte for byte, "AI/sync-meta.json") and falls back to the
// shipped copy. It also asks the local model servers what they have.
//
// All state lives on one worker thread that this object starts and joins;
// calls are queued to it in order and run one at a time, interleaving only
// while a reply is awaited. Any thread may call; each result is handed to
// `done` on the thread of `context` and dropped when `context` is gone.
class ZidiAIModelRegistry
{
public:
    struct Options
    {
        // Empty: ZidiPaths::suiteDirectory() + "/AI", read when the registry is made.
        QString cacheDirectory;
        std::optional<QString> remoteURLOverride;
        // The clock the freshness test and the stamps read; UTC now by default.
        std::function<QDateTime()> now;
        QString bundledResourcePath = bundledResourceDefaultPath();
        // Without a byte for this long a catalog request ends; it ends at the
        // total in any case.
        int catalogIdleTimeoutMs = 8000;
        int catalogTotalTimeoutMs = 60000;
    };

    ZidiAIModelRegistry();
    explicit ZidiAIModelRegistry(Options options);
    ~ZidiAIModelRegistry();
    ZidiAIModelRegistry(const ZidiAIModelRegistry &) = delete;
    ZidiAIModelRegistry &operator=(const ZidiAIModelRegistry &) = delete;

    // The process-wide registry (default folder, no override), made on first
    // use; its worker is joined when the application object goes away.
    static ZidiAIModelRegistry &shared();

    static QString defaultCatalogURL();
    static QString catalogURLDefaultsKey() { return QStringLiteral("com.zezuvaded.aiModelsURL"); }
    static QString catalogURLEnvironmentVariable() { return QStringLiteral("ZEZUVADED_AI_MODELS_URL"); }
    static QString bundledResourceDefaultPath() { return QStringLiteral(":/RedaZav/ai-models-default.json"); }
    // The first non-blank, trimmed of: the override, the environment variable,
    // the settings key; else the built-in URL. Read afresh on every call.
    static QString resolvedCatalogURL(const std::optional<QString> &override);
    // The shipped copy at `path` when it is there and decodes (even without
    // models), else the built-in empty document (version "fallback").
    static ZidiAIModelCatalogDocument loadBundledFallback(const QString &path = bundledResourceDefaultPath());

    QString cacheDirectory() const { return m_cacheDirectory; }
    QString modelsFilePath() const { return m_cacheDirectory + QStringLiteral("/models.json"); }
    QString metaFilePath() const { return m_cacheDirectory + QStringLiteral("/sync-meta.json"); }

    // The catalog in memory, else the cache on disk, else the shipped copy;
    // the disk is read once per registry.
    void loadCurrent(QObject *context, std::function<void(const ZidiAIModelCatalogState &)> done);
    // Asks the server unless the catalog was checked within its time-to-live
    // (300 s at least) from the same URL; `force` skips that test and the
    // entity tag. Never fails: a failed check returns the current catalog.
    void syncIfNeeded(bool force, QObject *context, std::function<void(const ZidiAIModelSyncResult &)> done);
    // Ollama's models, then LM Studio's, each matched to the current catalog;
    // a server that is down or answers badly adds none. The two are asked in
    // turn, never at once.
    void discoverLocalModels(const QString &ollamaBaseURL, const QString &lmStudioBaseURL,
                             const ZidiAIDiscoveryTimeouts &timeouts, QObject *context,
                             std::function<void(const QList<ZidiAIDiscoveredLocalModel> &)> done);

private:
    void shutDown();

    QString m_cacheDirectory;
    QThread m_thread;
    QPointer<ZidiAIModelRegistryWorker> m_worker;
};
