// Proves that each service the harness promises is up and usable, so a
// failure elsewhere is not mistaken for a broken environment.
#include "tests/support/ZidiTestEnvironment.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>

class tst_TestServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowMapsOnX();
    void secretRoundTrips();
    void accessibilityBusAnswers();
    void toneIntoMicrophoneIsCapturedBack();
    void fontsAreOnlyDejaVu();
};

// The program's output, or what became of it: a busy machine gets a minute.
static QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return "<" + program.toUtf8()
            + (process.state() == QProcess::NotRunning ? " did not start>" : " did not end within 60 s>");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return "<" + program.toUtf8() + " failed: " + process.readAllStandardError() + '>';
    return process.readAllStandardOutput();
}

void tst_TestServices::windowMapsOnX()
{
    ZIDI_REQUIRE_SERVICE("x11");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void tst_TestServices::secretRoundTrips()
{
    ZIDI_REQUIRE_SERVICE("secrets");
    QCOMPARE(run(QStringLiteral("secret-tool"),
                 {QStringLiteral("store"), QStringLiteral("--label=harness"), QStringLiteral("service"),
                  QStringLiteral("harness"), QStringLiteral("account"), QStringLiteral("probe")},
                 "s3cret"),
             QByteArray());
    QCOMPARE(run(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("harness"),
                  QStringLiteral("account"), QStringLiteral("probe")}),
             QByteArray("s3cret"));
}

void tst_TestServices::accessibilityBusAnswers()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")));
}

// Pictures are compared across machines: whatever fonts a machine has, the
// tests see the same few.
void tst_TestServices::fontsAreOnlyDejaVu()
{
    if (!zidiUnderTestHarness())
        QSKIP("the font set is fixed by the test harness");
    QStringList families = QString::fromUtf8(run(QStringLiteral("fc-list"), {QStringLiteral(":"), QStringLiteral("family")}))
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    families.sort();
    families.removeDuplicates();
    QCOMPARE(families, QStringList({QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"),
                                    QStringLiteral("DejaVu Serif")}));
}

void tst_TestServices::toneIntoMicrophoneIsCapturedBack()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    QCOMPARE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                          QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                          QStringLiteral("16"), tone, QStringLiteral("synth"), QStringLiteral("1.5"),
                                          QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                                          QStringLiteral("0.5")}),
             QByteArray());

    QProcess recorder;
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("virtmic"),
                                             QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                             QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    QVERIFY(recorder.waitForStarted());
    // Recording once it gives data (the microphone's silence too): a tone
    // played before that would not be heard back.
    QByteArray pcm;
    const auto capture = [&recorder, &pcm]() -> const QByteArray & {
        pcm += recorder.readAllStandardOutput();
        return pcm;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!capture().isEmpty(), 30000);
    QCOMPARE(run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), tone}), QByteArray());
    // Half a second of the tone heard back, however late a busy machine
    // hands over the capture: samples above 0.3 of full scale, which a
    // sine of 0.5 is for more than half of its samples.
    const auto loudSamples = [](const QByteArray &captured) {
        const auto *samples = reinterpret_cast<const qint16 *>(captured.constData());
        qsizetype loud = 0;
        for (qsizetype i = 0; i < captured.size() / 2; ++i)
            loud += std::abs(double(samples[i])) / 32768.0 > 0.3 ? 1 : 0;
        return loud;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(loudSamples(capture()) > 4000, "less than half a second of the tone captured", 30000);
    recorder.terminate();
    QVERIFY(recorder.waitForFinished(5000));
}

QTEST_MAIN(tst_TestServices)
#include "tst_TestServices.moc"
