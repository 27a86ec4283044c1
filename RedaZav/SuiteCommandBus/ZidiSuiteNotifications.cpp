/*
 * Sends and receives named notifications as one D-Bus signal whose arguments are the name and an
 * object text. An observer subscribes on construction; each matching signal enters receive, which
 * may check the sender's Unix user before deliver runs the handler. That user comes from a cache
 * shared by the whole process or from an asynchronous query to the bus daemon, so the handler may
 * run after receive has returned.
 */
#include "ZidiSuiteNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSuiteNotifications, "vozozodod.suite.notifications")

namespace {

const QString kPath = QStringLiteral("/com/zezuvaded/suite");
const QString kInterface = QStringLiteral("com.zezuvaded.suite");
const QString kMember = QStringLiteral("Notification");

// Unique bus names are never reused while the bus runs, so a sender's user
// is asked once.
struct SenderUsers
{
    // Guards users, because the cache is one per process and observers may live on different
    // threads.
    QMutex mutex;
    QHash<QString, uint> users;
};

SenderUsers &senderUsers()
{
    static SenderUsers cache;
    return cache;
}

std::optional<uint> cachedUser(const QString &sender)
{
    SenderUsers &cache = senderUsers();
    QMutexLocker lock(&cache.mutex);
    const auto found = cache.users.constFind(sender);
    if (found == cache.users.constEnd())
        return std::nullopt;
    // Copied out while the lock is still held: an insert from another thread could rehash the
    // table and leave the iterator dangling.
    return *found;
}

void rememberUser(const QString &sender, uint user)
{
    SenderUsers &cache = senderUsers();
    QMutexLocker lock(&cache.mutex);
    // Two signals from a new sender can both start a query before the first answer arrives; the
    // second insert then just overwrites the first.
    cache.users.insert(sender, user);
}

} // namespace

ZidiSuiteNotificationObserver::ZidiSuiteNotificationObserver(const QString &name, Handler handler,
                                                             ZidiSuiteNotificationSenders senders)
    : m_name(name), m_handler(std::move(handler)), m_senders(senders)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Returning here leaves m_listening false, which also tells the destructor that there is
    // nothing to disconnect.
    if (!bus.isConnected()) {
        qCWarning(lcSuiteNotifications) << "No session bus; not listening for" << name;
        return;
    }
    // The bus filters on the first argument, so only our name wakes us.
    // QtDBus offers no typed connect; the slot is named.
    m_listening = bus.connect(QString(), kPath, kInterface, kMember, {name}, QStringLiteral("ss"), this,
                              SLOT(receive(QDBusMessage)));
}

ZidiSuiteNotificationObserver::~ZidiSuiteNotificationObserver()
{
    // The path, interface, member, name filter and signature must be the same as in the connect
    // call, or QtDBus does not find the subscription to remove.
    if (m_listening)
        QDBusConnection::sessionBus().disconnect(QString(), kPath, kInterface, kMember, {m_name},
                                                 QStringLiteral("ss"), this, SLOT(receive(QDBusMessage)));
}

void ZidiSuiteNotificationObserver::receive(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The size is tested first because at(1) below needs a second argument.
    if (arguments.size() < 2 || arguments.at(0).toString() != m_name)
        return;
    const QString object = arguments.at(1).toString();
    // This path asks the bus nothing, so it still works when the sender has already disconnected.
    if (m_senders == ZidiSuiteNotificationSenders::anyWakeUp) {
        deliver(object);
        return;
    }
    const QString sender = message.service();
    // A known sender is settled at once, with no round trip; one of another user is dropped here
    // without a log line.
    if (const std::optional<uint> user = cachedUser(sender)) {
        if (*user == ::getuid())
            deliver(object);
        return;
    }
    // Ask the bus who sent it without blocking the GUI thread.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage query = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"))
        << sender;
    // The observer is the watcher's parent and the connection's context, so destroying it during a
    // query means the lambda never runs on a dead object.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(query), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sender, object](QDBusPendingCallWatcher *call) {
        // Deferred, since the watcher is still emitting finished when this runs.
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        // Nothing is cached on an error, so the next signal from this sender asks again.
        if (reply.isError()) {
            qCDebug(lcSuiteNotifications) << "Dropped a notification whose sender is unknown:" << sender;
            return;
        }
        // Stored before the comparison, so foreign users are remembered too and are not queried
        // for again.
        rememberUser(sender, reply.value());
        if (reply.value() == ::getuid())
            deliver(object);
        else
            qCWarning(lcSuiteNotifications) << "Dropped" << m_name << "from another user's connection" << sender;
    });
}

void ZidiSuiteNotificationObserver::deliver(const QString &object)
{
    // Calling an empty std::function would throw, so an observer without a handler ignores its
    // signals.
    if (m_handler)
        m_handler(object);
}

namespace ZidiSuiteNotifications {

bool post(const QString &name, const QString &object)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    // The object is appended even when empty, which keeps the signature "ss" that observers
    // subscribe with.
    signal << name << object;
    // True means the message was queued for sending, not that anyone received it.
    return bus.send(signal);
}

std::unique_ptr<ZidiSuiteNotificationObserver> observe(const QString &name,
                                                       ZidiSuiteNotificationObserver::Handler handler,
                                                       ZidiSuiteNotificationSenders senders)
{
    auto observer = std::make_unique<ZidiSuiteNotificationObserver>(name, std::move(handler), senders);
    // Slots run on the thread an object lives in, so an observer made elsewhere is moved to the
    // application's thread; without an application object it stays where it was created.
    if (QCoreApplication *app = QCoreApplication::instance(); app && observer->thread() != app->thread())
        observer->moveToThread(app->thread());
    return observer;
}

} // namespace ZidiSuiteNotifications
