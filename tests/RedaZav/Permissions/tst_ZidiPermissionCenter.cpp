/*
 * Checks how each system permission is named and how its state is found on this desktop.
 * Accessibility is read from the accessibility bus, so its test changes the real IsEnabled
 * property and watches the answer follow. Screen recording depends on the kind of display session,
 * which the tests imitate through environment variables. The accessibility test needs the atspi
 * service and restores the old value when it ends.
 */
#include "RedaZav/Permissions/ZidiPermissionCenter.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

class tst_ZidiPermissionCenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawValuesRoundTrip();
    void settingsURLsKeepTheirPanes();
    void accessibilityFollowsTheBus();
    void screenRecordingDependsOnTheSession_data();
    void screenRecordingDependsOnTheSession();
};

void tst_ZidiPermissionCenter::rawValuesRoundTrip()
{
    const QStringList expected{QStringLiteral("accessibility"), QStringLiteral("screenRecording"),
                               QStringLiteral("systemAudio")};
    QStringList raws;
    for (ZidiSystemPermissionKind kind : ZidiSystemPermission::allCases()) {
        // Each name is turned back into its kind at once, so two kinds sharing a name would fail
        // here even before the list is compared.
        raws.append(ZidiSystemPermission::rawValue(kind));
        QCOMPARE(ZidiSystemPermission::fromRawValue(raws.last()), kind);
    }
    QCOMPARE(raws, expected);
    QVERIFY(!ZidiSystemPermission::fromRawValue(u"Accessibility"));
    // An empty name is unknown, like a name with the wrong capitals, and must not fall back to
    // some default kind.
    QVERIFY(!ZidiSystemPermission::fromRawValue(u""));
}

void tst_ZidiPermissionCenter::settingsURLsKeepTheirPanes()
{
    for (ZidiSystemPermissionKind kind : ZidiSystemPermission::allCases())
        QVERIFY(ZidiSystemPermission::settingsURL(kind).isValid());
    QVERIFY(ZidiSystemPermission::settingsURL(ZidiSystemPermissionKind::systemAudio)
                .toString()
                .endsWith(QLatin1String("Privacy_AudioCapture")));
    // Nothing to open here; it must simply return.
    ZidiPermissionCenter::openSystemSettings(ZidiSystemPermissionKind::accessibility);
}

// Sets IsEnabled on the accessibility bus directly, without the code under test. It blocks for up
// to five seconds; an error reply or a timeout gives false.
static bool setAccessibilityEnabled(const QVariant &enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    // Properties.Set takes its value as a D-Bus variant. Without the QDBusVariant wrapper a bare
    // boolean would be sent and the signature would not match.
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

void tst_ZidiPermissionCenter::accessibilityFollowsTheBus()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    const bool before = ZidiPermissionCenter::isAccessibilityTrusted();
    // Set up before the first change, so the old value returns even when a check below fails and
    // leaves the function early.
    const auto restore = qScopeGuard([before] { setAccessibilityEnabled(before); });

    QVERIFY(setAccessibilityEnabled(false));
    QVERIFY(!ZidiPermissionCenter::isAccessibilityTrusted());
    // Asked with true while off, and with false while on further down, so the answer is shown to
    // follow the bus and not the argument.
    QVERIFY(!ZidiPermissionCenter::isAccessibilityGranted(true));

    // Granted meanwhile: the next check sees it without any restart.
    QVERIFY(setAccessibilityEnabled(true));
    QVERIFY(ZidiPermissionCenter::isAccessibilityTrusted());
    QVERIFY(ZidiPermissionCenter::isAccessibilityGranted(false));
}

void tst_ZidiPermissionCenter::screenRecordingDependsOnTheSession_data()
{
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<bool>("granted");

    // An X11 display with no sign of Wayland is enough; the session type may be missing, as in the
    // next row.
    QTest::newRow("x11") << QByteArray("x11") << QByteArray() << QByteArray(":0") << true;
    QTest::newRow("x11 without session type") << QByteArray() << QByteArray() << QByteArray(":1") << true;
    // DISPLAY is set here too, because XWayland provides it, yet the answer is no. Either sign of
    // Wayland, the session type or WAYLAND_DISPLAY, outweighs an X display, and this row and the
    // next test one sign each.
    QTest::newRow("wayland session with xwayland") << QByteArray("wayland") << QByteArray() << QByteArray(":0") << false;
    QTest::newRow("wayland display with xwayland") << QByteArray() << QByteArray("wayland-0") << QByteArray(":0")
                                                   << false;
    QTest::newRow("no display at all") << QByteArray("tty") << QByteArray() << QByteArray() << false;
}

void tst_ZidiPermissionCenter::screenRecordingDependsOnTheSession()
{
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, display);
    QFETCH(bool, granted);

    ZidiTestEnvironment environment;
    // All three variables are set in each row, so the session the tests run in cannot leak into
    // the result.
    environment.set("XDG_SESSION_TYPE", sessionType);
    environment.set("WAYLAND_DISPLAY", waylandDisplay);
    environment.set("DISPLAY", display);
    QCOMPARE(ZidiPermissionCenter::isScreenRecordingGranted(), granted);
}

QTEST_GUILESS_MAIN(tst_ZidiPermissionCenter)
#include "tst_ZidiPermissionCenter.moc"
