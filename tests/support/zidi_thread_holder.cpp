// Holds one thread of another process still, as a debugger does, until its
// standard input ends: `zidi_thread_holder <thread id>`. The thread gets no
// processor time meanwhile, the rest of its process runs on: a stalled
// thread as a test needs one. Prints "held" once the thread has stopped and
// "released" once it runs again; a holder that dies lets it go as well.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
    int status = 0;
    if (waitpid(thread, &status, __WALL) != thread || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "thread %d ended before it stopped\n", int(thread));
        return 1;
    }
    const long signal = (status >> 16) == 0 ? WSTOPSIG(status) : 0;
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
