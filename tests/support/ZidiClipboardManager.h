#pragma once

#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

// A clipboard manager as a user runs it, with its option that copies one
// selection into the other on: xfce4-clipman's "sync mouse selections"
// (PRIMARY into the clipboard) or CopyQ's "copy clipboard to primary
// selection" (which follows late on a busy machine). Each runs in a throwaway home with its settings written
// there, on a session bus of its own (xfconf and dconf, where such
// managers keep their settings, read them from the home of that bus).
class ZidiClipboardManager
{
public:
    enum class Kind { xfce4Clipman, copyq };

    explicit ZidiClipboardManager(Kind kind) : m_kind(kind) {}
    ~ZidiClipboardManager()
    {
        // Asked to quit, then made to: its bus ends with it.
        const qint64 pid = zidiReadFile(pidFile()).trimmed().toLongLong();
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        if (!m_session.waitForFinished(5000) && pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        if (!m_session.waitForFinished(10000)) {
            m_session.kill();
            m_session.waitForFinished();
        }
    }

    // The selection it copies from, and the one it copies into ("primary", "clipboard").
    QString copiesFrom() const { return m_kind == Kind::xfce4Clipman ? QStringLiteral("primary") : QStringLiteral("clipboard"); }
    QString copiesInto() const { return m_kind == Kind::xfce4Clipman ? QStringLiteral("clipboard") : QStringLiteral("primary"); }

    // False when it did not start (not installed).
    bool start()
    {
        const QString config = m_home.filePath(QStringLiteral(".config"));
        QString program;
        if (m_kind == Kind::xfce4Clipman) {
            program = QStringLiteral("xfce4-clipman");
            QDir().mkpath(config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml"));
            zidiWriteFile(config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
                          " <property name=\"plugins\" type=\"empty\">\n"
                          "  <property name=\"clipman\" type=\"empty\">\n"
                          "   <property name=\"settings\" type=\"empty\">\n"
                          "    <property name=\"add-primary-clipboard\" type=\"bool\" value=\"true\"/>\n"
                          "   </property>\n"
                          "  </property>\n"
                          " </property>\n"
                          "</channel>\n");
        } else {
            program = QStringLiteral("copyq");
            QDir().mkpath(config + QStringLiteral("/copyq"));
            zidiWriteFile(config + QStringLiteral("/copyq/copyq.conf"),
                          "[Options]\ncheck_clipboard=true\ncheck_selection=true\n"
                          "copy_clipboard=true\ncopy_selection=false\n"
                          // No tray on the test desktop: its window would come up instead.
                          "hide_main_window=true\n");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral(".cache")));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The accessibility bus is the test's: looked for on a bus of its
        // own, it holds the manager up a minute.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        environment.remove(QStringLiteral("QT_ACCESSIBILITY"));
        m_session.setProcessEnvironment(environment);
        m_session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_session.setStandardOutputFile(QProcess::nullDevice());
        // Its own id written first, so that it alone is stopped at the end
        // (its bus then ends with it).
        m_session.start(QStringLiteral("dbus-run-session"),
                        {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("echo $$ > \"$0\"; exec \"$1\""), pidFile(), program});
        return m_session.waitForStarted()
            && QTest::qWaitFor([this] { return !zidiReadFile(pidFile()).trimmed().isEmpty(); }, 10000);
    }

private:
    QString pidFile() const { return m_home.filePath(QStringLiteral("manager.pid")); }

    Kind m_kind;
    QTemporaryDir m_home;
    QProcess m_session;
};
