#include "TextInjectionPasteKeys_p.h"

#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <bitset>
#include <cstdlib>
#include <optional>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Request numbers wrap around; the difference says which came first.
bool before(unsigned int a, unsigned int b)
{
    return qint32(a - b) < 0;
}

// Putting back and checking again: a user's key event that lands between a
// look and the fix it led to needs one more round; a person's hands don't
// make more.
constexpr int maxRounds = 4;

} // namespace

std::unique_ptr<TextInjectionPasteKeys> TextInjectionPasteKeys::open()
{
    const QByteArray display = ZidiX11Keyboard::applicationDisplayName();
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(connection, &xcb_input_id);
    // Raw events come only to a client that announced version 2.
    XcbReply<xcb_input_xi_query_version_reply_t> version(
        input && input->present
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
            : nullptr);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!xtest || !xtest->present || !version || version->major_version < 2 || !screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<TextInjectionPasteKeys>(
        new TextInjectionPasteKeys(connection, screens.data->root, input->major_opcode, input->first_event));
}

TextInjectionPasteKeys::TextInjectionPasteKeys(xcb_connection_t *connection, quint32 root, quint8 inputOpcode,
                                               quint8 inputFirstEvent)
    : m_connection(connection), m_root(root), m_inputOpcode(inputOpcode), m_inputFirstEvent(inputFirstEvent)
{
}

TextInjectionPasteKeys::~TextInjectionPasteKeys()
{
    for (xcb_generic_event_t *event : m_later)
        std::free(event);
    xcb_disconnect(m_connection);
}

bool TextInjectionPasteKeys::send(const std::vector<Chord> &chords)
{
    // Watched from before the look at the keys held, so that no release
    // after it is missed.
    selectRawKeys(true);
    const xcb_query_keymap_cookie_t asked = xcb_query_keymap(m_connection);
    const std::bitset<256> modifiers = ZidiX11Keyboard::heldModifierKeys(m_connection);
    const std::optional<std::bitset<256>> down = ZidiX11Keyboard::keysDown(m_connection, asked.sequence);
    if (!down) {
        selectRawKeys(false);
        return false;
    }
    std::vector<quint8> setAside;
    std::map<quint8, bool> userHolds;
    for (int keycode = 0; keycode < 256; ++keycode) {
        if ((*down)[std::size_t(keycode)] && modifiers[std::size_t(keycode)]) {
            setAside.push_back(quint8(keycode));
            userHolds[quint8(keycode)] = true;
        }
    }
    // Let go on the keyboard that holds them: one that still had the key
    // down after we put it back elsewhere would keep it down in the server
    // once the user lets go, and would not press it again for anyone.
    const std::map<quint8, std::vector<quint16>> holders = devicesHolding(setAside);
    m_sent.clear();
    for (const quint8 keycode : setAside) {
        const auto held = holders.find(keycode);
        if (held == holders.end() || held->second.empty())
            fake(false, keycode, 0);
        else
            for (const quint16 device : held->second)
                fake(false, keycode, device);
    }
    // A server that refuses a device's own events (they are the input
    // extension's) still takes the XTest keyboard's: what is still down goes
    // up through that, or the target would see the paste key with it.
    if (!setAside.empty()) {
        const std::optional<std::bitset<256>> after =
            ZidiX11Keyboard::keysDown(m_connection, xcb_query_keymap(m_connection).sequence);
        for (const quint8 keycode : setAside) {
            if (after && (*after)[keycode])
                fake(false, keycode, 0);
        }
    }
    for (const Chord &chord : chords) {
        for (const quint8 keycode : chord)
            fake(true, keycode, 0);
        for (auto it = chord.crbegin(); it != chord.crend(); ++it)
            fake(false, *it, 0);
    }

    // What the user still holds goes down again, as late as the server's
    // answer to each look: a release seen before it stays a release.
    for (int round = 0; round < maxRounds && !setAside.empty(); ++round) {
        const xcb_query_keymap_cookie_t look = xcb_query_keymap(m_connection);
        const std::optional<std::bitset<256>> now = ZidiX11Keyboard::keysDown(m_connection, look.sequence);
        takeUsersKeys(asked.sequence, look.sequence, userHolds);
        if (!now)
            break;
        std::vector<quint8> toRelease;
        bool changed = false;
        // Down again the other way round: Super (the highest keycode on
        // common keymaps) before Alt, as a person presses the shortcut, so
        // that a desktop acting on Super pressed and let go alone does not.
        for (auto it = setAside.crbegin(); it != setAside.crend(); ++it) {
            const bool wanted = userHolds[*it];
            if (wanted == (*now)[*it])
                continue;
            changed = true;
            if (!wanted) {
                toRelease.push_back(*it);
                continue;
            }
            const auto held = holders.find(*it);
            fake(true, *it, held == holders.end() || held->second.empty() ? 0 : held->second.front());
        }
        for (const auto &[keycode, devices] : devicesHolding(toRelease)) {
            // After a round that did not take, the XTest keyboard too.
            if (devices.empty() || round > 0)
                fake(false, keycode, 0);
            for (const quint16 device : devices)
                fake(false, keycode, device);
        }
        if (!changed)
            break;
    }
    selectRawKeys(false);
    xcb_flush(m_connection);
    return true;
}

void TextInjectionPasteKeys::fake(bool press, quint8 keycode, quint16 device)
{
    // A device's own events are the input extension's (its first event
    // number on); the core ones come from the XTest keyboard.
    const quint8 type = device == 0 ? quint8(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE)
                                    : quint8(m_inputFirstEvent
                                             + (press ? XCB_INPUT_DEVICE_KEY_PRESS : XCB_INPUT_DEVICE_KEY_RELEASE));
    const xcb_void_cookie_t cookie =
        xcb_test_fake_input(m_connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, quint8(device));
    m_sent.push_back(Sent{cookie.sequence, press, keycode});
}

void TextInjectionPasteKeys::selectRawKeys(bool on)
{
    struct
    {
        xcb_input_event_mask_t head;
        quint32 mask;
    } masks{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
            on ? quint32(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE) : 0u};
    xcb_input_xi_select_events(m_connection, m_root, 1, &masks.head);
    if (on)
        return;
    // What came meanwhile is of no use to the next paste.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection))
        std::free(event);
    for (xcb_generic_event_t *event : m_later)
        std::free(event);
    m_later.clear();
}

std::map<quint8, std::vector<quint16>> TextInjectionPasteKeys::devicesHolding(const std::vector<quint8> &keycodes)
{
    std::map<quint8, std::vector<quint16>> holders;
    for (const quint8 keycode : keycodes)
        holders[keycode];
    if (keycodes.empty())
        return holders;
    XcbReply<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
        m_connection, xcb_input_xi_query_device(m_connection, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!devices)
        return holders;
    std::vector<std::pair<quint16, xcb_input_query_device_state_cookie_t>> asked;
    for (xcb_input_xi_device_info_iterator_t it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        // Only a keyboard attached to a master moves what the windows see.
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && it.data->enabled)
            asked.emplace_back(it.data->deviceid, xcb_input_query_device_state(m_connection, quint8(it.data->deviceid)));
    }
    for (const auto &[device, cookie] : asked) {
        XcbReply<xcb_input_query_device_state_reply_t> state(
            xcb_input_query_device_state_reply(m_connection, cookie, nullptr));
        if (!state)
            continue;
        for (xcb_input_input_state_iterator_t it = xcb_input_query_device_state_classes_iterator(state.get()); it.rem;
             xcb_input_input_state_next(&it)) {
            if (it.data->class_id != XCB_INPUT_INPUT_CLASS_KEY)
                continue;
            const auto *keys = reinterpret_cast<const xcb_input_key_state_t *>(it.data);
            for (const quint8 keycode : keycodes) {
                if ((keys->keys[keycode / 8] >> (keycode % 8)) & 1)
                    holders[keycode].push_back(device);
            }
        }
    }
    return holders;
}

void TextInjectionPasteKeys::takeUsersKeys(unsigned int since, unsigned int beforeRequest,
                                           std::map<quint8, bool> &userHolds)
{
    std::deque<xcb_generic_event_t *> events;
    events.swap(m_later);
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection))
        events.push_back(event);
    for (xcb_generic_event_t *event : events) {
        const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
        const bool isRawKey = (event->response_type & 0x7f) == XCB_GE_GENERIC && raw->extension == m_inputOpcode
            && (raw->event_type == XCB_INPUT_RAW_KEY_PRESS || raw->event_type == XCB_INPUT_RAW_KEY_RELEASE);
        if (isRawKey && !before(raw->full_sequence, beforeRequest)) {
            m_later.push_back(event); // after the answer: the next look takes it
            continue;
        }
        if (isRawKey && !before(raw->full_sequence, since)) {
            const bool press = raw->event_type == XCB_INPUT_RAW_KEY_PRESS;
            const quint8 keycode = quint8(raw->detail);
            // Ours is the first event numbered with the request that made
            // it: a user's key event sent later carries that number too.
            bool ours = false;
            for (Sent &sent : m_sent) {
                if (!sent.seen && sent.sequence == raw->full_sequence && sent.press == press && sent.keycode == keycode) {
                    sent.seen = ours = true;
                    break;
                }
            }
            const auto user = userHolds.find(keycode);
            if (!ours && user != userHolds.end())
                user->second = press;
        }
        std::free(event);
    }
}
