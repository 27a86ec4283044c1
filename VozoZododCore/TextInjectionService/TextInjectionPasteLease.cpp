#include "TextInjectionPasteLease_p.h"

#include "TextInjectionDesktop_p.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

Q_LOGGING_CATEGORY(lcPasteLease, "vozozodod.injection.lease")

namespace {

// The text a snapshot holds, as its owner gave it (UTF-8); empty when none.
QByteArray textOf(const TextInjectionClipboardSnapshot &snapshot)
{
    for (const auto &[type, bytes] : snapshot.entries) {
        if (type == QLatin1String("text/plain"))
            return bytes;
    }
    return {};
}

// Whether this program holds the selection now (whatever it put there).
bool ownedHere(QClipboard::Mode mode)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

} // namespace

TextInjectionPasteLease::TextInjectionPasteLease(TextInjectionDesktop *desktop, QObject *parent)
    : QObject(parent), m_desktop(desktop)
{
    m_still.setSingleShot(true);
    m_still.setInterval(followMs);
    connect(&m_still, &QTimer::timeout, this, [this] {
        if (m_ended) {
            // Listened long enough after the paste.
            stopListening();
            return;
        }
        if (awaitingManager()) {
            // Gone, or it follows no more: the next paste does not wait for it.
            qCDebug(lcPasteLease) << "the clipboard manager did not copy what was put back";
            s_managerFollows = false;
        }
        endWhenStill();
    });
    for (Lent *lent : {&m_clipboard, &m_primary}) {
        connect(&lent->look, &QFutureWatcher<Snapshot>::finished, this, [this, lent] { onLooked(*lent); });
    }
}

TextInjectionPasteLease::~TextInjectionPasteLease()
{
    // Cancelled, or the program quits: what is still ours goes back now;
    // another owner is left alone (nobody waits for its content any more).
    if (s_listeningAfterwards == this)
        s_listeningAfterwards = nullptr;
    if (m_ended)
        return;
    for (Lent *lent : {&m_primary, &m_clipboard}) {
        if (lent->lent && holds(lent->selection))
            putEnd(*lent);
    }
}

void TextInjectionPasteLease::lend(Selection selection, QMimeData *data, const Snapshot &before, End end)
{
    Lent &lent = lentOf(selection);
    lent.lent = true;
    lent.before = before;
    lent.end = end;
    lent.ours = data;
    const quint32 beforeClient = before.owner ? m_desktop->clientOf(before.owner) : 0;
    const PutBackOrigin &earlier = s_putBackOrigins[size_t(selection)];
    lent.origin = beforeClient != 0 && beforeClient == earlier.holder ? earlier.origin : beforeClient;
    // What this lease lends is the newest: an earlier lease has nothing more to answer.
    if (s_listeningAfterwards && s_listeningAfterwards != this)
        s_listeningAfterwards->stopListening();
    // Heard from the first lend: a manager that keeps the selections in
    // step shows itself by copying what is lent into the other selection.
    if (!m_listening) {
        m_listening = true;
        connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &TextInjectionPasteLease::onChanged);
    }
    QGuiApplication::clipboard()->setMimeData(data, lent.mode);
}

void TextInjectionPasteLease::endWith(Selection selection, End end)
{
    lentOf(selection).end = end;
}

bool TextInjectionPasteLease::holds(Selection selection) const
{
    const Lent &lent = selection == Selection::primary ? m_primary : m_clipboard;
    // Qt deletes our data as soon as anyone else takes the selection.
    return lent.ours && ownedHere(lent.mode) && QGuiApplication::clipboard()->mimeData(lent.mode) == lent.ours;
}

void TextInjectionPasteLease::giveBack()
{
    if (m_givingBack)
        return;
    m_givingBack = true;
    // PRIMARY first: a manager that copies the selection to the clipboard
    // then finds the clipboard put back after its copy, or copies after
    // it and is answered while the lease watches.
    for (Lent *lent : {&m_primary, &m_clipboard}) {
        if (!lent->lent)
            continue;
        lent->watched = true;
        if (holds(lent->selection))
            putEnd(*lent);
        else
            lookAtOwner(*lent);
    }
    watchForFollowers();
    // Never from inside this call.
    QMetaObject::invokeMethod(this, &TextInjectionPasteLease::endWhenStill, Qt::QueuedConnection);
}

void TextInjectionPasteLease::putEnd(Lent &lent)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    QMimeData *data = nullptr;
    switch (lent.end) {
    case End::asRead:
        data = lent.before.toMimeData();
        if (data)
            data->setData(QLatin1String(secretHintType), QByteArrayLiteral("secret"));
        break;
    case End::givenUp:
        break;
    case End::textStays:
        if (holds(lent.selection))
            return;
        [[fallthrough]];
    case End::plainText:
        data = new QMimeData;
        data->setText(QString::fromUtf8(m_lentText));
        break;
    }
    lent.ours = data;
    if (data)
        clipboard->setMimeData(data, lent.mode);
    else
        clipboard->clear(lent.mode);
    PutBackOrigin &putBack = s_putBackOrigins[size_t(lent.selection)];
    putBack = {};
    if (lent.end == End::asRead && data && m_desktop) {
        if (const quint32 owner = m_desktop->selectionOwner(lent.selection))
            putBack = {m_desktop->clientOf(owner), lent.origin};
    }
}

QByteArray TextInjectionPasteLease::endText(const Lent &lent) const
{
    switch (lent.end) {
    case End::asRead:
        return textOf(lent.before);
    case End::givenUp:
        return {};
    case End::textStays:
    case End::plainText:
        return m_lentText;
    }
    return {};
}

void TextInjectionPasteLease::onChanged(QClipboard::Mode mode)
{
    if (!m_listening || (mode != QClipboard::Clipboard && mode != QClipboard::Selection))
        return;
    Lent &lent = mode == QClipboard::Selection ? m_primary : m_clipboard;
    if (!lent.lent || lent.looking || holds(lent.selection) || (m_givingBack && !lent.watched))
        return;
    // Cleared by us (given up, or nothing was there before): no owner is ours too.
    if (!lent.ours && m_desktop->selectionOwner(lent.selection) == 0)
        return;
    lookAtOwner(lent);
    if (m_ended && !m_primary.watched && !m_clipboard.watched)
        stopListening();
}

void TextInjectionPasteLease::lookAtOwner(Lent &lent)
{
    if (!m_desktop || m_desktop->selectionOwner(lent.selection) == 0) {
        // Emptied by someone else: nothing of ours to answer.
        lent.watched = false;
        return;
    }
    lent.looking = true;
    lent.look.setFuture(m_desktop->readSelection(lent.selection));
}

void TextInjectionPasteLease::onLooked(Lent &lent)
{
    lent.looking = false;
    const Snapshot now = lent.look.result();
    if (!m_listening)
        return;
    if (!m_givingBack) {
        // Still lent: the paste's ending decides what comes back; here
        // only whether a manager follows.
        if (m_desktop->selectionOwner(lent.selection) == now.owner && !m_lentText.isEmpty()
            && textOf(now) == m_lentText)
            sawManagerFollow(false);
        return;
    }
    if (holds(lent.selection)) {
        endWhenStill();
        return;
    }
    // Taken again while it was read: the newest owner is the one to look at.
    if (m_desktop->selectionOwner(lent.selection) != now.owner) {
        lookAtOwner(lent);
        endWhenStill();
        return;
    }
    const QByteArray text = textOf(now);
    const QByteArray mine = endText(lent);
    // What was put back, unless the same as lent (then a copy of either).
    const bool putBack = text != m_lentText
        && ((m_clipboard.lent && text == endText(m_clipboard)) || (m_primary.lent && text == endText(m_primary)));
    // Once the paste has ended, only a copy of the other selection's content counts.
    const bool following = m_ended ? isLateManagersCopy(lent, now)
                                   : !text.isEmpty()
            && (text == m_lentText || putBack || text == textOf(m_clipboard.before)
                || text == textOf(m_primary.before));
    // A late first copy is answered, but it does not make the manager one
    // whose copy later pastes wait for: it may have been a one-off.
    if (following && !m_ended)
        sawManagerFollow(putBack);
    if (!following) {
        // The user's newer copy: it stays.
        qCDebug(lcPasteLease) << "a newer copy is kept in" << int(lent.selection);
        lent.watched = false;
        // It ends the wait for a manager's copy too: the user has moved on.
        const bool awaited = awaitingManager();
        m_usersCopy = true;
        if (awaited)
            m_still.stop();
        if (m_ended)
            stopListening();
    } else if (text == mine) {
        // The manager holds what the selection is to hold: nothing to answer.
    } else if (lent.putBacks < putBacksOverAManager) {
        qCDebug(lcPasteLease) << "a clipboard manager followed the paste in" << int(lent.selection) << "- put back";
        ++lent.putBacks;
        putEnd(lent);
        watchForFollowers();
    } else {
        qCDebug(lcPasteLease) << "a clipboard manager keeps its copy in" << int(lent.selection);
        lent.watched = false;
    }
    endWhenStill();
    if (m_ended && !m_primary.watched && !m_clipboard.watched)
        stopListening();
}

bool TextInjectionPasteLease::isLateManagersCopy(const Lent &lent, const Snapshot &now) const
{
    // This program's own copy (the dictation kept on the clipboard when
    // it was not pasted) is no manager's: the app has moved on.
    if (ownedHere(lent.mode))
        return false;
    const Lent &other = &lent == &m_primary ? m_clipboard : m_primary;
    const QByteArray text = textOf(now);
    if (!other.lent || text.isEmpty() || text != endText(other))
        return false;
    // The program that offered it first offers it again: the user copied
    // their own selection (every window of a program is one client).
    return other.origin == 0 || m_desktop->clientOf(now.owner) != other.origin;
}

void TextInjectionPasteLease::sawManagerFollow(bool putBack)
{
    // A copy from one selection into the other shows only where both were
    // lent; a manager that takes over the clipboard alone is no sign.
    if (!m_clipboard.lent || !m_primary.lent)
        return;
    qCDebug(lcPasteLease) << "a clipboard manager follows" << (putBack ? "what was put back" : "what was lent");
    const bool awaited = awaitingManager();
    s_managerFollows = true;
    m_managerFollowedPutBack = m_managerFollowedPutBack || (putBack && m_givingBack);
    if (m_givingBack && awaited != awaitingManager())
        watchForFollowers();
}

void TextInjectionPasteLease::watchForFollowers()
{
    if (!m_primary.lent)
        return;
    // A manager seen following the paste copies what is put back too,
    // however late a busy desktop lets it: that copy is waited for. The
    // bound is for a manager that died or was stopped meanwhile, not a
    // guess at its speed. Otherwise, or once it copied, the watch is a
    // courtesy to a manager not seen so far.
    m_still.start(m_ended || awaitingManager() ? managerGoneMs : followMs);
}

void TextInjectionPasteLease::endWhenStill()
{
    if (m_ended || !m_givingBack || m_still.isActive() || m_clipboard.looking || m_primary.looking)
        return;
    m_ended = true;
    // A copy from one selection into the other shows only where both were lent.
    if (m_clipboard.lent && m_primary.lent && !m_usersCopy && (m_clipboard.watched || m_primary.watched)) {
        s_listeningAfterwards = this;
        m_still.start(managerGoneMs);
    } else {
        stopListening();
    }
    Q_EMIT givenBack();
}

void TextInjectionPasteLease::stopListening()
{
    m_still.stop();
    if (s_listeningAfterwards == this)
        s_listeningAfterwards = nullptr;
    if (std::exchange(m_listening, false))
        disconnect(QGuiApplication::clipboard(), &QClipboard::changed, this, &TextInjectionPasteLease::onChanged);
}
