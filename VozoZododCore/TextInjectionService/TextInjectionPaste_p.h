#pragma once

#include "TextInjectionClipboardSnapshot_p.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QMimeData;
class TextInjectionDesktop;

// One paste of dictated text: the text goes on the clipboard (and on the
// PRIMARY selection for terminals that paste that), the target's paste key
// goes to the focused window, and once the target has fetched the text the
// previous clipboard comes back (unless someone else has changed the
// clipboard in the meantime). Text that is there only for the paste is
// marked as a secret for clipboard managers, so their history does not keep
// it. The old clipboard is read on a worker thread, and an owner that does
// not answer in time (stopped, hung) costs it: the paste goes on, and the
// text stays on the clipboard after it (lostPreviousClipboard()). Every wait
// is a timer or a worker's; nothing blocks. GUI thread only.
class TextInjectionPaste final : public QObject
{
    Q_OBJECT

public:
    // How long the target has to fetch the text after Ctrl+V.
    static constexpr int fetchTimeoutMs = 2000;
    // After the first fetch, how long the text stays for further requests of
    // the same paste (other types, large transfers) before the old clipboard returns.
    static constexpr int settleMs = 100;

    TextInjectionPaste(TextInjectionDesktop *desktop, QString text, bool preserveClipboard, QObject *parent);
    ~TextInjectionPaste() override;

    // Emits finished() later, never from inside start().
    void start();
    // The user's clipboard was to be put back but its owner did not give
    // all of it in time; known once the paste is under way.
    bool lostPreviousClipboard() const;
    // Whether the window the paste is for is still there to get the key
    // (active, and not closed): looked at right before the key is sent.
    // Any window when not given.
    void sendOnlyWhile(std::function<bool()> windowIsThere) { m_windowIsThere = std::move(windowIsThere); }

    enum class Result {
        pasted,     // the paste key was sent and the target fetched the text
        notSent,    // no target window, or the key could not be synthesised
        notTaken,   // the key was sent but nobody fetched the text in time
        windowLeft, // not sent: another window than the paste's is active, or it was closed
    };

    // The type that tells clipboard managers to keep the content out of
    // their history, and its value.
    static constexpr const char *secretHintType = "x-kde-passwordManagerHint";

Q_SIGNALS:
    // Unless pasted, the text may or may not be on the clipboard; the old
    // one is not restored.
    void finished(TextInjectionPaste::Result result);

private:
    // The text on the clipboard and the key to the target.
    void sendPaste();
    void onFetched();
    void restoreIfUnchanged();
    void finish(Result result);
    // No more word of fetches, from the display server or from our own data.
    void stopWatching();

    TextInjectionDesktop *m_desktop = nullptr;
    std::function<bool()> m_windowIsThere;
    QString m_text;
    bool m_preserveClipboard = false;
    QFutureWatcher<TextInjectionClipboardSnapshot> m_snapshotRead;
    TextInjectionClipboardSnapshot m_snapshot;
    // The old clipboard comes back after the paste.
    bool m_restoreAfter = false;
    QPointer<QMimeData> m_ourData;
    QPointer<QMimeData> m_ourSelection; // on PRIMARY, for Shift+Insert
    QTimer m_timeout;
    QTimer m_settle;
    bool m_fetched = false;
    bool m_finished = false;
};
