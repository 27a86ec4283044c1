// Turning assistive technologies on over the real accessibility bus of the
// test services, with the desktop's settings in a key file of the test's own;
// and a session bus of the test's own that has no accessibility bus at all.
#include "RedaZav/Permissions/ZidiAccessibilitySwitch.h"

#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using State = ZidiAccessibilitySwitch::State;

// Drives one switch against two kinds of bus: the session bus of the test services, where the
// state can really change, and a private bus where it must report what is missing. The first case
// changes a setting that other programs on that bus can see, so it has to put the old value back.
class tst_ZidiAccessibilitySwitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turnsOnTheRunningSession_data();
    void turnsOnTheRunningSession();
    void noAccessibilityBusSaysWhatToInstall();

private:
    static QString storedSetting();
};

// What a later login reads, through the desktop's own tool.
QString tst_ZidiAccessibilitySwitch::storedSetting()
{
    // Reading through a separate process shows what was really stored, not what this process may
    // still hold in memory. The child inherits the environment the test has set, so it looks at
    // the same key file.
    QProcess tool;
    tool.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                             QStringLiteral("toolkit-accessibility")});
    // A tool that cannot start, runs past 30 seconds or exits with an error gives the placeholder
    // text. The row without schemas expects exactly that text.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return QStringLiteral("(no such setting)");
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

void tst_ZidiAccessibilitySwitch::turnsOnTheRunningSession_data()
{
    QTest::addColumn<bool>("schemaInstalled");
    // This row needs the GNOME interface schema to be installed on the machine that runs the
    // tests.
    QTest::newRow("GNOME interface settings installed: kept for later logins") << true;
    QTest::newRow("no GNOME interface settings: this session only") << false;
}

void tst_ZidiAccessibilitySwitch::turnsOnTheRunningSession()
{
    QFETCH(bool, schemaInstalled);
    ZIDI_REQUIRE_SERVICE("atspi");
    const ZidiAccessibilitySwitch accessibility;
    const bool before = accessibility.state() == State::on;
    // Declared before the environment object, so it runs after that object is destroyed, and also
    // when a failed check returns early.
    const auto restore = qScopeGuard([before] { ZidiInjectionTarget::setAccessibilityEnabled(before); });

    ZidiTestEnvironment environment;
    // Settings go to a key file under the test's own config folder.
    environment.set("GSETTINGS_BACKEND", "keyfile");
    // GLib looks for schemas in the data folders and in GSETTINGS_SCHEMA_DIR. Both must point at
    // the empty folder, or an installed schema could still be found and the row would test the
    // wrong case.
    if (!schemaInstalled) {
        const QString noSchemas = environment.root() + QStringLiteral("/share");
        QVERIFY(QDir().mkpath(noSchemas));
        environment.set("XDG_DATA_DIRS", noSchemas.toUtf8());
        environment.set("GSETTINGS_SCHEMA_DIR", noSchemas.toUtf8());
    }

    // Starting from off makes the later "on" the work of turnOn() and not a leftover of the
    // session.
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(false));
    QCOMPARE(accessibility.state(), State::off);
    const auto turned = accessibility.turnOn();
    QVERIFY(turned);
    QCOMPARE(accessibility.state(), State::on);
    // Three views of the same fact must agree: what turnOn() reports, what gsettings reads back
    // and whether the key file exists. Without the schema the session is still switched on, but
    // nothing is kept.
    QCOMPARE(turned->remembered, schemaInstalled);
    QCOMPARE(storedSetting(), schemaInstalled ? QStringLiteral("true") : QStringLiteral("(no such setting)"));
    QCOMPARE(QFile::exists(environment.configHome() + QStringLiteral("/glib-2.0/settings/keyfile")), schemaInstalled);

    // Turning it on again is harmless.
    QVERIFY(accessibility.turnOn());
    QCOMPARE(accessibility.state(), State::on);
}

void tst_ZidiAccessibilitySwitch::noAccessibilityBusSaysWhatToInstall()
{
    ZidiPrivateSessionBus session;
    QVERIFY(session.start());
    const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(session.address()),
                                                              QStringLiteral("no-accessibility"));
    // Qt keeps a named connection until it is disconnected by name. The guard is declared after
    // the private session and so runs before that session is destroyed.
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("no-accessibility")); });
    QVERIFY(bus.isConnected());

    const ZidiAccessibilitySwitch accessibility(bus);
    QCOMPARE(accessibility.state(), State::busMissing);
    const auto turned = accessibility.turnOn();
    QVERIFY(!turned);
    QCOMPARE(turned.error().kind, ZidiAccessibilitySwitchError::Kind::busMissing);
    // Both languages must name the package, since the message is what tells the user how to get
    // the missing bus.
    const QString english = turned.error().description(ZidiLanguage::en);
    const QString turkish = turned.error().description(ZidiLanguage::tr);
    QVERIFY2(english.contains(QLatin1String("Install at-spi2-core")), qPrintable(english));
    QVERIFY2(turkish.contains(QLatin1String("at-spi2-core paketini kurun")), qPrintable(turkish));

    // Without any session bus the answer is the same.
    QCOMPARE(ZidiAccessibilitySwitch(QDBusConnection(QStringLiteral("never-connected"))).state(), State::busMissing);
}

QTEST_GUILESS_MAIN(tst_ZidiAccessibilitySwitch)
#include "tst_ZidiAccessibilitySwitch.moc"
