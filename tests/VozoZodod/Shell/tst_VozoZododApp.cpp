// The real application as a child process, with its own data and settings
// folders, on the test display and session bus.
#include "VozoZodod/Shell/VozoZododMain.h"
#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteNotifications.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/support/ZidiAccessibleTree.h"
#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiSmallDisk.h"
#include "tests/support/ZidiSpeechFixtures.h"
#include "tests/support/ZidiX11TestClient.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <functional>

#include <csignal>

#include <X11/keysym.h>

namespace {

const QString busName = QStringLiteral("com.zezuvaded.vozozodod");
const QString studioTitle = QStringLiteral("VozoZodod — by ZezuvadEd");

bool ownsBusName()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName);
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

// The visible window whose title is exactly the Studio's, or an empty text.
QString studioWindowId()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QLatin1Char('^') + studioTitle + QLatin1Char('$')})
        .section(QLatin1Char('\n'), 0, 0);
}

bool studioIsVisible()
{
    return !studioWindowId().isEmpty();
}

struct VisibleWindow
{
    quint32 id = 0;
    QRect geometry;
};

// The visible windows of the app's process and where they are.
QList<VisibleWindow> visibleWindowsWithIds(qint64 pid)
{
    QList<VisibleWindow> result;
    const QStringList windows = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                 QStringLiteral("--pid"), QString::number(pid)})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &window : windows) {
        // "X=..\nY=..\nWIDTH=..\nHEIGHT=..\nSCREEN=.."
        QHash<QString, int> values;
        const QStringList lines =
            run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                .split(QLatin1Char('\n'));
        for (const QString &line : lines)
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        result << VisibleWindow{window.toUInt(),
                                QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                                      values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")))};
    }
    return result;
}

QList<QRect> visibleWindows(qint64 pid)
{
    QList<QRect> result;
    for (const VisibleWindow &window : visibleWindowsWithIds(pid))
        result << window.geometry;
    return result;
}

// Where the Studio's contents are on screen (xdotool's geometry of a framed
// window is off by the frame).
QRect studioGeometry()
{
    QHash<QString, int> values;
    const QStringList lines = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), studioWindowId()})
                                  .split(QLatin1Char('\n'));
    for (const QString &line : lines)
        values.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).toInt());
    return QRect(values.value(QStringLiteral("Absolute upper-left X")),
                 values.value(QStringLiteral("Absolute upper-left Y")), values.value(QStringLiteral("Width")),
                 values.value(QStringLiteral("Height")));
}

QString studioState()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), studioWindowId(), QStringLiteral("_NET_WM_STATE")});
}

bool studioIsMaximized()
{
    const QString state = studioState();
    return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))
        && state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// Empty space in the Studio's header, in its leading margin, past the menu bar.
QPoint studioHeaderMargin()
{
    return studioGeometry().topLeft() + QPoint(6, 50);
}

void xdotool(const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

std::optional<VisibleWindow> windowWithIdOfSize(qint64 pid, const std::function<bool(QSize)> &matches)
{
    for (const VisibleWindow &window : visibleWindowsWithIds(pid)) {
        if (matches(window.geometry.size()))
            return window;
    }
    return std::nullopt;
}

std::optional<QRect> windowOfSize(qint64 pid, const std::function<bool(QSize)> &matches)
{
    const std::optional<VisibleWindow> window = windowWithIdOfSize(pid, matches);
    return window ? std::optional(window->geometry) : std::nullopt;
}

// The waveform panel is the app's only 520×84 window.
std::optional<QRect> hudGeometry(qint64 pid)
{
    return windowOfSize(pid, [](QSize size) { return size == QSize(520, 84); });
}

void click(const QPoint &at, int button)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QString::number(button)});
}

qint64 activeWindowPid()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")}).toLongLong();
}

// Another application with the focus in its plain field, over the Studio.
bool focusTargetField(ZidiInjectionTarget &target)
{
    return ZidiInjectionTarget::setAccessibilityEnabled(true) && target.start() && target.focus(QStringLiteral("plain"));
}

// The environment of a login session of its own: its own session bus, or,
// with no address, a bus address that reaches none (an unset one would make
// the bus library start a bus for the display).
QProcessEnvironment sessionEnvironment(const QByteArray &busAddress, const QString &language = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       busAddress.isEmpty() ? QStringLiteral("unix:path=/nonexistent/no-session-bus")
                                            : QString::fromUtf8(busAddress));
    if (!language.isEmpty())
        environment.insert(QStringLiteral("LANGUAGE"), language);
    return environment;
}

// Two login sessions of one user on this display, each with a bus of its own.
struct TwoSessions
{
    ZidiPrivateSessionBus firstBus;
    ZidiPrivateSessionBus secondBus;

    bool start() { return firstBus.start() && secondBus.start(); }
    QProcessEnvironment first() const { return sessionEnvironment(firstBus.address()); }
    QProcessEnvironment second() const { return sessionEnvironment(secondBus.address()); }
};

bool busHasTheApp(const QByteArray &busAddress)
{
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(busAddress), QStringLiteral("probe"));
    const bool owned = connection.isConnected() && connection.interface()->isServiceRegistered(busName);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    return owned;
}

// Every file and folder under `folders` but those under `except`, with its
// size, times and contents.
QStringList treeState(const QStringList &folders, const QString &except = QString())
{
    QStringList state;
    for (const QString &folder : folders) {
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QFileInfo entry(entries.next());
            if (!except.isEmpty() && QString(entry.filePath() + u'/').startsWith(except + u'/'))
                continue;
            state << entry.filePath() + QLatin1Char(' ') + QString::number(entry.size()) + QLatin1Char(' ')
                    + QString::number(entry.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ')
                    + QString::number(entry.metadataChangeTime().toMSecsSinceEpoch()) + QLatin1Char(' ')
                    + QString::fromLatin1(entry.isFile() ? zidiReadFile(entry.filePath()).toBase64() : QByteArray());
        }
    }
    state.sort();
    return state;
}

// The "already running" notice of process `pid`: its dialog titled as the
// app (the waveform panel, which has that title too, in any of its sizes,
// is no dialog).
std::optional<quint32> runningElsewhereNotice(qint64 pid)
{
    const QStringList named = run(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                   QString::number(pid), QStringLiteral("--name"), QStringLiteral("^VozoZodod$")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &window : named) {
        if (run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
            return window.toUInt();
    }
    return std::nullopt;
}

// Forwards links to the running app as a second launch does.
bool launchSecond(const QStringList &links, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(VOZOZODOD_BINARY), links);
    return second.waitForFinished(10000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

// A RIFF/WAVE file whose chunk sizes agree with its length and which holds
// some sound: what a player needs to open it.
bool isCompleteWav(const QString &path)
{
    const QByteArray bytes = zidiReadFile(path);
    if (bytes.size() <= 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    const auto le32 = [&bytes](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    return le32(4) == quint32(bytes.size() - 8) && bytes.mid(36, 4) == "data" && le32(40) == quint32(bytes.size() - 44);
}

QString logText(const ZidiTestEnvironment &environment)
{
    QString text;
    QDir logs(environment.dataHome() + QStringLiteral("/ZezuvadEd/VozoZodod/logs"));
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
        text += QString::fromUtf8(zidiReadFile(logs.filePath(name)));
    return text;
}

// How long a person keeps the mouse button down in a click.
constexpr int humanClickMs = 120;

// Super+Alt+V pressed as a person presses it: Super, Alt and V down, V held
// `holdMs`, then V, Alt and Super up; with 0, a tap (all down, then all up).
void pressShortcut(ZidiX11TestClient &user, int holdMs)
{
    if (holdMs == 0)
        user.tap({XK_Super_L, XK_Alt_L, XK_v});
    else
        user.hold({XK_Super_L, XK_Alt_L, XK_v}, holdMs);
}

// The window the user types in: a field of the GTK 3 target (its entry or
// its text view), of the Qt target (one that takes text only by a paste,
// as in an application off the accessibility bus), or an xterm whose shell writes what it
// receives to a file, byte for byte. Made the active window, with the
// pointer resting on it, as where the user types.
class UsersWindow
{
public:
    UsersWindow(const QString &kind, const QString &folder) : m_kind(kind), m_received(folder + QStringLiteral("/received"))
    {
        if (kind == QLatin1String("GTK entry") || kind == QLatin1String("GTK text view"))
            m_target.reset(new ZidiInjectionTarget(ZidiInjectionTarget::gtk()));
        else if (kind.startsWith(QLatin1String("Qt field")))
            m_target = std::make_unique<ZidiInjectionTarget>();
        m_field = kind == QLatin1String("GTK text view")    ? QStringLiteral("notes")
            : kind == QLatin1String("Qt field that only pastes") ? QStringLiteral("keys")
                                                            : QStringLiteral("plain");
    }
    ~UsersWindow()
    {
        if (m_xterm.state() != QProcess::NotRunning) {
            m_xterm.kill();
            m_xterm.waitForFinished();
        }
    }

    bool start()
    {
        QString window;
        if (m_target) {
            if (!ZidiInjectionTarget::setAccessibilityEnabled(true) || !m_target->start() || !m_target->focus(m_field))
                return false;
            window = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        } else {
            m_xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                     QStringLiteral("stty raw -echo; cat > \"$0\""), m_received});
            if (!m_xterm.waitForStarted()
                || !QTest::qWaitFor(
                    [&] {
                        window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                 QStringLiteral("--pid"), QString::number(pid())})
                                     .section(QLatin1Char('\n'), 0, 0);
                        return !window.isEmpty();
                    },
                    10000))
                return false;
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        }
        m_window = window;
        pointAt();
        return QTest::qWaitFor([this] { return activeWindowPid() == pid(); }, 10000);
    }

    // The pointer rests on the window: where the focus follows the pointer,
    // the focus stays here.
    void pointAt() const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("30"),
                 QStringLiteral("30")});
    }
    QString window() const { return m_window; }

    QString text() const
    {
        return m_target ? m_target->field(m_field) : QString::fromUtf8(zidiReadFile(m_received));
    }
    qint64 pid() const { return m_target ? m_target->pid() : m_xterm.processId(); }
    // Empties the field, for the next dictation into it.
    bool clear() { return m_target && m_target->command("clear " + m_field.toLatin1(), "cleared"); }

private:
    QString m_kind;
    QString m_received;
    QString m_field;
    QString m_window;
    std::unique_ptr<ZidiInjectionTarget> m_target;
    QProcess m_xterm;
};

} // namespace

class tst_VozoZododApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        ZIDI_REQUIRE_SERVICE("dbus");
        m_environment = std::make_unique<ZidiTestEnvironment>();
        QVERIFY(!ownsBusName());
    }
    void cleanup()
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished();
        }
        m_app.reset();
        if (m_tray) {
            m_tray->kill();
            m_tray->waitForFinished();
            m_tray.reset();
        }
        m_environment.reset();
    }

    void quitSignalsEndTheLoopInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void quitSignalsEndTheLoopInOrder()
    {
        QFETCH(int, signalNumber);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        ::kill(static_cast<pid_t>(m_app->processId()), signalNumber);
        QVERIFY(m_app->waitForFinished(10000));
        // A normal exit: the loop ended and the quit sequence ran, instead
        // of the signal ending the process where it stood.
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QVERIFY(logText(*m_environment).contains(QStringLiteral(" launched (")));
    }

    void secondLaunchWithOpenLinkShowsTheStudio()
    {
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        VoiceSettings settings;
        settings.startInMenuBarOnly = true;
        VoiceStorageService().saveSettings(settings);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(ownsBusName(), 10000);
        QVERIFY(!studioIsVisible());

        QProcess second;
        second.start(QStringLiteral(VOZOZODOD_BINARY), {QStringLiteral("vozozodod://open")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
    }

    void menuBarOnlyWithoutATrayStillShowsTheStudio()
    {
        VoiceSettings settings;
        settings.startInMenuBarOnly = true;
        VoiceStorageService().saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_VERIFY(logText(*m_environment).contains(QStringLiteral("No system tray is available")));
    }

    void hideDockIconKeepsTheStudioOffTheTaskbar_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }
    void hideDockIconKeepsTheStudioOffTheTaskbar()
    {
        QFETCH(bool, hide);
        VoiceSettings settings;
        settings.hideDockIcon = hide;
        VoiceStorageService().saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_VERIFY(studioState().contains(QStringLiteral("_NET_WM_STATE")));
        QCOMPARE(studioState().contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), hide);
        QCOMPARE(studioState().contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")), hide);
    }

    // A quit while a meeting records, by a session logout (SIGTERM) or the
    // Quit shortcut, in a pause or in the middle of a sentence: the app
    // ends, and the meeting is stored with its summary and a recording a
    // player can open, once, as the next launch finds it.
    void quitDuringAMeetingEndsTheAppAndKeepsTheMeeting_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::addColumn<bool>("midSentence");
        QTest::newRow("logout (SIGTERM) in a pause") << QStringLiteral("SIGTERM") << false;
        QTest::newRow("logout (SIGTERM) mid-sentence") << QStringLiteral("SIGTERM") << true;
        QTest::newRow("Quit menu shortcut in a pause") << QStringLiteral("ctrl+q") << false;
        QTest::newRow("Quit menu shortcut mid-sentence") << QStringLiteral("ctrl+q") << true;
    }
    void quitDuringAMeetingEndsTheAppAndKeepsTheMeeting()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, quit);
        QFETCH(bool, midSentence);
        QTemporaryDir fixtures;
        const QString speech = fixtures.filePath(QStringLiteral("speech.wav"));
        QVERIFY(ZidiSpeechFixtures::makeSpeech(QStringLiteral("we ship the release on monday and then we review "
                                                              "the budget with the whole team before the end of "
                                                              "the week"),
                                               speech));
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        VoiceStorageService storage;
        storage.saveSettings(settings);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Quit%20check")}));
        QTRY_VERIFY_WITH_TIMEOUT(storage.loadMeetingInProgress().has_value(), 15000);
        const QString wav = storage.loadMeetingInProgress()->audioFilePath.value_or(QString());
        const auto recorded = [&wav] { return AudioWavWriter::recordedSeconds(wav).value_or(0.0); };
        QTRY_VERIFY_WITH_TIMEOUT(recorded() > 0.5, 15000);

        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), speech});
        QVERIFY(player.waitForStarted());
        if (midSentence) {
            // Two seconds of the speech are in the recording.
            const double before = recorded();
            QTRY_VERIFY_WITH_TIMEOUT(recorded() > before + 2.0, 15000);
            QVERIFY2(player.state() == QProcess::Running, "the sentence ended before the quit");
        } else {
            QVERIFY(player.waitForFinished(30000));
            // What was said is in the meeting: the quit comes in the pause after it.
            QTRY_VERIFY_WITH_TIMEOUT(!storage.loadMeetingInProgress().value_or(MeetingSession()).segments.isEmpty(),
                                     30000);
        }

        if (quit == QLatin1String("SIGTERM")) {
            ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), 10000);
            xdotool({QStringLiteral("key"), quit});
        }
        // A limit that only a hang reaches.
        QVERIFY2(m_app->waitForFinished(60000), "the app is still running");
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        player.kill();
        player.waitForFinished();

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        const QList<MeetingSession> meetings = storage.loadMeetings();
        QCOMPARE(meetings.size(), 1);
        const MeetingSession &meeting = meetings.constFirst();
        QCOMPARE(meeting.title, QStringLiteral("Quit check"));
        QVERIFY(meeting.summaryMarkdown.startsWith(QStringLiteral("## ")));
        if (!midSentence)
            QVERIFY(!meeting.segments.isEmpty());
        QCOMPARE(meeting.audioFilePath, std::optional(wav));
        QVERIFY2(isCompleteWav(wav), qPrintable(wav));
        QVERIFY(!storage.loadMeetingInProgress());
    }

    // A meeting recorded while the data folder's lock could not be taken (a
    // dangling link in the lock file's place) is recorded where no other
    // copy lists or sweeps it, in the data folder; once the lock is held the
    // stored meeting names its recording in the data folder's recordings:
    // stored by the copy itself when the trouble is cleared while it runs, or
    // taken in once by the next launch when the copy was killed or had quit
    // first, also after a logout emptied the runtime folder meanwhile.
    void meetingWithoutTheLockKeepsItsRecording_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the trouble cleared while the copy runs") << QStringLiteral("cleared");
        QTest::newRow("the copy killed before the trouble cleared") << QStringLiteral("killed");
        QTest::newRow("the copy quit and the session ended before the trouble cleared") << QStringLiteral("quit");
        // Another file of its name in recordings/ by then: the meeting keeps
        // its own recording under a name of its own.
        QTest::newRow("the copy quit, its recording's name taken meanwhile") << QStringLiteral("name taken");
    }
    void meetingWithoutTheLockKeepsItsRecording()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, end);
        VoiceStorageService storage;
        QVERIFY(QDir().mkpath(storage.baseDirectory()));
        const QString lockFile = storage.baseDirectory() + QStringLiteral("/instance.lock");
        QVERIFY(QFile::link(storage.baseDirectory() + QStringLiteral("/gone"), lockFile));
        const QString withoutLock = storage.recordingsWithoutLockDirectory();
        QVERIFY2(withoutLock.startsWith(storage.baseDirectory() + u'/'), qPrintable(withoutLock));
        // What a logout empties.
        const QString runtime = ZidiPaths::runtimeDirectory() + QStringLiteral("/VozoZodod-recordings");

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Without%20the%20lock")}));
        // A second of it.
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(withoutLock, {}) > 44 + 32000, 15000);
        if (end == u"killed") {
            m_app->kill();
            QVERIFY(m_app->waitForFinished(10000));
        } else if (end == u"quit" || end == u"name taken") {
            ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
            QVERIFY(m_app->waitForFinished(60000));
            QCOMPARE(m_app->exitCode(), 0);
            QVERIFY(!QDir(runtime).exists() || QDir(runtime).removeRecursively());
        } else {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
        }
        const QString clash = storage.recordingsDirectory() + u'/' + recordingNames(withoutLock).value(0);
        if (end == u"name taken")
            zidiWriteFile(clash, "another recording");
        QVERIFY(QFile::remove(lockFile));
        if (end != u"cleared") {
            startApp({});
            QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        }
        const auto keptInTheDataFolder = [&storage, end, clash] {
            const QList<MeetingSession> meetings = storage.loadMeetings();
            const QString wav = meetings.value(0).audioFilePath.value_or(QString());
            // A killed recorder's header may lag its last second.
            return meetings.size() == 1 && meetings.constFirst().title == u"Without the lock"
                && !meetings.constFirst().summaryMarkdown.isEmpty()
                && wav.startsWith(storage.recordingsDirectory() + u'/') && (end == u"killed" || isCompleteWav(wav))
                && AudioWavWriter::recordedSeconds(wav).value_or(0.0) > 0.5
                && (end != u"name taken" || (wav != clash && zidiReadFile(clash) == "another recording"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(keptInTheDataFolder(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(recordingNames(withoutLock).isEmpty() && storage.meetingsWithoutLock().isEmpty(),
                                 20000);
        ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(30000));

        // A logout empties the runtime folder; the next launch finds the
        // meeting once, with its recording.
        QVERIFY(!QDir(runtime).exists() || QDir(runtime).removeRecursively());
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QVERIFY(keptInTheDataFolder());
        ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(30000));
        QVERIFY(keptInTheDataFolder());
    }

    // The road from outside: a link from a second launch starts dictation,
    // the speech is heard, the silence ends it, and the words land in the
    // field that has the focus, and in the history.
    void dictateLinkTypesSpeechIntoTheFocusedField()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        // The app waits only briefly for the final text once the silence
        // ends the dictation: a long silence lets a recogniser that lags on
        // a busy machine catch up first.
        const QString speech = prepareEnglishSpeech(fixtures, 8.0);
        QVERIFY(!speech.isEmpty());

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        ZidiInjectionTarget target;
        QVERIFY(focusTargetField(target));

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));

        QTRY_VERIFY2_WITH_TIMEOUT(!target.field(QStringLiteral("plain")).isEmpty(), qPrintable(logText(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        const QString typed = target.field(QStringLiteral("plain"));
        QVERIFY2(DictationTest::sharedWords(typed, DictationTest::phrase) >= 1, qPrintable(typed));
        QTRY_VERIFY_WITH_TIMEOUT(!VoiceStorageService().loadHistory().isEmpty(), 10000);
        QCOMPARE(VoiceStorageService().loadHistory().constFirst().finalText, typed);
    }

    // Dictation started from outside: the panel shows without taking the
    // focus from the field being dictated into, centred 26 px above the
    // bottom of the screen (the test desktop has no panel), and Escape typed
    // there cancels.
    void hudKeepsTheFocusAndEscapeCancels()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        ZidiInjectionTarget target;
        const qint64 targetPid = startAppUnderTarget(target);
        QVERIFY(targetPid);

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), 10000);
        QCOMPARE(*hudGeometry(m_app->processId()), QRect((1280 - 520) / 2, 800 - 26 - 84, 520, 84));
        QCOMPARE(activeWindowPid(), targetPid);

        ZidiX11TestClient keyboard;
        QVERIFY(keyboard.isConnected());
        keyboard.tap({XK_Escape});
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), 10000);
        QVERIFY(target.field(QStringLiteral("plain")).isEmpty());
        QVERIFY(VoiceStorageService().loadHistory().isEmpty());
    }

    // Finish and Cancel are clicked on the panel, which never takes the
    // focus: the window dictated into gets it back when the window manager
    // has given it to the Studio, and the buttons' tooltips show although
    // the panel is never the active window.
    void hudClicksLeaveTheFocusWithTheTarget_data()
    {
        QTest::addColumn<int>("buttonX"); // the button's centre, from the panel's left edge
        QTest::newRow("Finish") << 520 - 16 - 30 - 8 - 15;
        QTest::newRow("Cancel") << 520 - 16 - 15;
    }
    void hudClicksLeaveTheFocusWithTheTarget()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(int, buttonX);
        // The test desktop's focus follows the pointer: it goes back where
        // it was for the tests that follow.
        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        ZidiInjectionTarget target;
        const qint64 targetPid = startAppUnderTarget(target);
        QVERIFY(targetPid);
        // The target clear of the panel's place; the Studio under it.
        const QString targetWindow = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), targetWindow, QStringLiteral("860"),
                                        QStringLiteral("0")});
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), targetWindow});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, 10000);

        // The pointer rests where the panel's button will be: the panel
        // shows under it, and the window manager hands the focus to the
        // Studio.
        const QRect hud((1280 - 520) / 2, 800 - 26 - 84, 520, 84);
        const QPoint button = hud.topLeft() + QPoint(buttonX, 84 / 2);
        user.movePointer(button);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QTRY_COMPARE_WITH_TIMEOUT(hudGeometry(m_app->processId()), std::optional<QRect>(hud), 10000);
        const qsizetype windows = visibleWindows(m_app->processId()).size();
        user.movePointer(button + QPoint(1, 1));
        // The tooltip is a window of its own.
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(m_app->processId()).size(), windows + 1, 10000);

        user.pressButton();
        user.releaseButton();
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, 10000);
        // And it stays there.
        QTest::qWait(500);
        QCOMPARE(activeWindowPid(), targetPid);
    }

    // Finish clicked after the user moved on from the window dictation
    // started in to another application: the text goes where the user is
    // now, never back into the first window, the focus stays there, and the
    // history names that application.
    void hudFinishInsertsWhereTheUserIsNow_data()
    {
        QTest::addColumn<bool>("gtk"); // the application moved on to
        QTest::addColumn<QString>("receiver"); // its name, from its window class
        QTest::newRow("to a Qt window") << false << QStringLiteral("zidi_notes_target");
        QTest::newRow("to a GTK window") << true << QStringLiteral("ZidiGtkTarget");
    }
    void hudFinishInsertsWhereTheUserIsNow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, gtk);
        QFETCH(QString, receiver);
        QTemporaryDir fixtures;
        // Only the click ends this dictation.
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        // The Qt target again, under another name (a Qt window's class is
        // its program's name).
        const QString otherQtTarget = fixtures.filePath(QStringLiteral("zidi_notes_target"));
        QVERIFY(QFile::link(QStringLiteral(ZIDI_INJECTION_TARGET_PATH), otherQtTarget));

        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        ZidiInjectionTarget first;
        const qint64 firstPid = startAppUnderTarget(first);
        QVERIFY(firstPid);
        const QString firstWindow = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        ZidiInjectionTarget now = gtk ? ZidiInjectionTarget::gtk() : ZidiInjectionTarget(otherQtTarget);
        QVERIFY(now.start());
        // Both clear of the panel's place, side by side.
        QVERIFY(now.focus(QStringLiteral("plain")));
        const QString nowWindow = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        xdotool({QStringLiteral("windowmove"), firstWindow, QStringLiteral("860"), QStringLiteral("0")});
        xdotool({QStringLiteral("windowmove"), nowWindow, QStringLiteral("420"), QStringLiteral("0")});
        QVERIFY(first.focus(QStringLiteral("plain")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), firstPid, 10000);

        const QRect hud((1280 - 520) / 2, 800 - 26 - 84, 520, 84);
        const QPoint finish = hud.topLeft() + QPoint(520 - 16 - 30 - 8 - 15, 84 / 2);
        user.movePointer(finish);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));
        QTRY_COMPARE_WITH_TIMEOUT(hudGeometry(m_app->processId()), std::optional<QRect>(hud), 10000);

        // The user goes to the other application, then clicks Finish.
        QVERIFY(now.focus(QStringLiteral("plain")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), now.pid(), 10000);
        user.movePointer(finish + QPoint(1, 1));
        user.pressButton();
        user.releaseButton();

        QTRY_VERIFY_WITH_TIMEOUT(!VoiceStorageService().loadHistory().isEmpty(), 30000);
        const QString text = VoiceStorageService().loadHistory().constFirst().finalText;
        QVERIFY(DictationTest::sharedWords(text, DictationTest::phrase) >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(now.field(QStringLiteral("plain")), text, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), 10000);
        QCOMPARE(activeWindowPid(), now.pid());
        QCOMPARE(first.field(QStringLiteral("plain")), QString());
        QTRY_COMPARE_WITH_TIMEOUT(VoiceStorageService().loadHistory().constFirst().targetAppName.value_or(QString()),
                                  receiver, 10000);
    }

    // A start refused while no window of ours shows (the dictation language
    // has no live model here): the panel shows the reason for a few seconds;
    // with the Studio open the Studio says it, and no panel shows.
    void refusedStartIsShownWhereTheUserLooks_data()
    {
        QTest::addColumn<bool>("studioShown");
        QTest::addColumn<bool>("byShortcut"); // else by link
        QTest::newRow("shortcut, Studio closed") << false << true;
        QTest::newRow("link, Studio closed") << false << false;
        QTest::newRow("shortcut, Studio open") << true << true;
    }
    void refusedStartIsShownWhereTheUserLooks()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, studioShown);
        QFETCH(bool, byShortcut);
        if (!studioShown && !startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::turkish;
        settings.startInMenuBarOnly = !studioShown;
        VoiceStorageService().saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(studioIsVisible(), studioShown, 10000);

        if (byShortcut) {
            ZidiX11TestClient keyboard;
            QVERIFY(keyboard.isConnected());
            keyboard.tap({XK_Super_L, XK_Alt_L, XK_v});
        } else {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("live session failed to start")),
                                 10000);
        if (studioShown) {
            // Give the app the time it takes to show a window, then look.
            QTest::qWait(1000);
            QVERIFY(!hudGeometry(m_app->processId()).has_value());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), 10000);
        QVERIFY(!studioIsVisible());
        // And it goes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), 15000);
    }

    // Assistive technologies off: the insertion copies the text and asks
    // whether to turn them on. The question leaves the keyboard with the
    // application dictated into, and when it closes the focus stays there,
    // and does not go to the Studio.
    void accessibilityQuestionLeavesTheFocusWithTheTarget()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        const auto accessibilityBack = qScopeGuard([] { ZidiInjectionTarget::setAccessibilityEnabled(true); });

        ZidiInjectionTarget target;
        const qint64 targetPid = startAppUnderTarget(target);
        QVERIFY(targetPid);
        // Turned off once the target runs, which keeps its own
        // accessibility on; the app asks the bus at the insertion.
        QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(false));

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenListening(speech));

        // Of the app's windows, not the Studio and not the panel.
        const auto question = [this] {
            return windowWithIdOfSize(m_app->processId(), [](QSize size) {
                return size != QSize(520, 84) && size.width() < 800 && size.height() < 400;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(question().has_value(), 30000);
        // Where the test desktop's focus follows the pointer, the question
        // may have shown under it.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, 10000);
        // The next keystroke still goes where the user was typing.
        user.tap({XK_k});
        QTRY_COMPARE_WITH_TIMEOUT(target.field(QStringLiteral("plain")), QStringLiteral("k"), 10000);

        // The user closes it; where the focus follows the pointer, the
        // window under it then gets the focus.
        user.requestClose(question()->id);
        QTRY_VERIFY_WITH_TIMEOUT(!question().has_value(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), targetPid, 10000);
        // And it stays there.
        QTest::qWait(500);
        QCOMPARE(activeWindowPid(), targetPid);
    }

    // Escape typed into one of our own windows belongs to that window.
    void escapeInTheStudioLeavesDictationRunning()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), 10000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), 10000);

        ZidiX11TestClient keyboard;
        QVERIFY(keyboard.isConnected());
        keyboard.tap({XK_Escape});
        // Nothing to wait for when nothing should happen: give the app the
        // time it takes to act on a key, then look.
        QTest::qWait(1000);
        QVERIFY(hudGeometry(m_app->processId()).has_value());
    }

    // The tray icon: a left click opens the panel (312 wide), a right click
    // the menu.
    void trayClicksOpenThePanelAndTheMenu()
    {
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        startApp({});
        const std::optional<QPoint> trayIcon = iconInTheTray();
        QVERIFY(trayIcon);
        const QPoint icon = *trayIcon;

        click(icon, 1);
        const auto isPanel = [](QSize size) { return size.width() == 312; };
        QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(m_app->processId(), isPanel).has_value(), 10000);
        click(icon, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!windowOfSize(m_app->processId(), isPanel).has_value(), 10000);

        const int before = visibleWindows(m_app->processId()).size();
        click(icon, 3);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindows(m_app->processId()).size(), before + 1, 10000);
        QVERIFY(!windowOfSize(m_app->processId(), isPanel).has_value());
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    }

    // The tray panel opened over the user's GTK window while a dictation
    // listens, and the dictation finished there (the panel's button, or the
    // shortcut while the panel holds the keyboard): the text is typed once
    // into the user's window, the focus stays there, the history keeps it,
    // and nothing is left on the clipboard instead (as a text taken for a
    // password's would be).
    void trayPanelFinishTypesIntoTheUsersWindow_data()
    {
        QTest::addColumn<QString>("start");  // "link", "panel" (its microphone button) or "shortcut"
        QTest::addColumn<QString>("finish"); // "panel" (its stop button) or "shortcut"
        for (const char *start : {"link", "panel", "shortcut"}) {
            for (const char *finish : {"panel", "shortcut"}) {
                QTest::addRow("started by %s, finished by %s", start, finish)
                    << QString::fromLatin1(start) << QString::fromLatin1(finish);
            }
        }
    }
    void trayPanelFinishTypesIntoTheUsersWindow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, start);
        QFETCH(QString, finish);
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        QTemporaryDir fixtures;
        // Only the finish ends this dictation.
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        VoiceSettings settings = storage.loadSettings();
        settings.startInMenuBarOnly = true;
        QVERIFY(storage.saveSettings(settings));

        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        // What the user copied before: a text left on the clipboard would replace it.
        const QString copied = QStringLiteral("copied before dictating");
        ZidiInjectionTarget clipboardOwner;
        QVERIFY(clipboardOwner.start());
        QVERIFY(clipboardOwner.command("copy " + ZidiInjectionTarget::encoded(copied), "copied"));
        // The user's window.
        ZidiInjectionTarget entry = ZidiInjectionTarget::gtk();
        QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
        QVERIFY(entry.start());
        QVERIFY(entry.focus(QStringLiteral("plain")));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), entry.pid(), 10000);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")),
                                 10000);
        const std::optional<QPoint> trayIcon = iconInTheTray();
        QVERIFY(trayIcon);
        const QPoint icon = *trayIcon;
        const auto panel = [this] {
            return windowOfSize(m_app->processId(), [](QSize size) { return size.width() == 312; });
        };
        const auto openPanel = [&] {
            user.movePointer(icon);
            user.pressButton();
            user.releaseButton();
            return QTest::qWaitFor([&] { return panel().has_value(); }, 10000);
        };
        const auto clickPanelDictationButton = [&] {
            user.movePointer(panelDictationButton(*panel()));
            user.pressButton();
            user.releaseButton();
        };
        const auto pressShortcut = [&user] { user.tap({XK_Super_L, XK_Alt_L, XK_v}); };

        if (start == QLatin1String("link")) {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        } else if (start == QLatin1String("shortcut")) {
            pressShortcut();
        } else {
            QVERIFY(openPanel());
            clickPanelDictationButton();
        }
        QVERIFY(speakWhenListening(speech));
        if (!panel())
            QVERIFY(openPanel());
        if (finish == QLatin1String("panel"))
            clickPanelDictationButton();
        else
            pressShortcut();

        QTRY_VERIFY2_WITH_TIMEOUT(!entry.field(QStringLiteral("plain")).isEmpty(), qPrintable(logText(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, 10000);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        QTRY_COMPARE_WITH_TIMEOUT(entry.field(QStringLiteral("plain")), text, 10000);
        QVERIFY(clipboardOwner.command("read-clipboard",
                                       "clipboard " + ZidiInjectionTarget::encoded(copied) + " 0x0 none"));
        // The panel went, so the keyboard is the user's window's again.
        QVERIFY(!panel().has_value());
        QCOMPARE(activeWindowPid(), entry.pid());
        // And it stays so: typed once, kept.
        QTest::qWait(1000);
        QCOMPARE(entry.field(QStringLiteral("plain")), text);
        QCOMPARE(storage.loadHistory().size(), 1);
    }

    // Started and finished with the shortcut pressed as a person presses it,
    // however long V is held: the text is typed once into the window the
    // user types in (GTK 3 entry and text view, Qt, a terminal), the history
    // keeps it, and the clipboard holds what the user copied before. Leant
    // on for seconds at the stop, the shortcut gives the keyboard back
    // meanwhile; with V let go and Super and Alt kept down to press V again
    // for the next dictation, the text does not wait for them, and that V
    // starts a dictation.
    void shortcutFinishTypesOnceIntoTheUsersWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("holdMs"); // how long V is held at the start; 0: a tap
        QTest::addColumn<int>("stopHoldMs"); // and at the stop
        QTest::addColumn<bool>("keepModifiers"); // Super and Alt kept down at the stop, V pressed again once the text is in
        QTest::newRow("GTK entry, V held 0.1 s") << QStringLiteral("GTK entry") << 100 << 100 << false;
        QTest::newRow("GTK entry, V held 0.3 s") << QStringLiteral("GTK entry") << 300 << 300 << false;
        QTest::newRow("GTK text view, tapped") << QStringLiteral("GTK text view") << 0 << 0 << false;
        QTest::newRow("Qt field, V held 0.3 s") << QStringLiteral("Qt field") << 300 << 300 << false;
        QTest::newRow("xterm, V held 0.1 s") << QStringLiteral("xterm") << 100 << 100 << false;
        QTest::newRow("xterm, tapped") << QStringLiteral("xterm") << 0 << 0 << false;
        QTest::newRow("GTK entry, V held 4 s at the stop") << QStringLiteral("GTK entry") << 300 << 4000 << false;
        QTest::newRow("GTK entry, V held 6 s at the stop") << QStringLiteral("GTK entry") << 300 << 6000 << false;
        QTest::newRow("xterm, V held 4 s at the stop") << QStringLiteral("xterm") << 300 << 4000 << false;
        QTest::newRow("GTK entry, Super and Alt kept down") << QStringLiteral("GTK entry") << 300 << 300 << true;
        QTest::newRow("xterm, Super and Alt kept down") << QStringLiteral("xterm") << 300 << 300 << true;
        QTest::newRow("Qt field that only pastes, Super and Alt kept down")
            << QStringLiteral("Qt field that only pastes") << 300 << 300 << true;
    }
    void shortcutFinishTypesOnceIntoTheUsersWindow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, window);
        QFETCH(int, holdMs);
        QFETCH(int, stopHoldMs);
        QFETCH(bool, keepModifiers);
        QTemporaryDir fixtures;
        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        UsersWindow users(window, fixtures.path());
        ZidiInjectionTarget clipboardOwner;
        QVERIFY(startDictatingInto(fixtures, users, clipboardOwner, user, holdMs));
        if (!keepModifiers) {
            pressShortcut(user, stopHoldMs);
            verifyTypedOnce(users, clipboardOwner);
            return;
        }
        user.press(XK_Super_L);
        user.press(XK_Alt_L);
        user.hold({XK_v}, stopHoldMs);
        // Super and Alt still down: the text comes, and the next V starts.
        QTRY_VERIFY2_WITH_TIMEOUT(!users.text().isEmpty(), qPrintable(logText(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation completed")), 10000);
        user.hold({XK_v}, stopHoldMs);
        QTRY_COMPARE_WITH_TIMEOUT(logText(*m_environment).count(QStringLiteral("Dictation live speech started")), 2,
                                  10000);
        user.release(XK_Alt_L);
        user.release(XK_Super_L);
        user.sync();
        verifyTypedOnce(users, clipboardOwner);
    }

    // A dictation started with the shortcut in the user's GTK entry and
    // finished in any other way, most with the tray panel open: the panel
    // goes, the text is typed once into the entry, never into our own
    // windows (not into the Studio's search field the user clicked into),
    // the clipboard keeps what the user copied, and the next Super+Alt+V
    // starts a dictation again.
    void everyFinishTypesIntoTheUsersWindow_data()
    {
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("panelOpen"); // the tray panel open at the finish
        QTest::newRow("stop link, panel open") << QStringLiteral("link") << true;
        QTest::newRow("Studio's Finish pressed by a screen reader, panel open") << QStringLiteral("Studio press") << true;
        QTest::newRow("tray menu's Finish Dictation") << QStringLiteral("tray menu") << true;
        QTest::newRow("shortcut, V held 0.3 s, panel open") << QStringLiteral("shortcut") << true;
        QTest::newRow("Studio's Finish clicked") << QStringLiteral("Studio click") << false;
        QTest::newRow("Studio's Finish clicked, its search field focused") << QStringLiteral("Studio search") << false;
    }
    void everyFinishTypesIntoTheUsersWindow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, finish);
        QFETCH(bool, panelOpen);
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        TrayScene scene;
        QVERIFY(setUp(scene));
        const QString &speech = scene.speech;
        ZidiX11TestClient &user = scene.user;
        ZidiInjectionTarget &clipboardOwner = scene.clipboardOwner;
        UsersWindow &users = scene.users;
        const QPoint icon = scene.icon;
        const auto panel = [this] { return trayPanel(); };
        const auto clickAt = [&user](const QPoint &at, quint8 button = 1) {
            user.movePointer(at);
            user.pressButton(button);
            user.releaseButton(button);
        };
        // A control of the Studio, found where a pointer-moving tool finds it.
        const auto clickStudio = [&](const QString &role, const QString &name) {
            const std::optional<QRect> where = ZidiAccessibleTree::screenRect(role, name, m_app->processId());
            if (where)
                clickAt(where->center());
            return where.has_value();
        };

        pressShortcut(user, 300);
        QVERIFY(speakWhenListening(speech));
        if (finish == QLatin1String("Studio search")) {
            QVERIFY(clickStudio(QStringLiteral("text"), QStringLiteral("Search transcripts…")));
            QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), 10000);
        }
        if (panelOpen) {
            clickAt(icon);
            QTRY_VERIFY_WITH_TIMEOUT(panel().has_value(), 10000);
        }

        if (finish == QLatin1String("link")) {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        } else if (finish == QLatin1String("Studio click") || finish == QLatin1String("Studio search")) {
            QVERIFY(clickStudio(QStringLiteral("push button"), QStringLiteral("Finish & Insert")));
        } else if (finish == QLatin1String("Studio press")) {
            QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Finish & Insert"),
                                                 QStringLiteral("press"), m_app->processId()));
        } else if (finish == QLatin1String("tray menu")) {
            // Its first item, "Finish Dictation (Super+Alt+V)".
            clickAt(icon, 3);
            const auto menu = [this] {
                return windowOfSize(m_app->processId(), [](QSize size) {
                    return size.width() > 64 && size.width() < 500 && size.width() != 312 && size.height() < 300;
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(menu().has_value(), 10000);
            clickAt(menu()->topLeft() + QPoint(menu()->width() / 2, 14));
        } else {
            pressShortcut(user, 300);
        }
        verifyTypedOnce(users, clipboardOwner);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!panel().has_value());

        pressShortcut(user, 300);
        QTRY_COMPARE_WITH_TIMEOUT(logText(*m_environment).count(QStringLiteral("Dictation live speech started")), 2,
                                  10000);
    }

    // With the tray panel open, a click as a person makes it (the button
    // down a moment) on the waveform panel's Finish or on the Studio's
    // Finish closes the panel and finishes, as it does with the panel
    // closed: each of several dictations in a row, started with the
    // shortcut in the user's GTK entry, is typed once there, and the entry
    // keeps the focus. Also when the app is too busy to read the press
    // before the button is let go, as on a loaded machine: the release then
    // goes to the panel, whose grab still holds.
    void clickOnOurFinishWithThePanelOpenFinishes_data()
    {
        QTest::addColumn<QString>("button"); // "HUD" or "Studio"
        QTest::addColumn<bool>("busy");      // the app held still from before the press until after the release
        QTest::newRow("HUD's Finish") << QStringLiteral("HUD") << false;
        QTest::newRow("Studio's Finish") << QStringLiteral("Studio") << false;
        QTest::newRow("HUD's Finish, the app busy at the click") << QStringLiteral("HUD") << true;
        QTest::newRow("Studio's Finish, the app busy at the click") << QStringLiteral("Studio") << true;
    }
    void clickOnOurFinishWithThePanelOpenFinishes()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, button);
        QFETCH(bool, busy);
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        TrayScene scene;
        QVERIFY(setUp(scene));

        for (int dictation = 1; dictation <= 3; ++dictation) {
            pressShortcut(scene.user, 300);
            QVERIFY(speakWhenListening(scene.speech, dictation));
            QPoint finish;
            if (button == QLatin1String("HUD")) {
                QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), 10000);
                finish = hudGeometry(m_app->processId())->topLeft() + QPoint(520 - 16 - 30 - 8 - 15, 84 / 2);
            } else {
                const std::optional<QRect> where = ZidiAccessibleTree::screenRect(
                    QStringLiteral("push button"), QStringLiteral("Finish & Insert"), m_app->processId());
                QVERIFY(where);
                finish = where->center();
            }
            scene.user.movePointer(scene.icon);
            scene.user.click(1, humanClickMs);
            QTRY_VERIFY_WITH_TIMEOUT(trayPanel().has_value(), 10000);
            scene.user.movePointer(finish);
            if (busy)
                ::kill(static_cast<pid_t>(m_app->processId()), SIGSTOP);
            scene.user.click(1, humanClickMs);
            if (busy)
                ::kill(static_cast<pid_t>(m_app->processId()), SIGCONT);

            verifyTypedOnce(scene.users, scene.clipboardOwner, dictation);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!trayPanel().has_value());
            QVERIFY(scene.users.clear());
            scene.users.pointAt();
        }
    }

    // The user works in the Studio, over the window last used, and finishes
    // there a dictation that will type nothing (Auto-Insert off, or nothing
    // said): the Studio stays the active window, in front of the other,
    // nothing is typed into the other, and the words said are kept in the
    // history.
    void finishThatTypesNothingLeavesTheStudioInFront_data()
    {
        QTest::addColumn<bool>("autoInsert");
        QTest::addColumn<bool>("speak");
        QTest::newRow("Auto-Insert off") << false << true;
        QTest::newRow("nothing said") << true << false;
    }
    void finishThatTypesNothingLeavesTheStudioInFront()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(bool, autoInsert);
        QFETCH(bool, speak);
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        VoiceSettings settings = storage.loadSettings();
        settings.autoInjectIntoActiveApp = autoInsert;
        QVERIFY(storage.saveSettings(settings));
        ZidiX11TestClient user;
        const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] { user.movePointer(at); });
        QVERIFY(startAccessibleApp());
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        xdotool({QStringLiteral("windowmove"), studioWindowId(), QStringLiteral("0"), QStringLiteral("0")});
        UsersWindow users(QStringLiteral("GTK entry"), fixtures.path());
        QVERIFY(users.start());
        // The other window over part of the Studio; the user clicks the
        // Studio, which comes to the front.
        xdotool({QStringLiteral("windowmove"), users.window(), QStringLiteral("300"), QStringLiteral("300")});
        user.movePointer(studioHeaderMargin());
        user.click(1, humanClickMs);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), studioWindowId()});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(user.isStackedAbove(studioWindowId().toUInt(), users.window().toUInt()), 10000);

        pressShortcut(user, 300);
        if (speak)
            QVERIFY(speakWhenListening(speech));
        else
            QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation live speech started")),
                                     10000);
        const std::optional<QRect> finish = ZidiAccessibleTree::screenRect(
            QStringLiteral("push button"), QStringLiteral("Finish & Insert"), m_app->processId());
        QVERIFY(finish);
        user.movePointer(finish->center());
        user.click(1, humanClickMs);

        if (speak) {
            QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, DictationTest::recognitionWaitMs);
            const QString text = storage.loadHistory().constFirst().finalText;
            QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), DictationTest::recognitionWaitMs);
        // Nothing to wait for when nothing should happen: give the window
        // manager the time it takes to act, then look.
        QTest::qWait(1000);
        QCOMPARE(activeWindowPid(), m_app->processId());
        QVERIFY(user.isStackedAbove(studioWindowId().toUInt(), users.window().toUInt()));
        QCOMPARE(users.text(), QString());
        QCOMPARE(storage.loadHistory().size(), speak ? 1 : 0);
    }

    // The tray panel is in the app's accessibility tree while it shows: a
    // screen reader reads its buttons, and voice control presses them.
    void trayPanelButtonsAreReachableByAssistiveTechnologies()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.startInMenuBarOnly = true;
        QVERIFY(VoiceStorageService().saveSettings(settings));
        QVERIFY(startAccessibleApp());
        const std::optional<QPoint> icon = iconInTheTray();
        QVERIFY(icon);
        click(*icon, 1);
        const auto panel = [this] {
            return windowOfSize(m_app->processId(), [](QSize size) { return size.width() == 312; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(panel().has_value(), 10000);

        const std::optional<QList<ZidiAccessibleTree::Element>> tree = ZidiAccessibleTree::read(m_app->processId());
        QVERIFY(tree);
        const QStringList buttons = ZidiAccessibleTree::names(*tree, QStringLiteral("push button"));
        for (const QString &name : {QStringLiteral("Dictate"), QStringLiteral("Record"), QStringLiteral("Open Studio"),
                                    QStringLiteral("Quit")})
            QVERIFY2(buttons.contains(name), qPrintable(buttons.join(QStringLiteral(", "))));

        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Dictate"),
                                             QStringLiteral("press"), m_app->processId()));
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), 10000);
        // The same button now finishes; the panel goes with the finish.
        QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Finish"),
                                             QStringLiteral("press"), m_app->processId()));
        QTRY_VERIFY_WITH_TIMEOUT(!panel().has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(m_app->processId()).has_value(), DictationTest::recognitionWaitMs);
    }

    // Clicks of every kind on empty header space, and drags of it, leave
    // the app running; a left drag moves the window.
    void headerClicksLeaveTheAppRunning()
    {
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), 10000);
        const QPoint before = studioGeometry().topLeft();

        struct Gesture
        {
            const char *name;
            QStringList xdotool;
        };
        const QString right = QStringLiteral("3");
        const QList<Gesture> gestures{
            {"right click", {QStringLiteral("click"), right}},
            {"middle click", {QStringLiteral("click"), QStringLiteral("2")}},
            {"right double click", {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), right}},
            {"right drag and release",
             {QStringLiteral("mousedown"), right, QStringLiteral("mousemove_relative"), QStringLiteral("30"),
              QStringLiteral("20"), QStringLiteral("mouseup"), right}},
            {"left click", {QStringLiteral("click"), QStringLiteral("1")}},
            {"left drag and release",
             {QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove_relative"),
              QStringLiteral("40"), QStringLiteral("30"), QStringLiteral("mouseup"), QStringLiteral("1")}},
        };
        for (const Gesture &gesture : gestures) {
            const QPoint at = studioHeaderMargin();
            xdotool(QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}
                    + gesture.xdotool);
            // A link answered is a turn of the app's event loop past the clicks.
            QVERIFY2(launchSecond({QStringLiteral("vozozodod://nothing")}), gesture.name);
            QVERIFY2(m_app->state() == QProcess::Running, gesture.name);
        }
        QTRY_VERIFY_WITH_TIMEOUT((studioGeometry().topLeft() - before).manhattanLength() >= 40, 10000);
    }

    // Maximized by a double click on the header, the Studio stays maximized
    // when it is opened again by link, from the tray menu and at the next
    // launch.
    void maximizedStudioStaysMaximized()
    {
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), 10000);
        const QPoint header = studioHeaderMargin();
        xdotool({QStringLiteral("mousemove"), QString::number(header.x()), QString::number(header.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), 10000);

        const auto closeStudio = [] {
            // Shown is not yet active: the window manager hands the focus
            // over once the window is mapped, later on a busy machine, and
            // Ctrl+W pressed before that goes elsewhere.
            QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}),
                                      studioWindowId(), 10000);
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
            QTRY_VERIFY_WITH_TIMEOUT(!studioIsVisible(), 10000);
        };
        closeStudio();
        QVERIFY(launchSecond({QStringLiteral("vozozodod://open")}));
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), 10000);

        closeStudio();
        const std::optional<QPoint> icon = iconInTheTray();
        QVERIFY(icon);
        click(*icon, 3);
        // The menu: Start Voice Dictation, Start Meeting Recording, a
        // divider, Open VozoZodod Studio.
        const auto isMenu = [](QSize size) { return size.width() > 64 && size.width() != 312; };
        QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(m_app->processId(), isMenu).has_value(), 10000);
        xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                 QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), 10000);

        ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(10000));
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), 10000);
    }

    // A frame moved and resized just before the app quits is where the next
    // launch puts the Studio.
    void studioFrameSurvivesQuitting_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::newRow("logout (SIGTERM)") << QStringLiteral("SIGTERM");
        QTest::newRow("Quit menu shortcut") << QStringLiteral("ctrl+q");
    }
    void studioFrameSurvivesQuitting()
    {
        QFETCH(QString, quit);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), 10000);
        const QString id = studioWindowId();
        const QRect first = studioGeometry();
        xdotool({QStringLiteral("windowsize"), id, QStringLiteral("1010"), QStringLiteral("690"),
                 QStringLiteral("windowmove"), id, QStringLiteral("130"), QStringLiteral("70")});
        QTRY_VERIFY_WITH_TIMEOUT(studioGeometry().size() == QSize(1010, 690) && studioGeometry() != first, 10000);
        const QRect changed = studioGeometry();

        if (quit == QLatin1String("SIGTERM"))
            ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        else
            xdotool({QStringLiteral("key"), quit});
        QVERIFY(m_app->waitForFinished(10000));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(studioGeometry().size(), changed.size(), 10000);
        // Placed again before its frame is known, the window may land a few
        // pixels off; without the saved frame it would be centred.
        const QPoint off = studioGeometry().topLeft() - changed.topLeft();
        QVERIFY2(std::abs(off.x()) <= 12 && std::abs(off.y()) <= 12,
                 qPrintable(QStringLiteral("%1, %2").arg(off.x()).arg(off.y())));
    }

    // A sibling app's toggle reaches the dictation road like the hotkey does.
    void suiteCommandTogglesDictation()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        const ZidiSuiteCommandBus bus;
        QVERIFY(bus.enqueue(ZidiSuiteCommandEnvelope(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                     ZidiSuiteApp::zidiTask, ZidiSuiteApp::vozoZodod,
                                                     ZidiSuiteCommandKind::voiceToggleDictation, {}, {}, {})));
        QVERIFY(ZidiSuiteNotifications::post(ZidiSuiteCommandBus::notificationName(ZidiSuiteApp::vozoZodod)));
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Dictation live speech started")), 10000);
    }

    void garbledLinksAreIgnored()
    {
        startApp({QStringLiteral("vozozodod://nothing-known"), QStringLiteral("vozozodod://%ZZ%00"),
                  QStringLiteral("vozozodod://") + QString(20000, QLatin1Char('a'))});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QCOMPARE(m_app->state(), QProcess::Running);
    }

    // A second login session of the same user (a bus of its own) or a copy
    // with no session bus shares the data folder but cannot reach the
    // running copy: it says so in the interface language and ends without
    // writing anything (it would write back the lists it loaded over what
    // the first copy stored since). Links in the first copy's own session
    // still reach it, and once the first copy is killed a new one runs and
    // recovers its meeting.
    void copyInAnotherSessionIsRefused_data()
    {
        QTest::addColumn<bool>("ownBus");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("headline");
        QTest::newRow("other session bus") << true << QStringLiteral("en")
                                           << QStringLiteral("VozoZodod is already running in another session.");
        QTest::newRow("no session bus") << false << QStringLiteral("tr")
                                        << QStringLiteral("VozoZodod başka bir oturumda zaten çalışıyor.");
    }
    void copyInAnotherSessionIsRefused()
    {
        QFETCH(bool, ownBus);
        QFETCH(QString, language);
        QFETCH(QString, headline);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        ZidiPrivateSessionBus firstBus;
        QVERIFY(firstBus.start());
        ZidiPrivateSessionBus secondBus;
        QVERIFY(!ownBus || secondBus.start());
        const QProcessEnvironment first = sessionEnvironment(firstBus.address());
        const QProcessEnvironment second = sessionEnvironment(ownBus ? secondBus.address() : QByteArray(), language);

        // The first copy dictates and stores a meeting, driven by links
        // forwarded in its own session.
        startApp({}, first);
        QTRY_VERIFY_WITH_TIMEOUT(busHasTheApp(firstBus.address()) && studioIsVisible(), 10000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, first));
        QVERIFY(speakWhenListening(speech));
        VoiceStorageService storage;
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, 30000);
        QStringList known = recordingNames(storage.recordingsDirectory());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=First%20session")}, first));
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(storage.recordingsDirectory(), known) > 16000, 15000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}, first));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadMeetings().size(), 1, 20000);

        // Held still while the other copy runs, so that whatever changes in
        // the folders is the other copy's doing.
        const pid_t firstPid = static_cast<pid_t>(m_app->processId());
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        const QStringList folders{m_environment->dataHome(), m_environment->configHome()};
        const QStringList before = treeState(folders);
        QProcess refused;
        refused.setProcessEnvironment(second);
        refused.start(QStringLiteral(VOZOZODOD_BINARY), {QStringLiteral("vozozodod://meeting/start?title=Refused")});
        QVERIFY(refused.waitForStarted());
        std::optional<VisibleWindow> notice;
        QTRY_VERIFY_WITH_TIMEOUT((notice = windowWithIdOfSize(refused.processId(), [](QSize) { return true; })), 10000);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(notice->id),
                 QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(refused.waitForFinished(10000));
        QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.exitCode(), VozoZododMain::exitRefused);
        QVERIFY(QString::fromUtf8(refused.readAllStandardError()).contains(headline));
        QCOMPARE(treeState(folders), before);
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QVERIFY(busHasTheApp(firstBus.address()));

        // Killed during a meeting, the first copy no longer holds the folder:
        // a copy in the other session runs and stores the killed meeting.
        known = recordingNames(storage.recordingsDirectory());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Killed%20meeting")}, first));
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(storage.recordingsDirectory(), known) > 16000, 15000);
        m_app->kill();
        QVERIFY(m_app->waitForFinished(10000));
        startApp({}, second);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadMeetings().size(), 2, 60000);
        QStringList titles;
        for (const MeetingSession &meeting : storage.loadMeetings())
            titles << meeting.title;
        titles.sort();
        QCOMPARE(titles, QStringList({QStringLiteral("First session"), QStringLiteral("Killed meeting")}));
        QCOMPARE(storage.loadHistory().size(), 1);
        // Ended before the bus it is on goes.
        ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(20000));
    }

    // The data folder's lock cannot be taken at launch (the folder is
    // read-only then, or a dangling link sits where the lock file goes): the
    // copy dictates and records a meeting, writing nothing in the folder,
    // and a copy started in another session meanwhile writes nothing either.
    // Once the trouble is gone the first copy's retry takes the lock and
    // stores both; the other copy is told at its next write and ends without
    // writing, a later one is refused at launch, and the first copy's
    // dictation and meeting are still there after a relaunch.
    void lockTroubleAtLaunchKeepsOneWriter_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("data folder read-only") << QStringLiteral("read-only");
        QTest::newRow("dangling lock file link") << QStringLiteral("dangling link");
    }
    void lockTroubleAtLaunchKeepsOneWriter()
    {
        QFETCH(QString, trouble);
        ZIDI_REQUIRE_SERVICE("pulse");
        ZidiSmallDisk disk(qint64(256) << 20);
        if (!disk.isValid())
            QSKIP("needs to mount a file system (root)");
        m_environment->set("XDG_DATA_HOME", QFile::encodeName(disk.path()));
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        const QStringList folders{storage.baseDirectory()};
        // Where a copy without the lock records when the folder can be
        // written: no copy lists it but to take its meetings in.
        const QString withoutLock = storage.recordingsWithoutLockDirectories().constFirst();
        if (trouble == u"read-only")
            QVERIFY(disk.makeReadOnly());
        else
            QVERIFY(QFile::link(disk.filePath(QStringLiteral("gone")),
                                storage.baseDirectory() + QStringLiteral("/instance.lock")));
        const QStringList untouched = treeState(folders, withoutLock);
        TwoSessions sessions;
        QVERIFY(sessions.start());
        const ZidiPrivateSessionBus &firstBus = sessions.firstBus;
        const ZidiPrivateSessionBus &secondBus = sessions.secondBus;
        const QProcessEnvironment first = sessions.first();
        const QProcessEnvironment second = sessions.second();

        startApp({}, first);
        QTRY_VERIFY_WITH_TIMEOUT(busHasTheApp(firstBus.address()) && studioIsVisible(), 10000);
        const auto firstPid = static_cast<pid_t>(m_app->processId());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, first));
        QVERIFY(speakWhenThePanelShows(firstPid, speech));
        // The silence ends the dictation.
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(firstPid), DictationTest::recognitionWaitMs);
        // Recorded outside the folder, which is not this copy's yet (the
        // folder is looked at too: the check below tells what went there).
        const QStringList recordings{storage.recordingsWithoutLockDirectory(), storage.recordingsDirectory()};
        QList<QStringList> known;
        for (const QString &folder : recordings)
            known << recordingNames(folder);
        const auto recorded = [&] {
            return newRecordingBytes(recordings.at(0), known.at(0)) + newRecordingBytes(recordings.at(1), known.at(1));
        };
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Before%20the%20lock")}, first));
        QTRY_VERIFY_WITH_TIMEOUT(recorded() > 16000, 15000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}, first));

        QProcess other;
        other.setProcessEnvironment(second);
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QStringLiteral(VOZOZODOD_BINARY), {});
        QVERIFY(other.waitForStarted());
        // Its Studio shows once it has tried the lock, made its gate and
        // loaded its lists: held still before that, it would try the lock
        // only after the first copy took it, and be refused at launch.
        const auto otherPid = static_cast<pid_t>(other.processId());
        QTRY_VERIFY_WITH_TIMEOUT(busHasTheApp(secondBus.address()) && !visibleWindows(otherPid).isEmpty(), 30000);
        QCOMPARE(treeState(folders, withoutLock), untouched);

        // The other copy is held still while the trouble goes, so the first
        // copy's retry is the one that takes the lock.
        QCOMPARE(::kill(otherPid, SIGSTOP), 0);
        if (trouble == u"read-only")
            QVERIFY(disk.makeWritable());
        else
            QVERIFY(QFile::remove(storage.baseDirectory() + QStringLiteral("/instance.lock")));
        const auto firstCopysLists = [&storage] {
            const QList<MeetingSession> meetings = storage.loadMeetings();
            return storage.loadHistory().size() == 1 && meetings.size() == 1
                && meetings.constFirst().title == u"Before the lock" && !meetings.constFirst().summaryMarkdown.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstCopysLists(), 60000);

        // The other copy's next write finds the folder taken: it says so,
        // as at launch, and ends without writing anything there.
        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        const QStringList stored = treeState(folders, withoutLock);
        QCOMPARE(::kill(otherPid, SIGCONT), 0);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=Second%20session")}, second));
        QVERIFY(closesAsRefused(other));
        QCOMPARE(treeState(folders, withoutLock), stored);
        QCOMPARE(::kill(firstPid, SIGCONT), 0);

        // A copy launched there now is refused at once.
        QProcess refused;
        refused.setProcessEnvironment(second);
        refused.start(QStringLiteral(VOZOZODOD_BINARY), {});
        QVERIFY(refused.waitForStarted());
        QVERIFY(closesAsRefused(refused));

        ::kill(firstPid, SIGTERM);
        QVERIFY(m_app->waitForFinished(30000));
        QCOMPARE(m_app->exitCode(), 0);
        relaunchKeeps(first, firstCopysLists);
    }

    // The lock file turned into a link to nothing or a folder while the app
    // runs, then the trouble cleared. The running copy lets go of the lock
    // as the trouble comes and takes it back as it goes, so a copy started
    // in another session then is refused and the first one's dictation is
    // stored. Dictating without the lock and then held still, the first copy
    // finds, when it runs again, that the other copy took the lock, stored a
    // dictation, deleted an old one and ended: it adds its own dictation to
    // that history, changes nothing else of it, is told and ends. Every
    // dictation of either copy is there after both ended and after a
    // relaunch, and the deleted one does not come back.
    void lockLostWhileRunningKeepsOneWriter_data()
    {
        QTest::addColumn<ZidiPathTrouble>("trouble");
        QTest::addColumn<bool>("heldStill");
        QTest::newRow("dangling link") << ZidiPathTrouble::danglingLink << false;
        QTest::newRow("folder") << ZidiPathTrouble::folder << false;
        QTest::newRow("dangling link, the copy held still") << ZidiPathTrouble::danglingLink << true;
        QTest::newRow("folder, the copy held still") << ZidiPathTrouble::folder << true;
    }
    void lockLostWhileRunningKeepsOneWriter()
    {
        QFETCH(ZidiPathTrouble, trouble);
        QFETCH(bool, heldStill);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        const QString lockFile = storage.baseDirectory() + QStringLiteral("/instance.lock");
        // Both copies load it; the other copy's user deletes it.
        DictationHistoryItem old;
        old.id = QUuid::createUuid();
        old.timestamp = QDateTime::currentDateTimeUtc().addDays(-1);
        old.rawText = old.finalText = QStringLiteral("An old dictation");
        if (heldStill)
            QVERIFY(storage.saveHistory({old}));
        const int before = heldStill ? 1 : 0;
        TwoSessions sessions;
        QVERIFY(sessions.start());
        const ZidiPrivateSessionBus &firstBus = sessions.firstBus;
        const ZidiPrivateSessionBus &secondBus = sessions.secondBus;
        const QProcessEnvironment first = sessions.first();
        const QProcessEnvironment second = sessions.second();

        startApp({}, first);
        QTRY_VERIFY_WITH_TIMEOUT(busHasTheApp(firstBus.address()) && studioIsVisible(), 10000);
        const auto firstPid = static_cast<pid_t>(m_app->processId());
        const QString held = zidiLockTableName(lockFile);
        QVERIFY(zidiFlockedFiles(firstPid).contains(held));
        QVERIFY(zidiSwapForTrouble(lockFile, trouble));
        QTRY_VERIFY_WITH_TIMEOUT(!zidiFlockedFiles(firstPid).contains(held), 15000);
        if (heldStill) {
            // Dictated without the lock: kept in memory only. The panel
            // goes once the dictation is in the copy's history.
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, first));
            QVERIFY(speakWhenThePanelShows(firstPid, speech));
            QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(firstPid), DictationTest::recognitionWaitMs);
            QCOMPARE(storage.loadHistory().size(), before);
            QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        }
        QVERIFY(QDir(storage.baseDirectory()).remove(QStringLiteral("instance.lock"))
                || QDir(storage.baseDirectory()).rmdir(QStringLiteral("instance.lock")));
        if (!heldStill)
            QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(firstPid).contains(zidiLockTableName(lockFile)), 15000);

        QProcess other;
        other.setProcessEnvironment(second);
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QStringLiteral(VOZOZODOD_BINARY), {});
        QVERIFY(other.waitForStarted());
        if (!heldStill) {
            QVERIFY(closesAsRefused(other));
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, first));
            QVERIFY(speakWhenThePanelShows(firstPid, speech));
        } else {
            const auto otherPid = static_cast<pid_t>(other.processId());
            QTRY_VERIFY_WITH_TIMEOUT(busHasTheApp(secondBus.address()) && !visibleWindows(otherPid).isEmpty(), 10000);
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}, second));
            QVERIFY(speakWhenThePanelShows(otherPid, speech));
        }
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), before + 1, DictationTest::recognitionWaitMs);
        const QUuid stored = storage.loadHistory().constFirst().id;
        const auto kept = [&storage, stored] {
            const QList<DictationHistoryItem> history = storage.loadHistory();
            return history.size() == 1 && history.constFirst().id == stored;
        };
        if (heldStill) {
            QList<DictationHistoryItem> byTheOther = storage.loadHistory();
            byTheOther.removeIf([&old](const DictationHistoryItem &item) { return item.id == old.id; });
            ::kill(static_cast<pid_t>(other.processId()), SIGTERM);
            QVERIFY(other.waitForFinished(30000));
            QCOMPARE(other.exitCode(), 0);
            QVERIFY(storage.saveHistory(byTheOther));
            QCOMPARE(::kill(firstPid, SIGCONT), 0);
            QVERIFY(closesAsRefused(*m_app));
            // The first copy's dictation joins the other's list; the item
            // the other deleted stays deleted, nothing else changes.
            const auto both = [&storage, stored, &old] {
                const QList<DictationHistoryItem> history = storage.loadHistory();
                return history.size() == 2 && history.constLast().id == stored
                    && std::none_of(history.cbegin(), history.cend(),
                                    [&old](const DictationHistoryItem &item) { return item.id == old.id; });
            };
            relaunchKeeps(first, both);
            return;
        }
        ::kill(firstPid, SIGTERM);
        QVERIFY(m_app->waitForFinished(30000));
        QCOMPARE(m_app->exitCode(), 0);
        relaunchKeeps(first, kept);
    }

    // One copy alone loses the data folder's lock (the lock file swapped for
    // a dangling link) and gets it back once the link is removed, while its
    // dictation listens, or while a backup tool touches the history or a
    // file is copied into the folder: none of it is another copy's doing.
    // The copy is told nothing and runs on; what it dictated meanwhile and
    // what it dictates and records after is in the lists, after a quit and
    // after a relaunch.
    void lockLostAloneKeepsEverything_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a dictation listening when the lock is lost") << QStringLiteral("dictation");
        QTest::newRow("history.json touched") << QStringLiteral("touch");
        QTest::newRow("a file copied into the data folder") << QStringLiteral("copy");
    }
    void lockLostAloneKeepsEverything()
    {
        QFETCH(QString, meanwhile);
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 2.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        const QString lockFile = storage.baseDirectory() + QStringLiteral("/instance.lock");

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        const auto pid = static_cast<pid_t>(m_app->processId());
        const auto holds = [pid, &lockFile] { return zidiFlockedFiles(pid).contains(zidiLockTableName(lockFile)); };
        QTRY_VERIFY_WITH_TIMEOUT(holds(), 10000);
        if (meanwhile == u"dictation") {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
            QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(pid).has_value(), 15000);
        }
        const QString held = zidiLockTableName(lockFile);
        QVERIFY(zidiSwapForTrouble(lockFile, ZidiPathTrouble::danglingLink));
        QTRY_VERIFY_WITH_TIMEOUT(!zidiFlockedFiles(pid).contains(held), 15000);
        int dictations = 1;
        if (meanwhile == u"dictation") {
            QVERIFY(playIntoTheMicrophone(speech));
            // The silence ends it; it is kept while the lock is not ours.
            QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(pid), DictationTest::recognitionWaitMs);
            ++dictations;
        } else if (meanwhile == u"touch") {
            QCOMPARE(QProcess::execute(QStringLiteral("touch"),
                                       {storage.baseDirectory() + QStringLiteral("/history.json")}),
                     0);
        } else {
            QVERIFY(QFile::copy(speech, storage.baseDirectory() + QStringLiteral("/copied.wav")));
        }
        QVERIFY(QFile::remove(lockFile));
        QTRY_VERIFY_WITH_TIMEOUT(holds(), 15000);

        QVERIFY(launchSecond({QStringLiteral("vozozodod://dictate")}));
        QVERIFY(speakWhenThePanelShows(pid, speech));
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), dictations, DictationTest::recognitionWaitMs);
        const QStringList known = recordingNames(storage.recordingsDirectory());
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/start?title=After%20the%20lock")}));
        QTRY_VERIFY_WITH_TIMEOUT(newRecordingBytes(storage.recordingsDirectory(), known) > 16000, 15000);
        QVERIFY(launchSecond({QStringLiteral("vozozodod://meeting/stop")}));
        const auto everything = [&storage, dictations] {
            const QList<MeetingSession> meetings = storage.loadMeetings();
            return storage.loadHistory().size() == dictations && meetings.size() == 1
                && meetings.constFirst().title == u"After the lock" && !meetings.constFirst().summaryMarkdown.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(everything(), 60000);
        QVERIFY(!runningElsewhereNotice(pid));
        QCOMPARE(m_app->state(), QProcess::Running);
        ::kill(pid, SIGTERM);
        QVERIFY(m_app->waitForFinished(30000));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QVERIFY(!logText(*m_environment).contains(QStringLiteral("another session")));
        relaunchKeeps(QProcessEnvironment::systemEnvironment(), everything);
    }

    // Two copies started while the lock could not be taken: the first holds
    // Super+Alt+V, the second could not have it. The first dictates. Once
    // the trouble is gone the second takes the lock (its log lines are
    // written at once); the first is told, stops dictating behind its
    // notice and ends, and the second takes the shortcut: pressed as a
    // person does, it starts a dictation there, and a tap finishes it.
    void survivingCopyTakesTheShortcut()
    {
        ZIDI_REQUIRE_SERVICE("pulse");
        QTemporaryDir fixtures;
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        QVERIFY(!speech.isEmpty());
        VoiceStorageService storage;
        const QString lockFile = storage.baseDirectory() + QStringLiteral("/instance.lock");
        QVERIFY(QFile::link(fixtures.filePath(QStringLiteral("gone")), lockFile));
        TwoSessions sessions;
        QVERIFY(sessions.start());

        // The Studio shows once the shortcut is registered.
        startApp({}, sessions.first());
        QTRY_VERIFY_WITH_TIMEOUT(busHasTheApp(sessions.firstBus.address()) && studioIsVisible(), 10000);
        const auto firstPid = static_cast<pid_t>(m_app->processId());
        QProcess survivor;
        survivor.setProcessEnvironment(sessions.second());
        survivor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        survivor.start(QStringLiteral(VOZOZODOD_BINARY), {});
        QVERIFY(survivor.waitForStarted());
        const auto survivorPid = static_cast<pid_t>(survivor.processId());
        QTRY_VERIFY_WITH_TIMEOUT(busHasTheApp(sessions.secondBus.address()) && !visibleWindows(survivorPid).isEmpty(),
                                 10000);
        holdShortcutDown();
        QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(firstPid).has_value(), 15000);

        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        QVERIFY(QFile::remove(lockFile));
        // Only a holder of the lock writes the log: the survivor's lines.
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Could not register global hotkey")),
                                 30000);
        QCOMPARE(::kill(firstPid, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(runningElsewhereNotice(firstPid).has_value(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!hudGeometry(firstPid).has_value(), 10000);
        QVERIFY(closesAsRefused(*m_app));
        QTRY_VERIFY_WITH_TIMEOUT(logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")),
                                 30000);

        holdShortcutDown();
        QVERIFY(speakWhenThePanelShows(survivorPid, speech));
        ZidiX11TestClient user;
        QVERIFY(user.isConnected());
        user.tap({XK_Super_L, XK_Alt_L, XK_v});
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), 1, DictationTest::recognitionWaitMs);
        ::kill(survivorPid, SIGTERM);
        QVERIFY(survivor.waitForFinished(20000));
        QCOMPARE(survivor.exitCode(), 0);
    }

private:
    // English dictation that ends after `silenceSeconds` of silence (long
    // enough that a loaded machine's stalls in the playback are not taken
    // for the end of speech), saved as the app's settings, and the spoken
    // phrase as a file in `folder`; empty when it could not be made.
    static QString prepareEnglishSpeech(const QTemporaryDir &folder, double silenceSeconds)
    {
        const QString speech = folder.filePath(QStringLiteral("speech.wav"));
        if (!ZidiSpeechFixtures::makeSpeech(DictationTest::phrase, speech))
            return {};
        VoiceSettings settings;
        settings.language = VoiceLanguageMode::english;
        settings.vadSilenceTimeoutSeconds = silenceSeconds;
        VoiceStorageService().saveSettings(settings);
        return speech;
    }

    // Once the app's dictation listens, plays the phrase into the test
    // desktop's microphone to its end, then gives a capture that lags on a
    // busy machine the time to have it all: a finish right after the
    // playback would otherwise cut the phrase short, and the recogniser
    // makes other words of what is left. `dictation`: the how-manyth
    // dictation of this copy it waits for.
    bool speakWhenListening(const QString &speech, int dictation = 1)
    {
        if (!QTest::qWaitFor(
                [this, dictation] {
                    return logText(*m_environment).count(QStringLiteral("Dictation live speech started")) >= dictation;
                },
                10000))
            return false;
        const qint64 before = liveRecordingBytes();
        if (!playIntoTheMicrophone(speech))
            return false;
        // Both 16 kHz mono 16-bit; a recording the app holds back longer
        // than this wait is finished as before.
        const qint64 spoken = QFileInfo(speech).size() - 44;
        std::ignore = QTest::qWaitFor([&] { return liveRecordingBytes() >= before + spoken; }, 10000);
        return true;
    }
    // The size of the recording being written now: the newest in the data
    // folder's recordings.
    static qint64 liveRecordingBytes()
    {
        const QFileInfoList files = QDir(VoiceStorageService().recordingsDirectory())
                                        .entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
        return files.isEmpty() ? 0 : files.constFirst().size();
    }
    static bool playIntoTheMicrophone(const QString &speech)
    {
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), speech});
        return QTest::qWaitFor([&player] { return player.state() == QProcess::NotRunning; }, 20000)
            && player.exitCode() == 0;
    }

    // The recordings in `folder`.
    static QStringList recordingNames(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }
    // The size of the one recording in `folder` not among `known`, 0 before
    // it exists.
    static qint64 newRecordingBytes(const QString &folder, const QStringList &known)
    {
        for (const QString &name : recordingNames(folder)) {
            if (!known.contains(name))
                return QFileInfo(QDir(folder).filePath(name)).size();
        }
        return 0;
    }

    // Super+Alt+V as a person presses it: the modifiers down, the key held
    // a moment, then all up.
    static void holdShortcutDown()
    {
        xdotool({QStringLiteral("keydown"), QStringLiteral("super"), QStringLiteral("keydown"), QStringLiteral("alt"),
                 QStringLiteral("keydown"), QStringLiteral("v"), QStringLiteral("sleep"), QStringLiteral("0.2"),
                 QStringLiteral("keyup"), QStringLiteral("v"), QStringLiteral("keyup"), QStringLiteral("alt"),
                 QStringLiteral("keyup"), QStringLiteral("super")});
    }

    // Whether the copy in `process` shows the "already running" notice and,
    // once it is closed, ends with the refused copy's status.
    static bool closesAsRefused(QProcess &process)
    {
        std::optional<quint32> notice;
        // Limits only a hang reaches: the copy finds the lock taken at its
        // next write or retry, which a loaded machine delivers late.
        if (!QTest::qWaitFor([&] { return (notice = runningElsewhereNotice(process.processId())).has_value(); }, 60000))
            return false;
        // The user's pointer goes to the notice, as to close it: where the
        // focus follows the pointer, a pointer left over another window
        // (where an earlier step put it) would take the Return there.
        const QString id = QString::number(*notice);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("20"),
                 QStringLiteral("20")});
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id, QStringLiteral("key"),
                 QStringLiteral("Return")});
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == VozoZododMain::exitRefused;
    }

    // Once the app's dictation listens (its waveform panel shows), plays the
    // phrase into the test desktop's microphone to its end: for a copy
    // whose log cannot be read yet.
    static bool speakWhenThePanelShows(qint64 pid, const QString &speech)
    {
        return QTest::qWaitFor([pid] { return hudGeometry(pid).has_value(); }, 15000) && playIntoTheMicrophone(speech);
    }

    // The user copied a text before dictating; `owner` holds the clipboard.
    static bool copyBeforeDictating(ZidiInjectionTarget &owner)
    {
        return owner.start() && owner.command("copy " + ZidiInjectionTarget::encoded(copiedBefore()), "copied");
    }
    static QString copiedBefore() { return QStringLiteral("copied before dictating"); }

    // The user copied a text, the app runs with the Studio shown, the
    // user's window is active, and a dictation started with Super+Alt+V
    // (V held `holdMs`) has heard the phrase; only a finish ends it.
    bool startDictatingInto(const QTemporaryDir &fixtures, UsersWindow &users, ZidiInjectionTarget &clipboardOwner,
                            ZidiX11TestClient &user, int holdMs = 300)
    {
        const QString speech = prepareEnglishSpeech(fixtures, 120.0);
        if (speech.isEmpty() || !copyBeforeDictating(clipboardOwner) || !startAccessibleApp()
            || !QTest::qWaitFor(studioIsVisible, 10000) || !users.start())
            return false;
        pressShortcut(user, holdMs);
        return speakWhenListening(speech);
    }

    // The dictation was typed once into `users`, is kept in the history,
    // and the clipboard still holds what the user copied before (a text
    // left there instead, as for a password's, would replace it); the
    // user's window keeps the focus. `dictations`: how many this copy has
    // finished, this one included; the window emptied after each.
    void verifyTypedOnce(const UsersWindow &users, ZidiInjectionTarget &clipboardOwner, int dictations = 1)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(!users.text().isEmpty(), qPrintable(logText(*m_environment)),
                                  DictationTest::recognitionWaitMs);
        VoiceStorageService storage;
        QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), dictations, 10000);
        const QString text = storage.loadHistory().constFirst().finalText;
        QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
        QTRY_COMPARE_WITH_TIMEOUT(users.text(), text, 10000);
        // A terminal takes the text by a paste (Shift+Insert), which lends
        // the clipboard until a moment after the terminal fetched it; a
        // field of an application on the accessibility bus takes it without.
        QTRY_VERIFY_WITH_TIMEOUT(clipboardOwner.command("read-clipboard", "clipboard "
                                                            + ZidiInjectionTarget::encoded(copiedBefore()) + " 0x0 none"),
                                 5000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), users.pid(), 10000);
        // And it stays so: typed once, kept.
        QTest::qWait(1000);
        QCOMPARE(users.text(), text);
        QCOMPARE(storage.loadHistory().size(), dictations);
    }

    // The app with its accessibility on, as a screen reader's user has it;
    // whether its shortcut is ready for the user.
    bool startAccessibleApp()
    {
        if (!ZidiInjectionTarget::setAccessibilityEnabled(true))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.remove(QStringLiteral("NO_AT_BRIDGE"));
        startApp({}, environment);
        return QTest::qWaitFor(
            [this] { return logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey")); },
            10000);
    }

    // The tray panel's dictation button (34 × 34, at the end of the
    // actions card's first row): inside the panel's margins of 14 and the
    // card's of 10, under the status row (as high as the brand mark, 18)
    // and a spacing of 12.
    static QPoint panelDictationButton(const QRect &panel)
    {
        return panel.topLeft() + QPoint(312 - 14 - 10 - 34 / 2, 14 + 18 + 12 + 10 + 34 / 2);
    }

    // What a finish with the tray meets: the phrase to speak (only the
    // finish ends the dictation), the user's pointer and keyboard (the
    // pointer put back after), a text the user copied before, the user's
    // GTK entry beside the Studio, and where the tray shows the app's icon.
    struct TrayScene
    {
        QTemporaryDir fixtures;
        QString speech;
        ZidiX11TestClient user;
        QPoint pointerBefore = user.pointerPosition();
        ZidiInjectionTarget clipboardOwner;
        UsersWindow users{QStringLiteral("GTK entry"), fixtures.path()};
        QPoint icon;
        ~TrayScene() { user.movePointer(pointerBefore); }
    };
    bool setUp(TrayScene &scene)
    {
        scene.speech = prepareEnglishSpeech(scene.fixtures, 120.0);
        if (scene.speech.isEmpty() || !copyBeforeDictating(scene.clipboardOwner))
            return false;
        const std::optional<QPoint> icon = startBesideTheUsersWindow(scene.users);
        scene.icon = icon.value_or(QPoint());
        return icon.has_value();
    }

    // The app with its accessibility on, the Studio at the top left, over
    // the place where the tray menu opens above the tray's icon (at the
    // bottom left): where the focus follows the pointer, a click on the menu
    // lands over the Studio. The user's window, started, at the bottom
    // right, clear of the Studio's Finish, active with the pointer on it.
    // Where the tray shows the app's icon; none when any of it failed.
    std::optional<QPoint> startBesideTheUsersWindow(UsersWindow &users)
    {
        if (!startAccessibleApp() || !QTest::qWaitFor(studioIsVisible, 10000) || !users.start())
            return std::nullopt;
        xdotool({QStringLiteral("windowmove"), studioWindowId(), QStringLiteral("0"), QStringLiteral("0")});
        xdotool({QStringLiteral("windowmove"), users.window(), QStringLiteral("860"), QStringLiteral("420")});
        users.pointAt();
        return iconInTheTray();
    }
    // The tray panel (312 wide) while it shows.
    std::optional<QRect> trayPanel() const
    {
        return windowOfSize(m_app->processId(), [](QSize size) { return size.width() == 312; });
    }

    // A system tray for the test's desktop, which has none; false when
    // trayer is not installed.
    // Where the tray host shows the app's icon, once it has taken it in:
    // the icon's window can show before the panel puts it in its place, and
    // a click there then lands on nothing.
    std::optional<QPoint> iconInTheTray() const
    {
        const auto isIcon = [](QSize size) { return size.width() <= 64 && size.height() <= 64; };
        std::optional<QPoint> icon;
        const bool found = QTest::qWaitFor(
            [&] {
                const std::optional<QRect> shown = windowOfSize(m_app->processId(), isIcon);
                const QList<QRect> trays = m_tray ? visibleWindows(m_tray->processId()) : QList<QRect>();
                const bool inTray = shown && std::any_of(trays.cbegin(), trays.cend(), [&](const QRect &tray) {
                                        return tray.contains(shown->center());
                                    });
                icon = inTray ? std::optional(shown->center()) : std::nullopt;
                return icon.has_value();
            },
            10000);
        return found ? icon : std::nullopt;
    }
    bool startTrayHost()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            return false;
        m_tray = std::make_unique<QProcess>();
        m_tray->start(QStringLiteral("trayer"), {});
        return m_tray->waitForStarted();
    }

    // The app with its Studio shown, then the target over it with the focus
    // in its plain field; the target's process id, 0 when that failed.
    qint64 startAppUnderTarget(ZidiInjectionTarget &target)
    {
        startApp({});
        if (!QTest::qWaitFor(studioIsVisible, 10000) || !focusTargetField(target))
            return 0;
        const qint64 pid = activeWindowPid();
        return pid == m_app->processId() ? 0 : pid;
    }

    // Once the app has ended: `kept` holds, also once a copy started again
    // in `environment` has loaded, and after that copy ended.
    void relaunchKeeps(const QProcessEnvironment &environment, const std::function<bool()> &kept)
    {
        QVERIFY(kept());
        startApp({}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), 10000);
        QVERIFY(kept());
        ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(20000));
        QVERIFY(kept());
    }

    void startApp(const QStringList &arguments,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(environment);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->start(QStringLiteral(VOZOZODOD_BINARY), arguments);
        QVERIFY(m_app->waitForStarted());
    }

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<QProcess> m_app;
    std::unique_ptr<QProcess> m_tray;
};

QTEST_GUILESS_MAIN(tst_VozoZododApp)
#include "tst_VozoZododApp.moc"
