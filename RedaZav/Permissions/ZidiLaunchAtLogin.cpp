/*
 * Switches start at login on or off by writing or deleting one autostart entry, and reads that
 * entry back to tell which it is. Enabling takes the path of the running program, quotes it,
 * builds the entry text and hands it to ZidiAtomicFile. The file is the only record, so a change
 * made to it by another program shows at the next isEnabled().
 */
#include "ZidiLaunchAtLogin.h"

#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiPaths.h"

#include "ZidiBuildInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>

#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcPermissions)

namespace {

// Desktop-entry string values escape backslashes and control characters.
QString escapedStringValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString applicationName()
{
    const QString name = QCoreApplication::applicationName().trimmed();
    // A name made only of spaces counts as missing and gives way to the name set at build time.
    return name.isEmpty() ? QStringLiteral(ZIDI_APP_NAME) : name;
}

} // namespace

namespace ZidiLaunchAtLogin {

QString autostartFilePath()
{
    return ZidiPaths::configHomeDirectory() + QStringLiteral("/autostart/vozozodod.desktop");
}

QString quotedExecArgument(const QString &argument)
{
    // Two layers apply in this order: quoting for the Exec line, then string escapes over the
    // whole result. The path /opt/a$b 50% first becomes "/opt/a\$b 50%%" and then "/opt/a\\$b
    // 50%%". Swapping them would leave the backslashes added by quoting unescaped.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        // A single % would start a field code such as %f.
        if (c == u'%')
            quoted += u'%';
    }
    quoted += u'"';
    return escapedStringValue(quoted);
}

QByteArray desktopEntry(const QString &appName, const QString &executable)
{
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Version=1.0\n")
        + QStringLiteral("Name=") + escapedStringValue(appName) + u'\n'
        + QStringLiteral("Exec=") + quotedExecArgument(executable) + u'\n'
        + QStringLiteral("Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
    return entry.toUtf8();
}

bool isEnabled()
{
    QFile file(autostartFilePath());
    // A missing file, a folder or an unreadable file all mean off.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Keys count only inside the main group, so the same key under another heading has no
        // effect.
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // The first switch-off found decides, whatever follows it. The comparison is exact: "True"
        // does not hide the entry.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return sawMainGroup;
}

bool setEnabled(bool enabled)
{
    const QString path = autostartFilePath();
    if (!enabled) {
        // errno is read straight after the failed call, before anything else can overwrite it.
        // ENOENT means the entry is already gone, which is the state asked for.
        if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
            return true;
        qCWarning(lcPermissions) << "cannot remove the autostart entry" << path;
        return false;
    }

    // The path is empty when no QCoreApplication exists, and an entry without a program would be
    // useless.
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.isEmpty() || !ZidiPaths::ensureDirectory(QFileInfo(path).path()))
        return false;
    const auto written = ZidiAtomicFile::write(path, desktopEntry(applicationName(), executable), 0644);
    if (!written) {
        qCWarning(lcPermissions) << "cannot write the autostart entry:" << written.error();
        return false;
    }
    return true;
}

} // namespace ZidiLaunchAtLogin
