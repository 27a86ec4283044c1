#pragma once

#include <QSocketNotifier>
#include <QtGlobal>

#include <deque>
#include <memory>

struct xcb_connection_t;

// Which windows of other programs were closed since they were noted, over an
// X connection of its own that asks to hear of each noted window's end (a
// mask of this connection's own: the window's program and Qt's connection
// see nothing of it). A note stands for the window as it was then: once that
// window is closed, its note says so also when the server has given its id
// to a new window since (it does, to a program started later), and whatever
// a property (the active window a window manager may leave behind) still
// names. The server's words are read as they come. GUI thread only.
class TextInjectionWindowWatch final
{
public:
    // Nothing when the display can't be reached.
    static std::unique_ptr<TextInjectionWindowWatch> open();
    ~TextInjectionWindowWatch();

    // A note of `window` as it is now: the one it has already when it was
    // noted before and is not closed since, else a new one (closed at once
    // when no such window exists).
    quint64 note(quint32 window);
    // Whether the window of that note was closed since; everything the
    // server has sent up to now is read first. A note let go (see
    // maxNotes) counts as closed: nothing is known of it.
    bool wasClosed(quint64 note);

    // How many notes are kept (the one noted least recently is let go first).
    static constexpr std::size_t maxNotes = 32;

private:
    explicit TextInjectionWindowWatch(xcb_connection_t *connection);
    // Once the server has answered, every word it sent before is read.
    void readAll();
    void readEvents();

    struct Note
    {
        quint64 serial = 0;
        quint32 window = 0;
        bool closed = false;
    };
    xcb_connection_t *m_connection = nullptr;
    std::deque<Note> m_notes;
    quint64 m_lastSerial = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
