#pragma once

#include "RedaZav/AppFrame/ZidiApplicationDelegate.h"

#include <QObject>

// A ready-made delegate for suite applications with small start-up needs:
// logs the launch, brings the main window forward shortly after, and on a
// reopen with nothing visible announces zidiReopenStudioWindow for whoever
// owns that window. GUI thread only.
class ZidiAppActivationDelegate : public QObject, public ZidiApplicationDelegate
{
    Q_OBJECT

public:
    explicit ZidiAppActivationDelegate(QObject *parent = nullptr);

    // The in-process notice's name.
    static QString reopenStudioWindowName() { return QStringLiteral("com.zezuvaded.reopenStudioWindow"); }
    // Where the notice is announced (one object for the process).
    static ZidiAppActivationDelegate *notificationCenter();

    void applicationDidFinishLaunching() override;
    // Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

    // Restores and raises the first normal window or dialog (not a tool
    // window, popup or panel); nothing when there is none.
    static void bringStudioWindowToFront();

Q_SIGNALS:
    void zidiReopenStudioWindow();
};
