#include "TextInjectionClipboardSnapshot_p.h"

#include "RedaZav/Process/ZidiProcessIdentity.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImageReader>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include <poll.h>
#include <sys/uio.h>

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
// The text, under the names X programs give it, in the order it is taken:
// the first one the owner gives is kept as "text/plain" (in UTF-8, which Qt
// offers again under all of these names). The others, and any other
// "text/plain;charset=..." form, are the same text converted (GTK's bare
// "text/plain" is ASCII with escapes and CRLF line ends, and slow to make
// of a long text): never read beside it.
const char *const textTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain"};
const char *const compoundText = "COMPOUND_TEXT";

bool isTextForm(const QByteArray &name)
{
    return name == compoundText || name.startsWith("text/plain;charset=")
        || std::find(std::begin(textTargets), std::end(textTargets), name) != std::end(textTargets);
}

// How an image type is taken: the lowest first. A lossless form gives the
// same pixels; toolkits offer every other form they can write of the same
// picture, some lossy, some many times larger (an XPM of a photo).
int imageRank(const QByteArray &name)
{
    static const char *const lossless[] = {"image/bmp", "image/x-bmp", "image/tiff", "image/x-portable-pixmap",
                                           "image/ppm"};
    static const char *const lossyOrLarge[] = {"image/jpeg", "image/jpg", "image/pjpeg", "image/webp", "image/gif",
                                               "image/x-xpixmap", "image/xpm", "image/x-xbitmap", "image/xbm",
                                               "image/x-portable-bitmap", "image/pbm", "image/x-portable-graymap",
                                               "image/pgm", "image/vnd.wap.wbmp", "image/wbmp"};
    if (name == "image/png")
        return 0;
    if (std::find(std::begin(lossless), std::end(lossless), name) != std::end(lossless))
        return 1;
    if (std::find(std::begin(lossyOrLarge), std::end(lossyOrLarge), name) != std::end(lossyOrLarge))
        return 3;
    return 2;
}

// The extension that names the process of a local client.
xcb_extension_t resourceExtension = {"X-Resource", 0};

// One selection conversion after another on a connection of its own, each
// awaited until its deadline; a change of the selection's owner meanwhile
// (a copy the user made) ends the wait, when asked to.
class SelectionReader
{
public:
    SelectionReader(const QByteArray &display, TextInjectionClipboardSnapshot::Selection selection)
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
        m_selection = selection == TextInjectionClipboardSnapshot::Selection::primary ? xcb_atom_t(XCB_ATOM_PRIMARY)
                                                                                      : atom("CLIPBOARD");
        m_property = atom("VOZOZODOD_PREVIOUS_CLIPBOARD");
        m_incr = atom("INCR");
        m_targets = atom("TARGETS");
        watchOwnerChanges();
    }
    ~SelectionReader() { xcb_disconnect(m_connection); }

    xcb_atom_t targetsAtom() const { return m_targets; }

    bool isOpen() const { return m_window != XCB_WINDOW_NONE && !xcb_connection_has_error(m_connection); }

    xcb_window_t owner()
    {
        XcbReply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    }

    // The owner's process, when the server can tell it (a client on this
    // machine): whether it stopped is then seen in /proc.
    void watchOwnerProcess(xcb_window_t owner)
    {
        m_ownerProcess.reset();
        if (const std::optional<qint64> pid = clientProcess(owner))
            m_ownerProcess = ZidiProcessIdentity{*pid, ZidiProcessIdentity::startTicksOf(*pid)};
    }

    // Whether the selection has had another owner (or the same one took it
    // again) since the last call; a wait for an answer ends on such a
    // change while `stopOnOwnerChange` holds.
    bool takeOwnerChange() { return std::exchange(m_ownerChanged, false); }
    void stopOnOwnerChange(bool stop) { m_stopOnOwnerChange = stop; }
    // The last answer not given was awaited to the longest wait while the
    // owner's process went on (neither stopped nor ended).
    bool ownerWasStillWorking() const { return m_stillWorking; }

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
    // (in whole) in time, or not before `limit`. Each answer, and each
    // piece of a transfer in pieces, is awaited `answerMs`, and up to
    // `workingAnswerMs` while the owner's process goes on.
    Conversion convert(xcb_atom_t target, int answerMs, int workingAnswerMs,
                       const QDeadlineTimer &limit = QDeadlineTimer::Forever)
    {
        Conversion result;
        m_stillWorking = false;
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(m_connection, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        XcbReply<xcb_generic_event_t> event = awaitAnswer(answerMs, workingAnswerMs, limit, [&](const xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
            return notify->requestor == m_window && notify->selection == m_selection && notify->target == target;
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
        // until an empty one. An owner still sending is still answering.
        QByteArray bytes;
        for (;;) {
            if (!awaitAnswer(answerMs, workingAnswerMs, limit, [&](const xcb_generic_event_t *e) {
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
    using Matcher = std::function<bool(const xcb_generic_event_t *)>;

    // The first event that `matches`, within `answerMs`; an owner whose
    // process still goes on (making a large answer, or held up by a busy
    // machine, a disk or the display server as it sends) is awaited on, up
    // to `workingAnswerMs`. Nothing after that, once its process stopped or
    // ended, or once `limit` has passed. How much processor time the owner
    // gets tells nothing here: on a loaded machine a working owner may get
    // none for seconds.
    XcbReply<xcb_generic_event_t> awaitAnswer(int answerMs, int workingAnswerMs, const QDeadlineTimer &limit,
                                              const Matcher &matches)
    {
        const QDeadlineTimer longest(workingAnswerMs);
        for (;;) {
            const QDeadlineTimer answer(answerMs);
            const QDeadlineTimer deadline = std::min({limit, longest, answer},
                                                     [](const QDeadlineTimer &a, const QDeadlineTimer &b) {
                                                         return a.deadline() < b.deadline();
                                                     });
            if (XcbReply<xcb_generic_event_t> event = waitFor(deadline, matches))
                return event;
            if (limit.hasExpired() || xcb_connection_has_error(m_connection) || (m_ownerChanged && m_stopOnOwnerChange))
                return nullptr;
            if (!ownerGoesOn())
                return nullptr;
            if (longest.hasExpired()) {
                m_stillWorking = true;
                return nullptr;
            }
        }
    }

    // The owner's process is there and not stopped. An owner whose process
    // can't be told (no X-Resource extension, a client on another machine)
    // is not waited on past one answer's wait.
    bool ownerGoesOn() const { return m_ownerProcess && m_ownerProcess->isRunning() && !m_ownerProcess->isStopped(); }

    // The process of the client that made `window`, through the X-Resource
    // extension's client ids (local clients only); nothing where the server
    // has no such extension or the client is elsewhere.
    std::optional<qint64> clientProcess(xcb_window_t window)
    {
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &resourceExtension);
        if (!extension || !extension->present || window == XCB_WINDOW_NONE)
            return std::nullopt;
        // QueryClientIds: one spec, the client of the window, its local process id.
        constexpr quint8 queryClientIds = 4;
        constexpr quint32 localClientPid = 2;
        quint32 request[4] = {0, 1, window, localClientPid};
        iovec parts[3];
        parts[2].iov_base = request;
        parts[2].iov_len = sizeof request;
        const xcb_protocol_request_t protocol = {1, &resourceExtension, queryClientIds, 0};
        const unsigned int sequence = xcb_send_request(m_connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
        xcb_generic_error_t *error = nullptr;
        XcbReply<quint8> reply(static_cast<quint8 *>(xcb_wait_for_reply(m_connection, sequence, &error)));
        std::free(error);
        if (!reply)
            return std::nullopt;
        // A 32-byte head (its length in words after it, the number of ids),
        // then each id: client, mask, the length of its values in bytes, values.
        const auto word = [&](qsizetype offset) {
            quint32 value = 0;
            std::memcpy(&value, reply.get() + offset, sizeof value);
            return value;
        };
        const qsizetype size = 32 + qsizetype(word(4)) * 4;
        if (word(8) < 1 || size < 32 + 16 || word(32 + 4) != localClientPid || word(32 + 8) < 4)
            return std::nullopt;
        return qint64(word(32 + 12));
    }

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

    // Word of every change of the selection's owner, through the XFixes
    // extension (which every server of today has; without it, none).
    void watchOwnerChanges()
    {
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        if (!extension || !extension->present)
            return;
        // The extension answers only a client that has said which version it speaks.
        XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        if (!version)
            return;
        m_ownerChangeEvent = quint8(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_xfixes_select_selection_input(m_connection, m_window, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }

    // The first event that `matches`, others dropped; nothing once the
    // deadline has passed or the connection broke, nor once the selection
    // changed owner while that ends the wait.
    XcbReply<xcb_generic_event_t> waitFor(const QDeadlineTimer &deadline, const Matcher &matches)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                XcbReply<xcb_generic_event_t> owned(event);
                if (m_ownerChangeEvent && event->response_type == m_ownerChangeEvent
                    && reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event)->selection == m_selection)
                    m_ownerChanged = true;
                else if (matches(event))
                    return owned;
            }
            if (m_ownerChanged && m_stopOnOwnerChange)
                return nullptr;
            if (xcb_connection_has_error(m_connection) || deadline.hasExpired())
                return nullptr;
            pollfd socket{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&socket, 1, int(qMin<qint64>(deadline.remainingTime(), 1000)));
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    std::optional<ZidiProcessIdentity> m_ownerProcess;
    quint8 m_ownerChangeEvent = 0;
    bool m_ownerChanged = false;
    bool m_stopOnOwnerChange = true;
    bool m_stillWorking = false;
};

// A picture's bytes in a form Qt reads (its header looked at, not decoded).
bool isReadablePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid();
}

} // namespace

namespace {

// What the selection's owner holds now, as the snapshot says.
TextInjectionClipboardSnapshot readOwner(SelectionReader &reader)
{
    using Snapshot = TextInjectionClipboardSnapshot;
    Snapshot snapshot;
    const xcb_window_t owner = reader.owner();
    snapshot.owner = owner;
    if (owner == XCB_WINDOW_NONE)
        return snapshot;
    reader.watchOwnerProcess(owner);
    const auto lost = [&reader] {
        return reader.ownerWasStillWorking() ? Snapshot::Loss::tooSlow : Snapshot::Loss::notAnswering;
    };
    const SelectionReader::Conversion targets =
        reader.convert(reader.targetsAtom(), Snapshot::answerTimeoutMs, Snapshot::workingAnswerTimeoutMs);
    if (targets.answer == SelectionReader::Answer::none) {
        snapshot.loss = lost();
        return snapshot;
    }

    QList<QPair<QByteArray, xcb_atom_t>> offered;
    if (targets.answer == SelectionReader::Answer::data && targets.bytes.size() % 4 == 0) {
        const auto *atoms = reinterpret_cast<const xcb_atom_t *>(targets.bytes.constData());
        for (qsizetype i = 0; i < targets.bytes.size() / 4; ++i) {
            if (atoms[i] == XCB_ATOM_NONE)
                continue;
            const QByteArray name = atoms[i] == XCB_ATOM_STRING ? QByteArray("STRING") : reader.atomName(atoms[i]);
            if (!name.isEmpty() && std::find(std::begin(notData), std::end(notData), name) == std::end(notData)
                && std::none_of(offered.cbegin(), offered.cend(), [&](const auto &entry) { return entry.first == name; }))
                offered.append({name, atoms[i]});
        }
    } else {
        // An owner that does not list its types (older X programs) may
        // still give its text when asked.
        offered = {{"UTF8_STRING", reader.atom("UTF8_STRING")}, {"STRING", XCB_ATOM_STRING}};
    }
    const auto fetch = [&](xcb_atom_t target, const QDeadlineTimer &limit) {
        const SelectionReader::Conversion answer =
            reader.convert(target, Snapshot::answerTimeoutMs, Snapshot::workingAnswerTimeoutMs, limit);
        if (answer.answer == SelectionReader::Answer::none && limit.isForever())
            snapshot.loss = lost();
        return answer;
    };
    const auto find = [&](const QByteArray &name) {
        return std::find_if(offered.cbegin(), offered.cend(), [&](const auto &entry) { return entry.first == name; });
    };

    // The text once, in UTF-8: the owner's own bytes.
    for (const char *name : textTargets) {
        const auto it = find(name);
        if (it == offered.cend())
            continue;
        const SelectionReader::Conversion answer = fetch(it->second, QDeadlineTimer::Forever);
        if (!snapshot.complete())
            return snapshot;
        // Asked for TEXT, an owner may answer in another encoding.
        if (answer.answer != SelectionReader::Answer::data || answer.type == reader.atom(compoundText))
            continue;
        snapshot.entries.append({QStringLiteral("text/plain"), answer.type == XCB_ATOM_STRING
                                                                   ? QString::fromLatin1(answer.bytes).toUtf8()
                                                                   : answer.bytes});
        break;
    }

    // One image, lossless where offered; the owner's other forms of it are
    // not offered again (a program that wants another makes it itself).
    QList<QPair<QByteArray, xcb_atom_t>> images;
    std::copy_if(offered.cbegin(), offered.cend(), std::back_inserter(images),
                 [](const auto &entry) { return entry.first.startsWith("image/"); });
    std::stable_sort(images.begin(), images.end(),
                     [](const auto &a, const auto &b) { return imageRank(a.first) < imageRank(b.first); });
    for (const auto &[name, target] : std::as_const(images)) {
        const SelectionReader::Conversion answer = fetch(target, QDeadlineTimer::Forever);
        if (!snapshot.complete())
            return snapshot;
        if (answer.answer != SelectionReader::Answer::data)
            continue;
        snapshot.entries.append({QString::fromLatin1(name), answer.bytes});
        if (isReadablePicture(answer.bytes)) {
            snapshot.imageType = QString::fromLatin1(name);
            break;
        }
    }

    // The rest where it costs little: an owner slow to make them (or that
    // stops answering now) has given what matters already.
    const QDeadlineTimer others(Snapshot::othersTimeoutMs);
    for (const auto &[name, target] : std::as_const(offered)) {
        if (isTextForm(name) || name.startsWith("image/"))
            continue;
        const SelectionReader::Conversion answer = fetch(target, others);
        if (answer.answer == SelectionReader::Answer::none)
            break;
        if (answer.answer == SelectionReader::Answer::data)
            snapshot.entries.append({QString::fromLatin1(name), answer.bytes});
    }
    return snapshot;
}

} // namespace

TextInjectionClipboardSnapshot TextInjectionClipboardSnapshot::readNow(const QByteArray &display, Selection selection)
{
    SelectionReader reader(display, selection);
    if (!reader.isOpen()) {
        TextInjectionClipboardSnapshot snapshot;
        snapshot.loss = Loss::notAnswering;
        return snapshot;
    }
    // A copy made meanwhile is the user's newest: the older content is
    // dropped and the new owner read from the start. A selection that keeps
    // changing is read to the end the last time round.
    for (int round = 1;; ++round) {
        reader.stopOnOwnerChange(round < newerCopyRounds);
        TextInjectionClipboardSnapshot snapshot = readOwner(reader);
        if (!reader.takeOwnerChange() || round == newerCopyRounds)
            return snapshot;
    }
}
