#include "TextInjectionPaste_p.h"

#include "TextInjectionDesktop_p.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <functional>

#include <unistd.h>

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
    : QObject(parent), m_desktop(desktop), m_text(std::move(text)), m_preserveClipboard(preserveClipboard && desktop)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &TextInjectionPaste::onWaitOver);
    m_waitNotice.setSingleShot(true);
    m_waitNotice.setInterval(waitNoticeMs);
    connect(&m_waitNotice, &QTimer::timeout, this, [this] {
        m_toldWaiting = true;
        Q_EMIT waitingForPreviousContent(true);
    });
    connect(&m_read, &QFutureWatcher<Snapshot>::finished, this, [this] {
        m_previous = m_read.result();
        afterRead();
    });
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
    if (m_ours)
        static_cast<ObservedMimeData *>(m_ours.data())->onRetrieve = nullptr;
}

void TextInjectionPaste::start()
{
    if (!m_preserveClipboard) {
        QMetaObject::invokeMethod(this, [this] { sendPaste(); }, Qt::QueuedConnection);
        return;
    }
    // Read before ours replaces it, off the GUI thread: its owner may have
    // stopped answering, or take long over a large answer.
    m_waitNotice.start();
    readPrevious();
}

void TextInjectionPaste::readPrevious()
{
    ++m_reads;
    m_read.setFuture(m_desktop->readSelection(Snapshot::Selection::clipboard));
}

void TextInjectionPaste::afterRead()
{
    if (m_finished || m_sent)
        return;
    // The reader starts again on a copy made while it reads; one made since
    // it ended shows as another owner now.
    if (m_desktop->selectionOwner(Snapshot::Selection::clipboard) != m_previous.owner) {
        if (m_reads >= newerCopyReads)
            finishLater(Result::usersCopyKept);
        else
            readPrevious();
        return;
    }
    m_waitNotice.stop();
    if (std::exchange(m_toldWaiting, false))
        Q_EMIT waitingForPreviousContent(false);
    sendPaste();
}

TextInjectionPaste::Snapshot::Loss TextInjectionPaste::clipboardLoss() const
{
    return m_preserveClipboard ? m_previous.loss : Snapshot::Loss::none;
}

void TextInjectionPaste::sendPaste()
{
    if (m_finished || std::exchange(m_sent, true))
        return;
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
    auto *data = new ObservedMimeData;
    data->setText(m_text);
    // Only here for the paste when what the user had comes back after it:
    // clipboard managers are asked not to keep it. What the owner did not
    // give in time can't come back: the text stays.
    if (end() == TextInjectionPasteLease::End::asRead)
        data->setData(QLatin1String(TextInjectionPasteLease::secretHintType), QByteArrayLiteral("secret"));
    if (target->isThisProgram) {
        data->onRetrieve = [this] { QMetaObject::invokeMethod(this, [this] { onFetched(); }, Qt::QueuedConnection); };
        m_desktop->watchClipboardFetches(std::nullopt, nullptr);
    } else {
        m_desktop->watchClipboardFetches(target->client, [this] { onFetched(); });
    }
    m_ours = data;
    m_lease.lend(data, m_text.toUtf8(), m_previous, end());
    if (!m_lease.holds() && m_claims++ < claimTries) {
        // Qt claims the clipboard as of the last event it handled: a copy
        // made a moment before, whose word it has not handled yet, is newer,
        // and the server refuses the claim. Once Qt has heard of it, the
        // claim takes; a copy made since the read is read first.
        stopWatching();
        m_sent = false;
        QTimer::singleShot(claimRetryMs, this, [this] { m_preserveClipboard ? afterRead() : sendPaste(); });
        return;
    }
    if (!m_desktop->postPaste()) {
        finishLater(Result::notSent);
        return;
    }
    m_targetPid = target->isThisProgram ? 0 : target->pid;
    m_displayServerPid = target->isThisProgram ? 0 : target->displayServerPid;
    m_sentAt.start();
    waitForTarget(fetchTimeoutMs);
}

void TextInjectionPaste::waitForTarget(int boundMs)
{
    // A target starved of the processor on a busy machine, or stopped for a
    // while, fetches the text late, or asks for the rest of it late: it has
    // not refused it, nor finished with it. Our own thread may be the
    // starved one, and sees the fetch only once it runs; so may the display
    // server, which hands the requests and the text over. A thread of the
    // target busy all the while with work of its own is no sign that the
    // fetch is on its way (ZidiTurnDeadline::watchProcess).
    m_wait.emplace(boundMs, std::max<qint64>(fetchCeilingMs - m_sentAt.elapsed(), 0));
    m_wait->watchProcess(m_targetPid);
    m_wait->watchProcess(m_displayServerPid);
    m_wait->watchLookingThread(qint64(::gettid()));
    m_timeout.start(int(m_wait->nextLookMs()));
}

void TextInjectionPaste::onWaitOver()
{
    if (!m_wait->hasExpired()) {
        m_timeout.start(int(m_wait->nextLookMs()));
        return;
    }
    if (m_fetched) {
        finish(Result::pasted);
        return;
    }
    // The user copied something before the target asked for the text:
    // the target got that copy, if anything; it stays as it is.
    finish(m_lease.holds() ? Result::notTaken : Result::usersCopyKept);
}

TextInjectionPasteLease::End TextInjectionPaste::end() const
{
    using End = TextInjectionPasteLease::End;
    // The clipboard's text stays for a user who keeps no old clipboard,
    // and where not all of it was given.
    return m_preserveClipboard && m_previous.complete() ? End::asRead : End::textStays;
}

void TextInjectionPaste::onFetched()
{
    if (m_fetched || m_finished)
        return;
    m_fetched = true;
    m_timeout.stop();
    waitForTarget(settleMs);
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
    if (m_wait)
        m_targetTimeCountedMs = m_wait->countedMs();
    m_waitNotice.stop();
    stopWatching();
    if (std::exchange(m_toldWaiting, false))
        Q_EMIT waitingForPreviousContent(false);
    // Where the text did not go in, the clipboard keeps it for the user
    // to paste.
    if (result == Result::notSent || result == Result::notTaken || result == Result::windowLeft)
        m_lease.endWith(TextInjectionPasteLease::End::plainText);
    m_lease.giveBack();
    Q_EMIT finished(result);
}
