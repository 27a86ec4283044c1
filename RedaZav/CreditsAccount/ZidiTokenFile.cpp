#include "ZidiTokenFile_p.h"

#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTokenFile, "vozozodod.credits.tokenfile")

namespace {

// A token file is a handful of keys; anything this large is not one.
constexpr qint64 maxFileBytes = 1024 * 1024;

// An exclusive lock on the folder, held while the object lives. Locking the
// folder rather than the file survives the rename that replaces the file.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd;
};

} // namespace

namespace ZidiTokenFile {

Contents read(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isFile())
        return {State::unreadable, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {State::unreadable, {}};
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (bytes.size() > maxFileBytes)
        return {State::damaged, {}};
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return {State::damaged, {}};
    Contents contents{State::decoded, {}};
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {State::damaged, {}};
        contents.entries.insert(it.key(), it.value().toString());
    }
    return contents;
}

bool update(const QString &path, OnDamaged onDamaged, const std::function<bool(QMap<QString, QString> &)> &change)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!ZidiPaths::ensureDirectory(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    FolderLock lock(folder);

    Contents contents = read(path);
    if (contents.state == State::unreadable)
        return false;
    if (contents.state == State::damaged && onDamaged == OnDamaged::leaveAlone)
        return true;
    if (contents.state == State::damaged) {
        // Other apps' keys may be in there: keep the file rather than
        // replacing it with a map that lost them.
        const QString aside = ZidiAtomicFile::moveAside(path);
        if (aside.isEmpty())
            return false;
        qCWarning(lcTokenFile) << "kept an unreadable token file aside as" << aside;
        contents.entries.clear();
    }
    if (!change(contents.entries))
        return true;
    QJsonObject object;
    for (auto it = contents.entries.cbegin(); it != contents.entries.cend(); ++it)
        object.insert(it.key(), it.value());
    if (!ZidiAtomicFile::write(path, ZidiJson::encodePretty(object), 0600))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

} // namespace ZidiTokenFile
