#pragma once

#include <QObject>

#include <memory>

// Watches the Escape key on the whole display without taking it from
// anyone: XInput2 raw key presses selected on the root window over a
// connection of its own. No grab, so the focused application still gets its
// Escape. Selected only between start() and stop(). GUI thread only.
class HUDEscapeMonitor final : public QObject
{
    Q_OBJECT

public:
    explicit HUDEscapeMonitor(QObject *parent = nullptr);
    ~HUDEscapeMonitor() override;

    // Replaces an earlier watch. False without an X11 display or XInput2.
    bool start();
    void stop();
    bool isActive() const;

Q_SIGNALS:
    void escapePressed();

private:
    struct Connection;
    void readEvents();
    std::unique_ptr<Connection> m_connection;
};
