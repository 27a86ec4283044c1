#include "RedaZav/Hotkeys/ZidiHotkeyGrabber_p.h"

#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// Virtual key codes of the classic Mac keyboard (the numbering stored
// shortcuts use) and the X keysym each one stands for on a PC keyboard.
struct KeyRow
{
    quint32 virtualKey;
    quint32 keysym;
};

constexpr KeyRow keyTable[] = {
    {0x00, XK_a}, {0x01, XK_s}, {0x02, XK_d}, {0x03, XK_f}, {0x04, XK_h}, {0x05, XK_g}, {0x06, XK_z},
    {0x07, XK_x}, {0x08, XK_c}, {0x09, XK_v}, {0x0B, XK_b}, {0x0C, XK_q}, {0x0D, XK_w}, {0x0E, XK_e},
    {0x0F, XK_r}, {0x10, XK_y}, {0x11, XK_t}, {0x12, XK_1}, {0x13, XK_2}, {0x14, XK_3}, {0x15, XK_4},
    {0x16, XK_6}, {0x17, XK_5}, {0x18, XK_equal}, {0x19, XK_9}, {0x1A, XK_7}, {0x1B, XK_minus},
    {0x1C, XK_8}, {0x1D, XK_0}, {0x1E, XK_bracketright}, {0x1F, XK_o}, {0x20, XK_u},
    {0x21, XK_bracketleft}, {0x22, XK_i}, {0x23, XK_p}, {0x24, XK_Return}, {0x25, XK_l}, {0x26, XK_j},
    {0x27, XK_apostrophe}, {0x28, XK_k}, {0x29, XK_semicolon}, {0x2A, XK_backslash}, {0x2B, XK_comma},
    {0x2C, XK_slash}, {0x2D, XK_n}, {0x2E, XK_m}, {0x2F, XK_period}, {0x30, XK_Tab}, {0x31, XK_space},
    {0x32, XK_grave}, {0x33, XK_BackSpace}, {0x35, XK_Escape}, {0x37, XK_Super_L}, {0x38, XK_Shift_L},
    {0x39, XK_Caps_Lock}, {0x3A, XK_Alt_L}, {0x3B, XK_Control_L}, {0x3C, XK_Shift_R}, {0x3D, XK_Alt_R},
    {0x3E, XK_Control_R}, {0x40, XK_F17}, {0x41, XK_KP_Decimal}, {0x43, XK_KP_Multiply},
    {0x45, XK_KP_Add}, {0x47, XK_Num_Lock}, {0x48, XF86XK_AudioRaiseVolume},
    {0x49, XF86XK_AudioLowerVolume}, {0x4A, XF86XK_AudioMute}, {0x4B, XK_KP_Divide},
    {0x4C, XK_KP_Enter}, {0x4E, XK_KP_Subtract}, {0x4F, XK_F18}, {0x50, XK_F19}, {0x51, XK_KP_Equal},
    {0x52, XK_KP_0}, {0x53, XK_KP_1}, {0x54, XK_KP_2}, {0x55, XK_KP_3}, {0x56, XK_KP_4},
    {0x57, XK_KP_5}, {0x58, XK_KP_6}, {0x59, XK_KP_7}, {0x5A, XK_F20}, {0x5B, XK_KP_8},
    {0x5C, XK_KP_9}, {0x60, XK_F5}, {0x61, XK_F6}, {0x62, XK_F7}, {0x63, XK_F3}, {0x64, XK_F8},
    {0x65, XK_F9}, {0x67, XK_F11}, {0x69, XK_F13}, {0x6A, XK_F16}, {0x6B, XK_F14}, {0x6D, XK_F10},
    {0x6F, XK_F12}, {0x71, XK_F15}, {0x72, XK_Insert}, {0x73, XK_Home}, {0x74, XK_Prior},
    {0x75, XK_Delete}, {0x76, XK_F4}, {0x77, XK_End}, {0x78, XK_F2}, {0x79, XK_Next}, {0x7A, XK_F1},
    {0x7B, XK_Left}, {0x7C, XK_Right}, {0x7D, XK_Down}, {0x7E, XK_Up},
};

std::optional<quint32> keysymForVirtualKey(quint32 virtualKey)
{
    for (const KeyRow &row : keyTable) {
        if (row.virtualKey == virtualKey)
            return row.keysym;
    }
    return std::nullopt;
}

// The right-hand modifier bits of the same numbering count as the left-hand ones.
constexpr quint32 rightShiftFlag = 0x2000;
constexpr quint32 rightOptionFlag = 0x4000;
constexpr quint32 rightControlFlag = 0x8000;

// Command is the Super key (Mod4 on every common keymap), Option is Alt (Mod1).
quint16 xModifiersFor(quint32 carbonModifiers)
{
    quint16 mask = 0;
    if (carbonModifiers & ZidiHotkeyDescriptor::commandFlag)
        mask |= XCB_MOD_MASK_4;
    if (carbonModifiers & (ZidiHotkeyDescriptor::shiftFlag | rightShiftFlag))
        mask |= XCB_MOD_MASK_SHIFT;
    if (carbonModifiers & (ZidiHotkeyDescriptor::optionFlag | rightOptionFlag))
        mask |= XCB_MOD_MASK_1;
    if (carbonModifiers & (ZidiHotkeyDescriptor::controlFlag | rightControlFlag))
        mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

class X11HotkeyGrabber final : public ZidiHotkeyGrabber, public QAbstractNativeEventFilter
{
public:
    X11HotkeyGrabber(Display *display, xcb_connection_t *connection, xcb_window_t root, PressHandler onPress)
        : m_connection(connection), m_root(root), m_onPress(std::move(onPress))
    {
        // Without this, X reports a held key as release/press pairs that
        // can't be told apart from real presses.
        if (display)
            XkbSetDetectableAutoRepeat(display, True, nullptr);
        QCoreApplication::instance()->installNativeEventFilter(this);
        if (const xcb_query_extension_reply_t *input = xcb_get_extension_data(connection, &xcb_input_id);
            input && input->present)
            m_inputOpcode = input->major_opcode;
        m_heldPoll.setInterval(heldPollMs);
        QObject::connect(&m_heldPoll, &QTimer::timeout, [this] { askWhichKeysAreDown(); });
    }

    ~X11HotkeyGrabber() override
    {
        // After the application object has gone, so has its X connection,
        // and the server has dropped the grabs with it.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        app->removeNativeEventFilter(this);
        for (const auto &entry : m_grabs)
            ungrabVariants(entry.second);
        selectRawReleases(false);
        if (m_keymapMarker != XCB_WINDOW_NONE)
            xcb_destroy_window(m_connection, m_keymapMarker);
        xcb_flush(m_connection);
    }

    ZidiExpected<void, ZidiHotkeyError> grab(quint32 id, const ZidiHotkeyDescriptor &descriptor) override
    {
        const std::optional<quint32> keysym = keysymForVirtualKey(descriptor.keyCode);
        if (!keysym)
            return zidiUnexpected(ZidiHotkeyError{ZidiHotkeyError::Kind::noEquivalentKey});
        const std::optional<quint8> keycode = ZidiX11Keyboard::keycodeForKeysym(m_connection, *keysym);
        if (!keycode)
            return zidiUnexpected(ZidiHotkeyError{ZidiHotkeyError::Kind::noEquivalentKey});
        Grab grab{*keycode, xModifiersFor(descriptor.carbonModifiers)};
        // X lets a client grab its own combination again, silently replacing
        // the first grab; refuse instead, or unregistering one would free both.
        for (const auto &entry : m_grabs) {
            if (entry.second.keycode == grab.keycode && entry.second.modifiers == grab.modifiers)
                return zidiUnexpected(ZidiHotkeyError{ZidiHotkeyError::Kind::alreadyRegistered});
        }
        grab.lockMask = XCB_MOD_MASK_LOCK | ZidiX11Keyboard::modifierMaskForKeysym(m_connection, XK_Num_Lock);
        std::vector<xcb_void_cookie_t> cookies;
        // owner_events off: while the grab is active every key event goes to
        // the root, even with one of this program's windows focused, where
        // X would otherwise report the release (and the press would type).
        for (const quint16 locks : lockVariants(grab.lockMask)) {
            cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, grab.modifiers | locks, grab.keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool granted = true;
        for (const xcb_void_cookie_t cookie : cookies) {
            // BadAccess: another client holds one of the variants.
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                granted = false;
                std::free(error);
            }
        }
        if (!granted) {
            ungrabVariants(grab);
            xcb_flush(m_connection);
            return zidiUnexpected(ZidiHotkeyError{ZidiHotkeyError::Kind::takenByAnotherClient});
        }
        m_grabs[id] = grab;
        return {};
    }

    void ungrab(quint32 id) override
    {
        const auto it = m_grabs.find(id);
        if (it == m_grabs.end())
            return;
        if (!QCoreApplication::instance()) {
            m_grabs.erase(it);
            return;
        }
        ungrabVariants(it->second);
        m_down.erase(it->second.keycode);
        m_grabs.erase(it);
        watchHeldKeys();
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 type = event->response_type & 0x7f;
        // Every event the server sent after reading its key map for us
        // comes after all those it sent before: that answer is as new as
        // this event, and older key events are behind us.
        if (m_keymapAsked && qint32(event->full_sequence - m_keymapAsked->sequence) >= 0)
            forgetReleasedKeys();
        if (type == XCB_CLIENT_MESSAGE
            && static_cast<const xcb_client_message_event_t *>(message)->window == m_keymapMarker)
            return true;
        if (type == XCB_GE_GENERIC) {
            const auto *raw = static_cast<const xcb_input_raw_key_release_event_t *>(message);
            if (m_inputOpcode == 0 || raw->extension != m_inputOpcode || raw->event_type != XCB_INPUT_RAW_KEY_RELEASE)
                return false;
            // The key let go, wherever its release went. While our grab
            // holds the keyboard, its release comes here itself, in order
            // with the presses before it: a program busy in a loop that
            // leaves key events for later takes this one first.
            if (!m_keyboardTaken)
                m_down.erase(quint8(raw->detail));
            if (m_down.empty())
                m_keyboardTaken = false;
            watchHeldKeys();
            return true;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        if (type == XCB_KEY_RELEASE) {
            // Whatever the modifiers are by now (Alt may be let go first), and
            // wherever it is reported: a release missed would leave the key
            // held, and every later press would count as its repeat.
            const bool held = m_down.erase(key->detail) > 0;
            if (held && key->event == m_root)
                m_keyboardTaken = false; // the grab ends with its key
            watchHeldKeys();
            return held && key->event == m_root;
        }
        // Reported to the root by the grab on it; or, while this program
        // holds the whole keyboard (an open popup or menu takes it), to the
        // window holding it: the grab on the root gives way to an active
        // grab, and without this the shortcut would do nothing until the
        // popup closes.
        for (const auto &[id, grab] : m_grabs) {
            // Pointer buttons and the lock keys don't change which shortcut it is.
            if (grab.keycode != key->detail || grab.modifiers != (key->state & 0xff & ~grab.lockMask))
                continue;
            // A held key repeats its press (the connection reports repeats
            // without releases in between): fire once per press.
            if (m_down.insert(key->detail).second) {
                watchHeldKeys();
                m_onPress(id);
            }
            // The press made the whole keyboard ours until the key is let
            // go (the passive grab on the root turned active), and it stays
            // ours: the key's repeats come here, not to the user's window,
            // whatever modifiers are let go meanwhile, and that window
            // keeps its focus. What the shortcut set off and must type
            // waits for the key to come up.
            if (key->event == m_root)
                m_keyboardTaken = true;
            return true;
        }
        // A repeat of the held key after Super or Alt came up, or another
        // key typed meanwhile: the grab holds the keyboard and reports it
        // here, and it belongs to nobody.
        return key->event == m_root && m_keyboardTaken;
    }

private:
    // A release is reported to whoever holds the keyboard when it happens:
    // after a press that reached a popup of ours which then closed, it goes
    // to the user's window and never reaches us. So while a key is recorded
    // held, the server's key map is asked now and then whether it still is;
    // with none held nothing is asked, and the idle program is not woken.
    //
    // The answer is newer than key events still queued on this side (a busy
    // program reads them late): a repeat of the held key sent before the
    // server was asked, taken after an answer that the key is up, would
    // count as a new press. So the answer is only taken once every event
    // sent before it has been handled: at the first event sent after it,
    // at the latest a message this program sends itself right after asking.
    static constexpr int heldPollMs = 30;

    void watchHeldKeys()
    {
        if (m_down.empty())
            m_heldPoll.stop();
        else if (!m_heldPoll.isActive())
            m_heldPoll.start();
        selectRawReleases(!m_down.empty());
    }

    // The input extension's raw releases come to every client that asks for
    // them, whoever holds the keyboard or has the focus: asked for while a
    // shortcut's key is held, the release that went to the user's window is
    // seen here too, in its place among the key events.
    void selectRawReleases(bool on)
    {
        if (m_inputOpcode == 0 || on == m_rawReleasesSelected)
            return;
        m_rawReleasesSelected = on;
        // Qt has announced the extension's version 2 on this connection.
        struct
        {
            xcb_input_event_mask_t head;
            quint32 mask;
        } masks{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, on ? quint32(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE) : 0u};
        xcb_input_xi_select_events(m_connection, m_root, 1, &masks.head);
        xcb_flush(m_connection);
    }

    void askWhichKeysAreDown()
    {
        if (m_keymapAsked)
            return;
        if (m_keymapMarker == XCB_WINDOW_NONE) {
            m_keymapMarker = xcb_generate_id(m_connection);
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_keymapMarker, m_root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        m_keymapAsked = xcb_query_keymap(m_connection);
        // Sent to a window of ours that selects nothing: it comes back to
        // this program, after everything the server sent before it.
        xcb_client_message_event_t marker{};
        marker.response_type = XCB_CLIENT_MESSAGE;
        marker.format = 32;
        marker.window = m_keymapMarker;
        marker.type = XCB_ATOM_NONE;
        xcb_send_event(m_connection, 0, m_keymapMarker, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&marker));
        xcb_flush(m_connection);
    }

    void forgetReleasedKeys()
    {
        const xcb_query_keymap_cookie_t asked = *std::exchange(m_keymapAsked, std::nullopt);
        const std::optional<std::bitset<256>> down = ZidiX11Keyboard::keysDown(m_connection, asked.sequence);
        // Our own grab's release has come here before this answer. A key
        // still recorded held that the server has up went elsewhere: the
        // grab ended before it (something of ours took the keyboard and
        // let it go), and the next press is a press, not a repeat.
        if (down)
            std::erase_if(m_down, [&](quint8 keycode) { return !(*down)[keycode]; });
        if (m_down.empty())
            m_keyboardTaken = false;
        watchHeldKeys();
    }

    struct Grab
    {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        quint16 lockMask = XCB_MOD_MASK_LOCK; // Caps Lock and whatever Num_Lock is mapped to
    };

    static std::vector<quint16> lockVariants(quint16 lockMask)
    {
        const quint16 numLock = lockMask & ~quint16(XCB_MOD_MASK_LOCK);
        std::vector<quint16> variants{0, XCB_MOD_MASK_LOCK};
        if (numLock) {
            variants.push_back(numLock);
            variants.push_back(numLock | XCB_MOD_MASK_LOCK);
        }
        return variants;
    }

    void ungrabVariants(const Grab &grab)
    {
        for (const quint16 locks : lockVariants(grab.lockMask))
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | locks);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    PressHandler m_onPress;
    std::map<quint32, Grab> m_grabs;
    std::set<quint8> m_down;
    // The input extension's request code; 0 without it.
    quint8 m_inputOpcode = 0;
    bool m_rawReleasesSelected = false;
    // Its grab on the root holds the whole keyboard now.
    bool m_keyboardTaken = false;
    QTimer m_heldPoll;
    // The key map asked for and not taken yet.
    std::optional<xcb_query_keymap_cookie_t> m_keymapAsked;
    // Never mapped: the window the message after that question goes to.
    xcb_window_t m_keymapMarker = XCB_WINDOW_NONE;
};

} // namespace

std::unique_ptr<ZidiHotkeyGrabber> ZidiHotkeyGrabber::create(PressHandler onPress)
{
    xcb_connection_t *connection = ZidiX11Keyboard::applicationConnection();
    const quint32 root = ZidiX11Keyboard::applicationRootWindow();
    if (!connection || !root)
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return std::make_unique<X11HotkeyGrabber>(x11->display(), connection, root, std::move(onPress));
}
