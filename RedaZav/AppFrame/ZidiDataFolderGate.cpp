#include "ZidiDataFolderGate.h"

#include "RedaZav/AppFrame/ZidiInstanceLock.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QObject>

#include <mutex>

Q_LOGGING_CATEGORY(lcDataFolderGate, "vozozodod.datafolder")

namespace {

// Guards the installed gate and its lock. Never held while calling out to
// anything that writes or logs through the application's logger: the logger
// asks the gate itself.
std::mutex s_mutex;
ZidiDataFolderGate *s_gate = nullptr;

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
    // A lock file removed while held is made again at once, before a copy
    // launching meanwhile could take a new one: every removal or rename in
    // the folder wakes the watcher.
    m_watcher = new QFileSystemWatcher(m_context.get());
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_context.get(), [this] {
        const std::lock_guard guard(s_mutex);
        if (m_lock.state() == ZidiInstanceLock::State::held)
            allowsLocked();
    });
    const std::lock_guard guard(s_mutex);
    Q_ASSERT(!s_gate);
    s_gate = this;
    if (m_lock.state() == ZidiInstanceLock::State::held) {
        m_watching = true;
        watchFolder();
        // A removal before the watch began is not reported by it.
        allowsLocked();
    } else {
        retryUntilHeld();
    }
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
    return !s_gate || !inside(path, s_gate->m_folder) || s_gate->allowsLocked();
}

bool ZidiDataFolderGate::allowsLocked()
{
    if (m_refused)
        return false;
    const ZidiInstanceLock::State before = m_lock.state();
    const ZidiInstanceLock::State state = m_lock.confirm();
    switch (state) {
    case ZidiInstanceLock::State::held:
        if (before != state)
            qCInfo(lcDataFolderGate).noquote() << "took the data folder's lock:" << m_lock.filePath();
        if (!m_watching) {
            m_watching = true;
            QMetaObject::invokeMethod(m_context.get(), [this] { watchFolder(); }, Qt::QueuedConnection);
        }
        return true;
    case ZidiInstanceLock::State::heldElsewhere:
        // Its lists on disk are the other copy's now: anything written from
        // here would put back what this copy loaded over them.
        m_refused = true;
        qCWarning(lcDataFolderGate).noquote() << "another copy holds the data folder; writing nothing there";
        if (m_onHeldElsewhere)
            QMetaObject::invokeMethod(m_context.get(), m_onHeldElsewhere, Qt::QueuedConnection);
        return false;
    case ZidiInstanceLock::State::none:
    case ZidiInstanceLock::State::unavailable:
        if (before != state)
            qCWarning(lcDataFolderGate).noquote()
                << "not writing in the data folder without its lock:" << m_lock.error();
        return false;
    }
    return false;
}

void ZidiDataFolderGate::retryUntilHeld()
{
    m_retry = m_clock.schedule(
        retrySeconds, m_context.get(),
        [this] {
            const std::lock_guard guard(s_mutex);
            allowsLocked();
            // Held, or another copy's for good: nothing more to try.
            if (m_refused || m_lock.state() == ZidiInstanceLock::State::held)
                m_retry.reset();
        },
        true);
}

void ZidiDataFolderGate::watchFolder()
{
    if (!m_watcher->directories().contains(m_folder))
        m_watcher->addPath(m_folder);
}
