#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandKind.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandResult.h"

#include <QString>

#include <functional>
#include <optional>

class ZidiSuiteCommandBus;

// The two ways the suite views' buttons reach a sibling app.
//
// Command file (buttons that open something in the sibling): the command goes into the bus's command file for the target (the
// bus's one writer), then a running target is woken by its notification (and
// brought to the front when asked), an installed one is started and finds
// the file on start-up. The command carries fixed values only: no text of
// the user's reaches the sibling. GUI thread.
namespace ZidiSuiteActionRoutes {

enum class Outcome {
    sent,
    // Neither running nor installed: nothing written.
    notInstalled,
    // The command file could not be written.
    sendFailed,
    // Written, but the installed app could not be started.
    startFailed,
};

// Delivers `kind` from `from` to `to`; failures are written to the sender's
// log.
Outcome sendCommandFile(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to, bool bringToFront,
             const ZidiSuiteCommandBus &bus);
Outcome sendCommandFile(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to, bool bringToFront);

// What a failed outcome tells the user ("ZidiRAM is not installed", "Failed
// to send command to ZidiRAM.", "Could not start ZidiRAM"); nothing for `sent`.
std::optional<QString> failureText(Outcome outcome, ZidiSuiteApp to, ZidiLanguage language);

// Headless command (no window): ZidiSuiteCommandBus::execute with no target
// process, name or payload, no launch, no front, 45 s; `completion` runs on
// the GUI thread with the result, held by the application object, so it
// runs even when the view that started it is gone.
void runHeadless(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to,
                 std::function<void(const ZidiSuiteCommandResult &)> completion);

} // namespace ZidiSuiteActionRoutes
