/*
 * Keeps the current catalog in memory, refreshes it over HTTP and writes it to the cache folder,
 * all on one thread and so without locks. The first load picks the disk cache or the shipped copy;
 * a sync starts from that state, decides whether to ask the server, and replaces memory before
 * disk when a new document is accepted. Catalog and discovery requests share one fetch routine
 * that enforces size and time limits and reports once through a callback. Failures along the way
 * end in the state held before, not in an error for the caller.
 */
#include "ZidiAIModelRegistryWorker_p.h"

#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcAICatalog, "vozozodod.aicatalog")

namespace {

// Applies to the download and to reading the cache alike, so a body accepted from the server is
// not too large to be read back later.
constexpr qint64 maxCatalogBytes = 16 * 1024 * 1024;
constexpr qint64 maxDiscoveryBytes = 1024 * 1024;
constexpr qint64 maxMetaBytes = 64 * 1024;
// Floor for the document's own time-to-live: 60 counts as 300, while 21600 stays 21600.
constexpr qint64 minimumTtlSeconds = 300;

// A cache file we may read: a regular file (a FIFO would block, a folder
// can't be read) no larger than `limit`.
std::optional<QByteArray> readCacheFile(const QString &path, qint64 limit)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > limit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit tells a full file from an oversized one, even if it grew after the
    // size test: with a limit of 65536, a result of 65537 bytes is refused.
    QByteArray data = file.read(limit + 1);
    if (data.size() > limit)
        return std::nullopt;
    return data;
}

// An entity tag fit to keep and send back: printable ASCII only, so a tag
// with control characters can't split a header line.
std::optional<QString> usableEtag(const QByteArray &tag)
{
    if (tag.isEmpty())
        return std::nullopt;
    for (const char c : tag) {
        // `char` may be signed; without the cast a byte such as 0xE9 could be negative and be
        // judged by the wrong test. Space (0x20) passes, DEL (0x7f) does not.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            return std::nullopt;
    }
    return QString::fromLatin1(tag);
}

// A missing or unreadable stamp counts as stale, which leads to a new check. With a time-to-live
// of 21600, a check 21599 seconds old is fresh and one of 21600 is not.
bool isFresh(const ZidiAIModelCatalogState &current, const QDateTime &now)
{
    if (!current.meta.lastCheckedAt)
        return false;
    const std::optional<QDateTime> checked = ZidiJson::dateFromString(*current.meta.lastCheckedAt);
    if (!checked)
        return false;
    // A stamp in the future (the clock was set back) is stale, or it would
    // count as fresh until that date.
    const qint64 elapsed = checked->secsTo(now);
    return elapsed >= 0 && elapsed < std::max(current.document.ttlSeconds, minimumTtlSeconds);
}

} // namespace

// Runs on the thread that creates the registry, before the move to the worker thread, so nothing
// tied to a thread may be made here.
ZidiAIModelRegistryWorker::ZidiAIModelRegistryWorker(ZidiAIModelRegistry::Options options, QString cacheDirectory)
    : m_options(std::move(options)), m_cacheDirectory(std::move(cacheDirectory))
{
}

QNetworkAccessManager *ZidiAIModelRegistryWorker::network()
{
    // Made on first use so it belongs to this thread.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

// Afterwards `m_current` is set for the worker's lifetime; the sync callback and `persistCurrent`
// dereference it without a test and rely on this.
ZidiAIModelCatalogState ZidiAIModelRegistryWorker::loadCurrent()
{
    if (m_current)
        return *m_current;
    std::optional<ZidiAIModelSyncMeta> diskMeta;
    if (const std::optional<QByteArray> bytes = readCacheFile(m_cacheDirectory + QStringLiteral("/sync-meta.json"), maxMetaBytes))
        diskMeta = ZidiAIModelSyncMeta::decode(*bytes);
    std::optional<ZidiAIModelCatalogDocument> diskDocument;
    if (const std::optional<QByteArray> bytes = readCacheFile(m_cacheDirectory + QStringLiteral("/models.json"), maxCatalogBytes))
        diskDocument = ZidiAIModelCatalogDocument::decode(*bytes);

    ZidiAIModelCatalogState state;
    // A cached document without models is treated like an unreadable one, so an empty list can't
    // hide the shipped models.
    if (diskDocument && !diskDocument->models.isEmpty()) {
        state.document = std::move(*diskDocument);
        state.meta.origin = ZidiAICatalogOrigin::localCache;
    } else {
        // A bad cache stays where it is: it is only a download, and the next
        // accepted one replaces it. Its meta no longer describes what we show.
        state.document = ZidiAIModelRegistry::loadBundledFallback(m_options.bundledResourcePath);
        state.meta.origin = ZidiAICatalogOrigin::bundled;
        diskMeta.reset();
    }
    if (diskMeta) {
        // Replaces the whole meta, including the origin set above.
        state.meta = *diskMeta;
    } else {
        // Naming the URL in force now makes the next sync treat this catalog as coming from the
        // same source, unless the configured URL changes in between.
        state.meta.sourceUrl = ZidiAIModelRegistry::resolvedCatalogURL(m_options.remoteURLOverride);
        state.meta.catalogVersion = state.document.catalogVersion;
    }
    m_current = state;
    return state;
}

void ZidiAIModelRegistryWorker::syncIfNeeded(bool force, std::function<void(const ZidiAIModelSyncResult &)> reply)
{
    const ZidiAIModelCatalogState current = loadCurrent();
    // The answer for each path that accepts nothing: the catalog as it stood when this call began.
    const ZidiAIModelSyncResult unchanged{current.document, current.meta, false};
    const QString urlText = ZidiAIModelRegistry::resolvedCatalogURL(m_options.remoteURLOverride);
    const QDateTime now = m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
    // A catalog from another URL says nothing about this one: neither its
    // age nor its tag applies.
    const bool sameSource = current.meta.sourceUrl == urlText;
    if (!force && sameSource && isFresh(current, now)) {
        reply(unchanged);
        return;
    }
    // Strict parsing leaves a malformed address invalid, where the default mode would try to
    // repair it.
    const QUrl url(urlText, QUrl::StrictMode);
    if (!ZidiUrlPolicy::isHttpsOrLoopback(url)) {
        qCInfo(lcAICatalog) << "Catalog URL is not https (or http to this machine); not asked:" << urlText;
        reply(unchanged);
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "RedaZav-AICatalog/1.0");
    // The tag is checked again here because it may have been read from the meta file on disk and
    // not from a reply.
    const std::optional<QString> tag = sameSource && !force && current.meta.etag
        ? usableEtag(current.meta.etag->toLatin1())
        : std::nullopt;
    if (tag)
        request.setRawHeader("If-None-Match", tag->toLatin1());
    // Taken before the request, so the time-to-live counts from the start of the check and not
    // from the arrival of the answer.
    const QString stamp = ZidiAIModelSyncMeta::stamp(now);

    // The callback runs after this function has returned, hence the copies of everything it needs.
    fetch(request, m_options.catalogIdleTimeoutMs, m_options.catalogTotalTimeoutMs, maxCatalogBytes,
          [this, current, unchanged, urlText, stamp, sameSource, conditional = tag.has_value(),
           reply](const Fetched &fetched) {
              if (fetched.answered && fetched.status == 304) {
                  // Not modified is an answer only to a conditional request.
                  if (!conditional) {
                      reply(unchanged);
                      return;
                  }
                  // The document and its tag stay; only the check time and URL change, which
                  // starts a new time-to-live without a download.
                  ZidiAIModelSyncMeta meta = current.meta;
                  meta.lastCheckedAt = stamp;
                  meta.sourceUrl = urlText;
                  m_current->meta = meta;
                  persistCurrent();
                  reply({current.document, meta, false});
                  return;
              }
              // The check time is left alone, so a failed request doesn't count as a check and the
              // next call may ask again at once.
              if (!fetched.isSuccess()) {
                  reply(unchanged);
                  return;
              }
              std::optional<ZidiAIModelCatalogDocument> document = ZidiAIModelCatalogDocument::decode(fetched.body);
              // A successful status is not enough: an undecodable or empty document must not
              // replace a usable catalog.
              if (!document || document->models.isEmpty()) {
                  reply(unchanged);
                  return;
              }
              ZidiAIModelSyncMeta meta;
              meta.etag = usableEtag(fetched.etag);
              if (!meta.etag && sameSource)
                  meta.etag = current.meta.etag;
              meta.lastSyncedAt = stamp;
              meta.lastCheckedAt = stamp;
              meta.sourceUrl = urlText;
              meta.catalogVersion = document->catalogVersion;
              meta.origin = ZidiAICatalogOrigin::remote;
              // Memory changes before the write, so the new catalog is in use even if the disk
              // refuses it.
              m_current = ZidiAIModelCatalogState{*document, meta};
              // Keeps the received bytes and not a re-encoded document, since the cache file is to
              // match the download exactly.
              m_unsavedBody = fetched.body;
              persistCurrent();
              reply({*document, meta, true});
          });
}

void ZidiAIModelRegistryWorker::discover(const QString &ollamaBaseURL, const QString &lmStudioBaseURL,
                                         const ZidiAIDiscoveryTimeouts &timeouts,
                                         std::function<void(const QList<ZidiAIDiscoveredLocalModel> &)> reply)
{
    // A copy made at the start, so both servers are matched against the same catalog even if a
    // sync replaces it meanwhile.
    const ZidiAIModelCatalogDocument catalog = loadCurrent().document;
    // Shared because both callbacks run after this function has returned and add to the same list.
    auto found = std::make_shared<QList<ZidiAIDiscoveredLocalModel>>();
    // One server after the other, never both at once.
    auto askLmStudio = [this, lmStudioBaseURL, timeouts, catalog, found, reply] {
        const std::optional<QUrl> url = ZidiAILocalModelDiscovery::endpoint(lmStudioBaseURL, QStringLiteral("/models"));
        if (!url) {
            reply(*found);
            return;
        }
        // The timeouts apply to each request separately: with a total of 5000 ms, asking both
        // servers can take about 10000 ms.
        fetch(QNetworkRequest(*url), timeouts.idleTimeoutMs, timeouts.totalTimeoutMs, maxDiscoveryBytes,
              [catalog, found, reply](const Fetched &fetched) {
                  if (fetched.isSuccess())
                      found->append(ZidiAILocalModelDiscovery::lmStudioModels(fetched.body, catalog));
                  reply(*found);
              });
    };
    const std::optional<QUrl> url = ZidiAILocalModelDiscovery::endpoint(ollamaBaseURL, QStringLiteral("/api/tags"));
    if (!url) {
        askLmStudio();
        return;
    }
    fetch(QNetworkRequest(*url), timeouts.idleTimeoutMs, timeouts.totalTimeoutMs, maxDiscoveryBytes,
          [catalog, found, askLmStudio](const Fetched &fetched) {
              if (fetched.isSuccess())
                  found->append(ZidiAILocalModelDiscovery::ollamaModels(fetched.body, catalog));
              // Runs whether or not the first server answered. If Ollama lists two models and LM
              // Studio is down, the reply holds those two.
              askLmStudio();
          });
}

// Calls `then` once, from the finished signal, whether the request succeeded, failed or was cut
// off here.
void ZidiAIModelRegistryWorker::fetch(QNetworkRequest request, int idleTimeoutMs, int totalTimeoutMs, qint64 maxBytes,
                                      std::function<void(const Fetched &)> then)
{
    request.setTransferTimeout(idleTimeoutMs);
    // Bypasses Qt's own cache handling; whether a copy is still valid is settled by the tag the
    // caller sends.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = network()->get(request);
    // Shared by the handlers below. It must be set before `abort()`, which can emit the finished
    // signal before it returns.
    auto cutOff = std::make_shared<bool>(false);
    const auto abortIfTooBig = [reply, maxBytes, cutOff] {
        // Without a length header this is 0 and passes, so the second test is needed too. Nothing
        // is read before the end, which makes the bytes available the whole amount received so
        // far.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > maxBytes || reply->bytesAvailable() > maxBytes) {
            *cutOff = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, abortIfTooBig);
    connect(reply, &QNetworkReply::readyRead, this, abortIfTooBig);
    // The idle timeout alone lets a server that trickles a byte now and then
    // hold the request for ever.
    QTimer::singleShot(totalTimeoutMs, reply, [reply, cutOff] {
        *cutOff = true;
        // The reply is the timer's context, so a timer still pending when the reply is deleted
        // does not fire.
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, cutOff, maxBytes, then = std::move(then)] {
        // Deferred, because the reply is still emitting this signal and is read below.
        reply->deleteLater();
        Fetched fetched;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        fetched.status = status.toInt();
        // An HTTP error status comes with an error code of its own; only a
        // failure of the transfer itself (or our own cut) means no answer.
        const QNetworkReply::NetworkError error = reply->error();
        const bool statusAnswer = error == QNetworkReply::NoError
            || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
        // A 404 counts as answered, with `isSuccess()` false; a refused connection or a timeout
        // has no usable status and does not.
        fetched.answered = !*cutOff && status.isValid() && statusAnswer;
        if (fetched.answered) {
            fetched.etag = reply->rawHeader("ETag");
            // Reads one byte too many on purpose, so a body over the limit is noticed here and
            // dropped instead of being passed on cut short.
            fetched.body = reply->read(maxBytes + 1);
            if (fetched.body.size() > maxBytes)
                fetched.answered = false;
        }
        then(fetched);
    });
}

void ZidiAIModelRegistryWorker::persistCurrent()
{
    if (m_unsavedBody) {
        // On failure the body stays pending and the meta is not written. The next call, after a
        // 304 or a newly accepted document, tries again.
        if (!persist(QStringLiteral("models.json"), *m_unsavedBody))
            return;
        m_unsavedBody.reset();
    }
    // The result can be ignored: the meta remains in memory and is written again by the next call
    // that gets this far.
    persist(QStringLiteral("sync-meta.json"), m_current->meta.encode());
}

// Returns false if the folder can't be made or the write fails, which tells `persistCurrent` to
// keep the body for later.
bool ZidiAIModelRegistryWorker::persist(const QString &fileName, const QByteArray &data)
{
    // The folder is made by the first write, never by reading.
    if (!ZidiPaths::ensureDirectory(m_cacheDirectory))
        return false;
    const ZidiExpected<void, QString> written = ZidiAtomicFile::write(m_cacheDirectory + u'/' + fileName, data);
    if (!written)
        qCWarning(lcAICatalog) << "Could not write" << fileName << ":" << written.error();
    return bool(written);
}
