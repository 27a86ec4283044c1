// A second app of the suite for the interop tests, run as a separate
// process on the test's session bus and data folder.
//
//   listen <App> <record> [--own-name] [--once]
//       Appends "argv <json array>" to <record>, optionally owns the app's
//       bus name, listens for the app's commands and appends
//       "command <envelope json>" for each; "ready" once listening.
//       --once: exits after the first command.
//   burst <App> <count> <record>
//       Sends <count> commands to <App> back to back (payload "1".."count"),
//       each written and announced; appends "done" at the end.
//   post <name> <object>
//       Posts one suite notification, then exits when its input closes.
//   alive <pid>
//       Exits 0 when the telemetry bus counts <pid> as alive, else 1.

#include "RedaZav/SuiteCommandBus/ZidiSuiteCommandBus.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

void record(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line + '\n');
}

int usage()
{
    qWarning("usage: zidi_suite_peer listen|burst|post|alive ...");
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return usage();
    const QString mode = args.at(1);

    // A peer left behind by a failed test ends by itself.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });

    if (mode == QLatin1String("alive") && args.size() >= 3)
        return ZidiSuiteTelemetryBus::isPIDAlive(args.at(2).toInt()) ? 0 : 1;

    if (mode == QLatin1String("post") && args.size() >= 4) {
        if (!ZidiSuiteNotifications::post(args.at(2), args.at(3)))
            return 1;
        // Receivers check who sent a notification while the sender is still
        // connected: stay until the test closes our input.
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly))
            input.readAll();
        return 0;
    }

    if (mode == QLatin1String("burst") && args.size() >= 5) {
        const auto target = ZidiSuiteApp::fromRawValue(args.at(2));
        if (!target)
            return usage();
        const int count = args.at(3).toInt();
        const ZidiSuiteCommandBus &bus = ZidiSuiteCommandBus::shared();
        for (int n = 1; n <= count; ++n) {
            const ZidiSuiteCommandEnvelope envelope(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                    ZidiSuiteApp::zidiRAM, *target, ZidiSuiteCommandKind::taskOpenToday,
                                                    std::nullopt, std::nullopt, QString::number(n));
            if (!bus.enqueue(envelope))
                return 2;
            ZidiSuiteNotifications::post(ZidiSuiteCommandBus::notificationName(*target));
        }
        // Signals sent before exiting must reach the bus.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        record(args.at(4), "done");
        return 0;
    }

    if (mode == QLatin1String("listen") && args.size() >= 4) {
        const auto listenFor = ZidiSuiteApp::fromRawValue(args.at(2));
        if (!listenFor)
            return usage();
        const QString recordPath = args.at(3);
        const bool once = args.contains(QLatin1String("--once"));
        record(recordPath, "argv " + QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact));
        if (args.contains(QLatin1String("--own-name"))) {
            QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
            if (!bus || !bus->registerService(listenFor->bundleIdentifier()).isValid())
                return 4;
        }
        auto observer = ZidiSuiteCommandBus::shared().startListening(
            *listenFor, [recordPath, once](const ZidiSuiteCommandEnvelope &envelope) {
                record(recordPath, "command " + envelope.encode().value_or(QByteArray("?")));
                if (once)
                    QCoreApplication::quit();
            });
        record(recordPath, "ready");
        return app.exec();
    }
    return usage();
}
