/*
 * Turns a suite command envelope into a run of the target app's command-line tool, and the run
 * into a result. invocation() finds the kind's row in formTable, and argumentsFor() fills it from
 * the envelope's payload, target name and process ID. runCLI() then looks for the tool and hands
 * it to runExecutable(), which waits under a watchdog and condenses the output into a summary. Up
 * to the start of the tool, an empty optional means that the command can't go this way; from then
 * on failures are told inside the result.
 */
#include "ZidiSuiteCLIBridge.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Process/ZidiBinaryLocator.h"
#include "RedaZav/Process/ZidiProcessRunner.h"
#include "RedaZav/SuiteCommandBus/ZidiSuiteNotifications.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

using K = ZidiSuiteCommandKind;

// The shape of a command line. T is the text picked by the row's source, P the payload and N the
// target name; brackets mark parts that may be left out. A new form needs its own case in
// argumentsFor(), which otherwise yields nothing for it.
enum class Form : unsigned char {
    fixedList,       // sub + the constant words
    toggle,          // sub, on/off/toggle, --json
    requiredText,    // sub, T, --json; nothing without T
    optionalText,    // sub, T, --json, or sub, --json
    textWithDefault, // sub, P or the default [, --json]
    textWithOption,  // sub, T, option, number, --json; T required
    bareText,        // sub, T; without T nothing, or "sub --all" when allowed
    textWithFlag,    // sub, T, --headless; T required
    twoTexts,        // sub, N else P, then P when both are there
    pathAndQuery,    // sub, path, query, --json
    linkWithTitle,   // sub, P, --json [, --title, N], or sub, --clipboard, --json
    processID,       // sub, pid, --json [, --name, N]
    processIDOrName, // sub, pid, --json, or sub, N else P, --json
};

// Which of the envelope's texts a form takes.
enum class Source : unsigned char { payload, payloadElseName, nameElsePayload };

struct FormRow
{
    ZidiSuiteCommandKind::Code kind;
    Form form;
    const char *sub;
    // Counts only for the forms that use the chosen text. Fixed lists, toggles, defaults, links,
    // path and query pairs and plain process IDs ignore it.
    Source source = Source::payload;
    // Fixed lists: the words after sub. Defaults: the default text. Options:
    // the option and its number.
    const char *words[4] = {};
    // Defaults: end with --json. Bare texts: fall back to "sub --all".
    bool flag = false;
};

// The tools' own vocabulary, one row per kind that has a command-line form.
constexpr FormRow formTable[] = {
    {K::killAllFrozen, Form::fixedList, "kill-frozen", Source::payload, {"--json"}},
    {K::killTerminatePID, Form::processID, "terminate"},
    {K::killFreezePID, Form::processIDOrName, "freeze", Source::nameElsePayload},
    {K::killThawAll, Form::fixedList, "thaw", Source::payload, {"--all"}},
    {K::killRefreshProcesses, Form::fixedList, "list", Source::payload, {"--json"}},
    {K::killToggleAutoFreeze, Form::toggle, "auto-freeze"},
    {K::ramSmartOffload, Form::fixedList, "offload", Source::payload, {"--mode", "gentle", "--json"}},
    {K::ramBalancedOffload, Form::fixedList, "offload", Source::payload, {"--mode", "balanced", "--json"}},
    {K::ramThawAll, Form::fixedList, "thaw", Source::payload, {"--all", "--json"}},
    {K::ramRunPurge, Form::fixedList, "purge", Source::payload, {"--json"}},
    {K::ramRefreshStatus, Form::fixedList, "status", Source::payload, {"--json"}},
    {K::ramStartPool, Form::requiredText, "pool-start", Source::payload},
    {K::ramStopPool, Form::requiredText, "pool-stop", Source::payloadElseName},
    {K::ramToggleAutoOffload, Form::toggle, "auto-offload"},
    {K::pulseRefreshSensors, Form::fixedList, "sensors", Source::payload, {"--json"}},
    {K::pulseRunHealthCheck, Form::fixedList, "health", Source::payload, {"--json"}},
    {K::pulseExportReport, Form::optionalText, "export", Source::payloadElseName},
    {K::pulseToggleFanBoost, Form::toggle, "fan-boost"},
    {K::diskRunScan, Form::textWithDefault, "scan", Source::payload, {"/"}, true},
    {K::diskShowLargest, Form::textWithOption, "largest", Source::payloadElseName, {"--limit", "25"}},
    {K::diskQueryIndex, Form::pathAndQuery, "query"},
    {K::cleanRunSmartClean, Form::fixedList, "clean", Source::payload, {"--smart", "--json"}},
    {K::cleanEmptyCaches, Form::textWithDefault, "caches", Source::payload, {"all"}, false},
    {K::cleanRemoveApp, Form::requiredText, "uninstall", Source::nameElsePayload},
    {K::batteryToggleLowPower, Form::toggle, "low-power"},
    {K::focusStartSession, Form::optionalText, "start", Source::nameElsePayload},
    {K::focusStopSession, Form::fixedList, "stop", Source::payload, {"--json"}},
    {K::focusToggleShield, Form::toggle, "shield"},
    {K::taskAddQuickTask, Form::requiredText, "add", Source::payload},
    {K::taskCompleteTask, Form::requiredText, "complete", Source::payloadElseName},
    {K::taskRefreshPlan, Form::fixedList, "plan", Source::payload, {"--json"}},
    {K::notesCreateNote, Form::twoTexts, "new", Source::nameElsePayload},
    {K::notesSearchNotes, Form::requiredText, "search", Source::payloadElseName},
    {K::calendarAddEvent, Form::requiredText, "add", Source::payload},
    {K::docsExportPDF, Form::requiredText, "export-pdf", Source::payload},
    {K::clipClearHistory, Form::fixedList, "clear", Source::payload, {"--json"}},
    {K::clipSaveLink, Form::linkWithTitle, "save"},
    {K::snippetsExpandSnippet, Form::bareText, "expand", Source::payload, {}, false},
    {K::timerStartCountdown, Form::bareText, "start", Source::payload, {}, false},
    {K::timerStopAll, Form::fixedList, "stop", Source::payload, {"--all", "--json"}},
    {K::journalAddEntry, Form::bareText, "add", Source::nameElsePayload, {}, false},
    {K::readerSyncFeeds, Form::bareText, "sync", Source::payloadElseName, {}, true},
    {K::translateTranslateText, Form::optionalText, "text", Source::payloadElseName},
    {K::scanCaptureText, Form::textWithOption, "ocr", Source::payloadElseName, {"--scale", "2"}},
    {K::pdfCompressFile, Form::requiredText, "compress", Source::payloadElseName},
    {K::recorderStartRecording, Form::optionalText, "record", Source::payloadElseName},
    {K::recorderStopRecording, Form::fixedList, "stop", Source::payload, {"--json"}},
    {K::netRunDiagnostics, Form::optionalText, "diagnose", Source::payloadElseName},
    {K::shareSendFile, Form::textWithFlag, "send", Source::nameElsePayload},
    {K::vaultQueryItems, Form::pathAndQuery, "query"},
};
// Change the number together with the table; a row lost or added by accident stops the build.
static_assert(std::size(formTable) == 50);

// Scans in table order, so the first row of a kind wins. Null means that the kind has no
// command-line form.
const FormRow *formOf(ZidiSuiteCommandKind kind)
{
    for (const FormRow &row : formTable) {
        if (row.kind == kind.code())
            return &row;
    }
    return nullptr;
}

// A text of blanks alone counts as missing, so the fallback from one text to the other also works
// for it.
std::optional<QString> trimmedText(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString text = value->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Builds one argument list and remembers whether a text from the envelope
// would have been read as an option.
class ArgumentList
{
public:
    explicit ArgumentList(const char *sub) : m_arguments{QLatin1String(sub)} {}
    ArgumentList &word(const char *word)
    {
        m_arguments << QLatin1String(word);
        return *this;
    }
    // For texts from the envelope; the table's constants go through word(), because --json and the
    // like would trip this check. One text with a leading hyphen voids the whole list, whatever
    // else is added before or after it.
    ArgumentList &text(const QString &value)
    {
        if (value.startsWith(u'-'))
            m_unsafe = true;
        m_arguments << value;
        return *this;
    }
    ArgumentList &json() { return word("--json"); }
    std::optional<QStringList> result() const
    {
        if (m_unsafe)
            return std::nullopt;
        return m_arguments;
    }

private:
    QStringList m_arguments;
    bool m_unsafe = false;
};

// Gives nothing as soon as the form lacks a text it must have. For example, diskShowLargest
// without a payload but with the name /home falls back to the name and yields largest /home
// --limit 25 --json.
std::optional<QStringList> argumentsFor(const FormRow &row, const ZidiSuiteCommandEnvelope &envelope)
{
    const std::optional<QString> payload = trimmedText(envelope.payload());
    const std::optional<QString> name = trimmedText(envelope.targetName());
    std::optional<QString> processID;
    // An ID of 1 or below counts as missing: on Unix systems 1 is the init process, and kill()
    // takes zero and negative numbers as groups of processes.
    if (envelope.targetPID() && *envelope.targetPID() > 1)
        processID = QString::number(*envelope.targetPID());
    std::optional<QString> chosen;
    switch (row.source) {
    case Source::payload: chosen = payload; break;
    case Source::payloadElseName: chosen = payload ? payload : name; break;
    case Source::nameElsePayload: chosen = name ? name : payload; break;
    }

    ArgumentList list(row.sub);
    switch (row.form) {
    case Form::fixedList:
        for (const char *word : row.words) {
            if (word)
                list.word(word);
        }
        return list.result();
    case Form::toggle:
        return list.text(ZidiSuiteCLIBridge::normalizeToggleAction(payload)).json().result();
    case Form::requiredText:
        if (!chosen)
            return std::nullopt;
        return list.text(*chosen).json().result();
    case Form::optionalText:
        if (chosen)
            list.text(*chosen);
        return list.json().result();
    case Form::textWithDefault:
        // Without a payload the two rows of this form give scan / --json and caches all; the flag
        // decides on --json.
        list.text(payload ? *payload : QLatin1String(row.words[0]));
        if (row.flag)
            list.json();
        return list.result();
    case Form::textWithOption:
        if (!chosen)
            return std::nullopt;
        return list.text(*chosen).word(row.words[0]).word(row.words[1]).json().result();
    case Form::bareText:
        if (chosen)
            return list.text(*chosen).result();
        // Only the sync row sets the flag and becomes sync --all; the other bare rows give nothing
        // without a text.
        if (row.flag)
            return list.word("--all").result();
        return std::nullopt;
    case Form::textWithFlag:
        if (!chosen)
            return std::nullopt;
        return list.text(*chosen).word("--headless").result();
    case Form::twoTexts:
        if (!chosen)
            return std::nullopt;
        list.text(*chosen);
        // With both texts the name has gone in first: the name Shopping and the payload milk give
        // new Shopping milk. With only one, chosen already holds it, and adding it again would
        // send it twice.
        if (name && payload)
            list.text(*payload);
        return list.result();
    case Form::pathAndQuery: {
        const auto pathAndQuery = ZidiSuiteCLIBridge::parsePathAndSQL(payload, name);
        if (!pathAndQuery)
            return std::nullopt;
        return list.text(pathAndQuery->first).text(pathAndQuery->second).json().result();
    }
    case Form::linkWithTitle:
        if (!payload)
            return list.word("--clipboard").json().result();
        list.text(*payload).json();
        if (name)
            list.word("--title").text(*name);
        return list.result();
    case Form::processID:
        if (!processID)
            return std::nullopt;
        list.text(*processID).json();
        if (name)
            list.word("--name").text(*name);
        return list.result();
    case Form::processIDOrName:
        // A usable ID wins over both texts: ID 4321 with the name Editor gives freeze 4321 --json,
        // while ID 1 leads to freeze Editor --json.
        if (processID)
            return list.text(*processID).json().result();
        if (!chosen)
            return std::nullopt;
        return list.text(*chosen).json().result();
    }
    return std::nullopt;
}

// Upper bound of the watchdog, far beyond any real tool run; keeps the
// clock arithmetic in range.
constexpr double kLongestWatchSeconds = 1.0e9;

// NaN fails every ordered comparison, so it needs a test of its own. 0.2 becomes 1, 30 stays 30
// and infinity becomes 1.0e9, which is 1.0e18 nanoseconds and fits a signed 64-bit count.
double watchdogSeconds(double timeoutSeconds)
{
    if (std::isnan(timeoutSeconds) || timeoutSeconds < 1.0)
        return 1.0;
    return std::min(timeoutSeconds, kLongestWatchSeconds);
}

// Cancels the token unless disarmed first.
class Watchdog
{
public:
    // The thread starts in the initializer list and may use the mutex, the condition and the flag
    // at once, so all three must stay declared before m_thread. It reaches them through this, so
    // the object must not be copied or moved.
    Watchdog(std::shared_ptr<ZidiProcessCancellation> token, double seconds)
        : m_thread([this, token = std::move(token), seconds] {
              std::unique_lock lock(m_mutex);
              const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(seconds));
              // The predicate covers spurious wake-ups and a disarm that came before the wait
              // began. False means that the time ran out with the flag still unset.
              if (!m_done.wait_for(lock, limit, [this] { return m_disarmed; }))
                  token->cancel();
          })
    {
    }
    ~Watchdog()
    {
        {
            // Setting the flag under the mutex keeps the thread from missing it between its test
            // and its sleep.
            std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_all();
        // After the join no cancel() can come from this thread any more. Destroying a std::thread
        // that is still joinable would end the program.
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;
    std::thread m_thread;
};

// Any newline character.
const QRegularExpression &lineBreaks()
{
    static const QRegularExpression pattern(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    return pattern;
}

} // namespace

// The order matters, since cliExecutablePath() takes the first hit: zidiRAM gives zidiram-cli,
// then zidiram.
QStringList ZidiSuiteApp::cliBinaryNames() const
{
    const QString stem = fileStem();
    const QString cli = stem + QStringLiteral("-cli");
    switch (m_code) {
    case zidiPulse: // the tool is the app's own name
        return {stem, cli};
    case zidiClean: // a short alias first
        return {QStringLiteral("zclean"), cli, stem};
    default:
        return {cli, stem};
    }
}

// Tries every name in one folder before moving to the next, so a later name in an extra folder
// beats the first name in ~/.local/bin. For zidiClean and the extra folder /opt/t it looks for
// zclean, zidiclean-cli and zidiclean there, then for the same three in ~/.local/bin, and only
// then asks the locator.
std::optional<QString> ZidiSuiteApp::cliExecutablePath(const QStringList &extraSearchDirectories) const
{
    const QStringList names = cliBinaryNames();
    QStringList folders;
    for (const QString &folder : extraSearchDirectories) {
        // Like PATH entries: a relative folder would depend on the current folder.
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    folders << QDir::homePath() + QStringLiteral("/.local/bin");
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &name : names) {
            const QString candidate = QDir(folder).filePath(name);
            if (ZidiBinaryLocator::isExecutableFile(candidate))
                return candidate;
        }
    }
    for (const QString &name : names) {
        if (std::optional<QString> found = ZidiBinaryLocator::locate(name))
            return found;
    }
    return std::nullopt;
}

namespace ZidiSuiteCLIBridge {

// Only translates: it neither looks for the tool nor starts it, so a value here doesn't mean that
// the tool is installed.
std::optional<ZidiSuiteCLIInvocation> invocation(const ZidiSuiteCommandEnvelope &envelope)
{
    const FormRow *row = formOf(envelope.kind());
    if (!row)
        return std::nullopt;
    std::optional<QStringList> arguments = argumentsFor(*row, envelope);
    if (!arguments)
        return std::nullopt;
    return ZidiSuiteCLIInvocation{envelope.kind().performer(), std::move(*arguments)};
}

// Nothing means that no tool was started, so a caller can try another way without the command
// running twice. Once the tool is found, a result comes back even if the run fails.
std::optional<ZidiSuiteCommandResult> runCLI(const ZidiSuiteCommandEnvelope &envelope,
                                             const QStringList &extraSearchDirectories, double timeoutSeconds)
{
    const std::optional<ZidiSuiteCLIInvocation> call = invocation(envelope);
    if (!call)
        return std::nullopt;
    const std::optional<QString> tool = call->targetApp.cliExecutablePath(extraSearchDirectories);
    if (!tool)
        return std::nullopt;
    return runExecutable(*tool, call->arguments, timeoutSeconds);
}

// Passes the arguments on as they are, without the table or the hyphen check. Unlike runCLI(), it
// always returns a result: a missing tool shows as exit code 127 with the unavailable transport.
ZidiSuiteCommandResult runRawCLI(ZidiSuiteApp app, const QStringList &arguments,
                                 const QStringList &extraSearchDirectories, double timeoutSeconds)
{
    const std::optional<QString> tool = app.cliExecutablePath(extraSearchDirectories);
    if (tool)
        return runExecutable(*tool, arguments, timeoutSeconds);
    const QString raw = app.rawValue();
    ZidiSuiteCommandResult result;
    result.exitCode = 127;
    result.stderrText = raw + QStringLiteral(" CLI binary not found.");
    result.transport = ZidiSuiteCommandTransport::unavailable();
    result.summary = zidiText(raw + QStringLiteral(" CLI is not installed."),
                              raw + QStringLiteral(" CLI aracı kurulu değil."));
    return result;
}

// Holds the calling thread until the runner returns. Only exit code 0 counts as success; text on
// stderr doesn't change that.
ZidiSuiteCommandResult runExecutable(const QString &executable, const QStringList &arguments,
                                     double timeoutSeconds)
{
    const QString binaryName = QFileInfo(executable).fileName();
    auto token = std::make_shared<ZidiProcessCancellation>();
    ZidiProcessOptions options;
    options.captureFullStdout = true;
    options.cancellation = token;

    // The lambda's scope ends the watchdog as soon as run() is back, so its thread is disarmed and
    // joined before the result is read. Time spent on the summary doesn't count against the limit.
    ZidiExpected<ZidiProcessResult, ZidiProcessError> run = [&] {
        Watchdog watchdog(token, watchdogSeconds(timeoutSeconds));
        return ZidiProcessRunner::run(executable, arguments, options);
    }();

    ZidiSuiteCommandResult result;
    result.transport = ZidiSuiteCommandTransport::cli(binaryName);
    // The runner reported an error instead of a result, so there is no exit code to pass on; -1
    // takes its place, and the error's description serves as both stderr text and summary.
    if (!run) {
        result.exitCode = -1;
        result.stderrText = run.error().description();
        result.summary = result.stderrText;
        return result;
    }
    result.exitCode = run->exitCode;
    result.succeeded = run->exitCode == 0;
    result.stdoutText = run->stdoutString().trimmed();
    result.stderrText = run->stderrString().trimmed();
    result.summary = extractSummary(result.stdoutText, result.stderrText, binaryName, result.exitCode);
    return result;
}

// Tries JSON on stdout, then the first line that isn't blank, then a sentence built from the exit
// code.
QString extractSummary(const QString &stdoutText, const QString &stderrText, const QString &binaryName,
                       int exitCode)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stdoutText.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject()) {
            const QJsonObject object = document.object();
            // The order is a ranking: message counts only when summary is missing, empty or not a
            // string. An object with none of the three goes on to the line scan.
            for (const QLatin1String key : {QLatin1String("summary"), QLatin1String("message"), QLatin1String("error")}) {
                const QJsonValue value = object.value(key);
                if (value.isString() && !value.toString().isEmpty())
                    return value.toString();
            }
        } else if (document.isArray()) {
            // The output [1,2,3] from zidiram-cli reads "zidiram-cli: 3 item(s)".
            return binaryName + QStringLiteral(": ") + QString::number(document.array().size())
                + QStringLiteral(" item(s)");
        }
    }
    // stderr speaks only for a failed run: with exit code 0 it is ignored, and when a failed run
    // left it empty, stdout is used.
    const QString &text = exitCode != 0 && !stderrText.isEmpty() ? stderrText : stdoutText;
    for (const QString &line : text.split(lineBreaks(), Qt::SkipEmptyParts)) {
        QStringView rest(line);
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
            rest = rest.mid(1);
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
            rest.chop(1);
        if (!rest.isEmpty())
            return line.trimmed();
    }
    if (exitCode != 0)
        return binaryName + QStringLiteral(" exited with code ") + QString::number(exitCode) + u'.';
    return binaryName + QStringLiteral(" completed.");
}

// Ignores case but doesn't trim, so a caller has to pass trimmed text, as argumentsFor() does; "
// on" would give toggle. Unknown words give toggle too, so a typo is not reported.
QString normalizeToggleAction(const std::optional<QString> &value)
{
    if (!value)
        return QStringLiteral("toggle");
    const QString word = value->toLower();
    for (const char *on : {"on", "enable", "enabled", "true", "1"}) {
        if (word == QLatin1String(on))
            return QStringLiteral("on");
    }
    for (const char *off : {"off", "disable", "disabled", "false", "0"}) {
        if (word == QLatin1String(off))
            return QStringLiteral("off");
    }
    return QStringLiteral("toggle");
}

// Tries a JSON object, then path::query, then the target name as the path with the whole payload
// as the query. Each way needs both halves; if one is empty, the next way is tried.
std::optional<std::pair<QString, QString>> parsePathAndSQL(const std::optional<QString> &payload,
                                                           const std::optional<QString> &targetName)
{
    if (!payload)
        return std::nullopt;
    if (payload->startsWith(u'{')) {
        const QJsonDocument document = QJsonDocument::fromJson(payload->toUtf8());
        if (document.isObject()) {
            const QJsonObject object = document.object();
            const auto firstText = [&object](const char *key, const char *fallback) {
                const QJsonValue value = object.value(QLatin1String(key));
                // The fallback key counts only when the first key holds no string: an empty path
                // is taken as it is, and file isn't looked at.
                return (value.isString() ? value : object.value(QLatin1String(fallback))).toString().trimmed();
            };
            const QString path = firstText("path", "file");
            const QString query = firstText("sql", "query");
            if (!path.isEmpty() && !query.isEmpty())
                return std::pair{path, query};
        }
    }
    // Splits at the first pair of colons, so /a.db::select x::int gives the path /a.db and the
    // query select x::int.
    if (const qsizetype split = payload->indexOf(QStringLiteral("::")); split >= 0) {
        const QString path = payload->left(split).trimmed();
        const QString query = payload->mid(split + 2).trimmed();
        if (!path.isEmpty() && !query.isEmpty())
            return std::pair{path, query};
    }
    if (targetName && !targetName->isEmpty() && !payload->isEmpty())
        return std::pair{*targetName, *payload};
    return std::nullopt;
}

QString dataChangedNotificationName(ZidiSuiteApp app)
{
    return QStringLiteral("com.zezuvaded.suite.datachanged.") + app.fileStem();
}

// The app's name is the only content, so a listener learns whose data changed but not what
// changed.
bool postDataChanged(ZidiSuiteApp app)
{
    return ZidiSuiteNotifications::post(dataChangedNotificationName(app));
}

} // namespace ZidiSuiteCLIBridge
