// The shared fixture of the real-app tests (tst_VozoZododApp*): the real
// application as a child process, with its own data and settings folders,
// on the test display and session bus, and what the tests see and do
// around it. Its init() and cleanup() run around every test function of the
// programs deriving from it; it has no test functions of its own.
#pragma once

#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiUserMenus.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class VozoZododAppTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

protected:
    static inline const QString busName = QStringLiteral("com.zezuvaded.vozozodod");
    static inline const QString studioTitle = QStringLiteral("VozoZodod — by ZezuvadEd");

    struct VisibleWindow
    {
        quint32 id = 0;
        QRect geometry;
    };

    // How long a person keeps the mouse button down in a click.
    static constexpr int humanClickMs = 120;
    // A launch (of the app, a second copy forwarding a link, or a program of
    // the user's) until it shows or answers: seconds on a busy machine, so
    // a limit only a launch that hangs reaches.
    static constexpr int launchWaitMs = 60000;
    // The answer to what the user (or the test) did: a window shown or
    // gone, a line logged, a file written, a process ended. Seconds on a
    // busy machine, so again a limit only a program that hangs reaches.
    static constexpr int answerWaitMs = 60000;

    // The window the user types in: a field of the GTK 3 target (its entry,
    // its text view or its password entry; inside its "Login" button's
    // popover, opened, "GTK search entry in a popover" or "GTK password
    // entry in a popover"; "GTK entry off the accessibility
    // bus": its entry, the program kept off the bus), of the Qt target (its
    // line field, its password field, one that takes text only by a paste,
    // as in an application off the accessibility bus, or its button), or an xterm whose shell writes what it
    // receives to a file, byte for byte. Made the active window, with the
    // pointer resting on it, as where the user types.
    class UsersWindow
    {
    public:
        UsersWindow(const QString &kind, const QString &folder);
        ~UsersWindow();

        bool start();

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
        // Another field of the Qt or GTK target; empty for an xterm.
        QString textOf(const QString &field) const { return m_target ? m_target->field(field) : QString(); }
        qint64 pid() const { return m_target ? m_target->pid() : m_xterm.processId(); }
        // Empties the field, for the next dictation into it.
        bool clear() { return m_target && m_target->command("clear " + m_field.toLatin1(), "cleared"); }
        // A command of the target's line protocol (ZidiInjectionTarget::command); false for an xterm.
        bool command(const QByteArray &line, const QByteArray &acknowledgement)
        {
            return m_target && m_target->command(line, acknowledgement);
        }
        // Whether the target said `line` since the last command; false for an xterm.
        bool waitForLine(const QByteArray &line) { return m_target && m_target->waitForLine(line); }
        // A menu of the window opened as the user opens it, with a click
        // (ZidiUserMenus::openInWindow: the GTK target's "File" menu, the
        // Qt target's field's context menu, "context", or its list of
        // choices, "choices"), or a popup inside the GTK target's window
        // that takes its focus ("popover": its menu button's, with a click;
        // "emoji chooser": the entry's, with Ctrl+.; "jump": the one that
        // hands the focus on to the notes as it closes), or the open menu
        // or popup closed with Escape (Return for "jump"; the "Login"
        // popover its field opened too); false once it did not show or
        // close, or for an xterm.
        bool openMenu(ZidiX11TestClient &user, const QByteArray &which = {});
        bool closeMenu(ZidiX11TestClient &user);

    private:
        QString m_kind;
        QString m_received;
        QString m_field;
        QString m_window;
        std::unique_ptr<ZidiInjectionTarget> m_target;
        QProcess m_xterm;
        std::optional<ZidiUserMenus::Popover> m_popoverOpen;
    };

    // Two login sessions of one user on this display, each with a bus of its own.
    struct TwoSessions
    {
        ZidiPrivateSessionBus firstBus;
        ZidiPrivateSessionBus secondBus;

        bool start() { return firstBus.start() && secondBus.start(); }
        QProcessEnvironment first() const { return sessionEnvironment(firstBus.address()); }
        QProcessEnvironment second() const { return sessionEnvironment(secondBus.address()); }
    };

    // What a dictation into the user's window meets: the phrase to speak
    // (only a finish ends the dictation), the user's pointer and keyboard
    // (the pointer put back after), the application holding a text the
    // user copied before, and the user's window of `kind` (as UsersWindow).
    struct UsersDesk
    {
        explicit UsersDesk(const QString &kind,
                           ZidiX11TestClient::Keyboard keyboard = ZidiX11TestClient::Keyboard::xtest)
            : user(keyboard), users(kind, fixtures.path())
        {
        }
        ~UsersDesk() { user.movePointer(pointerBefore); }

        QTemporaryDir fixtures;
        QString speech;
        ZidiX11TestClient user;
        QPoint pointerBefore = user.pointerPosition();
        ZidiInjectionTarget clipboardOwner;
        UsersWindow users;
    };

    // What a finish with the tray meets: the user's GTK entry beside the
    // Studio, and where the tray shows the app's icon.
    struct TrayScene : UsersDesk
    {
        TrayScene() : UsersDesk(QStringLiteral("GTK entry")) {}
        QPoint icon;
    };

    static bool ownsBusName();
    static QString run(const QString &program, const QStringList &arguments);
    // The visible window whose title is exactly the Studio's, or an empty text.
    static QString studioWindowId();
    static bool studioIsVisible();
    // The visible windows of the app's process and where they are.
    static QList<VisibleWindow> visibleWindowsWithIds(qint64 pid);
    static QList<QRect> visibleWindows(qint64 pid);
    // Where the Studio's contents are on screen (xdotool's geometry of a framed
    // window is off by the frame).
    static QRect studioGeometry();
    static QString studioState();
    static bool studioIsMaximized();
    // Empty space in the Studio's header, in its leading margin, past the menu bar.
    static QPoint studioHeaderMargin();
    static void xdotool(const QStringList &arguments);
    static std::optional<VisibleWindow> windowWithIdOfSize(qint64 pid, const std::function<bool(QSize)> &matches);
    static std::optional<QRect> windowOfSize(qint64 pid, const std::function<bool(QSize)> &matches);
    // The waveform panel is the app's only 520×84 window.
    static std::optional<QRect> hudGeometry(qint64 pid);
    static void click(const QPoint &at, int button);
    static qint64 activeWindowPid();
    // Another application with the focus in its plain field, over the Studio.
    static bool focusTargetField(ZidiInjectionTarget &target);
    // The environment of a login session of its own: its own session bus, or,
    // with no address, a bus address that reaches none (an unset one would make
    // the bus library start a bus for the display).
    static QProcessEnvironment sessionEnvironment(const QByteArray &busAddress, const QString &language = QString());
    static bool busHasTheApp(const QByteArray &busAddress);
    // Every file and folder under `folders` but those under `except`, with its
    // size, times and contents.
    static QStringList treeState(const QStringList &folders, const QString &except = QString());
    // The "already running" notice of process `pid`: its dialog titled as the
    // app (the waveform panel, which has that title too, in any of its sizes,
    // is no dialog).
    static std::optional<quint32> runningElsewhereNotice(qint64 pid);
    // Forwards links to the running app as a second launch does.
    static bool launchSecond(const QStringList &links, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // A RIFF/WAVE file whose chunk sizes agree with its length and which holds
    // some sound: what a player needs to open it.
    static bool isCompleteWav(const QString &path);
    static QString logText(const ZidiTestEnvironment &environment);
    // The log's last lines as "time level category: message", short enough
    // for a failure message, which Qt Test cuts at about a thousand bytes.
    static QString logTail(const ZidiTestEnvironment &environment, int lines = 12);
    // Super+Alt+V pressed as a person presses it: Super, Alt and V down, V held
    // `holdMs`, then V, Alt and Super up; with 0, a tap (all down, then all up).
    static void pressShortcut(ZidiX11TestClient &user, int holdMs);
    // English dictation that ends after `silenceSeconds` of silence (long
    // enough that a loaded machine's stalls in the playback are not taken
    // for the end of speech), saved as the app's settings, and the spoken
    // phrase as a file in `folder`; empty when it could not be made.
    static QString prepareEnglishSpeech(const QTemporaryDir &folder, double silenceSeconds);
    // Once the app's dictation listens (its microphone's audio arrives), plays the phrase into the test
    // desktop's microphone to its end, then gives a capture that lags on a
    // busy machine the time to have it all: a finish right after the
    // playback would otherwise cut the phrase short, and the recogniser
    // makes other words of what is left. `dictation`: the how-manyth
    // dictation of this copy it waits for.
    bool speakWhenListening(const QString &speech, int dictation = 1);
    // Whether the app's `dictation`-th dictation listens with its panel
    // shown, as a user sees it before opening a menu while speaking. The
    // panel's requests to the window manager were sent before the log says
    // the app listens, so it takes them before any key the user presses
    // next: jwm, given them while its window menu opened, put the menu under
    // the windows and took the next keys in the submenu shown beside it.
    bool listensWithThePanelShown(int dictation = 1);
    // The recording being written now: the newest in the data folder's
    // recordings; empty when there is none.
    static QString liveRecording();
    // Its size.
    static qint64 liveRecordingBytes();
    static bool playIntoTheMicrophone(const QString &speech);
    // The recordings in `folder`.
    static QStringList recordingNames(const QString &folder);
    // The size of the one recording in `folder` not among `known`, 0 before
    // it exists.
    static qint64 newRecordingBytes(const QString &folder, const QStringList &known);
    // Super+Alt+V as a person presses it: the modifiers down, the key held
    // a moment, then all up.
    static void holdShortcutDown();
    // Whether the copy in `process` shows the "already running" notice and,
    // once it is closed, ends with the refused copy's status.
    static bool closesAsRefused(QProcess &process);
    // Once the app's dictation listens (its waveform panel shows), plays the
    // phrase into the test desktop's microphone to its end: for a copy
    // whose log cannot be read yet.
    static bool speakWhenThePanelShows(qint64 pid, const QString &speech);
    // The user copied a text before dictating; `owner` holds the clipboard.
    static bool copyBeforeDictating(ZidiInjectionTarget &owner);
    static QString copiedBefore();
    // The desk's phrase made, the user copied a text, the app runs with
    // its accessibility on and the Studio shown, and the user's window is
    // active: ready for a dictation that only a finish ends (or
    // `silenceSeconds` of silence).
    bool readyToDictate(UsersDesk &desk, double silenceSeconds = 120.0);
    // Ready so, a dictation started with Super+Alt+V (V held `holdMs`)
    // has heard the phrase.
    bool startDictatingInto(UsersDesk &desk, int holdMs = 300);
    // The dictation was typed once into the user's window, is kept in the
    // history, and the clipboard still holds what the user copied before (a
    // text left there instead, as for a password's, would replace it); the
    // user's window keeps the focus. `dictations`: how many this copy has
    // finished, this one included; the window emptied after each.
    void verifyTypedOnce(UsersDesk &desk, int dictations = 1);
    // The last steps of the app's `dictations`-th finish are done: the text
    // inserted (or copied), the dictation logged, and its waveform panel
    // gone after it (or a next dictation started); what a finish would do
    // twice, or to the focus, it has done by then.
    bool finishIsOver(int dictations = 1) const;
    // The app's `dictations`-th text is ready and on its way out (the
    // history keeps it only once it has gone out or onto the clipboard).
    bool textIsReady(int dictations = 1) const;
    // The app with its accessibility on, as a screen reader's user has it;
    // whether its shortcut is ready for the user.
    bool startAccessibleApp();
    // The app so launched with `links`, as a launcher or a script starts
    // it, not waited for; false when it could not be started.
    bool launchAccessibleApp(const QStringList &links);
    // The tray panel's dictation button (34 × 34, at the end of the
    // actions card's first row): inside the panel's margins of 14 and the
    // card's of 10, under the status row (as high as the brand mark, 18)
    // and a spacing of 12.
    static QPoint panelDictationButton(const QRect &panel);
    // Ready to dictate, with the Studio at the top left, over the place
    // where the tray menu opens above the tray's icon (at the bottom left):
    // where the focus follows the pointer, a click on the menu lands over
    // the Studio. The user's window at the bottom right, clear of the
    // Studio's Finish, active with the pointer on it. The scene's icon is
    // where the tray shows the app's; false when any of it failed.
    bool setUp(TrayScene &scene);
    // The tray panel (312 wide) while it shows.
    std::optional<QRect> trayPanel() const;
    // A system tray for the test's desktop, which has none; false when
    // trayer is not installed.
    // Where the tray host shows the app's icon, once it has taken it in:
    // the icon's window can show before the panel puts it in its place, and
    // a click there then lands on nothing.
    std::optional<QPoint> iconInTheTray() const;
    bool startTrayHost();
    // The app with its Studio shown, then the target over it with the focus
    // in its plain field; the target's process id, 0 when that failed.
    qint64 startAppUnderTarget(ZidiInjectionTarget &target);
    // Once the app has ended: `kept` holds, also once a copy started again
    // in `environment` has loaded, and after that copy ended.
    void relaunchKeeps(const QProcessEnvironment &environment, const std::function<bool()> &kept);
    void startApp(const QStringList &arguments,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // A copy of the app started in `process`, in `environment`, its errors
    // forwarded; false when it did not start.
    static bool startCopy(QProcess &process, const QProcessEnvironment &environment,
                          const QStringList &arguments = {});
    // The app started in the first of `sessions`: its process id once that
    // session's bus has it and its Studio shows; 0 when it did not.
    pid_t startInTheFirstSession(const TwoSessions &sessions);
    // Another copy, sharing the data folder, started in `copy` in the
    // second of `sessions`: its process id once that session's bus has it
    // and a window of it shows, that is once it has tried the lock, made its
    // gate and loaded its lists; 0 when it did not.
    static pid_t startInTheSecondSession(QProcess &copy, const TwoSessions &sessions);
    // The user quits the copy in `process` (SIGTERM, as at logout): it ends
    // normally with status 0.
    static bool quits(QProcess &process);
    // Where the data folder's lock file is.
    static QString lockFile();
    // Whether the log says the app's `dictation`-th dictation listens.
    bool listens(int dictation) const;

    std::unique_ptr<ZidiTestEnvironment> m_environment;
    std::unique_ptr<QProcess> m_app;
    std::unique_ptr<QProcess> m_tray;
};
