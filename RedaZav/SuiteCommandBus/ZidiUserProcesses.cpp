/*
 * Finds out whether the calling user runs a program of a given name by walking the numeric folders
 * under a proc root. The owner check and the name lookup go through one descriptor per folder, so
 * both concern the same process even if its number is reused meanwhile. Processes that vanish or
 * cannot be opened are skipped, and the search stops at the first match.
 */
#include "ZidiUserProcesses_p.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace {

bool isNumber(const char *text)
{
    if (!*text)
        return false;
    for (; *text; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

// The executable's base name, else the command name; empty when neither reads.
QByteArray processName(int processDir)
{
    char target[4096];
    const ssize_t length = ::readlinkat(processDir, "exe", target, sizeof target);
    if (length > 0) {
        // readlinkat adds no terminating zero, so the length is passed on.
        QByteArray path(target, length);
        // A replaced or deleted executable still names the program.
        if (path.endsWith(" (deleted)"))
            path.chop(10);
        // "/usr/bin/foo" gives "foo"; without a slash lastIndexOf returns -1 and the whole text is
        // kept.
        return path.mid(path.lastIndexOf('/') + 1);
    }
    const int commFd = ::openat(processDir, "comm", O_RDONLY | O_CLOEXEC);
    if (commFd < 0)
        return {};
    char comm[64];
    const ssize_t got = ::read(commFd, comm, sizeof comm);
    ::close(commFd);
    // The kernel ends comm with a newline, which trimmed removes.
    return got > 0 ? QByteArray(comm, got).trimmed() : QByteArray();
}

} // namespace

namespace ZidiUserProcesses {

bool anyNamed(const QString &name, const QString &procRoot)
{
    if (name.isEmpty())
        return false;
    const QByteArray wanted = name.toUtf8().toLower();
    DIR *proc = ::opendir(QFile::encodeName(procRoot).constData());
    if (!proc)
        return false;
    const uid_t me = ::getuid();
    bool found = false;
    while (!found) {
        const dirent *entry = ::readdir(proc);
        if (!entry)
            break;
        if (!isNumber(entry->d_name))
            continue;
        const int processDir = ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processDir < 0)
            continue;
        struct stat info{};
        if (::fstat(processDir, &info) == 0 && info.st_uid == me)
            found = processName(processDir).toLower() == wanted;
        ::close(processDir);
    }
    ::closedir(proc);
    return found;
}

} // namespace ZidiUserProcesses
