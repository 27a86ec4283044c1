#include "TextInjectionPaste_p.h"

#include "TextInjectionDesktop_p.h"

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
    : QObject(parent), m_desktop(desktop), m_text(std::move(text)), m_preserveClipboard(preserveClipboard)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(fetchTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] { finish(Result::notTaken); });
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        restoreIfUnchanged();
        finish(Result::pasted);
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
    for (QMimeData *data : {m_ourData.data(), m_ourSelection.data()}) {
        if (data)
            static_cast<ObservedMimeData *>(data)->onRetrieve = nullptr;
    }
}

void TextInjectionPaste::start()
{
    if (!m_preserveClipboard || !m_desktop) {
        sendPaste();
        return;
    }
    // The old clipboard is read before ours replaces it, off the GUI thread:
    // its owner may have stopped answering.
    connect(&m_snapshotRead, &QFutureWatcher<TextInjectionClipboardSnapshot>::finished, this, [this] {
        m_snapshot = m_snapshotRead.result();
        sendPaste();
    });
    m_snapshotRead.setFuture(m_desktop->readClipboard());
}

bool TextInjectionPaste::lostPreviousClipboard() const
{
    return m_preserveClipboard && !m_snapshot.complete;
}

void TextInjectionPaste::sendPaste()
{
    const auto target = m_desktop ? m_desktop->pasteTarget() : std::nullopt;
    if (!target) {
        QMetaObject::invokeMethod(this, [this] { finish(Result::notSent); }, Qt::QueuedConnection);
        return;
    }
    // What the owner did not give in time can't come back: the text stays.
    m_restoreAfter = m_preserveClipboard && m_snapshot.complete;

    const auto makeData = [this, &target] {
        auto *data = new ObservedMimeData;
        data->setText(m_text);
        // Only here for the paste when the old clipboard comes back after it:
        // clipboard managers are asked not to keep it.
        if (m_restoreAfter)
            data->setData(QLatin1String(secretHintType), QByteArrayLiteral("secret"));
        if (target->isThisProgram)
            data->onRetrieve = [this] { QMetaObject::invokeMethod(this, [this] { onFetched(); }, Qt::QueuedConnection); };
        return data;
    };
    if (target->isThisProgram)
        m_desktop->watchClipboardFetches(std::nullopt, nullptr);
    else
        m_desktop->watchClipboardFetches(target->client, [this] { onFetched(); });
    QClipboard *clipboard = QGuiApplication::clipboard();
    m_ourData = makeData();
    clipboard->setMimeData(m_ourData, QClipboard::Clipboard);
    if (target->key == TextInjectionDesktop::PasteKey::shiftInsert && clipboard->supportsSelection()) {
        m_ourSelection = makeData();
        clipboard->setMimeData(m_ourSelection, QClipboard::Selection);
    }

    // The user may have moved to another window while the old clipboard was
    // read, or closed it: the key would paste elsewhere.
    if (m_windowIsThere && !m_windowIsThere()) {
        QMetaObject::invokeMethod(this, [this] { finish(Result::windowLeft); }, Qt::QueuedConnection);
        return;
    }
    if (!m_desktop->postPaste(target->key)) {
        QMetaObject::invokeMethod(this, [this] { finish(Result::notSent); }, Qt::QueuedConnection);
        return;
    }
    m_timeout.start();
}

void TextInjectionPaste::onFetched()
{
    if (m_fetched || m_finished)
        return;
    m_fetched = true;
    m_timeout.stop();
    if (!m_restoreAfter) {
        finish(Result::pasted);
        return;
    }
    m_settle.start();
}

void TextInjectionPaste::restoreIfUnchanged()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The selection was only lent to the paste: give it up if still ours.
    if (m_ourSelection && clipboard->ownsSelection() && clipboard->mimeData(QClipboard::Selection) == m_ourSelection)
        clipboard->clear(QClipboard::Selection);
    // Qt deletes our data as soon as anyone else takes the clipboard.
    if (!m_ourData || !clipboard->ownsClipboard() || clipboard->mimeData(QClipboard::Clipboard) != m_ourData)
        return;
    if (QMimeData *previous = m_snapshot.toMimeData())
        clipboard->setMimeData(previous, QClipboard::Clipboard);
    else
        clipboard->clear(QClipboard::Clipboard);
}

void TextInjectionPaste::finish(Result result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timeout.stop();
    m_settle.stop();
    stopWatching();
    Q_EMIT finished(result);
}
