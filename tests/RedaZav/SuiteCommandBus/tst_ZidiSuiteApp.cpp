/*
 * Checks the table of suite apps and how an app is found on the system: by its desktop entry, by a
 * name on the session bus, or by a running process. The environment and a private bus are shared
 * by all tests of the class, so files made by one test stay for the next, and the tests use
 * different apps or paths to keep apart. The last tests cover the reading of desktop entries and
 * the splitting of their Exec line into arguments.
 */
#include "RedaZav/SuiteCommandBus/ZidiDesktopEntry.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteApp.h"
#include "RedaZav/SuiteCommandBus/ZidiUserProcesses_p.h"

#include "tests/support/ZidiPrivateSessionBus.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

class tst_ZidiSuiteApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void table();
    void namedCases_data();
    void namedCases();
    void fromRawValue_data();
    void fromRawValue();
    void installedPath();
    void runningByBusName();
    void runningByProcessName();
    void processScanReadsExeElseComm();
    void splitExec_data();
    void splitExec();
    void desktopEntryValue();

private:
    ZidiTestEnvironment m_environment;
    // Declared after the environment and therefore destroyed before it.
    ZidiPrivateSessionBus m_bus;
};

// The bus has to be running before its address is known, and the address has to be set before
// anything asks for the session bus, because Qt connects once and keeps that connection.
void tst_ZidiSuiteApp::initTestCase()
{
    QVERIFY(m_bus.start());
    m_environment.set("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
}

// Checks rules that hold for the whole table, so a new app has to meet them too and both counts
// have to be raised with it. ZidiKill, for example, has eight letters and an identifier ending in
// "zidikill".
void tst_ZidiSuiteApp::table()
{
    const QList<ZidiSuiteApp> apps = ZidiSuiteApp::allCases();
    QCOMPARE(apps.size(), 49);
    QSet<QString> raws;
    QSet<QString> symbols;
    for (const ZidiSuiteApp app : apps) {
        const QString raw = app.rawValue();
        QVERIFY2(raw.size() >= 6 && raw.size() <= 14, qPrintable(raw));
        QVERIFY2(raw.startsWith(QLatin1String("Zidi")) || app == ZidiSuiteApp::vozoZodod, qPrintable(raw));
        // The check for ASCII comes in addition to isLetter(), which also accepts letters such as
        // "ı".
        for (const QChar c : raw)
            QVERIFY2(c.unicode() < 128 && c.isLetter(), qPrintable(raw));
        QCOMPARE(app.id(), raw);
        QCOMPARE(app.bundleIdentifier(), QStringLiteral("com.zezuvaded.") + raw.toLower());
        // Stored in lower case, so two names that differ only in capitals would collapse into one
        // and miss the count. They would also share a bundle identifier.
        raws.insert(raw.toLower());
        symbols.insert(app.symbolName());
    }
    QCOMPARE(raws.size(), 49);
    QCOMPARE(symbols.size(), 49);
}

// Pins some positions, counted from 0, so that inserting or moving an app before them is noticed.
void tst_ZidiSuiteApp::namedCases_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("raw");
    QTest::newRow("kill") << 0 << "ZidiKill";
    QTest::newRow("ram") << 1 << "ZidiRAM";
    QTest::newRow("pulse") << 2 << "ZidiPulse";
    QTest::newRow("focus") << 6 << "ZidiFocus";
    QTest::newRow("task") << 7 << "ZidiTask";
    QTest::newRow("this app") << 16 << "VozoZodod";
    QTest::newRow("music") << 28 << "ZidiMusic";
    QTest::newRow("mixer") << 30 << "ZidiMixer";
}

void tst_ZidiSuiteApp::namedCases()
{
    QFETCH(int, position);
    QFETCH(QString, raw);
    QCOMPARE(ZidiSuiteApp::allCases().at(position).rawValue(), raw);
}

// The lookup is exact and respects letter case; the lower-case file name and the bundle identifier
// are not accepted in its place.
void tst_ZidiSuiteApp::fromRawValue_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("known");
    QTest::newRow("exact") << "VozoZodod" << true;
    QTest::newRow("file-name form") << "vozozodod" << false;
    QTest::newRow("upper case") << "VOZOZODOD" << false;
    QTest::newRow("bundle identifier") << "com.zezuvaded.vozozodod" << false;
}

void tst_ZidiSuiteApp::fromRawValue()
{
    QFETCH(QString, raw);
    QFETCH(bool, known);
    QCOMPARE(ZidiSuiteApp::fromRawValue(raw).has_value(), known);
}

// Goes through three states in order: no entry, one in a system folder, and one in the user's data
// folder as well. The user's entry has to win while the system one still exists.
void tst_ZidiSuiteApp::installedPath()
{
    const QString system = m_environment.root() + QStringLiteral("/system");
    // A relative entry is never looked at; the absolute one is.
    m_environment.set("XDG_DATA_DIRS", "relative/share:" + QFile::encodeName(system));
    const ZidiSuiteApp app = ZidiSuiteApp::zidiNotes;
    QCOMPARE(app.installedPath(), std::nullopt);

    const QString systemEntry = system + QStringLiteral("/applications/zidinotes.desktop");
    // This makes a folder that itself bears the name of the entry file, not just the folders above
    // it.
    QDir().mkpath(system + QStringLiteral("/applications/zidinotes.desktop"));
    // Any kind of item counts, a folder too.
    QCOMPARE(app.installedPath(), std::optional(systemEntry));

    const QString userEntry = m_environment.dataHome() + QStringLiteral("/applications/zidinotes.desktop");
    // An empty file is enough: installedPath() goes by existence, not by content.
    zidiWriteFile(userEntry, "");
    QCOMPARE(app.installedPath(), std::optional(userEntry));
    QVERIFY(app.isInstalled());
    QVERIFY(!ZidiSuiteApp(ZidiSuiteApp::zidiMail).isInstalled());
}

void tst_ZidiSuiteApp::runningByBusName()
{
    const ZidiSuiteApp app = ZidiSuiteApp::zidiCalendar;
    QVERIFY(!app.isRunning());
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY(bus);
    // The test process takes the app's name itself, so no real app is needed to make it count as
    // running.
    QVERIFY(bus->registerService(app.bundleIdentifier()).isValid());
    QVERIFY(app.isRunning());
    // Running with the bus name: launching raises it instead of starting a copy.
    QVERIFY(app.launch());
    QVERIFY(bus->unregisterService(app.bundleIdentifier()));
    QVERIFY(!app.isRunning());
    // With the name released and no desktop entry made for this app, there is nothing to raise and
    // nothing to start.
    QVERIFY(!app.launch());
}

void tst_ZidiSuiteApp::runningByProcessName()
{
    // A program whose file name is the app's name in other letter case.
    const QString program = m_environment.root() + QStringLiteral("/ZIDIDOCK");
    // A copy of sleep under this name gives a real process whose executable link ends in ZIDIDOCK,
    // and which stays alive until it is killed.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    const ZidiSuiteApp app = ZidiSuiteApp::zidiDock;
    QVERIFY(!app.isRunning());
    QProcess process;
    process.start(program, {QStringLiteral("60")});
    QVERIFY(process.waitForStarted());
    QVERIFY(app.isRunning());
    process.kill();
    // Waiting also reaps the child. A killed process that is not yet reaped keeps its folder under
    // /proc and could still be found by name.
    QVERIFY(process.waitForFinished());
    QVERIFY(!app.isRunning());
}

// Runs the scan on a made-up process folder, so the result does not depend on what is running on
// the machine.
void tst_ZidiSuiteApp::processScanReadsExeElseComm()
{
    const QString proc = m_environment.root() + QStringLiteral("/proc");
    // 100: the executable link names the program; 200: no readable link,
    // the command name does; "self" and "net": not processes.
    QDir().mkpath(proc + QStringLiteral("/100"));
    // The link points to a program that need not exist; the name is taken from the link's target
    // text.
    QVERIFY(QFile::link(QStringLiteral("/opt/zidi/ZidiWifi"), proc + QStringLiteral("/100/exe")));
    zidiWriteFile(proc + QStringLiteral("/100/comm"), "something-else\n");
    zidiWriteFile(proc + QStringLiteral("/200/comm"), "zidivpn\n");
    zidiWriteFile(proc + QStringLiteral("/net/comm"), "ZidiNet\n");
    QVERIFY(ZidiUserProcesses::anyNamed(QStringLiteral("ZidiWifi"), proc));
    // The command name counts only where the link cannot be read, so that of process 100 is
    // ignored.
    QVERIFY(!ZidiUserProcesses::anyNamed(QStringLiteral("something-else"), proc));
    // Matches "zidivpn" plus a line break, so the comparison drops the line end and ignores letter
    // case.
    QVERIFY(ZidiUserProcesses::anyNamed(QStringLiteral("ZidiVPN"), proc));
    QVERIFY(!ZidiUserProcesses::anyNamed(QStringLiteral("ZidiNet"), proc));
    // A process folder that does not exist gives "not running" and no failure.
    QVERIFY(!ZidiUserProcesses::anyNamed(QStringLiteral("ZidiWifi"), proc + QStringLiteral("/missing")));
}

void tst_ZidiSuiteApp::splitExec_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("arguments"); // empty: refused
    QTest::newRow("plain") << "zidinotes --new" << QStringList{"zidinotes", "--new"};
    // Field codes such as %U vanish completely and leave no empty argument behind.
    QTest::newRow("field codes dropped") << "zidinotes %U --x %f" << QStringList{"zidinotes", "--x"};
    QTest::newRow("percent kept") << "tool 100%%" << QStringList{"tool", "100%"};
    QTest::newRow("quoted with space") << R"("/opt/My App/run" "a b")" << QStringList{"/opt/My App/run", "a b"};
    // Inside quotes a backslash before a quote, a dollar sign or another backslash is removed and
    // the character kept, so $HOME stays as text and is not expanded.
    QTest::newRow("escapes in quotes") << R"(run "say \"hi\" \$HOME \\")" << QStringList{"run", R"(say "hi" $HOME \)"};
    // Quotes can produce an empty argument, whereas extra blanks in the next row produce none.
    QTest::newRow("empty quoted argument") << R"(run "")" << QStringList{"run", ""};
    QTest::newRow("extra blanks") << "  run \t  x  " << QStringList{"run", "x"};
    QTest::newRow("unterminated quote") << R"("run x)" << QStringList();
    // A quote may open only at the start of an argument.
    QTest::newRow("quote inside a word") << R"(run a"b")" << QStringList();
    QTest::newRow("unquoted reserved character") << "run $HOME" << QStringList();
    // The line is not run by a shell, so a line that relies on shell syntax is refused as a whole
    // and not passed on in part.
    QTest::newRow("shell operator") << "run ; rm x" << QStringList();
    QTest::newRow("unknown field code") << "run %z" << QStringList();
    QTest::newRow("lone percent") << "run %" << QStringList();
    QTest::newRow("bad escape in quotes") << R"(run "a\nb")" << QStringList();
    // Once the code is dropped no program name is left, which is refused as well.
    QTest::newRow("only a field code") << "%U" << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void tst_ZidiSuiteApp::splitExec()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, arguments);
    const std::optional<QStringList> split = ZidiDesktopEntry::splitExec(exec);
    // An empty expected list stands for refusal. An optional holding an empty list would fail
    // here, since it differs from std::nullopt.
    if (arguments.isEmpty())
        QCOMPARE(split, std::nullopt);
    else
        QCOMPARE(split, std::optional(arguments));
}

// Checks two layers of escaping. The file holds a\\b with two backslashes, which becomes one in
// the value. In Exec, \s first becomes a blank, and only then are the quotes split, giving "run
// it" and "x". The Exec line of the other group must be ignored, and so must the blanks around the
// equals sign.
void tst_ZidiSuiteApp::desktopEntryValue()
{
    const QString path = m_environment.root() + QStringLiteral("/entry.desktop");
    zidiWriteFile(path, "# comment\n[Other Group]\nExec=wrong\n[Desktop Entry]\nName=X\nPath=a\\\\b\n"
                        "Exec = \"run\\sit\" x\n");
    QCOMPARE(ZidiDesktopEntry::value(path, QStringLiteral("Path")), std::optional(QStringLiteral("a\\b")));
    QCOMPARE(ZidiDesktopEntry::value(path, QStringLiteral("Icon")), std::nullopt);
    QCOMPARE(ZidiDesktopEntry::execArguments(path), std::optional(QStringList{"run it", "x"}));
    QCOMPARE(ZidiDesktopEntry::execArguments(path + QStringLiteral(".missing")), std::nullopt);
}

// No widgets are involved, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(tst_ZidiSuiteApp)
#include "tst_ZidiSuiteApp.moc"
