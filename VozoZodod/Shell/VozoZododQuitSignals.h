#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM (session logout), SIGINT and SIGHUP into an orderly
// QCoreApplication::quit(), so the delegate's quit sequence runs: a recording
// meeting is stored and its WAV closed before the process ends. The handler
// only writes a byte into a pipe; the event loop reads it. One per process.
class VozoZododQuitSignals final : public QObject
{
    Q_OBJECT

public:
    explicit VozoZododQuitSignals(QObject *parent = nullptr);
    ~VozoZododQuitSignals() override;

    // Whether the handlers are in place (the pipe could be made).
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *m_notifier = nullptr;
};
