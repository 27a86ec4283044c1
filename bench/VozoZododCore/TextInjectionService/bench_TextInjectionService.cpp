// Time from inject() to the text being in the target application's field,
// through the accessibility bus and through the paste, for 100 and 10,000
// characters; outcome_ms is the time until inject() has its outcome (for the
// paste, once the previous clipboard is back); into a GTK window with a large
// accessibility tree, with the focus followed and with the focus held before
// the service started (searched for); typing 500 characters into an xterm
// (Turkish letters and symbols its keyboard lacks among them); and a stress
// run into a GTK entry. Needs the X server and the accessibility bus:
// scripts/bench.sh -R TextInjection
#include "VozoZododCore/TextInjectionService/TextInjectionService.h"
#include "VozoZododCore/TextInjectionService/TextInjectionKeymap_p.h"

#include "tests/support/ZidiInjectionTarget.h"
#include "tests/support/ZidiBenchmarkMain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// Unlike QTest::qWaitFor, which sleeps 10 ms between looks, this wakes on
// every event, so the measured time is not rounded up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QString dictation(int length)
{
    const QString sentence = QStringLiteral("Dictated words, çğüşöı and more. ");
    return sentence.repeated(length / sentence.size() + 1).left(length).trimmed();
}

// Each iteration: the field emptied, then the time from inject() to the text
// in it. Returns the summed milliseconds until each outcome was known.
double timeInjections(benchmark::State &state, TextInjectionService &service, ZidiInjectionTarget &target,
                      const QString &field, const QString &text, TextInjectionOutcome::Kind expected)
{
    double outcomeMs = 0;
    for (auto _ : state) {
        if (!target.command("clear " + field.toLatin1(), "cleared")) {
            state.SkipWithError("the target did not clear its field");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const QFuture<TextInjectionOutcome> future = service.inject(text, true, true);
        const bool arrived = waitUntil([&] { return target.field(field) == text; }, 5000);
        const qint64 elapsedNs = clock.nsecsElapsed();
        waitUntil([&] { return future.isFinished(); }, 5000);
        outcomeMs += double(clock.nsecsElapsed()) / 1e6;
        if (!arrived || !future.isFinished() || future.result().kind() != expected) {
            state.SkipWithError("the text did not arrive the expected way");
            break;
        }
        state.SetIterationTime(double(elapsedNs) / 1e9);
    }
    return outcomeMs;
}

void injectInto(benchmark::State &state, const QString &field, TextInjectionOutcome::Kind expected)
{
    ZidiInjectionTarget::setAccessibilityEnabled(true);

    ZidiInjectionTarget target;
    if (!target.start() || !target.focus(field)) {
        state.SkipWithError("the target application did not come up");
        return;
    }
    TextInjectionService service;
    const double outcomeMs = timeInjections(state, service, target, field, dictation(int(state.range(0))), expected);
    // Until the outcome is known: for the paste, after the old clipboard is back.
    state.counters["outcome_ms"] = benchmark::Counter(outcomeMs, benchmark::Counter::kAvgIterations);
}

void BM_InjectThroughAccessibility(benchmark::State &state)
{
    injectInto(state, QStringLiteral("notes"), TextInjectionOutcome::Kind::injectedViaAX);
}
BENCHMARK(BM_InjectThroughAccessibility)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_InjectThroughPaste(benchmark::State &state)
{
    injectInto(state, QStringLiteral("keys"), TextInjectionOutcome::Kind::injectedViaPaste);
}
BENCHMARK(BM_InjectThroughPaste)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Into the entry of a GTK window with 6,000 labels above it (a large
// accessibility tree, as long lists and big documents have): the service
// follows the focus from its start, so nothing searches that tree. Target:
// under 150 ms from inject() to the text in the entry.
void BM_InjectIntoLargeGtkWindow(benchmark::State &state)
{
    ZidiInjectionTarget::setAccessibilityEnabled(true);
    TextInjectionService service;
    if (!waitUntil([&] { return service.isFollowingFocus(); }, 10000)) {
        state.SkipWithError("the accessibility helper did not come up");
        return;
    }
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk(int(state.range(0)));
    if (!target.start(60000) || !target.focus(QStringLiteral("plain"))) {
        state.SkipWithError("the GTK target did not come up");
        return;
    }
    timeInjections(state, service, target, QStringLiteral("plain"), dictation(100),
                   TextInjectionOutcome::Kind::injectedViaAX);
}
BENCHMARK(BM_InjectIntoLargeGtkWindow)->Arg(6000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The same window, its entry focused before the service started: nothing
// named the focus, so the helper searches the window for it. Each
// iteration: the time from a new service to the text in the entry (the
// helper's start, its search and the insertion).
void BM_FindFocusHeldInLargeGtkWindow(benchmark::State &state)
{
    ZidiInjectionTarget::setAccessibilityEnabled(true);
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk(int(state.range(0)));
    const QString field = QStringLiteral("plain");
    if (!target.start(60000) || !target.focus(field)) {
        state.SkipWithError("the GTK target did not come up");
        return;
    }
    const QString text = dictation(100);
    for (auto _ : state) {
        if (!target.command("clear " + field.toLatin1(), "cleared")) {
            state.SkipWithError("the target did not clear its field");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        TextInjectionService service;
        const QFuture<TextInjectionOutcome> future = service.inject(text, true, true);
        const bool arrived = waitUntil([&] { return target.field(field) == text; }, 90000);
        const qint64 elapsedNs = clock.nsecsElapsed();
        waitUntil([&] { return future.isFinished(); }, 90000);
        if (!arrived || !future.isFinished() || future.result().kind() != TextInjectionOutcome::Kind::injectedViaAX) {
            state.SkipWithError("the text did not arrive through the accessibility bus");
            break;
        }
        state.SetIterationTime(double(elapsedNs) / 1e9);
    }
}
BENCHMARK(BM_FindFocusHeldInLargeGtkWindow)->Arg(6000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A dictation typed into an xterm whose shell writes what it receives to a
// file: each iteration the file emptied, then the time from inject() to the
// whole text in it, as the terminal read it.
void BM_TypeIntoTerminal(benchmark::State &state)
{
    ZidiInjectionTarget::setAccessibilityEnabled(true);
    QTemporaryDir folder;
    const QString received = folder.filePath(QStringLiteral("received"));
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("stty raw -echo; cat >> \"$0\""), received});
    QString window;
    const bool shown = xterm.waitForStarted() && waitUntil(
        [&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(xterm.processId())});
            search.waitForFinished();
            window = QString::fromLatin1(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
            return !window.isEmpty();
        },
        30000);
    if (!shown || QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"),
                                                               QStringLiteral("--sync"), window}) != 0) {
        state.SkipWithError("xterm did not come up");
        return;
    }
    const QString text =
        QString(QStringLiteral("Şu € — “ğ” ") + dictation(int(state.range(0)))).left(int(state.range(0))).trimmed();
    const QByteArray expected = TextInjectionKeymap::typedForm(text).toUtf8();
    TextInjectionService service;
    for (auto _ : state) {
        QFile(received).resize(0);
        QElapsedTimer clock;
        clock.start();
        const QFuture<TextInjectionOutcome> future = service.inject(text, true, true);
        QFile file(received);
        const bool arrived = waitUntil(
            [&] {
                file.open(QIODevice::ReadOnly);
                const bool whole = file.readAll() == expected;
                file.close();
                return whole;
            },
            30000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        waitUntil([&] { return future.isFinished(); }, 5000);
        if (!arrived || !future.isFinished() || future.result().kind() != TextInjectionOutcome::Kind::injectedViaPaste) {
            state.SkipWithError("the text did not arrive in the terminal");
            break;
        }
    }
    xterm.kill();
    xterm.waitForFinished();
}
BENCHMARK(BM_TypeIntoTerminal)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The stress run: 2,000 dictations into a GTK entry, 0.3 s apart like real
// ones. Every one must arrive exactly once through the accessibility bus,
// without a stall, a paste fallback or a crash; a fault ends the run with an
// error that says which injection. About ten minutes: pick it with
// --benchmark_filter=Stress.
void BM_StressGtkEntry(benchmark::State &state)
{
    ZidiInjectionTarget::setAccessibilityEnabled(true);
    ZidiInjectionTarget target = ZidiInjectionTarget::gtk();
    if (!target.start() || !target.focus(QStringLiteral("plain"))) {
        state.SkipWithError("the GTK target did not come up");
        return;
    }
    const int count = int(state.range(0));
    TextInjectionService service;
    const std::optional<QString> name = service.frontmostTargetAppName();
    double slowest = 0;
    int slow = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // A fresh field each time keeps the check exact and the field short.
            if (!target.command("clear plain", "cleared")) {
                state.SkipWithError("the target stopped answering");
                return;
            }
            const QString word = QStringLiteral("dictation %1").arg(i);
            QElapsedTimer clock;
            clock.start();
            const QFuture<TextInjectionOutcome> future = service.inject(word, true, true);
            if (!waitUntil([&] { return future.isFinished(); }, 10000) || !target.isRunning()) {
                state.SkipWithError(qPrintable(QStringLiteral("injection %1 had no outcome").arg(i)));
                return;
            }
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            slowest = std::max(slowest, ms);
            slow += ms > 500 ? 1 : 0;
            if (future.result() != TextInjectionOutcome::injectedViaAX(name)) {
                state.SkipWithError(qPrintable(QStringLiteral("injection %1: %2 (%3)")
                                                   .arg(i)
                                                   .arg(int(future.result().kind()))
                                                   .arg(future.result().reason())));
                return;
            }
            if (!waitUntil([&] { return target.field(QStringLiteral("plain")) == word; }, 2000)) {
                state.SkipWithError(qPrintable(QStringLiteral("injection %1 left \"%2\"")
                                                   .arg(i)
                                                   .arg(target.field(QStringLiteral("plain")))));
                return;
            }
            // The gap between two dictations.
            waitUntil([] { return false; }, 300);
        }
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["over_500ms"] = slow;
}
BENCHMARK(BM_StressGtkEntry)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
