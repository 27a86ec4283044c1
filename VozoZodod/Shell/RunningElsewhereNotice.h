#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

class QMessageBox;

// What a copy of the app says before it ends when another copy already keeps
// the user's data folder: one started in another login session (its own
// session bus) or where no session bus is set, which the same-session
// forward cannot reach.
class RunningElsewhereNotice
{
public:
    RunningElsewhereNotice() = delete;

    enum class Moment {
        // Refused before it loaded anything.
        atLaunch,
        // Told while it ran without the folder: what it dictated or recorded
        // since could not be kept.
        whileRunning,
        // As whileRunning, but the meetings it recorded meanwhile wait
        // beside their recordings for the next launch that holds the folder.
        whileRunningMeetingsWait,
        // Took the folder back after another copy had stored there while
        // this one could not (that copy may have ended since), and kept
        // nothing it made meanwhile (it made nothing, or adding it failed).
        afterAnotherCopy,
        // As afterAnotherCopy, but what it made meanwhile was added to the
        // other copy's lists.
        afterAnotherCopyOwnAdded,
        // As afterAnotherCopy, but its meetings wait beside their
        // recordings for the next launch.
        afterAnotherCopyMeetingsWait,
    };

    static QString headline(ZidiLanguage language, Moment moment = Moment::atLaunch);
    // Paragraphs with a blank line between them.
    static QString explanation(ZidiLanguage language, Moment moment = Moment::atLaunch);
    // A message window with both texts and one button, not shown yet; it
    // deletes itself when closed.
    static QMessageBox *make(ZidiLanguage language, Moment moment = Moment::atLaunch);
};
