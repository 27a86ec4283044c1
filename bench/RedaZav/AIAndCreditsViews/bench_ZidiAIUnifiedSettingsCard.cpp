// The AI settings card's rows from 500 catalog and 50 installed models
// (target: under 1 ms), a search keystroke through the filter to the
// 500-row list repainted (target: under 16 ms), and a keystroke typed into
// the real card's search field over the real stores, 500 catalog models,
// until the card has repainted; its counters split the key's handling
// (filter and list rows; target: under 2 ms) from the painting it leaves.
// Run by hand: scripts/bench.sh -R bench_ZidiAIUnifiedSettingsCard
#include "RedaZav/AIAndCreditsViews/ZidiAIModelListView.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsCard.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsUIState.h"
#include "RedaZav/AIAndCreditsViews/ZidiUnifiedCatalogBuilder.h"
#include "tests/RedaZav/AIModelCatalog/ZidiAICatalogFixtures.h"
#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiLocalAIStores.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// The fields repeat in cycles of different lengths (7 providers, 11 vendors, 13 sort orders, 9
// tags), so the models are spread over many combinations. Nothing is random, which keeps runs
// comparable.
ZidiAIModelCatalogDocument document()
{
    ZidiAIModelCatalogDocument doc;
    for (int i = 0; i < 500; ++i) {
        ZidiAIModelSpec spec;
        spec.id = QStringLiteral("p%1/model-%2").arg(i % 7).arg(i);
        spec.providerId = QStringLiteral("p%1").arg(i % 7);
        spec.apiModelId = QStringLiteral("model-%1").arg(i);
        spec.displayName = QStringLiteral("Model %1").arg(i);
        spec.vendor = QStringLiteral("Vendor %1").arg(i % 11);
        spec.family = QStringLiteral("family");
        spec.deployment = i % 4 == 0 ? QStringLiteral("local") : QStringLiteral("cloud");
        spec.sortOrder = i % 13;
        spec.summary.en = QStringLiteral("A model that is good at many things, number %1.").arg(i);
        spec.tags = {QStringLiteral("fast"), QStringLiteral("tag%1").arg(i % 9)};
        // Every fourth model is local, 125 of the 500, and only these carry an Ollama tag that an
        // installed model can have in common with them.
        if (i % 4 == 0) {
            ZidiAILocalModelSpecs local;
            local.minRamGb = 8;
            local.ollamaTag = QStringLiteral("model-%1:8b").arg(i);
            spec.localSpecs = local;
        }
        doc.models.append(spec);
    }
    return doc;
}

QList<ZidiAIDiscoveredLocalModel> installed()
{
    QList<ZidiAIDiscoveredLocalModel> models;
    for (int i = 0; i < 50; ++i) {
        // Odd numbers give a tag that is also in the catalog: i = 1 gives "model-4:8b" and i = 49
        // gives "model-196:8b", both multiples of 4 and so local there. Even numbers give names
        // the catalog lacks, so the builder gets 25 of each sort.
        const QString name = i % 2 ? QStringLiteral("model-%1:8b").arg(i * 4) : QStringLiteral("own-%1").arg(i);
        models.append({QStringLiteral("ollama/") + name, QStringLiteral("ollama"), name, name, 4000000000, std::nullopt});
    }
    return models;
}

void buildRows(benchmark::State &state)
{
    // Both inputs are made before the loop, so only buildRows() itself is timed.
    const ZidiAIModelCatalogDocument doc = document();
    const auto local = installed();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiUnifiedCatalogBuilder::buildRows(doc, local, ZidiLanguage(ZidiLanguage::en), 16));
}
BENCHMARK(buildRows)->Unit(benchmark::kMicrosecond);

void searchKeystroke(benchmark::State &state)
{
    const auto rows = ZidiUnifiedCatalogBuilder::buildRows(document(), installed(), ZidiLanguage(ZidiLanguage::en), 16);
    // The view gets the least it needs: a text function that always picks the English string, and
    // a row callback that does nothing.
    ZidiAIModelListView view(QColor(0xA9, 0x8B, 0xFF), [](const QString &en, const QString &) { return en; },
                             [](const ZidiUnifiedModelRowItem &) {});
    view.resize(600, 260);
    view.show();
    const QStringList queries = {QStringLiteral("m"), QStringLiteral("mo"), QStringLiteral("model 1"), QStringLiteral("")};
    int n = 0;
    for (auto _ : state) {
        // The queries take turns, so the reported time is an average over filters that let through
        // different numbers of rows.
        const QString query = queries.at(n++ % queries.size());
        QList<ZidiUnifiedModelRowItem> filtered;
        for (const auto &row : rows) {
            if (row.matches(ZidiAIModelFilterCategory::all, query))
                filtered.append(row);
        }
        // The filtering and the row copies above are timed together with this call, since a real
        // keystroke pays for them too.
        view.setRows(filtered, ZidiAIConfig(ZidiAIProvider::openAI, {}, QStringLiteral("model-3")),
                     ZidiLanguage(ZidiLanguage::en));
        // repaint() paints before it returns. update() would only queue the paint, and the
        // iteration would end without it.
        view.viewport()->repaint();
    }
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);

void cardSearchKeystroke(benchmark::State &state)
{
    QTemporaryDir folder;
    ZidiLocalAIStores stores(folder.path(), ZidiAICatalogFixtures::catalogOfModels(500));
    // The stores need their local servers; without them the benchmark reports an error instead of
    // timing an empty card.
    if (!stores.listening() || !stores.load()) {
        state.SkipWithError("local servers");
        return;
    }
    // The host's functions hold a reference to this variable, so it is declared before the card
    // and outlives it. The same goes for the stores, whose raw pointers the card is given.
    ZidiAIConfig config(ZidiAIProvider::zezuvadEdCredits);
    ZidiAIUnifiedSettingsCard::Host host;
    host.config = [&config] { return config; };
    host.setConfig = [&config](const ZidiAIConfig &updated) { config = updated; };
    host.accentColor = QColor(0xA9, 0x8B, 0xFF);
    host.language = ZidiLanguage(ZidiLanguage::en);
    ZidiAIUnifiedSettingsCard card(std::move(host), stores.creditsStore.get(), stores.catalogStore.get());
    card.uiState().setShowAllModels(true);
    card.resize(640, 900);
    card.show();
    QLineEdit *search = nullptr;
    // The field is recognised by its English placeholder, which is why the host's language is set
    // to English. If that wording changes, the benchmark skips with an error.
    for (QLineEdit *field : card.findChildren<QLineEdit *>()) {
        if (field->placeholderText().startsWith(QLatin1String("Search models")))
            search = field;
    }
    // A window that is not yet exposed gets no paints, and the painting half of the measurement
    // would then be missing.
    if (!search || !QTest::qWaitForWindowExposed(&card)) {
        state.SkipWithError("no search field on screen");
        return;
    }
    search->setFocus();
    // Handles what showing and focusing left in the queue, so that the first timed key does not
    // pay for it.
    QApplication::processEvents();
    // Types "model 1" and erases it, again and again: one key per iteration.
    const QString word = QStringLiteral("model 1");
    qsizetype typed = 0;
    bool erasing = false;
    // Split in the key's handling (filter, list rows) and what it left to lay
    // out and paint, each an average per keystroke.
    double handlingMs = 0;
    double paintingMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // `typed` is the number of characters in the field and also the index of the next one to
        // type. The seventh key brings it to 7, the word's length, and flips to erasing; seven
        // backspaces bring it to 0 and flip back. A full round is thus 14 iterations.
        if (erasing)
            QTest::keyClick(search, Qt::Key_Backspace);
        else
            QTest::keyClick(search, word.at(typed).toLatin1());
        typed += erasing ? -1 : 1;
        if (typed == word.size() || typed == 0)
            erasing = !erasing;
        // What keyClick() does before it returns counts as handling. Work it only posted, such as
        // layout and painting, runs in processEvents() and counts as painting.
        const auto handled = std::chrono::steady_clock::now();
        QApplication::processEvents();
        const auto painted = std::chrono::steady_clock::now();
        handlingMs += std::chrono::duration<double, std::milli>(handled - start).count();
        paintingMs += std::chrono::duration<double, std::milli>(painted - handled).count();
    }
    state.counters["rows"] = double(card.rows().size());
    // The sums cover the whole run; kAvgIterations divides them by the number of iterations, which
    // gives milliseconds per key.
    state.counters["handling_ms"] = benchmark::Counter(handlingMs, benchmark::Counter::kAvgIterations);
    state.counters["painting_ms"] = benchmark::Counter(paintingMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(cardSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
