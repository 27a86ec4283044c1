#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QList>
#include <QString>

#include <optional>

// What the app keeps on disk whose last save did not get there, and the one
// sentence that tells the user so in the interface language, naming all of
// it: "The dictation history and the dictionary could not be saved to disk.
// Trying again…". A plain value; the view model keeps one for the history,
// the dictionary, the settings and the stored meetings, and the recording
// meeting's own file words its failure with the same sentence.
class UnsavedData
{
public:
    enum class Kind : unsigned char { history, dictionary, settings, meeting };

    // The outcome of a save of `kind`; true when that changed what is unsaved.
    bool note(Kind kind, bool saved);
    bool contains(Kind kind) const;
    bool isEmpty() const { return m_kinds == 0; }
    // What is unsaved, in the order the sentence names it.
    QList<Kind> kinds() const;
    // Nothing when everything is saved.
    std::optional<QString> message(ZidiLanguage language) const;
    // The sentence for `kinds` (at least one).
    static QString message(const QList<Kind> &kinds, ZidiLanguage language);
    // For the log: "the dictation history", ….
    static QString logName(Kind kind);

private:
    unsigned m_kinds = 0;
};
