// Holds one thread of another process still, as a debugger does, until its
// standard input ends: `zidi_thread_holder <thread id>`. The thread gets no
// processor time meanwhile, the rest of its process runs on: a stalled
// thread as a test needs one. Prints "held" once the thread has stopped and
// "released" once it runs again; a holder that dies lets it go as well.
// It is held where a stalled thread would be, in its own work, not inside
// the C library (the allocator, stdio) with a lock that the rest of its
// process shares: a thread found there runs on a moment and is stopped
// again, a few thousand times at most. One waiting in the kernel (on a
// lock, in poll) is held where it waits.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Waits for `thread` to stop; the signal that stopped it, to be handed on
// when it goes on (none for the holder's own interrupt); -1 once it ended.
long waitForStop(pid_t thread)
{
    int status = 0;
    if (waitpid(thread, &status, __WALL) != thread || !WIFSTOPPED(status))
        return -1;
    return (status >> 16) == 0 ? WSTOPSIG(status) : 0;
}

// Whether the stopped thread was waiting in the kernel: on a lock, for
// input (a sound server's stream thread in poll), for time. A thread waits
// there outside the allocator's and stdio's work, holding none of their
// locks.
bool waitingInTheKernel(long call)
{
    switch (call) {
    case SYS_futex:
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6:
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
    case SYS_read:
    case SYS_recvfrom:
    case SYS_recvmsg:
    case SYS_nanosleep:
    case SYS_clock_nanosleep:
    case SYS_wait4:
        return true;
    default:
        return false;
    }
}

// Whether the stopped thread is inside the C library, where it may hold a
// lock of the allocator or of stdio, other than waiting in the kernel.
bool insideTheCLibrary(pid_t thread)
{
#if defined(__x86_64__)
    user_regs_struct registers{};
    if (ptrace(PTRACE_GETREGS, thread, nullptr, &registers) != 0)
        return false;
    if (waitingInTheKernel(long(registers.orig_rax)))
        return false;
    const std::string maps = "/proc/" + std::to_string(thread) + "/maps";
    FILE *file = std::fopen(maps.c_str(), "r");
    if (!file)
        return false;
    bool inside = false;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx", &from, &to) == 2 && registers.rip >= from && registers.rip < to) {
            const char *slash = std::strrchr(line, '/');
            inside = slash && std::strncmp(slash, "/libc.so", 8) == 0;
            break;
        }
    }
    std::fclose(file);
    return inside;
#else
    (void)thread;
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <thread id>\n", argv[0]);
        return 2;
    }
    const pid_t thread = pid_t(std::strtol(argv[1], nullptr, 10));
    if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0 || ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "cannot hold thread %d: %s\n", int(thread), std::strerror(errno));
        return 1;
    }
    // Stopped by the interrupt, or by a signal that reached the thread
    // first: that one is handed on when the thread is let go.
    long signal = waitForStop(thread);
    for (int turn = 0; signal >= 0 && turn < 5000 && insideTheCLibrary(thread); ++turn) {
        ptrace(PTRACE_CONT, thread, nullptr, reinterpret_cast<void *>(signal));
        usleep(200);
        ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr);
        signal = waitForStop(thread);
    }
    if (signal < 0) {
        std::fprintf(stderr, "thread %d ended before it stopped\n", int(thread));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);

    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    ptrace(PTRACE_DETACH, thread, nullptr, reinterpret_cast<void *>(signal));
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
