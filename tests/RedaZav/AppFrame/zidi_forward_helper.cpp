// A second launch of the application, as main() does it: claim or forward,
// then report the role through the exit status (0 forwarded, 1 failed,
// 2 primary, 3 standalone).
#include "RedaZav/AppFrame/ZidiSingleInstance.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ZidiSingleInstance instance(QStringLiteral("VozoZodod"));
    switch (instance.start(QCoreApplication::arguments().mid(1))) {
    case ZidiSingleInstance::Role::forwarded:
        return 0;
    case ZidiSingleInstance::Role::failed:
        return 1;
    case ZidiSingleInstance::Role::primary:
        return 2;
    case ZidiSingleInstance::Role::standalone:
        return 3;
    }
    return 4;
}
