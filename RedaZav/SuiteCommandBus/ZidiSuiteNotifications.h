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

// Whose signals reach a handler.
enum class ZidiSuiteNotificationSenders {
    // Only a connection of this user, asked of the bus when the signal
    // arrives (a sender that has already left the bus is dropped).
    thisUser,
    // Anyone: for wake-ups that carry nothing and only make the receiver
    // re-read files it checks itself (owner, links, size, private folder),
    // so that a sender that posts and exits at once is still heard.
    anyWakeUp,
};

// One subscription. Handlers run on the GUI thread, for the senders chosen;
// destroying the observer unsubscribes.
class ZidiSuiteNotificationObserver : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QString &object)>;

    ZidiSuiteNotificationObserver(const QString &name, Handler handler,
                                  ZidiSuiteNotificationSenders senders = ZidiSuiteNotificationSenders::thisUser);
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
    ZidiSuiteNotificationSenders m_senders;
    bool m_listening = false;
};

namespace ZidiSuiteNotifications {

// Broadcasts `name` with `object` to every app of the user. False when there
// is no session bus. Safe from any thread.
bool post(const QString &name, const QString &object = {});

// Subscribes to `name`; call on the GUI thread (the observer lives there).
std::unique_ptr<ZidiSuiteNotificationObserver>
observe(const QString &name, ZidiSuiteNotificationObserver::Handler handler,
        ZidiSuiteNotificationSenders senders = ZidiSuiteNotificationSenders::thisUser);

} // namespace ZidiSuiteNotifications
