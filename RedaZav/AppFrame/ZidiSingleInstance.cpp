#include "ZidiSingleInstance.h"

#include "RedaZav/Process/ZidiProcessIdentity.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <QVariantMap>

#include <limits>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "vozozodod.appframe")

namespace {
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");
// A copy held still (SIGSTOP, a debugger) may stay so for hours: give up
// on it soon.
constexpr int stoppedOwnerTimeoutMs = 5000;
// A copy that runs but starves on a busy machine answers late, and giving up
// on it loses the link (it refuses a call whose sender has left). Only a
// copy whose main thread is stuck for good never answers; two minutes is far
// beyond any starvation a user sits through, and short enough that a launch
// from a script does not hang for ever.
constexpr int runningOwnerTimeoutMs = 120000;
// How often the owner is looked at while its answer is awaited.
constexpr int ownerCheckIntervalMs = 250;
} // namespace

// The object served on the bus. Its scriptable slots are the interface's
// methods; each checks who is calling before it passes anything on.
class ZidiApplicationBusObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ZidiApplicationBusObject(ZidiSingleInstance *owner) : m_owner(owner) {}

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData)
    {
        Q_UNUSED(platformData)
        if (callerIsUs())
            m_owner->receiveActivate();
    }

    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData)
    {
        Q_UNUSED(platformData)
        if (!callerIsUs())
            return;
        QList<QUrl> urls;
        int dropped = 0;
        for (const QString &text : uris) {
            if (urls.size() >= ZidiSingleInstance::maxUrls || text.toUtf8().size() > ZidiSingleInstance::maxUrlBytes) {
                ++dropped;
                continue;
            }
            const QUrl url(text, QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty()) {
                ++dropped;
                continue;
            }
            urls.append(url);
        }
        if (dropped > 0)
            qCWarning(lcSingleInstance) << "dropped" << dropped << "forwarded URLs (over the limits or not URLs)";
        if (!urls.isEmpty())
            m_owner->receiveOpen(urls);
    }

private:
    // Only the same user's processes may drive the application.
    bool callerIsUs()
    {
        if (!calledFromDBus())
            return true;
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        if (uid.isValid() && uid.value() == uint(::getuid()))
            return true;
        // A launch that gave up waiting for us (while we were busy) has left
        // the bus before its call was read: whose it was can't be asked.
        if (!uid.isValid())
            qCWarning(lcSingleInstance) << "refused a call whose sender" << message().service()
                                        << "has left the bus; its user can't be checked:" << uid.error().message();
        else
            qCWarning(lcSingleInstance) << "refused a call from another user (uid" << uid.value() << ")";
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the session's user may call this application"));
        return false;
    }

    ZidiSingleInstance *m_owner;
};

ZidiSingleInstance::ZidiSingleInstance(const QString &appName, QObject *parent)
    : ZidiSingleInstance(appName, QDBusConnection::sessionBus(), parent)
{
}

ZidiSingleInstance::ZidiSingleInstance(const QString &appName, const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_appName(appName), m_busName(busName(appName)), m_connection(connection)
{
}

ZidiSingleInstance::~ZidiSingleInstance()
{
    if (m_role == Role::primary && m_connection.isConnected()) {
        m_connection.unregisterObject(objectPath(m_busName));
        m_connection.unregisterService(m_busName);
    }
}

QString ZidiSingleInstance::busName(const QString &appName)
{
    return QStringLiteral("com.zezuvaded.") + appName.toLower();
}

QString ZidiSingleInstance::objectPath(const QString &name)
{
    return QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
}

QList<QUrl> ZidiSingleInstance::urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        // A plain word or a path is not something to open.
        if (url.isValid() && url.scheme().size() > 1 && !argument.startsWith(QLatin1Char('-')))
            urls.append(url);
    }
    return urls;
}

ZidiSingleInstance::Role ZidiSingleInstance::start(const QStringList &arguments)
{
    const QList<QUrl> urls = urlsFromArguments(arguments);
    if (!m_connection.isConnected() || !m_connection.interface()) {
        qCWarning(lcSingleInstance) << "no session bus; running without forwarding of later launches";
        m_role = Role::standalone;
        if (!urls.isEmpty())
            m_pending.append(Request{false, urls});
        return m_role;
    }

    // A second try only when the copy holding the name ended (or let it go)
    // before it took the request: then it surely did not, and the name may
    // be ours. A copy that is merely slow is never sent the request twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_busObject) {
            m_busObject = std::make_unique<ZidiApplicationBusObject>(this);
            m_connection.registerObject(objectPath(m_busName), applicationInterface, m_busObject.get(),
                                        QDBusConnection::ExportScriptableSlots);
        }
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim = m_connection.interface()->registerService(
            m_busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (claim.isValid() && claim.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_role = Role::primary;
            m_failure = Failure::none;
            if (!urls.isEmpty())
                m_pending.append(Request{false, urls});
            return m_role;
        }
        m_connection.unregisterObject(objectPath(m_busName));
        m_busObject.reset();
        m_failure = forward(urls);
        if (m_failure == Failure::none) {
            m_role = Role::forwarded;
            return m_role;
        }
        if (m_failure != Failure::ownerGone)
            break;
    }
    qCWarning(lcSingleInstance) << "another copy holds" << m_busName << "but did not take the request";
    m_role = Role::failed;
    return m_role;
}

ZidiSingleInstance::Failure ZidiSingleInstance::forward(const QList<QUrl> &urls)
{
    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_busName, objectPath(m_busName), applicationInterface,
                                              QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList texts;
        for (const QUrl &url : urls)
            texts.append(url.toString(QUrl::FullyEncoded));
        call = QDBusMessage::createMethodCall(m_busName, objectPath(m_busName), applicationInterface,
                                              QStringLiteral("Open"));
        call << texts << QVariantMap();
    }

    QDBusConnectionInterface *bus = m_connection.interface();
    const QString owner = bus->serviceOwner(m_busName).value();
    if (owner.isEmpty())
        return Failure::ownerGone;
    // Sent once, with no timeout of its own: how long to wait depends on
    // what becomes of the owner, looked at below.
    const QDBusPendingCall pending = m_connection.asyncCall(call, std::numeric_limits<int>::max());
    const QDBusReply<uint> pid = bus->servicePid(owner);
    if (!pid.isValid())
        return ownerLeftOr(owner, Failure::ownerGone);
    const ZidiProcessIdentity identity{qint64(pid.value()), ZidiProcessIdentity::startTicksOf(pid.value())};
    qCInfo(lcSingleInstance) << "waiting for the running copy (pid" << identity.pid << ") to take the request";

    QDBusPendingCallWatcher watcher(pending);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(ownerCheckIntervalMs);
    const QDeadlineTimer runningBound(runningOwnerTimeoutMs);
    QDeadlineTimer stoppedBound = QDeadlineTimer::Forever;
    while (!watcher.isFinished()) {
        if (!identity.isRunning()) {
            // Ended: the bus lets its name go once it sees the connection
            // closed, which on a busy machine comes a while later. Only
            // then may the name be ours; until then, the call still waits.
            if (ownerLeftOr(owner, Failure::none) == Failure::ownerGone)
                return Failure::ownerGone;
        } else if (!identity.isStopped()) {
            stoppedBound = QDeadlineTimer::Forever;
        } else if (stoppedBound.isForever()) {
            stoppedBound.setRemainingTime(stoppedOwnerTimeoutMs);
        } else if (stoppedBound.hasExpired()) {
            qCWarning(lcSingleInstance) << "the running copy (pid" << identity.pid
                                        << ") is stopped and does not take the request";
            return Failure::ownerStopped;
        }
        if (runningBound.hasExpired()) {
            qCWarning(lcSingleInstance) << "the running copy (pid" << identity.pid << ") did not answer in"
                                        << runningOwnerTimeoutMs / 1000 << "seconds";
            return Failure::noAnswer;
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!watcher.isError())
        return Failure::none;
    qCWarning(lcSingleInstance) << "forwarding to the running copy failed:" << watcher.error().message();
    return ownerLeftOr(owner, Failure::refused);
}

ZidiSingleInstance::Failure ZidiSingleInstance::ownerLeftOr(const QString &owner, Failure otherwise) const
{
    // The name gone or held by another connection: the copy we called ended
    // or let it go without taking the request.
    const QDBusReply<QString> now = m_connection.interface()->serviceOwner(m_busName);
    if (!now.isValid() || now.value() != owner)
        return Failure::ownerGone;
    return otherwise;
}

void ZidiSingleInstance::setReady()
{
    if (m_ready)
        return;
    m_ready = true;
    const QList<Request> pending = std::exchange(m_pending, {});
    for (const Request &request : pending) {
        if (request.activate)
            Q_EMIT activateRequested();
        else
            Q_EMIT openUrlsRequested(request.urls);
    }
}

void ZidiSingleInstance::receiveOpen(const QList<QUrl> &urls)
{
    if (m_ready)
        Q_EMIT openUrlsRequested(urls);
    else
        m_pending.append(Request{false, urls});
}

void ZidiSingleInstance::receiveActivate()
{
    if (m_ready)
        Q_EMIT activateRequested();
    else
        m_pending.append(Request{true, {}});
}

#include "ZidiSingleInstance.moc"
