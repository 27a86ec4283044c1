#pragma once

#include "TextInjectionAccessibility_p.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

class QProcess;

// Drives the accessibility helper process from the GUI thread without
// blocking it: a request is written to the helper, its answer comes back as
// a signal. The helper is started by start() or the first request and kept
// for the next ones, following the keyboard focus in between; one that
// hangs or dies is ended and started afresh at once, so that it follows the
// focus again before the next request (a helper that keeps dying before it
// answers anything is left for the next request to start). Requests are
// sent one at a time, in the order they were made.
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
    // `dictated`: the element the dictation was started in, when known.
    void insertAtFocus(const QString &text, qint64 pid, const TextInjectionDictatedElement &dictated, Done done);

    // The element with the focus in the active window of the application
    // with process id `pid`, for a dictation starting there (see
    // TextInjectionAccessibility::dictatedElement); `done` as above, with
    // nothing when none is known or the helper did not answer.
    using ElementDone = std::function<void(std::optional<TextInjectionDictatedElement>)>;
    void dictatedElement(qint64 pid, ElementDone done);

    // Starts the helper now, so that it follows the focus from here on.
    void start();
    // Whether the helper runs and has said it follows the focus events.
    bool isFollowingFocus() const { return m_helper && m_ready; }

    // Where the helper program is: beside the application, else where this
    // build put it.
    static QString helperPath();

private:
    // A request, and what is done with the helper's last line of answer to
    // it: nothing when the helper could not be started (`startFailed`) or
    // was lost, `sending` once it said the text was on its way.
    struct Request
    {
        QByteArray line;
        std::function<void(const std::optional<QByteArray> &answer, bool sending, bool startFailed)> answered;
    };
    void enqueue(Request request);
    void sendNext();
    void readAnswers();
    void helperLost();
    void complete(const std::optional<QByteArray> &answer, bool startFailed = false);

    QProcess *m_helper = nullptr;
    QTimer m_deadline;
    QByteArray m_pending;
    bool m_sending = false;
    bool m_ready = false;
    // Helpers started at once after a loss since the last answer.
    int m_restartsWithoutAnswer = 0;
    // The request the helper works on, first, then those waiting their turn.
    std::deque<Request> m_requests;
    bool m_inFlight = false;
};
