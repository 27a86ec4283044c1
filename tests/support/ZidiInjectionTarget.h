#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <algorithm>

// Runs zidi_injection_target (built next to the tests; link
// vz_injection_target for its path), or another program
// that speaks its line protocol (the GTK target), as a child process with its
// accessibility always on, and keeps what it reports: the contents of its
// fields and every line it printed. Waits go through QTest::qWaitFor, so
// events keep flowing while they last.
class ZidiInjectionTarget
{
public:
    // How long a command's answer is waited for: a target starved on a busy
    // machine answers late; one that ended answers never, and is not
    // waited for.
    static constexpr int answerWaitMs = 60000;

    // The GTK 3 target beside the Qt one: a second toolkit, whose
    // accessibility works differently. `labels` lines of text above its
    // fields give it a large accessibility tree.
    static ZidiInjectionTarget gtk(int labels = 0)
    {
        QStringList arguments{QStringLiteral(ZIDI_GTK_INJECTION_TARGET_PATH)};
        if (labels > 0)
            arguments << QStringLiteral("--labels") << QString::number(labels);
        // The system's interpreter, which has Debian's GTK bindings.
        return ZidiInjectionTarget(QStringLiteral("/usr/bin/python3"), arguments);
    }

    explicit ZidiInjectionTarget(QString program = QStringLiteral(ZIDI_INJECTION_TARGET_PATH), QStringList arguments = {})
        : m_program(std::move(program)), m_arguments(std::move(arguments))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        environment.remove(QStringLiteral("NO_AT_BRIDGE"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    }

    ~ZidiInjectionTarget()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        send("quit");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Before start(): the program stays off the accessibility bus, as one
    // started with its toolkit's accessibility turned off.
    void leaveTheAccessibilityBus()
    {
        QProcessEnvironment environment = m_process.processEnvironment();
        environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("none"));
        environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
        m_process.setProcessEnvironment(environment);
    }

    // Until it says "ready": seconds for a toolkit's start on a busy machine.
    bool start(int timeoutMs = 60000)
    {
        m_process.start(m_program, m_arguments);
        return m_process.waitForStarted(timeoutMs) && waitForLine("ready", timeoutMs);
    }

    // Gives a field the keyboard focus and waits until its window is in
    // front (isInFront()): the toolkit says it is active a while before a
    // busy window manager does, which till then may still name the window of
    // an earlier test, closed or not, active.
    bool focus(const QString &field, int timeoutMs = answerWaitMs)
    {
        if (!focusInToolkit(field, timeoutMs))
            return false;
        if (QTest::qWaitFor([this] { return isInFront(pid()) || !isRunning(); }, timeoutMs) && isInFront(pid()))
            return true;
        qWarning("the target's window is not the active one with the keyboard focus");
        return false;
    }

    // Gives a field the keyboard focus and waits only until its toolkit says
    // its window is active. For a move the window manager may not follow at
    // once: a popover left open in another window holds the keyboard, and a
    // window manager may go on naming that window active while it does.
    bool focusInToolkit(const QString &field, int timeoutMs = answerWaitMs)
    {
        const QByteArray expected = "focus " + field.toLatin1() + " 1";
        m_lines.clear();
        send("focus " + field.toLatin1());
        return waitForLine(expected, timeoutMs);
    }

    // Whether a window of process `pid` is in front as the user sees it and
    // a dictation ending now takes it: the window manager names it active,
    // and the keyboard focus is in it.
    static bool isInFront(qint64 pid)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid"),
                                                  QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")});
        // Events keep flowing meanwhile, as in every wait here.
        if (!QTest::qWaitFor([&xdotool] { return xdotool.state() == QProcess::NotRunning; }, answerWaitMs)
            || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
            return false;
        const QByteArray owner = QByteArray::number(pid);
        return xdotool.readAllStandardOutput().split('\n') == QList<QByteArray>{owner, owner, QByteArray()};
    }

    // Sends a command and waits for its acknowledgement line.
    bool command(const QByteArray &line, const QByteArray &acknowledgement, int timeoutMs = answerWaitMs)
    {
        m_lines.clear();
        send(line);
        return waitForLine(acknowledgement, timeoutMs);
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // What it said so far is forgotten: a wait for a line then waits for one said from now on.
    void forgetLines() { m_lines.clear(); }

    // Sends a command and returns the words after the first of its answer
    // line, which starts with `answer`; empty when none came.
    QList<QByteArray> ask(const QByteArray &line, const QByteArray &answer, int timeoutMs = answerWaitMs)
    {
        m_lines.clear();
        send(line);
        const auto answered = [&] {
            return std::find_if(m_lines.cbegin(), m_lines.cend(),
                                [&](const QByteArray &each) { return each.startsWith(QByteArray(answer + ' ')); });
        };
        if (!QTest::qWaitFor([&] { return answered() != m_lines.cend() || !isRunning(); }, timeoutMs)
            || answered() == m_lines.cend())
            return {};
        return answered()->mid(answer.size() + 1).split(' ');
    }

    // Asks again until the answer is the expected one: the target learns of a
    // new clipboard owner a moment after the owner has changed.
    bool pollUntil(const QByteArray &line, const QByteArray &answer, int timeoutMs = answerWaitMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_lines.clear();
                send(line);
                return QTest::qWaitFor([&] { return !m_lines.isEmpty(); }, 1000) && m_lines.contains(answer);
            },
            timeoutMs) || waitForLine(answer, 0);
    }

    bool waitForLine(const QByteArray &line, int timeoutMs = answerWaitMs)
    {
        if (QTest::qWaitFor([&] { return m_lines.contains(line) || !isRunning(); }, timeoutMs) && m_lines.contains(line))
            return true;
        qWarning("the target did not say \"%s\"; it said:\n%s", line.left(200).constData(),
                 m_lines.join('\n').left(2000).constData());
        return false;
    }

    QString field(const QString &name) const { return m_fields.value(name); }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    static QByteArray encoded(const QString &text) { return text.toUtf8().toBase64(); }

    // Whether assistive technologies are on for the session, as a desktop's
    // accessibility switch sets it.
    static bool setAccessibilityEnabled(bool enabled)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(enabled));
        return QDBusConnection::sessionBus().call(set).type() == QDBusMessage::ReplyMessage;
    }

private:
    void readLines()
    {
        m_pending += m_process.readAllStandardOutput();
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "text")
                m_fields.insert(QString::fromLatin1(words.value(1)), QString::fromUtf8(QByteArray::fromBase64(words.value(2))));
            m_lines.append(line);
        }
    }

    QString m_program;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
    QHash<QString, QString> m_fields;
};
