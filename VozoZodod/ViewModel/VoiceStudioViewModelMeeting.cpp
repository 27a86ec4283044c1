// The meeting half of the view model: recording with live segments, the
// finishing work after a stop, typed notes, summaries, delete and export.
#include "VoiceStudioViewModel.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel_p.h"

#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/Process/ZidiProcessCancellation.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

using VoiceStudioViewModelDetail::indexOfMeeting;

const QString meetingCategory = QStringLiteral("meeting");
const QString defaultSlug = QStringLiteral("vozozodod-meeting");
// Longest file name the file systems we write to accept, in bytes.
constexpr qsizetype maximumFileNameBytes = 255;
constexpr double finalTextSeconds = 1.5;
// A sentence's speech as the recogniser places it may end a moment before
// its last sound dies away.
constexpr double speechTailSeconds = 0.2;
// The recording meeting is saved this long after a change, and this long
// after the last save when nothing changed (so its end moves on).
constexpr double meetingSaveSeconds = 3.0;
constexpr double meetingIdleSaveSeconds = 15.0;
// A rewritten committed prefix: its last words are looked for this many
// words around where they stood, as a run of up to this many words.
constexpr qsizetype resyncWindowWords = 8;
constexpr qsizetype resyncAnchorWords = 3;

// Whitespace-separated words of `text`, counted up to `limit` only: a
// commit needs to know no more, and a partial may hold an hour of words.
int countWords(QStringView text, int limit)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            if (++words >= limit)
                break;
        }
    }
    return words;
}

struct WordSpan
{
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<WordSpan> wordSpans(QStringView text)
{
    QList<WordSpan> spans;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            spans.append({start, i});
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return spans;
}

// A word as compared across the recogniser's revisions: its letters and
// digits, lower-cased, so a new comma or capital changes nothing.
QString comparable(QStringView text, const WordSpan &span)
{
    QString word;
    for (const QChar c : text.mid(span.start, span.end - span.start))
        if (c.isLetterOrNumber())
            word.append(c.toLower());
    return word;
}

bool endsSentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?';
}

bool endsSentenceAt(QStringView text, qsizetype i)
{
    return endsSentence(text.at(i - 1)) && (i == text.size() || text.at(i).isSpace());
}

// The position after the first sentence end in text[from...limit], `limit`
// when there is none before it.
qsizetype sentenceEnd(QStringView text, qsizetype from, qsizetype limit)
{
    for (qsizetype i = from + 1; i < limit; ++i) {
        if (endsSentenceAt(text, i))
            return i;
    }
    return limit;
}

// The position after the last sentence end in text[from...]: a full stop,
// "!" or "?" that ends a word. `from` when there is none. Only the text
// after `from` is read, however long the transcript.
qsizetype finishedTextEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = text.size(); i > from; --i) {
        if (endsSentenceAt(text, i))
            return i;
    }
    return from;
}

MeetingTranscriptSegment makeSegment(double start, double end, MeetingSpeaker speaker, const QString &text)
{
    MeetingTranscriptSegment segment;
    segment.id = QUuid::createUuid();
    segment.startSeconds = start;
    segment.endSeconds = end;
    segment.speaker = speaker;
    segment.text = text;
    return segment;
}

} // namespace

// The work that follows a stop: the recogniser's last words, the whisper
// fill of an empty transcript, storing and the summary.
struct VoiceStudioViewModel::MeetingFinish
{
    explicit MeetingFinish(VoiceStudioViewModel *model) : owner(model) { ++owner->m_runningMeetingFinishes; }
    ~MeetingFinish()
    {
        if (owner)
            --owner->m_runningMeetingFinishes;
    }
    QPointer<VoiceStudioViewModel> owner;
    std::shared_ptr<LiveSpeechSession> live;
    MeetingSession meeting;
    double durationSeconds = 0.0;
    // A segment was added after the stop stored the meeting.
    bool filled = false;
    // Its summary has ended, or the quit stored the offline one: answers
    // still to come change nothing.
    bool ended = false;
    // Runs once the summary is stored.
    std::function<void()> afterwards;
    // Set to stop the hearing of its recording's rest, while one runs.
    std::shared_ptr<std::atomic<bool>> hearing;
    // Who spoke when, from the end of the live transcript on: tells the
    // speakers of the sentences heard after the stop (taken from the
    // recorder at the stop, or kept beside the recording for a later
    // launch), and who spoke when it tells nothing.
    std::optional<MeetingSpeakerLevels> speakerLevels;
    MeetingSpeaker fallbackSpeaker = MeetingSpeaker::mixed;
};

// ---- Start ----------------------------------------------------------------

void VoiceStudioViewModel::startMeeting(std::optional<QString> customTitle)
{
    // Only a dictation still recording, or still starting, gives way; one
    // being transcribed or polished no longer needs the microphone and still
    // stores and inserts its text.
    if (isStartingDictation()) {
        m_logger->info(QStringLiteral("Dictation start cancelled for a meeting"), meetingCategory);
        cancelDictation();
    } else if (m_dictationStatus.kind() == DictationStatus::Kind::listening) {
        cancelDictation();
    }
    if (m_isMeetingRecording)
        return;
    // One meeting at a time: this one is already being started.
    if (m_isStartingCapture)
        return;
    m_isStartingCapture = true;
    m_isStartingMeeting = true;
    const std::uint64_t generation = m_meetingStartGeneration;
    const auto start = [this, generation, customTitle] {
        zidiWhenEnded(AudioCaptureService::querySoundServer(), this,
                      [this, generation, customTitle](const std::optional<SoundServerState> &state) {
                          if (state)
                              publishSoundServerState(*state);
                          continueMeetingStartAfterMicrophone(
                              generation, customTitle, state && AudioCaptureService::mayRecord(state->microphone));
                      });
    };
    // The meeting before still takes what the server held for it, which is
    // its own: this one starts once that one is stored.
    if (m_finishingMeeting) {
        m_logger->info(QStringLiteral("Meeting starts once the one before has its recording"), meetingCategory);
        m_startAfterFinishingMeeting = start;
        return;
    }
    start();
}

void VoiceStudioViewModel::cancelMeetingStart()
{
    ++m_meetingStartGeneration;
    m_logger->info(QStringLiteral("Meeting stopped before its capture started"), meetingCategory);
    m_startAfterFinishingMeeting = nullptr;
    // The recorder may be opening for it: it is closed once it opens.
    m_audioCapture->stopCapture();
    if (m_liveSpeechSession) {
        m_liveSpeechSession->cancel();
        m_liveSpeechSession.reset();
    }
    refuseMeetingStart();
}

void VoiceStudioViewModel::refuseMeetingStart()
{
    m_isStartingMeeting = false;
    m_isStartingCapture = false;
}

void VoiceStudioViewModel::continueMeetingStartAfterMicrophone(std::uint64_t generation,
                                                               const std::optional<QString> &customTitle, bool granted)
{
    if (generation != m_meetingStartGeneration)
        return;
    refreshPermissions();
    if (m_hasShutDown) {
        refuseMeetingStart();
        return;
    }
    if (!granted) {
        refuseMeetingStart();
        showToast(AudioCaptureError{AudioCaptureError::Kind::microphonePermissionDenied, {}}.description(m_language),
                  true);
        return;
    }
    zidiWhenFinished(TranscriptionService::requestSpeechAuthorization(), this, false,
                     [this, generation, customTitle](bool speechOK) {
                         if (generation != m_meetingStartGeneration)
                             return;
                         refreshPermissions();
                         beginMeetingCapture(generation, customTitle, speechOK);
                     });
}

void VoiceStudioViewModel::beginMeetingCapture(std::uint64_t generation, const std::optional<QString> &customTitle,
                                               bool speechOK)
{
    if (m_hasShutDown || m_isMeetingRecording || m_dictationStatus.kind() == DictationStatus::Kind::listening) {
        refuseMeetingStart();
        return;
    }
    const QString trimmedTitle = customTitle.value_or(QString()).trimmed();
    const QString title = !trimmedTitle.isEmpty() ? trimmedTitle : defaultMeetingTitle(QDateTime::currentDateTime());
    const QString url = m_storage->makeRecordingURL(QStringLiteral("meeting"));

    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = title;
    meeting.startedAt = QDateTime::currentDateTime();
    meeting.audioFilePath = url;
    const double startedAt = m_clock->monotonicSeconds();

    // Meetings never stop themselves on silence.
    m_vadTracker = VoiceActivityTracker(m_settings.vadSilenceThresholdDb, 0.0, waveformBarCount);
    m_meetingSegmentStartSeconds = 0.0;
    m_meetingCommittedPrefix.clear();
    m_meetingCommittedWords = 0;
    m_meetingCommittedSentences = 0;
    m_meetingSpeechSearchFrom = 0.0;
    m_meetingHeardUntil = 0.0;
    setLiveMeetingDraftSegment(QString());
    assign(m_meetingElapsedSeconds, 0.0, &VoiceStudioViewModel::meetingElapsedSecondsChanged);

    // Shown together once the recording runs.
    QStringList notices;
    std::shared_ptr<LiveSpeechSession> live;
    if (speechOK && m_makeLiveSession) {
        live = m_makeLiveSession();
        const QPointer<VoiceStudioViewModel> self(this);
        const QUuid meetingID = meeting.id;
        auto onPartial = [self, meetingID](const QString &text) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, meetingID, text] {
                    if (self)
                        self->handleMeetingPartialTranscript(meetingID, text);
                },
                Qt::QueuedConnection);
        };
        auto onError = [self](const QString &message) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, message] {
                    if (self)
                        self->m_logger->warn(QStringLiteral("Meeting speech notice: ") + message, meetingCategory);
                },
                Qt::QueuedConnection);
        };
        const ZidiExpected<bool, QString> started =
            live->start(m_settings.language, contextualStrings(), std::move(onPartial), std::move(onError));
        if (!started) {
            m_logger->warn(QStringLiteral("Meeting live speech unavailable: ") + started.error(), meetingCategory);
            live.reset();
            // Whisper fills the transcript after the stop only when it is the chosen, ready engine.
            const std::optional<QString> notice = unheardLanguageNotice();
            if (notice
                && !(m_settings.preferredEngine == TranscriptionEngineKind::whisperCLI && m_whisperStatus.isReady()))
                notices.append(zidiText(QStringLiteral("Recording without a transcript: "),
                                        QStringLiteral("Transkript olmadan kaydediliyor: "), m_language)
                               + *notice);
        }
    }
    m_liveSpeechSession = live;

    auto onSpeechBuffer = [live](std::span<const float> samples) {
        if (live)
            live->appendAudioBuffer(samples);
    };
    auto onAudioSamples = [this](std::span<const float> samples, double duration) {
        handleIncomingAudioSamples(samples, duration, true);
    };
    // The meeting is still starting while the server opens the recorder: a
    // meeting stop meanwhile ends it there. Once it runs, it outlives a stall
    // or a restart of the sound server.
    zidiWhenEnded(m_audioCapture->startCaptureInBackground(url, m_settings.captureSystemAudioInMeetings,
                                                           std::move(onSpeechBuffer), std::move(onAudioSamples),
                                                           AudioCaptureService::ServerTrouble::waitsForTheServer),
                  this,
                  [this, generation, meeting, startedAt, live,
                   notices](const std::optional<AudioCaptureService::StartOutcome> &captured) {
                      if (generation != m_meetingStartGeneration)
                          return;
                      if (!captured) {
                          // Another start or a stop took the recorder meanwhile.
                          cancelMeetingStart();
                          return;
                      }
                      continueMeetingAfterCapture(meeting, startedAt, live, notices, *captured);
                  });
}

void VoiceStudioViewModel::continueMeetingAfterCapture(const MeetingSession &meeting, double startedAt,
                                                       const std::shared_ptr<LiveSpeechSession> &live,
                                                       QStringList notices,
                                                       const AudioCaptureService::StartOutcome &captured)
{
    const QString url = meeting.audioFilePath.value_or(QString());
    const QString title = meeting.title;
    refuseMeetingStart();
    if (!captured) {
        if (live)
            live->cancel();
        m_liveSpeechSession.reset();
        // The record is dropped, so nothing would ever find its file.
        QFile::remove(url);
        showToast(captured.error().description(m_language), true);
        return;
    }
    const bool systemAudio = *captured;
    assign(m_isSystemAudioTapActive, systemAudio, &VoiceStudioViewModel::isSystemAudioTapActiveChanged);
    if (m_settings.captureSystemAudioInMeetings && !systemAudio) {
        // No grant exists for the sound server's monitor here: when it does
        // not run, the server or its output is missing.
        notices.prepend(zidiText(QStringLiteral("Recording with Mic only (system audio is not available)."),
                                 QStringLiteral("Yalnızca Mikrofon ile kaydediliyor (sistem sesi kullanılamıyor)."),
                                 m_language));
    }
    if (!notices.isEmpty())
        showToast(notices.join(QLatin1Char(' ')), false);
    m_meetingStartedAt = startedAt;
    dismissMeetingEndNotice();
    setActiveMeeting(meeting);
    setSelectedMeetingID(meeting.id);
    setIsMeetingRecording(true);
    startElapsedTimer();
    publishLiveTile();
    // Saved at once, so even a meeting in which nothing was said yet keeps
    // its recording through a crash.
    saveMeetingInProgress(true);
    m_logger->info(QStringLiteral("Meeting recording started: ") + title + QStringLiteral(" (systemAudio=")
                       + (m_isSystemAudioTapActive ? QStringLiteral("true") : QStringLiteral("false"))
                       + QLatin1Char(')'),
                   meetingCategory);
}

// ---- Live segmentation ----------------------------------------------------

void VoiceStudioViewModel::handleMeetingPartialTranscript(const QUuid &meetingID, const QString &text)
{
    // A finishing meeting's recogniser may still speak while the next one records.
    if (!m_isMeetingRecording || !m_activeMeeting || m_activeMeeting->id != meetingID)
        return;
    const QString full = text.trimmed();
    if (full.isEmpty())
        return;
    // Only finished utterances are final: the recogniser keeps rewriting its
    // guess for the one in progress, which has no sentence end yet. Each is
    // committed as it finishes, as a segment of its own: a short reply is a
    // turn with its own speaker and time, not the start of the next one's.
    auto [resume, resumeWords] = meetingResumePosition(full);
    const qsizetype finishedEnd = finishedTextEnd(full, resume);
    m_meetingUnsaved = true;
    if (resume < finishedEnd) {
        while (resume < finishedEnd) {
            const qsizetype end = sentenceEnd(full, resume, finishedEnd);
            const QStringView sentence = QStringView(full).mid(resume, end - resume).trimmed();
            commitMeetingSentence(sentence);
            resumeWords += countWords(sentence, std::numeric_limits<int>::max());
            resume = end;
        }
        m_meetingCommittedWords = resumeWords;
        m_meetingCommittedPrefix = full.first(finishedEnd);
    }
    setLiveMeetingDraftSegment(full.mid(resume).trimmed());
}

void VoiceStudioViewModel::commitMeetingSentence(QStringView sentence)
{
    const std::optional<SpeechTimeSpan> span =
        m_liveSpeechSession ? m_liveSpeechSession->finishedSpan(m_meetingCommittedSentences) : std::nullopt;
    ++m_meetingCommittedSentences;
    // Taken at every sentence, so the audio after it starts the next stretch.
    const MeetingSpeaker sinceLastCommit = m_audioCapture->takeDominantSpeakerSinceLastTake();
    const bool placed = span && std::isfinite(span->endSeconds) && span->startSeconds >= 0.0
        && span->endSeconds >= span->startSeconds;
    // A recogniser that fell so far behind that it lost audio heard
    // silence there: from then on its sentences may lack words, and the
    // recording is heard again from the last whole one at the stop.
    const std::optional<double> dropped = m_liveSpeechSession && m_liveSpeechSession->hearsTheRecordedAudio()
        ? m_liveSpeechSession->firstDroppedSecond()
        : std::nullopt;
    if (dropped && (!placed || span->endSeconds > *dropped))
        return;
    if (placed)
        m_meetingHeardUntil = std::max(m_meetingHeardUntil, span->endSeconds);
    // Fillers alone: nothing was said.
    const QString processed = processedMeetingText(sentence.toString());
    if (processed.isEmpty())
        return;
    const double t = meetingSecondsNow();
    double start = std::max(meetingDraftStartSeconds(), 0.0);
    double end = std::max(start, std::max(t, start + 0.5));
    MeetingSpeaker speaker = sinceLastCommit;
    // The next speech is looked for after this one's end, past its last echo.
    double searchFrom = t;
    // Where the recogniser heard it, on the recording's clock: the caption
    // shows with the speech, not in the pause before it, and the speaker is
    // who was loud while it was said.
    if (placed) {
        start = span->startSeconds;
        end = std::max(span->endSeconds, start + 0.5);
        speaker = m_audioCapture->dominantSpeakerBetween(span->startSeconds, span->endSeconds).value_or(speaker);
        searchFrom = span->endSeconds + speechTailSeconds;
    }
    // Added in place: copying an hour of segments for each one would make
    // every commit slower than the last. In time order: a note typed while
    // this sentence was said is already there, and comes after it.
    VoiceTextProcessor::insertInTimeOrder(m_activeMeeting->segments, makeSegment(start, end, speaker, processed));
    Q_EMIT activeMeetingChanged();
    m_meetingSegmentStartSeconds = t;
    m_meetingSpeechSearchFrom = searchFrom;
}

double VoiceStudioViewModel::meetingDraftStartSeconds() const
{
    // Where the speech being drafted began: the first sound the recorder
    // heard after the last committed sentence; the last commit's time when
    // it heard none, or no longer runs.
    return meetingCapture().speechOnsetAfter(m_meetingSpeechSearchFrom).value_or(m_meetingSegmentStartSeconds);
}

std::pair<qsizetype, qsizetype> VoiceStudioViewModel::meetingResumePosition(const QString &full) const
{
    const QString &prefix = m_meetingCommittedPrefix;
    if (prefix.isEmpty())
        return {0, 0};
    // The usual case, a comparison of memory: finished utterances never change.
    if (full.startsWith(prefix) && (full.size() == prefix.size() || full.at(prefix.size()).isSpace()))
        return {prefix.size(), m_meetingCommittedWords};
    const QList<WordSpan> words = wordSpans(full);
    const QList<WordSpan> committed = wordSpans(prefix);
    const auto same = [&](qsizetype word, qsizetype committedWord) {
        return comparable(full, words.at(word)) == comparable(prefix, committed.at(committedWord));
    };
    const qsizetype n = committed.size();
    qsizetype common = 0;
    while (common < n && common < words.size() && same(common, common))
        ++common;
    qsizetype resume = std::min(n, words.size());
    if (common < n) {
        // Words were rewritten after the last common one. Those that were
        // committed stay committed: go on after where the committed text's
        // last words stand now (nearest their old place), or after as many
        // words as were committed.
        const qsizetype anchor = std::min(resyncAnchorWords, n);
        qsizetype best = -1;
        const qsizetype first = std::max(common + anchor, n - resyncWindowWords);
        const qsizetype last = std::min(words.size(), n + resyncWindowWords);
        for (qsizetype endWord = std::max(first, anchor); endWord <= last; ++endWord) {
            bool match = true;
            for (qsizetype k = 0; k < anchor && match; ++k)
                match = same(endWord - anchor + k, n - anchor + k);
            if (match && (best < 0 || std::abs(endWord - n) < std::abs(best - n)))
                best = endWord;
        }
        if (best >= 0)
            resume = best;
    }
    return {resume == 0 ? 0 : words.at(resume - 1).end, resume};
}

// ---- Stop and finishing ---------------------------------------------------

void VoiceStudioViewModel::stopMeeting()
{
    if (m_isStartingMeeting) {
        cancelMeetingStart();
        return;
    }
    if (!m_isMeetingRecording || !m_activeMeeting)
        return;
    // The meeting and its recording end at one moment, taken before anything
    // else: on a busy machine this thread may wait seconds for its next turn.
    // The sound server may then also still hold many seconds said before
    // the stop, which the app had no turn to read: the recording takes them
    // before it closes, and the stop answers meanwhile. At a quit no loop
    // runs to wait in.
    const double stoppedAt = std::max(meetingSecondsNow(), 0.0);
    const QFuture<AudioCaptureStopResult> recordingFinished = m_audioCapture->finishCapture();
    // The draft's speaker, from the audio since the last commit (the
    // recorder keeps its levels until its next start).
    const MeetingSpeaker draftSpeaker = m_audioCapture->takeDominantSpeakerSinceLastTake();
    m_finishingMeeting = FinishingMeeting{m_activeMeeting->id, draftSpeaker, stoppedAt,
                                          std::exchange(m_liveSpeechSession, nullptr), recordingFinished};
    // The recorder is the meeting's until it is stored: it reads on what
    // the server held, and keeps who spoke when; a dictation or the next
    // meeting records with another one meanwhile.
    m_finishingCapture = std::exchange(m_audioCapture, std::make_unique<AudioCaptureService>());
    disconnect(m_finishingCapture.get(), nullptr, this, nullptr);
    connectAudioCapture();
    stopElapsedTimer();
    setIsMeetingRecording(false);
    assign(m_isMeetingWaitingForAudio, false, &VoiceStudioViewModel::isMeetingWaitingForAudioChanged);
    m_meetingSegmentStartSeconds = meetingDraftStartSeconds();
    // Counted as its finishing work is.
    ++m_runningMeetingFinishes;
    Q_EMIT isFinishingMeetingRecordingChanged();
    // At a quit no loop runs to wait in: waited for here, within its bounds.
    if (m_hasShutDown) {
        closeFinishingMeeting();
        return;
    }
    zidiWhenEnded(recordingFinished, this,
                  [this, id = m_activeMeeting->id](const std::optional<AudioCaptureStopResult> &result) {
                      if (m_finishingMeeting && m_finishingMeeting->id == id)
                          closeFinishingMeeting(result.value_or(AudioCaptureStopResult()));
                  });
}

void VoiceStudioViewModel::closeFinishingMeeting(const std::optional<AudioCaptureStopResult> &result)
{
    if (!m_finishingMeeting)
        return;
    FinishingMeeting finishing = *std::exchange(m_finishingMeeting, std::nullopt);
    AudioCaptureStopResult stopped;
    if (result)
        stopped = *result;
    else if (finishing.recording.isFinished() && finishing.recording.resultCount() > 0)
        stopped = finishing.recording.result();
    else
        stopped = meetingCapture().awaitFinish();
    Q_EMIT isFinishingMeetingRecordingChanged();
    closeMeeting(stopped, finishing.draftSpeaker, finishing.elapsedSeconds, std::move(finishing.live));
    // Its levels are kept with the meeting now.
    m_finishingCapture.reset();
    --m_runningMeetingFinishes;
    if (const std::function<void()> start = std::exchange(m_startAfterFinishingMeeting, nullptr); start && !m_hasShutDown)
        start();
    if (!stopped.cutShort)
        return;
    const bool outOfTime = stopped.shortBecause == AudioCaptureStopResult::ShortBecause::outOfTime;
    const int seconds = int(AudioCaptureService::longestDrainMs / 1000);
    m_logger->warn(outOfTime ? QStringLiteral("Meeting stored without its last audio: the app could not read all the "
                                              "sound server held for it within %1 s")
                                   .arg(seconds)
                             : QStringLiteral("Meeting stored without its last audio: the sound server did not send "
                                              "all it recorded before the stop"),
                   meetingCategory);
    QString message = outOfTime
        ? zidiText(QStringLiteral("The meeting was saved without its last seconds: the computer was too busy for "
                                  "VozoZodod to read all the sound server held for it within %1 seconds.")
                       .arg(seconds),
                   QStringLiteral("Toplantı son saniyeleri olmadan kaydedildi: bilgisayar, VozoZodod'un ses "
                                  "sunucusunun onun için tuttuklarının hepsini %1 saniye içinde okuyabilmesi için "
                                  "fazla meşguldü.")
                       .arg(seconds),
                   m_language)
        : zidiText(QStringLiteral("The meeting was saved without its last seconds: the sound server did not send all "
                                  "it recorded before the stop."),
                   QStringLiteral("Toplantı son saniyeleri olmadan kaydedildi: ses sunucusu durdurmadan önce "
                                  "kaydettiklerinin hepsini göndermedi."),
                   m_language);
    if (stopped.unreadSeconds >= 1.0)
        message += zidiText(QStringLiteral(" About %1 seconds are missing.").arg(std::lround(stopped.unreadSeconds)),
                            QStringLiteral(" Yaklaşık %1 saniye eksik.").arg(std::lround(stopped.unreadSeconds)),
                            m_language);
    assign(m_meetingEndNotice, std::optional(message), &VoiceStudioViewModel::meetingEndNoticeChanged);
}

void VoiceStudioViewModel::handleMeetingCaptureFailed(const AudioCaptureError &error,
                                                      const AudioCaptureStopResult &result)
{
    if (!m_activeMeeting || m_finishingMeeting)
        return;
    // The recorder stopped by itself, with nothing to wait for (the sound
    // server's trouble is waited out): keep the meeting with what it
    // recorded, and say why it ended until the user has seen it.
    m_logger->error(QStringLiteral("Meeting capture stopped: ") + error.description(ZidiLanguage::en),
                    meetingCategory);
    stopElapsedTimer();
    setIsMeetingRecording(false);
    closeMeeting(result, MeetingSpeaker::me, std::max(meetingSecondsNow(), 0.0),
                 std::exchange(m_liveSpeechSession, nullptr));
    const QString message = zidiText(QStringLiteral("The meeting ended by itself and was saved up to that point. "),
                                     QStringLiteral("Toplantı kendiliğinden sona erdi ve o ana kadarki haliyle kaydedildi. "),
                                     m_language)
                            + error.description(m_language);
    assign(m_meetingEndNotice, std::optional(message), &VoiceStudioViewModel::meetingEndNoticeChanged);
    showToast(error.description(m_language), true);
}

void VoiceStudioViewModel::handleMeetingWaitingForAudio(bool waiting)
{
    const bool shown = waiting && m_isMeetingRecording;
    if (shown == m_isMeetingWaitingForAudio)
        return;
    if (m_isMeetingRecording)
        m_logger->info(shown ? QStringLiteral("Meeting waits for audio: the sound server stalled or went away.")
                             : QStringLiteral("Meeting audio is back."),
                       meetingCategory);
    assign(m_isMeetingWaitingForAudio, shown, &VoiceStudioViewModel::isMeetingWaitingForAudioChanged);
    // Connected again, the system audio may have come back or not.
    if (!shown && m_isMeetingRecording)
        assign(m_isSystemAudioTapActive, m_audioCapture->isSystemAudioTapActive(),
               &VoiceStudioViewModel::isSystemAudioTapActiveChanged);
}

void VoiceStudioViewModel::dismissMeetingEndNotice()
{
    assign(m_meetingEndNotice, std::optional<QString>(), &VoiceStudioViewModel::meetingEndNoticeChanged);
}

void VoiceStudioViewModel::closeMeeting(const AudioCaptureStopResult &result, MeetingSpeaker draftSpeaker,
                                        double elapsedSeconds, std::shared_ptr<LiveSpeechSession> live)
{
    assign(m_isSystemAudioTapActive, false, &VoiceStudioViewModel::isSystemAudioTapActiveChanged);
    assign(m_isMeetingWaitingForAudio, false, &VoiceStudioViewModel::isMeetingWaitingForAudioChanged);
    // What the live recogniser had not finished at the stop (on a busy
    // machine, all it fell behind by) is heard from the recording, from
    // the end of the last sentence it finished, rather than waited for
    // with a limit or taken from its guess. A quit stores the meeting so,
    // as still being transcribed: the next launch hears the rest, which the
    // recogniser may not have had (read from the server as the quit waited).
    const bool hearRest = live && live->hearsTheRecordedAudio() && m_activeMeeting->audioFilePath
        && !m_activeMeeting->audioFilePath->isEmpty();
    if (hearRest) {
        live->cancel();
        live.reset();
    }
    // The meeting's length on the same clock as its segment times.
    MeetingSession meeting = meetingWithDraft(elapsedSeconds, result.durationSeconds,
                                              hearRest ? std::nullopt : std::optional(draftSpeaker));
    if (hearRest)
        meeting.transcribedUntilSeconds = m_meetingHeardUntil;
    const double d = std::max(meeting.durationSeconds(), result.durationSeconds);
    setLiveMeetingDraftSegment(QString());
    m_meetingStartedAt.reset();
    setActiveMeeting(std::nullopt);
    QList<MeetingSession> meetings = m_meetings;
    meetings.prepend(meeting);
    setMeetings(meetings);
    setSelectedMeetingID(meeting.id);
    storeStoppedMeeting(meeting);
    clearLiveTileIfIdle();
    m_logger->info(QStringLiteral("Meeting recording stopped (") + QString::number(meeting.segments.size())
                       + QStringLiteral(" segments)"),
                   meetingCategory);

    // The store may have moved its recording into the recordings folder.
    const qsizetype stored = indexOfMeeting(m_meetings, meeting.id);
    const std::shared_ptr<MeetingFinish> finish = makeMeetingFinish(stored >= 0 ? m_meetings.at(stored) : meeting, d);
    finish->live = std::move(live);
    finish->fallbackSpeaker = draftSpeaker;
    if (hearRest) {
        // The recorder's levels go with its next capture, and all of them
        // with a quit: those of what is still to be heard are kept beside
        // the recording until the meeting is stored whole.
        finish->speakerLevels =
            meetingCapture().speakerLevelsBetween(m_meetingHeardUntil, std::max(d, m_meetingHeardUntil));
        if (const std::optional<QString> &path = finish->meeting.audioFilePath)
            m_storage->saveSpeakerLevels(*path, *finish->speakerLevels);
    }
    const QUuid id = meeting.id;
    finish->afterwards = [this, id] { meetingFinished(id); };
    // At quit no loop runs to wait in: finished at once.
    if (m_hasShutDown) {
        finishMeetingsAtQuit();
        return;
    }
    if (!finish->live) {
        // A task of its own: the stop returns once the meeting is stored
        // (and shown transcribing while its recording is heard).
        QMetaObject::invokeMethod(this, [this, finish] { finishMeetingAfterLiveText(finish, QString()); },
                                  Qt::QueuedConnection);
        return;
    }
    zidiWhenFinished(finish->live->finishAndAwaitFinalText(finalTextSeconds), this, QString(),
                 [this, finish](const QString &text) { finishMeetingAfterLiveText(finish, text); });
}

MeetingSession VoiceStudioViewModel::meetingWithDraft(double elapsed, double durationSeconds,
                                                      std::optional<MeetingSpeaker> draftSpeaker) const
{
    MeetingSession meeting = *m_activeMeeting;
    meeting.endedAt = meeting.startedAt.addMSecs(qint64(std::llround(elapsed * 1000.0)));
    const double d = std::max(meeting.durationSeconds(), durationSeconds);
    const QString processed = draftSpeaker ? processedMeetingText(m_liveMeetingDraftSegment.trimmed()) : QString();
    if (!processed.isEmpty()) {
        const double start = std::max(meetingDraftStartSeconds(), 0.0);
        VoiceTextProcessor::insertInTimeOrder(meeting.segments,
                                              makeSegment(start, std::max(d, start + 0.5), *draftSpeaker, processed));
    }
    return meeting;
}

void VoiceStudioViewModel::saveMeetingInProgress(bool now)
{
    if (!m_isMeetingRecording || !m_activeMeeting)
        return;
    const double clock = m_clock->monotonicSeconds();
    const double since = clock - m_meetingSavedAt;
    if (!now && since < (m_meetingUnsaved ? meetingSaveSeconds : meetingIdleSaveSeconds))
        return;
    const bool saved = m_storage->saveMeetingInProgress(
        meetingWithDraft(std::max(meetingSecondsNow(), 0.0), 0.0, m_audioCapture->dominantSpeakerSinceLastTake()));
    m_meetingSavedAt = clock;
    // A failed save is tried again at the next short interval.
    m_meetingUnsaved = !saved;
    noteMeetingSave(saved);
}

void VoiceStudioViewModel::finishStoredMeeting(const MeetingSession &meeting, std::function<void()> afterwards)
{
    auto finish = makeMeetingFinish(meeting, meeting.durationSeconds());
    finish->afterwards = std::move(afterwards);
    QMetaObject::invokeMethod(this, [this, finish] { finishMeetingAfterLiveText(finish, QString()); },
                              Qt::QueuedConnection);
}

std::shared_ptr<VoiceStudioViewModel::MeetingFinish>
VoiceStudioViewModel::makeMeetingFinish(const MeetingSession &meeting, double durationSeconds)
{
    auto finish = std::make_shared<MeetingFinish>(this);
    finish->meeting = meeting;
    finish->durationSeconds = durationSeconds;
    std::erase_if(m_meetingFinishes, [](const std::weak_ptr<MeetingFinish> &known) { return known.expired(); });
    m_meetingFinishes.push_back(finish);
    return finish;
}

void VoiceStudioViewModel::finishMeetingsAtQuit()
{
    // The event loop has ended: the recogniser's last words, the whisper
    // tool and an AI summary would answer into a loop that no longer runs.
    // The recognisers are stopped and let go here, and not when the answers
    // queued for them are thrown away with the application, where ending
    // their threads could wait on that very queue.
    QList<QUuid> summarized;
    stopHearingMeetings();
    for (const std::weak_ptr<MeetingFinish> &known : std::exchange(m_meetingFinishes, {})) {
        const std::shared_ptr<MeetingFinish> finish = known.lock();
        if (!finish || std::exchange(finish->ended, true))
            continue;
        if (const std::shared_ptr<LiveSpeechSession> live = std::exchange(finish->live, nullptr))
            live->cancel();
        // Stored transcribing, without a summary: the next launch hears the
        // rest of its recording and finishes it.
        if (finish->meeting.isTranscribing())
            continue;
        const qsizetype index = indexOfMeeting(m_meetings, finish->meeting.id);
        if (index < 0)
            continue; // deleted meanwhile
        MeetingSession &stored = m_meetings[index];
        if (finish->filled)
            stored.segments = finish->meeting.segments;
        const OfflineMeetingSummary summary =
            VoiceTextProcessor::generateOfflineMeetingSummary(stored.segments, m_settings.language);
        stored.summaryMarkdown = summary.summaryMarkdown;
        stored.actionItems = summary.actionItems;
        summarized.append(stored.id);
    }
    if (summarized.isEmpty())
        return;
    Q_EMIT meetingsChanged();
    // Not stored: the in-progress file stays (the quit's last try may still
    // write the list), and the next launch finishes the meeting.
    storeMeetings();
    for (const QUuid &id : std::as_const(summarized))
        meetingFinished(id);
}

void VoiceStudioViewModel::finishMeetingAfterLiveText(const std::shared_ptr<MeetingFinish> &finish,
                                                      const QString &finalText)
{
    if (finish->ended)
        return;
    if (finish->live) {
        finish->live->cancel();
        finish->live.reset();
    }
    if (finish->meeting.isTranscribing()) {
        hearRestOfMeeting(finish);
        return;
    }
    MeetingSession &meeting = finish->meeting;
    const double end = std::max(finish->durationSeconds, 1.0);
    if (meeting.segments.isEmpty()) {
        const QString processed = processedMeetingText(finalText.trimmed());
        if (!processed.isEmpty()) {
            meeting.segments.append(makeSegment(0.0, end, MeetingSpeaker::mixed, processed));
            finish->filled = true;
        }
    }
    const bool fillWithWhisper = meeting.segments.isEmpty() && !m_hasShutDown
                                 && m_settings.preferredEngine == TranscriptionEngineKind::whisperCLI
                                 && m_whisperStatus.isReady() && meeting.audioFilePath
                                 && !meeting.audioFilePath->isEmpty();
    if (!fillWithWhisper) {
        finishMeetingAfterFill(finish);
        return;
    }
    auto cancellation = std::make_shared<ZidiProcessCancellation>();
    m_meetingWhisperCancellations.append(cancellation);
    zidiWhenFinished(m_transcription->transcribeWithWhisperCLI(*meeting.audioFilePath, m_settings.language,
                                                           m_settings.whisperModelPath, m_storage->modelsDirectory(),
                                                           cancellation),
                 this, TranscriptionService::FileTranscription(zidiUnexpected(TranscriptionFailure())),
                 [this, finish, cancellation, end](const TranscriptionService::FileTranscription &text) {
                     m_meetingWhisperCancellations.removeOne(cancellation);
                     if (finish->ended)
                         return;
                     // A failed or cancelled run leaves the transcript empty.
                     if (text && !text->trimmed().isEmpty()) {
                         finish->meeting.segments.append(makeSegment(0.0, end, MeetingSpeaker::mixed, *text));
                         finish->filled = true;
                     }
                     finishMeetingAfterFill(finish);
                 });
}

void VoiceStudioViewModel::hearRestOfMeeting(const std::shared_ptr<MeetingFinish> &finish)
{
    MeetingSession &meeting = finish->meeting;
    const double from = std::max(meeting.transcribedUntilSeconds.value_or(0.0), 0.0);
    // Stopped in an earlier run: who spoke when is what it kept (none for
    // meetings stopped by builds that kept nothing).
    if (!finish->speakerLevels && meeting.audioFilePath)
        finish->speakerLevels = m_storage->loadSpeakerLevels(*meeting.audioFilePath);
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    finish->hearing = stop;
    m_logger->info(QStringLiteral("Meeting transcript heard from its recording from %1 s").arg(from, 0, 'f', 1),
                   meetingCategory);
    using Outcome = ZidiExpected<TranscriptionService::RecordingTranscript, TranscriptionFailure>;
    zidiWhenFinished(m_transcription->transcribeRecordingFrom(meeting.audioFilePath.value_or(QString()), from,
                                                              m_settings.language, contextualStrings(), stop),
                     this, Outcome(zidiUnexpected(TranscriptionFailure(ZidiProcessError::cancelled()))),
                     [this, finish, stop](const Outcome &heard) {
                         // Stopped at quit: it stays transcribing for the next launch.
                         if (finish->ended || stop->load(std::memory_order_acquire))
                             return;
                         finish->hearing.reset();
                         if (heard)
                             addHeardSentences(*finish, *heard);
                         else
                             // Nothing more can be heard (the recording gone or
                             // unreadable): the transcript is what it has.
                             m_logger->warn(QStringLiteral("The rest of a meeting's recording could not be heard: ")
                                                + heard.error().description(),
                                            meetingCategory);
                         finish->meeting.transcribedUntilSeconds.reset();
                         finish->filled = true;
                         finishMeetingAfterLiveText(finish, QString());
                     });
}

void VoiceStudioViewModel::addHeardSentences(MeetingFinish &finish, const TranscriptionService::RecordingTranscript &heard)
{
    const QString text = heard.text.trimmed();
    const qsizetype end = finishedTextEnd(text, 0);
    std::size_t index = 0;
    for (qsizetype at = 0; at < end; ++index) {
        const qsizetype next = sentenceEnd(text, at, end);
        const QString processed = processedMeetingText(QStringView(text).mid(at, next - at).trimmed().toString());
        at = next;
        if (processed.isEmpty() || index >= heard.spans.size())
            continue;
        const SpeechTimeSpan &span = heard.spans[index];
        const std::optional<MeetingSpeaker> speaker = finish.speakerLevels
            ? finish.speakerLevels->dominantSpeakerBetween(span.startSeconds, span.endSeconds)
            : std::nullopt;
        VoiceTextProcessor::insertInTimeOrder(
            finish.meeting.segments, makeSegment(span.startSeconds, std::max(span.endSeconds, span.startSeconds + 0.5),
                                                 speaker.value_or(finish.fallbackSpeaker), processed));
    }
}

void VoiceStudioViewModel::resumeTranscribingMeetings()
{
    for (const MeetingSession &meeting : std::as_const(m_meetings)) {
        const bool finishing = std::any_of(m_meetingFinishes.cbegin(), m_meetingFinishes.cend(), [&](const auto &known) {
            const std::shared_ptr<MeetingFinish> finish = known.lock();
            return finish && finish->meeting.id == meeting.id;
        });
        if (meeting.isTranscribing() && !finishing)
            finishStoredMeeting(meeting, [this, id = meeting.id] { meetingFinished(id); });
    }
}

void VoiceStudioViewModel::stopHearingMeetings()
{
    for (const std::weak_ptr<MeetingFinish> &known : m_meetingFinishes) {
        if (const std::shared_ptr<MeetingFinish> finish = known.lock(); finish && finish->hearing)
            finish->hearing->store(true, std::memory_order_release);
    }
}

void VoiceStudioViewModel::finishMeetingAfterFill(const std::shared_ptr<MeetingFinish> &finish)
{
    // Unchanged since the stop stored it: no second write of the whole list.
    // Stored whole, it needs no more who spoke when.
    if (finish->filled && updateStoredMeeting(finish->meeting) && finish->meeting.audioFilePath)
        m_storage->removeSpeakerLevels(*finish->meeting.audioFilePath);
    // The finish counts as running until its summary has ended.
    summarizeMeetingThen(finish->meeting.id, true, [finish] {
        finish->ended = true;
        if (finish->afterwards)
            finish->afterwards();
    });
}

bool VoiceStudioViewModel::updateStoredMeeting(const MeetingSession &meeting)
{
    const qsizetype index = indexOfMeeting(m_meetings, meeting.id);
    if (index < 0)
        return false;
    QList<MeetingSession> meetings = m_meetings;
    meetings[index] = meeting;
    // Where its recording is now: a save meanwhile may have moved it.
    meetings[index].audioFilePath = m_meetings.at(index).audioFilePath;
    setMeetings(meetings);
    return storeMeetings();
}

// ---- Notes, summary, selection ----------------------------------------------

void VoiceStudioViewModel::commitManualMeetingNote(const QString &note)
{
    const QString text = note.trimmed();
    if (text.isEmpty() || !m_activeMeeting || !m_isMeetingRecording)
        return;
    const double t = meetingSecondsNow();
    const double start = std::max(t, 0.0);
    VoiceTextProcessor::insertInTimeOrder(m_activeMeeting->segments,
                                          makeSegment(start, std::max(start, t + 1.0), MeetingSpeaker::me, text));
    Q_EMIT activeMeetingChanged();
    m_meetingUnsaved = true;
}

void VoiceStudioViewModel::summarizeMeeting(const QUuid &id)
{
    summarizeMeetingThen(id, false, {});
}

void VoiceStudioViewModel::summarizeMeetingThen(const QUuid &id, bool afterStop, std::function<void()> done)
{
    const qsizetype index = indexOfMeeting(m_meetings, id);
    if (index < 0) {
        if (done)
            done();
        return;
    }
    // Counted, so the first of two overlapping summaries to end does not
    // clear the busy flag of the other.
    ++m_runningSummaries;
    assign(m_isSummarizingMeeting, true, &VoiceStudioViewModel::isSummarizingMeetingChanged);
    const MeetingSession copy = m_meetings.at(index);
    // Should the service never answer, the meeting keeps the summary it has.
    const MeetingSummaryResult unchanged{OfflineMeetingSummary{copy.summaryMarkdown, copy.actionItems}, false};
    zidiWhenFinished(m_transcription->summarizeMeeting(copy, m_settings), this, unchanged,
                 [this, id, afterStop, done = std::move(done)](const MeetingSummaryResult &result) {
                     storeMeetingSummary(id, afterStop, result);
                     if (done)
                         done();
                 });
}

void VoiceStudioViewModel::storeMeetingSummary(const QUuid &id, bool afterStop, const MeetingSummaryResult &result)
{
    --m_runningSummaries;
    // The list may have changed while the summary was made.
    const qsizetype found = indexOfMeeting(m_meetings, id);
    if (found >= 0) {
        QList<MeetingSession> meetings = m_meetings;
        meetings[found].summaryMarkdown = result.summary.summaryMarkdown;
        meetings[found].actionItems = result.summary.actionItems;
        setMeetings(meetings);
        // A summary that did not reach the disk is not told as made: the
        // failed save's message says what is not stored. The summary after a
        // recorder failure does not hide the failure's message while it is
        // still shown.
        if (storeMeetings() && !(afterStop && m_toastIsError && m_toastMessage)) {
            showToast(result.usedAI ? zidiText(QStringLiteral("Meeting summarized with AI."),
                                               QStringLiteral("Toplantı AI ile özetlendi."), m_language)
                                    : zidiText(QStringLiteral("Offline meeting summary generated."),
                                               QStringLiteral("Çevrimdışı toplantı özeti oluşturuldu."), m_language),
                      false);
        }
    }
    assign(m_isSummarizingMeeting, m_runningSummaries > 0, &VoiceStudioViewModel::isSummarizingMeetingChanged);
}

std::optional<MeetingSession> VoiceStudioViewModel::selectedMeeting() const
{
    if (m_activeMeeting && m_selectedMeetingID && m_activeMeeting->id == *m_selectedMeetingID)
        return m_activeMeeting;
    if (!m_selectedMeetingID)
        return m_meetings.isEmpty() ? std::nullopt : std::optional(m_meetings.constFirst());
    const qsizetype index = indexOfMeeting(m_meetings, *m_selectedMeetingID);
    return index < 0 ? std::nullopt : std::optional(m_meetings.at(index));
}

// ---- Delete -----------------------------------------------------------------

void VoiceStudioViewModel::deleteMeeting(const MeetingSession &meeting)
{
    // The stored copy names where its recording is now.
    const qsizetype index = indexOfMeeting(m_meetings, meeting.id);
    MeetingSession deleted = index >= 0 ? m_meetings.at(index) : meeting;
    if (deleted.audioFilePath && m_storage->isRecordingWithoutLock(*deleted.audioFilePath)) {
        // No list on disk names it: it goes now, with the meeting kept
        // beside it, so that no later launch brings the meeting back.
        removeMeetingRecording(*deleted.audioFilePath);
        QFile::remove(VoiceStorageService::meetingBesideRecording(*deleted.audioFilePath));
        deleted.audioFilePath.reset();
    }
    m_deletedAwaitingStore.append(deleted);
    QList<MeetingSession> meetings = m_meetings;
    meetings.removeIf([&](const MeetingSession &candidate) { return candidate.id == meeting.id; });
    setMeetings(meetings);
    if (m_selectedMeetingID == meeting.id)
        setSelectedMeetingID(m_meetings.isEmpty() ? std::nullopt : std::optional(m_meetings.constFirst().id));
    storeMeetings();
}

void VoiceStudioViewModel::removeMeetingRecording(const QString &path)
{
    // meetings.json is a file anyone may edit: only a recording of ours, in
    // the recordings folder (or one where copies without the lock record)
    // after every link is followed, is removed.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return; // already gone
    const auto inside = [&target](const QString &folderPath) {
        const QString folder = QFileInfo(folderPath).canonicalFilePath();
        return !folder.isEmpty() && target.startsWith(folder + QLatin1Char('/'));
    };
    const QStringList withoutLock = m_storage->recordingsWithoutLockFoldersOfOurOwn();
    if (!inside(m_storage->recordingsDirectory()) && std::none_of(withoutLock.cbegin(), withoutLock.cend(), inside)) {
        m_logger->warn(QStringLiteral("Meeting recording outside the recordings folder kept: ") + path,
                       meetingCategory);
        return;
    }
    QFile::remove(target);
    // Left there by a meeting deleted while its rest was still being heard.
    m_storage->removeSpeakerLevels(path);
}

// ---- Export -----------------------------------------------------------------

MeetingSession VoiceStudioViewModel::meetingForExport(const MeetingSession &meeting) const
{
    const qsizetype index = indexOfMeeting(m_meetings, meeting.id);
    MeetingSession current = index >= 0 ? m_meetings.at(index) : meeting;
    if (!current.isTranscribing())
        return current;
    const double from = std::max(*current.transcribedUntilSeconds, 0.0);
    VoiceTextProcessor::insertInTimeOrder(
        current.segments,
        makeSegment(from, std::max(current.durationSeconds(), from + 1.0), MeetingSpeaker::me,
                    zidiText(QStringLiteral("[The transcript is not finished: the rest of the recording is still being "
                                            "transcribed. Export again once it is done.]"),
                             QStringLiteral("[Transkript bitmedi: kaydın geri kalanı hâlâ yazıya dökülüyor. Bittiğinde "
                                            "yeniden dışa aktarın.]"),
                             m_language)));
    return current;
}

void VoiceStudioViewModel::exportMeetingMarkdown(const MeetingSession &meeting)
{
    const MeetingSession exported = meetingForExport(meeting);
    saveExportText(VoiceTextProcessor::exportMarkdown(exported, m_language),
                   exportFileName(exported.title, QStringLiteral("md")), QStringLiteral("md"), exported.isTranscribing());
}

void VoiceStudioViewModel::exportMeetingSRT(const MeetingSession &meeting)
{
    const MeetingSession exported = meetingForExport(meeting);
    saveExportText(VoiceTextProcessor::exportSRT(exported, true, m_language),
                   exportFileName(exported.title, QStringLiteral("srt")), QStringLiteral("srt"),
                   exported.isTranscribing());
}

void VoiceStudioViewModel::saveExportText(const QString &text, const QString &defaultFilename,
                                          const QString &extension, bool unfinished)
{
    const QString ownType = extension == u"md"
                                ? zidiText(QStringLiteral("Markdown document (*.md)"),
                                           QStringLiteral("Markdown belgesi (*.md)"), m_language)
                                : zidiText(QStringLiteral("SubRip subtitles (*.srt)"),
                                           QStringLiteral("SubRip altyazısı (*.srt)"), m_language);
    const QString plainText =
        zidiText(QStringLiteral("Plain text (*.txt)"), QStringLiteral("Düz metin (*.txt)"), m_language);
    const std::optional<QString> path = m_chooseExportFile(defaultFilename, {ownType, plainText});
    if (!path || path->isEmpty())
        return;
    const ZidiExpected<void, QString> written = ZidiAtomicFile::write(*path, text.toUtf8());
    if (!written) {
        showToast(written.error(), true);
        return;
    }
    const QString name = QFileInfo(*path).fileName();
    if (unfinished) {
        showToast(zidiText(QStringLiteral("Exported ") + name
                               + QStringLiteral(" before its transcript was finished: export it again once "
                                                "\"Transcribing…\" ends."),
                           name + QStringLiteral(" transkripti bitmeden dışa aktarıldı: \"Yazıya dökülüyor…\" "
                                                 "bitince yeniden dışa aktarın."),
                           m_language),
                  true);
        return;
    }
    showToast(zidiText(QStringLiteral("Exported ") + name, name + QStringLiteral(" dışa aktarıldı"), m_language), false);
}

QString VoiceStudioViewModel::sanitizedFileSlug(const QString &title)
{
    QString kept;
    kept.reserve(title.size());
    for (const char32_t c : title.toUcs4()) {
        if (!(QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-' || c == U'_' || c == U' '))
            continue;
        if (QChar::requiresSurrogates(c)) {
            kept.append(QChar(QChar::highSurrogate(c)));
            kept.append(QChar(QChar::lowSurrogate(c)));
        } else {
            kept.append(QChar(c));
        }
    }
    QString slug = kept.trimmed();
    slug.replace(QLatin1Char(' '), QLatin1Char('-'));
    return slug.isEmpty() ? defaultSlug : slug;
}

QString VoiceStudioViewModel::exportFileName(const QString &title, const QString &extension)
{
    const QString slug = sanitizedFileSlug(title);
    const qsizetype room = maximumFileNameBytes - 1 - extension.toUtf8().size();
    if (slug.toUtf8().size() <= room)
        return slug + QLatin1Char('.') + extension;
    // Whole user-perceived characters only, so no letter loses its mark.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, slug);
    qsizetype cut = 0;
    qsizetype bytes = 0;
    for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
        bytes += QStringView(slug).mid(cut, next - cut).toUtf8().size();
        if (bytes > room)
            break;
        cut = next;
    }
    const QString shortened = slug.left(cut);
    return (shortened.isEmpty() ? defaultSlug : shortened) + QLatin1Char('.') + extension;
}

// ---- Helpers ----------------------------------------------------------------

void VoiceStudioViewModel::setMeetings(const QList<MeetingSession> &meetings)
{
    // Every caller changed the list; comparing whole transcripts would cost more.
    m_meetings = meetings;
    Q_EMIT meetingsChanged();
}

void VoiceStudioViewModel::setActiveMeeting(const std::optional<MeetingSession> &meeting)
{
    m_activeMeeting = meeting;
    Q_EMIT activeMeetingChanged();
}

void VoiceStudioViewModel::setLiveMeetingDraftSegment(const QString &text)
{
    assign(m_liveMeetingDraftSegment, text, &VoiceStudioViewModel::liveMeetingDraftSegmentChanged);
}

QString VoiceStudioViewModel::processedMeetingText(const QString &text) const
{
    if (text.isEmpty())
        return {};
    const QString processed = VoiceTextProcessor::process(text, m_settings.language, TextPolishMode::cleanPunctuation,
                                                          m_settings.removeFillers, m_dictionary);
    // Fillers alone leave their punctuation behind: no words, no segment.
    if (std::none_of(processed.cbegin(), processed.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        return {};
    return processed;
}

QString VoiceStudioViewModel::defaultMeetingTitle(const QDateTime &startedAt) const
{
    const QString date = QLocale::system().toString(startedAt, QStringLiteral("dd MMM HH:mm"));
    return zidiText(QStringLiteral("Meeting · ") + date, QStringLiteral("Toplantı · ") + date, m_language);
}

double VoiceStudioViewModel::meetingSecondsNow() const
{
    return m_meetingStartedAt ? m_clock->monotonicSeconds() - *m_meetingStartedAt : 0.0;
}
