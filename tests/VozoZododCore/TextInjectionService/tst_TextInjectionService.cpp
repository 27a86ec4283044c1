// Text injection against a real X server, a real accessibility bus and a real
// target application (zidi_injection_target) run as a child process.
#include "VozoZododCore/TextInjectionService/TextInjectionService.h"
#include "VozoZododCore/TextInjectionService/TextInjectionClipboardSnapshot_p.h"
#include "VozoZododCore/TextInjectionService/TextInjectionDesktop_p.h"
#include "VozoZododCore/TextInjectionService/TextInjectionKeymap_p.h"
#include "VozoZododCore/TextInjectionService/TextInjectionPaste_p.h"
#include "RedaZav/Process/ZidiProcessIdentity.h"
#include "RedaZav/Hotkeys/ZidiGlobalHotkeyManager.h"

#include "tests/support/ZidiClipboardFixtures.h"
#include "tests/support/ZidiClipboardManager.h"
#include "tests/support/ZidiCrowdedMachine.h"
#include "tests/support/ZidiHeldBackProcess.h"
#include "tests/support/ZidiHeldThread.h"
#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiOtherHand.h"
#include "tests/support/ZidiProcessorPlacement.h"
#include "tests/support/ZidiSelectionOwners.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiUserMenus.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMap>
#include <QMimeData>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/resource.h>

using Kind = TextInjectionOutcome::Kind;

char *toString(const TextInjectionOutcome &outcome)
{
    static const char *kinds[] = {"injectedViaAX", "injectedViaPaste", "copiedToClipboardOnly"};
    const QString text = QStringLiteral("%1(%2)").arg(QLatin1String(kinds[int(outcome.kind())]),
                                                     outcome.kind() == Kind::copiedToClipboardOnly
                                                         ? outcome.reason()
                                                         : outcome.appName().value_or(QStringLiteral("<none>")));
    return qstrdup(text.toUtf8().constData());
}

namespace {

const QString targetName = QStringLiteral("zidi_injection_target");
// The class of the GTK target's window.
const QString gtkTargetClass = QStringLiteral("ZidiGtkTarget");
const QString emptyReason = QStringLiteral("Empty transcript.");
const QString autoOffReason = QStringLiteral("Auto-insert is off — copied to clipboard.");
const QString untrustedReason = QStringLiteral("Accessibility permission needed for auto-insert — copied to clipboard.");
const QString secureInputReason = QStringLiteral("Protected password field detected — copied safely to clipboard.");
const QString passwordReason = QStringLiteral("Secure text field skipped — copied to clipboard.");
const QString pasteFailedReason = QStringLiteral("Could not send paste event — copied to clipboard.");
const QString pasteNotTakenReason = QStringLiteral("The application did not take the pasted text — copied to clipboard.");
const QString unknownFieldReason = QStringLiteral("Could not check the focused field — copied to clipboard.");
const QString mayHaveReason = QStringLiteral("Text may have been inserted — also copied to clipboard.");
const QString keyHeldReason = QStringLiteral("A key was held down for over 30 seconds — copied to clipboard.");
const QString clipboardLostReason = QStringLiteral(
    "Your previous clipboard could not be kept: the application holding it did not answer. The dictated text is on "
    "the clipboard now.");
const QString movedReason = QStringLiteral("You moved to another window — copied to clipboard.");
const QString closedReason = QStringLiteral("The window you dictated into was closed — copied to clipboard.");
const QString menuReason =
    QStringLiteral("A menu stayed open in the window for over 30 seconds — copied to clipboard.");
const QString programsWindowReason = QStringLiteral(
    "Another window of the application you dictated into stayed in front for over 30 seconds — copied to clipboard.");
const QString otherFieldReason =
    QStringLiteral("The focus went from the field you dictated into to another one — copied to clipboard.");

// The code each message comes with: the caller acts on the code, the user reads the text.
TextInjectionOutcome::ReasonCode reasonCodeOf(const QString &reason)
{
    using Code = TextInjectionOutcome::ReasonCode;
    const std::pair<const QString &, Code> codes[] = {
        {emptyReason, Code::emptyText},         {autoOffReason, Code::autoInsertOff},
        {untrustedReason, Code::accessibilityMissing}, {secureInputReason, Code::secureInput},
        {passwordReason, Code::secureField},    {pasteFailedReason, Code::pasteFailed},
        {pasteNotTakenReason, Code::pasteFailed}, {unknownFieldReason, Code::focusedFieldUnknown},
        {mayHaveReason, Code::insertionUnconfirmed}, {keyHeldReason, Code::keyHeld},
        {movedReason, Code::windowLeft}, {closedReason, Code::windowClosed},
        {menuReason, Code::menuOpen}, {programsWindowReason, Code::menuOpen},
        {otherFieldReason, Code::otherField},
    };
    for (const auto &[text, code] : codes) {
        if (text == reason)
            return code;
    }
    return Code::none;
}

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// The process id of this program's accessibility helper; 0 when none runs.
qint64 accessibilityHelperId()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // "<pid> (<name>) <state> <parent pid> ...", the name cut to 15 bytes.
        const QByteArray stat = zidiReadFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const qsizetype nameEnd = stat.lastIndexOf(')');
        const QList<QByteArray> after = stat.mid(nameEnd + 2).split(' ');
        if (nameEnd > 0 && stat.contains("(vozozodod-acces)") && after.value(1) == self.toLatin1() && after.value(0) != "Z")
            return entry.toLongLong();
    }
    return 0;
}

// Which terminal a test types into: a stock xterm (Xt, Xlib reads its
// keys) or xfce4-terminal (VTE, GDK reads its keys).
enum class Terminal { xterm, vte };

// Whether a text went into that terminal by its keys; xterm's name as the
// outcome gives it.
bool typedInto(const TextInjectionOutcome &outcome, Terminal terminal)
{
    return terminal == Terminal::xterm ? outcome == TextInjectionOutcome::injectedViaPaste(QStringLiteral("XTerm"))
                                       : outcome.kind() == Kind::injectedViaPaste;
}

// A terminal whose shell writes what the terminal receives to a file,
// byte for byte as it comes, until `expected` bytes have; its window made the
// active one. Ctrl+V would reach the shell as a literal ^V.
class XtermTarget
{
public:
    explicit XtermTarget(const QString &expected, Terminal terminal = Terminal::xterm)
    {
        m_xterm.setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList shell{QStringLiteral("sh"), QStringLiteral("-c"),
                                QStringLiteral("stty raw -echo; dd bs=1 count=%1 of=\"$0\" status=none; sleep 30")
                                    .arg(expected.toUtf8().size()),
                                m_dir.filePath(QStringLiteral("received"))};
        // A terminal process of its own, not a window of a running one.
        if (terminal == Terminal::vte)
            m_xterm.start(QStringLiteral("xfce4-terminal"),
                          QStringList{QStringLiteral("--disable-server"), QStringLiteral("-x")} + shell);
        else
            m_xterm.start(QStringLiteral("xterm"), QStringList{QStringLiteral("-e")} + shell);
    }
    ~XtermTarget()
    {
        m_xterm.kill();
        m_xterm.waitForFinished();
    }

    bool start()
    {
        return m_xterm.waitForStarted() && QTest::qWaitFor([this] { return (m_window = window()) != 0; }, 10000)
            && activate();
    }

    // Makes its window the active one, as the user does who moves to it,
    // and waits until it is in front with the keyboard focus: the server
    // gives the id of a closed window to the next one, and a busy window
    // manager may still name the closed one active, or keep the focus
    // elsewhere, when the new one is asked for. Events keep flowing meanwhile.
    bool activate() const
    {
        QProcess activation;
        activation.start(QStringLiteral("xdotool"),
                         {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window)});
        return QTest::qWaitFor([&] { return activation.state() == QProcess::NotRunning; }, 10000)
            && activation.exitCode() == 0
            && QTest::qWaitFor([this] { return ZidiInjectionTarget::isInFront(pid()); },
                               ZidiInjectionTarget::answerWaitMs);
    }

    // The pointer rests on its window, as a user's typing there: where the
    // focus follows the pointer, a window of an earlier test going away
    // from under the pointer does not take the focus elsewhere. Moved again
    // until the window is seen under it: a busy window manager may still
    // place or frame the window, moving it from under the pointer (a middle
    // click there would then open the desktop's menu, which holds the
    // keyboard).
    bool pointAt() const
    {
        const QString window = QString::number(m_window);
        return QTest::qWaitFor(
            [&] {
                if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("30"),
                              QStringLiteral("30")}))
                    return false;
                const QMap<QString, int> frame = shellValues(
                    xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
                const QMap<QString, int> pointer =
                    shellValues(xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}));
                return QRect(frame.value(QStringLiteral("X")), frame.value(QStringLiteral("Y")),
                             frame.value(QStringLiteral("WIDTH")), frame.value(QStringLiteral("HEIGHT")))
                    .contains(pointer.value(QStringLiteral("X"), -1), pointer.value(QStringLiteral("Y"), -1));
            },
            ZidiInjectionTarget::answerWaitMs);
    }

    QString received() const { return QString::fromUtf8(zidiReadFile(m_dir.filePath(QStringLiteral("received")))); }
    qint64 pid() const { return m_xterm.processId(); }

private:
    // What xdotool printed; nothing when it failed.
    static std::optional<QString> xdotool(const QStringList &arguments)
    {
        QProcess run;
        run.start(QStringLiteral("xdotool"), arguments);
        if (!QTest::qWaitFor([&run] { return run.state() == QProcess::NotRunning; }, 10000) || run.exitCode() != 0)
            return std::nullopt;
        return QString::fromLatin1(run.readAllStandardOutput());
    }

    // xdotool's "--shell" lines, NAME=number.
    static QMap<QString, int> shellValues(const std::optional<QString> &printed)
    {
        QMap<QString, int> values;
        for (const QString &line : printed.value_or(QString()).split(u'\n', Qt::SkipEmptyParts))
            values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        return values;
    }

    quint32 window()
    {
        QProcess search;
        // The window shown: GTK's first window is a hidden leader.
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(m_xterm.processId())});
        if (!search.waitForFinished() || search.exitCode() != 0)
            return 0;
        return QString::fromLatin1(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed().toUInt();
    }

    QTemporaryDir m_dir;
    QProcess m_xterm;
    quint32 m_window = 0;
};

// The user's selection and copy (ZidiUsersSelections); this program holds
// both before, so that another program's taking them shows.
class UsersSelections : public ZidiUsersSelections
{
public:
    UsersSelections()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("x"));
        QGuiApplication::clipboard()->setText(QStringLiteral("x"), QClipboard::Selection);
    }
};

// Where a test's dictation is to be typed.
enum class Typed { qtField, qtPasteOnly, gtkEntry, gtkTextView, xterm };

// The field of that kind, in the window the user types in: a field of the
// Qt or GTK target with the focus, or an xterm that awaits `text`.
class UsersField
{
public:
    UsersField(Typed typed, const QString &text)
        : m_field(typed == Typed::gtkTextView ? QStringLiteral("notes")
                  : typed == Typed::qtPasteOnly ? QStringLiteral("keys")
                                                : QStringLiteral("plain"))
    {
        if (typed == Typed::xterm)
            m_xterm = std::make_unique<XtermTarget>(text);
        else // made in place: the target can't be moved
            m_target.reset(new ZidiInjectionTarget(typed == Typed::gtkEntry || typed == Typed::gtkTextView
                                                       ? ZidiInjectionTarget::gtk()
                                                       : ZidiInjectionTarget()));
    }

    bool start() { return m_xterm ? m_xterm->start() : m_target->start() && m_target->focus(m_field); }
    QString text() const { return m_xterm ? m_xterm->received() : m_target->field(m_field); }
    // The Qt or GTK target; none for an xterm.
    ZidiInjectionTarget *target() const { return m_target.get(); }
    bool pointAt() const { return !m_xterm || m_xterm->pointAt(); }

private:
    QString m_field;
    std::unique_ptr<ZidiInjectionTarget> m_target;
    std::unique_ptr<XtermTarget> m_xterm;
};

// Who holds the keys while the text is injected.
enum class Holder {
    ourShortcut,  // pressed as the dictation shortcut, whose action injects
    anotherClient // Super and Alt held in another program, no grab of ours
};

// Who owns the clipboard before the injection.
enum class Previous { empty, thisProgram, target, targetWithImage };

// The program holding what the user copied before a paste.
enum class CopiedIn { gtk, qt, xclip, thisProgram, nothing };

} // namespace

class tst_TextInjectionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void inject_data();
    void inject();
    void secureInputIsAnotherProgramsGrab_data();
    void secureInputIsAnotherProgramsGrab();
    void replacesSelection();
    void separatesDictations_data();
    void separatesDictations();
    void injectionsRunInOrder();
    void pasteIntoThisProgram();
    void destroyedWhileWaiting();
    void copyPlainTextKeepsTextAsItIs();
    void transientPasteIsHiddenFromClipboardManagers_data();
    void transientPasteIsHiddenFromClipboardManagers();
    void gtkTarget_data();
    void gtkTarget();
    void applicationNamedByItsWindow_data();
    void applicationNamedByItsWindow();
    void gtkEntryTakesEachOfManyInjectionsOnce();
    void largeApplicationGetsTextAtItsFocus();
    void focusHeldBeforeTheHelperStarted_data();
    void focusHeldBeforeTheHelperStarted();
    void keymapGivesEveryCharacterAKey_data();
    void keymapGivesEveryCharacterAKey();
    void spareKeycodesAreReusedAndNeverRunOutMidText();
    void terminalIsTypedIntoWithNoSelectionTouched_data();
    void terminalIsTypedIntoWithNoSelectionTouched();
    void terminalGetsTheTextInEveryKeyboardState_data();
    void terminalGetsTheTextInEveryKeyboardState();
    void spareCodesAreNoKeysOfTheKeyboard();
    void terminalSilentOnTheBusIsTypedInto();
    void waitsForTheShortcutToBeLetGo_data();
    void waitsForTheShortcutToBeLetGo();
    void typesWhileSuperAndAltStayDown_data();
    void typesWhileSuperAndAltStayDown();
    void modifiersLetGoMeanwhileStayUp_data();
    void modifiersLetGoMeanwhileStayUp();
    void awaitsTheFocusComingBackAfterTheKeys();
    void panelsAndDesktopsOfTheUser_data();
    void panelsAndDesktopsOfTheUser();
    void previousClipboardComesBackAsItWas_data();
    void previousClipboardComesBackAsItWas();
    void clipboardOwnerThatStoppedAnsweringHoldsNothingUp_data();
    void clipboardOwnerThatStoppedAnsweringHoldsNothingUp();
    void clipboardOwnerStillGoingOnIsAwaited_data();
    void clipboardOwnerStillGoingOnIsAwaited();
    void copyMadeWhileTheOldOneIsReadWins();
    void copyMadeBeforeTheTargetTookTheTextIsKept();
    void targetLateToThePasteIsAwaited_data();
    void targetLateToThePasteIsAwaited();
    void heldBackTargetIsWrittenIntoThroughTheBus_data();
    void heldBackTargetIsWrittenIntoThroughTheBus();
    void pasteWaitsOnTheThreadThatFetches_data();
    void pasteWaitsOnTheThreadThatFetches();
    void everyEndingOfAPasteGivesBackTheClipboard_data();
    void everyEndingOfAPasteGivesBackTheClipboard();
    void clipboardManagerBesideATerminalKeepsBothSelections();
    void copyAfterAPasteIsKept_data();
    void copyAfterAPasteIsKept();
    void typedOnlyIntoTheWindowOfTheText_data();
    void typedOnlyIntoTheWindowOfTheText();
    void menuOpenInTheWindowIsNoPassword_data();
    void menuOpenInTheWindowIsNoPassword();
    void closedWindowGetsNoKeys_data();
    void closedWindowGetsNoKeys();
    void dictatedElementIsTheTarget_data();
    void dictatedElementIsTheTarget();
    void dictatedWindowClosedGetsNothing_data();
    void dictatedWindowClosedGetsNothing();
    void programsOwnNewWindowIsInTheWay_data();
    void programsOwnNewWindowIsInTheWay();

private:
    TextInjectionOutcome waitForOutcome(const QFuture<TextInjectionOutcome> &future, int timeoutMs = 90000);
};

void tst_TextInjectionService::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("x11");
    ZIDI_REQUIRE_SERVICE("atspi");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void tst_TextInjectionService::init()
{
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
}

TextInjectionOutcome tst_TextInjectionService::waitForOutcome(const QFuture<TextInjectionOutcome> &future,
                                                             int timeoutMs)
{
    // The slowest honest answer is from a target that works through its
    // first questions from the accessibility bus on a busy machine: the
    // helper waits for it up to 40 s. A key held on adds its own wait.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs))
        return TextInjectionOutcome::copiedToClipboardOnly(QStringLiteral("<no outcome>"));
    return future.isCanceled() ? TextInjectionOutcome::copiedToClipboardOnly(QStringLiteral("<cancelled>"))
                               : future.result();
}

void tst_TextInjectionService::inject_data()
{
    QTest::addColumn<QString>("field");       // focused field of the target; empty: no target window
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("autoInject");
    QTest::addColumn<bool>("preserveClipboard");
    QTest::addColumn<bool>("accessibilityOn");
    QTest::addColumn<bool>("keyboardGrabbed"); // another client holds the keyboard
    QTest::addColumn<Previous>("previousOwner");
    QTest::addColumn<QByteArray>("targetOnPaste"); // how the target meets the injection
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("fieldAfter");     // the focused field's content afterwards
    QTest::addColumn<QString>("clipboardAfter"); // null: empty clipboard

    const QString unicode = QStringLiteral("Merhaba dünya, çğıöşü İ — 日本語 😀 naïve");
    const QString old = QStringLiteral("what the user copied before");
    const QString big = QString(QStringLiteral("dictated line of text, forty characters\n")).repeated(2560); // 100 KB
    const QString noText;

    QTest::newRow("accessible field: Unicode written in")
        << "plain" << unicode << true << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::injectedViaAX << QString() << unicode << old;
    QTest::newRow("outer white space trimmed, inner kept")
        << "plain" << " \n\t two  words\t\n " << true << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::injectedViaAX << QString() << "two  words" << old;
    QTest::newRow("control characters dropped")
        << "notes" << QStringLiteral("a\x1b[201~b\x07" "c\u0085d\ne\tf") << true << true << true << false
        << Previous::thisProgram << QByteArray() << Kind::injectedViaAX << QString()
        << QStringLiteral("a[201~bcd\ne\tf") << old;
    QTest::newRow("lone surrogates replaced")
        << "plain" << (QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00)) << true << true << true
        << false << Previous::thisProgram << QByteArray() << Kind::injectedViaAX << QString()
        << QStringLiteral("x\uFFFDy\uFFFD") << old;
    QTest::newRow("100 KB into a multi-line field")
        << "notes" << big << true << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::injectedViaAX << QString() << big.trimmed() << old;
    QTest::newRow("password field: clipboard only, nothing typed")
        << "password" << "hunter2 is my secret" << true << true << true << false << Previous::thisProgram
        << QByteArray() << Kind::copiedToClipboardOnly << passwordReason << "" << "hunter2 is my secret";
    QTest::newRow("keyboard held by another client")
        << "plain" << "text" << true << true << true << true << Previous::thisProgram << QByteArray()
        << Kind::copiedToClipboardOnly << secureInputReason << "" << "text";
    QTest::newRow("no accessible text: pasted, old clipboard back")
        << "keys" << unicode << true << true << true << false << Previous::target << QByteArray()
        << Kind::injectedViaPaste << QString() << unicode << old;
    QTest::newRow("pasted, old image and text back")
        << "keys" << "pasted text" << true << true << true << false << Previous::targetWithImage << QByteArray()
        << Kind::injectedViaPaste << QString() << "pasted text" << old;
    QTest::newRow("pasted, clipboard was empty before")
        << "keys" << "pasted text" << true << true << true << false << Previous::empty << QByteArray()
        << Kind::injectedViaPaste << QString() << "pasted text" << noText;
    QTest::newRow("pasted without preserving: text stays")
        << "keys" << "pasted text" << true << false << true << false << Previous::target << QByteArray()
        << Kind::injectedViaPaste << QString() << "pasted text" << "pasted text";
    QTest::newRow("100 KB pasted")
        << "keys" << big << true << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::injectedViaPaste << QString() << big.trimmed() << old;
    QTest::newRow("clipboard changed meanwhile is kept")
        << "keys" << "pasted text" << true << true << true << false << Previous::target
        << QByteArray("copy-on-paste " + ZidiInjectionTarget::encoded(QStringLiteral("copied meanwhile")))
        << Kind::injectedViaPaste << QString() << "pasted text" << "copied meanwhile";
    // A target may ask for other types before the text (this one asks for
    // the clipboard managers' hint first), and a busy one asks for the text
    // a while later: the text is still there then.
    QTest::newRow("busy target asks for the hint, then the text")
        << "keys" << "pasted text" << true << true << true << false << Previous::target
        << QByteArray("busy-in-paste 1500") << Kind::injectedViaPaste << QString() << "pasted text" << old;
    QTest::newRow("target dies before fetching")
        << "keys" << "lost?" << true << true << true << false << Previous::thisProgram << QByteArray("die-on-paste")
        << Kind::copiedToClipboardOnly << pasteNotTakenReason << "" << "lost?";
    // Its field can't be asked about: it may be a password field, so nothing
    // is pasted into it.
    QTest::newRow("target stops answering")
        << "plain" << "anyone there?" << true << true << true << false << Previous::thisProgram
        << QByteArray("hang-until") << Kind::copiedToClipboardOnly << unknownFieldReason << "" << "anyone there?";
    // The insertion goes out, then the target is too busy to confirm it for
    // longer than the service asks again: a paste now would put the text in twice.
    // Busy for longer than a call's wait (a first question from the
    // accessibility bus makes a large application build its tree), but
    // working: it is waited for.
    QTest::newRow("target busy working for a while: written in")
        << "plain" << "worth the wait" << true << true << true << false << Previous::thisProgram
        << QByteArray("work 6000") << Kind::injectedViaAX << QString() << "worth the wait" << old;
    QTest::newRow("insertion not confirmed: no second copy")
        << "plain" << "only once" << true << true << true << false << Previous::thisProgram
        << QByteArray("stall-after-change 8000") << Kind::copiedToClipboardOnly << mayHaveReason << "only once"
        << "only once";
    QTest::newRow("no focused window")
        << "" << "nowhere to go" << true << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::copiedToClipboardOnly << pasteFailedReason << "" << "nowhere to go";
    QTest::newRow("auto-insert off")
        << "plain" << " text " << false << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::copiedToClipboardOnly << autoOffReason << "" << "text";
    QTest::newRow("accessibility off")
        << "plain" << "text" << true << true << false << false << Previous::thisProgram << QByteArray()
        << Kind::copiedToClipboardOnly << untrustedReason << "" << "text";
    QTest::newRow("empty text leaves the clipboard alone")
        << "plain" << " \n\t " << true << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::copiedToClipboardOnly << emptyReason << "" << old;
    QTest::newRow("only control characters count as empty")
        << "plain" << "\x1b\x07" << true << true << true << false << Previous::thisProgram << QByteArray()
        << Kind::copiedToClipboardOnly << emptyReason << "" << old;
}

void tst_TextInjectionService::inject()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, autoInject);
    QFETCH(bool, preserveClipboard);
    QFETCH(bool, accessibilityOn);
    QFETCH(bool, keyboardGrabbed);
    QFETCH(Previous, previousOwner);
    QFETCH(QByteArray, targetOnPaste);
    QFETCH(Kind, kind);
    QFETCH(QString, reason);
    QFETCH(QString, fieldAfter);
    QFETCH(QString, clipboardAfter);
    const QString old = QStringLiteral("what the user copied before");

    std::unique_ptr<ZidiInjectionTarget> target;
    if (!field.isEmpty()) {
        target = std::make_unique<ZidiInjectionTarget>();
        QVERIFY(target->start());
        QVERIFY(target->focus(field));
    }
    switch (previousOwner) {
    case Previous::empty:
        clipboard()->setText(QStringLiteral("x"));
        clipboard()->clear();
        break;
    case Previous::thisProgram:
        clipboard()->setText(old);
        break;
    case Previous::target:
    case Previous::targetWithImage:
        QVERIFY(target->command((previousOwner == Previous::target ? "copy " : "copy-with-image ")
                                    + ZidiInjectionTarget::encoded(old),
                                "copied"));
        QTRY_VERIFY(!clipboard()->ownsClipboard());
        break;
    }
    // A target that stops answering does so until the injection is over.
    QTemporaryDir hangFolder;
    const QString hangEnds = hangFolder.filePath(QStringLiteral("hang-ends"));
    auto endHang = qScopeGuard([&hangEnds] { zidiWriteFile(hangEnds, QByteArray()); });
    if (targetOnPaste == "hang-until")
        QVERIFY(target->command(targetOnPaste + ' ' + ZidiInjectionTarget::encoded(hangEnds), "hanging"));
    else if (targetOnPaste.startsWith("work"))
        QVERIFY(target->command(targetOnPaste, "working"));
    else if (!targetOnPaste.isEmpty())
        QVERIFY(target->command(targetOnPaste, "armed"));
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(accessibilityOn));
    ZidiX11TestClient lockScreen;
    if (keyboardGrabbed)
        QVERIFY(lockScreen.grabKeyboard());

    TextInjectionService service;
    const TextInjectionOutcome outcome = waitForOutcome(service.inject(text, autoInject, preserveClipboard));
    endHang.dismiss();
    zidiWriteFile(hangEnds, QByteArray());

    const std::optional<QString> appName = target && target->isRunning() ? std::optional(targetName) : std::nullopt;
    switch (kind) {
    case Kind::injectedViaAX:
        QCOMPARE(outcome, TextInjectionOutcome::injectedViaAX(appName));
        break;
    case Kind::injectedViaPaste:
        QCOMPARE(outcome, TextInjectionOutcome::injectedViaPaste(appName));
        break;
    case Kind::copiedToClipboardOnly:
        QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(reason, reasonCodeOf(reason)));
        break;
    }
    if (target && target->isRunning())
        QTRY_COMPARE_WITH_TIMEOUT(target->field(field), fieldAfter, 10000);
    const QMimeData *data = clipboard()->mimeData();
    if (clipboardAfter.isNull())
        QVERIFY2(!data || data->formats().isEmpty(), qPrintable(data ? data->formats().join(u',') : QString()));
    else
        QCOMPARE(clipboard()->text(), clipboardAfter);
    if (previousOwner == Previous::targetWithImage) {
        // Both for this program and for another one reading it.
        const QImage image = clipboard()->image();
        QCOMPARE(image.size(), QSize(4, 4));
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::red));
        QVERIFY(target->pollUntil("read-clipboard", "clipboard " + ZidiInjectionTarget::encoded(old) + " 4x4 #ff0000"));
    }
}

void tst_TextInjectionService::secureInputIsAnotherProgramsGrab_data()
{
    QTest::addColumn<bool>("promptGrab"); // another client (a passphrase prompt) holds the keyboard
    QTest::addColumn<QString>("shows");   // what that client shows: nothing, "lock screen" or "prompt"
    QTest::addColumn<int>("letGoMs");     // it lets go that long after the text is ready; 0: it holds on
    QTest::addColumn<bool>("ownPopup");   // then a popup of this program opens, as the tray panel does
    QTest::addColumn<bool>("secure");

    QTest::newRow("own popup holds the keyboard") << false << QString() << 0 << true << false;
    QTest::newRow("a prompt holds the keyboard") << true << QString() << 0 << false << true;
    QTest::newRow("a prompt holds it, then our popup opens") << true << QString() << 0 << true << true;
    // The pointer is on it, as on a menu opened where it was clicked.
    QTest::newRow("a lock screen covers the screen and holds it") << true << "lock screen" << 0 << false << true;
    QTest::newRow("a prompt shows a popup away from the pointer") << true << "prompt" << 0 << false << true;
    // A toolkit's grab before its menu shows, or after it is hidden.
    QTest::newRow("a grab that shows nothing, let go in a moment")
        << true << QString() << 500 << false << false;
}

// Only another client's grab of the keyboard counts as secure input: one
// this program holds (its popup open) says nothing about the field, and the
// text goes in. A prompt's grab still keeps the text out, also when a popup
// of ours opens over it (its own grab then fails), and so does a lock
// screen's, even with the pointer on it; a grab let go in a moment was no
// prompt's.
void tst_TextInjectionService::secureInputIsAnotherProgramsGrab()
{
    QFETCH(bool, promptGrab);
    QFETCH(QString, shows);
    QFETCH(int, letGoMs);
    QFETCH(bool, ownPopup);
    QFETCH(bool, secure);
    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    ZidiX11TestClient prompt;
    const QRect screen = prompt.screen();
    const auto pointerBack = qScopeGuard([&prompt, at = prompt.pointerPosition()] { prompt.movePointer(at); });
    if (shows == QLatin1String("lock screen")) {
        QVERIFY(prompt.createWindow(screen, "zidi-lock-screen", true));
    } else if (shows == QLatin1String("prompt")) {
        // Away from the pointer and from the window typed in (a popup over
        // that window is a menu of it), which no window manager here
        // places in the screen's far corner.
        prompt.movePointer(screen.topLeft() + QPoint(2, 2));
        const QRect away(screen.bottomRight() - QPoint(320, 120), QSize(300, 100));
        const QRect typedIn(prompt.screenPosition(prompt.activeWindow()), QSize(420, 340)); // its 400x300 and a frame
        QVERIFY(!away.adjusted(-60, -60, 60, 60).intersects(typedIn));
        QVERIFY(prompt.createWindow(away, "zidi-prompt", true));
    }
    if (promptGrab)
        QVERIFY(prompt.grabKeyboard());
    QWidget popup(nullptr, Qt::Popup);
    popup.setGeometry(40, 40, 200, 120);
    if (ownPopup) {
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // The keyboard is held, by the prompt or by the popup.
        ZidiX11TestClient other;
        QVERIFY(other.keyboardHeldByAnother());
    }

    TextInjectionService service;
    const QFuture<TextInjectionOutcome> future = service.inject(QStringLiteral("said aloud"), true, true);
    if (letGoMs > 0)
        QTimer::singleShot(letGoMs, &service, [&prompt] { prompt.ungrabKeyboard(); });
    const TextInjectionOutcome outcome = waitForOutcome(future);
    if (secure) {
        QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(secureInputReason,
                                                                       TextInjectionOutcome::ReasonCode::secureInput));
        QCOMPARE(clipboard()->text(), QStringLiteral("said aloud"));
        QCOMPARE(target.field(QStringLiteral("plain")), QString());
    } else {
        // Not taken for a password prompt. Whether the field then answers
        // over the accessibility bus in time is another matter: the popup
        // took the keyboard from it, and a busy machine may leave the text
        // on the clipboard for that reason instead.
        QVERIFY2(!outcome.isSecureTarget(), qPrintable(outcome.reason()));
        if (outcome.kind() == Kind::injectedViaAX || letGoMs > 0)
            QTRY_COMPARE(target.field(QStringLiteral("plain")), QStringLiteral("said aloud"));
    }
    // The check took no grab of its own: the popup still holds the keyboard.
    if (ownPopup && !promptGrab) {
        ZidiX11TestClient other;
        QVERIFY(other.keyboardHeldByAnother());
    }
}

void tst_TextInjectionService::replacesSelection()
{
    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    TextInjectionService service;
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("good morning"), true, true)).kind(), Kind::injectedViaAX);
    QVERIFY(target.command("select plain 0 4", "selected"));
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("bright"), true, true)).kind(), Kind::injectedViaAX);
    QTRY_COMPARE(target.field(QStringLiteral("plain")), QStringLiteral("bright morning"));
}

void tst_TextInjectionService::separatesDictations_data()
{
    QTest::addColumn<bool>("gtk"); // the GTK target, else the Qt one
    QTest::addColumn<QString>("field");
    // The field's text before the dictations, "‸" at the caret or "⟦" and
    // "⟧" around the selection.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("dictations");
    QTest::addColumn<QString>("after");

    const QStringList oneTwo{QStringLiteral("One."), QStringLiteral("Two.")};
    const QString spaced = QStringLiteral("One. Two.");
    for (const bool gtk : {false, true}) {
        const char *toolkit = gtk ? "GTK" : "Qt";
        const auto row = [&](const char *name, const char *field, const QString &before, const QStringList &dictations,
                             const QString &after) {
            QTest::addRow("%s %s", toolkit, name) << gtk << QString::fromLatin1(field) << before << dictations << after;
        };
        row("entry: two in a row", "plain", "‸", oneTwo, spaced);
        row("text view: two in a row", "notes", "‸", oneTwo, spaced);
        row("entry: start of a field with text", "plain", "‸and more", {"First"}, "First and more");
        row("entry: after a space", "plain", "One. ‸", {"Two."}, spaced);
        row("text view: after a line break", "notes", "One.\n‸", {"Two."}, "One.\nTwo.");
        row("text view: before a line break", "notes", "One.‸\nThree.", {"Two."}, "One. Two.\nThree.");
        row("entry: between two sentences", "plain", "One.‸Three.", {"Two."}, "One. Two. Three.");
        row("entry: in the middle of a line", "plain", "We ‸will review it.", {"Thank you for your help today."},
            "We Thank you for your help today. will review it.");
        row("entry: selection replaced after a word", "plain", "One.⟦old⟧", {"Two."}, spaced);
        row("entry: selection replaced between words", "plain", "One⟦,old,⟧three", {"two"}, "One two three");
        row("entry: selection replaced in quotes", "plain", "Say \"⟦old⟧\" now", {"new"}, "Say \"new\" now");
        row("entry: after an opening straight quote", "plain", "Say \"‸", {"hello"}, "Say \"hello");
        row("entry: after a closing straight quote", "plain", "Say \"hi\"‸", {"again"}, "Say \"hi\" again");
        row("entry: after a hyphen", "plain", "e-‸", {"mail"}, "e-mail");
        row("entry: after a slash", "plain", "and/‸", {"or"}, "and/or");
        row("entry: after an at sign", "plain", "john@‸", {"example"}, "john@example");
        row("entry: after a hash", "plain", "#‸", {"general"}, "#general");
        row("entry: after a dollar sign", "plain", "$‸", {"100"}, "$100");
        row("entry: after an address", "plain", "https://example.com/‸", {"path"}, "https://example.com/path");
        row("entry: Turkish letters", "plain", "Bir.‸", {"İki.", "Üç."}, "Bir. İki. Üç.");
        row("entry: before a Turkish letter", "plain", "‸şimdi", {"Gel"}, "Gel şimdi");
        row("entry: after an emoji", "plain", "Done 😀‸", {"Next"}, "Done 😀 Next");
        row("entry: punctuation first", "plain", "One‸", {", two."}, "One, two.");
        row("entry: after an opening bracket", "plain", "(‸", {"aside)"}, "(aside)");
    }
}

// Dictations one after the other into one field read as one text; the
// service is given the text as recognised.
void tst_TextInjectionService::separatesDictations()
{
    QFETCH(bool, gtk);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QStringList, dictations);
    QFETCH(QString, after);
    // Offsets count UTF-16 units in Qt and characters in GTK.
    const auto offset = [&](qsizetype index) {
        return QByteArray::number(gtk ? QStringView(before).left(index).toUcs4().size() : index);
    };
    const qsizetype caret = before.indexOf(u'‸');
    qsizetype start = caret >= 0 ? caret : before.indexOf(u'⟦');
    before.remove(u'‸').remove(u'⟦');
    qsizetype end = caret >= 0 ? caret : before.indexOf(u'⟧');
    before.remove(u'⟧');
    QVERIFY(start >= 0 && end >= start);
    ZidiInjectionTarget target = gtk ? ZidiInjectionTarget::gtk() : ZidiInjectionTarget();
    QVERIFY(target.start());
    QVERIFY(target.focus(field));
    QVERIFY(target.command("set " + field.toLatin1() + ' ' + ZidiInjectionTarget::encoded(before) + ' ' + offset(start)
                               + ' ' + offset(end),
                           "set"));
    TextInjectionService service;
    for (const QString &dictation : dictations)
        QCOMPARE(waitForOutcome(service.inject(dictation, true, true)).kind(), Kind::injectedViaAX);
    QTRY_COMPARE_WITH_TIMEOUT(target.field(field), after, 15000);
}

void tst_TextInjectionService::injectionsRunInOrder()
{
    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("keys")));
    clipboard()->setText(QStringLiteral("before both"));
    TextInjectionService service;
    // Asked for at once: the second must not take the first's text for the
    // user's clipboard, nor paste before the first has finished.
    const QFuture<TextInjectionOutcome> first = service.inject(QStringLiteral("first "), true, true);
    const QFuture<TextInjectionOutcome> second = service.inject(QStringLiteral("second"), true, true);
    QCOMPARE(waitForOutcome(first).kind(), Kind::injectedViaPaste);
    QCOMPARE(waitForOutcome(second).kind(), Kind::injectedViaPaste);
    QTRY_COMPARE(target.field(QStringLiteral("keys")), QStringLiteral("firstsecond"));
    QCOMPARE(clipboard()->text(), QStringLiteral("before both"));
}

void tst_TextInjectionService::pasteIntoThisProgram()
{
    // Our own window in front: no application name, and the paste is
    // recognised although our own clipboard serves it without the X server.
    QLineEdit field;
    field.show();
    field.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&field));
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
    TextInjectionService service;
    QCOMPARE(service.frontmostTargetAppName(), std::nullopt);
    const TextInjectionOutcome outcome = waitForOutcome(service.inject(QStringLiteral("to myself"), true, true));
    QVERIFY2(outcome == TextInjectionOutcome::injectedViaAX(std::nullopt)
                 || outcome == TextInjectionOutcome::injectedViaPaste(std::nullopt),
             toString(outcome));
    QTRY_COMPARE(field.text(), QStringLiteral("to myself"));
}

void tst_TextInjectionService::destroyedWhileWaiting()
{
    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("keys")));
    QFuture<TextInjectionOutcome> future;
    {
        TextInjectionService service;
        future = service.inject(QStringLiteral("never mind"), true, true);
        QTest::qWait(0);
    }
    QVERIFY(future.isFinished());
}

void tst_TextInjectionService::copyPlainTextKeepsTextAsItIs()
{
    const QString text = QStringLiteral("  kept\n as is \t");
    TextInjectionService().copyPlainText(text);
    QCOMPARE(clipboard()->text(), text);
    QCOMPARE(clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
}

void tst_TextInjectionService::transientPasteIsHiddenFromClipboardManagers_data()
{
    QTest::addColumn<bool>("preserveClipboard");
    QTest::addColumn<QByteArray>("hint");
    // The old clipboard comes back: the dictated text was only lent.
    QTest::newRow("only there for the paste") << true << QByteArray("hint secret");
    // The text stays on the clipboard for the user.
    QTest::newRow("left for the user") << false << QByteArray("hint none");
}

void tst_TextInjectionService::transientPasteIsHiddenFromClipboardManagers()
{
    QFETCH(bool, preserveClipboard);
    QFETCH(QByteArray, hint);
    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("keys")));
    clipboard()->setText(QStringLiteral("the user's own"));
    TextInjectionService service;
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("dictated"), true, preserveClipboard)).kind(),
             Kind::injectedViaPaste);
    QVERIFY(target.waitForLine(hint));
}

void tst_TextInjectionService::gtkTarget_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<QString>("clipboardAfter");
    const QString unicode = QStringLiteral("Merhaba dünya, çğıöşü İ — 日本語 😀");
    QTest::newRow("entry") << "plain" << unicode << Kind::injectedViaAX << unicode << "before";
    QTest::newRow("text view, several lines")
        << "notes" << QStringLiteral("first line\nsecond line ğ") << Kind::injectedViaAX
        << QStringLiteral("first line\nsecond line ğ") << "before";
    QTest::newRow("password entry") << "password" << "hunter2" << Kind::copiedToClipboardOnly << "" << "hunter2";
}

void tst_TextInjectionService::gtkTarget()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(Kind, kind);
    QFETCH(QString, fieldAfter);
    QFETCH(QString, clipboardAfter);
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk();
    QVERIFY(target.start());
    QVERIFY(target.focus(field));
    clipboard()->setText(QStringLiteral("before"));
    TextInjectionService service;
    const std::optional<QString> name = service.frontmostTargetAppName();
    QCOMPARE(name, gtkTargetClass);
    const TextInjectionOutcome outcome = waitForOutcome(service.inject(text, true, true));
    if (kind == Kind::injectedViaAX)
        QCOMPARE(outcome, TextInjectionOutcome::injectedViaAX(name));
    else
        QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(passwordReason, reasonCodeOf(passwordReason)));
    QTRY_COMPARE(target.field(field), fieldAfter);
    QCOMPARE(clipboard()->text(), clipboardAfter);
}

void tst_TextInjectionService::applicationNamedByItsWindow_data()
{
    QTest::addColumn<QString>("entryFile"); // under the user's applications folder; empty: none
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");
    // Not the interpreter that runs it ("python3.11").
    QTest::newRow("no desktop entry: the window class") << QString() << QByteArray() << gtkTargetClass;
    QTest::newRow("entry that claims the window class")
        << "editors/notes-app.desktop"
        << QByteArray("[Desktop Entry]\nType=Application\nName=Field Notes\nStartupWMClass=ZidiGtkTarget\nExec=x\n")
        << "Field Notes";
    QTest::newRow("entry named after the window")
        << "zidi-gtk-target.desktop" << QByteArray("[Desktop Entry]\nType=Application\nName=Target Notes\nExec=x\n")
        << "Target Notes";
    QTest::newRow("entry the user removed")
        << "zidi-gtk-target.desktop"
        << QByteArray("[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=x\n") << gtkTargetClass;
    QTest::newRow("entry without a name")
        << "zidi-gtk-target.desktop" << QByteArray("[Desktop Entry]\nType=Application\nExec=x\n") << gtkTargetClass;
}

void tst_TextInjectionService::applicationNamedByItsWindow()
{
    QFETCH(QString, entryFile);
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    ZidiTestEnvironment environment;
    if (!entryFile.isEmpty())
        zidiWriteFile(environment.dataHome() + QStringLiteral("/applications/") + entryFile, entry);
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk();
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    TextInjectionService service;
    QCOMPARE(service.frontmostTargetAppName(), std::optional<QString>(name));
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("named"), true, true)),
             TextInjectionOutcome::injectedViaAX(name));
}

// Many dictations in a row into a GTK entry: each lands exactly once, through
// the accessibility bus, and says so. (A stress run of thousands, spaced like
// real dictations, is bench_TextInjectionService's.)
void tst_TextInjectionService::gtkEntryTakesEachOfManyInjectionsOnce()
{
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk();
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    TextInjectionService service;
    const std::optional<QString> name = service.frontmostTargetAppName();
    QString expected;
    for (int i = 0; i < 200; ++i) {
        const QString word = QStringLiteral("w%1 ").arg(i);
        const TextInjectionOutcome outcome = waitForOutcome(service.inject(word, true, true));
        if (outcome != TextInjectionOutcome::injectedViaAX(name))
            QFAIL(qPrintable(QStringLiteral("injection %1: %2").arg(i).arg(QString::fromUtf8(toString(outcome)))));
        expected += (expected.isEmpty() ? QString() : QStringLiteral(" ")) + word.trimmed();
        if (!QTest::qWaitFor([&] { return target.field(QStringLiteral("plain")) == expected; }, 5000))
            QFAIL(qPrintable(QStringLiteral("after injection %1 the entry holds \"%2\"")
                                 .arg(i)
                                 .arg(target.field(QStringLiteral("plain")).right(80))));
    }
}

// A window whose accessibility tree is too large to search in time (6,000
// labels above its fields, as a long list or a big document has): the
// element with the focus is known from the focus events the service
// follows from its start, wherever the user moves it.
void tst_TextInjectionService::largeApplicationGetsTextAtItsFocus()
{
    clipboard()->setText(QStringLiteral("before"));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 10000);
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk(6000);
    QVERIFY(target.start(60000));

    // The entry had the focus from the start; the user moves it. Named
    // once its window is active (it may not be yet when it has started).
    QVERIFY(target.focus(QStringLiteral("notes")));
    const std::optional<QString> name = service.frontmostTargetAppName();
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("a note"), true, true)),
             TextInjectionOutcome::injectedViaAX(name));
    QTRY_COMPARE(target.field(QStringLiteral("notes")), QStringLiteral("a note"));

    QVERIFY(target.focus(QStringLiteral("plain")));
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("into the entry"), true, true)),
             TextInjectionOutcome::injectedViaAX(name));
    QTRY_COMPARE(target.field(QStringLiteral("plain")), QStringLiteral("into the entry"));

    // The followed focus is checked like a found one.
    QVERIFY(target.focus(QStringLiteral("password")));
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("hunter2"), true, true)),
             TextInjectionOutcome::copiedToClipboardOnly(passwordReason, reasonCodeOf(passwordReason)));
    QCOMPARE(target.field(QStringLiteral("password")), QString());
    QCOMPARE(target.field(QStringLiteral("plain")), QStringLiteral("into the entry"));
    QCOMPARE(clipboard()->text(), QStringLiteral("hunter2"));
}

void tst_TextInjectionService::focusHeldBeforeTheHelperStarted_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<int>("labels"); // lines above the fields that make the tree large
    QTest::addColumn<QString>("field");
    QTest::newRow("GTK entry in a large window") << true << 6000 << "plain";
    QTest::newRow("GTK text view in a large window") << true << 6000 << "notes";
    QTest::newRow("Qt line field") << false << 0 << "plain";
}

// The field had the focus before the helper listened for focus events, and
// again when a lost helper was replaced: the text still goes into it, and a
// lost helper is replaced without waiting for the next dictation.
void tst_TextInjectionService::focusHeldBeforeTheHelperStarted()
{
    QFETCH(bool, gtk);
    QFETCH(int, labels);
    QFETCH(QString, field);
    clipboard()->setText(QStringLiteral("before"));
    ZidiInjectionTarget target = gtk ? ZidiInjectionTarget::gtk(labels) : ZidiInjectionTarget();
    QVERIFY(target.start(60000));
    QVERIFY(target.focus(field));

    TextInjectionService service;
    const std::optional<QString> name = service.frontmostTargetAppName();
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("first"), true, true)),
             TextInjectionOutcome::injectedViaAX(name));
    QTRY_COMPARE(target.field(field), QStringLiteral("first"));

    const qint64 lost = accessibilityHelperId();
    QVERIFY(lost > 0);
    QCOMPARE(::kill(pid_t(lost), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(accessibilityHelperId() != lost && accessibilityHelperId() != 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    QCOMPARE(waitForOutcome(service.inject(QStringLiteral("second"), true, true)),
             TextInjectionOutcome::injectedViaAX(name));
    QTRY_COMPARE(target.field(field), QStringLiteral("first second"));
    QCOMPARE(clipboard()->text(), QStringLiteral("before"));
}

namespace {

// The server's keyboard map, as another program reads it.
struct ServerKeymap
{
    quint8 first = 0;
    int width = 0;
    std::vector<xcb_keysym_t> keysyms;
    std::bitset<256> modifierKeys;

    static ServerKeymap read(xcb_connection_t *connection)
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        ServerKeymap map;
        map.first = setup->min_keycode;
        const auto asked = xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                                    quint8(setup->max_keycode - setup->min_keycode + 1));
        const auto modifiersAsked = xcb_get_modifier_mapping(connection);
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(connection, asked, nullptr);
        xcb_get_modifier_mapping_reply_t *modifiers = xcb_get_modifier_mapping_reply(connection, modifiersAsked, nullptr);
        if (reply) {
            map.width = reply->keysyms_per_keycode;
            const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply);
            map.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
        }
        if (modifiers) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers);
            for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(modifiers); ++i)
                map.modifierKeys.set(codes[i]);
        }
        std::free(reply);
        std::free(modifiers);
        return map;
    }
    xcb_keysym_t at(quint8 code, int column) const
    {
        return column < width ? keysyms[std::size_t((code - first) * width + column)] : 0;
    }
    // Codes no key uses.
    std::vector<quint8> unused() const
    {
        std::vector<quint8> codes;
        for (int code = first; code < first + int(keysyms.size()) / std::max(width, 1); ++code) {
            bool none = !modifierKeys[std::size_t(code)];
            for (int column = 0; column < width; ++column)
                none = none && at(quint8(code), column) == XCB_NO_SYMBOL;
            if (none)
                codes.push_back(quint8(code));
        }
        return codes;
    }
    // What a terminal types for the chords: the key's first keysym, or
    // its second with Shift, as a character (Latin-1 or Unicode keysyms).
    QString typedBy(const std::vector<TextInjectionPasteKeys::Chord> &chords) const
    {
        QString typed;
        for (const TextInjectionPasteKeys::Chord &chord : chords) {
            const xcb_keysym_t keysym = at(chord.back(), chord.size() > 1 ? 1 : 0);
            const char32_t character = (keysym & 0xff000000) == 0x01000000 ? keysym & 0xffffff : keysym;
            typed += QString::fromUcs4(&character, 1);
        }
        return typed;
    }
};

xcb_window_t rootOf(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The codes the keymap named on the root as its own.
std::vector<quint8> namedSpareCodes(xcb_connection_t *connection)
{
    const QByteArray property = TextInjectionKeymap::spareCodesProperty;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(property.size()), property.constData()), nullptr);
    if (!atom)
        return {};
    xcb_get_property_reply_t *named = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, rootOf(connection), atom->atom, XCB_ATOM_CARDINAL, 0, 64),
        nullptr);
    std::free(atom);
    if (!named)
        return {};
    const auto *codes = static_cast<const quint8 *>(xcb_get_property_value(named));
    std::vector<quint8> ours(codes, codes + xcb_get_property_value_length(named));
    std::free(named);
    return ours;
}

// The keyboard of the test display, through the keyboard extension: its
// layouts (setxkbmap), the locked group and Caps Lock, as a user leaves
// them. Put back to "us", group 1, Caps Lock off when it goes.
class TestKeyboard
{
public:
    TestKeyboard() : m_display(XOpenDisplay(nullptr)) {}
    ~TestKeyboard()
    {
        if (!m_display)
            return;
        lock(0, false);
        setLayouts(QStringLiteral("us"));
        XCloseDisplay(m_display);
    }
    TestKeyboard(const TestKeyboard &) = delete;
    TestKeyboard &operator=(const TestKeyboard &) = delete;

    static bool setLayouts(const QString &layouts)
    {
        QProcess run;
        run.start(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layouts});
        return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    }
    bool lock(int group, bool capsLock)
    {
        return m_display && XkbLockGroup(m_display, XkbUseCoreKbd, unsigned(group))
            && XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask, capsLock ? LockMask : 0)
            && (XSync(m_display, False), state() == std::pair(group, capsLock));
    }
    // The locked group and whether Caps Lock is locked; {-1, false} when unknown.
    std::pair<int, bool> state() const
    {
        XkbStateRec now{};
        if (!m_display || XkbGetState(m_display, XkbUseCoreKbd, &now) != Success)
            return {-1, false};
        return {now.locked_group, (now.locked_mods & LockMask) != 0};
    }
    // Whether the Caps Lock light is on.
    bool capsLight() const
    {
        Bool on = False;
        const Atom name = XInternAtom(m_display, "Caps Lock", False);
        return XkbGetNamedIndicator(m_display, name, nullptr, &on, nullptr, nullptr) && on;
    }
    // Codes no key uses that the keymap names as no key position either
    // (by its number alone, "I248", or not at all): the spare ones.
    std::vector<quint8> spareCodes(const ServerKeymap &map) const
    {
        std::vector<quint8> spare;
        for (const quint8 code : map.unused()) {
            const QByteArray name = keyName(code);
            if (name.isEmpty() || (name.startsWith('I') && name.mid(1).toInt() > 0))
                spare.push_back(code);
        }
        return spare;
    }
    // The name the keymap gives a code's key ("AB11", "I248"); empty when none.
    QByteArray keyName(int code) const
    {
        XkbDescPtr names = XkbGetMap(m_display, 0, XkbUseCoreKbd);
        if (!names || XkbGetNames(m_display, XkbKeyNamesMask, names) != Success) {
            XkbFreeKeyboard(names, XkbAllComponentsMask, True);
            return {};
        }
        const QByteArray name(names->names->keys[code].name, qstrnlen(names->names->keys[code].name, XkbKeyNameLength));
        XkbFreeKeyboard(names, XkbAllComponentsMask, True);
        return name;
    }

private:
    Display *m_display = nullptr;
};

} // namespace

// A text's keys against the test display's keyboard map (US): each
// character comes out of its key as a terminal reads it, Shift where it
// needs it; each distinct character the keyboard lacks gets a spare code
// (two to a code) for the whole text; line breaks and tabs are spaces.
void tst_TextInjectionService::keymapGivesEveryCharacterAKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("missing"); // distinct characters the US keyboard lacks
    const QString ascii = QStringLiteral("He said \"don't\" `x` ~ 50% & $5 {a} [b] <c> |\\ ; Q?");
    QTest::newRow("ASCII, quotes and signs") << ascii << ascii << 0;
    const QString turkish = QStringLiteral("Şu güzel ığdır İzmir öç ŞĞÜÖÇ ş");
    QTest::newRow("Turkish letters") << turkish << turkish << 12;
    const QString symbols = QStringLiteral("€ — “quoted” … ✓ € —");
    QTest::newRow("symbols the keyboard lacks") << symbols << symbols << 6;
    const QString emoji = QStringLiteral("ok 🙂 fine 🙂");
    QTest::newRow("an emoji, twice") << emoji << emoji << 1;
    QTest::newRow("line breaks and a tab") << QStringLiteral("first\nsecond\r\nthird\rfourth\tfifth")
                                           << QStringLiteral("first second third fourth fifth") << 0;
    QTest::newRow("other control characters") << QStringLiteral("stop\x03" "here\x1b" "[A\x7f" "end\u0085" "x\u2028" "y")
                                              << QStringLiteral("stop here [A end x y") << 0;
}

void tst_TextInjectionService::keymapGivesEveryCharacterAKey()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(int, missing);
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    QVERIFY(!xcb_connection_has_error(connection));
    QCOMPARE(TextInjectionKeymap::typedForm(text), typed);
    const ServerKeymap before = ServerKeymap::read(connection);
    const std::vector<quint8> oursBefore = namedSpareCodes(connection);
    TextInjectionKeymap keymap(connection, rootOf(connection));
    const TextInjectionKeymap::Keys keys = keymap.keysFor(text);
    QVERIFY(!keys.tooManyMissing);
    QVERIFY(keys.chords);
    const ServerKeymap after = ServerKeymap::read(connection);
    QCOMPARE(after.typedBy(*keys.chords), typed);
    // One key per character, the same all through the text.
    QMap<uint, TextInjectionPasteKeys::Chord> keyOf;
    const QList<uint> characters = typed.toUcs4();
    for (size_t i = 0; i < keys.chords->size(); ++i) {
        const uint character = characters.at(qsizetype(i));
        QVERIFY(keyOf.value(character, keys.chords->at(i)) == keys.chords->at(i));
        keyOf.insert(character, keys.chords->at(i));
    }
    // Only spare codes changed, one per missing character at most (one
    // mapped by an earlier row is typed as it is).
    int changed = 0;
    const std::vector<quint8> unusedBefore = before.unused();
    for (int code = before.first; code < before.first + int(before.keysyms.size()) / before.width; ++code) {
        bool same = true;
        for (int column = 0; column < before.width; ++column)
            same = same && before.at(quint8(code), column) == after.at(quint8(code), column);
        if (same)
            continue;
        ++changed;
        const bool wasOurs = std::find(oursBefore.begin(), oursBefore.end(), code) != oursBefore.end();
        QVERIFY2(wasOurs || std::find(unusedBefore.begin(), unusedBefore.end(), code) != unusedBefore.end(),
                 qPrintable(QString::number(code)));
    }
    QVERIFY2(changed <= missing, qPrintable(QString::number(changed)));
}

// Every spare code taken by one text: a text with one more distinct
// character the keyboard lacks changes nothing and says so; one that fits
// maps them all. Typed again, the same text changes nothing in the map
// (the codes stay as they are for a terminal still reading); new
// characters go on the codes used longest ago, the others left as they
// are.
void tst_TextInjectionService::spareKeycodesAreReusedAndNeverRunOutMidText()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    QVERIFY(!xcb_connection_has_error(connection));
    const xcb_window_t root = rootOf(connection);
    // Spare: the codes no key has, and those the keymap named as its own
    // on the root (mapped by earlier tests), still holding symbols; two
    // characters each.
    const ServerKeymap start = ServerKeymap::read(connection);
    const TestKeyboard keyboard;
    qsizetype spare = qsizetype(keyboard.spareCodes(start).size());
    for (const quint8 code : namedSpareCodes(connection))
        spare += start.at(code, 0) != XCB_NO_SYMBOL ? 1 : 0;
    QVERIFY2(spare > 8, qPrintable(QString::number(spare)));
    // CJK characters, none on the keyboard.
    QString many;
    for (qsizetype i = 0; i <= 2 * spare; ++i)
        many += QChar(char16_t(0x4e00 + i));
    TextInjectionKeymap keymap(connection, root);

    const ServerKeymap untouched = ServerKeymap::read(connection);
    const TextInjectionKeymap::Keys tooMany = keymap.keysFor(many);
    QVERIFY(tooMany.tooManyMissing);
    QVERIFY(!tooMany.chords);
    QVERIFY(ServerKeymap::read(connection).keysyms == untouched.keysyms);

    const QString fits = many.chopped(1);
    const TextInjectionKeymap::Keys all = keymap.keysFor(fits);
    QVERIFY(all.chords);
    const ServerKeymap mapped = ServerKeymap::read(connection);
    QCOMPARE(mapped.typedBy(*all.chords), fits);

    const TextInjectionKeymap::Keys again = keymap.keysFor(fits);
    QVERIFY(again.chords);
    QVERIFY(*again.chords == *all.chords);
    QVERIFY(ServerKeymap::read(connection).keysyms == mapped.keysyms);

    // "ⓐ" and "ⓑ" go on the code of the text's first two characters; its
    // third character stays where it was, on the next code.
    const TextInjectionKeymap::Keys fresh = keymap.keysFor(QStringLiteral("ⓐⓑ") + fits.mid(2, 1));
    QVERIFY(fresh.chords);
    const ServerKeymap now = ServerKeymap::read(connection);
    QCOMPARE(now.typedBy(*fresh.chords), QStringLiteral("ⓐⓑ") + fits.mid(2, 1));
    std::vector<quint8> codes;
    for (const auto &chord : *fresh.chords)
        codes.push_back(chord.back());
    std::vector<quint8> oldest;
    for (const auto &chord : *all.chords)
        oldest.push_back(chord.back());
    QCOMPARE(codes, (std::vector<quint8>{oldest[0], oldest[1], oldest[2]}));
    QCOMPARE(now.typedBy(std::vector<TextInjectionPasteKeys::Chord>(all.chords->begin() + 3, all.chords->end())),
             fits.mid(3));
}

// Dictations into a terminal are typed key by key, two back to back, the
// second asked for as soon as the first is in: the terminal receives
// every character once, the line break as a space (a shell would run it);
// neither selection is touched (the user's xclips, which end when they
// lose theirs, still hold them). Also with the terminal at nice 19 on a
// machine busy on every processor, where it reads its keys seconds late.
void tst_TextInjectionService::terminalIsTypedIntoWithNoSelectionTouched_data()
{
    QTest::addColumn<bool>("crowded");
    QTest::addColumn<Terminal>("terminal");
    QTest::newRow("a quiet machine") << false << Terminal::xterm;
    QTest::newRow("the terminal at nice 19 beside a busy loop per processor") << true << Terminal::xterm;
    QTest::newRow("VTE at nice 19 beside a busy loop per processor") << true << Terminal::vte;
}

void tst_TextInjectionService::terminalIsTypedIntoWithNoSelectionTouched()
{
    QFETCH(bool, crowded);
    QFETCH(Terminal, terminal);
    const QString first = QStringLiteral("Şu güzel ığdır: İzmir'de \"öç\" € — ok 🙂\nnext line");
    const QString second = QStringLiteral("Ve ikinci: ğ Ğ ş — “bitti” ✓");
    const QString expected = TextInjectionKeymap::typedForm(first) + TextInjectionKeymap::typedForm(second);
    QVERIFY(!expected.contains(u'\n'));
    UsersSelections user;
    QVERIFY2(user.hold(QStringLiteral("clipboard")) && user.hold(QStringLiteral("primary")),
             "xclip is part of the test packages");
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard()->ownsClipboard() && !clipboard()->ownsSelection(), 10000);
    ZidiSelectionOwners owners;
    QVERIFY(owners.isWatching());
    XtermTarget xterm(expected, terminal);
    QVERIFY2(xterm.start(), "xterm and xfce4-terminal are part of the test packages");
    QVERIFY(xterm.pointAt());
    ZidiCrowdedMachine machine;
    if (crowded)
        QVERIFY(machine.crowd(xterm.pid()));

    TextInjectionService service;
    QVERIFY(typedInto(waitForOutcome(service.inject(first, true, true)), terminal));
    QVERIFY(typedInto(waitForOutcome(service.inject(second, true, true)), terminal));
    QTRY_COMPARE_WITH_TIMEOUT(xterm.received(), expected, 60000);
    QWindow ours;
    QVERIFY(!owners.ownedByTheProgramOf(quint32(ours.winId())));
    QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", QStringLiteral("primary")), user.selected);
    QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), user.copied);
}

// Typed in the keyboard's state as the user left it: each layout, its group
// locked, Caps Lock on or off. The terminal receives the text exactly (no
// letter of a spare code upper-cased by Caps Lock, no "i" turned to "İ" by
// the Turkish layout's Caps Lock, no quote or dot taken from the first
// group's key when the second group is active), and afterwards the group,
// Caps Lock and its light are as before.
void tst_TextInjectionService::terminalGetsTheTextInEveryKeyboardState_data()
{
    QTest::addColumn<Terminal>("terminal");
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("group"); // locked, from 0
    QTest::addColumn<bool>("capsLock");
    QTest::addColumn<QString>("text");
    const QString english = QStringLiteral("This is it, isn't it? \"Fine\" (item #1): ok.");
    const QString turkish = QStringLiteral("lütfen öç ü 'tek' \"çift\" Şişli ığdır İzmir € — ĞÜŞÖÇ son.");
    const struct
    {
        const char *name;
        const char *layouts;
        int group;
    } keyboards[] = {{"us", "us", 0}, {"tr", "tr", 0}, {"us,tr with tr locked", "us,tr", 1}, {"de", "de", 0}};
    for (const auto &[terminalName, terminal] : {std::pair("xterm", Terminal::xterm), std::pair("VTE", Terminal::vte)}) {
        for (const auto &keyboard : keyboards) {
            for (const bool capsLock : {false, true}) {
                for (const auto &[textName, text] : {std::pair("English", english), std::pair("Turkish", turkish)}) {
                    QTest::addRow("%s, %s, Caps Lock %s, %s", terminalName, keyboard.name, capsLock ? "on" : "off",
                                  textName)
                        << terminal << QString::fromLatin1(keyboard.layouts) << keyboard.group << capsLock << text;
                }
            }
        }
    }
}

void tst_TextInjectionService::terminalGetsTheTextInEveryKeyboardState()
{
    QFETCH(Terminal, terminal);
    QFETCH(QString, layouts);
    QFETCH(int, group);
    QFETCH(bool, capsLock);
    QFETCH(QString, text);
    TestKeyboard keyboard;
    QVERIFY(TestKeyboard::setLayouts(layouts));
    QVERIFY(keyboard.lock(group, capsLock));
    QCOMPARE(keyboard.capsLight(), capsLock);
    XtermTarget xterm(text, terminal);
    QVERIFY2(xterm.start(), "xterm and xfce4-terminal are part of the test packages");
    QVERIFY(xterm.pointAt());

    TextInjectionService service;
    QVERIFY(typedInto(waitForOutcome(service.inject(text, true, true)), terminal));
    QTRY_COMPARE_WITH_TIMEOUT(xterm.received(), text, 60000);
    QCOMPARE(keyboard.state(), std::pair(group, capsLock));
    QCOMPARE(keyboard.capsLight(), capsLock);
}

// Spare codes are codes no key of the keyboard has: one without symbols but
// named as a key position (<AB11> and <AE13>, the extra keys of JIS and
// ABNT keyboards, empty in the US layout) is never taken, and one an
// earlier run took and named as its own is given back empty.
void tst_TextInjectionService::spareCodesAreNoKeysOfTheKeyboard()
{
    TestKeyboard keyboard;
    QVERIFY(TestKeyboard::setLayouts(QStringLiteral("us")));
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    QVERIFY(!xcb_connection_has_error(connection));
    const xcb_window_t root = rootOf(connection);
    const ServerKeymap before = ServerKeymap::read(connection);
    const std::vector<quint8> unused = before.unused();
    constexpr quint8 jisKey = 97;
    QCOMPARE(keyboard.keyName(jisKey), QByteArray("AB11"));
    QVERIFY(std::find(unused.begin(), unused.end(), jisKey) != unused.end());
    QCOMPARE(keyboard.keyName(132), QByteArray("AE13"));
    // The JIS key as an earlier run left it: ours, holding "一".
    const std::vector<xcb_keysym_t> columns(std::size_t(before.width), xcb_keysym_t(0x1004e00));
    QVERIFY(!xcb_request_check(
        connection, xcb_change_keyboard_mapping_checked(connection, 1, jisKey, quint8(before.width), columns.data())));
    const QByteArray property = TextInjectionKeymap::spareCodesProperty;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(property.size()), property.constData()), nullptr);
    QVERIFY(atom);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8, 1, &jisKey);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    // More characters the keyboard lacks than codes without a key name.
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QChar(char16_t(0x4e10 + i));
    // The JIS key's character among them: typed on a spare code, not on it.
    const QString text = QChar(char16_t(0x4e00)) + many.left(3);
    TextInjectionKeymap keymap(connection, root);
    const TextInjectionKeymap::Keys keys = keymap.keysFor(text);
    QVERIFY(keys.chords);
    QVERIFY(!keymap.keysFor(many).chords);
    const ServerKeymap after = ServerKeymap::read(connection);
    QCOMPARE(after.typedBy(*keys.chords), text);
    const std::vector<quint8> spare = keyboard.spareCodes(before);
    for (const auto &chord : *keys.chords)
        QVERIFY2(std::find(spare.begin(), spare.end(), chord.back()) != spare.end(),
                 keyboard.keyName(chord.back()).constData());
    for (const int key : {97, 132}) {
        for (int column = 0; column < after.width; ++column)
            QCOMPARE(after.at(quint8(key), column), xcb_keysym_t(XCB_NO_SYMBOL));
    }
}

// A terminal whose toolkit does not answer on the accessibility bus (a VTE
// or Qt terminal starved on a busy machine) is typed into all the same: it
// is known by its window class. Another window that does not answer keeps
// the clipboard (it may hold a password field).
void tst_TextInjectionService::terminalSilentOnTheBusIsTypedInto()
{
    // The Qt target under a terminal's window class.
    ZidiInjectionTarget target(QStringLiteral(ZIDI_INJECTION_TARGET_PATH),
                               {QStringLiteral("-name"), QStringLiteral("qterminal")});
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    QTemporaryDir hangFolder;
    const QString hangEnds = hangFolder.filePath(QStringLiteral("hang-ends"));
    auto endHang = qScopeGuard([&hangEnds] { zidiWriteFile(hangEnds, QByteArray()); });
    QVERIFY(target.command("hang-until " + ZidiInjectionTarget::encoded(hangEnds), "hanging"));

    const QString text = QStringLiteral("typed while the bus is silent");
    TextInjectionService service;
    const TextInjectionOutcome outcome = waitForOutcome(service.inject(text, true, true));
    QCOMPARE(outcome.kind(), Kind::injectedViaPaste);
    endHang.dismiss();
    zidiWriteFile(hangEnds, QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(target.field(QStringLiteral("plain")), text, 30000);
}

void tst_TextInjectionService::waitsForTheShortcutToBeLetGo_data()
{
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<Holder>("holder");
    // How long the key stays down after the injection began; 0: a tap; -1:
    // stuck, let go only once the text is in.
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("GTK entry, V held 0.1 s") << Typed::gtkEntry << Holder::ourShortcut << 100 << Kind::injectedViaAX;
    QTest::newRow("GTK entry, V held 0.3 s") << Typed::gtkEntry << Holder::ourShortcut << 300 << Kind::injectedViaAX;
    QTest::newRow("GTK entry, tapped") << Typed::gtkEntry << Holder::ourShortcut << 0 << Kind::injectedViaAX;
    QTest::newRow("GTK text view, V held 0.3 s")
        << Typed::gtkTextView << Holder::ourShortcut << 300 << Kind::injectedViaAX;
    QTest::newRow("Qt field, V held 0.3 s") << Typed::qtField << Holder::ourShortcut << 300 << Kind::injectedViaAX;
    QTest::newRow("Qt field that only pastes, V held 0.1 s")
        << Typed::qtPasteOnly << Holder::ourShortcut << 100 << Kind::injectedViaPaste;
    QTest::newRow("xterm, V held 0.3 s") << Typed::xterm << Holder::ourShortcut << 300 << Kind::injectedViaPaste;
    QTest::newRow("xterm, tapped") << Typed::xterm << Holder::ourShortcut << 0 << Kind::injectedViaPaste;
    // Ctrl+V with them still down would be Ctrl+Super+Alt+V to the target.
    QTest::newRow("Super and Alt held by another program, Qt field that only pastes")
        << Typed::qtPasteOnly << Holder::anotherClient << 300 << Kind::injectedViaPaste;
    // Leant on: the text waits for V, however long a person holds it.
    QTest::newRow("GTK entry, V held 4 s") << Typed::gtkEntry << Holder::ourShortcut << 4000 << Kind::injectedViaAX;
    QTest::newRow("GTK entry, V held 6 s") << Typed::gtkEntry << Holder::ourShortcut << 6000 << Kind::injectedViaAX;
    // Stuck: far longer than a person holds a key, the text is left on the
    // clipboard, with a message that says why, and nothing is typed.
    QTest::newRow("GTK entry, V stuck") << Typed::gtkEntry << Holder::ourShortcut << -1 << Kind::copiedToClipboardOnly;
    QTest::newRow("Qt field that only pastes, V held 4 s")
        << Typed::qtPasteOnly << Holder::ourShortcut << 4000 << Kind::injectedViaPaste;
}

// A dictation stopped with its shortcut is injected while the user still
// holds the keys, as a person does: V for a moment (or long), then V, Alt
// and Super up. The text goes in once, however long they are held, and
// the user's clipboard is as they left it.
void tst_TextInjectionService::waitsForTheShortcutToBeLetGo()
{
    QFETCH(Typed, typed);
    QFETCH(Holder, holder);
    QFETCH(int, holdMs);
    QFETCH(Kind, kind);
    const QString text = QStringLiteral("said with the shortcut");
    UsersField field(typed, text);
    QVERIFY(field.start());
    clipboard()->setText(QStringLiteral("the user's own"));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);

    std::optional<QFuture<TextInjectionOutcome>> future;
    ZidiGlobalHotkeyManager manager;
    ZidiX11TestClient user;
    if (holder == Holder::ourShortcut) {
        QVERIFY(manager.registerHotkey({9, ZidiHotkeyDescriptor::cmdOptionFlag},
                                       [&] { future = service.inject(text, true, true); }));
        user.press(XK_Super_L);
        user.press(XK_Alt_L);
        user.press(XK_v);
        if (holdMs == 0) {
            user.release(XK_v);
            user.release(XK_Alt_L);
            user.release(XK_Super_L);
        }
        user.sync();
        QTRY_VERIFY(future);
    } else {
        user.press(XK_Super_L);
        user.press(XK_Alt_L);
        user.sync();
        future = service.inject(text, true, true);
    }
    if (holdMs > 0) {
        QTest::qWait(holdMs); // as a person holds them
        if (holder == Holder::ourShortcut)
            user.release(XK_v);
        user.release(XK_Alt_L);
        user.release(XK_Super_L);
        user.sync();
    }

    const TextInjectionOutcome outcome =
        waitForOutcome(*future, int(TextInjectionService::keyReleaseTimeoutSeconds * 1000) + 90000);
    QVERIFY2(outcome.kind() == kind, toString(outcome));
    if (kind == Kind::copiedToClipboardOnly) {
        QCOMPARE(outcome.reason(), keyHeldReason);
        QCOMPARE(clipboard()->text(), text);
        user.release(XK_v);
        user.release(XK_Alt_L);
        user.release(XK_Super_L);
        user.sync();
        QCOMPARE(field.text(), QString());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), text, 10000);
    QCOMPARE(clipboard()->text(), QStringLiteral("the user's own"));
}

void tst_TextInjectionService::typesWhileSuperAndAltStayDown_data()
{
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<ZidiX11TestClient::Keyboard>("keyboard");
    QTest::addColumn<Kind>("kind");
    using Keyboard = ZidiX11TestClient::Keyboard;
    QTest::newRow("GTK entry") << Typed::gtkEntry << Keyboard::xtest << Kind::injectedViaAX;
    QTest::newRow("Qt field that only pastes") << Typed::qtPasteOnly << Keyboard::xtest << Kind::injectedViaPaste;
    QTest::newRow("xterm") << Typed::xterm << Keyboard::xtest << Kind::injectedViaPaste;
    QTest::newRow("Qt field that only pastes, the server's keyboard")
        << Typed::qtPasteOnly << Keyboard::server << Kind::injectedViaPaste;
    QTest::newRow("xterm, the server's keyboard") << Typed::xterm << Keyboard::server << Kind::injectedViaPaste;
}

// The user stops with Super+Alt+V, lets V go and keeps Super and Alt down
// to press V again for the next dictation: the text does not wait for
// them. A paste's keys reach the target alone (Ctrl+V, not
// Ctrl+Super+Alt+V), Super and Alt are down again after it, and the next
// V is the shortcut again. Once the user lets them go, no key is down on
// any keyboard: Super and Alt were put back on the keyboard the user holds
// them on, not left down on another.
void tst_TextInjectionService::typesWhileSuperAndAltStayDown()
{
    QFETCH(Typed, typed);
    QFETCH(ZidiX11TestClient::Keyboard, keyboard);
    QFETCH(Kind, kind);
    const QString text = QStringLiteral("said before the next one");
    UsersField field(typed, text);
    QVERIFY(field.start());
    clipboard()->setText(QStringLiteral("the user's own"));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    std::optional<QFuture<TextInjectionOutcome>> future;
    int presses = 0;
    ZidiGlobalHotkeyManager manager;
    QVERIFY(manager.registerHotkey({9, ZidiHotkeyDescriptor::cmdOptionFlag}, [&] {
        if (++presses == 1)
            future = service.inject(text, true, true);
    }));
    ZidiX11TestClient user(keyboard);
    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.sync();
    QTRY_VERIFY(future);
    QTest::qWait(300); // as a person holds it
    user.release(XK_v);
    user.sync();

    // Super and Alt still down.
    const TextInjectionOutcome outcome = waitForOutcome(*future);
    QVERIFY2(outcome.kind() == kind, toString(outcome));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), text, 10000);
    QCOMPARE(int(user.modifierState() & (XCB_MOD_MASK_4 | XCB_MOD_MASK_1)), int(XCB_MOD_MASK_4 | XCB_MOD_MASK_1));
    QTRY_COMPARE(clipboard()->text(), QStringLiteral("the user's own"));
    user.press(XK_v);
    user.release(XK_v);
    user.sync();
    QTRY_COMPARE(presses, 2);
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    QVERIFY2(user.keysDownAnywhere().isEmpty(), user.keysDownAnywhere().constData());
    QCOMPARE(int(user.modifierState() & (XCB_MOD_MASK_4 | XCB_MOD_MASK_1)), 0);
}

void tst_TextInjectionService::modifiersLetGoMeanwhileStayUp_data()
{
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<ZidiX11TestClient::Keyboard>("keyboard");
    // When Super and Alt are let go: ms after V; -1: the moment the
    // paste's first key goes down.
    QTest::addColumn<int>("letGoMs");
    using Keyboard = ZidiX11TestClient::Keyboard;
    for (const auto &[target, typed] : {std::pair("Qt field that only pastes", Typed::qtPasteOnly),
                                        std::pair("xterm", Typed::xterm)}) {
        for (const auto &[device, keyboard] : {std::pair("test device", Keyboard::xtest),
                                              std::pair("the server's keyboard", Keyboard::server)}) {
            QTest::addRow("%s, %s, at the paste's keys", target, device) << typed << keyboard << -1;
            for (const int ms : {0, 50, 100, 200, 400})
                QTest::addRow("%s, %s, %d ms after V", target, device, ms) << typed << keyboard << ms;
        }
    }
}

// The user stops with Super+Alt+V and lets Super and Alt go while the text
// is on its way: before the paste, at the moment its keys go out (a thread
// of the test's lets them go as soon as it sees the paste's first key
// pressed), or after. Whatever the order, afterwards no key is down in the
// server, on any keyboard: a typed x arrives as "x", a typed v is a "v" and
// starts nothing.
void tst_TextInjectionService::modifiersLetGoMeanwhileStayUp()
{
    QFETCH(Typed, typed);
    QFETCH(ZidiX11TestClient::Keyboard, keyboard);
    QFETCH(int, letGoMs);
    // Capitalised as a dictation is: Shift is the first key typed into the terminal.
    const QString text = QStringLiteral("Said and let go");
    // The terminal's shell takes the text and the two keys typed after it.
    UsersField field(typed, typed == Typed::xterm ? text + QStringLiteral("vx") : text);
    QVERIFY(field.start());
    clipboard()->setText(QStringLiteral("the user's own"));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    std::optional<QFuture<TextInjectionOutcome>> future;
    int presses = 0;
    ZidiGlobalHotkeyManager manager;
    QVERIFY(manager.registerHotkey({9, ZidiHotkeyDescriptor::cmdOptionFlag}, [&] {
        if (++presses == 1)
            future = service.inject(text, true, true);
    }));
    ZidiX11TestClient user(keyboard);
    std::optional<ZidiOtherHand> hand;
    if (letGoMs < 0)
        hand.emplace(keyboard, typed == Typed::xterm ? XK_Shift_L : XK_Control_L, 30000);

    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.sync();
    QTRY_VERIFY(future);
    QTest::qWait(200); // as a person holds it
    user.release(XK_v);
    user.sync();
    if (letGoMs >= 0) {
        QTest::qWait(letGoMs);
        user.release(XK_Alt_L);
        user.release(XK_Super_L);
        user.sync();
    }

    const TextInjectionOutcome outcome = waitForOutcome(*future);
    QVERIFY2(outcome.kind() == Kind::injectedViaPaste, toString(outcome));
    if (hand)
        QVERIFY(hand->join());
    if (typed != Typed::xterm)
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), text, 10000);
    QVERIFY2(user.keysDownAnywhere().isEmpty(), user.keysDownAnywhere().constData());
    QCOMPARE(int(user.modifierState() & (XCB_MOD_MASK_4 | XCB_MOD_MASK_1)), 0);
    user.tap({XK_v});
    user.tap({XK_x});
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), text + QStringLiteral("vx"), 10000);
    QCOMPARE(presses, 1);
    QVERIFY2(user.keysDownAnywhere().isEmpty(), user.keysDownAnywhere().constData());
}

// The target's toolkit may name its focus again only a while after the
// keys are let go: here a popup of ours still holds the keyboard (the
// entry has given its focus up) and closes a moment later. The text waits
// for the entry's focus, rather than being pasted into nothing.
void tst_TextInjectionService::awaitsTheFocusComingBackAfterTheKeys()
{
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk();
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    clipboard()->setText(QStringLiteral("the user's own"));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    ZidiX11TestClient user;
    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.sync();
    QWidget popup(nullptr, Qt::Popup);
    popup.setGeometry(40, 40, 200, 120);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QVERIFY(ZidiX11TestClient().keyboardHeldByAnother());

    const QFuture<TextInjectionOutcome> future = service.inject(QStringLiteral("once it is back"), true, true);
    QTest::qWait(100); // as a person holds them
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    QTest::qWait(300);
    popup.close();

    const TextInjectionOutcome outcome = waitForOutcome(future);
    QVERIFY2(outcome.kind() == Kind::injectedViaAX, toString(outcome));
    QTRY_COMPARE(target.field(QStringLiteral("plain")), QStringLiteral("once it is back"));
    QCOMPARE(clipboard()->text(), QStringLiteral("the user's own"));
}

void tst_TextInjectionService::panelsAndDesktopsOfTheUser_data()
{
    QTest::addColumn<bool>("userTypesInDesktop"); // the user's window is a desktop window, else an ordinary one
    QTest::addColumn<bool>("trayPanelActive");    // then a dock holding our tray icon is made active, else our window

    QTest::newRow("desktop window's entry, our window in front") << true << false;
    QTest::newRow("ordinary window, the tray's panel in front") << false << true;
    QTest::newRow("desktop window's entry, the tray's panel in front") << true << true;
}

// A dock or desktop window is passed over only when it holds our tray icon:
// the panel a click on the icon made active. An entry on the desktop (an
// icon being renamed) is where the user types, and gets the text sent from
// our own window.
void tst_TextInjectionService::panelsAndDesktopsOfTheUser()
{
    QFETCH(bool, userTypesInDesktop);
    QFETCH(bool, trayPanelActive);
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk();
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    ZidiX11TestClient desktop;
    QTRY_VERIFY(desktop.activeWindow() != 0);
    const quint32 userWindow = desktop.activeWindow();
    // A desktop window is one from the start.
    if (userTypesInDesktop)
        desktop.setWindowType(userWindow, "_NET_WM_WINDOW_TYPE_DESKTOP");
    TextInjectionService service;
    QTRY_COMPARE(service.lastForeignActiveWindow(), std::optional<quint32>(userWindow));

    // Our tray icon, embedded in another program's dock; or one of our windows.
    ZidiX11TestClient panelProgram;
    QWindow trayIcon;
    trayIcon.setGeometry(0, 0, 24, 24);
    QWidget ours;
    if (trayPanelActive) {
        const quint32 panel = panelProgram.createWindow(QRect(0, 760, 1280, 40), "ZidiPanel");
        QVERIFY(panel);
        panelProgram.setWindowType(panel, "_NET_WM_WINDOW_TYPE_DOCK");
        trayIcon.create();
        panelProgram.reparent(quint32(trayIcon.winId()), panel, QPoint(4, 8));
        trayIcon.show();
        panelProgram.activate(panel);
        QTRY_COMPARE(service.activeWindow(), std::optional<quint32>(panel));
    } else {
        ours.setGeometry(300, 300, 200, 100);
        ours.show();
        ours.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ours));
        QTRY_COMPARE(service.activeWindow(), std::optional<quint32>(quint32(ours.winId())));
    }
    QCOMPARE(service.lastForeignActiveWindow(), std::optional<quint32>(userWindow));

    clipboard()->setText(QStringLiteral("the user's own"));
    const TextInjectionOutcome outcome =
        waitForOutcome(service.injectIntoPreviousApplication(QStringLiteral("typed on the desktop"), true));
    QVERIFY2(outcome.kind() == Kind::injectedViaAX, toString(outcome));
    QTRY_COMPARE(target.field(QStringLiteral("plain")), QStringLiteral("typed on the desktop"));
    QCOMPARE(service.activeWindow(), std::optional<quint32>(userWindow));
    QCOMPARE(clipboard()->text(), QStringLiteral("the user's own"));
}

// The user copied a text or a picture before dictating into a field off
// the accessibility bus, which takes the text by a paste: afterwards the clipboard is what it was
// for any program pasting it, whoever held it. The text in its own
// characters, byte for byte (never the owner's lossy plain form, with
// escapes and CRLF, in its place), also when it is large and the owner
// slow to give the plain form; a picture with the same pixels, also when
// its owner offers it in every form it can write (the XPM alone 28 MB).
void tst_TextInjectionService::previousClipboardComesBackAsItWas_data()
{
    QTest::addColumn<CopiedIn>("copiedIn");
    QTest::addColumn<QByteArray>("text"); // UTF-8; empty: none
    QTest::addColumn<bool>("picture");    // the 5 MB PNG of largePicture()
    QTest::addColumn<int>("busyMs");      // the owner computes so long before each answer

    const QByteArray twoLines = ZidiClipboardFixtures::twoLines();
    const QByteArray large = ZidiClipboardFixtures::largeText();
    QTest::newRow("GTK 3, two lines of non-ASCII text") << CopiedIn::gtk << twoLines << false << 0;
    QTest::newRow("GTK 3, 3 MB of that text") << CopiedIn::gtk << large << false << 0;
    QTest::newRow("Qt, a 5 MB PNG in every form Qt writes") << CopiedIn::qt << QByteArray() << true << 0;
    // Working on it longer than an owner that does nothing is waited for.
    QTest::newRow("Qt, busy 4 s making its text") << CopiedIn::qt << twoLines << false << 4000;
    QTest::newRow("xclip, two lines") << CopiedIn::xclip << twoLines << false << 0;
    QTest::newRow("xclip, 3 MB of text") << CopiedIn::xclip << large << false << 0;
    QTest::newRow("xclip, a 5 MB PNG") << CopiedIn::xclip << QByteArray() << true << 0;
    QTest::newRow("this program, two lines") << CopiedIn::thisProgram << twoLines << false << 0;
    QTest::newRow("nothing copied") << CopiedIn::nothing << QByteArray() << false << 0;
}

void tst_TextInjectionService::previousClipboardComesBackAsItWas()
{
    QFETCH(CopiedIn, copiedIn);
    QFETCH(QByteArray, text);
    QFETCH(bool, picture);
    QFETCH(int, busyMs);
    const QString dictated = QStringLiteral("echo dictated past the clipboard");
    UsersField field(Typed::qtPasteOnly, dictated);
    QTemporaryDir folder;
    const QString file = folder.filePath(picture ? QStringLiteral("copied.png") : QStringLiteral("copied.txt"));
    const QImage image = picture ? ZidiClipboardFixtures::largePicture() : QImage();
    if (picture)
        QVERIFY(image.save(file, "PNG"));
    else
        zidiWriteFile(file, text);
    // Ours first, so that another program's taking it shows.
    clipboard()->setText(QStringLiteral("x"));
    std::unique_ptr<ZidiInjectionTarget> owner;
    QProcess xclip;
    switch (copiedIn) {
    case CopiedIn::gtk:
    case CopiedIn::qt:
        owner.reset(new ZidiInjectionTarget(copiedIn == CopiedIn::gtk ? ZidiInjectionTarget::gtk() : ZidiInjectionTarget()));
        QVERIFY(owner->start());
        QVERIFY(owner->command(picture  ? QByteArray("copy-image " + ZidiInjectionTarget::encoded(file))
                               : busyMs ? QByteArray("copy-slowly " + QByteArray::number(busyMs) + ' ' + text.toBase64())
                                        : QByteArray("copy " + text.toBase64()),
                               "copied", 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard()->ownsClipboard(), 10000);
        break;
    case CopiedIn::xclip:
        QVERIFY2(ZidiClipboardFixtures::holdWithXclip(xclip, QStringLiteral("clipboard"),
                                                      picture ? QStringLiteral("image/png") : QStringLiteral("UTF8_STRING"),
                                                      file),
                 "xclip is part of the test packages");
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard()->ownsClipboard(), 10000);
        break;
    case CopiedIn::thisProgram:
        clipboard()->setText(QString::fromUtf8(text));
        break;
    case CopiedIn::nothing:
        clipboard()->clear();
        break;
    }
    // The user moves on to the field.
    QVERIFY(field.start());

    TextInjectionService service;
    const TextInjectionOutcome outcome = waitForOutcome(service.inject(dictated, true, true));
    QCOMPARE(outcome.kind(), Kind::injectedViaPaste);
    QCOMPARE(outcome.reason(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), dictated, 10000);

    if (!text.isEmpty()) {
        const QByteArray after = ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING");
        QVERIFY2(after == text, qPrintable(QStringLiteral("%1 bytes back of %2: %3")
                                               .arg(after.size())
                                               .arg(text.size())
                                               .arg(QString::fromUtf8(after.left(120)))));
    }
    if (picture) {
        const QImage after = QImage::fromData(ZidiClipboardFixtures::asOthersSeeIt("image/png"));
        QCOMPARE(after.size(), image.size());
        QVERIFY(after.convertToFormat(QImage::Format_RGB32) == image);
        // Offered as read, in its one lossless form: no other is made of it
        // (on this program's GUI thread, at each request).
        const QByteArray offered = ZidiClipboardFixtures::asOthersSeeIt("TARGETS");
        QVERIFY2(offered.split('\n').contains("image/png") && !offered.contains("image/xpm")
                     && !offered.contains("image/bmp") && !offered.contains("image/jpeg"),
                 offered.constData());
        QVERIFY(ZidiClipboardFixtures::asOthersSeeIt("image/xpm").isEmpty());
    }
    if (copiedIn == CopiedIn::nothing) {
        const QMimeData *data = clipboard()->mimeData();
        QVERIFY2(!data || data->formats().isEmpty(), qPrintable(data ? data->formats().join(u',') : QString()));
    }
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
    }
}

// The program holding the user's clipboard stops answering (stopped, or
// hung on a disk or a network share) as the text goes out by a paste into
// another program: the clipboard, kept for after the paste, is not waited
// for on the GUI thread, which goes on with its events all the while; the
// text is pasted while that program is still stopped, and the outcome says
// that the old clipboard could not be kept.
void tst_TextInjectionService::clipboardOwnerThatStoppedAnsweringHoldsNothingUp_data()
{
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("appName");
    QTest::newRow("Qt field off the accessibility bus") << Typed::qtPasteOnly << targetName;
}

void tst_TextInjectionService::clipboardOwnerThatStoppedAnsweringHoldsNothingUp()
{
    QFETCH(Typed, typed);
    QFETCH(QString, appName);
    const QString text = QStringLiteral("past a stopped program");

    ZidiInjectionTarget owner;
    QVERIFY(owner.start());
    UsersField field(typed, text);
    QVERIFY(field.start());
    QVERIFY(owner.command("copy " + ZidiInjectionTarget::encoded(QStringLiteral("what the user copied before")),
                          "copied"));
    QTRY_VERIFY(!clipboard()->ownsClipboard());

    TextInjectionService service;
    QCOMPARE(::kill(pid_t(owner.pid()), SIGSTOP), 0);
    auto goOn = qScopeGuard([&owner] { ::kill(pid_t(owner.pid()), SIGCONT); });
    // The GUI thread's events while the paste still leaves the clipboard
    // to the stopped owner: a GUI thread waiting on that owner has none.
    int ticksBeforeThePaste = 0;
    QTimer tick;
    tick.setInterval(50);
    connect(&tick, &QTimer::timeout, this, [&] {
        if (!clipboard()->ownsClipboard())
            ++ticksBeforeThePaste;
    });
    tick.start();
    // Far longer than the injection needs; the owner stopped all along.
    const TextInjectionOutcome outcome = waitForOutcome(service.inject(text, true, true), 40000);
    tick.stop();
    QCOMPARE(outcome, TextInjectionOutcome::injectedViaPaste(appName, clipboardLostReason,
                                                             TextInjectionOutcome::ReasonCode::previousClipboardLost));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), text, 10000);
    // The owner is given up on after TextInjectionClipboardSnapshot's wait
    // for an answer (2 s), far more than the 10 ticks of 50 ms asked here.
    QVERIFY2(ticksBeforeThePaste >= 10, qPrintable(QString::number(ticksBeforeThePaste)));
    // The old clipboard could not be kept: the text is what it holds now.
    QCOMPARE(clipboard()->text(), text);

    goOn.dismiss();
    QCOMPARE(::kill(pid_t(owner.pid()), SIGCONT), 0);
    // Going on, the owner finds the paste has taken the clipboard.
    QVERIFY(owner.pollUntil("read-clipboard", "clipboard " + ZidiInjectionTarget::encoded(text) + " 0x0 none"));
}

// The old clipboard's owner gives no answer for longer than one answer's
// wait: only an owner whose process is stopped did not answer. One still
// going on is read to the end, however little of the processor a busy
// machine leaves it, or however long it sleeps on something (a disk, the
// display server taking what it sends).
void tst_TextInjectionService::clipboardOwnerStillGoingOnIsAwaited_data()
{
    using Loss = TextInjectionClipboardSnapshot::Loss;
    QTest::addColumn<QByteArray>("copy"); // the owner's command, before its text
    QTest::addColumn<bool>("stopped");    // SIGSTOP before the read
    QTest::addColumn<bool>("crowded");    // at nice 19, beside a busy loop per core
    QTest::addColumn<Loss>("loss");
    const int delayMs = TextInjectionClipboardSnapshot::answerTimeoutMs + 1500;
    const QByteArray delay = QByteArray::number(delayMs) + ' ';
    QTest::newRow("stopped") << QByteArray("copy ") << true << false << Loss::notAnswering;
    QTest::newRow("asleep before its answer") << "copy-sleepily " + delay << false << false << Loss::none;
    QTest::newRow("busy at nice 19 on a crowded machine") << "copy-slowly " + delay << false << true << Loss::none;
}

void tst_TextInjectionService::clipboardOwnerStillGoingOnIsAwaited()
{
    using Snapshot = TextInjectionClipboardSnapshot;
    QFETCH(QByteArray, copy);
    QFETCH(bool, stopped);
    QFETCH(bool, crowded);
    QFETCH(Snapshot::Loss, loss);
    const QString text = QStringLiteral("what the user copied before");

    ZidiInjectionTarget owner;
    QVERIFY(owner.start());
    QVERIFY(owner.command(copy + ZidiInjectionTarget::encoded(text), "copied"));
    QTRY_VERIFY(!clipboard()->ownsClipboard());
    const auto ownerPid = pid_t(owner.pid());
    auto goOn = qScopeGuard([ownerPid] { ::kill(ownerPid, SIGCONT); });
    if (stopped)
        QCOMPARE(::kill(ownerPid, SIGSTOP), 0);
    ZidiCrowdedMachine machine;
    if (crowded)
        QVERIFY(machine.crowd(ownerPid));

    const Snapshot snapshot = Snapshot::readNow(qgetenv("DISPLAY"), Snapshot::Selection::clipboard);
    QCOMPARE(snapshot.loss, loss);
    if (loss == Snapshot::Loss::none) {
        // The premise: the owner did hold its answer past one answer's wait.
        QVERIFY(owner.waitForLine("asked text/plain"));
        QVERIFY(!snapshot.entries.isEmpty());
        QCOMPARE(snapshot.entries.constFirst().first, QStringLiteral("text/plain"));
        QCOMPARE(QString::fromUtf8(snapshot.entries.constFirst().second), text);
    }
}

// The user copies something new while the old clipboard is still being
// read from a program slow to give it: the new copy is read instead, is
// what the clipboard holds after the paste (neither the older content nor
// the dictated text), and the text is typed once. The wait is told meanwhile.
void tst_TextInjectionService::copyMadeWhileTheOldOneIsReadWins()
{
    const QString dictated = QStringLiteral("echo dictated past a newer copy");
    UsersField field(Typed::qtPasteOnly, dictated);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("newer.txt"));
    const QByteArray newer = ZidiClipboardFixtures::twoLines();
    zidiWriteFile(file, newer);
    clipboard()->setText(QStringLiteral("x"));
    ZidiInjectionTarget owner;
    // Its window shown and active before the user moves on to the field.
    QVERIFY(owner.start() && owner.focus(QStringLiteral("plain")));
    // Busy 6 s before each answer: a program making a large one.
    QVERIFY(owner.command("copy-slowly 6000 " + ZidiInjectionTarget::encoded(QStringLiteral("the older copy")), "copied"));
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard()->ownsClipboard(), 10000);
    QVERIFY(field.start());

    TextInjectionService service;
    bool toldWaiting = false;
    connect(&service, &TextInjectionService::waitingForPreviousClipboard, this, [&](bool waiting) {
        toldWaiting = toldWaiting || waiting;
    });
    QProcess xclip;
    auto stopXclip = qScopeGuard([&xclip] {
        xclip.kill();
        xclip.waitForFinished();
    });
    const QFuture<TextInjectionOutcome> injection = service.inject(dictated, true, true);
    // The owner works on the text's answer, and the user is told of the wait.
    QVERIFY(owner.waitForLine("asked text/plain", 20000));
    QTRY_VERIFY_WITH_TIMEOUT(toldWaiting, 10000);
    QVERIFY(ZidiClipboardFixtures::holdWithXclip(xclip, QStringLiteral("clipboard"), QStringLiteral("UTF8_STRING"), file));

    const TextInjectionOutcome outcome = waitForOutcome(injection, 60000);
    QCOMPARE(outcome, TextInjectionOutcome::injectedViaPaste(targetName));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), dictated, 10000);
    const QByteArray after = ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING");
    QVERIFY2(after == newer, after.left(200).constData());
}

// The user copies something after the text went on the clipboard but
// before the target (busy between its first request and the text's) took
// it: that copy stays on the clipboard, the dictated text is not put over
// it, and the outcome says the dictation was not pasted.
void tst_TextInjectionService::copyMadeBeforeTheTargetTookTheTextIsKept()
{
    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("keys")));
    QVERIFY(target.command("busy-in-paste 5000", "armed"));
    clipboard()->setText(QStringLiteral("the user's older copy"));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("newer.txt"));
    const QByteArray newer = ZidiClipboardFixtures::twoLines();
    zidiWriteFile(file, newer);
    QProcess xclip;
    auto stopXclip = qScopeGuard([&xclip] {
        xclip.kill();
        xclip.waitForFinished();
    });

    TextInjectionService service;
    const QFuture<TextInjectionOutcome> injection = service.inject(QStringLiteral("not over your copy"), true, true);
    // The target has asked for the clipboard managers' hint and works before
    // asking for the text: the user copies meanwhile.
    QVERIFY(target.waitForLine("hint secret", 20000));
    QVERIFY(ZidiClipboardFixtures::holdWithXclip(xclip, QStringLiteral("clipboard"), QStringLiteral("UTF8_STRING"), file));
    const TextInjectionOutcome outcome = waitForOutcome(injection, 30000);
    QCOMPARE(outcome.kind(), Kind::copiedToClipboardOnly);
    QCOMPARE(outcome.reasonCode(), TextInjectionOutcome::ReasonCode::usersCopyKept);
    const QByteArray after = ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING");
    QVERIFY2(after == newer, after.left(200).constData());
}

// The target is held back from the paste past the time a target that has
// its turn is given to fetch the text: stopped (SIGSTOP) and let go on, or
// starved of the processor (at nice 19 on one processor beside busy loops)
// and let have it again. It fetches the text late: the text goes in once,
// the user is not told it was refused, and the clipboard comes back as the
// user had it. A target that has its turn and leaves Ctrl+V alone (a
// button) is told not to have taken it, and the clipboard keeps the text.
void tst_TextInjectionService::targetLateToThePasteIsAwaited_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("heldBack"); // from the moment the text is lent; empty: not
    QTest::addColumn<bool>("taken");
    QTest::newRow("stopped, then let go on") << "keys" << "stopped" << true;
    QTest::newRow("starved of the processor, then let have it") << "keys" << "starved" << true;
    // This program's GUI thread serves the text and sees the fetch: held
    // still (as a debugger holds it) between the target's first request
    // and its request for the text, past the bound, then let go on.
    QTest::newRow("this program held still as the target fetches") << "keys" << "this program" << true;
    QTest::newRow("Ctrl+V into a button: never fetched") << "button" << "" << false;
}

void tst_TextInjectionService::targetLateToThePasteIsAwaited()
{
    QFETCH(QString, field);
    QFETCH(QString, heldBack);
    QFETCH(bool, taken);
    const QString text = QStringLiteral("late but taken");
    const QString old = QStringLiteral("what the user copied before");

    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(field));
    clipboard()->setText(old);
    ZidiHeldBackProcess heldTarget(pid_t(target.pid()));
    // The hold and its end go with this test; held well past the time a
    // target that has its turn is given.
    QObject holding;
    const int heldMs = TextInjectionPaste::fetchTimeoutMs + 1500;
    bool held = false;
    bool holdTook = heldBack.isEmpty();
    // The text's lending is the clipboard's first change: the key goes
    // out right after it, to a target already held back.
    connect(clipboard(), &QClipboard::dataChanged, &holding, [&] {
        if (std::exchange(held, true) || heldBack.isEmpty() || heldBack == QLatin1String("this program"))
            return;
        holdTook = heldBack == QLatin1String("stopped") ? heldTarget.stop() : heldTarget.starve();
        QTimer::singleShot(heldMs, &holding, [&heldTarget] { heldTarget.letGo(); });
    });

    if (heldBack == QLatin1String("this program"))
        QVERIFY(target.command("busy-in-paste 1000", "armed"));

    TextInjectionService service;
    const QFuture<TextInjectionOutcome> injection = service.inject(text, true, true);
    ZidiHeldThread ourThread;
    if (heldBack == QLatin1String("this program")) {
        QVERIFY(target.waitForLine("hint secret"));
        // Held until the holder is ended, this thread with it.
        ourThread.hold(QCoreApplication::applicationPid(), ::gettid(), heldMs / 1000 + 1);
        holdTook = ourThread.release();
    }
    const TextInjectionOutcome outcome = waitForOutcome(injection);
    QVERIFY(held);
    QVERIFY2(holdTook, "the target could not be held back");
    if (taken) {
        QCOMPARE(outcome, TextInjectionOutcome::injectedViaPaste(targetName));
        QTRY_COMPARE_WITH_TIMEOUT(target.field(field), text, 10000);
        QCOMPARE(clipboard()->text(), old);
    } else {
        QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(pasteNotTakenReason,
                                                                      reasonCodeOf(pasteNotTakenReason)));
        QCOMPARE(clipboard()->text(), text);
    }
}

// A target held back as the accessibility bus asks about its field and
// writes into it (stopped, or starved of the processor at nice 19 on one
// processor beside busy loops), for longer than a call's wait, then let go
// on: its questions went unanswered, but it said no "no", and the text goes
// in through the bus, once, as on a quiet machine.
void tst_TextInjectionService::heldBackTargetIsWrittenIntoThroughTheBus_data()
{
    QTest::addColumn<bool>("gtk");
    QTest::addColumn<QString>("heldBack"); // "stopped" or "starved"
    QTest::newRow("GTK entry, stopped") << true << "stopped";
    QTest::newRow("GTK entry, starved") << true << "starved";
    QTest::newRow("Qt field, stopped") << false << "stopped";
    QTest::newRow("Qt field, starved") << false << "starved";
}

void tst_TextInjectionService::heldBackTargetIsWrittenIntoThroughTheBus()
{
    QFETCH(bool, gtk);
    QFETCH(QString, heldBack);
    const QString field = QStringLiteral("plain");
    const QString text = QStringLiteral("held back but written in");

    ZidiInjectionTarget target = gtk ? ZidiInjectionTarget::gtk() : ZidiInjectionTarget();
    QVERIFY(target.start());
    QVERIFY(target.focus(field));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 10000);
    const std::optional<QString> name = service.frontmostTargetAppName();
    ZidiHeldBackProcess heldTarget(pid_t(target.pid()));
    QVERIFY(heldBack == QLatin1String("stopped") ? heldTarget.stop() : heldTarget.starve());
    // Held well past a call's wait, counted from the request, which goes
    // out at once: every question of it meets the target held back.
    QObject holding;
    QTimer::singleShot(3000, &holding, [&heldTarget] { heldTarget.letGo(); });

    QCOMPARE(waitForOutcome(service.inject(text, true, true)), TextInjectionOutcome::injectedViaAX(name));
    QTRY_COMPARE_WITH_TIMEOUT(target.field(field), text, 10000);
}

// After the target fetched the text, the paste waits for its time to ask
// for the rest as it waited for the fetch. A target that asks for the text,
// is held back (stopped, or its main thread starved of the processor at
// nice 19 on one processor beside busy loops) well past the bound, then
// asks for it again, gets the dictation again, and the user's clipboard
// comes back after it. A worker thread of the target that wants a
// processor all the time, and is starved of it, holds nothing up: each
// wait ends once its bound is counted, not at the ceiling.
void tst_TextInjectionService::pasteWaitsOnTheThreadThatFetches_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("fetchAgain"); // after being held back: "stop", "starve"; empty: not
    QTest::addColumn<bool>("starvedWorker");
    QTest::addColumn<bool>("taken");
    QTest::newRow("asks again after it was stopped") << "keys" << QByteArray("stop") << false << true;
    QTest::newRow("asks again after it was starved") << "keys" << QByteArray("starve") << false << true;
    QTest::newRow("a starved busy worker, the text fetched") << "keys" << QByteArray() << true << true;
    QTest::newRow("a starved busy worker, Ctrl+V into a button") << "button" << QByteArray() << true << false;
}

void tst_TextInjectionService::pasteWaitsOnTheThreadThatFetches()
{
    using namespace ZidiProcessorPlacement;
    QFETCH(QString, field);
    QFETCH(QByteArray, fetchAgain);
    QFETCH(bool, starvedWorker);
    QFETCH(bool, taken);
    const QString text = QStringLiteral("held back, still the dictation");
    const QString old = QStringLiteral("what the user copied before");

    ZidiInjectionTarget target;
    QVERIFY(target.start());
    QVERIFY(target.focus(field));
    const auto pid = pid_t(target.pid());
    ZidiHeldBackProcess heldTarget(pid);
    const int cpu = heldTarget.processor();
    if (fetchAgain == "starve" || starvedWorker)
        QVERIFY(heldTarget.crowd());
    if (starvedWorker) {
        const QList<QByteArray> worker = target.ask("busy-worker", "worker");
        QVERIFY(!worker.isEmpty());
        const auto thread = pid_t(worker.first().toInt());
        QVERIFY(::setpriority(PRIO_PROCESS, id_t(thread), 19) == 0 && pinThread(thread, {cpu}));
    }
    if (!fetchAgain.isEmpty())
        QVERIFY(target.command("fetch-again-in-paste " + fetchAgain + ' ' + QByteArray::number(cpu), "armed"));
    clipboard()->setText(old);

    const std::unique_ptr<TextInjectionDesktop> desktop = TextInjectionDesktop::create();
    QVERIFY(desktop);
    TextInjectionPaste paste(desktop.get(), text, true, nullptr);
    std::optional<TextInjectionPaste::Result> result;
    connect(&paste, &TextInjectionPaste::finished, &paste, [&](TextInjectionPaste::Result finished) { result = finished; });
    paste.start();
    if (!fetchAgain.isEmpty()) {
        QVERIFY(target.waitForLine("fetched " + ZidiInjectionTarget::encoded(text)));
        if (fetchAgain == "stop")
            QVERIFY(QTest::qWaitFor([pid] { return ZidiProcessIdentity::stateOf(pid) == 'T'; },
                                    ZidiInjectionTarget::answerWaitMs));
        // Held back well past the time a target that has its turn is given
        // to fetch the text at all; the clipboard's owner answers meanwhile.
        QTest::qWait(TextInjectionPaste::fetchTimeoutMs + 1500);
        heldTarget.letGo();
    }
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, ZidiInjectionTarget::answerWaitMs));
    if (taken) {
        QCOMPARE(*result, TextInjectionPaste::Result::pasted);
        QTRY_COMPARE_WITH_TIMEOUT(target.field(field), text, ZidiInjectionTarget::answerWaitMs);
        QCOMPARE(clipboard()->text(), old);
    } else {
        QCOMPARE(*result, TextInjectionPaste::Result::notTaken);
        QCOMPARE(clipboard()->text(), text);
    }
    // Ended by the target's own time, counted to the bound, not by the ceiling.
    const qint64 boundMs = taken ? TextInjectionPaste::settleMs : TextInjectionPaste::fetchTimeoutMs;
    QVERIFY2(paste.targetTimeCountedMs() >= boundMs, qPrintable(QString::number(paste.targetTimeCountedMs())));
}

// However a paste with Ctrl+V ends, the clipboard it lent comes back as the
// message says: what the user copied (pasted; cancelled while the target
// works before taking the text), or the dictation where it was not typed
// (the user moved to another window while a slow program's clipboard was
// read). The selection (PRIMARY) is never lent: it stays as it was.
void tst_TextInjectionService::everyEndingOfAPasteGivesBackTheClipboard_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("reason"); // of the outcome; none when cancelled
    QTest::addColumn<bool>("clipboardHoldsTheText");
    QTest::newRow("pasted") << "pasted" << QString() << false;
    QTest::newRow("moved to another window during a slow read") << "moved" << movedReason << true;
    QTest::newRow("cancelled while the target works before taking the text") << "cancelled" << QString() << false;
}

void tst_TextInjectionService::everyEndingOfAPasteGivesBackTheClipboard()
{
    QFETCH(QString, ending);
    QFETCH(QString, reason);
    QFETCH(bool, clipboardHoldsTheText);
    const QString dictated = QStringLiteral("echo dictated on every ending");
    UsersSelections user;
    // Where the user moves on: a program slow to give the clipboard, so
    // that the user can move while it is read, and a terminal.
    ZidiInjectionTarget slowOwner;
    std::unique_ptr<XtermTarget> elsewhere;
    // The slow owner answers once the user has moved, however long that takes.
    QTemporaryDir releases;
    const QString moved = releases.filePath(QStringLiteral("moved"));
    if (ending == QLatin1String("moved")) {
        QVERIFY(slowOwner.start());
        QVERIFY(slowOwner.command("copy-until " + ZidiInjectionTarget::encoded(moved) + ' ' + user.copied.toBase64(),
                                  "copied"));
        elsewhere = std::make_unique<XtermTarget>(QStringLiteral("x"));
        QVERIFY2(elsewhere->start(), "xterm is part of the test packages");
    } else {
        QVERIFY2(user.hold(QStringLiteral("clipboard")), "xclip is part of the test packages");
    }
    QVERIFY(user.hold(QStringLiteral("primary")));
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard()->ownsClipboard() && !clipboard()->ownsSelection(), 10000);
    UsersField field(Typed::qtPasteOnly, dictated);
    QVERIFY(field.start());
    if (ending == QLatin1String("cancelled"))
        QVERIFY(field.target()->command("busy-in-paste 5000", "armed"));

    auto service = std::make_unique<TextInjectionService>();
    const QFuture<TextInjectionOutcome> injection = service->inject(dictated, true, true);
    if (ending == QLatin1String("moved")) {
        QVERIFY(slowOwner.waitForLine("asked text/plain", 20000));
        QVERIFY(elsewhere->activate());
        zidiWriteFile(moved, QByteArray());
    }
    if (ending == QLatin1String("cancelled")) {
        // The text is lent to the target, which works before taking it.
        QVERIFY(field.target()->waitForLine("hint secret", 60000));
        if (injection.isFinished())
            QSKIP("the paste was over before it could be cancelled (this test was held up over 2 s)");
        service.reset();
    } else {
        const TextInjectionOutcome outcome = waitForOutcome(injection, 60000);
        QCOMPARE(outcome.kind(), reason.isEmpty() ? Kind::injectedViaPaste : Kind::copiedToClipboardOnly);
        QCOMPARE(outcome.reason(), reason);
    }

    QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", QStringLiteral("primary")), user.selected);
    const QByteArray clipboardAfter = ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING");
    QVERIFY2(clipboardAfter == (clipboardHoldsTheText ? dictated.toUtf8() : user.copied),
             clipboardAfter.left(200).constData());
    if (ending == QLatin1String("pasted"))
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), dictated, 10000);
    else if (ending == QLatin1String("moved"))
        QCOMPARE(field.text(), QString());
}

// Beside a clipboard manager that copies one selection into the other, ten
// dictations into a terminal back to back: each typed once, and what the
// user copied and a different selection are both as they were after every
// one. Nothing is lent to a terminal: there is nothing for the manager to
// follow.
void tst_TextInjectionService::clipboardManagerBesideATerminalKeepsBothSelections()
{
    UsersSelections user;
    ZidiClipboardManager keeper(ZidiClipboardManager::Kind::xfce4Clipman);
    QVERIFY2(keeper.start(), "xfce4-clipman and trayer are part of the test packages");
    const char *notHeld = user.holdBeside(keeper);
    QVERIFY2(!notHeld, notHeld);

    QStringList dictations;
    for (int i = 1; i <= 10; ++i)
        dictations << QStringLiteral("Dictation %1 — ş;").arg(i);
    XtermTarget xterm(dictations.join(QString()));
    QVERIFY2(xterm.start(), "xterm is part of the test packages");
    QVERIFY(xterm.pointAt());
    TextInjectionService service;
    QString typed;
    for (const QString &dictated : std::as_const(dictations)) {
        // The user is in the terminal as each dictation ends (a manager's
        // window may have come up meanwhile).
        QVERIFY(xterm.activate());
        QCOMPARE(waitForOutcome(service.inject(dictated, true, true), 60000),
                 TextInjectionOutcome::injectedViaPaste(QStringLiteral("XTerm")));
        typed += dictated;
        QTRY_COMPARE_WITH_TIMEOUT(xterm.received(), typed, 10000);
        QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING", QStringLiteral("primary")),
                 user.held(QStringLiteral("primary")));
        QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), user.held(QStringLiteral("clipboard")));
    }
    // The manager kept the selections in step all along.
    QVERIFY2(user.stillFollowedBy(keeper), "the clipboard manager stopped copying one selection into the other");
}

// Half a second after a paste into a field off the accessibility bus,
// another program copies the dictated words, or this program does (as the
// app keeps a dictation it could not paste): the copy stays, also seconds
// later. Once the text is in, the paste answers nothing more.
void tst_TextInjectionService::copyAfterAPasteIsKept_data()
{
    QTest::addColumn<bool>("byThisProgram");
    QTest::newRow("another program's copy") << false;
    QTest::newRow("this program's own copy") << true;
}

void tst_TextInjectionService::copyAfterAPasteIsKept()
{
    QFETCH(bool, byThisProgram);
    const QString dictated = QStringLiteral("Copied right after the paste");
    UsersSelections user;
    QVERIFY2(user.hold(QStringLiteral("clipboard")), "xclip is part of the test packages");
    ZidiInjectionTarget copying;
    QVERIFY(copying.start());
    UsersField field(Typed::qtPasteOnly, dictated);
    QVERIFY(field.start());
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard()->ownsClipboard(), 10000);

    TextInjectionService service;
    QCOMPARE(waitForOutcome(service.inject(dictated, true, true), 60000), TextInjectionOutcome::injectedViaPaste(targetName));
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), dictated, 10000);
    QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), user.copied);
    QTest::qWait(500);
    if (byThisProgram)
        clipboard()->setText(dictated);
    else
        QVERIFY(copying.command("copy " + ZidiInjectionTarget::encoded(dictated), "copied"));
    // Nothing is to happen: given the time a busy desktop needs to do it.
    QTest::qWait(3000);
    QCOMPARE(ZidiClipboardFixtures::asOthersSeeIt("UTF8_STRING"), dictated.toUtf8());
}

void tst_TextInjectionService::typedOnlyIntoTheWindowOfTheText_data()
{
    QTest::addColumn<bool>("gtk");       // the GTK target, else the Qt one
    QTest::addColumn<QString>("field");  // focused in the target
    QTest::addColumn<bool>("userMoves"); // to a terminal while the target works
    QTest::addColumn<Kind>("kind");
    // Or left on the clipboard: the target may let its focus go (its window
    // is no longer active) before it answers which field has it.
    QTest::addColumn<bool>("orNowhere");

    // Not a text field on the accessibility bus: the text would go by keys.
    QTest::newRow("Qt button, the user moved to a terminal")
        << false << "button" << true << Kind::copiedToClipboardOnly << false;
    QTest::newRow("Qt field that only pastes, the user moved to a terminal")
        << false << "keys" << true << Kind::copiedToClipboardOnly << false;
    QTest::newRow("Qt field that only pastes, the user stayed")
        << false << "keys" << false << Kind::injectedViaPaste << false;
    // Written into the field that has the focus when the target answers.
    QTest::newRow("GTK entry, the user moved to a terminal") << true << "plain" << true << Kind::injectedViaAX << true;
    QTest::newRow("Qt line field, the user moved to a terminal")
        << false << "plain" << true << Kind::injectedViaAX << true;
    QTest::newRow("GTK entry, the user stayed") << true << "plain" << false << Kind::injectedViaAX << false;
}

// The target is busy working when the text is ready (a big file loading),
// and the user moves on to a terminal before it answers: keys sent then
// would type the text into the terminal. Nothing is typed there; the text
// is on the clipboard and the message says why. A user who stays gets the
// text once the target is free.
void tst_TextInjectionService::typedOnlyIntoTheWindowOfTheText()
{
    QFETCH(bool, gtk);
    QFETCH(QString, field);
    QFETCH(bool, userMoves);
    QFETCH(Kind, kind);
    QFETCH(bool, orNowhere);
    const QString text = QStringLiteral("Please send the quarterly report to the team today.");
    // What the user types into the terminal afterwards: it is the first
    // thing the terminal receives when nothing was typed there before.
    const QString typedAfter = QStringLiteral("z");
    XtermTarget terminal(typedAfter);
    QVERIFY2(terminal.start(), "xterm is part of the test packages");
    ZidiInjectionTarget target = gtk ? ZidiInjectionTarget::gtk() : ZidiInjectionTarget();
    QVERIFY(target.start());
    QVERIFY(target.focus(field));
    clipboard()->setText(QStringLiteral("the user's own"));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    const std::optional<quint32> targetWindow = service.activeWindow();
    QVERIFY(targetWindow);

    QTemporaryDir folder;
    const QString done = folder.filePath(QStringLiteral("done"));
    QVERIFY(target.command("work-until " + ZidiInjectionTarget::encoded(done), "working"));
    const QFuture<TextInjectionOutcome> future = service.inject(text, true, true);
    if (userMoves) {
        QVERIFY(terminal.activate());
        QTRY_VERIFY(service.activeWindow() != targetWindow);
    }
    zidiWriteFile(done, QByteArray());

    const TextInjectionOutcome outcome = waitForOutcome(future);
    const TextInjectionOutcome nowhere = TextInjectionOutcome::copiedToClipboardOnly(movedReason, reasonCodeOf(movedReason));
    const std::optional<QString> name = gtk ? gtkTargetClass : targetName;
    const TextInjectionOutcome expected = kind == Kind::injectedViaAX    ? TextInjectionOutcome::injectedViaAX(name)
                                        : kind == Kind::injectedViaPaste ? TextInjectionOutcome::injectedViaPaste(name)
                                                                         : nowhere;
    QVERIFY2(outcome == expected || (orNowhere && outcome == nowhere), toString(outcome));
    const bool typedIntoTarget = outcome != nowhere;
    if (typedIntoTarget)
        QTRY_COMPARE(target.field(field), text);
    QTRY_COMPARE(clipboard()->text(), typedIntoTarget ? QStringLiteral("the user's own") : text);
    if (!userMoves)
        QVERIFY(terminal.activate());
    ZidiX11TestClient().tap({XK_z});
    QTRY_COMPARE_WITH_TIMEOUT(terminal.received(), typedAfter, 10000);
    QCOMPARE(target.field(field), typedIntoTarget ? text : QString());
}

void tst_TextInjectionService::menuOpenInTheWindowIsNoPassword_data()
{
    QTest::addColumn<Typed>("typed"); // where the text is for
    // The menu the user opens: its window's menu bar's (GTK), its field's
    // context menu or its list's choices (Qt, whose popups call themselves
    // normal windows), the window manager's desktop menu, another
    // program's menu at the pointer (as a tray icon's), a bare popup of
    // another program at the pointer, of no toolkit, hidden a moment before
    // its grab is let go (as a busy program's menu closes), xterm's (Ctrl
    // and the button held: it takes only the pointer), the menu of another
    // window the user went on to, the window manager's window menu opened
    // by its keys with the pointer away (and a submenu of it), its desktop
    // menu with a submenu opened by the keys, or a popup inside the window
    // that takes its focus without a grab (the GTK entry's emoji chooser, a
    // menu button's popover).
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("closed");    // the user closes the menu a moment after the text is ready
    QTest::addColumn<QString>("reason"); // empty: typed in once
    QTest::newRow("menu bar's menu closed by the user: written in once")
        << Typed::gtkEntry << "menu bar" << true << QString();
    QTest::newRow("menu bar's menu left open: on the clipboard, saying so")
        << Typed::gtkEntry << "menu bar" << false << menuReason;
    QTest::newRow("Qt field's context menu closed: written in once") << Typed::qtField << "context" << true << QString();
    QTest::newRow("Qt list's choices closed: written in once") << Typed::qtField << "choices" << true << QString();
    QTest::newRow("the desktop's menu closed: written in once") << Typed::gtkEntry << "desktop" << true << QString();
    QTest::newRow("another program's menu closed: written in once")
        << Typed::gtkEntry << "another program's" << true << QString();
    QTest::newRow("a popup hidden before its grab is let go: written in once")
        << Typed::gtkEntry << "bare popup" << true << QString();
    QTest::newRow("xterm's menu let go: typed once") << Typed::xterm << "xterm's" << true << QString();
    QTest::newRow("another window's menu: the user moved on") << Typed::qtField << "moved on" << false << movedReason;
    QTest::newRow("window menu, pointer away, closed: written in once")
        << Typed::gtkEntry << "window menu" << true << QString();
    QTest::newRow("window menu's submenu closed: written in once")
        << Typed::gtkEntry << "window menu's submenu" << true << QString();
    QTest::newRow("desktop menu's submenu by the keys closed: written in once")
        << Typed::gtkEntry << "desktop's submenu" << true << QString();
    QTest::newRow("emoji chooser closed: written in the entry once")
        << Typed::gtkEntry << "emoji chooser" << true << QString();
    QTest::newRow("menu button's popover closed: written in the entry once")
        << Typed::gtkEntry << "popover" << true << QString();
    QTest::newRow("menu button's popover left open: on the clipboard, saying so")
        << Typed::gtkEntry << "popover" << false << menuReason;
}

// The user opens a menu (the dictation ended by the silence or a link
// meanwhile): its grab holds the keyboard as a lock screen's does, but no
// password is asked for, whoever opened it. The text waits for the menu to
// close, then goes in; a menu left open leaves it on the clipboard with a
// message that says so, and so does a menu of a window the user moved on to.
void tst_TextInjectionService::menuOpenInTheWindowIsNoPassword()
{
    QFETCH(Typed, typed);
    QFETCH(QString, menu);
    QFETCH(bool, closed);
    QFETCH(QString, reason);
    const QString text = QStringLiteral("said while a menu was open");
    // The program whose menu opens at the pointer, started first: its
    // window does not take the focus from the user's.
    std::unique_ptr<ZidiInjectionTarget> other;
    if (menu == QLatin1String("another program's")) {
        other = std::make_unique<ZidiInjectionTarget>();
        QVERIFY(other->start());
    }
    UsersField field(typed, text);
    QVERIFY(field.start());
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    const std::optional<quint32> window = service.activeWindow();
    QVERIFY(window);
    if (menu == QLatin1String("moved on")) {
        other.reset(new ZidiInjectionTarget(ZidiInjectionTarget::gtk())); // made in place: it can't be moved
        QVERIFY(other->start());
        QVERIFY(other->focus(QStringLiteral("plain")));
        QTRY_VERIFY(service.activeWindow() != window);
    }
    clipboard()->setText(QStringLiteral("the user's own"));

    // Opened as the user opens it, or by the program that shows it.
    ZidiX11TestClient popupClient;
    quint32 popupWindow = 0;
    ZidiX11TestClient user;
    const auto pointerBack = qScopeGuard([&user, at = user.pointerPosition()] {
        ZidiUserMenus::closeAnyLeftOpen(user);
        user.movePointer(at);
    });
    if (menu == QLatin1String("menu bar") || menu == QLatin1String("context") || menu == QLatin1String("choices")) {
        QVERIFY(ZidiUserMenus::openInWindow(*field.target(), user,
                                            menu == QLatin1String("menu bar") ? QByteArray() : menu.toLatin1()));
    } else if (menu == QLatin1String("moved on")) {
        QVERIFY(ZidiUserMenus::openInWindow(*other, user));
    } else if (menu.startsWith(QLatin1String("desktop")) || menu.startsWith(QLatin1String("window menu"))) {
        if (menu == QLatin1String("desktop's submenu") && user.windowManagerName() != "Openbox")
            QSKIP("only openbox's desktop menu holds a submenu here");
        QVERIFY(ZidiUserMenus::openWindowManagers(user, menu));
    } else if (menu == QLatin1String("emoji chooser") || menu == QLatin1String("popover")) {
        QVERIFY(ZidiUserMenus::openPopover(*field.target(), user,
                                           menu == QLatin1String("popover") ? ZidiUserMenus::Popover::menuButton
                                                                            : ZidiUserMenus::Popover::emojiChooser));
    } else if (menu == QLatin1String("another program's")) {
        QVERIFY(other->command("popup-menu", "menu 1"));
        QTRY_VERIFY(ZidiUserMenus::keyboardIsHeld());
    } else if (menu == QLatin1String("bare popup")) {
        popupWindow = popupClient.createWindow(QRect(user.pointerPosition(), QSize(120, 90)), "zidi-popup", true);
        QVERIFY(popupWindow);
        QVERIFY(popupClient.grabKeyboard());
    } else {
        QVERIFY(field.pointAt());
        const size_t popups = user.popups().size();
        user.press(XK_Control_L);
        user.pressButton(1);
        QTRY_VERIFY(user.popups().size() > popups);
        // A busy window manager shows its menu before it takes the keyboard.
        if (menu == QLatin1String("desktop"))
            QTRY_VERIFY_WITH_TIMEOUT(ZidiUserMenus::keyboardIsHeld(), 30000);
    }
    const auto letGo = [&] {
        if (popupWindow) {
            popupClient.hide(popupWindow);
            QTimer::singleShot(300, &service, [&popupClient] { popupClient.ungrabKeyboard(); });
            return true;
        }
        if (menu == QLatin1String("emoji chooser") || menu == QLatin1String("popover"))
            return ZidiUserMenus::closePopover(*field.target(), user);
        if (typed != Typed::xterm)
            return ZidiUserMenus::close(user);
        user.releaseButton(1);
        user.release(XK_Control_L);
        return true;
    };
    const QFuture<TextInjectionOutcome> future = service.injectIntoPreviousApplication(text, true, window);
    if (closed) {
        // Nothing to wait for while nothing should happen: the service
        // looks at the keyboard at once; give it the time, then look.
        QTest::qWait(1000);
        QVERIFY2(!future.isFinished(), future.isFinished() ? toString(future.result()) : "");
        QVERIFY(letGo());
    }
    const TextInjectionOutcome outcome = waitForOutcome(future);
    QVERIFY2(!outcome.isSecureTarget(), toString(outcome));
    if (reason.isEmpty()) {
        QVERIFY2(outcome.kind() != Kind::copiedToClipboardOnly, toString(outcome));
        QTRY_COMPARE(field.text(), text);
        QTRY_COMPARE(clipboard()->text(), QStringLiteral("the user's own"));
    } else {
        QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(reason, reasonCodeOf(reason)));
        QCOMPARE(clipboard()->text(), text);
        QCOMPARE(field.text(), QString());
        if (other)
            QCOMPARE(other->field(QStringLiteral("plain")), QString());
    }
}

void tst_TextInjectionService::closedWindowGetsNoKeys_data()
{
    QTest::addColumn<bool>("startedAgain"); // its program started again at once (the server may give it the old id)
    QTest::newRow("closed") << false;
    QTest::newRow("closed, its program started again") << true;
}

// The window the text is for is closed while a key is still held (the
// shortcut that ended the dictation): some window managers go on naming
// it active, and the server gives its id to new windows. No keys go out
// (they would go to whatever window has the focus now), the text is on the
// clipboard, and the message says the window was closed.
void tst_TextInjectionService::closedWindowGetsNoKeys()
{
    QFETCH(bool, startedAgain);
    const QString text = QStringLiteral("for a window that closed");
    // The window under it, which may get the focus.
    ZidiInjectionTarget under;
    QVERIFY(under.start());
    QVERIFY(under.focus(QStringLiteral("keys")));
    TextInjectionService service;
    QTRY_VERIFY(service.activeWindow().value_or(0) != 0);
    const std::optional<quint32> underWindow = service.activeWindow();
    auto target = std::make_unique<ZidiInjectionTarget>();
    QVERIFY(target->start());
    QVERIFY(target->focus(QStringLiteral("keys")));
    // The window manager names the new window active a moment after it has
    // the focus (later on a busy machine): the close goes to that window.
    QTRY_VERIFY(service.activeWindow().value_or(0) != 0 && service.activeWindow() != underWindow);
    const std::optional<quint32> window = service.activeWindow();
    clipboard()->setText(QStringLiteral("the user's own"));

    // A key held as a shortcut is, its presses and repeats going to the
    // grab that holds it, not to the window: the text waits for it.
    ZidiX11TestClient user;
    QVERIFY(user.grabKey(XK_F8, 0));
    user.press(XK_F8);
    user.sync();
    auto letGo = qScopeGuard([&user] { user.release(XK_F8); });
    const QFuture<TextInjectionOutcome> future = service.inject(text, true, true);
    user.requestClose(*window);
    QTRY_VERIFY_WITH_TIMEOUT(!target->isRunning(), 10000);
    std::unique_ptr<ZidiInjectionTarget> again;
    if (startedAgain) {
        again = std::make_unique<ZidiInjectionTarget>();
        QVERIFY(again->start());
        QVERIFY(again->focus(QStringLiteral("keys")));
        qDebug("the new window's id is %s", service.activeWindow() == window ? "the same" : "another");
    }
    QVERIFY(!future.isFinished());
    letGo.dismiss();
    user.release(XK_F8);
    QCOMPARE(waitForOutcome(future), TextInjectionOutcome::copiedToClipboardOnly(closedReason, reasonCodeOf(closedReason)));
    QCOMPARE(clipboard()->text(), text);
    // Nothing to wait for when nothing should happen: keys sent would have
    // reached a field by now.
    QTest::qWait(1000);
    QCOMPARE(under.field(QStringLiteral("keys")), QString());
    if (again)
        QCOMPARE(again->field(QStringLiteral("keys")), QString());
}

void tst_TextInjectionService::dictatedElementIsTheTarget_data()
{
    // The GTK target's field the dictation starts in ("find", a search
    // entry, and "secret", a password entry, inside its "Login" button's
    // popover, which their focus opens).
    QTest::addColumn<QString>("dictatedInto");
    // What the user does: "close" the popover a moment after the text is
    // ready; after the start, open the "More" popover ("more") or the one
    // that hands the focus on to the notes ("jump") and close it a moment
    // after the text is ready; go to the notes ("notes") before the finish;
    // or nothing.
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("typedInto"); // the field that gets the text; empty: none
    QTest::addColumn<QString>("reason");    // empty: inserted
    QTest::newRow("search entry in a popover, left open: written there once")
        << "find" << QString() << "find" << QString();
    QTest::newRow("password entry in a popover, left open: a password field")
        << "secret" << QString() << QString() << passwordReason;
    QTest::newRow("password entry in a popover, closed: a password field")
        << "secret" << "close" << QString() << passwordReason;
    QTest::newRow("popover opened after the start, closed: written into the entry once")
        << "plain" << "more" << "plain" << QString();
    QTest::newRow("popover handing the focus to another field: written nowhere")
        << "plain" << "jump" << QString() << otherFieldReason;
    QTest::newRow("another field of the window, no popup: written there once")
        << "plain" << "notes" << "notes" << QString();
}

// The element the dictation started in is the target wherever it sits: a
// field inside a popover is no popup in the way, and a password entry there
// is a password field. A popover opened after the start is waited for, and
// the text goes only into the dictated field, never into another one the
// popover's close handed the focus to. A field the user goes to meanwhile,
// with no popup, gets the text.
void tst_TextInjectionService::dictatedElementIsTheTarget()
{
    QFETCH(QString, dictatedInto);
    QFETCH(QString, then);
    QFETCH(QString, typedInto);
    QFETCH(QString, reason);
    const QString text = QStringLiteral("said into a field");
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk();
    QVERIFY(target.start());
    QVERIFY(target.focus(dictatedInto));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    const std::optional<quint32> window = service.activeWindow();
    QVERIFY(window);
    clipboard()->setText(QStringLiteral("the user's own"));
    // Named as the dictation starts, before the user does anything else.
    const QFuture<TextInjectionDictatedElement> dictated = service.dictatedElement();
    QTRY_VERIFY_WITH_TIMEOUT(dictated.isFinished(), 60000);
    QVERIFY(dictated.resultCount() > 0 && dictated.result().isKnown());

    ZidiX11TestClient user;
    using Popover = ZidiUserMenus::Popover;
    // The one opened after the start, or the "Login" one opened with its field.
    const bool opened = then == QLatin1String("more") || then == QLatin1String("jump");
    const Popover popover = then == QLatin1String("jump") ? Popover::handsTheFocusOn : Popover::menuButton;
    if (opened)
        QVERIFY(ZidiUserMenus::openPopover(target, user, popover));
    if (then == QLatin1String("notes"))
        QVERIFY(target.focus(QStringLiteral("notes")));
    const QFuture<TextInjectionOutcome> future = service.injectIntoPreviousApplication(text, true, window, dictated);
    if (opened || then == QLatin1String("close")) {
        // Nothing to wait for while nothing should happen: give the
        // service the time, then look.
        QTest::qWait(1000);
        if (opened)
            QVERIFY2(!future.isFinished(), future.isFinished() ? toString(future.result()) : "");
        QVERIFY(ZidiUserMenus::closePopover(target, user, popover));
    }
    const TextInjectionOutcome outcome = waitForOutcome(future);
    if (reason.isEmpty()) {
        QCOMPARE(outcome.kind(), Kind::injectedViaAX);
        QTRY_COMPARE(target.field(typedInto), text);
        QCOMPARE(clipboard()->text(), QStringLiteral("the user's own"));
    } else {
        QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(reason, reasonCodeOf(reason)));
        QCOMPARE(clipboard()->text(), text);
    }
    for (const QString field : {"plain", "notes", "password", "find", "secret"}) {
        if (field != typedInto)
            QVERIFY2(target.field(field).isEmpty(), qPrintable(field));
    }
}


void tst_TextInjectionService::dictatedWindowClosedGetsNothing_data()
{
    QTest::addColumn<bool>("closed"); // the window dictated into, before the finish
    // Where the finish is asked from: "other" (another program's window,
    // which the window manager or the user made active, noted as the
    // user's), "nothing noted" (no window named active at the finish), or
    // "ours" (this program's window in front, the window dictated into
    // noted as the user's, as a finish with the stop keys held notes it).
    QTest::addColumn<QString>("finishedFrom");
    QTest::newRow("closed, another program's window in front") << true << "other";
    QTest::newRow("closed, no window noted at the finish") << true << "nothing noted";
    QTest::newRow("closed, our own window in front") << true << "ours";
    QTest::newRow("not closed, the user went to another program: typed there") << false << "other";
}

// The window dictated into is closed before the finish: the window manager
// gives the focus to another program's window (jwm and xfwm4 do, openbox
// does when that window had it before), but the text was for the closed
// one. Nothing is typed anywhere, the text is on the clipboard and the
// message says the window was closed, however the finish comes. A user
// who went to another program and stayed there, the dictated window still
// open, gets the text there.
void tst_TextInjectionService::dictatedWindowClosedGetsNothing()
{
    QFETCH(bool, closed);
    QFETCH(QString, finishedFrom);
    const QString text = QStringLiteral("for the window dictated into");
    ZidiInjectionTarget other;
    QVERIFY(other.start());
    QVERIFY(other.focus(QStringLiteral("plain")));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    QTRY_VERIFY(service.activeWindow().value_or(0) != 0);
    const std::optional<quint32> otherWindow = service.activeWindow();
    auto dictatedInto = std::make_unique<ZidiInjectionTarget>();
    QVERIFY(dictatedInto->start());
    QVERIFY(dictatedInto->focus(QStringLiteral("plain")));
    QTRY_VERIFY(service.activeWindow().value_or(0) != 0 && service.activeWindow() != otherWindow);
    const std::optional<quint32> dictatedWindow = service.activeWindow();
    const QFuture<TextInjectionDictatedElement> dictated = service.dictatedElement();
    QTRY_VERIFY_WITH_TIMEOUT(dictated.isFinished(), 60000);
    QVERIFY(dictated.resultCount() > 0 && dictated.result().isKnown());
    clipboard()->setText(QStringLiteral("the user's own"));

    ZidiX11TestClient user;
    if (closed) {
        user.requestClose(*dictatedWindow);
        QTRY_VERIFY_WITH_TIMEOUT(!dictatedInto->isRunning(), 10000);
    }
    // Whatever the window manager did, the other program's field has the
    // focus, as the user would find it.
    QVERIFY(other.focus(QStringLiteral("plain")));
    std::optional<quint32> usersWindow;
    QLineEdit ours;
    if (finishedFrom == QLatin1String("other")) {
        usersWindow = service.activeWindow();
        QCOMPARE(usersWindow, otherWindow);
    } else if (finishedFrom == QLatin1String("ours")) {
        ours.show();
        ours.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ours));
        QTRY_VERIFY(service.activeWindow().value_or(0) == ours.winId());
        usersWindow = dictatedWindow;
    }
    const TextInjectionOutcome outcome =
        waitForOutcome(service.injectIntoPreviousApplication(text, true, usersWindow, dictated));
    if (!closed) {
        QCOMPARE(outcome.kind(), Kind::injectedViaAX);
        QTRY_COMPARE(other.field(QStringLiteral("plain")), text);
        QCOMPARE(dictatedInto->field(QStringLiteral("plain")), QString());
        return;
    }
    QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(closedReason, reasonCodeOf(closedReason)));
    QCOMPARE(clipboard()->text(), text);
    // Nothing to wait for when nothing should happen: text sent would have
    // reached a field by now.
    QTest::qWait(1000);
    QCOMPARE(other.field(QStringLiteral("plain")), QString());
    QCOMPARE(ours.text(), QString());
}

void tst_TextInjectionService::programsOwnNewWindowIsInTheWay_data()
{
    // What the dictated program opens after the start: "dialog" (the GTK
    // target's modal dialog, transient for its window, its entry focused),
    // "second window" (another main window of it, its entry focused, as
    // the user opens another document's), or nothing, the dictation
    // started in "menu" (the line field inside the Qt target's menu, a
    // widget action).
    QTest::addColumn<QString>("opened");
    // What the user does a moment after the text is ready: "close" the
    // dialog, press Escape in the menu, or nothing (left open past the bound).
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("typedInto"); // empty: none
    QTest::addColumn<QString>("reason");    // empty: written in
    QTest::newRow("dialog closed: written into the entry once") << "dialog" << "close" << "plain" << QString();
    QTest::newRow("dialog left open: written nowhere")
        << "dialog" << QString() << QString() << programsWindowReason;
    QTest::newRow("another main window of the program, the user there: written there")
        << "second window" << QString() << "second" << QString();
}

// A window the dictated program opens after the start (a modal dialog, a
// menu: each a window of its own on the accessibility bus) is in the way,
// as a popover is: the text waits for it and goes in only once the focus
// is back in the element dictated into, never into the dialog's entry or
// into the field the menu's close gave the focus to. One left open past
// the bound leaves the text on the clipboard, with a message that says so.
void tst_TextInjectionService::programsOwnNewWindowIsInTheWay()
{
    QFETCH(QString, opened);
    QFETCH(QString, then);
    QFETCH(QString, typedInto);
    QFETCH(QString, reason);
    const QString text = QStringLiteral("said into a field");
    const bool inMenu = opened == QLatin1String("menu");
    ZidiInjectionTarget target = inMenu ? ZidiInjectionTarget() : ZidiInjectionTarget::gtk();
    QVERIFY(target.start());
    QVERIFY(target.focus(QStringLiteral("plain")));
    TextInjectionService service;
    QTRY_VERIFY_WITH_TIMEOUT(service.isFollowingFocus(), 20000);
    const std::optional<quint32> window = service.activeWindow();
    QVERIFY(window);
    clipboard()->setText(QStringLiteral("the user's own"));
    if (inMenu)
        QVERIFY(target.command("menu-with-field", "menu 1"));
    const QFuture<TextInjectionDictatedElement> dictated = service.dictatedElement();
    QTRY_VERIFY_WITH_TIMEOUT(dictated.isFinished(), 60000);
    QVERIFY(dictated.resultCount() > 0 && dictated.result().isKnown());

    std::optional<quint32> usersWindow = window;
    if (opened == QLatin1String("dialog")) {
        QVERIFY(target.command("dialog-after 0", "dialog soon"));
        QVERIFY(target.waitForLine("dialog 1"));
    } else if (opened == QLatin1String("second window")) {
        QVERIFY(target.command("second-window", "second 1"));
    }
    if (opened == QLatin1String("dialog") || opened == QLatin1String("second window")) {
        // The window in front at the finish, as the app notes it.
        QTRY_VERIFY(service.activeWindow().value_or(0) != 0 && service.activeWindow() != window);
        usersWindow = service.activeWindow();
    }
    const QFuture<TextInjectionOutcome> future = service.injectIntoPreviousApplication(text, true, usersWindow, dictated);
    ZidiX11TestClient user;
    if (!then.isEmpty()) {
        // Nothing to wait for while nothing should happen: give the
        // service the time, then look.
        QTest::qWait(1000);
        QVERIFY2(!future.isFinished(), future.isFinished() ? toString(future.result()) : "");
        if (then == QLatin1String("close"))
            QVERIFY(target.command("close-dialog", "dialog 0"));
        else
            user.tap({XK_Escape});
    }
    const TextInjectionOutcome outcome = waitForOutcome(future);
    if (reason.isEmpty()) {
        QCOMPARE(outcome.kind(), Kind::injectedViaAX);
        QTRY_COMPARE(target.field(typedInto), text);
        QCOMPARE(clipboard()->text(), QStringLiteral("the user's own"));
    } else {
        QCOMPARE(outcome, TextInjectionOutcome::copiedToClipboardOnly(reason, reasonCodeOf(reason)));
        QCOMPARE(clipboard()->text(), text);
    }
    for (const QString field : {"plain", "dialog", "menufield", "second"}) {
        if (field != typedInto)
            QVERIFY2(target.field(field).isEmpty(), qPrintable(field));
    }
    if (then.isEmpty())
        QVERIFY(target.command("close-dialog", "dialog 0"));
}

QTEST_MAIN(tst_TextInjectionService)
#include "tst_TextInjectionService.moc"
