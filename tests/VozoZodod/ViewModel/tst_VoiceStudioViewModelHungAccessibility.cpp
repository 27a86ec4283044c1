#include "tests/VozoZodod/ViewModel/ViewModelOnFolder.h"
#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

namespace {

const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

} // namespace

// The permission chips are re-read on the GUI thread (at launch, when the
// Studio shows, twice per dictation start): with the accessibility bus hung
// (its launcher stopped with SIGSTOP), a refresh returns at once, the window
// keeps turning, and the accessibility answer is published when the bus
// answers. Runs its own session bus and accessibility bus launcher.
class tst_VoiceStudioViewModelHungAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void refreshDoesNotWaitForTheAccessibilityBus();

private:
    bool signalLauncher(int number)
    {
        return m_launcher.state() == QProcess::Running && ::kill(pid_t(m_launcher.processId()), number) == 0;
    }

    ZidiTestEnvironment m_environment;
    ZidiPrivateSessionBus m_bus;
    QTemporaryDir m_runtime;
    QProcess m_launcher;
};

void tst_VoiceStudioViewModelHungAccessibility::initTestCase()
{
    if (!QFileInfo(launcherPath).isExecutable())
        QSKIP("at-spi2-core is not installed (scripts/install-deps.sh --test installs it)");
    // Before anything connects to the session bus.
    QVERIFY(m_bus.start());
    m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    // The private bus starts no settings service: the switch stays in memory.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // Its accessibility bus socket in a runtime folder of its own: in the
    // shared one it would replace the test services' bus, and take it along
    // when it ends.
    QVERIFY(m_runtime.isValid());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_launcher.setProcessEnvironment(environment);
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.start(launcherPath, {QStringLiteral("--launch-immediately")});
    QVERIFY(m_launcher.waitForStarted());
    QCOMPARE(QProcess::execute(QStringLiteral("gdbus"), {QStringLiteral("wait"), QStringLiteral("--session"),
                                                          QStringLiteral("--timeout"),
                                                          QString::number(ZidiPrivateSessionBus::startWaitMs / 1000),
                                                          QStringLiteral("org.a11y.Bus")}),
             0);
}

void tst_VoiceStudioViewModelHungAccessibility::cleanupTestCase()
{
    signalLauncher(SIGCONT);
    if (m_launcher.state() == QProcess::Running) {
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(5000))
            m_launcher.kill();
    }
}

void tst_VoiceStudioViewModelHungAccessibility::refreshDoesNotWaitForTheAccessibilityBus()
{
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
    ViewModelOnFolder rig;
    QVERIFY(rig.folder.isValid());
    const auto model = rig.make();
    QTRY_VERIFY_WITH_TIMEOUT(model->permissions().accessibilityGranted, 10000);

    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(false));
    QVERIFY(signalLauncher(SIGSTOP));
    const auto resume = qScopeGuard([this] { signalLauncher(SIGCONT); });
    model->refreshPermissions();
    // Back before the bus answered (a wait would have ended in its timeout,
    // read as off): the last answer still stands.
    QVERIFY(model->permissions().accessibilityGranted);
    // The event loop turns while the bus hangs.
    bool turned = false;
    QTimer::singleShot(0, this, [&turned] { turned = true; });
    QTRY_VERIFY_WITH_TIMEOUT(turned, 10000);
    QVERIFY(model->permissions().accessibilityGranted);

    // The bus answers: the chip follows.
    QVERIFY(signalLauncher(SIGCONT));
    QTRY_VERIFY_WITH_TIMEOUT(!model->permissions().accessibilityGranted, 10000);
}

QTEST_MAIN(tst_VoiceStudioViewModelHungAccessibility)
#include "tst_VoiceStudioViewModelHungAccessibility.moc"
