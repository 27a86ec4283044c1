#include "ZidiBuildInfo.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ZIDI_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZIDI_APP_VERSION));
    // A menu-bar style app: closing windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
