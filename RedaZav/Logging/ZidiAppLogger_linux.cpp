// Journal mirror and file-manager reveal for Linux desktops.
#include "RedaZav/Logging/ZidiAppLogger_p.h"

#include "RedaZav/Process/ZidiBinaryLocator.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <syslog.h>
#include <unistd.h>
#include <systemd/sd-journal.h>
#include <sys/uio.h>

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

int journalPriority(ZidiLogLevel level)
{
    switch (level) {
    case ZidiLogLevel::Debug:
        return LOG_DEBUG;
    case ZidiLogLevel::Info:
        return LOG_INFO;
    case ZidiLogLevel::Warn:
        return LOG_WARNING;
    case ZidiLogLevel::Error:
        return LOG_ERR;
    }
    return LOG_INFO;
}

iovec field(const QByteArray &bytes)
{
    return {const_cast<char *>(bytes.constData()), size_t(bytes.size())};
}

void openFolderWithXdgOpen(const QString &folder)
{
    if (const std::optional<QString> opener = ZidiBinaryLocator::locate(QStringLiteral("xdg-open")))
        QProcess::startDetached(*opener, {folder});
}

} // namespace

namespace ZidiLogPlatform {

void mirror(const QByteArray &identifier, ZidiLogLevel level, const QString &category, const QString &message)
{
    // Decided once: a failed send per line would cost more than the line.
    enum class Sink { Journal, Syslog, None };
    static const Sink sink = ::access("/run/systemd/journal/socket", W_OK) == 0 ? Sink::Journal
                             : ::access("/dev/log", W_OK) == 0                  ? Sink::Syslog
                                                                                : Sink::None;
    if (sink == Sink::None)
        return;
    if (sink == Sink::Syslog) {
        // syslog(3) keeps the identifier pointer, so each line passes it in the text.
        ::syslog(journalPriority(level) | LOG_USER, "%s: [%s] %s", identifier.constData(), category.toUtf8().constData(),
                 message.toUtf8().constData());
        return;
    }
    const QByteArray text = QByteArrayLiteral("MESSAGE=[") + category.toUtf8() + QByteArrayLiteral("] ") + message.toUtf8();
    const QByteArray priority = QByteArrayLiteral("PRIORITY=") + QByteArray::number(journalPriority(level));
    const QByteArray source = QByteArrayLiteral("SYSLOG_IDENTIFIER=") + identifier;
    static const QByteArray channel = QByteArrayLiteral("ZIDI_LOG_CATEGORY=runtime");
    const iovec fields[] = {field(text), field(priority), field(source), field(channel)};
    sd_journal_sendv(fields, int(std::size(fields)));
}

void reveal(const QString &filePath, const QString &folder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderWithXdgOpen(folder);
        return;
    }
    const bool fileExists = QFileInfo(filePath).isFile();
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       kFileManagerService,
                                                       fileExists ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    call << QStringList{QUrl::fromLocalFile(fileExists ? filePath : folder).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // No file manager on the bus (neither running nor activatable) comes back
    // as an error too, so nothing here waits for the bus. The answer is
    // handled on the application's thread, so a caller without an event loop
    // still gets the fallback.
    if (QCoreApplication *app = QCoreApplication::instance())
        watcher->moveToThread(app->thread());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError())
            openFolderWithXdgOpen(folder);
        watcher->deleteLater();
    });
}

} // namespace ZidiLogPlatform
