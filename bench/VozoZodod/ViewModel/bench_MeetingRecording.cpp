// The meeting half's costs on the GUI thread: one partial result against an
// hour of transcript (target under 2 ms), a stop that stores a meeting of
// 1,000 segments (under 20 ms), and a two-hour meeting exported as Markdown
// and written (under 50 ms).
#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"

#include "RedaZav/Logging/ZidiAppLogger.h"

#include "tests/support/ZidiBenchmarkMain.h"
#include "tests/support/ZidiFakeClock.h"

#include <QApplication>
#include <QTemporaryDir>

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
    }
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
