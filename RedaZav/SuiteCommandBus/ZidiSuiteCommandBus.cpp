/*
 * Delivers a command either through the sibling app's command-line tool or as a file in a shared
 * folder followed by a notification. Both sending entry points refuse bad process ids, build one
 * envelope and branch on whether the kind is headless. Headless kinds try the tool first and fall
 * back to the file only for a running target, while the other kinds go through deliverToWindow,
 * which may start the app. On the receiving side, startListening turns wake-ups into consumes, and
 * takePending claims, reads, deletes and then checks the file. The file must be written before the
 * notification is posted, because the listener reads it as soon as it wakes.
 */
#include "ZidiSuiteCommandBus.h"

#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiOnPool.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCLIBridge.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cmath>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSuiteCommands, "vozozodod.suite.commands")

namespace {

// How long after listening starts the folder is checked once for a command
// written before this app ran.
constexpr int kStartupCheckDelayMs = 350;
// The limit of a command-line run that `send` starts and does not wait for.
constexpr double kSendToolTimeoutSeconds = 45.0;

// Tool runs block a thread for up to their timeout; they get threads of
// their own instead of starving the global pool.
QThreadPool &commandPool()
{
    // One pool for the whole process, made on the first call. Jobs from execute and tool runs
    // started by send share it, so long runs of one kind delay the other.
    static QThreadPool &pool = zidiLastingPool(8);
    return pool;
}

// The distance is absolute, so a sender's clock may run ahead as well as behind. With a limit of
// 25, a timestamp 10 s in the future gives 10.0 and passes, exactly 25.0 still passes, and 25.4 is
// refused.
bool withinAge(const QDateTime &timestamp, const QDateTime &now, double maxAgeSeconds)
{
    // Dividing by 1000.0 keeps the fraction; whole-number division would turn 25400 ms into 25 and
    // let it through a limit of 25.
    const double distance = std::fabs(double(now.msecsTo(timestamp)) / 1000.0);
    // A limit that is not a number accepts nothing.
    return distance <= maxAgeSeconds;
}

// Builds the results the bus makes itself, as opposed to those of a tool run. stderrText stays in
// fixed English, while the summary is chosen by zidiText from the English and Turkish forms.
ZidiSuiteCommandResult makeResult(bool succeeded, int exitCode, const QString &stderrText,
                                  ZidiSuiteCommandTransport transport, const QString &en, const QString &tr)
{
    ZidiSuiteCommandResult result;
    result.succeeded = succeeded;
    result.exitCode = exitCode;
    result.stderrText = stderrText;
    result.transport = transport;
    result.summary = zidiText(en, tr);
    return result;
}

// Exit code 2 sets a refused argument apart from a failed delivery (1) and a missing tool (127).
ZidiSuiteCommandResult invalidTargetProcess()
{
    return makeResult(false, 2, QStringLiteral("Invalid target PID."), ZidiSuiteCommandTransport::unavailable(),
                      QStringLiteral("Invalid target process ID."), QStringLiteral("Geçersiz hedef süreç kimliği."));
}

// deliverToWindow reports no cause, so a target that is not running and may not be launched, a
// failed write and a failed launch all end in this one result.
ZidiSuiteCommandResult unavailable(ZidiSuiteApp to)
{
    const QString app = to.rawValue();
    return makeResult(false, 1, app + QStringLiteral(" is not installed or unavailable."),
                      ZidiSuiteCommandTransport::unavailable(), app + QStringLiteral(" is not installed."),
                      app + QStringLiteral(" kurulu değil."));
}

} // namespace

// A base of "/tmp/x" gives "/tmp/x/Commands". Sender and receiver need the same base: notification
// names do not contain it, so with different bases the wake-up would arrive but no file would be
// found.
ZidiSuiteCommandBus::ZidiSuiteCommandBus(const std::optional<QString> &baseDirectory)
    : m_commandsDirectory(baseDirectory ? *baseDirectory + QStringLiteral("/Commands")
                                        : ZidiPaths::suiteDirectory() + QStringLiteral("/SuiteTelemetry/Commands"))
{
}

ZidiSuiteCommandBus &ZidiSuiteCommandBus::shared()
{
    static ZidiSuiteCommandBus bus;
    return bus;
}

// The name depends on the target alone, not on the sender, so commands from two different apps to
// the same target share one slot.
QString ZidiSuiteCommandBus::commandFilePath(ZidiSuiteApp app) const
{
    return m_commandsDirectory + u'/' + app.fileStem() + QStringLiteral("-cmd.json");
}

// Posting and observing both take the name from here, so a change to it must reach sender and
// receiver together.
QString ZidiSuiteCommandBus::notificationName(ZidiSuiteApp target)
{
    return QStringLiteral("com.zezuvaded.suite.command.") + target.fileStem();
}

// Only writes the file; the caller posts the notification, and only after this returned true.
bool ZidiSuiteCommandBus::enqueue(const ZidiSuiteCommandEnvelope &envelope) const
{
    if (!ZidiPaths::ensureDirectory(m_commandsDirectory))
        return false;
    // Encoding comes before the write, so an envelope that cannot be encoded leaves a command
    // already pending untouched.
    const std::optional<QByteArray> bytes = envelope.encode();
    if (!bytes)
        return false;
    // A pending command lives seconds; a crash losing it loses nothing the
    // sender would not resend, so the write does not wait for the disk.
    return bool(ZidiAtomicFile::write(commandFilePath(envelope.targetApp()), *bytes, 0600,
                                      ZidiAtomicFile::Durability::unsynced));
}

std::optional<ZidiSuiteCommandEnvelope> ZidiSuiteCommandBus::peekPendingCommand(ZidiSuiteApp app,
                                                                                const QDateTime &now,
                                                                                double maxAgeSeconds) const
{
    return takePending(app, now, maxAgeSeconds, false);
}

std::optional<ZidiSuiteCommandEnvelope> ZidiSuiteCommandBus::consumePendingCommand(ZidiSuiteApp app,
                                                                                   const QDateTime &now,
                                                                                   double maxAgeSeconds) const
{
    return takePending(app, now, maxAgeSeconds, true);
}

// Shared body of peek and consume. Peek reads the file in place; consume reads and deletes a
// renamed copy that no other consumer can reach by the usual path.
std::optional<ZidiSuiteCommandEnvelope> ZidiSuiteCommandBus::takePending(ZidiSuiteApp app, const QDateTime &now,
                                                                         double maxAgeSeconds, bool consume) const
{
    QByteArray path = QFile::encodeName(commandFilePath(app));
    if (consume) {
        // Claim the file under a name of our own before reading it: a sender
        // that writes a newer command meanwhile puts a new file in place,
        // which stays for the next consume instead of being deleted unread.
        static std::atomic<quint64> claims{0};
        // The process id separates processes and the counter separates calls within one: the first
        // claim of process 4321 ends in "claim-4321-1", the next in "claim-4321-2". The claimed
        // file stays in the same folder, so the rename never crosses file systems and remains one
        // atomic step.
        const QByteArray claimed = QFile::encodeName(m_commandsDirectory) + "/." + QFile::encodeName(app.fileStem())
            + "-cmd.json.claim-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++claims);
        // Failure is the normal answer when nothing is pending. When two consumers race for one
        // file, only one rename succeeds, so a command is handed out once.
        if (::rename(path.constData(), claimed.constData()) != 0)
            return std::nullopt;
        path = claimed;
    }
    // The outcome of the read is looked at only after the unlink. Returning before it would leave
    // the claimed file behind, and no later consume looks for that name.
    const std::optional<QByteArray> bytes = zidiReadSuiteFile(QFile::decodeName(path), maximumCommandBytes, true);
    if (consume)
        ::unlink(path.constData());
    if (!bytes)
        return std::nullopt;
    std::optional<ZidiSuiteCommandEnvelope> envelope = ZidiSuiteCommandEnvelope::decode(*bytes);
    // The file name alone does not prove the address, so the envelope's own target must match too.
    // On a consume the file is already gone here, so a refused command is dropped, not retried.
    if (!envelope || envelope->targetApp() != app || !withinAge(envelope->timestamp(), now, maxAgeSeconds))
        return std::nullopt;
    return envelope;
}

std::unique_ptr<ZidiSuiteNotificationObserver> ZidiSuiteCommandBus::startListening(ZidiSuiteApp app,
                                                                                   Handler handler) const
{
    // The bus is its folder; the listener keeps a copy of it.
    auto consumeAndHandle = [bus = *this, app, handler = std::move(handler)] {
        // The time is taken anew at each wake-up; a value captured when listening started would
        // soon make every fresh command look out of range.
        const std::optional<ZidiSuiteCommandEnvelope> envelope =
            bus.consumePendingCommand(app, QDateTime::currentDateTimeUtc(), listenerMaxAgeSeconds);
        // An empty result is ordinary: two quick sends can cause two wake-ups for one remaining
        // file, and the second finds nothing.
        if (envelope && handler)
            handler(*envelope);
    };
    // The command file is checked when it is read: the wake-up itself needs
    // no sender check, and a sender that exits at once is still heard.
    auto observer = ZidiSuiteNotifications::observe(
        notificationName(app), [consumeAndHandle](const QString &) { consumeAndHandle(); },
        ZidiSuiteNotificationSenders::anyWakeUp);
    // The observer is the timer's context, so destroying it within the 350 ms also cancels this
    // check. The check and the notification callback hold separate copies of the handler, but
    // whichever runs first takes the file, so a command is not handled twice.
    QTimer::singleShot(kStartupCheckDelayMs, Qt::PreciseTimer, observer.get(), consumeAndHandle);
    return observer;
}

std::unique_ptr<ZidiSuiteNotificationObserver> ZidiSuiteCommandBus::observeDataChanged(ZidiSuiteApp app,
                                                                                       std::function<void()> handler) const
{
    // The name comes from the bridge, which also announces data changes. The text that comes with
    // the notification is ignored; the handler only learns that something changed.
    return ZidiSuiteNotifications::observe(ZidiSuiteCLIBridge::dataChangedNotificationName(app),
                                           [handler = std::move(handler)](const QString &) {
                                               if (handler)
                                                   handler();
                                           },
                                           ZidiSuiteNotificationSenders::anyWakeUp);
}

// Each envelope gets a fresh id and the current UTC time. The receiver measures age from that
// time, so an envelope should be delivered right after it is made.
ZidiSuiteCommandEnvelope ZidiSuiteCommandBus::makeEnvelope(ZidiSuiteCommandKind kind, ZidiSuiteApp from,
                                                           ZidiSuiteApp to, std::optional<qint32> targetPID,
                                                           std::optional<QString> targetName,
                                                           std::optional<QString> payload) const
{
    return ZidiSuiteCommandEnvelope(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), from, to, kind, targetPID,
                                    std::move(targetName), std::move(payload));
}

std::optional<ZidiSuiteCommandTransport> ZidiSuiteCommandBus::deliverToWindow(const ZidiSuiteCommandEnvelope &envelope,
                                                                              bool launchIfNeeded, bool front) const
{
    const ZidiSuiteApp to = envelope.targetApp();
    if (to.isRunning()) {
        if (!enqueue(envelope))
            return std::nullopt;
        ZidiSuiteNotifications::post(notificationName(to));
        // The command is already delivered at this point, so the outcome of this launch does not
        // change the result.
        if (front)
            to.launch();
        return ZidiSuiteCommandTransport::liveDaemonSilentIPC();
    }
    // Checked before anything is written, so no command is left in the folder for an app that will
    // not be started.
    if (!launchIfNeeded || !to.isInstalled())
        return std::nullopt;
    // The file must exist before the launch. The age limit is already running: with a 25 s limit
    // and a check 0.35 s after listening starts, the new app has about 24.6 s to begin listening.
    if (!enqueue(envelope))
        return std::nullopt;
    // No notification: the started app finds the file with its start-up
    // check. Whether it comes to the front is the started app's business.
    if (!to.launch()) {
        qCWarning(lcSuiteCommands) << "Could not start" << to.rawValue();
        return std::nullopt;
    }
    return ZidiSuiteCommandTransport::guiLaunch();
}

QFuture<ZidiSuiteCommandResult> ZidiSuiteCommandBus::execute(ZidiSuiteCommandKind kind, ZidiSuiteApp from,
                                                             ZidiSuiteApp to, std::optional<qint32> targetPID,
                                                             std::optional<QString> targetName,
                                                             std::optional<QString> payload, bool launchIfNeeded,
                                                             bool bringToFront, QStringList extraCLISearchDirectories,
                                                             double timeoutSeconds) const
{
    // The job may outlive both the call and this bus, so it owns copies of everything it uses. The
    // envelope is made inside the job, so time spent queued does not count towards its age.
    return zidiOnPool(commandPool(), [bus = *this, kind, from, to, targetPID, targetName = std::move(targetName),
                                      payload = std::move(payload), launchIfNeeded, bringToFront,
                                      extra = std::move(extraCLISearchDirectories), timeoutSeconds] {
        return bus.executeNow(kind, from, to, targetPID, targetName, payload, launchIfNeeded, bringToFront, extra,
                              timeoutSeconds);
    });
}

ZidiSuiteCommandResult ZidiSuiteCommandBus::executeNow(ZidiSuiteCommandKind kind, ZidiSuiteApp from,
                                                       ZidiSuiteApp to, std::optional<qint32> targetPID,
                                                       std::optional<QString> targetName,
                                                       std::optional<QString> payload, bool launchIfNeeded,
                                                       bool bringToFront, const QStringList &extraCLISearchDirectories,
                                                       double timeoutSeconds) const
{
    // Process 1 is the init process, and 0 or negative numbers name no single process. A missing
    // id passes, since not every command needs one.
    if (targetPID && *targetPID < 2)
        return invalidTargetProcess();
    const ZidiSuiteCommandEnvelope envelope =
        makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));
    const QString app = to.rawValue();
    const QString kindName = kind.rawValue();

    if (kind.isHeadlessFeature()) {
        // Any result of a tool run is final, even a failed one, so the command is not carried out
        // a second time by the running app. Only the lack of a command-line form or of a tool
        // leads on to the file.
        if (std::optional<ZidiSuiteCommandResult> ran =
                ZidiSuiteCLIBridge::runCLI(envelope, extraCLISearchDirectories, timeoutSeconds))
            return *ran;
        // launchIfNeeded is not consulted for headless kinds: an app that is not running is
        // reported with 127 and not started.
        if (!to.isRunning())
            return makeResult(false, 127, app + QStringLiteral(" CLI is unavailable and ") + app
                                  + QStringLiteral(" is not running."),
                              ZidiSuiteCommandTransport::unavailable(),
                              app + QStringLiteral(" CLI not found and app is not running in background."),
                              app + QStringLiteral(" CLI bulunamadı ve arka planda çalışmıyor."));
        if (!enqueue(envelope))
            return makeResult(false, 1, QStringLiteral("Failed to enqueue silent IPC command."),
                              ZidiSuiteCommandTransport::liveDaemonSilentIPC(),
                              QStringLiteral("Failed to send command to ") + app + u'.',
                              app + QStringLiteral(" uygulamasına komut gönderilemedi."));
        ZidiSuiteNotifications::post(notificationName(to));
        return makeResult(true, 0, QString(), ZidiSuiteCommandTransport::liveDaemonSilentIPC(),
                          QStringLiteral("Sent ") + kindName + QStringLiteral(" silently to running ") + app + u'.',
                          app + QStringLiteral(" arka plan işlemine sessizce iletildi."));
    }

    // Both the caller's wish and the kind's style must agree, so bringToFront has no effect on a
    // kind whose style is not openUI.
    const bool front = bringToFront && kind.executionStyle() == ZidiSuiteCommandExecutionStyle::openUI;
    const std::optional<ZidiSuiteCommandTransport> transport = deliverToWindow(envelope, launchIfNeeded, front);
    if (!transport)
        return unavailable(to);
    return makeResult(true, 0, QString(), *transport,
                      QStringLiteral("Dispatched ") + kindName + QStringLiteral(" to ") + app + u'.',
                      app + QStringLiteral(" uygulamasına iletildi."));
}

bool ZidiSuiteCommandBus::send(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to,
                               std::optional<qint32> targetPID, std::optional<QString> targetName,
                               std::optional<QString> payload, bool launchIfNeeded, bool bringToFront) const
{
    if (targetPID && *targetPID < 2)
        return false;
    const ZidiSuiteCommandEnvelope envelope =
        makeEnvelope(kind, from, to, targetPID, std::move(targetName), std::move(payload));
    if (kind.isHeadlessFeature()) {
        const std::optional<ZidiSuiteCLIInvocation> call = ZidiSuiteCLIBridge::invocation(envelope);
        if (call) {
            // The tool may belong to another app than the target, while the fallback below always
            // addresses the target itself. The search gets no extra directories here, unlike in
            // execute.
            if (const std::optional<QString> tool = call->targetApp.cliExecutablePath({})) {
                // The job holds its own copies of the path and arguments, and its result is
                // discarded. The true returned below means the run was handed to the pool, not
                // that it succeeded.
                commandPool().start([tool = *tool, arguments = call->arguments] {
                    ZidiSuiteCLIBridge::runExecutable(tool, arguments, kSendToolTimeoutSeconds);
                });
                return true;
            }
        }
        // The running check comes first, so nothing is written for a target that is not there to
        // read it.
        if (!to.isRunning() || !enqueue(envelope))
            return false;
        ZidiSuiteNotifications::post(notificationName(to));
        return true;
    }
    const bool front = bringToFront && kind.executionStyle() == ZidiSuiteCommandExecutionStyle::openUI;
    // Runs on the caller's thread, so the file write and a possible launch happen before send
    // returns.
    return deliverToWindow(envelope, launchIfNeeded, front).has_value();
}
