#include "ZidiInstanceLock.h"

#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path replaced this often while it is being locked is being fought over;
// the next write tries again.
constexpr int maxOpenAttempts = 8;

// A mark is one short line; anything longer at its path is not one.
constexpr qint64 maxMarkBytes = 256;

QString errnoText(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The version a mark's UUID has when its first field is the taking's count
// (RFC 9562's version for a layout of one's own); builds before the count
// wrote random ones, version 4.
constexpr ushort countedVersion = 8;

// In the twelve bits after the version, which builds before lines left
// random: the UUID also holds the taking's line of counts (the second field
// and the fourth's bytes 1 to 3) and why that line began (the low two bits
// of the fourth field's byte 0). An earlier build's mark carries it by
// chance once in 4096: it then seems of a line no copy has, which costs at
// most a needless notice, never a list.
constexpr ushort linedTag = 0x1e7;
constexpr int lineBits = 40;

quint64 lineOf(const QUuid &uuid)
{
    return quint64(uuid.data2) << 24 | quint64(uuid.data4[1]) << 16 | quint64(uuid.data4[2]) << 8 | uuid.data4[3];
}

QByteArray newToken(quint32 count, quint64 line, ZidiInstanceLock::LineStart start)
{
    // Random, so a pid used again after a reboot never passes for this copy;
    // the pid is there for a person reading the file. The count and the line
    // ride in the UUID, so the line keeps the form every build reads as a
    // mark.
    QUuid uuid = QUuid::createUuid();
    uuid.data1 = count;
    uuid.data2 = ushort(line >> 24);
    uuid.data3 = ushort(countedVersion << 12 | linedTag);
    // The variant's bits (the top two) stay.
    uuid.data4[0] = uchar((uuid.data4[0] & 0xfc) | quint8(start));
    uuid.data4[1] = uchar(line >> 16);
    uuid.data4[2] = uchar(line >> 8);
    uuid.data4[3] = uchar(line);
    return uuid.toByteArray(QUuid::WithoutBraces) + " pid " + QByteArray::number(QCoreApplication::applicationPid());
}

quint64 newLine()
{
    return QRandomGenerator::system()->generate64() & ((quint64(1) << lineBits) - 1);
}

} // namespace

ZidiInstanceLock::ZidiInstanceLock(const QString &folder, std::function<void()> afterOpen)
    : m_folder(folder)
    , m_afterOpen(std::move(afterOpen))
{
}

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

QString ZidiInstanceLock::markPath() const
{
    return m_folder + u'/' + markFileName();
}

bool ZidiInstanceLock::isMark(const QByteArray &bytes)
{
    const QByteArray line = bytes.trimmed();
    const qsizetype space = line.indexOf(' ');
    if (space < 0 || QUuid::fromString(QLatin1StringView(line.first(space))).isNull())
        return false;
    const QByteArray rest = line.mid(space);
    if (!rest.startsWith(" pid ") || rest.size() == 5)
        return false;
    return std::all_of(rest.cbegin() + 5, rest.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<ZidiInstanceLock::Taking> ZidiInstanceLock::taking(const QByteArray &mark)
{
    if (!isMark(mark))
        return std::nullopt;
    const QByteArray line = mark.trimmed();
    const QUuid uuid = QUuid::fromString(QLatin1StringView(line.first(line.indexOf(' '))));
    if (uuid.data3 >> 12 != countedVersion || uuid.variant() != QUuid::DCE)
        return std::nullopt;
    Taking found;
    found.count = uuid.data1;
    if ((uuid.data3 & 0x0fff) == linedTag) {
        found.line = lineOf(uuid);
        found.start = LineStart(uuid.data4[0] & 0x03);
    }
    return found;
}

QByteArray ZidiInstanceLock::mark() const
{
    // Read without following a link or waiting on a FIFO: junk, a link to
    // a file of the user's or a pipe put there says nothing of who held
    // the folder.
    const std::optional<QByteArray> content = ZidiAtomicFile::readRegular(markPath(), maxMarkBytes);
    return content && isMark(*content) ? content->trimmed() : QByteArray();
}

bool ZidiInstanceLock::stamp()
{
    if (m_state != State::held)
        return false;
    if (mark() == m_token)
        return true;
    // Unsynced: a crash that loses it leaves the earlier holder's mark, and
    // a copy that finds another's mark only refuses to write over lists
    // that may be newer than its own. Whatever is at the path is replaced,
    // never written through: a link there may lead to a file of the user's.
    return ZidiAtomicFile::write(markPath(), m_token + '\n', 0600, ZidiAtomicFile::Durability::unsynced,
                                 ZidiAtomicFile::AtPath::replace)
        .has_value();
}

bool ZidiInstanceLock::pathNames(int fd) const
{
    struct stat opened{};
    struct stat named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(filePath()).constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

ZidiInstanceLock::State ZidiInstanceLock::acquire()
{
    if (m_state == State::held)
        return m_state;
    if (take() == State::held)
        stamp();
    return m_state;
}

ZidiInstanceLock::State ZidiInstanceLock::confirm()
{
    if (m_state == State::held && pathNames(m_fd))
        return m_state;
    return take();
}

void ZidiInstanceLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_state = State::none;
}

ZidiInstanceLock::State ZidiInstanceLock::take()
{
    // A lock on a file the path no longer names keeps nobody out: whatever
    // comes of this attempt, it is let go.
    const auto settle = [this](int fd, State state) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
        if (state == State::held) {
            m_error.clear();
            // Each taking leaves a mark of its own: a copy away for this
            // whole hold then sees that someone held the folder, though this
            // copy's earlier mark was the one it last saw. Its count is above
            // every one taken before it in its line, here or by the copy that
            // left the mark found, so a mark of that line with a lower one is
            // older data put back. Without a mark to count on, or with a
            // count that would wrap, nothing says how this taking stands to
            // the takings before it: a line of its own begins, which no copy
            // takes for older than its own (the count stays at its highest
            // rather than wrap, so builds before lines, which compare the
            // count alone, do not take it for older either).
            m_markFound = mark();
            const std::optional<Taking> found = taking(m_markFound);
            const quint32 highest = std::max(found ? found->count : 0, m_count);
            const LineStart start = highest == std::numeric_limits<quint32>::max() ? LineStart::countWouldWrap
                : !found                                                           ? LineStart::noCountFound
                : !found->line                                                     ? LineStart::countWithoutLine
                                                                                   : LineStart::countedOn;
            m_count = start == LineStart::countWouldWrap ? highest : highest + 1;
            m_token = newToken(m_count, start == LineStart::countedOn ? *found->line : newLine(), start);
        }
        return m_state = state;
    };
    if (!ZidiPaths::ensureDirectory(m_folder)) {
        m_error = QStringLiteral("cannot make the folder ") + m_folder;
        return settle(-1, State::unavailable);
    }
    const QByteArray path = QFile::encodeName(filePath());
    for (int attempt = 0; attempt < maxOpenAttempts; ++attempt) {
        // Opened for reading only: flock() needs no more, and a descriptor
        // open for writing would keep the data folder's disk from being
        // remounted read-only.
        // O_NONBLOCK: a FIFO at the path would wait for a writer, here on
        // the GUI thread or under the gate's lock.
        constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        int fd = ::open(path.constData(), flags | O_CREAT, 0600);
        // A folder made read-only still holds the file of an earlier run, and
        // flock() needs no write access: copies there keep excluding each other.
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path.constData(), flags);
        if (fd < 0) {
            m_error = errnoText("cannot open the lock file");
            return settle(-1, State::unavailable);
        }
        // Only a file of our own excludes the other copies: a FIFO or a
        // device is the same trouble as a link in its place.
        struct stat opened{};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            m_error = QStringLiteral("cannot use the lock file: it is not a regular file");
            return settle(-1, State::unavailable);
        }
        if (m_afterOpen)
            m_afterOpen();
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const bool busy = errno == EWOULDBLOCK;
            if (!busy)
                m_error = errnoText("cannot lock the lock file");
            ::close(fd);
            return settle(-1, busy ? State::heldElsewhere : State::unavailable);
        }
        // Removed or replaced between the open and the lock (a holder that
        // made it again, someone tidying up): the next copy would lock the
        // file the path names now, beside this one.
        if (pathNames(fd))
            return settle(fd, State::held);
        ::close(fd);
    }
    m_error = QStringLiteral("the lock file was replaced each time it was locked");
    return settle(-1, State::unavailable);
}
