// The credits views' own costs: one formatCredits call (target: under
// 20 µs), and the wallet popover from construction to its first paint for a
// signed-in account with a budget and 20 warnings (target: under 30 ms).
// Run by hand: build/bench/RedaZav/AIAndCreditsViews/bench_ZidiCreditsWalletPopover
#include "RedaZav/AIAndCreditsViews/ZidiCreditsUIFormatter.h"
#include "RedaZav/AIAndCreditsViews/ZidiCreditsWalletPopover.h"
#include "RedaZav/CreditsAccount/ZidiCreditsAccountStore.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiCreditsTestAccount.h"

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

namespace {

void formatCredits(benchmark::State &state)
{
    // The benchmark is registered with the arguments 0 and 1, so it reports English and Turkish
    // separately.
    const ZidiLanguage language(state.range(0) ? ZidiLanguage::tr : ZidiLanguage::en);
    const double values[] = {0, 5.25, 99.994, 150.5, 12345.0, 1e12};
    // Steps through the six values and wraps from index 5 to 0, so the time is an average over
    // small and large amounts.
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZidiCreditsUIFormatter::formatCredits(values[next], language));
        next = (next + 1) % std::size(values);
    }
}
BENCHMARK(formatCredits)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Counts the paints of the widget it watches.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    // Returning false lets the event go on to the widget. The count rises just before the widget
    // paints, but the painting is still done within the same processEvents() call.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QByteArray profileWithWarnings(int count)
{
    QByteArray warnings;
    // The comma goes before each entry but the first, which keeps the JSON list valid. Every third
    // warning is critical: with 20 that is 7 critical (0, 3, up to 18) and 13 info.
    for (int i = 0; i < count; ++i)
        warnings += (i ? "," : "") + QByteArray(R"({"kind":"cap","severity":")") + (i % 3 ? "info" : "critical")
                    + R"(","message":"Warning number )" + QByteArray::number(i) + R"( about the spending of this app."})";
    return R"({"available_micros":12345678,"email":"ada@example.org","current_app_budget":{"app":"Cur",)"
           R"("daily_limit_credits":10,"spent_today_credits":8.5,"monthly_limit_credits":100,"spent_month_credits":30},)"
           R"("budget_warnings":[)" + warnings + "]}";
}

void popoverToFirstPaint(benchmark::State &state)
{
    ZidiCreditsTestAccount account;
    if (!account.listening()) {
        state.SkipWithError("no local server");
        return;
    }
    const QByteArray profile = profileWithWarnings(20);
    // Only the profile request gets data; any other path is answered with 404.
    account.server.setHandler([&](const ZidiHttpRequest &request) {
        return request.path() == "/v1/me" ? ZidiHttpResponse::json(200, profile) : ZidiHttpResponse::json(404, "{}");
    });
    ZidiCreditsAccountStore store(account.manager.get());
    // The empty opener keeps the benchmark from opening a browser.
    store.setURLOpener([](const QUrl &) {});
    // The token is saved before refresh(), so the account already has it when the profile is
    // requested.
    account.manager->saveToken(QStringLiteral("tok"));
    bool signedIn = false;
    store.refresh([&] { signedIn = true; });
    // Waits in the event loop, since this thread has to process events while the request is under
    // way.
    while (!signedIn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The callback only tells that the refresh has ended. The 20 warnings show that the profile
    // was really received and parsed.
    if (store.budgetWarnings().size() != 20) {
        state.SkipWithError("the profile did not load");
        return;
    }

    for (auto _ : state) {
        ZidiCreditsWalletPopover popover(&store, QColor(0x3e, 0xe6, 0xa8), ZidiLanguage(ZidiLanguage::en));
        PaintCounter counter;
        popover.installEventFilter(&counter);
        popover.show();
        // Polls without waiting, so the loop ends as soon as the first paint has been handled.
        while (counter.paints == 0)
            QCoreApplication::processEvents();
        // Hiding the popover and clearing its leftover events is kept out of the measured time,
        // and out of the next iteration.
        state.PauseTiming();
        popover.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(popoverToFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
