#include "ZidiInstanceLock.h"

#include "RedaZav/Foundation/ZidiPaths.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString errnoText(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ZidiInstanceLock::ZidiInstanceLock(const QString &folder) : m_folder(folder) {}

ZidiInstanceLock::~ZidiInstanceLock()
{
    // Closing the descriptor lets the lock go; the file stays.
    if (m_fd >= 0)
        ::close(m_fd);
}

QString ZidiInstanceLock::filePath() const
{
    return m_folder + u'/' + fileName();
}

ZidiInstanceLock::State ZidiInstanceLock::acquire()
{
    if (m_state == State::held)
        return m_state;
    if (!ZidiPaths::ensureDirectory(m_folder)) {
        m_error = QStringLiteral("cannot make the folder ") + m_folder;
        return m_state = State::unavailable;
    }
    const QByteArray path = QFile::encodeName(filePath());
    // Opened for reading only: flock() needs no more, and a descriptor open for
    // writing would keep the data folder's disk from being remounted read-only.
    int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A folder made read-only still holds the file of an earlier run, and
    // flock() needs no write access: copies there keep excluding each other.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_error = errnoText("cannot open the lock file");
        return m_state = State::unavailable;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (!busy)
            m_error = errnoText("cannot lock the lock file");
        ::close(fd);
        return m_state = busy ? State::heldElsewhere : State::unavailable;
    }
    m_fd = fd;
    m_error.clear();
    return m_state = State::held;
}
