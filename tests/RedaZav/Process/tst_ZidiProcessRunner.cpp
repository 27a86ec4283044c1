/*
 * Runs real programs and small fixture scripts through ZidiProcessRunner and checks what comes
 * back: captured output, exit status, launch errors and the effects of cancelling. A tool that ran
 * gives a result even when its exit code is not zero; errors are kept for tools that never started
 * or were cancelled. The cancelling tests wait for a "ready <pid>" line from the fixture before
 * they act, then look in /proc to see whether that process is really gone. Helpers that gather
 * live output serve both callbacks inside a run and a test thread watching from outside.
 */
#include "RedaZav/Process/ZidiProcessRunner.h"

#include "tests/support/ZidiTestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

// Lets an error value be a column in the errorTexts table.
Q_DECLARE_METATYPE(ZidiProcessError)

namespace {

// ZIDI_PROCESS_FIXTURES must be a string literal, because it is joined to the slash at compile
// time.
QString fixture(const char *name)
{
    return QStringLiteral(ZIDI_PROCESS_FIXTURES "/") + QLatin1String(name);
}

// True when the process is gone or only a zombie (this machine's init does
// not reap orphans).
bool processIsDead(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No stat file means no such process, so a failed open counts as dead.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The line looks like "4242 (name) Z 1 ...", and the name may itself hold spaces or brackets.
    // Searching for the last ')' finds the true end of the name.
    const qsizetype close = line.lastIndexOf(')');
    // The state letter comes two characters after the bracket, past a space. A line without a
    // bracket, such as an empty read from a process that has just gone, also counts as dead.
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// Collects what the live callback receives, from whatever thread calls it.
struct LiveOutput
{
    QMutex mutex;
    QString text;

    // The returned function keeps a pointer to this object, so the object must outlive the run
    // that uses it.
    std::function<void(const QString &)> callback()
    {
        return [this](const QString &piece) {
            const QMutexLocker lock(&mutex);
            text += piece;
        };
    }
    QString snapshot()
    {
        // Returns a copy made under the lock, so the caller can search it while more output
        // arrives.
        const QMutexLocker lock(&mutex);
        return text;
    }
};

// The pid in a fixture's "ready <pid>" line, once it has arrived.
qint64 reportedPid(const QString &output)
{
    const qsizetype at = output.indexOf(QLatin1String("ready "));
    // Without the newline the number may still be incomplete: "ready 42" could be the start of
    // "ready 4242". Zero means not known yet.
    if (at < 0 || !output.mid(at).contains(u'\n'))
        return 0;
    // Skips the six characters of "ready " and reads up to the end of that line. Text that is not
    // a number also gives 0.
    return output.mid(at + 6).section(u'\n', 0, 0).toLongLong();
}

// Runs a fixture and cancels it from the live callback as soon as it reports
// "ready <pid>", i.e. while it surely runs. Gives the result and that pid.
std::pair<ZidiExpected<ZidiProcessResult, ZidiProcessError>, qint64> runCancellingOnReady(const char *name)
{
    auto token = std::make_shared<ZidiProcessCancellation>();
    // The callback writes this and the text below without a lock, and the pid is read after run()
    // returns. That holds as long as callbacks do not overlap and none comes after the return.
    qint64 pid = 0;
    QString seen;
    ZidiProcessOptions options;
    options.cancellation = token;
    options.onOutput = [&](const QString &text) {
        seen += text;
        // The pid doubles as a flag: once it is set, later output no longer parses the text or
        // cancels again. The text is gathered across calls because the line may arrive in pieces.
        if (!pid && (pid = reportedPid(seen)))
            token->cancel();
    };
    auto result = ZidiProcessRunner::run(fixture(name), {}, options);
    return {std::move(result), pid};
}

} // namespace

class tst_ZidiProcessRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outputTail_data();
    void outputTail();
    void tailIsTheLastBytes_data();
    void tailIsTheLastBytes();
    void exitStatusIsAResult_data();
    void exitStatusIsAResult();
    void argumentsReachToolUntouched();
    void standardInputIsEmpty();
    void environmentAndWorkingDirectory();
    void launchFailures_data();
    void launchFailures();
    void liveOutputJoinsSplitCharacters();
    void cancelledBeforeRunStartsNothing();
    void cancelDuringRunStopsTool();
    void cancelReachesToolIgnoringTerm();
    void cancelKillsWholeGroup();
    void cancelledTokenStaysCancelled();
    void backgroundChildHoldingPipeDoesNotHang();
    void errorTexts_data();
    void errorTexts();
};

void tst_ZidiProcessRunner::outputTail_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("captureFullStdout");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<bool>("firstByteKept");

    // The first byte is an X and the rest are the letter a, so the X shows whether the start was
    // kept. At 32768 bytes everything fits; one byte more pushes the X out and leaves 32768
    // letters a.
    QTest::newRow("stderr exactly at the limit") << "err" << 32768 << false << 32768 << true;
    QTest::newRow("stderr one byte over") << "err" << 32769 << false << 32768 << false;
    // The full-capture option concerns standard output alone; standard error keeps its limit.
    QTest::newRow("stderr cut even with full stdout") << "err" << 100000 << true << 32768 << false;
    QTest::newRow("stdout one byte over") << "out" << 32769 << false << 32768 << false;
    // Far more than a pipe holds, so the tool can finish only if the runner keeps reading while it
    // runs.
    QTest::newRow("stdout large, tail only") << "out" << 3000000 << false << 32768 << false;
    QTest::newRow("stdout large, full") << "out" << 1000000 << true << 1000000 << true;
}

void tst_ZidiProcessRunner::outputTail()
{
    QFETCH(QString, stream);
    QFETCH(int, count);
    QFETCH(bool, captureFullStdout);
    QFETCH(int, expectedSize);
    QFETCH(bool, firstByteKept);

    ZidiProcessOptions options;
    options.captureFullStdout = captureFullStdout;
    const auto result = ZidiProcessRunner::run(fixture("bytes.sh"), {stream, QString::number(count)}, options);
    QVERIFY(result);
    const QByteArray &captured = stream == QLatin1String("out") ? result->standardOutput : result->standardError;
    // The stream that was not written to must stay empty, which shows that the two are not mixed.
    const QByteArray &other = stream == QLatin1String("out") ? result->standardError : result->standardOutput;
    QCOMPARE(captured.size(), expectedSize);
    QCOMPARE(captured.startsWith('X'), firstByteKept);
    QCOMPARE(captured.count('a'), expectedSize - (firstByteKept ? 1 : 0));
    QVERIFY(other.isEmpty());
    QCOMPARE(result->exitCode, 0);
}

void tst_ZidiProcessRunner::tailIsTheLastBytes_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("tailBytes");
    QTest::addColumn<bool>("watchLive");

    QTest::newRow("shorter than the tail") << 100 << 32768 << false;
    // 800000 numbered lines come to 5488895 bytes, so the kept tail is a small part of what passes
    // through.
    QTest::newRow("many times the tail") << 800000 << 32768 << false;
    QTest::newRow("many times the tail, watched live") << 800000 << 32768 << true;
    QTest::newRow("larger tail") << 800000 << 65536 << false;
}

// Numbered lines make any byte out of place show, unlike a run of one letter.
void tst_ZidiProcessRunner::tailIsTheLastBytes()
{
    QFETCH(int, lines);
    QFETCH(int, tailBytes);
    QFETCH(bool, watchLive);

    QByteArray all;
    for (int i = 1; i <= lines; ++i)
        all += QByteArray::number(i) + '\n';
    // Counts UTF-16 units, which equals bytes here because the output is digits and newlines.
    qsizetype liveBytes = 0;
    ZidiProcessOptions options;
    options.tailBytes = tailBytes;
    if (watchLive)
        options.onOutput = [&liveBytes](const QString &text) { liveBytes += text.size(); };
    const auto result = ZidiProcessRunner::run(QStringLiteral("/usr/bin/seq"), {QString::number(lines)}, options);
    QVERIFY(result);
    // right() returns the whole array when it is shorter than the tail, which covers the row with
    // 100 lines and 292 bytes.
    QCOMPARE(result->standardOutput, all.right(tailBytes));
    // The live callback must see all the output, although the result keeps just the tail. Without
    // a callback the count stays 0.
    QCOMPARE(liveBytes, watchLive ? all.size() : 0);
}

void tst_ZidiProcessRunner::exitStatusIsAResult_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrText");

    QTest::newRow("exit 3") << fixture("exit-with.sh") << QStringList{"3", "bad input\n"} << 3 << "bad input\n";
    QTest::newRow("exit 0") << fixture("exit-with.sh") << QStringList{"0"} << 0 << "";
    // The shell kills itself with SIGKILL, and the exit code is the bare signal number 9, not the
    // 137 a shell would report.
    QTest::newRow("killed by a signal") << "/bin/sh" << QStringList{"-c", "kill -KILL $$"} << 9 << "";
}

void tst_ZidiProcessRunner::exitStatusIsAResult()
{
    QFETCH(QString, executable);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);

    const auto result = ZidiProcessRunner::run(executable, arguments);
    // A non-zero exit is still a result, so callers must look at exitCode themselves.
    QVERIFY(result);
    QCOMPARE(result->exitCode, exitCode);
    QCOMPARE(result->stderrString(), stderrText);
}

void tst_ZidiProcessRunner::argumentsReachToolUntouched()
{
    // If a shell handled these, they would be split, run as commands, expanded to file names or,
    // for the empty one, lost.
    const QStringList arguments{"two words", "$(touch /tmp/zidi-never)", "; echo no", "", "*", "ünïcødé"};
    // printf repeats its format for each argument, so each comes back on its own line in brackets,
    // and the empty one shows as "[]".
    const auto result = ZidiProcessRunner::run(QStringLiteral("/usr/bin/printf"), QStringList{"[%s]\n"} + arguments);
    QVERIFY(result);
    QString expected;
    for (const QString &argument : arguments)
        expected += u'[' + argument + QStringLiteral("]\n");
    QCOMPARE(result->stdoutString(), expected);
}

void tst_ZidiProcessRunner::standardInputIsEmpty()
{
    // A tool that reads its input must see end-of-file, not wait for a terminal.
    const auto result = ZidiProcessRunner::run(QStringLiteral("/bin/cat"), {});
    QVERIFY(result);
    QCOMPARE(result->exitCode, 0);
    QVERIFY(result->standardOutput.isEmpty());
}

void tst_ZidiProcessRunner::environmentAndWorkingDirectory()
{
    ZidiTestEnvironment environment;
    // Set in this process before the run, so the tool can get them only by inheriting them.
    environment.set("ZIDI_INHERITED", "from parent");
    environment.set("ZIDI_OVERRIDDEN", "old");
    const QStringList names{"ZIDI_INHERITED", "ZIDI_OVERRIDDEN", "ZIDI_ADDED"};

    const auto inherited = ZidiProcessRunner::run(fixture("print-env.sh"), names);
    QVERIFY(inherited);
    // The script prints the working folder after the variables. With no option given, that is this
    // process's current folder.
    QCOMPARE(inherited->stdoutString(),
             QStringLiteral("ZIDI_INHERITED=from parent\nZIDI_OVERRIDDEN=old\nZIDI_ADDED=<unset>\n") + QDir::currentPath()
                 + u'\n');

    ZidiProcessOptions options;
    // These are laid over the inherited environment and do not replace it: one value is
    // overridden, one is added, and ZIDI_INHERITED must still come through.
    options.environment = QMap<QString, QString>{{"ZIDI_OVERRIDDEN", "new"}, {"ZIDI_ADDED", "added value"}};
    options.workingDirectory = environment.root();
    const auto merged = ZidiProcessRunner::run(fixture("print-env.sh"), names, options);
    QVERIFY(merged);
    QCOMPARE(merged->stdoutString(),
             QStringLiteral("ZIDI_INHERITED=from parent\nZIDI_OVERRIDDEN=new\nZIDI_ADDED=added value\n") + environment.root()
                 + u'\n');
}

void tst_ZidiProcessRunner::launchFailures_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<int>("systemError");

    QTest::newRow("missing file") << fixture("no-such-tool") << QString() << ENOENT;
    QTest::newRow("not executable") << fixture("not-executable.sh") << QString() << EACCES;
    // Linux refuses to execute a folder with EACCES, the same code as for a file without the
    // execute bit.
    QTest::newRow("a folder") << QStringLiteral(ZIDI_PROCESS_FIXTURES) << QString() << EACCES;
    // The program itself exists, so ENOENT can come only from the working folder. The error still
    // names the executable.
    QTest::newRow("missing working folder") << QStringLiteral("/bin/true") << fixture("no-such-folder") << ENOENT;
}

void tst_ZidiProcessRunner::launchFailures()
{
    QFETCH(QString, executable);
    QFETCH(QString, workingDirectory);
    QFETCH(int, systemError);

    ZidiProcessOptions options;
    // Left untouched when the row gives no folder, so that the runner's default is used and not an
    // empty path.
    if (!workingDirectory.isEmpty())
        options.workingDirectory = workingDirectory;
    const auto result = ZidiProcessRunner::run(executable, {}, options);
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiProcessError::Kind::LaunchFailed);
    QCOMPARE(result.error().code, systemError);
    QCOMPARE(result.error().name, executable);
}

void tst_ZidiProcessRunner::liveOutputJoinsSplitCharacters()
{
    LiveOutput live;
    ZidiProcessOptions options;
    options.onOutput = live.callback();
    const auto result = ZidiProcessRunner::run(fixture("split-utf8.sh"), {}, options);
    QVERIFY(result);
    // The literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the \xa7 escape. The bytes c3 a7 are the UTF-8 form of ç.
    QCOMPARE(result->standardOutput, QByteArray("a\xc3\xa7" "b\n\xff\n"));
    // The character cut between two reads arrives whole; the byte that is not
    // UTF-8 stays out of the live text but is kept in the result.
    QCOMPARE(live.snapshot(), QStringLiteral("açb\n"));
}

void tst_ZidiProcessRunner::cancelledBeforeRunStartsNothing()
{
    ZidiTestEnvironment environment;
    const QString marker = environment.root() + QStringLiteral("/ran");
    ZidiProcessOptions options;
    options.cancellation = std::make_shared<ZidiProcessCancellation>();
    // Cancelled before run() is called, so there is no race: the tool must not start at all.
    options.cancellation->cancel();

    const auto result = ZidiProcessRunner::run(fixture("touch-marker.sh"), {marker}, options);
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiProcessError::Kind::Cancelled);
    // The script would have created this file, so its absence shows that nothing ran, which the
    // error alone would not.
    QVERIFY(!QFile::exists(marker));
}

void tst_ZidiProcessRunner::cancelDuringRunStopsTool()
{
    const auto [result, pid] = runCancellingOnReady("wait-for-cancel.sh");
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiProcessError::Kind::Cancelled);
    // A pid of 0 would mean the ready line never came and the tool was not cancelled while
    // running.
    QVERIFY(pid > 0);
    QVERIFY(processIsDead(pid)); // reaped by the runner before it returned
}

void tst_ZidiProcessRunner::cancelReachesToolIgnoringTerm()
{
    // Cancelled from another thread, as a user interface would.
    auto token = std::make_shared<ZidiProcessCancellation>();
    LiveOutput live;
    ZidiProcessOptions options;
    options.cancellation = token;
    options.onOutput = live.callback();
    // Read by the test thread while the runner thread may write it, so it must be atomic.
    std::atomic<bool> finished = false;
    // A placeholder of another kind, so the check for Cancelled below can pass only if run()
    // stored its own result.
    ZidiExpected<ZidiProcessResult, ZidiProcessError> result = zidiUnexpected(ZidiProcessError::launchFailed({}, 0));
    // run() blocks until the tool has ended, so it needs its own thread while this one waits and
    // cancels.
    std::thread runner([&] {
        result = ZidiProcessRunner::run(fixture("ignore-term.sh"), {}, options);
        finished = true;
    });
    // Cancelling waits for the ready line, because an earlier cancel could arrive before the
    // script is set to ignore SIGTERM.
    QTRY_VERIFY(reportedPid(live.snapshot()) > 0);
    const qint64 pid = reportedPid(live.snapshot());
    token->cancel();
    // The long limit leaves time for the runner to give up on SIGTERM and use force.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
    // The result is a plain variable written by the other thread, so it may be read only after the
    // join.
    runner.join();
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiProcessError::Kind::Cancelled);
    QVERIFY(processIsDead(pid));
}

void tst_ZidiProcessRunner::cancelKillsWholeGroup()
{
    const auto [result, grandchild] = runCancellingOnReady("leave-grandchild.sh");
    QVERIFY(!result);
    QCOMPARE(result.error().kind, ZidiProcessError::Kind::Cancelled);
    // Polled for below, unlike the direct child: the runner can wait for its own child, but the
    // death of a grandchild may show a little later.
    QVERIFY(grandchild > 0);
    // It ignored SIGTERM and outlived its parent; the group's SIGKILL took it.
    QTRY_VERIFY(processIsDead(grandchild));
}

void tst_ZidiProcessRunner::cancelledTokenStaysCancelled()
{
    auto token = std::make_shared<ZidiProcessCancellation>();
    ZidiProcessOptions options;
    options.cancellation = token;
    // A run that ends by itself leaves the token unused, so the same token may serve several runs
    // until it is cancelled.
    const auto first = ZidiProcessRunner::run(QStringLiteral("/bin/true"), {}, options);
    QVERIFY(first);
    QVERIFY(!token->isCancelled());

    token->cancel();
    QVERIFY(token->isCancelled());
    // Cancelling cannot be undone. The same harmless command now fails, so later work needs a new
    // token.
    const auto second = ZidiProcessRunner::run(QStringLiteral("/bin/true"), {}, options);
    QVERIFY(!second);
    QCOMPARE(second.error().kind, ZidiProcessError::Kind::Cancelled);
}

void tst_ZidiProcessRunner::backgroundChildHoldingPipeDoesNotHang()
{
    // The process left behind still holds the output pipe open, so end-of-file does not come when
    // the tool exits. A runner waiting for it would hang here.
    const auto result = ZidiProcessRunner::run(fixture("exit-leaving-grandchild.sh"), {});
    QVERIFY(result);
    QCOMPARE(result->exitCode, 0);
    QVERIFY(result->stdoutString().startsWith(QLatin1String("left ")));
    // Skips the five characters of "left "; trimming removes the newline, which would stop the
    // number from being read.
    const qint64 leftBehind = result->stdoutString().mid(5).trimmed().toLongLong();
    // Must hold before the kill below: a pid of 0 would send SIGKILL to the test's own process
    // group.
    QVERIFY(leftBehind > 0);
    ::kill(pid_t(leftBehind), SIGKILL);
}

void tst_ZidiProcessRunner::errorTexts_data()
{
    QTest::addColumn<ZidiProcessError>("error");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("turkish");

    QTest::newRow("not found") << ZidiProcessError::binaryNotFound("whisper-cli")
                               << "Required executable 'whisper-cli' was not found."
                               << "Gerekli 'whisper-cli' aracı bulunamadı.";
    QTest::newRow("cancelled") << ZidiProcessError::cancelled() << "Operation cancelled." << "İşlem iptal edildi.";
    // The tool's own message is trimmed and shown as it is in both languages, without the exit
    // code.
    QTest::newRow("exit with text") << ZidiProcessError::nonZeroExit(2, "\n  model missing \n") << "model missing"
                                    << "model missing";
    // Text made only of blanks counts as no message, and the exit code is named instead. That
    // sentence is the same in both languages.
    QTest::newRow("exit with blank text") << ZidiProcessError::nonZeroExit(1, " \n\t ") << "Process exited with code 1."
                                          << "Process exited with code 1.";
    // The reason after the colon is the system's text for ENOENT and stays in English in the
    // Turkish message too.
    QTest::newRow("launch failed") << ZidiProcessError::launchFailed("/opt/x", ENOENT)
                                   << "Could not start '/opt/x': No such file or directory."
                                   << "'/opt/x' başlatılamadı: No such file or directory.";
}

void tst_ZidiProcessRunner::errorTexts()
{
    QFETCH(ZidiProcessError, error);
    QFETCH(QString, english);
    QFETCH(QString, turkish);
    QCOMPARE(error.description(ZidiLanguage(ZidiLanguage::en)), english);
    QCOMPARE(error.description(ZidiLanguage(ZidiLanguage::tr)), turkish);
}

QTEST_GUILESS_MAIN(tst_ZidiProcessRunner)
#include "tst_ZidiProcessRunner.moc"
