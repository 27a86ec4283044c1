#pragma once

#include "TextInjectionClipboardSnapshot_p.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

class QMimeData;
class TextInjectionDesktop;

// The selections (the clipboard, and PRIMARY for a terminal's Shift+Insert)
// a paste lends to its text, and the one place that gives them back, on
// every ending of the paste: what the user had comes back as it was read,
// unless the user made a newer copy meanwhile. A lease destroyed before
// its paste ended (the paste cancelled, the program quitting) puts back at
// once what it still holds.
//
// A clipboard manager that keeps the two selections in step copies what is
// lent or put back in one of them into the other, some time later (a poll,
// or a wait for the mouse button to be let go). Its copy offers the same
// bytes as something the lease lent or put back: that is the manager
// following this program, not a copy by the user, and the lease puts back
// over it. What is put back is marked as the lent text is, with the type
// that tells clipboard managers to leave the content alone (out of their
// history, not copied into the other selection): a manager that heeds it
// does not follow at all, and what the user had is in its history from
// when the user copied it. Once PRIMARY was lent, the lease watches on
// after its put back for a manager's copy of the selection put back
// (PRIMARY into the clipboard, or the other way), and answers it. How
// long is decided by what it has seen, not by a guess at a manager's
// speed: a manager seen following (copying what was lent, in this paste,
// or what was put back, in this one or an earlier one) copies what is put
// back too, however late a busy desktop lets it, and that copy is waited
// for (`managerGoneMs` bounds it for a manager that died or was stopped,
// which is then no longer expected). Until one was seen, and once its
// copy came, the lease watches `followMs` after its last put back, a
// courtesy to a manager not seen so far. The user's newer copy ends the
// wait. A manager that copies again each time (both selections kept the
// same, by its own rule) has the last word after `putBacksOverAManager`
// answers.
//
// A manager never seen following may still copy for the first time long
// after that watch (a busy desktop lets it run seconds late). So once
// givenBack() is emitted, the lease listens on, holding nothing up, until
// the user's newer copy, `managerGoneMs` after its last put back, or
// another lease lends: a later copy of what one selection was given back
// with into the other is answered as above, unless the program that
// offered that content first offers it again (the user copying their own
// selection; a content put back by an earlier paste came from the
// program that offered it then), or this program copied it (the app
// keeping a dictation it could not paste). Such a late copy does not
// make the manager one that later pastes wait for: it may be a one-off.
// GUI thread only; no wait blocks it.
class TextInjectionPasteLease final : public QObject
{
    Q_OBJECT

public:
    using Snapshot = TextInjectionClipboardSnapshot;
    using Selection = Snapshot::Selection;

    // The type that tells clipboard managers to keep the content out of
    // their history, and its value.
    static constexpr const char *secretHintType = "x-kde-passwordManagerHint";

    // How long the lease watches after its last put back, once PRIMARY
    // was lent, for a manager it has not seen following (a courtesy: a
    // quiet desktop's managers follow a change within 0.5 to 1.6 s).
    static constexpr int followMs = 3000;
    // How long it waits for the copy of what it put back by a manager
    // seen following: for one that died or was stopped meanwhile.
    static constexpr int managerGoneMs = 45000;
    static constexpr int putBacksOverAManager = 3;

    // What a selection holds once the lease ends.
    enum class End {
        asRead,     // what the user had, as read before the paste
        givenUp,    // nothing (lent without having been read)
        plainText,  // the text, for the user to paste (it was not pasted)
        textStays,  // the text as lent (not all of the old content was read, or it is not kept)
    };

    explicit TextInjectionPasteLease(TextInjectionDesktop *desktop, QObject *parent = nullptr);
    ~TextInjectionPasteLease() override;

    // Puts `data` (owned by the clipboard from then on) on the selection,
    // `before` being what it held, read before, and `end` what it holds
    // once given back.
    void lend(Selection selection, QMimeData *data, const Snapshot &before, End end);
    // The text lent, as others read it: a selection holding it is following this program.
    void setLentText(const QByteArray &utf8) { m_lentText = utf8; }
    // Changes what a selection holds at the end (the paste's ending decides).
    void endWith(Selection selection, End end);
    // Whether the selection still holds what this lease put there.
    bool holds(Selection selection) const;
    // Gives back every selection lent, then emits givenBack() (never from
    // inside this call). Once only.
    void giveBack();

Q_SIGNALS:
    void givenBack();

private:
    struct Lent
    {
        Lent(Selection which, QClipboard::Mode in) : selection(which), mode(in) {}
        Selection selection;
        QClipboard::Mode mode;
        bool lent = false;
        // Still watched: neither the user's newer copy nor the manager's last word.
        bool watched = false;
        End end = End::textStays;
        Snapshot before;
        QPointer<QMimeData> ours;
        // A look at another owner's content, under way.
        QFutureWatcher<Snapshot> look;
        bool looking = false;
        int putBacks = 0;
        // The program (display client) that offered `before` first; 0: none.
        quint32 origin = 0;
    };
    // Which client holds what a lease put back as read in a selection, and where that came from.
    // (Zero when none.)
    struct PutBackOrigin
    {
        quint32 holder;
        quint32 origin;
    };

    Lent &lentOf(Selection selection) { return selection == Selection::primary ? m_primary : m_clipboard; }
    // Puts the end content on the selection, as this lease's.
    void putEnd(Lent &lent);
    // Another program holds a selection once ours: its content tells whose copy it is.
    void lookAtOwner(Lent &lent);
    void onLooked(Lent &lent);
    // The bytes the selection ends with as text; empty when none.
    QByteArray endText(const Lent &lent) const;
    void onChanged(QClipboard::Mode mode);
    // Another owner offers what was lent or (`putBack`) put back, in one
    // of the two selections lent.
    void sawManagerFollow(bool putBack);
    // A manager was seen following, its copy of what was put back not yet.
    bool awaitingManager() const { return s_managerFollows && !m_managerFollowedPutBack && !m_usersCopy; }
    // (Re)starts the watch after a put back.
    void watchForFollowers();
    void endWhenStill();
    // After givenBack(): whether what another owner offers now is a
    // manager's copy of what the other selection was given back with.
    bool isLateManagersCopy(const Lent &lent, const Snapshot &now) const;
    void stopListening();

    TextInjectionDesktop *m_desktop = nullptr;
    Lent m_clipboard{Selection::clipboard, QClipboard::Clipboard};
    Lent m_primary{Selection::primary, QClipboard::Selection};
    QByteArray m_lentText;
    QTimer m_still;
    bool m_listening = false;
    // A manager followed this paste or an earlier one. The desktop's
    // clipboard manager is the same for every paste of this program, and
    // one that polls seldom sees a lend at all (it is over in a moment):
    // it shows itself by copying what an earlier paste put back.
    static inline bool s_managerFollows = false;
    bool m_managerFollowedPutBack = false;
    bool m_usersCopy = false;
    bool m_givingBack = false;
    // givenBack() was emitted; the lease may still be listening.
    bool m_ended = false;
    // The one lease listening after its paste ended: a lease that lends ends that.
    static inline TextInjectionPasteLease *s_listeningAfterwards = nullptr;
    // By selection (clipboard, primary).
    static inline std::array<PutBackOrigin, 2> s_putBackOrigins{};
};
