#include "TextInjectionPaste_p.h"

#include "TextInjectionDesktop_p.h"

#include "RedaZav/Process/ZidiProcessIdentity.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <functional>

namespace {

// The clipboard content of one paste. When the paste goes to a window of this
// program, Qt hands the text over without the display server, so the fetch is
// seen here instead.
class ObservedMimeData final : public QMimeData
{
public:
    std::function<void()> onRetrieve;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        // Only the text is the fetch, as for another program (see
        // TextInjectionDesktop::watchClipboardFetches).
        if (onRetrieve && mimeType.startsWith(QLatin1String("text/plain")))
            onRetrieve();
        return QMimeData::retrieveData(mimeType, type);
    }
};

} // namespace

TextInjectionPaste::TextInjectionPaste(TextInjectionDesktop *desktop, QString text, bool preserveClipboard,
                                       QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_text(std::move(text))
    , m_preserveClipboard(preserveClipboard)
    , m_lease(std::make_unique<TextInjectionPasteLease>(desktop))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(fetchTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // The user copied something before the target asked for the text:
        // the target got that copy, if anything; it stays as it is.
        const Kept &pasted = m_lendsPrimary ? m_primary : m_clipboard;
        finish(m_lease->holds(pasted.selection) ? Result::notTaken : Result::usersCopyKept);
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] { finish(Result::pasted); });
    m_waitNotice.setSingleShot(true);
    m_waitNotice.setInterval(waitNoticeMs);
    connect(&m_waitNotice, &QTimer::timeout, this, [this] {
        m_toldWaiting = true;
        Q_EMIT waitingForPreviousContent(true);
    });
    for (Kept *kept : {&m_clipboard, &m_primary}) {
        connect(&kept->read, &QFutureWatcher<Snapshot>::finished, this, [this, kept] {
            kept->snapshot = kept->read.result();
            kept->reading = false;
            afterRead();
        });
    }
    connect(m_lease.get(), &TextInjectionPasteLease::givenBack, this, [this] { Q_EMIT finished(m_result); });
}

TextInjectionPaste::~TextInjectionPaste()
{
    // A finished paste has let go already (and may outlive the desktop while
    // waiting for its deferred deletion).
    if (!m_finished)
        stopWatching();
}

void TextInjectionPaste::stopWatching()
{
    if (m_desktop)
        m_desktop->watchClipboardFetches(std::nullopt, nullptr);
    for (QMimeData *data : {m_clipboard.ours.data(), m_primary.ours.data()}) {
        if (data)
            static_cast<ObservedMimeData *>(data)->onRetrieve = nullptr;
    }
}

void TextInjectionPaste::start()
{
    const auto target = m_desktop ? m_desktop->pasteTarget() : std::nullopt;
    m_lendsPrimary = target && target->key == TextInjectionDesktop::PasteKey::shiftInsert
        && QGuiApplication::clipboard()->supportsSelection();
    m_clipboard.wanted = m_preserveClipboard && m_desktop;
    m_primary.wanted = m_lendsPrimary;
    if (!m_clipboard.wanted && !m_primary.wanted) {
        sendPaste();
        return;
    }
    // Read before ours replaces it, off the GUI thread: its owner may have
    // stopped answering, or take long over a large answer.
    m_waitNotice.start();
    for (Kept *kept : {&m_clipboard, &m_primary}) {
        if (kept->wanted)
            readPrevious(*kept);
    }
}

void TextInjectionPaste::readPrevious(Kept &kept)
{
    ++kept.reads;
    kept.reading = true;
    kept.read.setFuture(m_desktop->readSelection(kept.selection));
}

void TextInjectionPaste::afterRead()
{
    // Each read's result is in once its watcher has told (a future may
    // have finished before that); the paste goes out once.
    if (m_finished || m_sent)
        return;
    for (const Kept *kept : {&m_clipboard, &m_primary}) {
        if (kept->reading)
            return;
    }
    // The reader starts again on a copy made while it reads; one made since
    // it ended shows as another owner now.
    bool newer = false;
    for (Kept *kept : {&m_clipboard, &m_primary}) {
        if (!kept->wanted || m_desktop->selectionOwner(kept->selection) == kept->snapshot.owner)
            continue;
        if (kept->reads >= newerCopyReads) {
            finishLater(Result::usersCopyKept);
            return;
        }
        newer = true;
        readPrevious(*kept);
    }
    if (newer)
        return;
    m_waitNotice.stop();
    if (std::exchange(m_toldWaiting, false))
        Q_EMIT waitingForPreviousContent(false);
    m_sent = true;
    sendPaste();
}

TextInjectionPaste::Snapshot::Loss TextInjectionPaste::clipboardLoss() const
{
    return m_clipboard.wanted ? m_clipboard.snapshot.loss : Snapshot::Loss::none;
}

TextInjectionPaste::Snapshot::Loss TextInjectionPaste::primaryLoss() const
{
    return m_primary.wanted ? m_primary.snapshot.loss : Snapshot::Loss::none;
}

void TextInjectionPaste::sendPaste()
{
    const auto target = m_desktop ? m_desktop->pasteTarget() : std::nullopt;
    if (!target) {
        finishLater(Result::notSent);
        return;
    }
    // The user may have moved to another window while the old clipboard was
    // read, or closed it: the key would paste elsewhere. Nothing is lent then.
    if (m_windowIsThere && !m_windowIsThere()) {
        finishLater(Result::windowLeft);
        return;
    }
    const auto makeData = [this, &target](const Kept &kept) {
        auto *data = new ObservedMimeData;
        data->setText(m_text);
        // Only here for the paste when what the user had comes back after
        // it (or a selection lent unread is given up): clipboard managers
        // are asked not to keep it. What the owner did not give in time
        // can't come back: the text stays.
        if (kept.end() == TextInjectionPasteLease::End::asRead || kept.end() == TextInjectionPasteLease::End::givenUp)
            data->setData(QLatin1String(TextInjectionPasteLease::secretHintType), QByteArrayLiteral("secret"));
        if (target->isThisProgram)
            data->onRetrieve = [this] { QMetaObject::invokeMethod(this, [this] { onFetched(); }, Qt::QueuedConnection); };
        return data;
    };
    if (target->isThisProgram)
        m_desktop->watchClipboardFetches(std::nullopt, nullptr);
    else
        m_desktop->watchClipboardFetches(target->client, [this] { onFetched(); });
    m_lease->setLentText(m_text.toUtf8());
    // The paste key may be another now (the user moved on: then nothing
    // is sent), or PRIMARY was read: lent for Shift+Insert.
    m_lendsPrimary = target->key == TextInjectionDesktop::PasteKey::shiftInsert
        && QGuiApplication::clipboard()->supportsSelection();
    for (Kept *kept : {&m_clipboard, &m_primary}) {
        if (kept == &m_primary && !m_lendsPrimary)
            continue;
        kept->ours = makeData(*kept);
        m_lease->lend(kept->selection, kept->ours, kept->snapshot, kept->end());
    }
    m_targetPid = m_desktop->frontmost().pid;
    if (!m_desktop->postPaste(target->key)) {
        finishLater(Result::notSent);
        return;
    }
    m_timeout.start();
}

TextInjectionPasteLease::End TextInjectionPaste::Kept::end() const
{
    using End = TextInjectionPasteLease::End;
    // The clipboard's text stays for a user who keeps no old clipboard,
    // and where not all of it was given; a selection lent unread is given up.
    if (!wanted)
        return mode == QClipboard::Selection ? End::givenUp : End::textStays;
    return snapshot.complete() ? End::asRead : End::textStays;
}

void TextInjectionPaste::onFetched()
{
    if (m_fetched || m_finished)
        return;
    m_fetched = true;
    m_timeout.stop();
    m_settle.start();
}

void TextInjectionPaste::finishLater(Result result)
{
    QMetaObject::invokeMethod(this, [this, result] { finish(result); }, Qt::QueuedConnection);
}

void TextInjectionPaste::finish(Result result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeout.stop();
    m_settle.stop();
    m_waitNotice.stop();
    stopWatching();
    if (std::exchange(m_toldWaiting, false))
        Q_EMIT waitingForPreviousContent(false);
    // Where the text did not go in, the clipboard keeps it for the user
    // to paste; PRIMARY goes back to what the user had selected.
    if (result == Result::notSent || result == Result::notTaken || result == Result::windowLeft)
        m_lease->endWith(Snapshot::Selection::clipboard, TextInjectionPasteLease::End::plainText);
    // A terminal held still (Ctrl+Z of its parent, a debugger) has the
    // Shift+Insert queued and reads PRIMARY once it goes on: giving the
    // user's selection back now would paste that into it instead of the
    // dictation, unasked. The text stays on PRIMARY for it.
    if (result == Result::notTaken && m_lendsPrimary && m_targetPid > 0
        && ZidiProcessIdentity{m_targetPid, ZidiProcessIdentity::startTicksOf(m_targetPid)}.isStopped())
        m_lease->endWith(Snapshot::Selection::primary, TextInjectionPasteLease::End::textStays);
    m_result = result;
    m_lease->giveBack();
}
