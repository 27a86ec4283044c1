#pragma once

#include "RedaZav/AIModelCatalog/ZidiAIModelRegistry.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Carries one result from the worker thread to the caller's context object;
// a context destroyed meanwhile drops it (the connection goes with it).
class ZidiAIRegistryRelay : public QObject
{
    Q_OBJECT

public:
    // On the worker thread: queue `deliver` to the context, then go away.
    void send(std::function<void()> deliver)
    {
        Q_EMIT ready(std::move(deliver));
        deleteLater();
    }

Q_SIGNALS:
    void ready(const std::function<void()> &deliver);
};

// The registry's state and network, living on its worker thread only.
class ZidiAIModelRegistryWorker : public QObject
{
    Q_OBJECT

public:
    ZidiAIModelRegistryWorker(ZidiAIModelRegistry::Options options, QString cacheDirectory);

    ZidiAIModelCatalogState loadCurrent();
    void syncIfNeeded(bool force, std::function<void(const ZidiAIModelSyncResult &)> reply);
    void discover(const QString &ollamaBaseURL, const QString &lmStudioBaseURL, const ZidiAIDiscoveryTimeouts &timeouts,
                  std::function<void(const QList<ZidiAIDiscoveredLocalModel> &)> reply);

private:
    struct Fetched
    {
        // The server answered with a status and, for 2xx, a whole body
        // within the limits.
        bool answered = false;
        int status = 0;
        QByteArray etag;
        QByteArray body;
        bool isSuccess() const { return answered && status >= 200 && status <= 299; }
    };
    void fetch(QNetworkRequest request, int idleTimeoutMs, int totalTimeoutMs, qint64 maxBytes,
               std::function<void(const Fetched &)> then);
    QNetworkAccessManager *network();
    // Writes what is not on disk yet: an accepted body first, the meta only
    // after it, so the meta never describes a document the disk lacks.
    void persistCurrent();
    bool persist(const QString &fileName, const QByteArray &data);

    const ZidiAIModelRegistry::Options m_options;
    const QString m_cacheDirectory;
    QNetworkAccessManager *m_network = nullptr;
    std::optional<ZidiAIModelCatalogState> m_current;
    // An accepted download that could not be written yet.
    std::optional<QByteArray> m_unsavedBody;
};
