#pragma once

#include "VozoZodod/Shell/RunningElsewhereNotice.h"
#include "RedaZav/AppFrame/ZidiAppMenuController.h"

#include <memory>

class VozoZododAppDelegate;

// The process entry: one running copy per data folder (a later launch in
// the same session forwards its links, one in another session is refused),
// the delegate, the "VozoZodod" menu and the launcher's event loop.
class VozoZododMain
{
public:
    VozoZododMain() = delete;

    // The exit status of a copy refused because another one runs elsewhere.
    static constexpr int exitRefused = 3;

    static int main(int argc, char *argv[]);
    // Developer diagnostics on standard error: warnings and above. Rules in
    // QT_LOGGING_RULES (e.g. "vozozodod.*.debug=true") still win over these.
    static void installLoggingRules();
    // The launcher's menus; every closure reaches the model through `delegate`.
    static ZidiMenuConfiguration menuConfiguration(const std::shared_ptr<VozoZododAppDelegate> &delegate);

private:
    // Says that the app runs in another session; once the user closes the
    // notice, the event loop ends with exitRefused. A copy told while it
    // runs stops dictating and recording first.
    static void tellRunningElsewhere(RunningElsewhereNotice::Moment moment);
    // The notice in an event loop of its own; returns exitRefused.
    static int refuseSecondCopy();
};
