// Saving and loading full storage files: 500 history items (the cap) and 200
// meetings of 1,000 segments each. History is saved after every dictation,
// so its save should stay well under 10 ms.
#include "VozoZododCore/Storage/VoiceStorageService.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times how VoiceStorageService writes history and meetings and reads them back, using lists built
// in memory here. Each benchmark opens its storage on a temporary folder of its own, so runs share
// no files. The save benchmarks build their list before the timed loop, and the load benchmarks
// also save it there, so the loop measures just the storage call. History items step back one
// minute each from the current time, newest first.
QList<DictationHistoryItem> makeHistory(int count)
{
    QList<DictationHistoryItem> items;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("Dictated sentence number %1 with a few more words in it.").arg(i);
        items.append({QUuid::createUuid(), start.addSecs(-60 * i), text.toLower(), text, 4.2,
                      VoiceLanguageMode::english, TranscriptionEngineKind::appleOnDevice, QStringLiteral("Editor")});
    }
    return items;
}

QList<MeetingSession> makeMeetings(int count, int segments)
{
    QList<MeetingSession> meetings;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int m = 0; m < count; ++m) {
        MeetingSession meeting{QUuid::createUuid(), QStringLiteral("Meeting %1").arg(m), start.addDays(-m),
                               start.addDays(-m).addSecs(3600), {}, QStringLiteral("## Summary\n- point"),
                               {QStringLiteral("Follow up")}, std::nullopt};
        // Segments start every 3 s and last 2.5 s, leaving half a second between them. With 1,000
        // of them the last runs from 2997 to 2999.5 s, inside the meeting's 3,600 s; more than
        // 1,200 would run past its end.
        for (int s = 0; s < segments; ++s)
            meeting.segments.append({QUuid::createUuid(), s * 3.0, s * 3.0 + 2.5,
                                     s % 2 ? MeetingSpeaker::remote : MeetingSpeaker::me,
                                     QStringLiteral("Segment %1 of the transcript with some words.").arg(s)});
        meetings.append(std::move(meeting));
    }
    return meetings;
}

void BM_SaveHistory500(benchmark::State &state)
{
    // Declared before the storage, so it is destroyed after it: the folder is removed only once
    // the storage is gone.
    QTemporaryDir folder;
    VoiceStorageService storage(folder.path());
    const QList<DictationHistoryItem> items = makeHistory(500);
    for (auto _ : state)
        storage.saveHistory(items, 500);
}

void BM_LoadHistory500(benchmark::State &state)
{
    QTemporaryDir folder;
    VoiceStorageService storage(folder.path());
    storage.saveHistory(makeHistory(500), 500);
    for (auto _ : state)
        benchmark::DoNotOptimize(storage.loadHistory());
}

void BM_SaveMeetings200x1000(benchmark::State &state)
{
    QTemporaryDir folder;
    VoiceStorageService storage(folder.path());
    const QList<MeetingSession> meetings = makeMeetings(200, 1000);
    for (auto _ : state)
        storage.saveMeetings(meetings, 200);
}

void BM_LoadMeetings200x1000(benchmark::State &state)
{
    QTemporaryDir folder;
    VoiceStorageService storage(folder.path());
    storage.saveMeetings(makeMeetings(200, 1000), 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(storage.loadMeetings());
}

} // namespace

BENCHMARK(BM_SaveHistory500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHistory500)->Unit(benchmark::kMillisecond);
// Holds the loop to three passes; otherwise the library picks the count itself, to fill its
// minimum running time.
BENCHMARK(BM_SaveMeetings200x1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadMeetings200x1000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
