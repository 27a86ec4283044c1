#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The suite's distributed notifications: a signal on the session bus
// (path /com/zezuvaded/suite, interface com.zezuvaded.suite, member
// Notification) carrying the notification's name and an object text ("" for
// none). Every notification of the suite goes through here.

// One subscription. Handlers run on the GUI thread, only for signals sent by
// a connection of this user; destroying the observer unsubscribes.
class ZidiSuiteNotificationObserver : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QString &object)>;

    ZidiSuiteNotificationObserver(const QString &name, Handler handler);
    ~ZidiSuiteNotificationObserver() override;

    QString name() const { return m_name; }
    // False when there is no session bus to listen on.
    bool isListening() const { return m_listening; }

private Q_SLOTS:
    void receive(const QDBusMessage &message);

private:
    void deliver(const QString &object);

    QString m_name;
    Handler m_handler;
    bool m_listening = false;
};

namespace ZidiSuiteNotifications {

// Broadcasts `name` with `object` to every app of the user. False when there
// is no session bus. Safe from any thread.
bool post(const QString &name, const QString &object = {});

// Subscribes to `name`; call on the GUI thread (the observer lives there).
std::unique_ptr<ZidiSuiteNotificationObserver> observe(const QString &name,
                                                       ZidiSuiteNotificationObserver::Handler handler);

} // namespace ZidiSuiteNotifications
