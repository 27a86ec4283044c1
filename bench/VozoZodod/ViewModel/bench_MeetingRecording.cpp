// The meeting half's costs on the GUI thread: one partial result against an
// hour of transcript (target under 2 ms), a whole one-hour meeting's partials
// (stored words per spoken word 1.0, the cost of a partial and the memory the
// same in the last ten minutes as in the first), saving an hour's meeting in
// progress, a stop that stores a meeting of 1,000 segments (under 20 ms), and
// a two-hour meeting exported as Markdown and written (under 50 ms).
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiFakeClock.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <unistd.h>

// Reaches the view model's recording state without a sound server.
class bench_MeetingAccess
{
public:
    static void record(VoiceStudioViewModel &model, const MeetingSession &meeting, const QString &committed)
    {
        model.m_activeMeeting = meeting;
        model.m_isMeetingRecording = true;
        model.m_meetingStartedAt = model.m_clock->monotonicSeconds();
        model.m_meetingCommittedPrefix = committed;
        model.m_meetingCommittedWords = committed.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    }
    static void saveInProgress(VoiceStudioViewModel &model) { model.saveMeetingInProgress(true); }
    static void partial(VoiceStudioViewModel &model, const QString &text)
    {
        model.handleMeetingPartialTranscript(model.m_activeMeeting->id, text);
    }
    static void forgetStored(VoiceStudioViewModel &model) { model.m_meetings.clear(); }
};

namespace {

struct Fixture
{
    QTemporaryDir folder;
    ZidiFakeClock clock;
    ZidiAppLogger logger{QStringLiteral("VozoZodod"), folder.filePath(QStringLiteral("logs"))};
    std::unique_ptr<VoiceStudioViewModel> model;

    Fixture()
    {
        VoiceStudioServices services;
        services.storage = std::make_unique<VoiceStorageService>(folder.filePath(QStringLiteral("store")));
        services.clock = &clock;
        services.logger = &logger;
        services.chooseExportFile = [this](const QString &name, const QStringList &) {
            return std::optional(folder.filePath(name));
        };
        model = std::make_unique<VoiceStudioViewModel>(std::move(services));
    }
};

// `count` segments of twelve words, five seconds each, speakers alternating.
MeetingSession meetingOf(int count)
{
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Quarterly planning");
    meeting.startedAt = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        MeetingTranscriptSegment segment;
        segment.id = QUuid::createUuid();
        segment.startSeconds = i * 5.0;
        segment.endSeconds = i * 5.0 + 5.0;
        segment.speaker = i % 2 ? MeetingSpeaker::remote : MeetingSpeaker::me;
        segment.text = QStringLiteral("We agreed to move the launch review to Thursday after the budget call %1.").arg(i);
        meeting.segments.append(segment);
    }
    return meeting;
}

void BM_PartialOnAnHourOfTranscript(benchmark::State &state)
{
    Fixture fixture;
    // An hour at 150 words a minute.
    QStringList words;
    for (int i = 0; i < 9000; ++i)
        words.append(QStringLiteral("word%1").arg(i % 97));
    const QString committed = words.join(QLatin1Char(' ')) + QLatin1Char('.');
    bench_MeetingAccess::record(*fixture.model, meetingOf(720), committed);
    const QString partials[] = {committed + QStringLiteral(" and then we"), committed + QStringLiteral(" and then")};
    int i = 0;
    for (auto _ : state)
        bench_MeetingAccess::partial(*fixture.model, partials[++i % 2]);
    state.SetLabel("target: under 2 ms");
}
BENCHMARK(BM_PartialOnAnHourOfTranscript)->Unit(benchmark::kMicrosecond);

// Resident memory of this process, in MiB.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

// An hour at 150 words a minute, as a recogniser that ends utterances at
// pauses sends it: each utterance of 8 to 15 words grows a word at a time
// (every new word first misheard), then stands as a finished sentence that
// never changes. Only the view model's handling of each partial is timed.
void BM_OneHourMeetingCommitPath(benchmark::State &state)
{
    constexpr int spokenWords = 9000;
    for (auto _ : state) {
        Fixture fixture;
        MeetingSession meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("An hour");
        meeting.startedAt = QDateTime::currentDateTime();
        bench_MeetingAccess::record(*fixture.model, meeting, QString());

        QString finished;
        int said = 0;
        int utterance = 0;
        qint64 partials = 0;
        // Time spent on partials and their count, per ten minutes of meeting.
        double windowNanoseconds[6] = {};
        qint64 windowPartials[6] = {};
        double memoryAfterTenMinutes = 0.0;
        const auto send = [&](const QString &text) {
            const int window = std::min(5, int(double(said) / spokenWords * 6.0));
            const auto begin = std::chrono::steady_clock::now();
            bench_MeetingAccess::partial(*fixture.model, text);
            windowNanoseconds[window] +=
                double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count());
            ++windowPartials[window];
            ++partials;
            // Two partials a word, 9,000 words an hour.
            fixture.clock.advance(3600.0 / (2.0 * spokenWords));
        };
        while (said < spokenWords) {
            const int length = std::min(8 + (utterance * 5) % 8, spokenWords - said);
            QStringList words;
            for (int w = 0; w < length; ++w) {
                words.append(QStringLiteral("word%1").arg(said + w));
                const QString lead = finished.isEmpty() ? QString() : finished + QLatin1Char(' ');
                send(lead + QStringList(words.first(w)).join(QLatin1Char(' ')) + QStringLiteral(" mis") + words.last());
                send(lead + words.join(QLatin1Char(' ')));
            }
            said += length;
            words.first()[0] = words.first().at(0).toUpper();
            finished += (finished.isEmpty() ? QString() : QStringLiteral(" ")) + words.join(QLatin1Char(' '))
                        + QLatin1Char('.');
            ++utterance;
            if (said >= spokenWords / 6 && memoryAfterTenMinutes == 0.0)
                memoryAfterTenMinutes = residentMiB();
        }
        send(finished);

        qint64 stored = 0;
        for (const MeetingTranscriptSegment &segment : fixture.model->activeMeeting()->segments)
            stored += segment.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        state.counters["stored_per_spoken"] = double(stored) / spokenWords;
        state.counters["segments"] = double(fixture.model->activeMeeting()->segments.size());
        state.counters["partials"] = double(partials);
        state.counters["us_per_partial_first_10min"] = windowNanoseconds[0] / double(windowPartials[0]) / 1000.0;
        state.counters["us_per_partial_last_10min"] = windowNanoseconds[5] / double(windowPartials[5]) / 1000.0;
        state.counters["rss_MiB_after_10min"] = memoryAfterTenMinutes;
        state.counters["rss_MiB_after_60min"] = residentMiB();
    }
    state.SetLabel("target: 1.0 stored per spoken word, flat cost and memory");
}
BENCHMARK(BM_OneHourMeetingCommitPath)->Unit(benchmark::kMillisecond)->Iterations(1);

// The meeting in progress saved as it grows, once it holds an hour.
void BM_SaveHourMeetingInProgress(benchmark::State &state)
{
    Fixture fixture;
    bench_MeetingAccess::record(*fixture.model, meetingOf(720), QString());
    for (auto _ : state)
        bench_MeetingAccess::saveInProgress(*fixture.model);
    state.SetLabel("off the commit path, every few seconds at most");
}
BENCHMARK(BM_SaveHourMeetingInProgress)->Unit(benchmark::kMillisecond);

void BM_StopToStoredWith1000Segments(benchmark::State &state)
{
    Fixture fixture;
    const MeetingSession meeting = meetingOf(1000);
    for (auto _ : state) {
        state.PauseTiming();
        bench_MeetingAccess::forgetStored(*fixture.model);
        bench_MeetingAccess::record(*fixture.model, meeting, QString());
        state.ResumeTiming();
        fixture.model->stopMeeting();
        state.PauseTiming();
        // The summary that follows is not part of the stop.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("target: under 20 ms");
}
BENCHMARK(BM_StopToStoredWith1000Segments)->Unit(benchmark::kMillisecond);

void BM_ExportTwoHourMeeting(benchmark::State &state)
{
    Fixture fixture;
    const MeetingSession meeting = meetingOf(1440);
    for (auto _ : state)
        fixture.model->exportMeetingMarkdown(meeting);
    state.SetLabel("target: under 50 ms");
}
BENCHMARK(BM_ExportTwoHourMeeting)->Unit(benchmark::kMillisecond);

} // namespace

ZIDI_BENCHMARK_MAIN(QApplication)
