#pragma once

#include "RedaZav/AIModelCatalog/ZidiAIModelRegistry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The GUI-thread face of the AI model catalog: the settings views render its
// properties, and `refresh` drives the registry through its three steps
// (current catalog, sync, local discovery), publishing each result as it
// arrives. Every assignment emits its change signal once, even when the value
// is the same. Lives on, and is called from, the GUI thread only.
class ZidiAIModelCatalogStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZidiAIModelCatalogDocument document READ document NOTIFY documentChanged)
    Q_PROPERTY(ZidiAIModelSyncMeta meta READ meta NOTIFY metaChanged)
    Q_PROPERTY(QList<ZidiAIDiscoveredLocalModel> discoveredLocalModels READ discoveredLocalModels NOTIFY
                   discoveredLocalModelsChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)

public:
    static QString defaultOllamaBaseURL() { return QStringLiteral("http://127.0.0.1:11434"); }
    static QString defaultLMStudioBaseURL() { return QStringLiteral("http://127.0.0.1:1234/v1"); }

    // Starts with the shipped catalog (read here, synchronously) and a meta
    // of origin `bundled` naming the built-in URL; no refresh is started.
    explicit ZidiAIModelCatalogStore(ZidiAIModelRegistry &registry, QString ollamaBaseURL = defaultOllamaBaseURL(),
                                     QString lmStudioBaseURL = defaultLMStudioBaseURL(),
                                     ZidiAIDiscoveryTimeouts discoveryTimeouts = {},
                                     const QString &bundledResourcePath = ZidiAIModelRegistry::bundledResourceDefaultPath(),
                                     QObject *parent = nullptr);

    // The process-wide store over ZidiAIModelRegistry::shared(), made on first use.
    static ZidiAIModelCatalogStore &shared();

    const ZidiAIModelCatalogDocument &document() const { return m_document; }
    const ZidiAIModelSyncMeta &meta() const { return m_meta; }
    const QList<ZidiAIDiscoveredLocalModel> &discoveredLocalModels() const { return m_discoveredLocalModels; }
    bool isSyncing() const { return m_isSyncing; }

    // Current catalog, then sync (`force` skips the freshness test), then,
    // when `discoverLocal`, the local models (replacing the list; without it
    // the list stays). A refresh while one runs is dropped, not queued, and
    // calls `done` at once; otherwise `done` runs after the last step.
    void refresh(bool force, bool discoverLocal, std::function<void()> done = {});

Q_SIGNALS:
    void documentChanged();
    void metaChanged();
    void discoveredLocalModelsChanged();
    void isSyncingChanged();

private:
    void setDocument(const ZidiAIModelCatalogDocument &document);
    void setMeta(const ZidiAIModelSyncMeta &meta);
    void setDiscoveredLocalModels(const QList<ZidiAIDiscoveredLocalModel> &models);
    void setSyncing(bool syncing);
    void finish(const std::function<void()> &done);

    ZidiAIModelRegistry &m_registry;
    const QString m_ollamaBaseURL;
    const QString m_lmStudioBaseURL;
    const ZidiAIDiscoveryTimeouts m_discoveryTimeouts;
    ZidiAIModelCatalogDocument m_document;
    ZidiAIModelSyncMeta m_meta;
    QList<ZidiAIDiscoveredLocalModel> m_discoveredLocalModels;
    bool m_isSyncing = false;
};
