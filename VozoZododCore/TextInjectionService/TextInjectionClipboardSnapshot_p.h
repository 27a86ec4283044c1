#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QMimeData;

// What the clipboard held before a paste, to put back after it: every type
// its owner offered, as bytes, and the image among them for readers inside
// this program.
//
// The owner is another program (or this one) that answers over the display
// server, and may have stopped answering (stopped, or hung on a disk or a
// network share): it is read on a worker thread, over a connection of its
// own, and each answer is awaited at most `answerTimeoutMs`, the whole at
// most `totalTimeoutMs`. The GUI thread never waits on it (through Qt's
// clipboard it would, for many seconds per type).
struct TextInjectionClipboardSnapshot
{
    static constexpr int answerTimeoutMs = 2000;
    static constexpr int totalTimeoutMs = 5000;

    QList<QPair<QString, QByteArray>> entries;
    QVariant image;
    // False when the owner did not answer in time: what is here is not all
    // it held, or nothing of it.
    bool complete = true;

    bool isEmpty() const { return entries.isEmpty() && !image.isValid(); }
    // The content for the clipboard again; nullptr when empty.
    QMimeData *toMimeData() const;

    // Reads the CLIPBOARD selection of `display` (the application's display)
    // on a worker thread. The future finishes once everything was read or
    // the bounds have passed; an empty clipboard is an empty complete
    // snapshot, a display that can't be reached an empty incomplete one.
    static QFuture<TextInjectionClipboardSnapshot> read(const QByteArray &display);

    // The reading itself; any thread, blocks up to totalTimeoutMs.
    static TextInjectionClipboardSnapshot readNow(const QByteArray &display);
};
