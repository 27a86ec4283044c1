#include "ZidiDataFolderGate.h"

#include "RedaZav/AppFrame/ZidiInstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QObject>

#include <map>
#include <mutex>

Q_LOGGING_CATEGORY(lcDataFolderGate, "vozozodod.datafolder")

namespace {

// Guards the installed gate and its lock. Never held while calling out to
// anything that writes or logs through the application's logger: the logger
// asks the gate itself.
std::mutex s_mutex;
ZidiDataFolderGate *s_gate = nullptr;
// Set while whileAddingOwn() runs its work: only there may a copy that
// found another copy's mark write, the lock still held.
thread_local bool t_addingOwn = false;

// The taken-lock listeners. Never destroyed: a logger may take itself off
// as the process ends.
struct Listeners
{
    // Held also while one runs, so that a listener taken off is not running
    // any more. Never taken under s_mutex.
    std::recursive_mutex mutex;
    std::map<int, std::function<void()>> callbacks;
    int next = 1;
};

Listeners &listeners()
{
    static auto *const all = new Listeners;
    return *all;
}

bool inside(const QString &path, const QString &folder)
{
    const QString cleaned = QDir::cleanPath(path);
    return cleaned == folder || cleaned.startsWith(folder + u'/');
}

} // namespace

ZidiDataFolderGate::ZidiDataFolderGate(ZidiInstanceLock &lock, std::function<void()> onHeldElsewhere,
                                       ZidiTimerSource &clock)
    : m_lock(lock)
    , m_folder(QDir::cleanPath(lock.folder()))
    , m_onHeldElsewhere(std::move(onHeldElsewhere))
    , m_context(std::make_unique<QObject>())
    , m_clock(clock)
{
    // Every change in the folder is a moment to look at the lock: a lock
    // file removed while held is made again at once, before a copy
    // launching meanwhile could take a new one; one turned into a link or a
    // folder is let go of at once; and without the lock, the trouble cleared
    // or another copy's lock file or lists appearing are seen as they
    // happen.
    m_watcher = new QFileSystemWatcher(m_context.get());
    const auto look = [this] {
        {
            const std::lock_guard guard(s_mutex);
            allowsLocked();
        }
        watchFolder();
    };
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_context.get(), look);
    // The folder's watch is not told when a file's content changes: the
    // mark's own watch is, so that a holder writes its mark again at once.
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, m_context.get(), look);
    watchFolder();
    {
        const std::lock_guard guard(s_mutex);
        Q_ASSERT(!s_gate);
        s_gate = this;
        if (m_lock.state() == ZidiInstanceLock::State::held) {
            // acquire() stamped already, unless the folder was read-only:
            // the lists loaded then go with the mark that is there.
            m_markWhenTaken = m_lock.markFound();
            noteKnown(m_markWhenTaken);
            m_stamped = stampOwn();
            // A removal before the watch began is not reported by it.
            allowsLocked();
            return;
        }
        // The lists this copy loads are the ones the copy that left this
        // mark wrote.
        m_markWithoutLock = m_lock.mark();
    }
    retryUntilHeld();
}

ZidiDataFolderGate::~ZidiDataFolderGate()
{
    const std::lock_guard guard(s_mutex);
    if (s_gate == this)
        s_gate = nullptr;
}

bool ZidiDataFolderGate::mayWrite(const QString &path)
{
    const std::lock_guard guard(s_mutex);
    if (!s_gate || !inside(path, s_gate->m_folder) || s_gate->allowsLocked())
        return true;
    if (!t_addingOwn || s_gate->m_refusal != Refusal::changedMeanwhile
        || s_gate->m_lock.state() != ZidiInstanceLock::State::held)
        return false;
    // The mark names the last copy that wrote the lists: this copy's goes
    // there before its first item, so that the copy whose mark it found,
    // taking the lock back, joins these items by id rather than writing its
    // own lists over them. A copy that finds nothing of its own to add
    // leaves the other's mark as it is.
    if (!s_gate->m_stamped)
        s_gate->m_stamped = s_gate->stampOwn();
    return s_gate->m_stamped;
}

ZidiDataFolderGate::Refusal ZidiDataFolderGate::refusal()
{
    const std::lock_guard guard(s_mutex);
    return s_gate ? s_gate->m_refusal : Refusal::none;
}

int ZidiDataFolderGate::addTakenListener(std::function<void()> callback)
{
    Listeners &all = listeners();
    const std::lock_guard guard(all.mutex);
    const int id = all.next++;
    all.callbacks.emplace(id, std::move(callback));
    return id;
}

void ZidiDataFolderGate::removeTakenListener(int id)
{
    Listeners &all = listeners();
    const std::lock_guard guard(all.mutex);
    all.callbacks.erase(id);
}

void ZidiDataFolderGate::tellTaken()
{
    Listeners &all = listeners();
    const std::lock_guard guard(all.mutex);
    // A copy: a listener may take itself off.
    const std::map<int, std::function<void()>> callbacks = all.callbacks;
    for (const auto &[id, callback] : callbacks) {
        if (all.callbacks.contains(id))
            callback();
    }
}

bool ZidiDataFolderGate::allowsLocked()
{
    if (m_refusal != Refusal::none)
        return false;
    const ZidiInstanceLock::State before = m_lock.state();
    const QByteArray takingBefore = m_lock.token();
    const ZidiInstanceLock::State state = m_lock.confirm();
    const bool heldThroughout =
        before == ZidiInstanceLock::State::held && state == before && m_lock.token() == takingBefore;
    if (heldThroughout) {
        // No other copy can have held the folder while this one did: a mark
        // changed under it (a backup put back, junk written there, a link or
        // a pipe put in its place) is no other copy's, and is made this
        // copy's again before a loss could make it look like one. A folder
        // read-only when the lock was taken may take the mark now.
        if (!m_stamped || m_lock.mark() != m_lock.token()) {
            m_stamped = stampOwn();
            if (m_stamped)
                QMetaObject::invokeMethod(m_context.get(), [this] { watchFolder(); }, Qt::QueuedConnection);
        }
        return true;
    }
    if (before == ZidiInstanceLock::State::held) {
        // Lost while running (and maybe taken again already, on a lock file
        // made meanwhile): from here on as a copy that never had it, whose
        // lists are the ones written under the mark it left. Another copy
        // may have taken the lock and left its mark in between.
        m_markWithoutLock = m_stamped ? takingBefore : m_markWhenTaken;
        m_stamped = false;
    }
    switch (state) {
    case ZidiInstanceLock::State::held:
        if (m_markWithoutLock) {
            // Only a mark that another copy left since means that it held
            // the lock and may have written its lists: no file time, size or
            // entry of the folder says so (this copy's own files, a backup
            // tool's touch, an export saved there change them too). A mark
            // gone, junk in its place, a mark this copy left or found at an
            // earlier taking, or one older than this copy's lists (a backup
            // put back, by cp or tar) is no other copy's; but a mark gone or
            // junk where this copy's lists went with another copy's mark,
            // never its own, says nothing of who wrote since. Each taking
            // leaves a new mark, so a copy that held the lock before, and
            // again while this one was away, is seen too.
            const QByteArray found = m_lock.markFound();
            // Why another copy may have written the lists since this copy's
            // were, when nothing proves otherwise.
            std::optional<QString> another;
            if (!found.isEmpty() && found != *m_markWithoutLock && !m_knownMarks.contains(found)) {
                const Dating dating = date(found);
                if (dating.older)
                    report(QtInfoMsg, QStringLiteral("the data folder's mark is older than this copy's (%1): put "
                                                     "back from a backup, not another copy's")
                                          .arg(dating.why));
                else
                    another = dating.why;
            } else if (found.isEmpty() && !m_markWithoutLock->isEmpty() && !m_knownMarks.contains(*m_markWithoutLock)) {
                // This copy never held the lock, and its lists went with
                // another copy's mark: that copy, or any other, may have
                // taken the lock and written since, and no mark says
                // whether one did.
                another = QStringLiteral("no mark is beside the lock, and the lists this copy loaded went with "
                                         "another copy's, which may have written since");
            }
            if (another) {
                // Another copy may have held the lock while this one lacked
                // it, stored its lists and ended: this copy's would go back
                // over them. The lock stays held until the callback has
                // added what this copy made meanwhile to them, so no copy
                // writes beside it.
                m_refusal = Refusal::changedMeanwhile;
                report(QtWarningMsg,
                       QStringLiteral("another copy held the data folder while this copy lacked its lock, as far as "
                                      "this copy can tell (%1); writing nothing there but what this copy made "
                                      "meanwhile")
                           .arg(*another));
                QMetaObject::invokeMethod(m_context.get(), [this] { addOwnThenLetGo(); }, Qt::QueuedConnection);
                return false;
            }
        }
        m_markWhenTaken = m_lock.markFound();
        noteKnown(m_markWhenTaken);
        m_stamped = stampOwn();
        m_markWithoutLock.reset();
        qCInfo(lcDataFolderGate).noquote() << "took the data folder's lock:" << m_lock.filePath();
        // The folder may have been made just now, and the mark is a new file.
        QMetaObject::invokeMethod(m_context.get(), [this] { watchFolder(); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(m_context.get(), &ZidiDataFolderGate::tellTaken, Qt::QueuedConnection);
        return true;
    case ZidiInstanceLock::State::heldElsewhere:
        // Its lists on disk are the other copy's now: anything written from
        // here would put back what this copy loaded over them.
        m_refusal = Refusal::heldElsewhere;
        qCWarning(lcDataFolderGate).noquote() << "another copy holds the data folder; writing nothing there";
        if (m_onHeldElsewhere)
            QMetaObject::invokeMethod(m_context.get(), m_onHeldElsewhere, Qt::QueuedConnection);
        return false;
    case ZidiInstanceLock::State::none:
    case ZidiInstanceLock::State::unavailable:
        if (before == ZidiInstanceLock::State::held) {
            QMetaObject::invokeMethod(
                m_context.get(),
                [this] {
                    {
                        const std::lock_guard guard(s_mutex);
                        if (m_refusal != Refusal::none || m_lock.state() == ZidiInstanceLock::State::held)
                            return;
                    }
                    retryUntilHeld();
                },
                Qt::QueuedConnection);
        }
        if (before != state)
            qCWarning(lcDataFolderGate).noquote()
                << "not writing in the data folder without its lock:" << m_lock.error();
        return false;
    }
    return false;
}

bool ZidiDataFolderGate::stampOwn()
{
    if (!m_lock.stamp())
        return false;
    noteKnown(m_lock.token());
    if (const std::optional<ZidiInstanceLock::Taking> own = ZidiInstanceLock::taking(m_lock.token()); own && own->line) {
        quint32 &highest = m_listsCounts[*own->line];
        highest = std::max(highest, own->count);
    }
    return true;
}

void ZidiDataFolderGate::noteKnown(const QByteArray &mark)
{
    if (!mark.isEmpty())
        m_knownMarks.insert(mark);
}

ZidiDataFolderGate::Dating ZidiDataFolderGate::date(const QByteArray &found) const
{
    // Every taking counts one up in the line of the mark it found, so
    // whoever took the lock after this copy's lists were written, counting
    // on from them, left a higher count; a lower one of that line was there
    // before them and has been put back (a backup restored, its lock file
    // made anew or not), unless this copy knows another mark of that count
    // there (a taking that counted on from a mark put back). Nothing else
    // proves age: the same count from
    // another taking, a count of another line (its taking found no mark to
    // count on, or its count would have wrapped, and began a line of its
    // own), or a mark of a build before lines or before the count are
    // counted as another copy's.
    using Start = ZidiInstanceLock::LineStart;
    const std::optional<ZidiInstanceLock::Taking> taking = ZidiInstanceLock::taking(found);
    if (!taking)
        return {false, QStringLiteral("it has no count: a build before the count left it")};
    if (!taking->line)
        return {false, QStringLiteral("its count is of no line: a build before lines left it")};
    QHash<quint64, quint32> lists = m_listsCounts;
    if (const std::optional<ZidiInstanceLock::Taking> without =
            ZidiInstanceLock::taking(m_markWithoutLock.value_or(QByteArray()));
        without && without->line) {
        quint32 &highest = lists[*without->line];
        highest = std::max(highest, without->count);
    }
    const auto own = lists.constFind(*taking->line);
    if (own == lists.constEnd()) {
        switch (taking->start) {
        case Start::noCountFound:
            return {false, QStringLiteral("the copy that left it found no mark with a count beside the lock, so "
                                          "its count began anew and says nothing of age")};
        case Start::countWithoutLine:
            return {false, QStringLiteral("the copy that left it counted on from a build's before lines, so its "
                                          "count says nothing of age")};
        case Start::countWouldWrap:
            return {false, QStringLiteral("the count of the copy that left it would have wrapped, so its count "
                                          "says nothing of age")};
        case Start::countedOn:
            break;
        }
        return {false, QStringLiteral("its count is of another line than this copy's")};
    }
    if (taking->count < *own) {
        // Two takings of one count in one line: the later counted on from a
        // mark put back, and may have written after this copy's lists were.
        for (const QByteArray &known : m_knownMarks) {
            const std::optional<ZidiInstanceLock::Taking> other = ZidiInstanceLock::taking(known);
            if (other && other->line == taking->line && other->count == taking->count)
                return {false, QStringLiteral("this copy knows another mark of its count %1 in its line, so it was "
                                              "counted on from a mark put back")
                                   .arg(taking->count)};
        }
        return {true, QStringLiteral("its count %1 is below this copy's %2, in the same line").arg(taking->count).arg(*own)};
    }
    return {false, QStringLiteral("its count %1 is not below this copy's %2").arg(taking->count).arg(*own)};
}

void ZidiDataFolderGate::report(QtMsgType type, const QString &message)
{
    if (type == QtWarningMsg)
        qCWarning(lcDataFolderGate).noquote() << message;
    else
        qCInfo(lcDataFolderGate).noquote() << message;
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, type, message] {
            if (m_log)
                m_log(type, message);
        },
        Qt::QueuedConnection);
}

void ZidiDataFolderGate::addOwnThenLetGo()
{
    if (m_onHeldElsewhere)
        m_onHeldElsewhere();
    const std::lock_guard guard(s_mutex);
    m_lock.release();
}

bool ZidiDataFolderGate::whileAddingOwn(const std::function<void()> &work)
{
    {
        const std::lock_guard guard(s_mutex);
        if (!s_gate || s_gate->m_refusal != Refusal::changedMeanwhile
            || s_gate->m_lock.state() != ZidiInstanceLock::State::held)
            return false;
    }
    // Not under the mutex: the work writes, and asks mayWrite().
    t_addingOwn = true;
    work();
    t_addingOwn = false;
    return true;
}

void ZidiDataFolderGate::retryUntilHeld()
{
    // Nothing runs while the lock is held: a healthy copy does not wake up
    // for it.
    m_retry = m_clock.schedule(
        retrySeconds, m_context.get(),
        [this] {
            const std::lock_guard guard(s_mutex);
            allowsLocked();
            // Held, or another copy's for good: nothing more to try.
            if (m_refusal != Refusal::none || m_lock.state() == ZidiInstanceLock::State::held)
                m_retry.reset();
        },
        true);
}

void ZidiDataFolderGate::watchFolder()
{
    if (!m_watcher->directories().contains(m_folder) && QFileInfo(m_folder).isDir())
        m_watcher->addPath(m_folder);
    // Each stamp puts a new file there; the watch of the one it replaced
    // is gone. Only a regular file is watched: nothing at the path is opened.
    const QString mark = m_lock.markPath();
    const QFileInfo markInfo(mark);
    if (!m_watcher->files().contains(mark) && markInfo.isFile() && !markInfo.isSymLink())
        m_watcher->addPath(mark);
}
