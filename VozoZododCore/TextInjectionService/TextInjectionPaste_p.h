#pragma once

#include "TextInjectionClipboardSnapshot_p.h"
#include "TextInjectionPasteLease_p.h"

#include <QClipboard>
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

// One paste of dictated text: the text goes on the clipboard (and on the
// PRIMARY selection for terminals that paste that), the target's paste key
// goes to the focused window, and whatever way the paste ends what the user
// had there comes back, offered as its owner offered it
// (TextInjectionPasteLease; the clipboard keeps the text where the paste
// did not go in, for the user to paste it). Text that
// is there only for the paste is marked as a secret for clipboard managers,
// so their history does not keep it. What the user had is read on a worker
// thread before (the PRIMARY selection always: it is not the clipboard the
// setting keeps, but the user's selection all the same), and an owner that
// does not answer in time (stopped, hung, or still working at the longest
// wait) costs it: the paste goes on, and the text stays there after it
// (clipboardLoss(), primaryLoss()).
//
// The user's newest copy wins: a copy made while the old content is read
// is read instead (the owner is looked at again right before the text goes
// on), and one made while the text is there is never replaced by the older
// content. A copy made before the target fetched the text leaves the paste
// undone (usersCopyKept); so does a clipboard that changes again at each
// look. Every wait is a timer or a worker's; nothing blocks. GUI thread only.
class TextInjectionPaste final : public QObject
{
    Q_OBJECT

public:
    using Snapshot = TextInjectionClipboardSnapshot;

    // How long the target has to fetch the text after Ctrl+V.
    static constexpr int fetchTimeoutMs = 2000;
    // After the first fetch, how long the text stays for further requests of
    // the same paste (other types, large transfers) before the old clipboard returns.
    static constexpr int settleMs = 100;
    // How long the old content is read before waitingForPreviousContent(true)
    // says so: a quick read shows nothing.
    static constexpr int waitNoticeMs = 700;
    // How many times the old content is read again because the user copied
    // something newer, before the paste gives up.
    static constexpr int newerCopyReads = 3;

    TextInjectionPaste(TextInjectionDesktop *desktop, QString text, bool preserveClipboard, QObject *parent);
    ~TextInjectionPaste() override;

    // Emits finished() later, never from inside start().
    void start();
    // Why what the user had on the clipboard (or the PRIMARY selection)
    // was to be put back and can't be: not all of it was given in time.
    // Known once the paste is under way; Loss::none otherwise.
    Snapshot::Loss clipboardLoss() const;
    Snapshot::Loss primaryLoss() const;
    // Whether the window the paste is for is still there to get the key
    // (active, and not closed): looked at right before the key is sent.
    // Any window when not given.
    void sendOnlyWhile(std::function<bool()> windowIsThere) { m_windowIsThere = std::move(windowIsThere); }
    // Once finished: the lease, which may listen on for a clipboard
    // manager's late copy (kept by the caller for as long as it likes;
    // another paste's lend ends its listening).
    std::unique_ptr<TextInjectionPasteLease> takeLease() { return std::move(m_lease); }

    enum class Result {
        pasted,        // the paste key was sent and the target fetched the text
        notSent,       // no target window, or the key could not be synthesised
        notTaken,      // the key was sent but nobody fetched the text in time
        windowLeft,    // not sent: another window than the paste's is active, or it was closed
        usersCopyKept, // the user copied anew before the text went in: that copy is left as it is, the text not pasted
    };


Q_SIGNALS:
    // Once what was lent is given back: unless pasted (or the user's copy
    // kept), the clipboard holds the text, the old one not restored;
    // PRIMARY is given back on every ending.
    void finished(TextInjectionPaste::Result result);
    // The text waits on the old content's owner (true once the read takes
    // waitNoticeMs; false when it is over).
    void waitingForPreviousContent(bool waiting);

private:
    // What the user had in one selection, kept for after the paste.
    struct Kept
    {
        Kept(Snapshot::Selection which, QClipboard::Mode in) : selection(which), mode(in) {}
        Snapshot::Selection selection;
        QClipboard::Mode mode;
        // Read before the paste and put back after it.
        bool wanted = false;
        int reads = 0;
        bool reading = false;
        QFutureWatcher<Snapshot> read;
        Snapshot snapshot;
        QPointer<QMimeData> ours;
        // What it holds once given back.
        TextInjectionPasteLease::End end() const;
    };

    void readPrevious(Kept &kept);
    void afterRead();
    // The text on the clipboard and the key to the target.
    void sendPaste();
    void onFetched();
    void finish(Result result);
    void finishLater(Result result);
    // No more word of fetches, from the display server or from our own data.
    void stopWatching();

    TextInjectionDesktop *m_desktop = nullptr;
    std::function<bool()> m_windowIsThere;
    QString m_text;
    bool m_preserveClipboard = false;
    Kept m_clipboard{Snapshot::Selection::clipboard, QClipboard::Clipboard};
    // Lent for Shift+Insert.
    Kept m_primary{Snapshot::Selection::primary, QClipboard::Selection};
    bool m_lendsPrimary = false;
    // The process of the window the paste key went to (0: not known).
    qint64 m_targetPid = 0;
    QTimer m_waitNotice;
    bool m_toldWaiting = false;
    QTimer m_timeout;
    QTimer m_settle;
    std::unique_ptr<TextInjectionPasteLease> m_lease;
    bool m_sent = false;
    bool m_fetched = false;
    bool m_finished = false;
    Result m_result = Result::notSent;
};
