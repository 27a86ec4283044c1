#pragma once

#include "RedaZav/AppFrame/ZidiAppMenuController.h"

#include <memory>

class VozoZododAppDelegate;

// The process entry: one running copy per session, the delegate, the
// "VozoZodod" menu and the launcher's event loop.
class VozoZododMain
{
public:
    VozoZododMain() = delete;

    static int main(int argc, char *argv[]);
    // Developer diagnostics on standard error: warnings and above. Rules in
    // QT_LOGGING_RULES (e.g. "vozozodod.*.debug=true") still win over these.
    static void installLoggingRules();
    // The launcher's menus; every closure reaches the model through `delegate`.
    static ZidiMenuConfiguration menuConfiguration(const std::shared_ptr<VozoZododAppDelegate> &delegate);
};
