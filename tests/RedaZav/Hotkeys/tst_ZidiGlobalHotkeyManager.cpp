// Global shortcuts against a real X server: presses come from XTest, rival
// grabs from a second X client, exactly as another application would make them.
#include "RedaZav/Hotkeys/ZidiGlobalHotkeyManager.h"
#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>

namespace {

using Kind = ZidiHotkeyError::Kind;
using Registration = ZidiExpected<quint32, ZidiHotkeyError>;

std::optional<quint32> idOf(const Registration &registration)
{
    return registration ? std::optional<quint32>(*registration) : std::nullopt;
}

// Why it was refused; a registration that went through compares unequal to every kind.
std::optional<Kind> refusalOf(const Registration &registration)
{
    return registration ? std::nullopt : std::optional<Kind>(registration.error().kind);
}

constexpr quint16 superAlt = XCB_MOD_MASK_4 | XCB_MOD_MASK_1;
const ZidiHotkeyDescriptor dictationShortcut{9, ZidiHotkeyDescriptor::cmdOptionFlag};

// Counts the runs of an action and where they ran.
struct ActionProbe
{
    int runs = 0;
    bool onGuiThread = true;

    ZidiGlobalHotkeyManager::Action action()
    {
        return [this] {
            ++runs;
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        };
    }
};

// The same key event the X server delivers for a grabbed combination.
bool deliverKeyPress(quint32 keysym, quint16 state)
{
    xcb_key_press_event_t event{};
    event.response_type = XCB_KEY_PRESS;
    event.detail = ZidiX11Keyboard::keycodeForKeysym(ZidiX11Keyboard::applicationConnection(), keysym).value_or(0);
    event.root = event.event = ZidiX11Keyboard::applicationRootWindow();
    event.state = state;
    event.time = 1;
    qintptr result = 0;
    return QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}

} // namespace

class tst_ZidiGlobalHotkeyManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void descriptorJson_data();
    void descriptorJson();
    void descriptorEncodesKeysAsNumbers();

    void pressRunsAction_data();
    void pressRunsAction();
    void heldShortcutFiresOnce();
    void keyboardStaysOursUntilTheShortcutsKeyIsLetGo_data();
    void keyboardStaysOursUntilTheShortcutsKeyIsLetGo();
    void ourGrabEndedWhileTheKeyIsHeld();
    void repeatsTakenLateByABusyProgramAreNoNewPress_data();
    void repeatsTakenLateByABusyProgramAreNoNewPress();
    void shortcutKeepsWorkingWhileOurWindowHasFocus();
    void shortcutWorksWhileOurWindowHoldsTheKeyboard();
    void releaseElsewhereAfterOurPopupClosed_data();
    void releaseElsewhereAfterOurPopupClosed();
    void actionRunsAfterHandlerAndLooksUpLate();
    void foreignKeyIsPassedOn();
    void identifiersAreNeverReused();
    void combinationOwnedByAnotherClientIsRefused();
    void registrationBlocksOthersUntilUnregistered();
    void sameCombinationTwiceIsRefused();
    void keyWithoutPlaceIsRefused();

    void refusedWithoutX11();

private:
    bool onX11();
};

bool tst_ZidiGlobalHotkeyManager::onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

#define REQUIRE_X11()                    \
    do {                                 \
        ZIDI_REQUIRE_SERVICE("x11");     \
        if (!onX11())                    \
            QSKIP("not on an X11 display"); \
    } while (false)

void tst_ZidiGlobalHotkeyManager::descriptorJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");

    QTest::newRow("dictation shortcut") << QByteArray(R"({"keyCode": 9, "carbonModifiers": 2304})") << true << 9u << 2304u;
    QTest::newRow("largest values") << QByteArray(R"({"keyCode": 4294967295, "carbonModifiers": 0})") << true
                                    << 4294967295u << 0u;
    QTest::newRow("extra key ignored") << QByteArray(R"({"keyCode": 1, "carbonModifiers": 768, "x": true})") << true
                                       << 1u << 768u;
    QTest::newRow("missing keyCode") << QByteArray(R"({"carbonModifiers": 2304})") << false << 0u << 0u;
    QTest::newRow("missing modifiers") << QByteArray(R"({"keyCode": 9})") << false << 0u << 0u;
    QTest::newRow("null keyCode") << QByteArray(R"({"keyCode": null, "carbonModifiers": 1})") << false << 0u << 0u;
    QTest::newRow("text keyCode") << QByteArray(R"({"keyCode": "9", "carbonModifiers": 1})") << false << 0u << 0u;
    QTest::newRow("negative") << QByteArray(R"({"keyCode": -1, "carbonModifiers": 1})") << false << 0u << 0u;
    QTest::newRow("fraction") << QByteArray(R"({"keyCode": 9.5, "carbonModifiers": 1})") << false << 0u << 0u;
    QTest::newRow("beyond 32 bits") << QByteArray(R"({"keyCode": 4294967296, "carbonModifiers": 1})") << false << 0u
                                    << 0u;
    QTest::newRow("array") << QByteArray("[9, 2304]") << false << 0u << 0u;
}

void tst_ZidiGlobalHotkeyManager::descriptorJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const auto decoded = ZidiHotkeyDescriptor::fromJson(document.isArray() ? QJsonValue(document.array())
                                                                           : QJsonValue(document.object()));
    QCOMPARE(decoded.has_value(), valid);
    if (!valid) {
        QVERIFY(!decoded.error().description().isEmpty());
        return;
    }
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QCOMPARE(decoded->keyCode, keyCode);
    QCOMPARE(decoded->carbonModifiers, modifiers);
    QCOMPARE(ZidiHotkeyDescriptor::fromJson(decoded->toJson()).value(), decoded.value());
}

void tst_ZidiGlobalHotkeyManager::descriptorEncodesKeysAsNumbers()
{
    QCOMPARE(ZidiJson::encodeCompact(dictationShortcut.toJson()), QByteArray(R"({"carbonModifiers":2304,"keyCode":9})"));
}

void tst_ZidiGlobalHotkeyManager::pressRunsAction_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("carbonModifiers");
    QTest::addColumn<QList<quint32>>("keys"); // what the user holds, in order
    QTest::addColumn<quint32>("lock");        // a lock key switched on first, 0 for none

    const QList<quint32> superAltV{XK_Super_L, XK_Alt_L, XK_v};
    QTest::newRow("Command-Option-V") << 9u << ZidiHotkeyDescriptor::cmdOptionFlag << superAltV << 0u;
    QTest::newRow("with NumLock on") << 9u << ZidiHotkeyDescriptor::cmdOptionFlag << superAltV << quint32(XK_Num_Lock);
    QTest::newRow("with CapsLock on") << 9u << ZidiHotkeyDescriptor::cmdOptionFlag << superAltV
                                      << quint32(XK_Caps_Lock);
    QTest::newRow("Command-Shift-1") << 0x12u << ZidiHotkeyDescriptor::cmdShiftFlag
                                     << QList<quint32>{XK_Super_L, XK_Shift_L, XK_1} << 0u;
    QTest::newRow("Control-F5") << 0x60u << ZidiHotkeyDescriptor::controlFlag
                                << QList<quint32>{XK_Control_L, XK_F5} << 0u;
    QTest::newRow("Control-Option-Space") << 0x31u << (ZidiHotkeyDescriptor::controlFlag | ZidiHotkeyDescriptor::optionFlag)
                                          << QList<quint32>{XK_Control_L, XK_Alt_L, XK_space} << 0u;
    QTest::newRow("Command-Down") << 0x7Du << ZidiHotkeyDescriptor::commandFlag
                                  << QList<quint32>{XK_Super_L, XK_Down} << 0u;
}

void tst_ZidiGlobalHotkeyManager::pressRunsAction()
{
    REQUIRE_X11();
    QFETCH(quint32, keyCode);
    QFETCH(quint32, carbonModifiers);
    QFETCH(QList<quint32>, keys);
    QFETCH(quint32, lock);

    ZidiX11TestClient user;
    QVERIFY(user.isConnected());
    if (lock) {
        const quint16 before = user.modifierState();
        user.toggle(lock);
        QVERIFY(user.modifierState() != before);
    }
    const auto switchBack = qScopeGuard([&] {
        if (lock)
            user.toggle(lock);
    });

    ZidiGlobalHotkeyManager manager;
    ActionProbe probe;
    QVERIFY(manager.registerHotkey({keyCode, carbonModifiers}, probe.action()));
    for (const quint32 key : keys)
        user.press(key);
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        user.release(*it);
    user.sync();
    QTRY_COMPARE(probe.runs, 1);
    QVERIFY(probe.onGuiThread);
}

void tst_ZidiGlobalHotkeyManager::heldShortcutFiresOnce()
{
    REQUIRE_X11();
    ZidiX11TestClient user;
    ZidiGlobalHotkeyManager manager;
    ActionProbe held;
    ActionProbe marker;
    QVERIFY(manager.registerHotkey(dictationShortcut, held.action()));
    QVERIFY(manager.registerHotkey({0x0B, ZidiHotkeyDescriptor::cmdOptionFlag}, marker.action())); // B

    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.press(XK_v); // auto-repeat of the held key
    user.press(XK_v);
    user.release(XK_Alt_L); // a modifier let go before the key
    user.release(XK_v);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.release(XK_v);
    user.press(XK_b);
    user.release(XK_b);
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    // Events and actions run in order: once the marker ran, every V press has been seen.
    QTRY_COMPARE(marker.runs, 1);
    QCOMPARE(held.runs, 2);
}

void tst_ZidiGlobalHotkeyManager::keyboardStaysOursUntilTheShortcutsKeyIsLetGo_data()
{
    QTest::addColumn<ZidiX11TestClient::Keyboard>("keyboard");
    QTest::addColumn<int>("modifiersUpMs"); // when Super and Alt are let go, after the press
    QTest::addColumn<int>("keyUpMs");       // when V is let go, after the press

    using Keyboard = ZidiX11TestClient::Keyboard;
    for (const auto &[device, keyboard] : {std::pair("test device", Keyboard::xtest),
                                          std::pair("the server's keyboard", Keyboard::server)}) {
        QTest::addRow("Super and Alt let go first, V held 1.5 s, %s", device) << keyboard << 200 << 1500;
        QTest::addRow("Super and Alt let go first, V held 3 s, %s", device) << keyboard << 200 << 3000;
        QTest::addRow("all three held 1.2 s, Super and Alt let go 0.3 s before V, %s", device)
            << keyboard << 900 << 1200;
        QTest::addRow("all three held 4 s, %s", device) << keyboard << 4000 << 4000;
    }
}

// The press made the whole keyboard ours (a passive grab turns active until
// its key is let go), and it stays ours that long, however long the key is
// held and whatever is let go first: none of the key's repeats reach the
// window the user types in (with Super and Alt up they would type "v"), and
// that window loses its focus once at most, not at each repeat. Once V is
// up, the keyboard is the user's again and the next press fires.
void tst_ZidiGlobalHotkeyManager::keyboardStaysOursUntilTheShortcutsKeyIsLetGo()
{
    REQUIRE_X11();
    QFETCH(ZidiX11TestClient::Keyboard, keyboard);
    QFETCH(int, modifiersUpMs);
    QFETCH(int, keyUpMs);
    ZidiX11TestClient user(keyboard);
    const quint32 editor = user.createWindow(QRect(500, 100, 320, 200), "ZidiEditor");
    QVERIFY(editor);
    user.activate(editor);
    QTRY_COMPARE(user.inputFocus(), editor);
    user.watchKeyboard(editor);
    ZidiGlobalHotkeyManager manager;
    ActionProbe toggle;
    QVERIFY(manager.registerHotkey(dictationShortcut, toggle.action()));
    ZidiX11TestClient other; // what grabs the keyboard only when nobody holds it

    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.sync();
    QTRY_COMPARE(toggle.runs, 1);
    QTest::qWait(modifiersUpMs); // as a person holds them; the server repeats V meanwhile
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    QTest::qWait(keyUpMs - modifiersUpMs);
    QVERIFY(other.keyboardHeldByAnother());
    user.release(XK_v);
    user.sync();

    // Super and Alt, pressed before V, went there as they do.
    const ZidiX11TestClient::KeyboardSeen seen = user.keyboardSeen();
    const quint8 v = ZidiX11Keyboard::keycodeForKeysym(user.connection(), XK_v).value_or(0);
    const auto typedV = std::count(seen.pressed.begin(), seen.pressed.end(), v);
    QVERIFY2(typedV == 0, qPrintable(QStringLiteral("%1 presses of V reached the window").arg(typedV)));
    QVERIFY2(seen.focusLost <= 1, qPrintable(QStringLiteral("lost its focus %1 times").arg(seen.focusLost)));
    QCOMPARE(user.inputFocus(), editor);
    QTRY_VERIFY(!other.keyboardHeldByAnother());
    QCOMPARE(toggle.runs, 1);
    // The next press fires again.
    user.tap({XK_Super_L, XK_Alt_L, XK_v});
    QTRY_COMPARE(toggle.runs, 2);
}

// The shortcut's grab holds the keyboard while V is held, until something
// of ours takes the keyboard and lets it go (a popup opened and closed by
// the action): the release then goes to the user's window, never here. V is
// still seen let go, and the next press fires.
void tst_ZidiGlobalHotkeyManager::ourGrabEndedWhileTheKeyIsHeld()
{
    REQUIRE_X11();
    ZidiX11TestClient user;
    const quint32 editor = user.createWindow(QRect(500, 100, 320, 200), "ZidiEditor");
    QVERIFY(editor);
    user.activate(editor);
    QTRY_COMPARE(user.inputFocus(), editor);
    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.setGeometry(100, 100, 320, 200);
    ZidiGlobalHotkeyManager manager;
    ActionProbe toggle;
    QVERIFY(manager.registerHotkey(dictationShortcut, [&] {
        toggle.action()();
        if (toggle.runs > 1)
            return;
        popup.show();
        popup.setKeyboardGrabEnabled(true);
        popup.setKeyboardGrabEnabled(false);
        popup.hide();
    }));

    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.sync();
    QTRY_COMPARE(toggle.runs, 1);
    QTRY_VERIFY(!popup.isVisible());
    ZidiX11TestClient probe; // the keyboard is nobody's now
    QTRY_VERIFY(!probe.keyboardHeldByAnother());
    QTest::qWait(300); // as a person holds it
    user.release(XK_v);
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    QTest::qWait(250); // a moment later, the next press
    user.tap({XK_Super_L, XK_Alt_L, XK_v});
    QTRY_COMPARE(toggle.runs, 2);
}

void tst_ZidiGlobalHotkeyManager::repeatsTakenLateByABusyProgramAreNoNewPress_data()
{
    QTest::addColumn<bool>("letGoWhileBusy"); // V let go before the program gets to its events, else after
    QTest::newRow("V repeating and let go while the program is busy") << true;
    QTest::newRow("V repeating while the program is busy, let go after") << false;
}

// On a loaded machine the program takes its key events late. The held
// key's repeats are still waiting to be handled when the look at the keys
// held (the server's key map, newer than them) finds it let go: taken
// after that, a repeat must not count as a new press, which would end the
// dictation just started (and the user's next press would start one
// instead of stopping it).
void tst_ZidiGlobalHotkeyManager::repeatsTakenLateByABusyProgramAreNoNewPress()
{
    REQUIRE_X11();
    QFETCH(bool, letGoWhileBusy);
    ZidiX11TestClient user;
    ZidiGlobalHotkeyManager manager;
    ActionProbe toggle;
    ActionProbe marker;
    QVERIFY(manager.registerHotkey(dictationShortcut, [&] {
        toggle.action()();
        if (toggle.runs > 1)
            return;
        // The program is busy starting the dictation while the key is held
        // past the server's repeat delay (and let go), longer than the time
        // between two looks at the keys held.
        QThread::msleep(900);
        if (letGoWhileBusy) {
            user.release(XK_v);
            user.sync();
        }
    }));
    QVERIFY(manager.registerHotkey({0x0B, ZidiHotkeyDescriptor::cmdOptionFlag}, marker.action())); // B

    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.sync();
    QTRY_COMPARE(toggle.runs, 1);
    if (!letGoWhileBusy)
        user.release(XK_v);
    user.tap({XK_b});
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    // Events and actions run in order: once the marker ran, every V press has been seen.
    QTRY_COMPARE(marker.runs, 1);
    QCOMPARE(toggle.runs, 1);
}

void tst_ZidiGlobalHotkeyManager::shortcutKeepsWorkingWhileOurWindowHasFocus()
{
    REQUIRE_X11();
    ZidiX11TestClient user;
    ZidiGlobalHotkeyManager manager;
    ActionProbe toggle;
    QVERIFY(manager.registerHotkey(dictationShortcut, toggle.action()));

    // Right after launch the Studio has the focus: X could report the
    // shortcut's release to it instead of to the grab, and a release never
    // seen would leave the key held forever.
    QWindow ours;
    ours.setGeometry(100, 100, 320, 200);
    ours.show();
    ours.requestActivate();
    QTRY_VERIFY(ours.isActive());
    // Start, stop, start.
    for (int press = 1; press <= 3; ++press) {
        user.tap({XK_Super_L, XK_Alt_L, XK_v});
        QTRY_COMPARE(toggle.runs, press);
    }

    // Then the user switches to another application.
    const quint32 editor = user.createWindow(QRect(500, 100, 320, 200), "ZidiEditor");
    QVERIFY(editor);
    user.activate(editor);
    QTRY_VERIFY(!ours.isActive());
    QTRY_COMPARE(user.inputFocus(), editor);
    user.tap({XK_Super_L, XK_Alt_L, XK_v});
    QTRY_COMPARE(toggle.runs, 4);
}

void tst_ZidiGlobalHotkeyManager::shortcutWorksWhileOurWindowHoldsTheKeyboard()
{
    REQUIRE_X11();
    ZidiX11TestClient user;
    ZidiGlobalHotkeyManager manager;
    ActionProbe toggle;
    QVERIFY(manager.registerHotkey(dictationShortcut, toggle.action()));

    // An open popup or menu of this program takes the whole keyboard: the
    // grab on the root gives way to it, and X reports the shortcut to the
    // popup's window instead.
    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.setGeometry(100, 100, 320, 200);
    popup.show();
    QTRY_VERIFY(popup.isExposed());
    QVERIFY(popup.setKeyboardGrabEnabled(true));
    QVERIFY(ZidiX11TestClient().keyboardHeldByAnother());
    // Stop, then start again, with the popup open.
    for (int press = 1; press <= 2; ++press) {
        user.tap({XK_Super_L, XK_Alt_L, XK_v});
        QTRY_COMPARE(toggle.runs, press);
    }
    QVERIFY(popup.setKeyboardGrabEnabled(false));
}

void tst_ZidiGlobalHotkeyManager::releaseElsewhereAfterOurPopupClosed_data()
{
    QTest::addColumn<int>("holdMs"); // how long V stays down after the press
    QTest::addColumn<int>("repeats"); // auto-repeated presses of V while it is held, after the popup closed
    QTest::newRow("V held 0.1 s") << 100 << 0;
    QTest::newRow("V held 0.3 s") << 300 << 0;
    QTest::newRow("V held on, repeating") << 300 << 3;
}

// The press reaches a popup of ours (it holds the keyboard), whose action
// closes it; the release then goes to the user's window, another program's.
// The shortcut is not swallowed next time, and a key held on still counts
// as one press.
void tst_ZidiGlobalHotkeyManager::releaseElsewhereAfterOurPopupClosed()
{
    REQUIRE_X11();
    QFETCH(int, holdMs);
    QFETCH(int, repeats);
    ZidiX11TestClient user;
    const quint32 editor = user.createWindow(QRect(500, 100, 320, 200), "ZidiEditor");
    QVERIFY(editor);
    user.activate(editor);
    QTRY_COMPARE(user.inputFocus(), editor);

    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.setGeometry(100, 100, 320, 200);
    ZidiGlobalHotkeyManager manager;
    ActionProbe toggle;
    QVERIFY(manager.registerHotkey(dictationShortcut, [&] {
        toggle.action()();
        // Finished from the popup: it closes and lets go of the keyboard.
        popup.setKeyboardGrabEnabled(false);
        popup.hide();
    }));
    popup.show();
    QTRY_VERIFY(popup.isExposed());
    QVERIFY(popup.setKeyboardGrabEnabled(true));
    QVERIFY(ZidiX11TestClient().keyboardHeldByAnother());

    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    user.sync();
    QTRY_COMPARE(toggle.runs, 1);
    // The popup has let go: the release goes where the focus is, the editor.
    QTRY_VERIFY(!popup.isVisible());
    ZidiX11TestClient probe;
    QTRY_VERIFY(!probe.keyboardHeldByAnother());
    for (int i = 0; i < repeats; ++i)
        user.press(XK_v);
    QTest::qWait(holdMs); // as a person holds it
    user.release(XK_v);
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    QCOMPARE(toggle.runs, 1);

    // A moment later, the next press: as a person presses it.
    QTest::qWait(250);
    user.press(XK_Super_L);
    user.press(XK_Alt_L);
    user.press(XK_v);
    QTest::qWait(holdMs);
    user.release(XK_v);
    user.release(XK_Alt_L);
    user.release(XK_Super_L);
    user.sync();
    QTRY_COMPARE(toggle.runs, 2);
}

void tst_ZidiGlobalHotkeyManager::actionRunsAfterHandlerAndLooksUpLate()
{
    REQUIRE_X11();
    ZidiGlobalHotkeyManager manager;
    ActionProbe probe;
    const auto id = manager.registerHotkey(dictationShortcut, probe.action());
    QVERIFY(id);

    QVERIFY(deliverKeyPress(XK_v, superAlt));
    QCOMPARE(probe.runs, 0); // not inside the event handler
    QTRY_COMPARE(probe.runs, 1);

    // Removed between the press and its task: the task finds nothing to run.
    QVERIFY(deliverKeyPress(XK_v, superAlt | XCB_MOD_MASK_LOCK));
    manager.unregister(*id);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(probe.runs, 1);
}

void tst_ZidiGlobalHotkeyManager::foreignKeyIsPassedOn()
{
    REQUIRE_X11();
    ZidiGlobalHotkeyManager manager;
    ActionProbe probe;
    QVERIFY(manager.registerHotkey(dictationShortcut, probe.action()));
    QVERIFY(!deliverKeyPress(XK_v, XCB_MOD_MASK_4));                     // Command-V: not ours
    QVERIFY(!deliverKeyPress(XK_c, superAlt));                           // another key
    QVERIFY(!deliverKeyPress(XK_v, superAlt | XCB_MOD_MASK_CONTROL));    // an extra modifier
    QCoreApplication::sendPostedEvents();
    QCOMPARE(probe.runs, 0);
}

void tst_ZidiGlobalHotkeyManager::identifiersAreNeverReused()
{
    REQUIRE_X11();
    ZidiX11TestClient rival;
    QVERIFY(rival.grabKey(XK_c, superAlt));
    ZidiGlobalHotkeyManager manager;
    QCOMPARE(idOf(manager.registerHotkey(dictationShortcut, [] {})), std::optional<quint32>(1));
    QCOMPARE(idOf(manager.registerHotkey({0x0B, ZidiHotkeyDescriptor::cmdOptionFlag}, [] {})), std::optional<quint32>(2));
    QCOMPARE(refusalOf(manager.registerHotkey({0x08, ZidiHotkeyDescriptor::cmdOptionFlag}, [] {})), Kind::takenByAnotherClient); // C: rival's
    QCOMPARE(idOf(manager.registerHotkey({0x2D, ZidiHotkeyDescriptor::cmdOptionFlag}, [] {})), std::optional<quint32>(4));
    manager.unregisterAll();
    QCOMPARE(idOf(manager.registerHotkey(dictationShortcut, [] {})), std::optional<quint32>(5));
}

void tst_ZidiGlobalHotkeyManager::combinationOwnedByAnotherClientIsRefused()
{
    REQUIRE_X11();
    ZidiX11TestClient rival;
    // The rival holds only the NumLock variant: the whole registration fails.
    const quint16 numLock = ZidiX11Keyboard::modifierMaskForKeysym(rival.connection(), XK_Num_Lock);
    QVERIFY(numLock);
    QVERIFY(rival.grabKey(XK_v, superAlt | numLock));

    ZidiGlobalHotkeyManager manager;
    ActionProbe probe;
    QCOMPARE(refusalOf(manager.registerHotkey(dictationShortcut, probe.action())), Kind::takenByAnotherClient);

    // Nothing of the refused registration stays grabbed.
    for (const quint16 locks : {quint16(0), quint16(XCB_MOD_MASK_LOCK), quint16(numLock | XCB_MOD_MASK_LOCK)})
        QVERIFY2(rival.grabKey(XK_v, superAlt | locks), qPrintable(QString::number(locks)));
}

void tst_ZidiGlobalHotkeyManager::registrationBlocksOthersUntilUnregistered()
{
    REQUIRE_X11();
    ZidiGlobalHotkeyManager manager;
    const auto id = manager.registerHotkey(dictationShortcut, [] {});
    QVERIFY(id);
    {
        ZidiX11TestClient rival;
        QVERIFY(!rival.grabKey(XK_v, superAlt));
    }
    manager.unregister(*id);
    manager.unregister(*id); // a second time: ignored
    ZidiX11TestClient rival;
    QVERIFY(rival.grabKey(XK_v, superAlt));
    QVERIFY(rival.grabKey(XK_v, superAlt | XCB_MOD_MASK_LOCK));
}

void tst_ZidiGlobalHotkeyManager::sameCombinationTwiceIsRefused()
{
    REQUIRE_X11();
    ZidiGlobalHotkeyManager manager;
    ActionProbe first;
    const auto id = manager.registerHotkey(dictationShortcut, first.action());
    QVERIFY(id);
    QCOMPARE(refusalOf(manager.registerHotkey(dictationShortcut, [] {})), Kind::alreadyRegistered);
    // The first registration still owns the combination and still fires.
    ZidiX11TestClient rival;
    QVERIFY(!rival.grabKey(XK_v, superAlt));
    QVERIFY(deliverKeyPress(XK_v, superAlt));
    QTRY_COMPARE(first.runs, 1);
}

void tst_ZidiGlobalHotkeyManager::keyWithoutPlaceIsRefused()
{
    REQUIRE_X11();
    ZidiGlobalHotkeyManager manager;
    QCOMPARE(refusalOf(manager.registerHotkey({0x0A, ZidiHotkeyDescriptor::commandFlag}, [] {})), Kind::noEquivalentKey); // ISO-only key
    QCOMPARE(refusalOf(manager.registerHotkey({500, ZidiHotkeyDescriptor::commandFlag}, [] {})), Kind::noEquivalentKey);
    QCOMPARE(manager.nextID(), 3u);
}

void tst_ZidiGlobalHotkeyManager::refusedWithoutX11()
{
    if (onX11())
        QSKIP("runs on a display without X11 (see the offscreen test entry)");
    ZidiGlobalHotkeyManager manager;
    QCOMPARE(refusalOf(manager.registerHotkey(dictationShortcut, [] {})), Kind::noDisplay);
    QCOMPARE(manager.nextID(), 2u);
    manager.unregister(1);
    manager.unregisterAll();
}

QTEST_MAIN(tst_ZidiGlobalHotkeyManager)
#include "tst_ZidiGlobalHotkeyManager.moc"
