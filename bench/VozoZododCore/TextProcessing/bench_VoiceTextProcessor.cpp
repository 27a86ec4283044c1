// Speed of the offline text pipeline on dictation-sized input (one page and
// ten pages, with the built-in dictionary and with a 500-entry one) and of
// the exports of a two-hour meeting. The target: one page with 500 entries
// in under 1 ms. Run by hand:
// build-*/bench/VozoZododCore/TextProcessing/bench_VoiceTextProcessor
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

using namespace Qt::StringLiterals;

// Measures VoiceTextProcessor on generated input: process() with and without a dictionary, then
// the two exports and the offline summary of one long meeting. Text and dictionary phrases come
// from generators with fixed seeds, so their random parts repeat from run to run and timings stay
// comparable. All input is prepared before the timed loops. The last three benchmarks share a
// single meeting, built on first use and only read afterwards.
constexpr qsizetype kPageCharacters = 3000;

// Recogniser-style text: lower case, few commas, some fillers, dictionary
// phrases, file names and Turkish words. Deterministic.
QString dictation(qsizetype characters)
{
    static const QStringList words{
        u"so"_s,      u"we"_s,     u"need"_s,     u"to"_s,       u"check"_s,    u"the"_s,    u"config.json"_s,
        u"file"_s,    u"um"_s,     u"and"_s,      u"open ai"_s,  u"said"_s,     u"git hub"_s, u"release"_s,
        u"tomorrow"_s, u"yani"_s,  u"istanbul'a"_s, u"gidiyoruz"_s, u"şey,"_s,   u"hello.world"_s, u"uh,"_s,
        u"type script"_s, u"build"_s, u"is"_s,    u"green"_s,    u"3.14"_s,     u"percent"_s, u"like,"_s,
    };
    QRandomGenerator random(7);
    QString text;
    int sentenceWords = 0;
    // The length is checked only before a word is added, so the text can run past the requested
    // size by part of the last word and its separator.
    while (text.size() < characters) {
        text += words[random.bounded(int(words.size()))];
        // A sentence has at least nine words: the counter must exceed 8 before the one-in-four
        // draw is made at all. From then on each word has that chance to end it, which gives about
        // twelve words on average. One ending in three is a question mark.
        if (++sentenceWords > 8 && random.bounded(4) == 0) {
            text += random.bounded(3) == 0 ? u"? "_s : u". "_s;
            sentenceWords = 0;
        } else {
            text += u' ';
        }
    }
    return text;
}

QList<DictionaryReplacement> dictionaryOf(int entries)
{
    QList<DictionaryReplacement> dictionary = DictionaryReplacement::defaultTechnicalEntries();
    QRandomGenerator random(11);
    static const QString letters = u"abcdefghijklmnoprstuvyzçğışöü"_s;
    // Only adds to the built-in entries: a request at or below their number returns them all. Each
    // added phrase has one or two words of 3 to 9 letters, is replaced by its upper-case form, and
    // has the last flag set about one time in five.
    while (dictionary.size() < entries) {
        QString spoken;
        const int parts = 1 + random.bounded(2);
        for (int p = 0; p < parts; ++p) {
            if (p)
                spoken += u' ';
            const int length = 3 + random.bounded(7);
            for (int i = 0; i < length; ++i)
                spoken += letters[random.bounded(int(letters.size()))];
        }
        dictionary.append({QUuid::createUuid(), spoken, spoken.toUpper(), random.bounded(5) == 0});
    }
    return dictionary;
}

void BM_Process(benchmark::State &state)
{
    const QString text = dictation(kPageCharacters * state.range(0));
    const QList<DictionaryReplacement> dictionary = dictionaryOf(int(state.range(1)));
    for (auto _ : state) {
        QString result = VoiceTextProcessor::process(text, VoiceLanguageMode::english, TextPolishMode::cleanPunctuation,
                                                     true, dictionary);
        benchmark::DoNotOptimize(result);
    }
    // The library multiplies this value by the iterations and divides by the elapsed time: 3,000
    // characters processed 1,000 times in 0.5 s would show as 6 million per second.
    state.counters["chars/s"] = benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
// Runs all four combinations, so page count and dictionary size can be compared separately.
BENCHMARK(BM_Process)->ArgNames({"pages", "entries"})->ArgsProduct({{1, 10}, {12, 500}})->Unit(benchmark::kMicrosecond);

// The same without the dictionary, to separate its cost from the rest.
void BM_ProcessWithoutDictionary(benchmark::State &state)
{
    const QString text = dictation(kPageCharacters * state.range(0));
    for (auto _ : state) {
        QString result = VoiceTextProcessor::process(text, VoiceLanguageMode::english, TextPolishMode::summary, true, {});
        benchmark::DoNotOptimize(result);
    }
    state.counters["chars/s"] = benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ProcessWithoutDictionary)->ArgName("pages")->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Two hours, one segment every five seconds.
const MeetingSession &twoHourMeeting()
{
    static const MeetingSession session = [] {
        MeetingSession m{QUuid::createUuid(), u"Planning"_s, QDateTime::currentDateTimeUtc(), std::nullopt, {}, {}, {}, {}};
        QRandomGenerator random(3);
        // Gives 1,440 segments, the last from 7195 to 7199.2 s. dictation() seeds its generator
        // afresh on each call, so the segments all carry the same text and differ in id, time and
        // speaker.
        for (int i = 0; i < 2 * 3600 / 5; ++i) {
            const auto speaker = static_cast<MeetingSpeaker>(random.bounded(3));
            m.segments.append({QUuid::createUuid(), i * 5.0, i * 5.0 + 4.2, speaker, dictation(90)});
        }
        // Has to follow the loop, since the summary is worked out from the finished segments.
        const OfflineMeetingSummary summary = VoiceTextProcessor::generateOfflineMeetingSummary(m.segments,
                                                                                                VoiceLanguageMode::english);
        m.summaryMarkdown = summary.summaryMarkdown;
        m.actionItems = summary.actionItems;
        return m;
    }();
    return session;
}

void BM_ExportMarkdown(benchmark::State &state)
{
    // Fetched before the loop, so that building the meeting on first use is not timed.
    const MeetingSession &meeting = twoHourMeeting();
    for (auto _ : state) {
        QString result = VoiceTextProcessor::exportMarkdown(meeting, ZidiLanguage(ZidiLanguage::en));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ExportMarkdown)->Unit(benchmark::kMillisecond);

void BM_ExportSRT(benchmark::State &state)
{
    const MeetingSession &meeting = twoHourMeeting();
    for (auto _ : state) {
        QString result = VoiceTextProcessor::exportSRT(meeting, true, ZidiLanguage(ZidiLanguage::en));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ExportSRT)->Unit(benchmark::kMillisecond);

void BM_OfflineSummary(benchmark::State &state)
{
    const MeetingSession &meeting = twoHourMeeting();
    for (auto _ : state) {
        OfflineMeetingSummary result = VoiceTextProcessor::generateOfflineMeetingSummary(meeting.segments,
                                                                                         VoiceLanguageMode::english);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_OfflineSummary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
