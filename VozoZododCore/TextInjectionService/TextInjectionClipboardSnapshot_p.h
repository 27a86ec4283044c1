#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QMimeData;

// What the clipboard held before a paste, to put back after it: its text
// in the owner's own UTF-8 bytes, one image in a lossless form where the
// owner offers one (the bytes as given, and the picture for readers inside
// this program), and the owner's other types where they cost little.
//
// The owner is another program (or this one) that answers over the display
// server, and may have stopped answering (stopped, or hung on a disk or a
// network share): it is read on a worker thread, over a connection of its
// own, and each answer is awaited `answerTimeoutMs`, or while the owner's
// process is seen working on it (its processor time grows) up to
// `workingAnswerTimeoutMs` (a transfer in pieces is an answer going on:
// each piece gets that long again). An owner that keeps answering is read
// to the end of the text and the image however large they are; the other types are read only while `othersTimeoutMs`
// lasts, and the owner's other forms of the text and the image (lossy,
// redundant, often far larger) not at all. The GUI thread never waits on it
// (through Qt's clipboard it would, for many seconds per type).
struct TextInjectionClipboardSnapshot
{
    static constexpr int answerTimeoutMs = 2000;
    static constexpr int workingAnswerTimeoutMs = 10000;
    static constexpr int othersTimeoutMs = 500;

    QList<QPair<QString, QByteArray>> entries;
    QVariant image;
    // False when the owner stopped answering before its text and image were
    // read (or the display could not be reached): what is here is not what
    // it held.
    bool complete = true;

    bool isEmpty() const { return entries.isEmpty() && !image.isValid(); }
    // The content for the clipboard again; nullptr when empty.
    QMimeData *toMimeData() const;

    // Reads the CLIPBOARD selection of `display` (the application's display)
    // on a worker thread. The future finishes once everything was read or
    // the owner stopped answering; an empty clipboard is an empty complete
    // snapshot, a display that can't be reached an empty incomplete one.
    static QFuture<TextInjectionClipboardSnapshot> read(const QByteArray &display);

    // The reading itself; any thread, blocks while the owner answers.
    static TextInjectionClipboardSnapshot readNow(const QByteArray &display);
};
