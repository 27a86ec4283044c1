#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

// The keys of one paste or one typed text, synthesised through XTest on a connection of their
// own, so that the input extension's raw key events (every key pressed or
// let go, from any device, whoever has the focus) come back on it in order
// with the answers to its own questions.
//
// Modifiers the user holds (Super and Alt kept down to press the shortcut
// again) would turn the paste key into another shortcut: they are let go
// for it, on the device that holds them, and afterwards put back only while
// the user still holds them. A release by the user at any moment (before,
// during or after the paste) leaves the key up, and afterwards the server
// has down exactly what the user holds: every key event of the user's seen
// meanwhile counts, told from ours by the request that made ours, so this
// holds also when the user's keys come through XTest too. Nothing of ours is
// left down on any device. GUI thread only; a paste is a few round trips.
class TextInjectionPasteKeys
{
public:
    // Nothing when the display can't be reached or lacks XTest or version 2
    // of the input extension.
    static std::unique_ptr<TextInjectionPasteKeys> open();
    ~TextInjectionPasteKeys();
    TextInjectionPasteKeys(const TextInjectionPasteKeys &) = delete;
    TextInjectionPasteKeys &operator=(const TextInjectionPasteKeys &) = delete;

    // Keycodes pressed in order (modifiers first, the key last) and let go
    // in reverse.
    using Chord = std::vector<quint8>;
    // Sends the chords one after the other to the window with the focus,
    // with the user's held modifiers set aside around them all; false when
    // the server did not answer.
    bool send(const std::vector<Chord> &chords);

    // Requests on it are carried out in order with the keys: a change of
    // the keyboard map made here comes before them.
    xcb_connection_t *connection() const { return m_connection; }
    quint32 root() const { return m_root; }

private:
    TextInjectionPasteKeys(xcb_connection_t *connection, quint32 root, quint8 inputOpcode, quint8 inputFirstEvent);

    // One key event this program asked for, known by the request's number.
    struct Sent
    {
        unsigned int sequence = 0;
        bool press = false;
        quint8 keycode = 0;
        bool seen = false;
    };
    // 0: the XTest keyboard.
    void fake(bool press, quint8 keycode, quint16 device);
    void selectRawKeys(bool on);
    // The slave keyboards that have each of `keycodes` down.
    std::map<quint8, std::vector<quint16>> devicesHolding(const std::vector<quint8> &keycodes);
    // Takes the raw key events the server sent after the request numbered
    // `since` and before the one numbered `before` (whose answer is in):
    // a press or release of one of `userHolds`' keys that is not ours says
    // whether the user holds it now.
    void takeUsersKeys(unsigned int since, unsigned int before, std::map<quint8, bool> &userHolds);

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint8 m_inputOpcode = 0;
    quint8 m_inputFirstEvent = 0;
    std::vector<Sent> m_sent;
    // Read while waiting for an answer, sent after it: for the next look.
    std::deque<xcb_generic_event_t *> m_later;
};
