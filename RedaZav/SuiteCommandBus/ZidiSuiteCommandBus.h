#pragma once

#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandEnvelope.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandResult.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteNotifications.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Moves a command from one app of the suite to another without a server: the
// sender writes the envelope as "<target raw lower>-cmd.json" into the shared
// commands folder and posts "com.zezuvaded.suite.command.<target raw lower>";
// the target, listening for its own name, claims the file, checks it and
// hands it to its handler. At most one command per target is pending; a
// newer one replaces it. Commands that need no window may instead run as the
// target's command-line tool (ZidiSuiteCLIBridge).
//
// Only this user's files count: files 0600 in a 0700 folder, read without
// following links, refused when another user owns them or when they are over
// 64 KiB. The bus holds only its folder; one instance may be shared by all
// threads. Listening and handlers belong to the GUI thread.
class ZidiSuiteCommandBus
{
public:
    using Handler = std::function<void(const ZidiSuiteCommandEnvelope &)>;

    // Commands may be this far from the receiver's clock, either way.
    static constexpr double listenerMaxAgeSeconds = 25.0;
    // Largest command file that is read at all.
    static constexpr qint64 maximumCommandBytes = 64 * 1024;

    // Without a base: $XDG_DATA_HOME/ZezuvadEd/SuiteTelemetry/Commands;
    // with one: base + "/Commands". Creates nothing.
    explicit ZidiSuiteCommandBus(const std::optional<QString> &baseDirectory = std::nullopt);

    // The process-wide bus, made on first use.
    static ZidiSuiteCommandBus &shared();

    QString commandsDirectory() const { return m_commandsDirectory; }
    QString commandFilePath(ZidiSuiteApp app) const;
    static QString notificationName(ZidiSuiteApp target);

    // Writes the envelope's file for its target, replacing a pending one.
    bool enqueue(const ZidiSuiteCommandEnvelope &envelope) const;
    // The pending command for `app` when it is addressed to `app` and its
    // timestamp lies within maxAgeSeconds of `now`; the file stays.
    std::optional<ZidiSuiteCommandEnvelope> peekPendingCommand(ZidiSuiteApp app, const QDateTime &now,
                                                               double maxAgeSeconds) const;
    // The same, and the file is gone afterwards whatever it held. The file is
    // claimed by a rename first, so a newer command written meanwhile stays
    // for the next consume.
    std::optional<ZidiSuiteCommandEnvelope> consumePendingCommand(ZidiSuiteApp app, const QDateTime &now,
                                                                  double maxAgeSeconds) const;

    // Calls `handler` on the GUI thread with each command consumed for `app`:
    // on every notification of its name, and once 0.35 s after starting (a
    // command written before the app ran). Keep the observer to keep
    // listening; destroy it to stop. Call on the GUI thread.
    std::unique_ptr<ZidiSuiteNotificationObserver> startListening(ZidiSuiteApp app, Handler handler) const;
    // Calls `handler` on the GUI thread whenever `app` announces a data change.
    std::unique_ptr<ZidiSuiteNotificationObserver> observeDataChanged(ZidiSuiteApp app,
                                                                      std::function<void()> handler) const;

    // Delivers a command by the kind's style and reports how (see the .cpp for
    // the decision and the results). Runs on a worker thread; the future
    // always gets a result. A targetPID below 2 is refused.
    QFuture<ZidiSuiteCommandResult> execute(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to,
                                            std::optional<qint32> targetPID, std::optional<QString> targetName,
                                            std::optional<QString> payload, bool launchIfNeeded, bool bringToFront,
                                            QStringList extraCLISearchDirectories, double timeoutSeconds) const;
    // The blocking form of execute, for worker threads.
    ZidiSuiteCommandResult executeNow(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to,
                                      std::optional<qint32> targetPID, std::optional<QString> targetName,
                                      std::optional<QString> payload, bool launchIfNeeded, bool bringToFront,
                                      const QStringList &extraCLISearchDirectories, double timeoutSeconds) const;
    // Like execute, answering at once: true where execute would deliver. A
    // command-line run is started in the background with a 45 s limit.
    bool send(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to, std::optional<qint32> targetPID,
              std::optional<QString> targetName, std::optional<QString> payload, bool launchIfNeeded,
              bool bringToFront) const;

private:
    std::optional<ZidiSuiteCommandEnvelope> takePending(ZidiSuiteApp app, const QDateTime &now,
                                                        double maxAgeSeconds, bool consume) const;
    ZidiSuiteCommandEnvelope makeEnvelope(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to,
                                          std::optional<qint32> targetPID, std::optional<QString> targetName,
                                          std::optional<QString> payload) const;
    // Enqueue and notify a running target; launch it when asked and possible.
    std::optional<ZidiSuiteCommandTransport> deliverToWindow(const ZidiSuiteCommandEnvelope &envelope,
                                                             bool launchIfNeeded, bool front) const;

    QString m_commandsDirectory;
};
