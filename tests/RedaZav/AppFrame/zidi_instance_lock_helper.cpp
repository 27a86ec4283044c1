// A copy of an application taking its data folder's lock, as main() does.
// Prints the outcome ("held", "heldElsewhere", "unavailable") on a line; with
// --hold keeps a held lock until standard input closes, and with --child it
// first starts a long "sleep" (its pid on the next line), which must not
// keep the lock once this process is gone. With --replace-after-open the
// lock file is replaced by another between its first open and its lock, as
// a copy making it again would. With --gate it then writes as the
// application does, whatever the outcome: each line "write" on standard
// input asks the data folder's gate and prints "yes" or "no", and "told"
// is printed when the gate finds the lock another copy's ("told: changed
// meanwhile" when it took the lock back after another copy held it; then it
// writes "own-items" in the folder if the gate lets it, as the application
// adds what it made meanwhile, and says ", added its own"; with
// --nothing-own it has nothing of its own to add); --watch answers
// from an event loop, so the gate also watches the folder meanwhile. The
// gate's clock is a fake one: "tick" moves it on by the gate's retry
// interval and prints "ticked".
#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/AppFrame/ZidiInstanceLock.h"

#include "tests/support/ZidiFakeClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Puts a new file at the lock file's path, in one step.
void replaceFile(const QString &path)
{
    const QString fresh = path + QStringLiteral(".fresh");
    QFile file(fresh);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData());
}

// Answers one line of standard input.
void answer(const std::string &line, const QString &folder, ZidiFakeClock &clock)
{
    if (line == "tick") {
        clock.advance(ZidiDataFolderGate::retrySeconds);
        QCoreApplication::processEvents();
        say("ticked");
    } else if (line == "write") {
        const bool allowed = ZidiDataFolderGate::mayWrite(folder + QStringLiteral("/history.json"));
        // The gate's news of another holder is queued: delivered before the answer.
        QCoreApplication::processEvents();
        say(allowed ? "yes" : "no");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 64;
    const QString folder = arguments.at(1);
    bool replaced = false;
    std::function<void()> afterOpen;
    if (arguments.contains(QStringLiteral("--replace-after-open"))) {
        afterOpen = [&replaced, folder] {
            if (!std::exchange(replaced, true))
                replaceFile(folder + u'/' + ZidiInstanceLock::fileName());
        };
    }
    ZidiInstanceLock lock(folder, afterOpen);
    const ZidiInstanceLock::State state = lock.acquire();
    const char *name = state == ZidiInstanceLock::State::held            ? "held"
                       : state == ZidiInstanceLock::State::heldElsewhere ? "heldElsewhere"
                                                                         : "unavailable";
    std::printf("%s\n", name);
    if (state == ZidiInstanceLock::State::held && arguments.contains(QStringLiteral("--child"))) {
        qint64 pid = 0;
        if (!QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("600")}, QString(), &pid))
            return 65;
        std::printf("%lld\n", static_cast<long long>(pid));
    }
    std::fflush(stdout);
    if (arguments.contains(QStringLiteral("--gate"))) {
        ZidiFakeClock clock;
        const bool nothingOwn = arguments.contains(QStringLiteral("--nothing-own"));
        ZidiDataFolderGate gate(
            lock,
            [&folder, nothingOwn] {
                // As the application adds what it made meanwhile: only
                // where the gate still lets it write.
                bool adds = false;
                ZidiDataFolderGate::whileAddingOwn([&folder, &adds, nothingOwn] {
                    if (nothingOwn)
                        return;
                    QFile own(folder + QStringLiteral("/own-items"));
                    adds = ZidiDataFolderGate::mayWrite(own.fileName()) && own.open(QIODevice::WriteOnly)
                        && own.write("added while held\n") > 0;
                });
                // Anything else, as a retried save of a whole list, is refused.
                if (ZidiDataFolderGate::mayWrite(folder + QStringLiteral("/history.json")))
                    say("wrote a list");
                const bool changed = ZidiDataFolderGate::refusal() == ZidiDataFolderGate::Refusal::changedMeanwhile;
                say(!changed ? "told" : adds ? "told: changed meanwhile, added its own" : "told: changed meanwhile");
            },
            clock);
        if (!arguments.contains(QStringLiteral("--watch"))) {
            for (std::string line; std::getline(std::cin, line);)
                answer(line, folder, clock);
            return 0;
        }
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        std::string pending;
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                QCoreApplication::quit();
                return;
            }
            pending.append(buffer, std::size_t(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                answer(pending.substr(0, end), folder, clock);
        });
        return QCoreApplication::exec();
    }
    if (state == ZidiInstanceLock::State::held && arguments.contains(QStringLiteral("--hold"))) {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    return state == ZidiInstanceLock::State::held ? 0 : state == ZidiInstanceLock::State::heldElsewhere ? 1 : 2;
}
