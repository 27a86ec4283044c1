#include "ZidiProcessRunner.h"

#include "RedaZav/Process/ZidiTailBuffer_p.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

// How long a cancelled tool may take to honour SIGTERM before its group gets
// SIGKILL.
constexpr qint64 kTerminateGraceMs = 1000;
// After the tool exits, how long we keep reading pipes that something it left
// in the background still holds open.
constexpr qint64 kDrainAfterExitMs = 1000;
constexpr qsizetype kReadChunk = 256 * 1024;
// A larger pipe means fewer wake-ups for a tool that writes a lot.
constexpr int kPipeCapacity = 1 << 20;
// Reads per stream before the other stream and the exit get a look.
constexpr int kReadsPerWake = 16;

class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

struct Pipe
{
    UniqueFd read;
    UniqueFd write;
};

bool makePipe(Pipe &pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

// Number of bytes at the end of `bytes` that start a UTF-8 character whose
// remaining bytes have not arrived yet.
qsizetype incompleteUtf8Tail(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = uchar(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

// Hands one stream's output to the live callback as whole UTF-8 text.
class TextForwarder
{
public:
    void feed(const char *data, qsizetype size, const std::function<void(const QString &)> &onOutput)
    {
        m_pending.append(data, size);
        const qsizetype carry = incompleteUtf8Tail(m_pending);
        const QByteArrayView complete(m_pending.constData(), m_pending.size() - carry);
        if (!complete.isEmpty()) {
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString text = decoder.decode(complete);
            // Output that is not UTF-8 stays in the result but is not shown live.
            if (!decoder.hasError())
                onOutput(text);
        }
        m_pending.remove(0, m_pending.size() - carry);
    }

private:
    QByteArray m_pending;
};

struct Stream
{
    explicit Stream(qsizetype limit) : tail(limit) {}
    UniqueFd fd;
    ZidiTailBuffer tail;
    TextForwarder forwarder;
};

// When only the tail is kept and nobody watches live, bytes that the tail will
// never hold are dropped inside the kernel instead of being copied out.
void discardBeyondTail(Stream &stream, int devNull)
{
    int pending = 0;
    if (::ioctl(stream.fd.get(), FIONREAD, &pending) != 0 || pending <= stream.tail.limit())
        return;
    // What stays in the pipe (at least the tail) is read right after, so the
    // ring ends up holding bytes newer than the dropped ones.
    ::splice(stream.fd.get(), nullptr, devNull, nullptr, size_t(pending - stream.tail.limit()), SPLICE_F_NONBLOCK);
}

void readAvailable(Stream &stream, char *scratch, const std::function<void(const QString &)> &onOutput, int devNull)
{
    if (devNull >= 0 && stream.tail.limit() >= 0 && stream.tail.limit() <= kReadChunk)
        discardBeyondTail(stream, devNull);
    for (int round = 0; round < kReadsPerWake; ++round) {
        const ssize_t got = ::read(stream.fd.get(), scratch, size_t(kReadChunk));
        if (got > 0) {
            stream.tail.append(scratch, got);
            if (onOutput)
                stream.forwarder.feed(scratch, got, onOutput);
            if (got < kReadChunk)
                return;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        stream.fd.reset(); // end of stream, or a pipe we can no longer read
        return;
    }
}

bool hasExited(pid_t pid)
{
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so its process-group id cannot be
    // reused while we may still signal the group.
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

std::vector<QByteArray> environmentFor(const QMap<QString, QString> &overrides)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        environment.insert(it.key(), it.value());
    std::vector<QByteArray> entries;
    for (const QString &entry : environment.toStringList())
        entries.push_back(entry.toLocal8Bit());
    return entries;
}

std::vector<char *> pointersTo(std::vector<QByteArray> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (QByteArray &string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

// Runs one child; a friend of ZidiProcessCancellation.
class ZidiProcessRun
{
public:
    static ZidiExpected<ZidiProcessResult, ZidiProcessError> run(const QString &executable, const QStringList &arguments,
                                                                 const ZidiProcessOptions &options);
};

ZidiExpected<ZidiProcessResult, ZidiProcessError> ZidiProcessRun::run(const QString &executable,
                                                                       const QStringList &arguments,
                                                                       const ZidiProcessOptions &options)
{
    ZidiProcessCancellation *const token = options.cancellation.get();
    if (token && token->isCancelled())
        return zidiUnexpected(ZidiProcessError::cancelled());

    Pipe outPipe;
    Pipe errPipe;
    if (!makePipe(outPipe) || !makePipe(errPipe))
        return zidiUnexpected(ZidiProcessError::launchFailed(executable, errno));
    ::fcntl(outPipe.read.get(), F_SETPIPE_SZ, kPipeCapacity);
    UniqueFd wake;
    if (token) {
        wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake.valid())
            return zidiUnexpected(ZidiProcessError::launchFailed(executable, errno));
    }

    const QByteArray path = QFile::encodeName(executable);
    std::vector<QByteArray> argumentBytes{path};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv = pointersTo(argumentBytes);
    std::vector<QByteArray> environmentBytes;
    std::vector<char *> envp;
    if (options.environment) {
        environmentBytes = environmentFor(*options.environment);
        envp = pointersTo(environmentBytes);
    }
    const QByteArray workingDirectory = options.workingDirectory ? QFile::encodeName(*options.workingDirectory) : QByteArray();

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, outPipe.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errPipe.write.get(), STDERR_FILENO);
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.constData());
    // Descriptors some library opened without close-on-exec must not keep
    // another tool's pipes open.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    // Its own process group, so cancelling reaches whatever the tool starts;
    // default signal handling and an empty mask, whatever the caller's thread has.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(),
                                         options.environment ? envp.data() : environ);
    if (spawnError != 0)
        return zidiUnexpected(ZidiProcessError::launchFailed(executable, spawnError));
    outPipe.write.reset();
    errPipe.write.reset();

    UniqueFd exitFd(int(::syscall(SYS_pidfd_open, pid, 0)));
    QElapsedTimer clock;
    clock.start();
    bool cancelSeen = token && token->attach(pid, wake.get());
    qint64 killDeadline = cancelSeen ? kTerminateGraceMs : -1;
    bool killed = false;
    bool exited = false;
    qint64 drainDeadline = -1;
    const auto killGroup = [pid, &killed] {
        ::kill(-pid, SIGKILL);
        killed = true;
    };

    const qsizetype stdoutLimit = options.captureFullStdout ? -1 : std::max<qsizetype>(options.tailBytes, 0);
    Stream out(stdoutLimit);
    Stream err(std::max<qsizetype>(options.tailBytes, 0));
    out.fd.reset(outPipe.read.release());
    err.fd.reset(errPipe.read.release());
    const std::unique_ptr<char[]> scratch(new char[size_t(kReadChunk)]);
    UniqueFd devNull;
    if (!options.onOutput)
        devNull.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    for (;;) {
        pollfd watched[4];
        nfds_t count = 0;
        const auto watch = [&](int fd) -> int {
            if (fd < 0)
                return -1;
            watched[count] = {fd, POLLIN, 0};
            return int(count++);
        };
        const int outSlot = watch(out.fd.get());
        const int errSlot = watch(err.fd.get());
        const int exitSlot = exited ? -1 : watch(exitFd.get());
        const int wakeSlot = cancelSeen ? -1 : watch(wake.get());

        int timeout = -1;
        const qint64 now = clock.elapsed();
        if (exited) {
            timeout = int(std::max<qint64>(drainDeadline - now, 0));
        } else {
            if (cancelSeen && !killed)
                timeout = int(std::max<qint64>(killDeadline - now, 0));
            if (!exitFd.valid()) // no pidfd: look at the child now and then
                timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        }
        if (::poll(watched, count, timeout) < 0 && errno != EINTR) {
            killGroup();
            break;
        }

        if (outSlot >= 0 && watched[outSlot].revents)
            readAvailable(out, scratch.get(), options.onOutput, devNull.get());
        if (errSlot >= 0 && watched[errSlot].revents)
            readAvailable(err, scratch.get(), options.onOutput, devNull.get());
        if (wakeSlot >= 0 && watched[wakeSlot].revents) {
            cancelSeen = true;
            killDeadline = clock.elapsed() + kTerminateGraceMs;
        }
        if (!exited && (!exitFd.valid() || (exitSlot >= 0 && watched[exitSlot].revents)) && hasExited(pid)) {
            exited = true;
            drainDeadline = clock.elapsed() + kDrainAfterExitMs;
        }
        if (cancelSeen && !killed && (exited || clock.elapsed() >= killDeadline))
            killGroup(); // the leader is gone or too slow: nothing of the tool stays behind
        if (exited && ((!out.fd.valid() && !err.fd.valid()) || clock.elapsed() >= drainDeadline))
            break;
    }

    if (token)
        token->detach(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (token && token->isCancelled())
        return zidiUnexpected(ZidiProcessError::cancelled());
    return ZidiProcessResult{exitCodeOf(status), out.tail.contents(), err.tail.contents()};
}

namespace ZidiProcessRunner {

ZidiExpected<ZidiProcessResult, ZidiProcessError> run(const QString &executable, const QStringList &arguments,
                                                      const ZidiProcessOptions &options)
{
    return ZidiProcessRun::run(executable, arguments, options);
}

} // namespace ZidiProcessRunner
