#pragma once

#include "tests/support/ZidiClipboardFixtures.h"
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
// (PRIMARY into the clipboard), CopyQ's "copy clipboard to primary
// selection" (which follows late on a busy machine) or Diodon's
// "synchronize clipboards" (both ways: the two always hold the same). Each runs in a throwaway home with its settings written
// there, on a session bus of its own (xfconf and dconf, where such
// managers keep their settings, read them from the home of that bus).
class ZidiClipboardManager
{
public:
    enum class Kind { xfce4Clipman, copyq, diodon };

    explicit ZidiClipboardManager(Kind kind) : m_kind(kind) {}
    ~ZidiClipboardManager()
    {
        // Asked to quit, then made to: its bus ends with it.
        const qint64 pid = zidiReadFile(pidFile()).trimmed().toLongLong();
        if (pid > 0) {
            ::kill(pid_t(pid), SIGCONT);
            ::kill(pid_t(pid), SIGTERM);
        }
        if (!m_session.waitForFinished(5000) && pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        if (!m_session.waitForFinished(10000)) {
            m_session.kill();
            m_session.waitForFinished();
        }
        m_tray.kill();
        m_tray.waitForFinished();
    }

    // The selection it copies from, and the one it copies into ("primary", "clipboard").
    QString copiesFrom() const { return m_kind == Kind::copyq ? QStringLiteral("clipboard") : QStringLiteral("primary"); }
    QString copiesInto() const { return m_kind == Kind::copyq ? QStringLiteral("primary") : QStringLiteral("clipboard"); }
    // Whether it copies the other way too.
    bool copiesBothWays() const { return m_kind == Kind::diodon; }

    // Holds the manager still, as a busy machine may for seconds, or lets
    // it go on; false when it is not running.
    bool hold(bool still) const
    {
        const qint64 pid = zidiReadFile(pidFile()).trimmed().toLongLong();
        return pid > 0 && ::kill(pid_t(pid), still ? SIGSTOP : SIGCONT) == 0;
    }

    // False when it or its tray did not start (not installed).
    bool start()
    {
        // A tray for its icon, as a user's desktop has: xfce4-clipman
        // quits a minute after it starts where it finds none.
        m_tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tray.setStandardOutputFile(QProcess::nullDevice());
        m_tray.start(QStringLiteral("trayer"), {});
        if (!m_tray.waitForStarted())
            return false;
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
        } else if (m_kind == Kind::diodon) {
            program = QStringLiteral("diodon");
            // Its settings from a file, and its history's database where it can make it.
            QDir().mkpath(config + QStringLiteral("/glib-2.0/settings"));
            zidiWriteFile(config + QStringLiteral("/glib-2.0/settings/keyfile"),
                          "[net/launchpad/diodon/clipboard]\nuse-primary=true\nsynchronize-clipboards=true\n");
            QDir().mkpath(m_home.filePath(QStringLiteral(".local/share/zeitgeist")));
            QDir().mkpath(m_home.filePath(QStringLiteral(".cache")));
        } else {
            program = QStringLiteral("copyq");
            QDir().mkpath(config + QStringLiteral("/copyq"));
            zidiWriteFile(config + QStringLiteral("/copyq/copyq.conf"),
                          "[Options]\ncheck_clipboard=true\ncheck_selection=true\n"
                          "copy_clipboard=true\ncopy_selection=false\n"
                          // Its window kept hidden: it comes up where the tray is not there yet.
                          "hide_main_window=true\n");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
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
    QProcess m_tray;
    QProcess m_session;
};

// What the user selected (PRIMARY) and copied, each held by an xclip of
// its own once hold() is called.
class ZidiUsersSelections
{
public:
    const QByteArray selected = QStringLiteral("Grüße — naïve café ğüşıöç ✓").toUtf8();
    const QByteArray copied = ZidiClipboardFixtures::twoLines();

    ZidiUsersSelections()
    {
        zidiWriteFile(file(QStringLiteral("primary")), selected);
        zidiWriteFile(file(QStringLiteral("clipboard")), copied);
    }
    ~ZidiUsersSelections()
    {
        for (QProcess *xclip : {&m_primary, &m_clipboard}) {
            xclip->kill();
            xclip->waitForFinished();
        }
    }

    // `which` ("primary", "clipboard") held anew; false when xclip did not start.
    bool hold(const QString &which)
    {
        QProcess &xclip = which == QLatin1String("primary") ? m_primary : m_clipboard;
        xclip.kill();
        xclip.waitForFinished();
        return ZidiClipboardFixtures::holdWithXclip(xclip, which, QStringLiteral("UTF8_STRING"), file(which));
    }
    const QByteArray &content(const QString &which) const { return which == QLatin1String("primary") ? selected : copied; }
    // What `which` holds once held beside a manager: its own content, or
    // beside one that copies both ways, what was held last in both.
    const QByteArray &held(const QString &which) const { return content(m_heldLast.isEmpty() ? which : m_heldLast); }

    // Both held, different, beside a manager that keeps them in step, as
    // it lets them differ: the one it copies from first, taken anew until
    // the manager (which hears of changes only once it is up) has copied
    // it into the other, then the other (copied back by a manager that
    // copies both ways: held()). Null once done, else what failed.
    const char *holdBeside(const ZidiClipboardManager &manager)
    {
        const QString from = manager.copiesFrom();
        const QString into = manager.copiesInto();
        bool copiedOver = false;
        for (int attempt = 0; attempt < 10 && !copiedOver; ++attempt) {
            if (!hold(from))
                return "xclip did not start";
            copiedOver = QTest::qWaitFor(
                [&] { return ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", into) == content(from); }, 5000);
        }
        if (!copiedOver)
            return "the clipboard manager never copied one selection into the other";
        if (!hold(into))
            return "xclip did not start";
        if (!QTest::qWaitFor([&] { return ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", into) == content(into); },
                             10000))
            return "the selection copied into was not held as taken";
        if (manager.copiesBothWays()) {
            if (!QTest::qWaitFor(
                    [&] { return ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", from) == content(into); }, 10000))
                return "the clipboard manager never copied the selection back";
            m_heldLast = into;
        }
        return nullptr;
    }

    // Whether the manager still copies a new selection over: one it has
    // not met before (a manager copies the same text over once only).
    bool stillFollowedBy(const ZidiClipboardManager &manager)
    {
        const QString from = manager.copiesFrom();
        const QByteArray fresh = QByteArrayLiteral("a selection made after the dictations");
        zidiWriteFile(file(QStringLiteral("fresh")), fresh);
        QProcess &xclip = from == QLatin1String("primary") ? m_primary : m_clipboard;
        xclip.kill();
        xclip.waitForFinished();
        return ZidiClipboardFixtures::holdWithXclip(xclip, from, QStringLiteral("UTF8_STRING"), file(QStringLiteral("fresh")))
            && QTest::qWaitFor(
                [&] { return ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", manager.copiesInto()) == fresh; }, 20000);
    }

private:
    QString file(const QString &which) const { return m_folder.filePath(which); }

    QTemporaryDir m_folder;
    QString m_heldLast;
    QProcess m_primary;
    QProcess m_clipboard;
};
