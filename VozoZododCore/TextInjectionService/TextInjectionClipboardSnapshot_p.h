#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>

class QMimeData;

// What a selection (the clipboard, or the PRIMARY selection that a middle
// click and a terminal's Shift+Insert paste) held before a paste, to put
// back after it: its text in the owner's own UTF-8 bytes, one image in a
// lossless form where the owner offers one, and the owner's other types
// where they cost little; each as the bytes the owner gave.
//
// The owner is another program (or this one) that answers over the display
// server, and may have stopped answering (its process stopped, or gone): it
// is read on a worker thread, over a connection of its own, and each answer
// is awaited `answerTimeoutMs`, and while the owner's process goes on
// (neither stopped nor ended: working, or held up by a busy machine, a disk
// or the display server) up to `workingAnswerTimeoutMs` (a transfer in
// pieces is an answer going on: each piece gets that long again). An owner
// whose process can't be told is waited `answerTimeoutMs`. An owner that
// keeps answering is read to the end of the text and the image however
// large they are; the other types are read only while `othersTimeoutMs`
// lasts, and the owner's other forms of the text and the image (lossy,
// redundant, often far larger) not at all. The GUI thread never waits on it
// (through Qt's clipboard it would, for many seconds per type).
//
// A copy the user makes while the selection is read (another owner, or the
// same one again) is the newer: the read of the older content stops, and
// the new owner is read instead.
struct TextInjectionClipboardSnapshot
{
    static constexpr int answerTimeoutMs = 2000;
    static constexpr int workingAnswerTimeoutMs = 30000;
    static constexpr int othersTimeoutMs = 500;
    // How many times a read starts again on a newer copy before the last
    // one is read to its end whatever changes meanwhile.
    static constexpr int newerCopyRounds = 4;

    enum class Selection { clipboard, primary };
    // Why what the owner held is not all here.
    enum class Loss {
        none,
        // Stopped answering: its process stopped or ended (or the display
        // could not be reached).
        notAnswering,
        // Its process still going on (a large picture being encoded, a slow
        // transfer, a hang of its own) when the longest wait ran out.
        tooSlow,
    };

    // The window that owned the selection when it was read (none: no owner).
    quint32 owner = 0;
    // Type and bytes, in the order read.
    QList<QPair<QString, QByteArray>> entries;
    // The entry that is the picture; empty when none.
    QString imageType;
    Loss loss = Loss::none;

    // Everything of the text and the image is here: what comes back is what it held.
    bool complete() const { return loss == Loss::none; }
    bool isEmpty() const { return entries.isEmpty(); }
    // The content for the clipboard again, offering exactly the types read
    // and answering each with its bytes as read (no other form is made of
    // them, so no request makes this program convert a large picture);
    // readers inside this program also get the picture. nullptr when empty.
    QMimeData *toMimeData() const;

    // Reads `selection` of `display` (the application's display) on a
    // worker thread. The future finishes once everything was read or the
    // owner stopped answering; an empty selection is an empty complete
    // snapshot, a display that can't be reached an empty incomplete one.
    static QFuture<TextInjectionClipboardSnapshot> read(const QByteArray &display, Selection selection);

    // The reading itself; any thread, blocks while the owner answers.
    static TextInjectionClipboardSnapshot readNow(const QByteArray &display, Selection selection);
};
