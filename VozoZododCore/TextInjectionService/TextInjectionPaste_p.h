#pragma once

#include "TextInjectionClipboardSnapshot_p.h"
#include "TextInjectionPasteLease_p.h"

#include "RedaZav/Foundation/ZidiTurnDeadline.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class TextInjectionDesktop;

// One paste of dictated text with Ctrl+V (a terminal has its text typed
// instead: TextInjectionDesktop::typeText): the text goes on the clipboard,
// the paste key goes to the focused window, and whatever way the paste ends
// what the user had there comes back, offered as its owner offered it
// (TextInjectionPasteLease; the clipboard keeps the text where the paste
// did not go in, for the user to paste it). Text that is there only for the
// paste is marked as a secret for clipboard managers, so their history does
// not keep it. What the user had is read on a worker thread before, and an
// owner that does not answer in time (stopped, hung, or still working at
// the longest wait) costs it: the paste goes on, and the text stays there
// after it (clipboardLoss()).
//
// The user's newest copy wins: a copy made while the old content is read
// is read instead (the owner is looked at again right before the text goes
// on), and one made while the text is there is never replaced by the older
// content. A copy made before the target fetched the text leaves the paste
// undone (usersCopyKept); so does a clipboard that changes again at each
// look. finished() comes as soon as the clipboard is given back, which is
// once the target has fetched the text and had settleMs of its time to ask
// for the rest: nothing after that is waited for or answered. Every wait
// is a timer or a worker's; nothing blocks. GUI thread only.
class TextInjectionPaste final : public QObject
{
    Q_OBJECT

public:
    using Snapshot = TextInjectionClipboardSnapshot;

    // How long the target has to fetch the text after Ctrl+V, counted only
    // over the time it could run (ZidiTurnDeadline::watchProcess): time
    // its threads that may fetch waited for a processor or were stopped
    // does not count (a thread busy all the while with work of its own is
    // not one), nor time our own GUI thread, which sees the fetch, waited
    // for one, nor time the display server waited for one. A target whose
    // process is not known (another host's, a window without its pid) has
    // it counted from our side alone.
    static constexpr int fetchTimeoutMs = 2000;
    // However starved or held the target is, the paste ends this long
    // after Ctrl+V.
    static constexpr int fetchCeilingMs = 30000;
    // After the first fetch, how long the text stays for further requests of
    // the same paste (other types, large transfers) before the old clipboard
    // returns, counted as the fetch's time is: a starved or stopped target
    // asks for the rest late.
    static constexpr int settleMs = 100;
    // How long the old content is read before waitingForPreviousContent(true)
    // says so: a quick read shows nothing.
    static constexpr int waitNoticeMs = 700;
    // How many times the old content is read again because the user copied
    // something newer, before the paste gives up.
    static constexpr int newerCopyReads = 3;
    // How many times, and how far apart, the clipboard is claimed again
    // when the server refused the claim (see sendPaste).
    static constexpr int claimTries = 5;
    static constexpr int claimRetryMs = 50;

    TextInjectionPaste(TextInjectionDesktop *desktop, QString text, bool preserveClipboard, QObject *parent);
    ~TextInjectionPaste() override;

    // Emits finished() later, never from inside start().
    void start();
    // Why what the user had on the clipboard was to be put back and can't
    // be: not all of it was given in time. Known once the paste is under
    // way; Loss::none otherwise.
    Snapshot::Loss clipboardLoss() const;
    // The target's time the last wait on it counted
    // (ZidiTurnDeadline::countedMs), as of finished(): its time to fetch
    // the text or, once it had, to ask for the rest. Short of that wait's bound when the ceiling ended it;
    // 0 when the key was not sent.
    qint64 targetTimeCountedMs() const { return m_targetTimeCountedMs; }
    // Whether the window the paste is for is still there to get the key
    // (active, and not closed): looked at right before the key is sent.
    // Any window when not given.
    void sendOnlyWhile(std::function<bool()> windowIsThere) { m_windowIsThere = std::move(windowIsThere); }

    enum class Result {
        pasted,        // the paste key was sent and the target fetched the text
        notSent,       // no target window, or the key could not be synthesised
        notTaken,      // the key was sent; the target had its time and did not fetch the text, or the ceiling passed
        windowLeft,    // not sent: another window than the paste's is active, or it was closed
        usersCopyKept, // the user copied anew before the text went in: that copy is left as it is, the text not pasted
    };


Q_SIGNALS:
    // Once what was lent is given back: unless pasted (or the user's copy
    // kept), the clipboard holds the text, the old one not restored.
    void finished(TextInjectionPaste::Result result);
    // The text waits on the old content's owner (true once the read takes
    // waitNoticeMs; false when it is over).
    void waitingForPreviousContent(bool waiting);

private:
    void readPrevious();
    void afterRead();
    // The text on the clipboard and the key to the target.
    void sendPaste();
    void onFetched();
    // Looks at the target for `boundMs` of the time it could run, within
    // what is left of the ceiling.
    void waitForTarget(int boundMs);
    // The target's time to fetch the text is over (it did not take it), or
    // its time to ask for the rest (it pasted it).
    void onWaitOver();
    void finish(Result result);
    void finishLater(Result result);
    // No more word of fetches, from the display server or from our own data.
    void stopWatching();
    // What the clipboard holds once given back.
    TextInjectionPasteLease::End end() const;

    TextInjectionDesktop *m_desktop = nullptr;
    std::function<bool()> m_windowIsThere;
    QString m_text;
    // What the user had is read before the paste and put back after it.
    bool m_preserveClipboard = false;
    int m_reads = 0;
    QFutureWatcher<Snapshot> m_read;
    Snapshot m_previous;
    QPointer<QMimeData> m_ours;
    QTimer m_waitNotice;
    bool m_toldWaiting = false;
    // From Ctrl+V on: the target's time to fetch the text, then to ask for
    // the rest, looked at by m_timeout.
    std::optional<ZidiTurnDeadline> m_wait;
    QTimer m_timeout;
    QElapsedTimer m_sentAt;
    // The target's process, and the display server's; 0 for this program
    // or one not known.
    qint64 m_targetPid = 0;
    qint64 m_displayServerPid = 0;
    qint64 m_targetTimeCountedMs = 0;
    TextInjectionPasteLease m_lease;
    bool m_sent = false;
    int m_claims = 0;
    bool m_fetched = false;
    bool m_finished = false;
};
