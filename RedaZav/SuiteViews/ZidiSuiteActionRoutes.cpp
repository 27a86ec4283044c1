/*
 * Delivers suite commands to a sibling app by one of two paths. sendCommandFile() is synchronous:
 * it checks the target, writes the command, then wakes or starts the app, and its Outcome can be
 * turned into user text by failureText(). runHeadless() returns at once and hands the result to a
 * callback later.
 */
#include "ZidiSuiteActionRoutes.h"

#include "RedaZav/Foundation/ZidiWhenFinished.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"

#include <QCoreApplication>
#include <QFuture>

namespace ZidiSuiteActionRoutes {

Outcome sendCommandFile(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to, bool bringToFront)
{
    return sendCommandFile(kind, from, to, bringToFront, ZidiSuiteCommandBus::shared());
}

Outcome sendCommandFile(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to, bool bringToFront,
             const ZidiSuiteCommandBus &bus)
{
    // One look decides between waking and starting the target.
    const bool running = to.isRunning();
    // A running target is accepted without asking whether it is installed.
    if (!running && !to.isInstalled())
        return Outcome::notInstalled;
    const ZidiSuiteCommandEnvelope envelope(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), from, to, kind,
                                            std::nullopt, std::nullopt, std::nullopt);
    ZidiAppLogger &log = ZidiAppLogger::shared(from.rawValue());
    const QString category = QStringLiteral("suite");
    // The file is written before the target is woken or started, because the target looks for it
    // as soon as either happens.
    if (!bus.enqueue(envelope)) {
        log.warn(QStringLiteral("Could not write the ") + kind.rawValue() + QStringLiteral(" command for ")
                     + to.rawValue() + QStringLiteral(" into ") + bus.commandsDirectory(),
                 category);
        return Outcome::sendFailed;
    }
    if (running) {
        ZidiSuiteNotifications::post(ZidiSuiteCommandBus::notificationName(to));
        // For a running target the launch only serves to raise it; its result is not checked, and
        // the outcome stays `sent`.
        if (bringToFront)
            to.launch();
        return Outcome::sent;
    }
    // The started app picks the file up with its start-up check.
    if (!to.launch()) {
        log.warn(QStringLiteral("Could not start ") + to.rawValue() + QStringLiteral(" for the ") + kind.rawValue()
                     + QStringLiteral(" command"),
                 category);
        // The command file has already been written at this point and is not withdrawn here.
        return Outcome::startFailed;
    }
    return Outcome::sent;
}

void runHeadless(ZidiSuiteCommandKind kind, ZidiSuiteApp from, ZidiSuiteApp to,
                 std::function<void(const ZidiSuiteCommandResult &)> completion)
{
    constexpr double timeoutSeconds = 45;
    zidiWhenEnded(ZidiSuiteCommandBus::shared().execute(kind, from, to, std::nullopt, std::nullopt, std::nullopt,
                                                         false, false, {}, timeoutSeconds),
                  QCoreApplication::instance(),
                  [completion = std::move(completion)](const std::optional<ZidiSuiteCommandResult> &result) {
                      // Without a result nothing is reported, so callers must not count on being
                      // called back.
                      if (result && completion)
                          completion(*result);
                  });
}

std::optional<QString> failureText(Outcome outcome, ZidiSuiteApp to, ZidiLanguage language)
{
    const QString app = to.rawValue();
    switch (outcome) {
    case Outcome::sent:
        return std::nullopt;
    case Outcome::notInstalled:
        return zidiText(app + QStringLiteral(" is not installed"), app + QStringLiteral(" kurulu değil"), language);
    case Outcome::sendFailed:
        return zidiText(QStringLiteral("Failed to send command to ") + app + u'.',
                        app + QStringLiteral(" uygulamasına komut gönderilemedi."), language);
    case Outcome::startFailed:
        return zidiText(QStringLiteral("Could not start ") + app, app + QStringLiteral(" başlatılamadı"), language);
    }
    // The switch has no default, which lets a compiler warn about an enumerator left out; this
    // return covers values outside the enum.
    return std::nullopt;
}

} // namespace ZidiSuiteActionRoutes
