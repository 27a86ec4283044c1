// A copy of an application taking its data folder's lock, as main() does.
// Prints the outcome ("held", "heldElsewhere", "unavailable") on a line; with
// --hold keeps a held lock until standard input closes, and with --child it
// first starts a long "sleep" (its pid on the next line), which must not
// keep the lock once this process is gone.
#include "RedaZav/AppFrame/ZidiInstanceLock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 64;
    ZidiInstanceLock lock(arguments.at(1));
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
    if (state == ZidiInstanceLock::State::held && arguments.contains(QStringLiteral("--hold"))) {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    return state == ZidiInstanceLock::State::held ? 0 : state == ZidiInstanceLock::State::heldElsewhere ? 1 : 2;
}
