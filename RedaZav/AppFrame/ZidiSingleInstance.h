#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class ZidiApplicationBusObject;

// Keeps one running copy of an application per user session. The first
// launch claims "com.zezuvaded.<app name in lower case>" on the session bus
// and serves org.freedesktop.Application there; a later launch hands its
// URLs (Open) or a plain reopen (Activate) to that copy and ends.
//
// Requests are queued until setReady(), so the first launch's own URLs and
// anything that arrives early reach a delegate that has finished launching.
// Calls from another user are refused, and so are calls whose sender has
// left the bus before they were read (its user can't be told). GUI thread
// only.
class ZidiSingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        // This process serves the name.
        primary,
        // Another copy took the request; this one should exit 0.
        forwarded,
        // No session bus: run on our own.
        standalone,
        // Another copy owns the name but did not take the request.
        failed,
    };

    // Why a forward failed (Role::failed).
    enum class Failure {
        none,
        // The copy answered with an error.
        refused,
        // The copy is held still (SIGSTOP, a debugger) and took nothing.
        ownerStopped,
        // The copy runs but did not answer within a generous bound.
        noAnswer,
        // The copy ended or let the name go before it took the request.
        ownerGone,
    };

    static constexpr int maxUrls = 64;
    static constexpr int maxUrlBytes = 8192;

    explicit ZidiSingleInstance(const QString &appName, QObject *parent = nullptr);
    // With a given connection (tests use a bus of their own).
    ZidiSingleInstance(const QString &appName, const QDBusConnection &connection, QObject *parent = nullptr);
    ~ZidiSingleInstance() override;

    static QString busName(const QString &appName);
    static QString objectPath(const QString &busName);
    // The arguments that are URLs with a scheme ("vozozodod://open").
    static QList<QUrl> urlsFromArguments(const QStringList &arguments);

    // Claims the name or forwards `arguments` (without the program name) to
    // the copy that holds it. As primary, the arguments' own URLs are queued
    // for delivery after setReady().
    Role start(const QStringList &arguments);
    Role role() const { return m_role; }
    Failure failure() const { return m_failure; }

    // Delivers what was queued, in order, then everything as it arrives.
    void setReady();

Q_SIGNALS:
    void openUrlsRequested(const QList<QUrl> &urls);
    void activateRequested();

private:
    friend class ZidiApplicationBusObject;
    void receiveOpen(const QList<QUrl> &urls);
    void receiveActivate();
    Failure forward(const QList<QUrl> &urls);
    Failure ownerLeftOr(const QString &owner, Failure otherwise) const;

    QString m_appName;
    QString m_busName;
    QDBusConnection m_connection;
    Role m_role = Role::standalone;
    Failure m_failure = Failure::none;
    bool m_ready = false;
    struct Request
    {
        bool activate = false;
        QList<QUrl> urls;
    };
    QList<Request> m_pending;
    std::unique_ptr<ZidiApplicationBusObject> m_busObject;
};
