/*
 * Checks how a suite command becomes a call of another app's command-line tool and how the outcome
 * becomes a result. An envelope's kind, process id, name and payload are first turned into a
 * target app and an argument list, or into nothing when a needed value is missing or unsuitable.
 * The tool is then searched for in extra folders and the user's own, run with a time limit, and
 * its output is condensed into a one-line summary. Small shell scripts written into a temporary
 * folder take the place of real tools.
 */
#include "RedaZav/SuiteCommandBus/ZidiSuiteCLIBridge.h"

#include "RedaZav/Process/ZidiProcessError.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Uses the same two apps for every kind. The rows in invocation_data() still expect ZidiTask,
// ZidiDisk and others, which shows that the target follows from the kind and not from the
// envelope.
ZidiSuiteCommandEnvelope envelope(ZidiSuiteCommandKind kind, std::optional<qint32> pid, std::optional<QString> name,
                                  std::optional<QString> payload)
{
    return ZidiSuiteCommandEnvelope(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ZidiSuiteApp::vozoZodod,
                                    ZidiSuiteApp::zidiRAM, kind, pid, std::move(name), std::move(payload));
}

std::optional<QString> textOrNone(const QString &value)
{
    return value == QLatin1String("<none>") ? std::nullopt : std::optional(value);
}

} // namespace

class tst_ZidiSuiteCLIBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void invocation_data();
    void invocation();
    void everyFormBelongsToAHeadlessKind();
    void normalizeToggleAction_data();
    void normalizeToggleAction();
    void parsePathAndSQL_data();
    void parsePathAndSQL();
    void extractSummary_data();
    void extractSummary();
    void toolSearch();
    void runExecutable_data();
    void runExecutable();
    void missingTool();

private:
    QString tool(const QString &name, const QByteArray &body);

    // Shared by all tests of the class. Tools made by one test stay on disk, so missingTool() has
    // to ask for an app that toolSearch() did not create a tool for.
    ZidiTestEnvironment m_environment;
};

// Writes a shell script with the owner's execute bit set and returns its path. Using the same name
// again replaces the script, as each row of runExecutable() does.
QString tst_ZidiSuiteCLIBridge::tool(const QString &name, const QByteArray &body)
{
    const QString path = m_environment.root() + QStringLiteral("/tools/") + name;
    zidiWriteFile(path, "#!/bin/sh\n" + body + '\n', QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Each row names a command form and the arguments it must give. The forms differ in where a text
// comes from, what replaces a missing one and which options follow, so the rows come in pairs or
// groups that change one input at a time.
void tst_ZidiSuiteCLIBridge::invocation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pid"); // 0: none
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QStringList>("arguments"); // empty: no invocation

    const QString none = QStringLiteral("<none>");
    QTest::newRow("fixed list") << "ramSmartOffload" << 0 << none << none << "ZidiRAM"
                                << QStringList{"offload", "--mode", "gentle", "--json"};
    QTest::newRow("fixed list without json") << "killThawAll" << 0 << none << none << "ZidiKill"
                                             << QStringList{"thaw", "--all"};
    // The blanks and the line break have to be removed by invocation() itself, because
    // normalizeToggleAction() does not trim: it turns " on" into "toggle".
    QTest::newRow("toggle on") << "focusToggleShield" << 0 << none << "  on \n" << "ZidiFocus"
                               << QStringList{"shield", "on", "--json"};
    QTest::newRow("toggle ENABLED") << "focusToggleShield" << 0 << none << "ENABLED" << "ZidiFocus"
                                    << QStringList{"shield", "on", "--json"};
    QTest::newRow("toggle nothing") << "focusToggleShield" << 0 << none << none << "ZidiFocus"
                                    << QStringList{"shield", "toggle", "--json"};
    QTest::newRow("required text present") << "taskAddQuickTask" << 0 << none << "Buy milk" << "ZidiTask"
                                           << QStringList{"add", "Buy milk", "--json"};
    // Blank counts as missing, and the name "Inbox" does not step in for this form.
    QTest::newRow("required text blank") << "taskAddQuickTask" << 0 << "Inbox" << "   " << "ZidiTask" << QStringList();
    // Here the name goes first and the payload "x" is ignored.
    QTest::newRow("required name else payload") << "cleanRemoveApp" << 0 << "Old App" << "x" << "ZidiClean"
                                                << QStringList{"uninstall", "Old App", "--json"};
    // A missing optional text is left out entirely; an empty argument in its place would reach the
    // tool as a value.
    QTest::newRow("optional text absent") << "pulseExportReport" << 0 << none << none << "ZidiPulse"
                                          << QStringList{"export", "--json"};
    QTest::newRow("optional text from name") << "pulseExportReport" << 0 << "report.pdf" << none << "ZidiPulse"
                                             << QStringList{"export", "report.pdf", "--json"};
    QTest::newRow("default text") << "cleanEmptyCaches" << 0 << none << none << "ZidiClean"
                                  << QStringList{"caches", "all"};
    QTest::newRow("default path") << "diskRunScan" << 0 << none << none << "ZidiDisk"
                                  << QStringList{"scan", "/", "--json"};
    QTest::newRow("text with option") << "diskShowLargest" << 0 << "/home" << none << "ZidiDisk"
                                      << QStringList{"largest", "/home", "--limit", "25", "--json"};
    // Without a text the form switches to an option that covers everything, while
    // timerStartCountdown below gives no call at all.
    QTest::newRow("bare text falls back to all") << "readerSyncFeeds" << 0 << none << none << "ZidiReader"
                                                 << QStringList{"sync", "--all"};
    QTest::newRow("bare text required") << "timerStartCountdown" << 0 << none << none << "ZidiTimer" << QStringList();
    QTest::newRow("text with flag") << "shareSendFile" << 0 << "a.txt" << "b.txt" << "ZidiShare"
                                    << QStringList{"send", "a.txt", "--headless"};
    QTest::newRow("two texts") << "notesCreateNote" << 0 << "Title" << "Body" << "ZidiNotes"
                               << QStringList{"new", "Title", "Body"};
    QTest::newRow("two texts, payload only") << "notesCreateNote" << 0 << none << "Body" << "ZidiNotes"
                                             << QStringList{"new", "Body"};
    // Only the first double colon separates. The path and the query lose their surrounding blanks,
    // and the second double colon stays in the query.
    QTest::newRow("path and query") << "vaultQueryItems" << 0 << none << "a.db :: select 1 :: x" << "ZidiVault"
                                    << QStringList{"query", "a.db", "select 1 :: x", "--json"};
    QTest::newRow("link with title") << "clipSaveLink" << 0 << "Docs" << "https://x.test" << "ZidiClip"
                                     << QStringList{"save", "https://x.test", "--json", "--title", "Docs"};
    // The title is dropped along with the missing link, because the tool then takes the link from
    // the clipboard.
    QTest::newRow("link from clipboard") << "clipSaveLink" << 0 << "Docs" << none << "ZidiClip"
                                         << QStringList{"save", "--clipboard", "--json"};
    QTest::newRow("process id with name") << "killTerminatePID" << 4242 << "Mail" << none << "ZidiKill"
                                          << QStringList{"terminate", "4242", "--json", "--name", "Mail"};
    // Process id 1 is the init process on Linux. It is refused, and the name given with it does
    // not rescue the call.
    QTest::newRow("process id 1") << "killTerminatePID" << 1 << "Mail" << none << "ZidiKill" << QStringList();
    // With no id and a blank name, the payload is the last source tried.
    QTest::newRow("process id or name: payload") << "killFreezePID" << 0 << "   " << "Safari" << "ZidiKill"
                                                 << QStringList{"freeze", "Safari", "--json"};
    QTest::newRow("process id or name: nothing") << "killFreezePID" << 0 << "   " << none << "ZidiKill" << QStringList();
    QTest::newRow("no form") << "musicTogglePlayback" << 0 << none << "x" << "ZidiMusic" << QStringList();
    QTest::newRow("window kind") << "voiceToggleDictation" << 0 << none << none << "VozoZodod" << QStringList();
    // Texts from another app never become options of the tool.
    QTest::newRow("payload like an option") << "taskAddQuickTask" << 0 << none << "--delete-all" << "ZidiTask"
                                            << QStringList();
    // The id alone would be enough for a call, but a name that starts with a dash refuses the
    // whole command instead of being left out.
    QTest::newRow("name like an option") << "killTerminatePID" << 4242 << "-9" << none << "ZidiKill" << QStringList();
    QTest::newRow("path like an option") << "diskQueryIndex" << 0 << none << "-x::select 1" << "ZidiDisk"
                                         << QStringList();
    // Only a leading dash matters.
    QTest::newRow("dash inside is fine") << "taskAddQuickTask" << 0 << none << "a-b" << "ZidiTask"
                                         << QStringList{"add", "a-b", "--json"};
}

void tst_ZidiSuiteCLIBridge::invocation()
{
    QFETCH(QString, kind);
    QFETCH(int, pid);
    QFETCH(QString, name);
    QFETCH(QString, payload);
    QFETCH(QString, app);
    QFETCH(QStringList, arguments);
    // A misspelt kind in the table fails at the next line and cannot pass as "no invocation".
    const auto commandKind = ZidiSuiteCommandKind::fromRawValue(kind);
    QVERIFY(commandKind);
    const auto call = ZidiSuiteCLIBridge::invocation(
        envelope(*commandKind, pid ? std::optional(qint32(pid)) : std::nullopt, textOrNone(name), textOrNone(payload)));
    if (arguments.isEmpty()) {
        QCOMPARE(call, std::nullopt);
        return;
    }
    QVERIFY(call);
    QCOMPARE(call->arguments, arguments);
    QCOMPARE(call->targetApp.rawValue(), app);
}

// Walks through all kinds with every input filled in, and requires that those with a form are
// headless and aim at the app that performs them.
void tst_ZidiSuiteCLIBridge::everyFormBelongsToAHeadlessKind()
{
    int withForm = 0;
    for (const ZidiSuiteCommandKind kind : ZidiSuiteCommandKind::allCases()) {
        // Every text and id filled, so only kinds without a form give nothing.
        const auto call = ZidiSuiteCLIBridge::invocation(
            envelope(kind, 4242, QStringLiteral("name"), QStringLiteral("path::query")));
        if (!call)
            continue;
        ++withForm;
        QVERIFY2(kind.isHeadlessFeature(), qPrintable(kind.rawValue()));
        QCOMPARE(call->targetApp, kind.performer());
    }
    // Adding or removing a form changes this count, which has to be updated with it.
    QCOMPARE(withForm, 50);
}

// Letter case is ignored, and anything that is not a known word for on or off means "toggle",
// including no value.
void tst_ZidiSuiteCLIBridge::normalizeToggleAction_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("word");
    for (const char *on : {"on", "enable", "Enabled", "TRUE", "1"})
        QTest::newRow(on) << on << "on";
    for (const char *off : {"off", "Disable", "disabled", "false", "0"})
        QTest::newRow(off) << off << "off";
    QTest::newRow("absent") << "<none>" << "toggle";
    QTest::newRow("other word") << "maybe" << "toggle";
    QTest::newRow("not trimmed here") << " on" << "toggle";
}

void tst_ZidiSuiteCLIBridge::normalizeToggleAction()
{
    QFETCH(QString, value);
    // QTEST compares the result with the named column directly, without a QFETCH for it.
    QTEST(ZidiSuiteCLIBridge::normalizeToggleAction(textOrNone(value)), "word");
}

// Three sources are tried in turn: a JSON object, a text split at a double colon, and the name as
// the path with the payload as the query.
void tst_ZidiSuiteCLIBridge::parsePathAndSQL_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path"); // empty: nothing
    QTest::addColumn<QString>("query");
    QTest::newRow("json path and sql") << R"({"path":" a.db ","sql":"select 1"})" << "<none>" << "a.db" << "select 1";
    QTest::newRow("json file and query") << R"({"file":"b.db","query":"q"})" << "<none>" << "b.db" << "q";
    // A value that is not text counts as missing, so "file" is used in place of "path".
    QTest::newRow("json path not text") << R"({"path":5,"file":"c.db","sql":"q"})" << "<none>" << "c.db" << "q";
    // Incomplete JSON is not used in part: the path comes from the name, and the query is the
    // whole payload as it was written.
    QTest::newRow("json empty sql falls to name") << R"({"path":"a.db","sql":""})" << "n.db" << "n.db"
                                                  << R"({"path":"a.db","sql":""})";
    QTest::newRow("json array") << "[1]" << "<none>" << "" << "";
    QTest::newRow("double colon twice") << "a.db::select ::x" << "<none>" << "a.db" << "select ::x";
    // A query of blanks is no query, and without a name no other source is left.
    QTest::newRow("double colon, empty query") << "a.db::  " << "<none>" << "" << "";
    QTest::newRow("name and payload") << "select 1" << "d.db" << "d.db" << "select 1";
    QTest::newRow("payload alone") << "select 1" << "<none>" << "" << "";
    // A name alone is not enough; without a payload there is nothing to use as a query.
    QTest::newRow("nothing") << "<none>" << "d.db" << "" << "";
}

void tst_ZidiSuiteCLIBridge::parsePathAndSQL()
{
    QFETCH(QString, payload);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, query);
    const auto parsed = ZidiSuiteCLIBridge::parsePathAndSQL(textOrNone(payload), textOrNone(name));
    if (path.isEmpty()) {
        QCOMPARE(parsed, std::nullopt);
        return;
    }
    QCOMPARE(parsed, std::optional(std::pair{path, query}));
}

// The first usable text wins. JSON output gives a count or one of its known keys, other output
// gives its first line that is not blank, and a standard sentence with the tool's name is used
// when both streams are empty.
void tst_ZidiSuiteCLIBridge::extractSummary_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("summary");
    QTest::newRow("array of three") << "[1,2,3]" << "" << 0 << "tool: 3 item(s)";
    // An empty "summary" is passed over so that "message" can be used.
    QTest::newRow("empty summary, message") << R"({"summary":"","message":"Done"})" << "" << 0 << "Done";
    QTest::newRow("error key") << R"({"error":"Busy"})" << "" << 1 << "Busy";
    QTest::newRow("object without keys") << R"({"count":2})" << "" << 0 << R"({"count":2})";
    QTest::newRow("exit 2, nothing") << "" << "" << 2 << "tool exited with code 2.";
    // Lines of blanks and tabs count as no output.
    QTest::newRow("exit 0, blank lines") << "\n \n\t\n" << "" << 0 << "tool completed.";
    QTest::newRow("stderr line") << "" << "\n\n   disk full   \n\n" << 1 << "disk full";
    // A warning on stderr does not displace the output when the exit code is 0.
    QTest::newRow("both streams, success") << "all good\nmore" << "warning" << 0 << "all good";
    // After a failure with an empty stderr, the output is the next best source.
    QTest::newRow("failure without stderr") << "partial\n" << "" << 3 << "partial";
    QTest::newRow("carriage returns") << "\r\n\r first \r\n" << "" << 0 << "first";
    // Valid JSON that is neither an array nor an object is treated as ordinary text.
    QTest::newRow("scalar JSON") << "42" << "" << 0 << "42";
}

void tst_ZidiSuiteCLIBridge::extractSummary()
{
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, exitCode);
    QTEST(ZidiSuiteCLIBridge::extractSummary(out, err, QStringLiteral("tool"), exitCode), "summary");
}

// Builds up the folders step by step and checks which file wins after each step, so the order of
// the writes is part of the test.
void tst_ZidiSuiteCLIBridge::toolSearch()
{
    const QString home = m_environment.root();
    const QString extra = home + QStringLiteral("/extra");
    const QString local = home + QStringLiteral("/.local/bin");
    const ZidiSuiteApp ram = ZidiSuiteApp::zidiRAM;
    // The names are listed in order of preference, and that order differs between apps: ZidiRAM
    // has the "-cli" name first, ZidiPulse has it last.
    QCOMPARE(ram.cliBinaryNames(), QStringList({"zidiram-cli", "zidiram"}));
    QCOMPARE(ZidiSuiteApp(ZidiSuiteApp::zidiPulse).cliBinaryNames(), QStringList({"zidipulse", "zidipulse-cli"}));
    QCOMPARE(ZidiSuiteApp(ZidiSuiteApp::zidiClean).cliBinaryNames(),
             QStringList({"zclean", "zidiclean-cli", "zidiclean"}));
    QCOMPARE(ram.cliExecutablePath({}), std::nullopt);
    QVERIFY(!ram.isCLIAvailable());

    zidiWriteFile(local + QStringLiteral("/zidiram"), "#!/bin/sh\n", QFile::ReadOwner | QFile::ExeOwner);
    QCOMPARE(ram.cliExecutablePath({extra}), std::optional(local + QStringLiteral("/zidiram")));
    // With no extra folders given, the user's .local/bin is still searched.
    QVERIFY(ram.isCLIAvailable());

    // A file that cannot run is passed over; the extra folder wins once it
    // holds a runnable tool, under either name.
    zidiWriteFile(extra + QStringLiteral("/zidiram-cli"), "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(ram.cliExecutablePath({extra}), std::optional(local + QStringLiteral("/zidiram")));
    zidiWriteFile(extra + QStringLiteral("/zidiram"), "#!/bin/sh\n", QFile::ReadOwner | QFile::ExeOwner);
    QCOMPARE(ram.cliExecutablePath({extra}), std::optional(extra + QStringLiteral("/zidiram")));

    // A relative folder is never searched, whatever the current folder holds.
    const QString previous = QDir::currentPath();
    // From this folder the relative name "extra" would lead to the runnable tool found just
    // before, so getting the .local/bin path shows that it was skipped.
    QVERIFY(QDir::setCurrent(home));
    QCOMPARE(ram.cliExecutablePath({QStringLiteral("extra")}), std::optional(local + QStringLiteral("/zidiram")));
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QVERIFY(QDir::setCurrent(previous));
}

void tst_ZidiSuiteCLIBridge::runExecutable_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("summary"); // "<cancelled>": the runner's cancelled text
    QTest::addColumn<qsizetype>("stdoutSize");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Far more than a pipe can hold, so the output has to be read while the tool runs, or the tool
    // would block and hit the time limit. The line end that echo adds is not part of the size, as
    // it is trimmed.
    QTest::newRow("10 MB of output") << QByteArray("head -c 10000000 /dev/zero | tr '\\0' x; echo") << 5.0 << 0
                                     << QString(QLatin1String("x")).repeated(10'000'000) << qsizetype(10'000'000);
    // Each invalid byte becomes one replacement character: 3 characters for "ok ", 2 replacements
    // and 4 for " end" make 9.
    QTest::newRow("invalid UTF-8") << QByteArray(R"(printf 'ok \377\376 end\n')") << 5.0 << 0
                                   << QStringLiteral("ok \uFFFD\uFFFD end") << qsizetype(9);
    QTest::newRow("nothing") << QByteArray("true") << 5.0 << 0 << "tool completed." << qsizetype(0);
    // The background sleep inherits the output pipe and keeps it open for 30 seconds. The call has
    // to return once the script itself has ended, and not wait for the pipe to close.
    QTest::newRow("grandchild left behind") << QByteArray("sleep 30 &\necho started") << 5.0 << 0 << "started"
                                            << qsizetype(7);
    // NaN compares false with everything, so a plain range check can let it through. With exec the
    // sleep replaces the shell, so stopping the tool stops the sleep itself.
    QTest::newRow("NaN timeout counts as 1 s") << QByteArray("exec sleep 30") << nan << -1 << "<cancelled>"
                                               << qsizetype(0);
    QTest::newRow("negative timeout counts as 1 s") << QByteArray("exec sleep 30") << -5.0 << -1 << "<cancelled>"
                                                    << qsizetype(0);
    QTest::newRow("infinite timeout") << QByteArray("echo fine") << infinity << 0 << "fine" << qsizetype(4);
    // Finite, but far beyond what an integer number of milliseconds can hold, so it has to be
    // limited before it is converted.
    QTest::newRow("huge timeout") << QByteArray("echo fine") << 1e300 << 0 << "fine" << qsizetype(4);
}

void tst_ZidiSuiteCLIBridge::runExecutable()
{
    QFETCH(QByteArray, body);
    QFETCH(double, timeout);
    QFETCH(QString, summary);
    const QString path = tool(QStringLiteral("tool"), body);
    const ZidiSuiteCommandResult result = ZidiSuiteCLIBridge::runExecutable(path, {}, timeout);
    QTEST(result.exitCode, "exitCode");
    QCOMPARE(result.succeeded, result.exitCode == 0);
    // The transport carries the tool's file name, not its full path.
    QCOMPARE(result.transport, ZidiSuiteCommandTransport::cli(QStringLiteral("tool")));
    QTEST(result.stdoutText.size(), "stdoutSize");
    if (summary == QLatin1String("<cancelled>")) {
        QCOMPARE(result.summary, ZidiProcessError::cancelled().description());
        // A run that was cut off has no error text of its own, so the same message fills both
        // fields.
        QCOMPARE(result.stderrText, result.summary);
    } else {
        QCOMPARE(result.summary, summary);
    }
}

// Separates two failures. A tool that is not found gives exit code 127, the shell's code for an
// unknown command, and no transport. A path that cannot be started gives -1 and still names the
// tool as its transport.
void tst_ZidiSuiteCLIBridge::missingTool()
{
    const QString home = m_environment.root();
    // The capitals of the raw value stay in the texts.
    const ZidiSuiteCommandResult raw =
        ZidiSuiteCLIBridge::runRawCLI(ZidiSuiteApp::zidiVPN, {QStringLiteral("status")}, {home}, 5.0);
    QCOMPARE(raw.exitCode, 127);
    QVERIFY(!raw.succeeded);
    QCOMPARE(raw.stderrText, QStringLiteral("ZidiVPN CLI binary not found."));
    QCOMPARE(raw.summary, QStringLiteral("ZidiVPN CLI is not installed."));
    QCOMPARE(raw.transport, ZidiSuiteCommandTransport::unavailable());
    // Unlike runRawCLI(), which builds a failed result, runCLI() returns nothing here, so its
    // callers have to check the optional before reading it.
    QCOMPARE(ZidiSuiteCLIBridge::runCLI(envelope(ZidiSuiteCommandKind::notesSearchNotes, std::nullopt, std::nullopt,
                                                 QStringLiteral("x")),
                                        {home}, 5.0),
             std::nullopt);

    // A tool that cannot be started at all.
    const ZidiSuiteCommandResult broken =
        ZidiSuiteCLIBridge::runExecutable(home + QStringLiteral("/no-such-tool"), {}, 5.0);
    QCOMPARE(broken.exitCode, -1);
    QVERIFY(!broken.summary.isEmpty());
    QCOMPARE(broken.transport, ZidiSuiteCommandTransport::cli(QStringLiteral("no-such-tool")));
}

// Tools are started as child processes without any window, so an application object without a GUI
// is enough.
QTEST_GUILESS_MAIN(tst_ZidiSuiteCLIBridge)
#include "tst_ZidiSuiteCLIBridge.moc"
