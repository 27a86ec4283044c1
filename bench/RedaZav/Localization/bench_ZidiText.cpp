// Cost of a text lookup: English and Turkish from the call site, a pack hit,
// template hits and misses against 2,000 templates, and reading the current
// language. Run by hand: build-*/bench/RedaZav/Localization/bench_ZidiText
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Localization/ZidiLocalizationPack.h"
#include "RedaZav/Localization/ZidiLocalizationStore.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int s_templateCount = 2000;

// Private XDG folders holding a German pack of 2,000 strings and 2,000
// templates spread over many prefixes, and a French pack of 2,000 templates
// that all share one prefix (the worst case for the index).
class Fixture
{
public:
    // The order matters: set the folders, write the packs, let the store reload, then preload both
    // languages, so that reading the packs does not fall into a timed lookup.
    Fixture()
    {
        // Must come before the store or the settings are used, so that both work in the temporary
        // folder and leave the user's own files alone.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
        const QString folder = ZidiLocalizationStore::customLanguagePacksDirectory();
        QDir().mkpath(folder);

        ZidiLocalizationPack german;
        ZidiLocalizationPack french;
        // The two leading letters of the German templates come from i: 27 gives "Bb". They repeat
        // after 676 templates, and the number at the end keeps every key distinct.
        for (int i = 0; i < s_templateCount; ++i) {
            const QString n = QString::number(i);
            german.strings.insert(QStringLiteral("Settings item ") + n, QStringLiteral("Einstellung ") + n);
            // Varied beginnings, as real interface texts have.
            german.templates.insert(QStringLiteral("%1%2 item {0} of {1} #%3").arg(QChar(u'A' + i % 26)).arg(QChar(u'a' + (i / 26) % 26)).arg(n),
                                    QStringLiteral("Element {0} von {1} #") + n);
            french.templates.insert(QStringLiteral("Deleted {0} items in folder ") + n,
                                    QStringLiteral("{0} éléments supprimés dans le dossier ") + n);
        }
        // The file name carries the language code that the preload below asks for.
        write(folder + QStringLiteral("/de.json"), german);
        write(folder + QStringLiteral("/fr.json"), french);
        ZidiLocalizationStore::shared().reloadCatalogs();
        ZidiLocalizationStore::shared().preloadIfNeeded(ZidiLanguage(ZidiLanguage::de));
        ZidiLocalizationStore::shared().preloadIfNeeded(ZidiLanguage(ZidiLanguage::fr));
    }

private:
    static void write(const QString &path, const ZidiLocalizationPack &pack)
    {
        // Stops the whole run, since timings without the pack would be those of a different path.
        if (!ZidiAtomicFile::write(path, ZidiJson::encodePretty(pack.toJson())))
            qFatal("cannot write %s", qPrintable(path));
    }

    QTemporaryDir m_root;
};

// Built on the first call and kept until exit. Every benchmark that needs the packs or writes a
// setting must call this before its timed loop, because the constructor also redirects the
// settings folder.
Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

// Shared body of the lookups with an explicit language. Both call-site texts are always passed, so
// the language and the English text decide which path is measured.
void lookup(benchmark::State &state, ZidiLanguage language, const QString &en)
{
    fixture();
    const QString tr = QStringLiteral("Türkçe metin");
    for (auto _ : state)
        benchmark::DoNotOptimize(zidiText(en, tr, language));
}

void BM_EnglishHit(benchmark::State &state)
{
    lookup(state, ZidiLanguage(ZidiLanguage::en), QStringLiteral("Start dictation"));
}

void BM_TurkishHit(benchmark::State &state)
{
    lookup(state, ZidiLanguage(ZidiLanguage::tr), QStringLiteral("Start dictation"));
}

// 1234 is below the 2,000 strings written, so the German pack holds this exact text and no
// template is needed.
void BM_PackHit(benchmark::State &state)
{
    lookup(state, ZidiLanguage(ZidiLanguage::de), QStringLiteral("Settings item 1234"));
}

void BM_TemplateHit(benchmark::State &state)
{
    lookup(state, ZidiLanguage(ZidiLanguage::de), QStringLiteral("Ca item 3 of 9 #54"));
}

// Every German template has " item " after its two letters, so this text fits none of them.
void BM_TemplateMiss(benchmark::State &state)
{
    lookup(state, ZidiLanguage(ZidiLanguage::de), QStringLiteral("Recording stopped after 12 seconds"));
}

// The text follows the French templates through "Deleted 3 items in " and parts from them only at
// "the", where they have "folder". The shared beginning therefore rules none of them out.
void BM_TemplateMissSharedPrefix(benchmark::State &state)
{
    // Starts like all 2,000 templates, fits none of them.
    lookup(state, ZidiLanguage(ZidiLanguage::fr), QStringLiteral("Deleted 3 items in the trash"));
}

void BM_CurrentLanguageExplicit(benchmark::State &state)
{
    fixture();
    // The setting outlives this benchmark, so each one that reads the current language first
    // writes the value it needs.
    ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), QStringLiteral("de"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiLanguage::current());
}

void BM_CurrentLanguageFollowingSystem(benchmark::State &state)
{
    fixture();
    ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), QStringLiteral("system"));
    // LANGUAGE is a colon-separated list in order of preference, so German is only the second
    // choice here. The variable stays set for the rest of the process.
    qputenv("LANGUAGE", "xx:de_DE");
    for (auto _ : state)
        benchmark::DoNotOptimize(ZidiLanguage::current());
}

// Passes no language, so the cost of finding the current one is part of each lookup.
void BM_ZidiTextInCurrentLanguage(benchmark::State &state)
{
    fixture();
    ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), QStringLiteral("tr"));
    const QString en = QStringLiteral("Start dictation");
    const QString tr = QStringLiteral("Dikteyi başlat");
    for (auto _ : state)
        benchmark::DoNotOptimize(zidiText(en, tr));
}

} // namespace

BENCHMARK(BM_EnglishHit);
BENCHMARK(BM_TurkishHit);
BENCHMARK(BM_PackHit);
BENCHMARK(BM_TemplateHit);
BENCHMARK(BM_TemplateMiss);
BENCHMARK(BM_TemplateMissSharedPrefix);
BENCHMARK(BM_CurrentLanguageExplicit);
BENCHMARK(BM_CurrentLanguageFollowingSystem);
BENCHMARK(BM_ZidiTextInCurrentLanguage);
BENCHMARK_MAIN();
