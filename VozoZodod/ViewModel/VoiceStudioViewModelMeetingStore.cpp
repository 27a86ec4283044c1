// The meeting half's dealings with the disk: what a launch finds left behind
// (a dead recorder's meeting, its tile, recordings nobody finished, files
// that kept a note before the sentence it was typed during, meetings and
// recordings that copies without the data folder kept in the runtime
// folder), the recordings of the runtime folder joining the data folder's
// once it takes them, and saves of
// the stored meetings, which fail as the history's do (told until written,
// retried, tried once more at quit: VoiceStudioViewModelSaves.cpp).
#include "VoiceStudioViewModel.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel_p.h"

#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/TextProcessing/VoiceTextProcessor.h"
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SuiteTelemetryBus/ZidiSuiteTelemetryBus.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

using VoiceStudioViewModelDetail::indexOfMeeting;

const QString meetingCategory = QStringLiteral("meeting");
// Our live tile is rewritten twice a second while it counts; one a day old
// has no writer left to answer for it.
constexpr double staleTileSeconds = 24.0 * 3600.0;

QDateTime plusSeconds(const QDateTime &start, double seconds)
{
    return start.addMSecs(qint64(std::llround(seconds * 1000.0)));
}

} // namespace

// ---- Launch -----------------------------------------------------------------

void VoiceStudioViewModel::recoverUnfinishedMeeting()
{
    // Our tile still claims a recording when the process that wrote it died.
    const QList<ZidiLiveActivityTile> tiles =
        m_telemetry->readLiveTiles(QDateTime::currentDateTimeUtc(), staleTileSeconds);
    if (std::none_of(tiles.cbegin(), tiles.cend(),
                     [](const ZidiLiveActivityTile &tile) { return tile.app() == ZidiSuiteApp::vozoZodod; }))
        m_telemetry->clearLiveTile(ZidiSuiteApp::vozoZodod);

    QSet<QString> inUse;
    bool adoptLeftover = false;
    const VoiceStorageService::MeetingInProgressFile file = m_storage->readMeetingInProgress();
    if (file.meeting) {
        // Another copy of the app (one that found no session bus to hand
        // its launch to) still records it.
        if (file.writer && file.writer->isRunning()) {
            m_logger->info(QStringLiteral("Meeting in progress left to its running recorder (pid %1)")
                               .arg(file.writer->pid),
                           meetingCategory);
            if (file.meeting->audioFilePath)
                inUse.insert(*file.meeting->audioFilePath);
        } else {
            recoverMeeting(*file.meeting);
        }
    } else if (file.unreadable) {
        // A recording still being written has a writer that will save the
        // file again; otherwise the file is kept aside and its recording
        // becomes a meeting of its own.
        if (file.salvagedAudioFilePath && AudioWavWriter::isBeingWritten(*file.salvagedAudioFilePath)) {
            inUse.insert(*file.salvagedAudioFilePath);
        } else {
            m_storage->removeMeetingInProgress();
            adoptLeftover = true;
        }
    }
    resumeTranscribingMeetings();
    // What copies that could not write the data folder kept in the runtime
    // folder joins it, once this copy can.
    const bool takesRecordings = m_storage->recordingsFolderTakesWrites();
    if (takesRecordings)
        recoverMeetingsWithoutLock(inUse);
    sweepRecordingsInBackground(inUse, adoptLeftover, file.salvagedAudioFilePath, takesRecordings);
}

void VoiceStudioViewModel::recoverMeetingsWithoutLock(QSet<QString> &inUse)
{
    for (const VoiceStorageService::MeetingWithoutLock &kept : m_storage->meetingsWithoutLock()) {
        const VoiceStorageService::MeetingInProgressFile &content = kept.content;
        if (!content.meeting) {
            // Set aside, unless its copy still writes the recording (and
            // so this file again); the recording stays where it is.
            if (content.salvagedAudioFilePath && AudioWavWriter::isBeingWritten(*content.salvagedAudioFilePath))
                inUse.insert(*content.salvagedAudioFilePath);
            else
                ZidiAtomicFile::moveAside(kept.file);
            continue;
        }
        // A copy that still runs without the lock records or stores it.
        if (content.writer && content.writer->isRunning()) {
            if (content.meeting->audioFilePath)
                inUse.insert(*content.meeting->audioFilePath);
            continue;
        }
        if (recoverMeetingWithoutLock(*content.meeting))
            QFile::remove(kept.file);
    }
    // Lists stored by builds that left recordings in the runtime folder.
    if (std::any_of(m_meetings.cbegin(), m_meetings.cend(), [this](const MeetingSession &meeting) {
            return meeting.audioFilePath && m_storage->isRecordingWithoutLock(*meeting.audioFilePath);
        }))
        storeMeetings();
}

bool VoiceStudioViewModel::recoverMeetingWithoutLock(const MeetingSession &meeting)
{
    const qsizetype stored = indexOfMeeting(m_meetings, meeting.id);
    if (stored >= 0) {
        // Its copy stored it once it held the lock (or a launch did): only
        // its recording may still be in the runtime folder.
        const std::optional<QString> &path = m_meetings.at(stored).audioFilePath;
        return !(path && m_storage->isRecordingWithoutLock(*path)) || storeMeetings();
    }
    // Handed to the data folder's in-progress file when that is free, so
    // that a launch killed before the summary finishes it, as any other.
    const bool handedOver = !m_isMeetingRecording && !m_storage->loadMeetingInProgress()
                            && m_storage->saveMeetingInProgress(meeting);
    recoverMeeting(meeting);
    return handedOver || !m_unsaved.contains(UnsavedData::Kind::meeting);
}

std::optional<QString> VoiceStudioViewModel::keptRecordingOf(const MeetingSession &meeting) const
{
    if (!meeting.audioFilePath)
        return std::nullopt;
    const QString kept = m_storage->keptRecordingPath(*meeting.audioFilePath);
    if (kept == *meeting.audioFilePath)
        return kept;
    const bool another = std::any_of(m_meetings.cbegin(), m_meetings.cend(), [&](const MeetingSession &other) {
        return other.id != meeting.id && other.audioFilePath == kept;
    });
    if (another) {
        m_logger->warn(QStringLiteral("Not naming %1 as the recording of another meeting: it is one's already").arg(kept),
                       meetingCategory);
        return meeting.audioFilePath;
    }
    return kept;
}

void VoiceStudioViewModel::recoverMeeting(MeetingSession meeting)
{
    meeting.audioFilePath = keptRecordingOf(meeting);
    const QUuid id = meeting.id;
    const auto removeFile = [this, id] { meetingFinished(id); };
    const qsizetype stored = indexOfMeeting(m_meetings, id);
    if (stored >= 0) {
        // A stop or an earlier recovery stored it and died before its file
        // went: finish what the summary did not.
        if (m_meetings.at(stored).summaryMarkdown.isEmpty())
            finishStoredMeeting(m_meetings.at(stored), removeFile);
        else
            m_storage->removeMeetingInProgress();
        return;
    }
    // Saved every few seconds: the recording went on after the last save.
    const double recorded = meeting.audioFilePath
                                ? AudioWavWriter::recordedSeconds(*meeting.audioFilePath).value_or(0.0)
                                : 0.0;
    meeting.endedAt = plusSeconds(meeting.startedAt, std::max(meeting.durationSeconds(), recorded));
    VoiceTextProcessor::putInTimeOrder(meeting.segments);
    m_meetings.prepend(meeting);
    // Should this fail, the file still holds the meeting for a later launch.
    storeMeetings();
    m_logger->warn(QStringLiteral("Unfinished meeting recovered: ") + meeting.title, meetingCategory);
    finishStoredMeeting(meeting, removeFile);
}

void VoiceStudioViewModel::removeFinishedMeetingFile(const QUuid &id)
{
    // A meeting started since may own the file now.
    const std::optional<MeetingSession> inProgress = m_storage->loadMeetingInProgress();
    if (!inProgress || inProgress->id != id)
        return;
    const QList<MeetingSession> onDisk = m_storage->loadMeetings();
    const qsizetype stored = indexOfMeeting(onDisk, id);
    if (stored >= 0 && !onDisk.at(stored).summaryMarkdown.isEmpty())
        m_storage->removeMeetingInProgress();
}

void VoiceStudioViewModel::sweepRecordingsInBackground(const QSet<QString> &inUse, bool adoptLeftover,
                                                       const std::optional<QString> &namedPath, bool sweepRuntime)
{
    QSet<QString> referenced = inUse;
    for (const MeetingSession &meeting : std::as_const(m_meetings)) {
        if (meeting.audioFilePath)
            referenced.insert(*meeting.audioFilePath);
    }
    const QString folder = m_storage->recordingsDirectory();
    const QStringList withoutLock = sweepRuntime ? m_storage->recordingsWithoutLockFoldersOfOurOwn() : QStringList();
    // A recording started from now on is this run's own.
    const QDateTime before = QDateTime::currentDateTime();
    zidiWhenFinished(zidiOnPool([folder, withoutLock, referenced, before] {
                     // Recordings made without the lock go only when they
                     // are a dictation's that never finished.
                     for (const QString &kept : withoutLock)
                         VoiceStorageService::sweepRecordings(kept, referenced, before);
                     return VoiceStorageService::sweepRecordings(folder, referenced, before);
                 }),
                 this, VoiceStorageService::RecordingSweep(),
                 [this, adoptLeftover, namedPath](const VoiceStorageService::RecordingSweep &sweep) {
                     // Meeting recordings made without the lock that no kept
                     // meeting names stay where they are: the meetings of
                     // copies told that another copy holds the data folder,
                     // which are not kept.
                     if (adoptLeftover)
                         adoptLeftoverRecording(sweep, namedPath);
                 });
}

void VoiceStudioViewModel::adoptLeftoverRecording(const VoiceStorageService::RecordingSweep &sweep,
                                                  const std::optional<QString> &namedPath)
{
    const QList<VoiceStorageService::LeftoverRecording> &leftovers = sweep.unreferencedMeetings;
    auto chosen = leftovers.cend();
    if (namedPath) {
        const QString wanted = QFileInfo(*namedPath).canonicalFilePath();
        chosen = std::find_if(leftovers.cbegin(), leftovers.cend(), [&](const auto &leftover) {
            return !wanted.isEmpty() && QFileInfo(leftover.path).canonicalFilePath() == wanted;
        });
    } else if (!leftovers.isEmpty()) {
        // The file named no recording: the newest one no meeting refers to,
        // if it began after every stored meeting (older ones are meetings
        // that fell off the end of the stored list).
        QDateTime newestStored;
        for (const MeetingSession &meeting : std::as_const(m_meetings))
            newestStored = std::max(newestStored, meeting.startedAt);
        if (!newestStored.isValid() || leftovers.constLast().startedAt > newestStored)
            chosen = leftovers.cend() - 1;
    }
    if (chosen == leftovers.cend()) {
        m_logger->warn(QStringLiteral("An unreadable meeting file was set aside; no recording of it was found"),
                       meetingCategory);
        return;
    }
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.startedAt = chosen->startedAt;
    meeting.title = defaultMeetingTitle(meeting.startedAt);
    meeting.endedAt = plusSeconds(meeting.startedAt, chosen->seconds);
    meeting.audioFilePath = chosen->path;
    QList<MeetingSession> meetings = m_meetings;
    meetings.prepend(meeting);
    setMeetings(meetings);
    storeMeetings();
    m_logger->warn(QStringLiteral("Meeting recovered from its recording alone: ") + chosen->path, meetingCategory);
    // Where the next launch finds it should this one die before the summary.
    if (!m_isMeetingRecording)
        m_storage->saveMeetingInProgress(meeting);
    finishStoredMeeting(meeting, [this, id = meeting.id] { meetingFinished(id); });
}

// ---- Saves ------------------------------------------------------------------

bool VoiceStudioViewModel::storeMeetings()
{
    return saveData(UnsavedData::Kind::meeting);
}

QStringList VoiceStudioViewModel::keepRecordingsWithoutLock()
{
    QStringList keptBeside;
    for (MeetingSession &meeting : m_meetings) {
        if (!meeting.audioFilePath || !m_storage->isRecordingWithoutLock(*meeting.audioFilePath))
            continue;
        const QString kept = keptRecordingOf(meeting).value_or(QString());
        if (kept == *meeting.audioFilePath)
            continue;
        keptBeside.append(VoiceStorageService::meetingBesideRecording(*meeting.audioFilePath));
        meeting.audioFilePath = kept;
    }
    if (!keptBeside.isEmpty())
        Q_EMIT meetingsChanged();
    return keptBeside;
}

bool VoiceStudioViewModel::writeMeetings()
{
    // Recordings made while the recordings folder took none join it first,
    // so the list names them where they stay. What was kept beside them
    // goes once the list is written (a launch finds a moved one by its name).
    const QStringList keptBeside = keepRecordingsWithoutLock();
    // Else the next launch would recover a meeting the user deleted. Its
    // copy goes before the list is written: an end of the app between the
    // two leaves the meeting listed (its deletion not yet stored), never
    // brought back by a recovery.
    if (!m_deletedAwaitingStore.isEmpty() && !m_isMeetingRecording) {
        const std::optional<MeetingSession> inProgress = m_storage->loadMeetingInProgress();
        if (inProgress && indexOfMeeting(m_deletedAwaitingStore, inProgress->id) >= 0)
            m_storage->removeMeetingInProgress();
    }
    if (!m_storage->saveMeetings(m_meetings, VoiceStorageService::defaultMeetingLimit)) {
        // The newest copy of a finished meeting the list on disk lacks (with
        // its summary, say) stays where a crash recovery looks, unless a new
        // recording owns that file now.
        const qsizetype index = m_meetingAwaitingStore ? indexOfMeeting(m_meetings, *m_meetingAwaitingStore) : -1;
        if (index >= 0 && !m_isMeetingRecording)
            m_storage->saveMeetingInProgress(m_meetings.at(index));
        return false;
    }
    for (const QString &file : keptBeside)
        QFile::remove(file);
    if (const std::optional<QUuid> id = std::exchange(m_meetingAwaitingStore, std::nullopt))
        removeFinishedMeetingFile(*id);
    const QList<MeetingSession> deleted = std::exchange(m_deletedAwaitingStore, {});
    for (const MeetingSession &meeting : deleted) {
        if (meeting.audioFilePath && !meeting.audioFilePath->isEmpty())
            removeMeetingRecording(*meeting.audioFilePath);
    }
    return true;
}

void VoiceStudioViewModel::storeStoppedMeeting(const MeetingSession &meeting)
{
    // Also stores earlier meetings whose save failed. The in-progress file
    // stays until the summary is stored: should the app end first (killed,
    // or a quit whose summary could not be stored), the next launch finishes
    // the meeting as it finishes a killed one.
    if (storeMeetings())
        return;
    // The copy a later launch recovers should this run end first.
    m_meetingAwaitingStore = meeting.id;
    m_storage->saveMeetingInProgress(meeting);
}

void VoiceStudioViewModel::meetingFinished(const QUuid &id)
{
    // Its file goes once the list on disk holds it finished; while the list
    // is not written, the save that writes it removes the file.
    if (m_unsaved.contains(UnsavedData::Kind::meeting))
        m_meetingAwaitingStore = id;
    else
        removeFinishedMeetingFile(id);
}

void VoiceStudioViewModel::noteMeetingSave(bool saved)
{
    if (!saved && !m_meetingSaveFailing)
        showToast(meetingSaveFailedText(), true);
    m_meetingSaveFailing = !saved;
}

QString VoiceStudioViewModel::meetingSaveFailedText() const
{
    return UnsavedData::message({UnsavedData::Kind::meeting}, m_language);
}
