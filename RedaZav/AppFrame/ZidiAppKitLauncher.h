#pragma once

#include "RedaZav/AppFrame/ZidiAppMenuController.h"
#include "RedaZav/AppFrame/ZidiApplicationDelegate.h"

#include <memory>

class ZidiSingleInstance;

// Starts an application of the suite: keeps the delegate and the menu
// controller for the whole run and runs the event loop. A quit always ends
// the loop (no window can veto it); the delegate is released then.
//
// Typical main():
//     QApplication app(argc, argv);
//     ZidiSingleInstance instance(u"VozoZodod"_s);
//     switch (instance.start(app.arguments().mid(1))) { forwarded: return 0; failed: return 1; ... }
//     return ZidiAppKitLauncher::run(std::make_shared<MyDelegate>(), configuration, &instance);
class ZidiAppKitLauncher
{
public:
    ZidiAppKitLauncher() = delete;

    // Needs the QApplication. The delegate hears finished launching once the
    // loop runs (then the queued URLs and reopen requests of
    // `singleInstance`, which may be null), and will terminate on
    // aboutToQuit. Returns the loop's exit code.
    static int run(std::shared_ptr<ZidiApplicationDelegate> delegate, ZidiMenuConfiguration configuration,
                   ZidiSingleInstance *singleInstance = nullptr);

    // What run() keeps; null before and after run().
    static ZidiApplicationDelegate *delegate();
    static ZidiAppMenuController *menuController();

    // Whether any of the application's normal windows or dialogs is shown.
    static bool hasVisibleWindows();

private:
    static std::shared_ptr<ZidiApplicationDelegate> s_strongDelegate;
    static ZidiAppMenuController *s_strongMenuController;
};
