/*
 * Exercises a model catalog registry against a local HTTP server and a data folder set up for the
 * test, and checks both what the registry returns and which bytes it leaves on disk. A typical
 * test writes a cached catalog and its meta, scripts the server's answer, builds a registry and
 * then starts a sync or a load; the cache has to be written before that start. Helper methods turn
 * the callback API into plain return values by running the event loop. The server, the test clock
 * and the cache path are shared members that are set up anew before each data row.
 */
#include "RedaZav/AIModelCatalog/ZidiAIModelRegistry.h"

#include "ZidiAICatalogFixtures.h"

#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Foundation/ZidiUrlPolicy.h"
#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <memory>

// QTest moves table values by metatype, so a whole scripted answer needs this declaration before
// it can be a column.
Q_DECLARE_METATYPE(ZidiHttpResponse)

using namespace ZidiAICatalogFixtures;

namespace {

// A fixed time in whole seconds. Cached stamps are counted back from it and the test clock is set
// from it, so no result depends on the day the tests run.
const QDateTime checkedAt = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// A catalog cached by an earlier sync: document "old" with tag "old".
ZidiAIModelSyncMeta cachedMeta(const QString &sourceUrl, std::optional<QString> etag = QStringLiteral("\"old\""),
                               const QDateTime &lastChecked = checkedAt)
{
    ZidiAIModelSyncMeta meta;
    // No tag and an empty tag are different inputs, and freshness() has a row for both.
    meta.etag = std::move(etag);
    // Three days before the default check time, so a test can tell which of the two stamps moved:
    // 28 November against 1 December 2026.
    meta.lastSyncedAt = ZidiAIModelSyncMeta::stamp(checkedAt.addDays(-3));
    meta.lastCheckedAt = ZidiAIModelSyncMeta::stamp(lastChecked);
    meta.sourceUrl = sourceUrl;
    // Set apart from the version of the document written beside it. loadCurrent() pairs this "old"
    // with a document named "cached" to prove that the meta comes from its file.
    meta.catalogVersion = QStringLiteral("old");
    meta.origin = ZidiAICatalogOrigin::remote;
    return meta;
}

// A catalog document of one model with a known version and time-to-live.
QByteArray catalog(const QString &version, qint64 ttlSeconds = 21600)
{
    // Tests tell an old document from a new one by its version, since both hold one model.
    return withChange(catalogOfModels(1, version), QStringLiteral("ttlSeconds"), ttlSeconds);
}

// The body in `count` pieces of about equal size, for a server that trickles.
QList<QByteArray> inPieces(const QByteArray &body, int count)
{
    QList<QByteArray> pieces;
    // The added 1 rounds up, so the step is never zero and there are never more than `count`
    // pieces: 100 bytes in 60 pieces gives a step of 2 and 50 pieces. `count` must not be 0, and
    // an empty body gives no pieces.
    const qsizetype size = body.size() / count + 1;
    for (qsizetype at = 0; at < body.size(); at += size)
        pieces.append(body.mid(at, size));
    return pieces;
}

} // namespace

// QTest finds the private slots by itself and pairs each `_data` slot with the test of the same
// name. init() and cleanup() run around each row, not once per function, so rows can't pass
// requests on to each other. The object itself is the context of the registry's callbacks.
class tst_ZidiAIModelRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void freshness_data();
    void freshness();
    void answers_data();
    void answers();
    void unwritableCatalogLeavesMetaAlone();
    void loadCurrent_data();
    void loadCurrent();
    void shippedCatalog();
    void resolvedCatalogURL_data();
    void resolvedCatalogURL();
    void urlThatMayNotBeAsked_data();
    void urlThatMayNotBeAsked();
    void discovery_data();
    void discovery();
    void discoveryOfClosedAndSilentServers();

private:
    std::unique_ptr<ZidiAIModelRegistry> makeRegistry(const std::optional<QString> &override);
    // Used both as the address to ask and as the source named in a cached meta. The two have to
    // match for the cache to count as fresh.
    QString catalogUrl() const { return m_server->url(QStringLiteral("/api/v1/ai/models.json")).toString(); }
    void writeCache(const QByteArray &models, const std::optional<ZidiAIModelSyncMeta> &meta);
    ZidiAIModelSyncResult sync(ZidiAIModelRegistry &registry, bool force);
    ZidiAIModelCatalogState current(ZidiAIModelRegistry &registry);

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<ZidiLocalHttpServer> m_server;
    // The registries of makeRegistry() read this through a lambda, so a change here also moves the
    // time of a registry that already exists.
    QDateTime m_now;
    // Only the name is set in init(). The folder stays missing until a test writes to it, which
    // loadCurrent() relies on.
    QString m_cache;
};

void tst_ZidiAIModelRegistry::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
    m_server = std::make_unique<ZidiLocalHttpServer>();
    QVERIFY(m_server->listen());
    // One day after the cached check is 86400 s, well past the default time-to-live of 21600 s. A
    // cache made with the default values is therefore stale, and an unforced sync asks the server.
    m_now = checkedAt.addDays(1);
    m_cache = m_environment->dataHome() + QStringLiteral("/ZezuvadEd/AI");
}

void tst_ZidiAIModelRegistry::cleanup()
{
    // Reverse order of init(). QTest calls this after a failed row too, so a failure doesn't leave
    // a listening server behind.
    m_server.reset();
    m_environment.reset();
}

// Gives a registry whose time, source URL and waiting limits the test controls.
std::unique_ptr<ZidiAIModelRegistry> tst_ZidiAIModelRegistry::makeRegistry(const std::optional<QString> &override)
{
    ZidiAIModelRegistry::Options options;
    options.remoteURLOverride = override;
    // The lambda holds `this`, so the registry must not outlive the test object. The tests keep it
    // in a local variable.
    options.now = [this] { return m_now; };
    // A path with no file shuts out the shipped catalog, so a version seen in a test comes from
    // the cache or the server.
    options.bundledResourcePath = m_environment->root() + QStringLiteral("/no-such-resource.json");
    // Both limits lie well below the 10 s that sync() waits, so a stalled server ends in an answer
    // and not in qFatal().
    options.catalogIdleTimeoutMs = 1500;
    options.catalogTotalTimeoutMs = 4000;
    return std::make_unique<ZidiAIModelRegistry>(options);
}

// A null array leaves "models.json" alone and a missing meta leaves "sync-meta.json" alone, so the
// two can be written in separate calls. An empty array that isn't null still writes a file.
void tst_ZidiAIModelRegistry::writeCache(const QByteArray &models, const std::optional<ZidiAIModelSyncMeta> &meta)
{
    if (!models.isNull())
        zidiWriteFile(m_cache + QStringLiteral("/models.json"), models);
    if (meta)
        zidiWriteFile(m_cache + QStringLiteral("/sync-meta.json"), meta->encode());
}

// Starts one sync and runs the event loop until its callback has delivered a result, so tests can
// be written as straight code.
ZidiAIModelSyncResult tst_ZidiAIModelRegistry::sync(ZidiAIModelRegistry &registry, bool force)
{
    // The callback shares ownership of this slot, so a second call after the return would still
    // write to live memory.
    auto result = std::make_shared<std::optional<ZidiAIModelSyncResult>>();
    registry.syncIfNeeded(force, this, [result](const ZidiAIModelSyncResult &value) { *result = value; });
    // QVERIFY can't be used here because it returns without a value, and there is no sensible
    // result to hand back, so a missing answer ends the program.
    if (!QTest::qWaitFor([result] { return result->has_value(); }, 10000))
        qFatal("the sync never answered");
    return **result;
}

// Waits in the same way as sync(). The answer is the registry's own view, which can be newer than
// the files, as unwritableCatalogLeavesMetaAlone() shows.
ZidiAIModelCatalogState tst_ZidiAIModelRegistry::current(ZidiAIModelRegistry &registry)
{
    auto result = std::make_shared<std::optional<ZidiAIModelCatalogState>>();
    registry.loadCurrent(this, [result](const ZidiAIModelCatalogState &value) { *result = value; });
    if (!QTest::qWaitFor([result] { return result->has_value(); }, 10000))
        qFatal("loadCurrent never answered");
    return **result;
}

void tst_ZidiAIModelRegistry::freshness_data()
{
    QTest::addColumn<qint64>("ageSeconds"); // of lastCheckedAt; negative: in the future
    QTest::addColumn<qint64>("ttlSeconds");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("etag"); // "-": none
    QTest::addColumn<bool>("sameUrl");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QByteArray>("ifNoneMatch");

    // This row and the next mark a lower bound of 300 s on the time-to-live: although the document
    // says 60 s, the cache is still fresh at 299 s and stale at exactly 300 s.
    QTest::newRow("299 s with ttl 60") << qint64(299) << qint64(60) << false << "\"old\"" << true << false << QByteArray();
    QTest::newRow("300 s with ttl 60") << qint64(300) << qint64(60) << false << "\"old\"" << true << true
                                       << QByteArray("\"old\"");
    QTest::newRow("an hour of 6") << qint64(3600) << qint64(21600) << false << "\"old\"" << true << false << QByteArray();
    // A check time ahead of the clock counts as stale. Otherwise a clock once set wrong would keep
    // the registry quiet until that time had come.
    QTest::newRow("stamp in the future") << qint64(-3600) << qint64(21600) << false << "\"old\"" << true << true
                                         << QByteArray("\"old\"");
    // Force skips the age test and also drops the tag, so the server has to send the whole
    // document and can't answer with a mere confirmation.
    QTest::newRow("forced while fresh") << qint64(10) << qint64(21600) << true << "\"old\"" << true << true
                                        << QByteArray();
    // At 400 s the 300 s bound is passed, so this row and the next do send a request, and only the
    // missing header is in question.
    QTest::newRow("empty tag") << qint64(400) << qint64(60) << false << "" << true << true << QByteArray();
    QTest::newRow("no tag") << qint64(400) << qint64(60) << false << "-" << true << true << QByteArray();
    // At 10 s the age alone would say fresh, but the document came from elsewhere. Its tag is held
    // back too, because this server's 304 would then confirm a document it never sent.
    QTest::newRow("catalog of another URL") << qint64(10) << qint64(21600) << false << "\"old\"" << false << true
                                            << QByteArray();
}

void tst_ZidiAIModelRegistry::freshness()
{
    QFETCH(qint64, ageSeconds);
    QFETCH(qint64, ttlSeconds);
    QFETCH(bool, force);
    QFETCH(QString, etag);
    QFETCH(bool, sameUrl);
    QFETCH(bool, asked);
    QFETCH(QByteArray, ifNoneMatch);

    const QString source = sameUrl ? catalogUrl() : QStringLiteral("https://example.org/api/v1/ai/models.json");
    // The age is counted back from the test clock, so -3600 gives a stamp one hour ahead of it.
    writeCache(catalog(QStringLiteral("old"), ttlSeconds),
               cachedMeta(source, etag == QLatin1String("-") ? std::nullopt : std::optional(etag),
                          m_now.addSecs(-ageSeconds)));
    // A 500 leaves the old document in place, so the checks on the result hold whether or not a
    // request went out. Only the request count tells the rows apart.
    m_server->setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::text(500, "busy"); });
    const auto registry = makeRegistry(catalogUrl());
    const ZidiAIModelSyncResult result = sync(*registry, force);

    // The exact count also shows that a 500 isn't followed by a second try within the same sync.
    QCOMPARE(m_server->requests().size(), asked ? 1 : 0);
    QVERIFY(!result.updated);
    QCOMPARE(result.document.catalogVersion, QStringLiteral("old"));
    // first() needs a list that isn't empty, so the headers are read only in rows that expect a
    // request.
    if (asked) {
        const ZidiHttpRequest &request = m_server->requests().first();
        QCOMPARE(request.header("If-None-Match"), ifNoneMatch);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("User-Agent"), QByteArray("RedaZav-AICatalog/1.0"));
    }
}

// The rows fall into three groups that answers() tells apart: an accepted document, a 304 that
// confirms the cached one, and a failed check.
void tst_ZidiAIModelRegistry::answers_data()
{
    QTest::addColumn<QString>("cachedEtag"); // "-": none
    QTest::addColumn<ZidiHttpResponse>("response");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QString>("etag"); // of the resulting meta, "-": none

    // Tags are passed with their quotation marks, which are part of the header's value and are
    // stored and sent back with it.
    const auto tagged = [](const QByteArray &body, const QByteArray &tag) {
        ZidiHttpResponse response = ZidiHttpResponse::json(200, body);
        response.headers.append(qMakePair(QByteArray("ETag"), QByteArray(tag)));
        return response;
    };
    const QByteArray fresh = catalog(QStringLiteral("new"));
    QTest::newRow("not modified") << "\"old\"" << ZidiHttpResponse::text(304, {}) << false << "\"old\"";
    QTest::newRow("200 with tag") << "\"old\"" << tagged(fresh, "\"new\"") << true << "\"new\"";
    QTest::newRow("200 without tag keeps the old") << "\"old\"" << ZidiHttpResponse::json(200, fresh) << true
                                                   << "\"old\"";
    // The document is taken over and only the tag is turned down. The escape ends before the "w"
    // because that isn't a hex digit; a letter from a to f there would become part of it.
    QTest::newRow("tag with control characters not kept") << "\"old\"" << tagged(fresh, "\"n\x01w\"") << true
                                                           << "\"old\"";
    // A well-formed document without models is refused, so it can't empty a working cache.
    QTest::newRow("empty models") << "\"old\"" << ZidiHttpResponse::json(200, catalogOfModels(0)) << false
                                  << "\"old\"";
    // One record with a null id spoils the whole document; nothing is taken over in part.
    QTest::newRow("one bad model")
        << "\"old\"" << ZidiHttpResponse::json(200, withChange(fresh, QStringLiteral("models/0/id"), QJsonValue::Null))
        << false << "\"old\"";
    QTest::newRow("html with 200") << "\"old\"" << ZidiHttpResponse::text(200, "<html>Maintenance</html>") << false
                                   << "\"old\"";
    // The body is a good catalog, so the status alone causes the refusal.
    QTest::newRow("500") << "\"old\"" << ZidiHttpResponse::json(500, fresh) << false << "\"old\"";
    QTest::newRow("dropped connection") << "\"old\"" << ZidiHttpResponse::dropped() << false << "\"old\"";
    // The head promises 100000 bytes but the connection brings just the catalog. Although what
    // arrived would decode, the short transfer makes it a failure.
    QTest::newRow("body cut short") << "\"old\""
                                    << ZidiHttpResponse{200, {{"Content-Length", "100000"}}, {}, false, {fresh}, 0}
                                    << false << "\"old\"";
    // Whole, each of these would be accepted; the idle and total limits cut them.
    QTest::newRow("silent after the head")
        << "\"old\"" << ZidiHttpResponse::streamed(200, "application/json", {fresh}, 8000) << false << "\"old\"";
    // The gaps of 100 ms stay far below the idle limit of 1500 ms, so only the total of 4000 ms
    // can stop this one: nearly 60 pieces take close to 6 s. In the silent row the wait of 8000 ms
    // trips the idle limit first.
    QTest::newRow("trickle past the total")
        << "\"old\"" << ZidiHttpResponse::streamed(200, "application/json", inPieces(fresh, 60), 100) << false
        << "\"old\"";
    // Trailing blanks keep the JSON valid, so size is the sole reason for the refusal: 16777216
    // blanks plus the document lie just above the limit.
    QTest::newRow("over 16 MiB") << "\"old\""
                                 << ZidiHttpResponse::json(200, fresh + QByteArray(16 * 1024 * 1024, ' ')) << false
                                 << "\"old\"";
    // A 304 confirms a copy only when the request carried a tag. Without one it counts as a failed
    // check and moves no stamp.
    QTest::newRow("304 without a conditional request") << "-" << ZidiHttpResponse::text(304, {}) << false << "-";
}

void tst_ZidiAIModelRegistry::answers()
{
    QFETCH(QString, cachedEtag);
    QFETCH(ZidiHttpResponse, response);
    QFETCH(bool, updated);
    QFETCH(QString, etag);

    // The table holds plain strings, so "-" stands for no tag and leaves the empty string free as
    // a value of its own.
    const auto optional = [](const QString &text) {
        return text == QLatin1String("-") ? std::nullopt : std::optional(text);
    };
    const QByteArray oldModels = catalog(QStringLiteral("old"));
    const ZidiAIModelSyncMeta oldMeta = cachedMeta(catalogUrl(), optional(cachedEtag));
    writeCache(oldModels, oldMeta);
    // Kept as raw bytes, so that even a rewrite with the same values in another form would show
    // up.
    const QByteArray oldMetaBytes = zidiReadFile(m_cache + QStringLiteral("/sync-meta.json"));
    m_server->enqueue(response);
    const auto registry = makeRegistry(catalogUrl());
    // Not forced, because a forced sync would leave out the cached tag and the 304 row would lose
    // its meaning.
    const ZidiAIModelSyncResult result = sync(*registry, false);

    // (Qt asks a second time when a connection closes before any answer.)
    QVERIFY(!m_server->requests().isEmpty());
    QCOMPARE(result.updated, updated);
    QCOMPARE(result.meta.etag, optional(etag));
    const QByteArray modelsOnDisk = zidiReadFile(m_cache + QStringLiteral("/models.json"));
    const std::optional<ZidiAIModelSyncMeta> metaOnDisk =
        ZidiAIModelSyncMeta::decode(zidiReadFile(m_cache + QStringLiteral("/sync-meta.json")));
    QVERIFY(metaOnDisk);
    const QString now = ZidiAIModelSyncMeta::stamp(m_now);
    if (updated) {
        // The file holds the body exactly as received, not a new encoding of the parsed document.
        QCOMPARE(modelsOnDisk, response.body);
        QCOMPARE(result.document.catalogVersion, QStringLiteral("new"));
        QCOMPARE(result.meta.lastSyncedAt, now);
        QCOMPARE(result.meta.lastCheckedAt, now);
        QCOMPARE(result.meta.origin, ZidiAICatalogOrigin::remote);
        QCOMPARE(result.meta.catalogVersion, QStringLiteral("new"));
        QCOMPARE(*metaOnDisk, result.meta);
    } else if (response.status == 304 && cachedEtag != QLatin1String("-")) {
        // Only the check time moves; the document and its file stay.
        QCOMPARE(modelsOnDisk, oldModels);
        QCOMPARE(result.document.catalogVersion, QStringLiteral("old"));
        QCOMPARE(result.meta.lastCheckedAt, now);
        // This stamp still tells when the document was downloaded, not when it was last confirmed.
        QCOMPARE(result.meta.lastSyncedAt, oldMeta.lastSyncedAt);
        QCOMPARE(*metaOnDisk, result.meta);
    } else {
        // A failed check changes nothing, so the next sync asks again.
        QCOMPARE(modelsOnDisk, oldModels);
        QCOMPARE(zidiReadFile(m_cache + QStringLiteral("/sync-meta.json")), oldMetaBytes);
        QCOMPARE(result.meta, oldMeta);
        // Counted here and not taken to be 1, because the dropped connection may already have led
        // to two requests.
        const qsizetype asked = m_server->requests().size();
        m_server->enqueue(ZidiHttpResponse::text(500, "again"));
        // The clock hasn't moved since the failure. Had the failure stamped a check time, the
        // cache would now be fresh and the count below would stay the same.
        sync(*registry, false);
        QCOMPARE(m_server->requests().size(), asked + 1);
    }
    // The stamps carry no fractional seconds.
    QVERIFY(!zidiReadFile(m_cache + QStringLiteral("/sync-meta.json")).contains(".000Z"));
}

void tst_ZidiAIModelRegistry::unwritableCatalogLeavesMetaAlone()
{
    // "models.json" can't be replaced (a folder holds its name), so the meta
    // must not move on either: a meta with the new tag beside the old
    // document would keep that document for good behind 304 answers.
    QVERIFY(QDir().mkpath(m_cache + QStringLiteral("/models.json")));
    const ZidiAIModelSyncMeta oldMeta = cachedMeta(catalogUrl());
    // The null array matters here: the folder already holds the name "models.json", so only the
    // meta is written.
    writeCache({}, oldMeta);
    const QByteArray oldMetaBytes = zidiReadFile(m_cache + QStringLiteral("/sync-meta.json"));
    const QByteArray fresh = catalog(QStringLiteral("new"));
    ZidiHttpResponse accepted = ZidiHttpResponse::json(200, fresh);
    accepted.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"new\"")));
    m_server->enqueue(accepted);
    const auto registry = makeRegistry(catalogUrl());

    const ZidiAIModelSyncResult result = sync(*registry, true);
    // It counts as an update although nothing reached the disk, because the registry now holds the
    // new document in memory.
    QVERIFY(result.updated);
    QCOMPARE(zidiReadFile(m_cache + QStringLiteral("/sync-meta.json")), oldMetaBytes);
    // This can only come from memory, since the disk has no readable catalog at this point.
    QCOMPARE(current(*registry).document.catalogVersion, QStringLiteral("new"));

    // A 304 later in the same run writes nothing either while the document
    // is still missing on disk; once the folder is gone both files follow.
    m_server->enqueue(ZidiHttpResponse::text(304, {}));
    QVERIFY(!sync(*registry, true).updated);
    QCOMPARE(zidiReadFile(m_cache + QStringLiteral("/sync-meta.json")), oldMetaBytes);
    QVERIFY(QDir(m_cache + QStringLiteral("/models.json")).removeRecursively());
    // Another 86400 s make the catalog stale again, so the next sync needs no force and can
    // therefore send its tag.
    m_now = m_now.addDays(1);
    m_server->enqueue(ZidiHttpResponse::text(304, {}));
    const ZidiAIModelSyncResult checked = sync(*registry, false);
    // The file still names the old tag, so this one shows that the registry goes by the meta it
    // holds in memory.
    QCOMPARE(m_server->requests().last().header("If-None-Match"), QByteArray("\"new\""));
    // A 304 brings no body, so these bytes were kept from the first download and are written a day
    // later.
    QCOMPARE(zidiReadFile(m_cache + QStringLiteral("/models.json")), fresh);
    QCOMPARE(ZidiAIModelSyncMeta::decode(zidiReadFile(m_cache + QStringLiteral("/sync-meta.json"))), checked.meta);
}

// The rows walk down the order of preference: the cached file, then the shipped copy, then an
// empty fallback built into the code.
void tst_ZidiAIModelRegistry::loadCurrent_data()
{
    QTest::addColumn<QByteArray>("models"); // null: no file; "<dir>": a folder
    QTest::addColumn<bool>("withMeta");
    QTest::addColumn<QByteArray>("bundled"); // null: no shipped copy
    QTest::addColumn<QString>("catalogVersion");
    QTest::addColumn<QString>("origin");

    const QByteArray good = catalog(QStringLiteral("cached"));
    QTest::newRow("nothing anywhere") << QByteArray() << false << QByteArray() << "fallback" << "bundled";
    // A catalog without its meta is still used, but is marked as a local copy because nothing on
    // disk says where it came from.
    QTest::newRow("catalog without meta") << good << false << QByteArray() << "cached" << "localCache";
    QTest::newRow("catalog with meta") << good << true << QByteArray() << "cached" << "remote";
    QTest::newRow("catalog without models") << catalogOfModels(0) << true << QByteArray() << "fallback" << "bundled";
    QTest::newRow("catalog not a file") << QByteArray("<dir>") << true << QByteArray() << "fallback" << "bundled";
    // The same limit as for a download: the JSON is still valid with the blanks and is refused for
    // its size.
    QTest::newRow("catalog over 16 MiB") << good + QByteArray(16 * 1024 * 1024, ' ') << true << QByteArray()
                                         << "fallback" << "bundled";
    // The cached meta is present but must not be joined to the shipped document, so the expected
    // origin is "bundled".
    QTest::newRow("broken catalog, shipped copy") << QByteArray("{") << true << catalog(QStringLiteral("shipped"))
                                                  << "shipped" << "bundled";
    // A cached catalog without models is passed over, while a shipped one is accepted even when
    // empty. Its version "empty" tells it from the fallback.
    QTest::newRow("shipped copy without models") << QByteArray() << false << catalogOfModels(0, QStringLiteral("empty"))
                                                 << "empty" << "bundled";
}

void tst_ZidiAIModelRegistry::loadCurrent()
{
    QFETCH(QByteArray, models);
    QFETCH(bool, withMeta);
    QFETCH(QByteArray, bundled);
    QFETCH(QString, catalogVersion);
    QFETCH(QString, origin);

    if (models == "<dir>")
        QVERIFY(QDir().mkpath(m_cache + QStringLiteral("/models.json")));
    else
        writeCache(models, std::nullopt);
    if (withMeta)
        writeCache({}, cachedMeta(QStringLiteral("https://example.org/meta-source")));
    // Built by hand because the path of the shipped copy has to be under the row's control, which
    // makeRegistry() doesn't offer.
    ZidiAIModelRegistry::Options options;
    options.remoteURLOverride = catalogUrl();
    options.bundledResourcePath = m_environment->root() + QStringLiteral("/shipped.json");
    if (!bundled.isNull())
        zidiWriteFile(options.bundledResourcePath, bundled);
    ZidiAIModelRegistry registry(options);

    const ZidiAIModelCatalogState state = current(registry);
    QCOMPARE(state.document.catalogVersion, catalogVersion);
    QCOMPARE(ZidiAICatalogOrigins::rawValue(state.meta.origin), origin);
    // These values exist only in the meta file, so they prove that it was read and not rebuilt
    // from the document or the options.
    if (origin == QLatin1String("remote")) {
        QCOMPARE(state.meta.sourceUrl, QStringLiteral("https://example.org/meta-source"));
        QCOMPARE(state.meta.catalogVersion, QStringLiteral("old"));
    } else {
        // Without a usable meta one is made up: it names the URL now in force and the version of
        // the document at hand, and claims no tag and no times.
        QCOMPARE(state.meta.sourceUrl, catalogUrl());
        QCOMPARE(state.meta.catalogVersion, catalogVersion);
        QVERIFY(!state.meta.etag && !state.meta.lastCheckedAt && !state.meta.lastSyncedAt);
    }
    if (catalogVersion == QLatin1String("fallback")) {
        QCOMPARE(state.document.ttlSeconds, 21600);
        QCOMPARE(state.document.schemaVersion, 1);
        QVERIFY(state.document.models.isEmpty());
        // The fallback document names the built-in address even though an override is set; the
        // override shows up in the meta instead.
        QCOMPARE(state.document.source, ZidiAIModelRegistry::defaultCatalogURL());
    }
    // Reading never makes the cache folder, and never moves a bad file.
    QCOMPARE(QFileInfo::exists(m_cache), !models.isNull() || withMeta);
    if (!models.isNull() && models != "<dir>")
        QCOMPARE(zidiReadFile(m_cache + QStringLiteral("/models.json")), models);
}

void tst_ZidiAIModelRegistry::shippedCatalog()
{
    // The resource compiled into the program decodes whole (one bad record
    // would leave the empty fallback) and names only endpoints a key may go to.
    const ZidiAIModelCatalogDocument shipped = ZidiAIModelRegistry::loadBundledFallback();
    QVERIFY(shipped.catalogVersion != QLatin1String("fallback"));
    QVERIFY(!shipped.models.isEmpty());
    for (const ZidiAIProviderSpec &provider : shipped.providers) {
        QCOMPARE(provider.apiFormat, QStringLiteral("openai-compatible"));
        // The base and the path are joined before the check, so the complete address has to pass.
        QVERIFY2(ZidiUrlPolicy::isHttpsOrLoopback(QUrl(provider.defaultBaseUrl + provider.chatPath)),
                 qPrintable(provider.defaultBaseUrl));
        // Together with the check above this means that a provider on plain http is on this
        // machine and marked local, and one on https is not.
        QCOMPARE(provider.isLocal(), QUrl(provider.defaultBaseUrl).scheme() == QLatin1String("http"));
    }
    QSet<QString> ids;
    for (const ZidiAIModelSpec &model : shipped.models) {
        QVERIFY2(shipped.provider(model.providerId).has_value(), qPrintable(model.id));
        // For instance, provider "ollama" and API model "llama3.1" would give "ollama/llama3.1".
        QCOMPARE(model.id, model.providerId + u'/' + model.apiModelId);
        QVERIFY2(!model.pricing, qPrintable(model.id)); // no price we cannot vouch for
        QVERIFY2(!model.summary.en.isEmpty() && !model.summary.tr.isEmpty(), qPrintable(model.id));
        // Tested before the insert, because a QSet drops a duplicate without a word.
        QVERIFY2(!ids.contains(model.id), qPrintable(model.id));
        ids.insert(model.id);
    }

    // With nothing cached it is the current catalog; a download replaces it.
    ZidiAIModelRegistry::Options options;
    // The bundled path keeps its default here, unlike in makeRegistry(), so the compiled-in
    // resource is what gets read.
    options.remoteURLOverride = catalogUrl();
    ZidiAIModelRegistry registry(options);
    QCOMPARE(current(registry).document.catalogVersion, shipped.catalogVersion);
    QCOMPARE(ZidiAICatalogOrigins::rawValue(current(registry).meta.origin), QStringLiteral("bundled"));
    m_server->setHandler([](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, catalog(QStringLiteral("site"))); });
    const ZidiAIModelSyncResult synced = sync(registry, true);
    QVERIFY(synced.updated);
    QCOMPARE(current(registry).document.catalogVersion, QStringLiteral("site"));
    QCOMPARE(ZidiAICatalogOrigins::rawValue(current(registry).meta.origin), QStringLiteral("remote"));
}

// The order tested is override, environment variable, stored setting, built-in address. A blank
// value at one step counts as absent and passes the choice on to the next.
void tst_ZidiAIModelRegistry::resolvedCatalogURL_data()
{
    QTest::addColumn<QString>("override"); // "-": none
    QTest::addColumn<QByteArray>("environment"); // "-": unset
    QTest::addColumn<QString>("setting"); // "-": unset
    QTest::addColumn<QString>("resolved");

    const QString builtIn = ZidiAIModelRegistry::defaultCatalogURL();
    QTest::newRow("nothing") << "-" << QByteArray("-") << "-" << builtIn;
    // The environment is set as well, so this row proves that the override wins, besides that
    // blanks and the line break at its ends are cut off.
    QTest::newRow("override trimmed") << " https://a.example/c.json\n" << QByteArray("https://b.example") << "-"
                                      << "https://a.example/c.json";
    QTest::newRow("blank override, environment") << "   " << QByteArray(" https://b.example/c.json ") << "-"
                                                 << "https://b.example/c.json";
    QTest::newRow("blank environment, setting") << "-" << QByteArray("\t") << "https://c.example/c.json"
                                                << "https://c.example/c.json";
    QTest::newRow("blank setting") << "-" << QByteArray("-") << "  " << builtIn;
}

void tst_ZidiAIModelRegistry::resolvedCatalogURL()
{
    QFETCH(QString, override);
    QFETCH(QByteArray, environment);
    QFETCH(QString, setting);
    QFETCH(QString, resolved);

    // The "-" rows unset the variable explicitly, or a value from the shell that runs the tests
    // would get into the result.
    if (environment != "-")
        m_environment->set("ZEZUVADED_AI_MODELS_URL", environment);
    else
        m_environment->unset("ZEZUVADED_AI_MODELS_URL");
    if (setting != QLatin1String("-"))
        ZidiSettings::open()->setValue(ZidiAIModelRegistry::catalogURLDefaultsKey(), setting);
    QCOMPARE(ZidiAIModelRegistry::resolvedCatalogURL(override == QLatin1String("-") ? std::nullopt
                                                                                    : std::optional(override)),
             resolved);
}

void tst_ZidiAIModelRegistry::urlThatMayNotBeAsked_data()
{
    QTest::addColumn<QString>("url");

    QTest::newRow("http to another host") << "http://catalog.example.invalid/api/v1/ai/models.json";
    QTest::newRow("file") << "file:///etc/passwd";
    // The placeholder takes the port of the running test server, so the address is on this machine
    // and the scheme alone is the reason to refuse it.
    QTest::newRow("ftp to this machine") << "ftp://127.0.0.1:%1/models.json";
    QTest::newRow("no URL") << "::not a url::";
}

void tst_ZidiAIModelRegistry::urlThatMayNotBeAsked()
{
    QFETCH(QString, url);
    const QByteArray oldModels = catalog(QStringLiteral("old"));
    writeCache(oldModels, std::nullopt);
    // A good catalog is ready at the server, so a request that did arrive would be answered and
    // counted.
    m_server->setHandler([&](const ZidiHttpRequest &) { return ZidiHttpResponse::json(200, catalog("new")); });
    // QString::arg() warns when the text has no placeholder, so it is called only for the row that
    // has one.
    const auto registry = makeRegistry(url.contains(QLatin1String("%1")) ? url.arg(m_server->port()) : url);
    // Forced, so that a fresh cache can't be the reason why nothing was asked.
    const ZidiAIModelSyncResult result = sync(*registry, true);
    QVERIFY(!result.updated);
    QCOMPARE(result.document.catalogVersion, QStringLiteral("old"));
    QVERIFY(m_server->requests().isEmpty());
    // A refused URL isn't recorded as a check either, so no meta file appears.
    QVERIFY(!QFileInfo::exists(m_cache + QStringLiteral("/sync-meta.json")));
}

void tst_ZidiAIModelRegistry::discovery_data()
{
    QTest::addColumn<ZidiHttpResponse>("ollama");
    QTest::addColumn<ZidiHttpResponse>("lmStudio");
    QTest::addColumn<QStringList>("ids");

    // The two servers list their models in different shapes, "name" under "models" and "id" under
    // "data". The results share one form, with the server's prefix before the model name.
    const ZidiHttpResponse ollama = ZidiHttpResponse::json(200, R"({"models":[{"name":"llama3.1"},{"name":"qwen"}]})");
    const ZidiHttpResponse lmStudio = ZidiHttpResponse::json(200, R"({"data":[{"id":"llama3.1"}]})");
    // The same model on both servers stays as two entries, because the prefixes keep the ids
    // apart.
    QTest::newRow("both, Ollama first") << ollama << lmStudio
                                        << QStringList{"ollama/llama3.1", "ollama/qwen", "lmstudio/llama3.1"};
    QTest::newRow("LM Studio 404") << ollama << ZidiHttpResponse::json(404, "{}")
                                   << QStringList{"ollama/llama3.1", "ollama/qwen"};
    // One server's failure doesn't cost the models of the other.
    QTest::newRow("Ollama dropped") << ZidiHttpResponse::dropped() << lmStudio << QStringList{"lmstudio/llama3.1"};
    QTest::newRow("Ollama HTML") << ZidiHttpResponse::text(200, "<html/>") << lmStudio
                                 << QStringList{"lmstudio/llama3.1"};
    // The list is valid JSON even with the blanks, so it is refused for its size. The limit here
    // is lower than the 16 MiB for a catalog.
    QTest::newRow("over 1 MiB") << ZidiHttpResponse::json(200, QByteArray(R"({"models":[]})") + QByteArray(1024 * 1024, ' '))
                                << lmStudio << QStringList{"lmstudio/llama3.1"};
}

void tst_ZidiAIModelRegistry::discovery()
{
    QFETCH(ZidiHttpResponse, ollama);
    QFETCH(ZidiHttpResponse, lmStudio);
    QFETCH(QStringList, ids);

    ZidiLocalHttpServer lmStudioServer;
    QVERIFY(lmStudioServer.listen());
    m_server->enqueue(ollama);
    lmStudioServer.enqueue(lmStudio);
    // The models of this cached catalog must not turn up among the discovered ones.
    writeCache(catalog(QStringLiteral("cached")), std::nullopt);
    const auto registry = makeRegistry(catalogUrl());

    // QTRY_VERIFY leaves the test when time runs out, and the callback may still come after that,
    // so it shares ownership of the slot.
    auto found = std::make_shared<std::optional<QList<ZidiAIDiscoveredLocalModel>>>();
    // Trailing slashes make no difference to the path asked.
    registry->discoverLocalModels(m_server->url().toString() + QStringLiteral("//"),
                                  lmStudioServer.url(QStringLiteral("/v1/")).toString(), {}, this,
                                  [found](const QList<ZidiAIDiscoveredLocalModel> &models) { *found = models; });
    QTRY_VERIFY(found->has_value());
    QStringList foundIds;
    for (const ZidiAIDiscoveredLocalModel &model : **found)
        foundIds.append(model.id);
    QCOMPARE(foundIds, ids);
    QCOMPARE(m_server->requests().first().path(), QByteArray("/api/tags"));
    // The base already ends in "/v1/", and that part must not be doubled.
    QCOMPARE(lmStudioServer.requests().first().path(), QByteArray("/v1/models"));
    QVERIFY(m_server->requests().first().header("If-None-Match").isEmpty());
}

void tst_ZidiAIModelRegistry::discoveryOfClosedAndSilentServers()
{
    // A closed port fails at once; a server that never sends a byte costs
    // its idle timeout; both give no models and no hang.
    quint16 closedPort = 0;
    {
        // The server closes at the end of this block, which leaves a port number that was bound a
        // moment ago and that nobody should be listening on now.
        ZidiLocalHttpServer closed;
        QVERIFY(closed.listen());
        closedPort = closed.port();
    }
    m_server->enqueue(ZidiHttpResponse::streamed(200, "application/json", {"{\"data\":[]}"}, 60000));
    const auto registry = makeRegistry(catalogUrl());
    auto found = std::make_shared<std::optional<QList<ZidiAIDiscoveredLocalModel>>>();
    // The limits passed with this call end the silent request long before the server's 60000 ms
    // are over, and within the 5 s that QTRY_VERIFY waits by default.
    registry->discoverLocalModels(QStringLiteral("http://127.0.0.1:%1").arg(closedPort), m_server->url().toString(),
                                  {1000, 3000}, this,
                                  [found](const QList<ZidiAIDiscoveredLocalModel> &models) { *found = models; });
    QTRY_VERIFY(found->has_value());
    QVERIFY((*found)->isEmpty());
    // The silent server isn't asked again once its time has run out.
    QCOMPARE(m_server->requests().size(), 1);
}

// Runs on a QCoreApplication, which is enough for the event loop and the network, so the tests
// need no display.
QTEST_GUILESS_MAIN(tst_ZidiAIModelRegistry)
#include "tst_ZidiAIModelRegistry.moc"
