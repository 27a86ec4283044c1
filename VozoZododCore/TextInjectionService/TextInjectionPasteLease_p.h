#pragma once

#include "TextInjectionClipboardSnapshot_p.h"

#include <QByteArray>
#include <QPointer>

class QMimeData;

// The clipboard a paste lends to its text, and the one place that gives it
// back, on every ending of the paste: what the user had comes back as it
// was read, unless the user (or any program) made a newer copy meanwhile,
// which stays. Once given back, the lease has nothing more to do with the
// clipboard: a copy made after that is never answered, and nothing waits
// for a clipboard manager. What is lent and what comes back carry the type
// that tells clipboard managers to leave the content alone (out of their
// history, not copied into the other selection). A lease destroyed before
// its paste ended (the paste cancelled, the program quitting) puts back at
// once what it still holds. GUI thread only.
class TextInjectionPasteLease final
{
public:
    using Snapshot = TextInjectionClipboardSnapshot;

    // The type that tells clipboard managers to keep the content out of
    // their history, and its value.
    static constexpr const char *secretHintType = "x-kde-passwordManagerHint";

    // What the clipboard holds once the lease ends.
    enum class End {
        asRead,    // what the user had, as read before the paste
        plainText, // the text, for the user to paste (it was not pasted)
        textStays, // the text as lent (not all of the old content was read, or it is not kept)
    };

    TextInjectionPasteLease() = default;
    ~TextInjectionPasteLease();
    TextInjectionPasteLease(const TextInjectionPasteLease &) = delete;
    TextInjectionPasteLease &operator=(const TextInjectionPasteLease &) = delete;

    // Puts `data` (owned by the clipboard from then on) on the clipboard,
    // `before` being what it held, read before, `text` the text lent and
    // `end` what it holds once given back.
    void lend(QMimeData *data, const QByteArray &text, const Snapshot &before, End end);
    // Changes what the clipboard holds at the end (the paste's ending decides).
    void endWith(End end) { m_end = end; }
    // Whether the clipboard still holds what this lease put there.
    bool holds() const;
    // Gives the clipboard back, if this lease still holds it. Once only.
    void giveBack();

private:
    bool m_lent = false;
    End m_end = End::textStays;
    Snapshot m_before;
    QByteArray m_text;
    QPointer<QMimeData> m_ours;
};
