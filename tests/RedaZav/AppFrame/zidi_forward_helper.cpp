// A second launch of the application, as main() does it: claim or forward,
// then report the role through the exit status (0 forwarded, 1 failed,
// 2 primary, 3 standalone, 5 failed as the running copy is stopped, 6 failed
// as it never answered).
//
// With "--serve" it is the running copy instead: it holds the name, writes
// "ready" and then "open <url>" for each link it takes, on stdout. A line
// "hold" on stdin keeps its main thread stuck (like a starved or busy copy)
// until the next line; it writes "held" then.
#include "RedaZav/AppFrame/ZidiSingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
int serve(ZidiSingleInstance &instance)
{
    if (instance.start({}) != ZidiSingleInstance::Role::primary)
        return 1;
    QObject::connect(&instance, &ZidiSingleInstance::openUrlsRequested, [](const QList<QUrl> &urls) {
        for (const QUrl &url : urls)
            std::printf("open %s\n", qPrintable(url.toString()));
        std::fflush(stdout);
    });
    instance.setReady();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QCoreApplication::quit();
            return;
        }
        if (line != "hold")
            return;
        std::printf("held\n");
        std::fflush(stdout);
        std::getline(std::cin, line);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ZidiSingleInstance instance(QStringLiteral("VozoZodod"));
    if (QCoreApplication::arguments().contains(QStringLiteral("--serve")))
        return serve(instance);
    switch (instance.start(QCoreApplication::arguments().mid(1))) {
    case ZidiSingleInstance::Role::forwarded:
        return 0;
    case ZidiSingleInstance::Role::failed:
        switch (instance.failure()) {
        case ZidiSingleInstance::Failure::ownerStopped:
            return 5;
        case ZidiSingleInstance::Failure::noAnswer:
            return 6;
        default:
            return 1;
        }
    case ZidiSingleInstance::Role::primary:
        return 2;
    case ZidiSingleInstance::Role::standalone:
        return 3;
    }
    return 4;
}
