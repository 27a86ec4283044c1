/*
 * Runs the real application as a separate process on an X11 desktop and judges it from outside: by
 * its windows, its log, the saved history and the recordings. A dictation goes through
 * readyToDictate, pressShortcut, speakWhenListening and then verifyTypedOnce, with a UsersWindow
 * as the place that receives the text. Progress is read from the log by counting messages, so a
 * dictation number is a running total and not an index. The tests share m_app, m_tray and
 * m_environment, which init and cleanup renew around each test.
 */
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZodod/Shell/VozoZododMain.h"
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/support/ZidiSpeechFixtures.h"
#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiUserMenus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <algorithm>

#include <csignal>
#include <utility>

#include <X11/keysym.h>

void VozoZododAppTest::init()
{
    ZIDI_REQUIRE_SERVICE("x11");
    ZIDI_REQUIRE_SERVICE("dbus");
    m_environment = std::make_unique<ZidiTestEnvironment>();
    // A process that already holds the bus name would be taken for the application under test, so
    // the test stops here.
    QVERIFY(!ownsBusName());
}
// Ends the processes first and drops the environment last, since the application keeps its log
// below the environment's data folder. A test that failed early may have started neither process,
// hence the null checks.
void VozoZododAppTest::cleanup()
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

// Reads the kind in three independent steps: the prefix picks the toolkit, the wording picks the
// field, the ending decides about the accessibility bus. A kind with neither prefix leaves
// m_target null, which the other methods take to mean an xterm.
VozoZododAppTest::UsersWindow::UsersWindow(const QString &kind, const QString &folder)
    : m_kind(kind), m_received(folder + QStringLiteral("/received"))
{
    if (kind.startsWith(QLatin1String("GTK ")))
        m_target.reset(new ZidiInjectionTarget(ZidiInjectionTarget::gtk()));
    else if (kind.startsWith(QLatin1String("Qt ")))
        m_target = std::make_unique<ZidiInjectionTarget>();
    // The order matters: "GTK password entry in a popover" also contains "password", so its exact
    // match must come before the general one. A kind that matches nothing here gets the field
    // "plain".
    m_field = kind == QLatin1String("GTK text view")                  ? QStringLiteral("notes")
        : kind == QLatin1String("GTK search entry in a popover")           ? QStringLiteral("find")
        : kind == QLatin1String("GTK password entry in a popover")         ? QStringLiteral("secret")
        : kind.contains(QLatin1String("password"))           ? QStringLiteral("password")
        : kind == QLatin1String("Qt field that only pastes") ? QStringLiteral("keys")
        : kind == QLatin1String("Qt button")                 ? QStringLiteral("button")
                                                        : QStringLiteral("plain");
    if (m_target && kind.endsWith(QLatin1String("off the accessibility bus")))
        m_target->leaveTheAccessibilityBus();
}
VozoZododAppTest::UsersWindow::~UsersWindow()
{
    // With a toolkit target the xterm was never started, its state is NotRunning and nothing
    // happens here.
    if (m_xterm.state() != QProcess::NotRunning) {
        m_xterm.kill();
        m_xterm.waitForFinished();
    }
}

// Succeeds only when the window with the focus belongs to this process, so that keys sent
// afterwards arrive in it.
bool VozoZododAppTest::UsersWindow::start()
{
    QString window;
    if (m_target) {
        if (!ZidiInjectionTarget::setAccessibilityEnabled(true) || !m_target->start() || !m_target->focus(m_field))
            return false;
        window = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    } else {
        // The path after the script becomes $0 of the shell, so cat writes to m_received. Raw mode
        // passes each character on at once instead of holding a line back until Return, and
        // without echo the terminal does not print what is typed.
        m_xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("stty raw -echo; cat > \"$0\""), m_received});
        // The process runs before its window is mapped, so the search is repeated until it names
        // one. If it names several, the first line is used.
        if (!m_xterm.waitForStarted()
            || !QTest::qWaitFor(
                [&] {
                    window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                             QStringLiteral("--pid"), QString::number(pid())})
                                 .section(QLatin1Char('\n'), 0, 0);
                    return !window.isEmpty();
                },
                launchWaitMs))
            return false;
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }
    m_window = window;
    // Its field's focus opened the "Login" popover.
    if (m_field == QLatin1String("find") || m_field == QLatin1String("secret"))
        m_popoverOpen = ZidiUserMenus::Popover::menuButton;
    pointAt();
    return QTest::qWaitFor([this] { return activeWindowPid() == pid(); }, launchWaitMs);
}

bool VozoZododAppTest::UsersWindow::openMenu(ZidiX11TestClient &user, const QByteArray &which)
{
    if (!m_target)
        return false;
    using Popover = ZidiUserMenus::Popover;
    // Recorded before the opening is tried, so closeMenu takes the popover route even if
    // openPopover fails. "jump" gives handsTheFocusOn, while a name not listed here gives nullopt
    // and goes to openInWindow.
    m_popoverOpen = which == "popover"     ? std::optional(Popover::menuButton)
        : which == "emoji chooser"         ? std::optional(Popover::emojiChooser)
        : which == "jump"                  ? std::optional(Popover::handsTheFocusOn)
                                           : std::nullopt;
    if (m_popoverOpen)
        return ZidiUserMenus::openPopover(*m_target, user, *m_popoverOpen);
    return ZidiUserMenus::openInWindow(*m_target, user, which);
}
bool VozoZododAppTest::UsersWindow::closeMenu(ZidiX11TestClient &user)
{
    // The exchange clears the record as it reads it, so a second call takes the ordinary route
    // below. A recorded popover implies a target: start() records one only for GTK fields, and
    // openMenu returns early without a target.
    if (const std::optional<ZidiUserMenus::Popover> open = std::exchange(m_popoverOpen, std::nullopt))
        return ZidiUserMenus::closePopover(*m_target, user, *open);
    return ZidiUserMenus::close(user);
}

bool VozoZododAppTest::ownsBusName()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName);
}

// Blocks until the program ends and returns its trimmed output. A nonzero exit gives an empty
// string, just like a program that printed nothing, so callers read empty as "not found".
QString VozoZododAppTest::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

// The name is a regular expression for xdotool, and the anchors keep out windows whose title
// merely contains the studio's. The first match is used, and no match gives an empty string.
QString VozoZododAppTest::studioWindowId()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QLatin1Char('^') + studioTitle + QLatin1Char('$')})
        .section(QLatin1Char('\n'), 0, 0);
}

bool VozoZododAppTest::studioIsVisible()
{
    return !studioWindowId().isEmpty();
}

QList<VozoZododAppTest::VisibleWindow> VozoZododAppTest::visibleWindowsWithIds(qint64 pid)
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
        // Splits at the first equals sign: "WIDTH=520" is stored as 520 under WIDTH.
        for (const QString &line : lines)
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        // A window that closes between the search and the geometry query yields no values. It
        // stays in the list with zeros for position and size.
        result << VisibleWindow{window.toUInt(),
                                QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                                      values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")))};
    }
    return result;
}

QList<QRect> VozoZododAppTest::visibleWindows(qint64 pid)
{
    QList<QRect> result;
    for (const VisibleWindow &window : visibleWindowsWithIds(pid))
        result << window.geometry;
    return result;
}

QRect VozoZododAppTest::studioGeometry()
{
    QHash<QString, int> values;
    const QStringList lines = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), studioWindowId()})
                                  .split(QLatin1Char('\n'));
    // xwininfo indents its labels, so the key is trimmed, and toInt skips the spaces before the
    // number. Lines whose value is not a number store 0 and are not looked up.
    for (const QString &line : lines)
        values.insert(line.section(QLatin1Char(':'), 0, 0).trimmed(), line.section(QLatin1Char(':'), 1).toInt());
    return QRect(values.value(QStringLiteral("Absolute upper-left X")),
                 values.value(QStringLiteral("Absolute upper-left Y")), values.value(QStringLiteral("Width")),
                 values.value(QStringLiteral("Height")));
}

QString VozoZododAppTest::studioState()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), studioWindowId(), QStringLiteral("_NET_WM_STATE")});
}

// The window manager keeps a separate state for each direction, so a window stretched only in
// height carries just one of the two names and does not count as maximized.
bool VozoZododAppTest::studioIsMaximized()
{
    const QString state = studioState();
    return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))
        && state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

// A point 6 pixels right of and 50 below the window's corner: a window at (100, 80) gives (106,
// 130).
QPoint VozoZododAppTest::studioHeaderMargin()
{
    return studioGeometry().topLeft() + QPoint(6, 50);
}

void VozoZododAppTest::xdotool(const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

// Returns the first match in the order xdotool lists the windows, so the size test has to be
// narrow enough to single out one window of the process.
std::optional<VozoZododAppTest::VisibleWindow> VozoZododAppTest::windowWithIdOfSize(qint64 pid, const std::function<bool(QSize)> &matches)
{
    for (const VisibleWindow &window : visibleWindowsWithIds(pid)) {
        if (matches(window.geometry.size()))
            return window;
    }
    return std::nullopt;
}

std::optional<QRect> VozoZododAppTest::windowOfSize(qint64 pid, const std::function<bool(QSize)> &matches)
{
    const std::optional<VisibleWindow> window = windowWithIdOfSize(pid, matches);
    return window ? std::optional(window->geometry) : std::nullopt;
}

// The panel is recognised by its exact size alone. If the application changes that size, every
// wait for the panel runs out, and finishIsOver takes the panel for hidden.
std::optional<QRect> VozoZododAppTest::hudGeometry(qint64 pid)
{
    return windowOfSize(pid, [](QSize size) { return size == QSize(520, 84); });
}

void VozoZododAppTest::click(const QPoint &at, int button)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QString::number(button)});
}

// Gives 0 when there is no active window or it names no process, because an empty answer converts
// to 0. No application process has that number.
qint64 VozoZododAppTest::activeWindowPid()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")}).toLongLong();
}

bool VozoZododAppTest::focusTargetField(ZidiInjectionTarget &target)
{
    return ZidiInjectionTarget::setAccessibilityEnabled(true) && target.start() && target.focus(QStringLiteral("plain"));
}

QProcessEnvironment VozoZododAppTest::sessionEnvironment(const QByteArray &busAddress, const QString &language)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty address means a session without a bus. The variable then points at a socket that
    // does not exist instead of being left out, since D-Bus clients may look for a default bus
    // when it is unset.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       busAddress.isEmpty() ? QStringLiteral("unix:path=/nonexistent/no-session-bus")
                                            : QString::fromUtf8(busAddress));
    // Without a language the copy keeps the LANGUAGE value inherited from the test, if there is
    // one.
    if (!language.isEmpty())
        environment.insert(QStringLiteral("LANGUAGE"), language);
    return environment;
}

// Asks a given bus through a connection of its own, apart from the test's session bus, so it can
// probe either of two sessions.
bool VozoZododAppTest::busHasTheApp(const QByteArray &busAddress)
{
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(busAddress), QStringLiteral("probe"));
    const bool owned = connection.isConnected() && connection.interface()->isServiceRegistered(busName);
    // connectToBus returns the existing connection when the name is already in use, so without
    // this a later probe of another address would ask the old bus again.
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    return owned;
}

// Takes a fingerprint of everything inside the folders, one string for each entry, so that two
// calls can be compared to show that nothing was touched. The folders themselves are not listed.
QStringList VozoZododAppTest::treeState(const QStringList &folders, const QString &except)
{
    QStringList state;
    for (const QString &folder : folders) {
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QFileInfo entry(entries.next());
            // The slash on both sides makes this a match of whole path parts: except "/a/log"
            // leaves out "/a/log" and "/a/log/x" but keeps "/a/logs".
            if (!except.isEmpty() && QString(entry.filePath() + u'/').startsWith(except + u'/'))
                continue;
            // The metadata change time also shows a rewrite that put the old modification time
            // back. Base64 lets file contents of any bytes sit in one string.
            state << entry.filePath() + QLatin1Char(' ') + QString::number(entry.size()) + QLatin1Char(' ')
                    + QString::number(entry.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ')
                    + QString::number(entry.metadataChangeTime().toMSecsSinceEpoch()) + QLatin1Char(' ')
                    + QString::fromLatin1(entry.isFile() ? zidiReadFile(entry.filePath()).toBase64() : QByteArray());
        }
    }
    // The iterator promises no order, so unsorted lists could differ for the same tree.
    state.sort();
    return state;
}

std::optional<quint32> VozoZododAppTest::runningElsewhereNotice(qint64 pid)
{
    const QStringList named = run(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                   QString::number(pid), QStringLiteral("--name"), QStringLiteral("^VozoZodod$")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The title alone is not enough: only a window that also declares itself a dialog counts as
    // the notice.
    for (const QString &window : named) {
        if (run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")))
            return window.toUInt();
    }
    return std::nullopt;
}

// Expects the second copy to end by itself with code 0. The exit status is checked too, because
// the exit code means nothing after a crash. A copy still running at the limit is killed when the
// QProcess goes out of scope.
bool VozoZododAppTest::launchSecond(const QStringList &links, const QProcessEnvironment &environment)
{
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(VOZOZODOD_BINARY), links);
    return second.waitForFinished(launchWaitMs) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

bool VozoZododAppTest::isCompleteWav(const QString &path)
{
    const QByteArray bytes = zidiReadFile(path);
    // The length test comes first so that the reads below stay inside the data. A bare 44-byte
    // header without samples is not complete.
    if (bytes.size() <= 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    const auto le32 = [&bytes](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    // Both lengths in the header must agree with the file. A file of 32044 bytes needs 32036 at
    // offset 4 and 32000 at offset 40, so one whose header was not brought up to date fails.
    return le32(4) == quint32(bytes.size() - 8) && bytes.mid(36, 4) == "data" && le32(40) == quint32(bytes.size() - 44);
}

QString VozoZododAppTest::logText(const ZidiTestEnvironment &environment)
{
    QString text;
    QDir logs(environment.dataHome() + QStringLiteral("/ZezuvadEd/VozoZodod/logs"));
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
        text += QString::fromUtf8(zidiReadFile(logs.filePath(name)));
    return text;
}

// Turns the last lines of the JSON log into short readable ones for a failure message. A line that
// is not JSON still takes its place, with empty fields.
QString VozoZododAppTest::logTail(const ZidiTestEnvironment &environment, int lines)
{
    QStringList tail;
    for (const QString &line : logText(environment).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
        // Skips the ten characters of the date and the T of an ISO timestamp and keeps the twelve
        // of the time, down to the milliseconds.
        tail << entry.value(QStringLiteral("timestamp")).toString().mid(11, 12) + QLatin1Char(' ')
                + entry.value(QStringLiteral("level")).toString() + QLatin1Char(' ')
                + entry.value(QStringLiteral("category")).toString() + QStringLiteral(": ")
                + entry.value(QStringLiteral("message")).toString();
    }
    // With 5 lines in the log and 40 asked for, the start is held at 0 and all 5 are shown.
    return QStringLiteral("\n") + tail.mid(std::max<qsizetype>(0, tail.size() - lines)).join(QLatin1Char('\n'));
}

void VozoZododAppTest::pressShortcut(ZidiX11TestClient &user, int holdMs)
{
    if (holdMs == 0)
        user.tap({XK_Super_L, XK_Alt_L, XK_v});
    else
        user.hold({XK_Super_L, XK_Alt_L, XK_v}, holdMs);
}
QString VozoZododAppTest::prepareEnglishSpeech(const QTemporaryDir &folder, double silenceSeconds)
{
    // Spoken once per program: the voice takes seconds on a busy machine.
    static QTemporaryDir spokenOnce;
    // Initialised once, and a failure is remembered as well: every later call then returns an
    // empty path without trying again.
    static const QString spoken = [] {
        const QString path = spokenOnce.filePath(QStringLiteral("speech.wav"));
        return spokenOnce.isValid() && DictationTest::makePhraseSpeech(path) ? path : QString();
    }();
    const QString speech = folder.filePath(QStringLiteral("speech.wav"));
    // QFile::copy does not overwrite, so a folder that already has a speech.wav gives an empty
    // result.
    if (spoken.isEmpty() || !QFile::copy(spoken, speech))
        return {};
    VoiceSettings settings;
    settings.language = VoiceLanguageMode::english;
    settings.vadSilenceTimeoutSeconds = silenceSeconds;
    VoiceStorageService().saveSettings(settings);
    return speech;
}

// Counts over the whole log: listens(2) holds once a second dictation has started to listen, and
// stays true afterwards.
bool VozoZododAppTest::listens(int dictation) const
{
    return logText(*m_environment).count(QStringLiteral("Dictation listening")) >= dictation;
}

bool VozoZododAppTest::listensWithThePanelShown(int dictation)
{
    return QTest::qWaitFor([this, dictation] { return listens(dictation); }, answerWaitMs)
        && QTest::qWaitFor([this] { return hudGeometry(m_app->processId()).has_value(); }, answerWaitMs);
}

bool VozoZododAppTest::speakWhenListening(const QString &speech, int dictation)
{
    if (!QTest::qWaitFor([this, dictation] { return listens(dictation); }, answerWaitMs))
        return false;
    // Measured before playing, so that what was already recorded does not count as speech. With
    // 6444 bytes held and a speech file of 96044, the wait below runs until 102444.
    const qint64 before = liveRecordingBytes();
    if (!playIntoTheMicrophone(speech))
        return false;
    // Both 16 kHz mono 16-bit; a recording the app holds back longer
    // than this wait is finished as before.
    const qint64 spoken = QFileInfo(speech).size() - 44;
    std::ignore = QTest::qWaitFor([&] { return liveRecordingBytes() >= before + spoken; }, 10000);
    return true;
}
// The newest file comes first in this order, so it is taken for the recording in progress.
QString VozoZododAppTest::liveRecording()
{
    const QFileInfoList files = QDir(VoiceStorageService().recordingsDirectory())
                                    .entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.constFirst().filePath();
}
qint64 VozoZododAppTest::liveRecordingBytes()
{
    const QString path = liveRecording();
    return path.isEmpty() ? 0 : QFileInfo(path).size();
}
bool VozoZododAppTest::playIntoTheMicrophone(const QString &speech)
{
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), speech});
    // This wait keeps the test's event loop running while the sound plays, which waitForFinished
    // would not do.
    return QTest::qWaitFor([&player] { return player.state() == QProcess::NotRunning; }, 20000)
        && player.exitCode() == 0;
}

QStringList VozoZododAppTest::recordingNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files);
}
// Known is an earlier result of recordingNames. Zero means either that no new file exists or that
// the new one is still empty.
qint64 VozoZododAppTest::newRecordingBytes(const QString &folder, const QStringList &known)
{
    for (const QString &name : recordingNames(folder)) {
        if (!known.contains(name))
            return QFileInfo(QDir(folder).filePath(name)).size();
    }
    return 0;
}

void VozoZododAppTest::holdShortcutDown()
{
    // One xdotool call performs the whole sequence. The modifiers go down before the letter and
    // come up after it, so no window sees a plain v, and the 0.2 seconds keep the keys down
    // together.
    xdotool({QStringLiteral("keydown"), QStringLiteral("super"), QStringLiteral("keydown"), QStringLiteral("alt"),
             QStringLiteral("keydown"), QStringLiteral("v"), QStringLiteral("sleep"), QStringLiteral("0.2"),
             QStringLiteral("keyup"), QStringLiteral("v"), QStringLiteral("keyup"), QStringLiteral("alt"),
             QStringLiteral("keyup"), QStringLiteral("super")});
}

bool VozoZododAppTest::closesAsRefused(QProcess &process)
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
    // The synchronous activation makes xdotool wait until the notice has the focus before it sends
    // Return.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id, QStringLiteral("key"),
             QStringLiteral("Return")});
    // A refused copy must end with its own exit code, which sets it apart from the 0 that quits()
    // expects.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == VozoZododMain::exitRefused;
}

// Goes by the panel of the given process and not by the log, so it also works for a copy other
// than m_app.
bool VozoZododAppTest::speakWhenThePanelShows(qint64 pid, const QString &speech)
{
    return QTest::qWaitFor([pid] { return hudGeometry(pid).has_value(); }, answerWaitMs) && playIntoTheMicrophone(speech);
}

// Puts a known text on the clipboard, which verifyTypedOnce later expects to find there again.
bool VozoZododAppTest::copyBeforeDictating(ZidiInjectionTarget &owner)
{
    return owner.start() && owner.command("copy " + ZidiInjectionTarget::encoded(copiedBefore()), "copied");
}
QString VozoZododAppTest::copiedBefore()
{
    return QStringLiteral("copied before dictating");
}

// The steps run in this order and stop at the first failure. The settings are saved before the
// application starts, and the user's window opens last, so it and not the studio has the focus
// when the shortcut is pressed.
bool VozoZododAppTest::readyToDictate(UsersDesk &desk, double silenceSeconds)
{
    desk.speech = prepareEnglishSpeech(desk.fixtures, silenceSeconds);
    return !desk.speech.isEmpty() && copyBeforeDictating(desk.clipboardOwner) && startAccessibleApp()
        && QTest::qWaitFor(studioIsVisible, launchWaitMs) && desk.users.start();
}

// Returns once the speech has been played; the text arrives later, and verifyTypedOnce waits for
// it.
bool VozoZododAppTest::startDictatingInto(UsersDesk &desk, int holdMs)
{
    if (!readyToDictate(desk))
        return false;
    pressShortcut(desk.user, holdMs);
    return speakWhenListening(desk.speech);
}

void VozoZododAppTest::verifyTypedOnce(UsersDesk &desk, int dictations)
{
    const UsersWindow &users = desk.users;
    ZidiInjectionTarget &clipboardOwner = desk.clipboardOwner;
    QTRY_VERIFY2_WITH_TIMEOUT(!users.text().isEmpty(), qPrintable(logTail(*m_environment)),
                              DictationTest::recognitionWaitMs);
    VoiceStorageService storage;
    QTRY_COMPARE_WITH_TIMEOUT(storage.loadHistory().size(), dictations, answerWaitMs);
    const QString text = storage.loadHistory().constFirst().finalText;
    // Recognition need not return the phrase word for word, so one shared word is enough here. The
    // field, however, must match the saved text exactly.
    QVERIFY2(DictationTest::sharedWords(text, DictationTest::phrase) >= 1, qPrintable(text));
    QTRY_COMPARE_WITH_TIMEOUT(users.text(), text, answerWaitMs);
    // A field off the accessibility bus takes the text by a paste, which
    // lends the clipboard until a moment after the field fetched it; a
    // terminal has it typed, and a field on the bus takes it without.
    QVERIFY(clipboardOwner.pollUntil("read-clipboard",
                                     "clipboard " + ZidiInjectionTarget::encoded(copiedBefore()) + " 0x0 none"));
    QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), users.pid(), answerWaitMs);
    // And it stays so once the finish is over: typed once, kept.
    QTRY_VERIFY2_WITH_TIMEOUT(finishIsOver(dictations), qPrintable(logTail(*m_environment, 40)), answerWaitMs);
    // These three compare once, without retrying, because nothing may change any more after the
    // finish.
    QCOMPARE(users.text(), text);
    QCOMPARE(storage.loadHistory().size(), dictations);
    QCOMPARE(activeWindowPid(), users.pid());
}

// For dictations = 1 the log needs one completion, and either a second live speech start or a
// panel that is gone.
bool VozoZododAppTest::finishIsOver(int dictations) const
{
    const QString log = logText(*m_environment);
    // A next dictation started meanwhile keeps the panel shown.
    return log.count(QStringLiteral("Dictation completed")) >= dictations
        && (log.count(QStringLiteral("Dictation live speech started")) > dictations
            || !hudGeometry(m_app->processId()).has_value());
}

bool VozoZododAppTest::textIsReady(int dictations) const
{
    return logText(*m_environment).count(QStringLiteral("Dictation text ready")) >= dictations;
}

bool VozoZododAppTest::launchAccessibleApp(const QStringList &links)
{
    if (!ZidiInjectionTarget::setAccessibilityEnabled(true))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt normally turns its accessibility support on only when an assistive tool asks for it. This
    // variable forces it on, and an inherited NO_AT_BRIDGE, which can switch the bridge off, is
    // removed.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    startApp(links, environment);
    // The check inside startApp leaves only startApp itself on failure, so the result has to be
    // asked for here.
    return !QTest::currentTestFailed();
}

// A visible window does not mean the shortcut works yet, so this waits for the log to report the
// hotkey as registered.
bool VozoZododAppTest::startAccessibleApp()
{
    return launchAccessibleApp({}) && QTest::qWaitFor(
               [this] {
                   return logText(*m_environment).contains(QStringLiteral("Registered global dictation hotkey"));
               },
               launchWaitMs);
}

QPoint VozoZododAppTest::panelDictationButton(const QRect &panel)
{
    // The sums come to 271 across and 71 down, with half of 34 leading to the middle: a panel at
    // (1000, 40) gives (1271, 111). The 312 is the width by which trayPanel finds the panel, so
    // the two must change together.
    return panel.topLeft() + QPoint(312 - 14 - 10 - 34 / 2, 14 + 18 + 12 + 10 + 34 / 2);
}

bool VozoZododAppTest::setUp(TrayScene &scene)
{
    if (!readyToDictate(scene))
        return false;
    xdotool({QStringLiteral("windowmove"), studioWindowId(), QStringLiteral("0"), QStringLiteral("0")});
    xdotool({QStringLiteral("windowmove"), scene.users.window(), QStringLiteral("860"), QStringLiteral("420")});
    // Called again because start() did so before the window was moved.
    scene.users.pointAt();
    const std::optional<QPoint> icon = iconInTheTray();
    // The point is meaningful only when this method returns true; otherwise it is the null point.
    scene.icon = icon.value_or(QPoint());
    return icon.has_value();
}
std::optional<QRect> VozoZododAppTest::trayPanel() const
{
    return windowOfSize(m_app->processId(), [](QSize size) { return size.width() == 312; });
}

// The icon is a window of the application that lies inside a window of the tray process, so both
// are needed. An icon at (1200, 4) of 24 by 24 has its centre at (1211, 15), which a tray at
// (1190, 0) of 100 by 32 contains. Without a tray host the wait runs to its end and gives nullopt.
std::optional<QPoint> VozoZododAppTest::iconInTheTray() const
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
            // Set anew on each poll, so an icon seen outside the tray leaves no old position
            // behind.
            icon = inTray ? std::optional(shown->center()) : std::nullopt;
            return icon.has_value();
        },
        answerWaitMs);
    return found ? icon : std::nullopt;
}
// Returns false both when trayer is not installed and when it fails to start. In the first case
// m_tray stays as it was.
bool VozoZododAppTest::startTrayHost()
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return false;
    m_tray = std::make_unique<QProcess>();
    m_tray->start(QStringLiteral("trayer"), {});
    return m_tray->waitForStarted();
}

// Returns the process of the target's window, or 0 on failure. If the active window still belongs
// to the application, the focus never reached the target, and that counts as failure too.
qint64 VozoZododAppTest::startAppUnderTarget(ZidiInjectionTarget &target)
{
    startApp({});
    if (!QTest::qWaitFor(studioIsVisible, launchWaitMs) || !focusTargetField(target))
        return 0;
    const qint64 pid = activeWindowPid();
    return pid == m_app->processId() ? 0 : pid;
}

// Checks the condition three times: before the launch, while the application runs, and after it
// has quit, since it could write its files at either end.
void VozoZododAppTest::relaunchKeeps(const QProcessEnvironment &environment, const std::function<bool()> &kept)
{
    QVERIFY(kept());
    startApp({}, environment);
    QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), launchWaitMs);
    QVERIFY(kept());
    QVERIFY(quits(*m_app));
    QVERIFY(kept());
}

void VozoZododAppTest::startApp(const QStringList &arguments, const QProcessEnvironment &environment)
{
    // Replacing the pointer destroys an earlier QProcess, which kills its program if it still
    // runs. A test that needs two copies at once gives the second a QProcess of its own through
    // startCopy.
    m_app = std::make_unique<QProcess>();
    QVERIFY(startCopy(*m_app, environment, arguments));
}

bool VozoZododAppTest::startCopy(QProcess &process, const QProcessEnvironment &environment,
                                 const QStringList &arguments)
{
    process.setProcessEnvironment(environment);
    // The application's error output appears in the test's own, while its standard output stays in
    // the QProcess.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(VOZOZODOD_BINARY), arguments);
    return process.waitForStarted();
}

pid_t VozoZododAppTest::startInTheFirstSession(const TwoSessions &sessions)
{
    startApp({}, sessions.first());
    const QByteArray bus = sessions.firstBus.address();
    if (QTest::currentTestFailed()
        || !QTest::qWaitFor([&bus] { return busHasTheApp(bus) && studioIsVisible(); }, launchWaitMs))
        return 0;
    return static_cast<pid_t>(m_app->processId());
}

// Looks for windows by process, because studioIsVisible goes by the title and would already be
// satisfied by the studio of the first session.
pid_t VozoZododAppTest::startInTheSecondSession(QProcess &copy, const TwoSessions &sessions)
{
    if (!startCopy(copy, sessions.second()))
        return 0;
    const auto pid = static_cast<pid_t>(copy.processId());
    const QByteArray bus = sessions.secondBus.address();
    // A limit only a hang reaches: a loaded machine starts a copy slowly.
    return QTest::qWaitFor([&] { return busHasTheApp(bus) && !visibleWindows(pid).isEmpty(); }, 30000) ? pid : 0;
}

// The process must be running, as its id is 0 otherwise. It has to handle SIGTERM and exit with 0:
// one that the signal simply ends is reported as a crash and fails.
bool VozoZododAppTest::quits(QProcess &process)
{
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString VozoZododAppTest::lockFile()
{
    return VoiceStorageService().baseDirectory() + QStringLiteral("/instance.lock");
}
