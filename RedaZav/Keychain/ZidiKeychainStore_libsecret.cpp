/*
 * Saves, reads and removes secrets through libsecret, one item per service and account pair. Each
 * of save(), lookup() and remove() hands a single-try function (saveOnce(), loadOnce(),
 * removeOnce()) to withReconnect(), which runs it under one CallDeadline and may run it a second
 * time on a fresh connection. The single tries report failures as an Attempt, the public error
 * plus a retry flag; the public functions strip the flag and name the operation that failed. Calls
 * share the time limit in timeLimitMs and the one service connection that libsecret keeps for the
 * process.
 */
#include "ZidiKeychainStore.h"

#include "RedaZav/Localization/ZidiText.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcKeychain, "vozozodod.keychain")

namespace {

// Our own schema name keeps searches to the items this suite wrote.
const SecretSchema *schema()
{
    // Built once, on first use, and kept for the life of the process, so the returned pointer
    // stays valid. The empty initializer leaves the unused attribute slots null, which ends the
    // attribute list. Changing the schema name or an attribute name would stop searches from
    // finding items already stored.
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "com.zezuvaded.GenericPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// Drops one reference, not the object itself. unique_ptr skips the deleter for a null pointer, so
// a failed call may hand its null result straight to GObjectPtr.
struct GObjectDeleter
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GHashTableDeleter
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, GHashTableDeleter>;

// Owns the list nodes and one reference on each item in them. A copy would release both twice, so
// copying is disabled. Item pointers taken from the list are usable only while the ItemList lives.
// An empty list is a null pointer, which g_list_free_full() accepts.
struct ItemList
{
    GList *items = nullptr;
    ItemList() = default;
    ItemList(const ItemList &) = delete;
    ItemList &operator=(const ItemList &) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// The two byte arrays are named locals because constData() must stay valid until the call returns.
// The names must match those in schema(), and the final nullptr ends the variadic list of name and
// value pairs.
Attributes attributesFor(const QString &service, const QString &account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    return Attributes(secret_attributes_build(schema(), "service", serviceUtf8.constData(), "account",
                                              accountUtf8.constData(), nullptr));
}

// Read when a CallDeadline is built, so a new limit applies to later calls and not to one already
// waiting.
std::atomic<qint64> timeLimitMs{5000};

// One call's time limit: a watcher thread cancels every request of the call
// when the limit passes. The D-Bus timeouts alone (25 s, for each of several
// requests) would keep a caller waiting for minutes on a hung service.
class CallDeadline
{
public:
    CallDeadline()
        : m_cancellable(g_cancellable_new())
    {
        const std::chrono::milliseconds limit(timeLimitMs.load());
        // The predicate covers spurious wakeups and also the case where the call ends before this
        // thread starts waiting: m_done is then already true and wait_for() returns at once.
        // m_expired is set before the cancel, so a request that fails because of the cancel finds
        // expired() true.
        m_watcher = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_finished.wait_for(lock, limit, [this] { return m_done; })) {
                m_expired = true;
                g_cancellable_cancel(m_cancellable);
            }
        });
    }
    // The order matters: m_done is set under the lock so the watcher cannot miss it, and the join
    // comes before the unref because the watcher may still be using the cancellable. Once the
    // watcher is woken, a call that ends early does not sit out the rest of its limit.
    ~CallDeadline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        m_watcher.join();
        g_object_unref(m_cancellable);
    }
    // The watcher thread holds the address of this object, so it must not be copied or moved.
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }
    bool expired() const
    {
        const std::lock_guard lock(m_mutex);
        return m_expired;
    }

private:
    // An owned reference, released in the destructor; requests borrow it through cancellable().
    GCancellable *m_cancellable;
    // Guards m_done and m_expired, which the calling thread and the watcher share. Mutable so that
    // the const expired() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_expired = false;
    std::thread m_watcher;
};

// Needs a non-null error, since its domain is read at once. Every code in the G_IO_ERROR domain
// counts as a missing service, a cancelled request included, which is why attemptFailure() looks
// at the deadline before it asks here.
bool isServiceMissing(const GError *error)
{
    return error->domain == G_IO_ERROR
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_FILE_NOT_FOUND);
}

// The operation is set to save for every caller; lookup() and remove() overwrite it before the
// error leaves this file. A null error gives code 0 and an empty detail.
ZidiKeychainError errorFrom(const GError *error, ZidiKeychainError::Kind kind)
{
    return {kind, ZidiKeychainError::Operation::save, error ? error->code : 0,
            error ? QString::fromUtf8(error->message) : QString()};
}

ZidiKeychainError failureFrom(const GError *error)
{
    return errorFrom(error, isServiceMissing(error) ? ZidiKeychainError::Kind::serviceUnavailable
                                                    : ZidiKeychainError::Kind::storeFailed);
}

// SECRET_SERVICE_OPEN_SESSION so secrets travel encrypted over the bus.
GObjectPtr<SecretService> connectService(const CallDeadline &deadline, GErrorPtr &failure)
{
    // GLib wants the error pointer null on entry. The reset() below takes ownership of whatever
    // came back, so after a success `failure` is empty and any older error in it has been freed.
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
    failure.reset(error);
    return GObjectPtr<SecretService>(service);
}

// Every matching item, locked ones included. Never unlocks anything.
bool search(SecretService *service, GHashTable *attributes, SecretSearchFlags flags, const CallDeadline &deadline,
            ItemList &result, GErrorPtr &failure)
{
    // `result` must be empty on entry, because its pointer is overwritten without freeing a
    // previous list. SECRET_SEARCH_ALL is added since without it only one match would come back,
    // and stale copies in other keyrings would go unseen.
    GError *error = nullptr;
    result.items = secret_service_search_sync(service, schema(), attributes,
                                              SecretSearchFlags(flags | SECRET_SEARCH_ALL), deadline.cancellable(), &error);
    failure.reset(error);
    // Success is judged by the error and not by the list: no match is a null list without an
    // error, and returns true.
    return !error;
}

// An empty input gives an empty string, not nothing, so a stored empty secret stays distinct from
// a missing one. Decoding happens when the result is converted to QString; hasError() is therefore
// asked only afterwards.
std::optional<QString> decodeStrictUtf8(const char *bytes, gsize length)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// One try at a call. `retry` is set when the failure may come from a cached
// connection to a Secret Service that has since gone away.
struct Attempt
{
    ZidiKeychainError error;
    // Only withReconnect() reads this; it does not reach callers of the public functions.
    bool retry = false;
};

// Retries are granted for a missing service and for any error in the D-Bus domain. Other errors,
// such as a refusal by the Secret Service itself, would repeat on a new connection and are
// reported at once.
Attempt attemptFailure(const GError *error, const CallDeadline &deadline)
{
    // Out of time: the service is there but does not answer; another try
    // would only wait again.
    if (deadline.expired())
        return {errorFrom(error, ZidiKeychainError::Kind::timedOut), false};
    return {failureFrom(error), error && (isServiceMissing(error) || error->domain == G_DBUS_ERROR)};
}

// libsecret keeps one SecretService per process, bound to the daemon it first
// reached. When that daemon restarts (a crash, a session update) every call
// through it fails although a new daemon answers: drop it and try once more
// on a fresh connection, within the same time limit.
template <typename Call>
auto withReconnect(Call call)
{
    // Built once, outside both tries, so they share one budget: with a limit of 5000 ms and a
    // first try that fails after 1200 ms, the second has 3800 ms left.
    const CallDeadline deadline;
    auto result = call(deadline);
    if (!result && result.error().retry) {
        qCDebug(lcKeychain) << "Secret Service call failed, reconnecting:" << result.error().error.detail;
        // Clears libsecret's cached connection, so that connectService() in the second try opens a
        // new one. The retry flag of the second result is not looked at, so there are never more
        // than two tries.
        secret_service_disconnect();
        result = call(deadline);
    }
    if (!result && result.error().error.kind == ZidiKeychainError::Kind::timedOut)
        qCWarning(lcKeychain) << "the Secret Service did not answer within" << timeLimitMs.load() << "ms";
    return result;
}

// Finds the default keyring, creates or replaces the item there, then clears out copies elsewhere.
// Running it twice is harmless, as the replace flag makes the second run overwrite the item of the
// first.
ZidiExpected<void, Attempt> saveOnce(const QString &secret, const QString &service, const QString &account,
                                     const CallDeadline &deadline)
{
    GErrorPtr failure;
    const auto secretService = connectService(deadline, failure);
    if (!secretService)
        return zidiUnexpected(attemptFailure(failure.get(), deadline));

    GError *error = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        secretService.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error));
    // `error` is handed over here but reused further down. That works because this point is passed
    // only when it is still null.
    failure.reset(error);
    if (failure)
        return zidiUnexpected(attemptFailure(failure.get(), deadline));
    // No "default" alias: there is no keyring to put the item in.
    if (!collection)
        return zidiUnexpected(Attempt{{ZidiKeychainError::Kind::noDefaultKeyring, ZidiKeychainError::Operation::save, 0, {}}, false});
    // Unlocking would show a prompt; report instead and let the user unlock.
    if (secret_collection_get_locked(collection.get()))
        return zidiUnexpected(Attempt{{ZidiKeychainError::Kind::keyringLocked, ZidiKeychainError::Operation::save, 0, {}}, false});

    const Attributes attributes = attributesFor(service, account);
    const QByteArray bytes = secret.toUtf8();
    // The length is given explicitly, so the secret is not cut at a zero byte.
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    const QByteArray label = QString(service + QStringLiteral(": ") + account).toUtf8();
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(),
                                                        label.constData(), value, SECRET_ITEM_CREATE_REPLACE,
                                                        deadline.cancellable(), &error));
    // Drops our own reference before the result is checked, so the success and failure paths both
    // release it.
    secret_value_unref(value);
    failure.reset(error);
    if (!item)
        return zidiUnexpected(attemptFailure(failure.get(), deadline));

    // One item per (service, account): drop older copies kept in other
    // keyrings, which a later load could otherwise return.
    ItemList matches;
    // From here on the new item is stored, so a failed search or deletion does not turn the save
    // into an error. Locked copies are skipped, since deleting one could bring up a prompt.
    if (search(secretService.get(), attributes.get(), SECRET_SEARCH_NONE, deadline, matches, failure)) {
        // The string belongs to the proxy in `item` and stays valid while `item` lives. Object
        // paths are compared because the search creates its own SecretItem objects, so pointers
        // would not show that two of them are the same item.
        const char *keptPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
        for (GList *node = matches.items; node; node = node->next) {
            auto *other = static_cast<SecretItem *>(node->data);
            if (secret_item_get_locked(other) || g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(other)), keptPath) == 0)
                continue;
            secret_item_delete_sync(other, deadline.cancellable(), nullptr);
        }
    }
    return {};
}

// An empty optional means that the service answered but no readable secret was found; an error
// means that it could not be asked. The secrets are requested along with the search, because
// secret_item_get_secret() only returns what was already loaded.
ZidiExpected<std::optional<QString>, Attempt> loadOnce(const QString &service, const QString &account,
                                                       const CallDeadline &deadline)
{
    GErrorPtr failure;
    const auto secretService = connectService(deadline, failure);
    if (!secretService) {
        qCDebug(lcKeychain) << "no Secret Service:" << failure->message;
        return zidiUnexpected(attemptFailure(failure.get(), deadline));
    }
    const Attributes attributes = attributesFor(service, account);
    ItemList matches;
    if (!search(secretService.get(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, deadline, matches, failure)) {
        qCDebug(lcKeychain) << "secret search failed:" << failure->message;
        return zidiUnexpected(attemptFailure(failure.get(), deadline));
    }
    // Locked items come back without their secret; the newest readable one wins.
    SecretItem *newest = nullptr;
    for (GList *node = matches.items; node; node = node->next) {
        auto *candidate = static_cast<SecretItem *>(node->data);
        if (secret_item_get_locked(candidate))
            continue;
        // The comparison is strict, so among copies with equal times the first in the list stays:
        // times 100, 200, 200 select the second.
        if (!newest || secret_item_get_modified(candidate) > secret_item_get_modified(newest))
            newest = candidate;
    }
    if (!newest)
        return std::optional<QString>();
    // Returns a reference of our own, or null when no secret was loaded. `bytes` points into this
    // value, so the text has to be decoded before the unref.
    SecretValue *value = secret_item_get_secret(newest);
    if (!value)
        return std::optional<QString>();
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    std::optional<QString> text = decodeStrictUtf8(bytes, length);
    secret_value_unref(value);
    return text;
}

// Deletes each unlocked match, so copies in several keyrings go in one call. No match at all falls
// through the loop and counts as success.
ZidiExpected<void, Attempt> removeOnce(const QString &service, const QString &account, const CallDeadline &deadline)
{
    GErrorPtr failure;
    const auto secretService = connectService(deadline, failure);
    if (!secretService)
        return zidiUnexpected(attemptFailure(failure.get(), deadline));
    const Attributes attributes = attributesFor(service, account);
    ItemList matches;
    if (!search(secretService.get(), attributes.get(), SECRET_SEARCH_NONE, deadline, matches, failure))
        return zidiUnexpected(attemptFailure(failure.get(), deadline));
    // Remembered rather than returned at once, so that unlocked copies later in the list are still
    // deleted. With three matches of which one is locked, two are deleted and the result is
    // keyringLocked.
    bool lockedCopyLeft = false;
    for (GList *node = matches.items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        // Deleting a locked item would ask the user to unlock first; the
        // copy stays, and the removal is not complete.
        if (secret_item_get_locked(item)) {
            lockedCopyLeft = true;
            continue;
        }
        GError *error = nullptr;
        if (!secret_item_delete_sync(item, deadline.cancellable(), &error)) {
            failure.reset(error);
            // Retrying would delete what is gone already: report as is.
            Attempt attempt = attemptFailure(failure.get(), deadline);
            // The time-limit check in attemptFailure() still applies, so a deletion cut off by the
            // deadline is reported as timedOut.
            attempt.retry = false;
            return zidiUnexpected(attempt);
        }
    }
    if (lockedCopyLeft)
        return zidiUnexpected(Attempt{{ZidiKeychainError::Kind::keyringLocked, ZidiKeychainError::Operation::save, 0, {}}, false});
    return {};
}

} // namespace

// Builds the English and Turkish sentences side by side and lets zidiText() produce the result.
// The service's own message is included only for storeFailed; the other kinds have fixed
// explanations.
QString ZidiKeychainError::description() const
{
    // What did not happen, the end of the sentences below.
    QString outcome = QStringLiteral("the key was not saved");
    QString outcomeTr = QStringLiteral("anahtar kaydedilmedi");
    if (operation == Operation::remove) {
        outcome = QStringLiteral("the key was not removed");
        outcomeTr = QStringLiteral("anahtar silinmedi");
    } else if (operation == Operation::read) {
        outcome = QStringLiteral("the saved key could not be checked");
        outcomeTr = QStringLiteral("kayıtlı anahtar denetlenemedi");
    }
    switch (kind) {
    case Kind::serviceUnavailable:
        return zidiText(QStringLiteral("No keyring service is running, so ") + outcome + u'.',
                        QStringLiteral("Anahtarlık hizmeti çalışmıyor; ") + outcomeTr + u'.');
    case Kind::keyringLocked:
        return zidiText(QStringLiteral("The keyring is locked. Unlock it and try again."),
                        QStringLiteral("Anahtarlık kilitli. Kilidini açıp yeniden deneyin."));
    case Kind::noDefaultKeyring:
        return zidiText(QStringLiteral("There is no default keyring, so ") + outcome
                            + QStringLiteral(". Create one in your desktop's passwords and keys manager, then try again."),
                        QStringLiteral("Varsayılan anahtarlık yok; ") + outcomeTr
                            + QStringLiteral(". Masaüstünüzün parola ve anahtar yöneticisinde bir anahtarlık oluşturup "
                                             "yeniden deneyin."));
    case Kind::timedOut:
        return zidiText(QStringLiteral("The keyring service did not answer in time, so ") + outcome + u'.',
                        QStringLiteral("Anahtarlık hizmeti zamanında yanıt vermedi; ") + outcomeTr + u'.');
    case Kind::storeFailed:
        break;
    }
    // The leading space is part of the reason, so an empty detail leaves no gap before the full
    // stop: detail "denied" ends the sentence with "keyring (denied).", none with "keyring.".
    const QString reason = detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
    switch (operation) {
    // Leaves the switch for the save text at the end of the function.
    case Operation::save:
        break;
    case Operation::remove:
        return zidiText(QStringLiteral("The key could not be removed from the keyring%1.").arg(reason),
                        QStringLiteral("Anahtar anahtarlıktan silinemedi%1.").arg(reason));
    case Operation::read:
        return zidiText(QStringLiteral("The keyring could not be read%1.").arg(reason),
                        QStringLiteral("Anahtarlık okunamadı%1.").arg(reason));
    }
    return zidiText(QStringLiteral("The key could not be saved to the keyring%1.").arg(reason),
                    QStringLiteral("Anahtar anahtarlığa kaydedilemedi%1.").arg(reason));
}

namespace ZidiKeychainStore {

std::chrono::milliseconds timeLimit()
{
    return std::chrono::milliseconds(timeLimitMs.load());
}

void setTimeLimit(std::chrono::milliseconds limit)
{
    // Zero and negative limits become 1 ms, so the stored limit is always positive.
    timeLimitMs.store(std::max<qint64>(1, limit.count()));
}

ZidiExpected<void, ZidiKeychainError> save(const QString &secret, const QString &service, const QString &account)
{
    const auto saved =
        withReconnect([&](const CallDeadline &deadline) { return saveOnce(secret, service, account, deadline); });
    // The error already names the save operation, so unlike in lookup() and remove() nothing has
    // to be overwritten.
    if (!saved)
        return zidiUnexpected(saved.error().error);
    return {};
}

ZidiExpected<std::optional<QString>, ZidiKeychainError> lookup(const QString &service, const QString &account)
{
    const auto loaded =
        withReconnect([&](const CallDeadline &deadline) { return loadOnce(service, account, deadline); });
    if (!loaded) {
        ZidiKeychainError error = loaded.error().error;
        error.operation = ZidiKeychainError::Operation::read;
        return zidiUnexpected(error);
    }
    return *loaded;
}

std::optional<QString> load(const QString &service, const QString &account)
{
    // Folds both "no secret" and "could not ask" into nothing; callers that must tell them apart
    // use lookup().
    return lookup(service, account).value_or(std::nullopt);
}

ZidiExpected<void, ZidiKeychainError> remove(const QString &service, const QString &account)
{
    const auto removed =
        withReconnect([&](const CallDeadline &deadline) { return removeOnce(service, account, deadline); });
    if (!removed) {
        ZidiKeychainError error = removed.error().error;
        error.operation = ZidiKeychainError::Operation::remove;
        return zidiUnexpected(error);
    }
    return {};
}

} // namespace ZidiKeychainStore
