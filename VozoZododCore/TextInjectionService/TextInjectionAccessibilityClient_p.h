#pragma once

#include "TextInjectionAccessibility_p.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QProcess;

// Drives the accessibility helper process from the GUI thread without
// blocking it: a request is written to the helper, its answer comes back as
// a signal. The helper is started by start() or the first request and kept
// for the next ones, following the keyboard focus in between; one that
// hangs or dies is ended and started afresh at once, so that it follows the
// focus again before the next request (a helper that keeps dying before it
// answers anything is left for the next request to start). One request at
// a time (the injection service queues them).
class TextInjectionAccessibilityClient final : public QObject
{
    Q_OBJECT

public:
    using Result = TextInjectionAccessibility::Result;
    using Done = std::function<void(Result)>;

    // Longer than the helper's own bounds on a whole request (waiting for a
    // target that works but does not answer yet, the focus search, the
    // insertion and reading it back): past it the helper is stuck.
    static constexpr int answerTimeoutMs = 60000;
    // Longer than the helper's bound on its start (connecting, and asking a
    // busy application where its focus already is).
    static constexpr int startTimeoutMs = 10000;
    // How many lost helpers in a row are replaced at once.
    static constexpr int immediateRestarts = 3;

    explicit TextInjectionAccessibilityClient(QObject *parent = nullptr);
    ~TextInjectionAccessibilityClient() override;

    // `done` runs later on this thread, never from inside this call, and not
    // at all once this object is gone. A helper that cannot be started
    // answers noFocusedElement (no accessibility to be had); one lost in the
    // middle of a request answers unknownField, or unknownOutcome once the
    // text was on its way.
    void insertAtFocus(const QString &text, qint64 pid, Done done);

    // Starts the helper now, so that it follows the focus from here on.
    void start();
    // Whether the helper runs and has said it follows the focus events.
    bool isFollowingFocus() const { return m_helper && m_ready; }

    // Where the helper program is: beside the application, else where this
    // build put it.
    static QString helperPath();

private:
    void readAnswers();
    void helperLost();
    void complete(Result result);

    QProcess *m_helper = nullptr;
    QTimer m_deadline;
    QByteArray m_pending;
    bool m_sending = false;
    bool m_ready = false;
    // Helpers started at once after a loss since the last answer.
    int m_restartsWithoutAnswer = 0;
    Done m_done;
};
