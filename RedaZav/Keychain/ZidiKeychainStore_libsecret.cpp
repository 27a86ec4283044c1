#include "ZidiKeychainStore.h"

#include "RedaZav/Localization/ZidiText.h"

#include <QLoggingCategory>
#include <QStringDecoder>

#include <libsecret/secret.h>

#include <memory>

Q_LOGGING_CATEGORY(lcKeychain, "vozozodod.keychain")

namespace {

// Our own schema name keeps searches to the items this suite wrote.
const SecretSchema *schema()
{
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

struct ItemList
{
    GList *items = nullptr;
    ItemList() = default;
    ItemList(const ItemList &) = delete;
    ItemList &operator=(const ItemList &) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

Attributes attributesFor(const QString &service, const QString &account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    return Attributes(secret_attributes_build(schema(), "service", serviceUtf8.constData(), "account",
                                              accountUtf8.constData(), nullptr));
}

bool isServiceMissing(const GError *error)
{
    return error->domain == G_IO_ERROR
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_FILE_NOT_FOUND);
}

ZidiKeychainError errorFrom(const GError *error, ZidiKeychainError::Kind kind)
{
    return {kind, error ? error->code : 0, error ? QString::fromUtf8(error->message) : QString()};
}

ZidiKeychainError failureFrom(const GError *error)
{
    return errorFrom(error, isServiceMissing(error) ? ZidiKeychainError::Kind::serviceUnavailable
                                                    : ZidiKeychainError::Kind::storeFailed);
}

// SECRET_SERVICE_OPEN_SESSION so secrets travel encrypted over the bus.
GObjectPtr<SecretService> connectService(GErrorPtr &failure)
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    failure.reset(error);
    return GObjectPtr<SecretService>(service);
}

// Every matching item, locked ones included. Never unlocks anything.
bool search(SecretService *service, GHashTable *attributes, SecretSearchFlags flags, ItemList &result,
            GErrorPtr &failure)
{
    GError *error = nullptr;
    result.items = secret_service_search_sync(service, schema(), attributes,
                                              SecretSearchFlags(flags | SECRET_SEARCH_ALL), nullptr, &error);
    failure.reset(error);
    return !error;
}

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
    bool retry = false;
};

Attempt attemptFailure(const GError *error)
{
    return {failureFrom(error), error && (isServiceMissing(error) || error->domain == G_DBUS_ERROR)};
}

// libsecret keeps one SecretService per process, bound to the daemon it first
// reached. When that daemon restarts (a crash, a session update) every call
// through it fails although a new daemon answers: drop it and try once more
// on a fresh connection.
template <typename Call>
auto withReconnect(Call call)
{
    auto result = call();
    if (!result && result.error().retry) {
        qCDebug(lcKeychain) << "Secret Service call failed, reconnecting:" << result.error().error.detail;
        secret_service_disconnect();
        result = call();
    }
    return result;
}

ZidiExpected<void, Attempt> saveOnce(const QString &secret, const QString &service, const QString &account)
{
    GErrorPtr failure;
    const auto secretService = connectService(failure);
    if (!secretService)
        return zidiUnexpected(attemptFailure(failure.get()));

    GError *error = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        secretService.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    failure.reset(error);
    if (failure)
        return zidiUnexpected(attemptFailure(failure.get()));
    // Unlocking would show a prompt; report instead and let the user unlock.
    if (!collection || secret_collection_get_locked(collection.get()))
        return zidiUnexpected(Attempt{{ZidiKeychainError::Kind::keyringLocked, 0, {}}, false});

    const Attributes attributes = attributesFor(service, account);
    const QByteArray bytes = secret.toUtf8();
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    const QByteArray label = QString(service + QStringLiteral(": ") + account).toUtf8();
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.get(),
                                                        label.constData(), value, SECRET_ITEM_CREATE_REPLACE,
                                                        nullptr, &error));
    secret_value_unref(value);
    failure.reset(error);
    if (!item)
        return zidiUnexpected(attemptFailure(failure.get()));

    // One item per (service, account): drop older copies kept in other
    // keyrings, which a later load could otherwise return.
    ItemList matches;
    if (search(secretService.get(), attributes.get(), SECRET_SEARCH_NONE, matches, failure)) {
        const char *keptPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()));
        for (GList *node = matches.items; node; node = node->next) {
            auto *other = static_cast<SecretItem *>(node->data);
            if (secret_item_get_locked(other) || g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(other)), keptPath) == 0)
                continue;
            secret_item_delete_sync(other, nullptr, nullptr);
        }
    }
    return {};
}

ZidiExpected<std::optional<QString>, Attempt> loadOnce(const QString &service, const QString &account)
{
    GErrorPtr failure;
    const auto secretService = connectService(failure);
    if (!secretService) {
        qCDebug(lcKeychain) << "no Secret Service:" << failure->message;
        return zidiUnexpected(attemptFailure(failure.get()));
    }
    const Attributes attributes = attributesFor(service, account);
    ItemList matches;
    if (!search(secretService.get(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, matches, failure)) {
        qCDebug(lcKeychain) << "secret search failed:" << failure->message;
        return zidiUnexpected(attemptFailure(failure.get()));
    }
    // Locked items come back without their secret; the newest readable one wins.
    SecretItem *newest = nullptr;
    for (GList *node = matches.items; node; node = node->next) {
        auto *candidate = static_cast<SecretItem *>(node->data);
        if (secret_item_get_locked(candidate))
            continue;
        if (!newest || secret_item_get_modified(candidate) > secret_item_get_modified(newest))
            newest = candidate;
    }
    if (!newest)
        return std::optional<QString>();
    SecretValue *value = secret_item_get_secret(newest);
    if (!value)
        return std::optional<QString>();
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    std::optional<QString> text = decodeStrictUtf8(bytes, length);
    secret_value_unref(value);
    return text;
}

ZidiExpected<void, Attempt> removeOnce(const QString &service, const QString &account)
{
    GErrorPtr failure;
    const auto secretService = connectService(failure);
    if (!secretService)
        return zidiUnexpected(attemptFailure(failure.get()));
    const Attributes attributes = attributesFor(service, account);
    ItemList matches;
    if (!search(secretService.get(), attributes.get(), SECRET_SEARCH_NONE, matches, failure))
        return zidiUnexpected(attemptFailure(failure.get()));
    for (GList *node = matches.items; node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        // Deleting a locked item would ask the user to unlock first.
        if (!secret_item_get_locked(item))
            secret_item_delete_sync(item, nullptr, nullptr);
    }
    return {};
}

} // namespace

QString ZidiKeychainError::description() const
{
    switch (kind) {
    case Kind::serviceUnavailable:
        return zidiText(QStringLiteral("No keyring service is running, so the key was not saved."),
                        QStringLiteral("Anahtarlık hizmeti çalışmıyor; anahtar kaydedilmedi."));
    case Kind::keyringLocked:
        return zidiText(QStringLiteral("The keyring is locked or missing. Unlock it and try again."),
                        QStringLiteral("Anahtarlık kilitli ya da yok. Kilidini açıp yeniden deneyin."));
    case Kind::storeFailed:
        break;
    }
    return zidiText(QStringLiteral("The key could not be saved to the keyring (%1).").arg(detail),
                    QStringLiteral("Anahtar anahtarlığa kaydedilemedi (%1).").arg(detail));
}

namespace ZidiKeychainStore {

ZidiExpected<void, ZidiKeychainError> save(const QString &secret, const QString &service, const QString &account)
{
    const auto saved = withReconnect([&] { return saveOnce(secret, service, account); });
    if (!saved)
        return zidiUnexpected(saved.error().error);
    return {};
}

std::optional<QString> load(const QString &service, const QString &account)
{
    const auto loaded = withReconnect([&] { return loadOnce(service, account); });
    return loaded ? *loaded : std::nullopt;
}

void remove(const QString &service, const QString &account)
{
    withReconnect([&] { return removeOnce(service, account); });
}

} // namespace ZidiKeychainStore
