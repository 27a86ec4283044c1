#include "TextInjectionClipboardSnapshot_p.h"

#include <QDeadlineTimer>
#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <poll.h>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Targets that are requests of the selection protocol, or drawables of the
// owner's, not data; and Qt's in-process image type (not bytes).
const char *const notData[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
                               "INSERT_PROPERTY", "PIXMAP", "BITMAP", "DRAWABLE", "COLORMAP",
                               "application/x-qt-image"};
// The text, under the names X programs give it; the first one offered in
// this order is kept as "text/plain" (in UTF-8, which Qt offers again under
// all of these names).
const char *const textTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"};
const char *const compoundText = "COMPOUND_TEXT";

// One selection conversion after another on a connection of its own, each
// awaited until its deadline.
class SelectionReader
{
public:
    explicit SelectionReader(const QByteArray &display)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return;
        m_window = xcb_generate_id(m_connection);
        const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
        m_property = atom("VOZOZODOD_PREVIOUS_CLIPBOARD");
        m_incr = atom("INCR");
        m_targets = atom("TARGETS");
    }
    ~SelectionReader() { xcb_disconnect(m_connection); }

    xcb_atom_t targetsAtom() const { return m_targets; }

    bool isOpen() const { return m_window != XCB_WINDOW_NONE && !xcb_connection_has_error(m_connection); }

    xcb_window_t owner()
    {
        XcbReply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr));
        return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    }

    xcb_atom_t atom(const char *name)
    {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray atomName(xcb_atom_t atom)
    {
        XcbReply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
        if (!reply)
            return {};
        return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }

    enum class Answer { data, refused, none };
    struct Conversion
    {
        Answer answer = Answer::none;
        QByteArray bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
    };

    // The owner's answer for `target`; Answer::none when it did not answer
    // (in whole) before `deadline`.
    Conversion convert(xcb_atom_t target, const QDeadlineTimer &deadline)
    {
        Conversion result;
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(m_connection, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        XcbReply<xcb_generic_event_t> event = waitFor(deadline, [&](const xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            return notify->requestor == m_window && notify->selection == m_clipboard && notify->target == target;
        });
        if (!event)
            return result;
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(event.get())->property == XCB_ATOM_NONE) {
            result.answer = Answer::refused;
            return result;
        }
        const std::optional<std::pair<xcb_atom_t, QByteArray>> first = takeProperty();
        if (!first)
            return result;
        if (first->first != m_incr) {
            result = {Answer::data, first->second, first->first};
            return result;
        }
        // In pieces: each one put in the property and taken by deleting it,
        // until an empty one.
        QByteArray bytes;
        for (;;) {
            if (!waitFor(deadline, [&](const xcb_generic_event_t *e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                        return false;
                    const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                    return change->window == m_window && change->atom == m_property
                        && change->state == XCB_PROPERTY_NEW_VALUE;
                }))
                return result;
            const std::optional<std::pair<xcb_atom_t, QByteArray>> piece = takeProperty();
            if (!piece)
                return result;
            if (piece->second.isEmpty()) {
                result = {Answer::data, bytes, piece->first};
                return result;
            }
            bytes += piece->second;
        }
    }

private:
    // The property's type and value, deleted once read.
    std::optional<std::pair<xcb_atom_t, QByteArray>> takeProperty()
    {
        QByteArray bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
        constexpr quint32 pieceWords = 1 << 18;
        for (quint32 offset = 0;;) {
            XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, offset, pieceWords),
                nullptr));
            if (!reply)
                return std::nullopt;
            type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            bytes.append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0 || length == 0)
                break;
            offset += quint32(length) / 4;
        }
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_flush(m_connection);
        return std::pair{type, bytes};
    }

    // The first event that `matches`, others dropped; nothing once the
    // deadline has passed or the connection broke.
    XcbReply<xcb_generic_event_t> waitFor(const QDeadlineTimer &deadline,
                                          const std::function<bool(const xcb_generic_event_t *)> &matches)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                XcbReply<xcb_generic_event_t> owned(event);
                if (matches(event))
                    return owned;
            }
            if (xcb_connection_has_error(m_connection) || deadline.hasExpired())
                return nullptr;
            pollfd socket{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&socket, 1, int(qMin<qint64>(deadline.remainingTime(), 1000)));
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
};

QDeadlineTimer sooner(const QDeadlineTimer &a, const QDeadlineTimer &b)
{
    return a.deadline() < b.deadline() ? a : b;
}

} // namespace

TextInjectionClipboardSnapshot TextInjectionClipboardSnapshot::readNow(const QByteArray &display)
{
    TextInjectionClipboardSnapshot snapshot;
    const QDeadlineTimer whole(totalTimeoutMs);
    SelectionReader reader(display);
    if (!reader.isOpen()) {
        snapshot.complete = false;
        return snapshot;
    }
    if (reader.owner() == XCB_WINDOW_NONE)
        return snapshot;
    const SelectionReader::Conversion targets = reader.convert(reader.targetsAtom(), sooner(QDeadlineTimer(answerTimeoutMs), whole));
    if (targets.answer == SelectionReader::Answer::none) {
        snapshot.complete = false;
        return snapshot;
    }
    if (targets.answer == SelectionReader::Answer::refused || targets.bytes.size() % 4 != 0)
        return snapshot;

    QList<QPair<QByteArray, xcb_atom_t>> offered;
    const auto *atoms = reinterpret_cast<const xcb_atom_t *>(targets.bytes.constData());
    for (qsizetype i = 0; i < targets.bytes.size() / 4; ++i) {
        if (atoms[i] == XCB_ATOM_NONE)
            continue;
        const QByteArray name = atoms[i] == XCB_ATOM_STRING ? QByteArray("STRING") : reader.atomName(atoms[i]);
        if (!name.isEmpty() && std::find(std::begin(notData), std::end(notData), name) == std::end(notData))
            offered.append({name, atoms[i]});
    }
    const auto fetch = [&](xcb_atom_t target) -> std::optional<QByteArray> {
        const SelectionReader::Conversion answer =
            reader.convert(target, sooner(QDeadlineTimer(answerTimeoutMs), whole));
        if (answer.answer == SelectionReader::Answer::none)
            snapshot.complete = false;
        if (answer.answer != SelectionReader::Answer::data)
            return std::nullopt;
        return answer.bytes;
    };

    // The text once, in UTF-8.
    for (const char *name : textTargets) {
        const auto it = std::find_if(offered.cbegin(), offered.cend(), [&](const auto &entry) { return entry.first == name; });
        if (it == offered.cend() || !snapshot.complete)
            continue;
        if (const std::optional<QByteArray> bytes = fetch(it->second)) {
            const bool latin1 = qstrcmp(name, "STRING") == 0;
            snapshot.entries.append({QStringLiteral("text/plain"),
                                     latin1 ? QString::fromLatin1(*bytes).toUtf8() : *bytes});
            break;
        }
    }
    for (const auto &[name, target] : std::as_const(offered)) {
        if (!snapshot.complete)
            break;
        if (name == compoundText
            || std::find(std::begin(textTargets), std::end(textTargets), name) != std::end(textTargets))
            continue;
        if (const std::optional<QByteArray> bytes = fetch(target)) {
            const QString type = QString::fromLatin1(name);
            snapshot.entries.append({type, *bytes});
            if (!snapshot.image.isValid() && type.startsWith(QLatin1String("image/"))) {
                const QImage image = QImage::fromData(*bytes);
                if (!image.isNull())
                    snapshot.image = image;
            }
        }
    }
    return snapshot;
}
