#include "TextInjectionWindowWatch_p.h"

#include "RedaZav/Hotkeys/ZidiX11Keyboard.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

std::unique_ptr<TextInjectionWindowWatch> TextInjectionWindowWatch::open()
{
    const QByteArray display = ZidiX11Keyboard::applicationDisplayName();
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<TextInjectionWindowWatch>(new TextInjectionWindowWatch(connection));
}

TextInjectionWindowWatch::TextInjectionWindowWatch(xcb_connection_t *connection)
    : m_connection(connection)
    , m_notifier(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
}

TextInjectionWindowWatch::~TextInjectionWindowWatch()
{
    m_notifier.reset();
    xcb_disconnect(m_connection);
}

quint64 TextInjectionWindowWatch::note(quint32 window)
{
    readAll();
    const auto open = std::find_if(m_notes.rbegin(), m_notes.rend(),
                                   [window](const Note &each) { return each.window == window && !each.closed; });
    if (open != m_notes.rend()) {
        // Noted again, so let go last: a window noted long ago and in use
        // now (dictated into) is not taken for closed when others come.
        const Note again = *open;
        m_notes.erase(std::next(open).base());
        m_notes.push_back(again);
        return again.serial;
    }
    if (m_notes.size() >= maxNotes) {
        // No longer heard of unless noted again (the server may answer "no
        // such window": an error read and dropped with the events).
        const quint32 oldest = m_notes.front().window;
        m_notes.pop_front();
        if (std::none_of(m_notes.begin(), m_notes.end(), [oldest](const Note &each) { return each.window == oldest; })) {
            const quint32 none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(m_connection, oldest, XCB_CW_EVENT_MASK, &none);
        }
    }
    const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Refused for a window that no longer exists: one closed before its end
    // could be heard of.
    xcb_generic_error_t *error = xcb_request_check(
        m_connection, xcb_change_window_attributes_checked(m_connection, window, XCB_CW_EVENT_MASK, &mask));
    m_notes.push_back({++m_lastSerial, window, error != nullptr});
    std::free(error);
    return m_lastSerial;
}

bool TextInjectionWindowWatch::wasClosed(quint64 note)
{
    readAll();
    const auto noted = std::find_if(m_notes.begin(), m_notes.end(), [note](const Note &each) { return each.serial == note; });
    return noted == m_notes.end() || noted->closed;
}

void TextInjectionWindowWatch::readAll()
{
    // The server sends its events before the answer to a later request.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    readEvents();
}

void TextInjectionWindowWatch::readEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
            const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
            for (Note &each : m_notes) {
                if (each.window == destroyed->window)
                    each.closed = true;
            }
        }
        std::free(event);
    }
}
