// Saves of the history, the dictionary and the settings, and what follows
// when one does not reach the disk (a read-only or full disk, a folder that
// cannot be made): the change stays in memory, the user is told and keeps
// being told while it lasts, and what is unsaved is written again every few
// seconds and once more at quit, so nothing that was never written looks
// stored. The stored meetings go the same way (writeMeetings()).
#include "VoiceStudioViewModel.h"

#include "RedaZav/Logging/ZidiAppLogger.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

const QString storageCategory = QStringLiteral("storage");

} // namespace

bool VoiceStudioViewModel::saveHistory()
{
    return saveData(UnsavedData::Kind::history);
}

bool VoiceStudioViewModel::saveDictionary()
{
    return saveData(UnsavedData::Kind::dictionary);
}

bool VoiceStudioViewModel::saveSettings()
{
    return saveData(UnsavedData::Kind::settings);
}

bool VoiceStudioViewModel::saveData(UnsavedData::Kind kind)
{
    const bool saved = writeData(kind);
    noteSave(kind, saved);
    // Said again at every change that fails: it replaces what the change
    // would have reported, and any toast that hid the message meanwhile.
    if (!saved)
        showToast(*saveFailureText(), true);
    return saved;
}

bool VoiceStudioViewModel::writeData(UnsavedData::Kind kind)
{
    bool written = false;
    switch (kind) {
    case UnsavedData::Kind::history:
        written = m_storage->saveHistory(m_history, VoiceStorageService::defaultHistoryLimit);
        break;
    case UnsavedData::Kind::dictionary:
        return m_storage->saveDictionary(m_dictionary);
    case UnsavedData::Kind::settings:
        return m_storage->saveSettings(m_settings);
    case UnsavedData::Kind::meeting:
        written = writeMeetings();
        break;
    }
    if (written)
        noteWritten(kind);
    return written;
}

namespace {

template <typename List>
QSet<QUuid> idsOf(const List &items)
{
    QSet<QUuid> ids;
    for (const auto &item : items)
        ids.insert(item.id);
    return ids;
}

template <typename List>
List notAmong(const List &items, const QSet<QUuid> &ids)
{
    List found;
    std::copy_if(items.cbegin(), items.cend(), std::back_inserter(found),
                 [&ids](const auto &item) { return !ids.contains(item.id); });
    return found;
}

} // namespace

void VoiceStudioViewModel::noteWritten(UnsavedData::Kind kind)
{
    if (kind == UnsavedData::Kind::history)
        m_writtenHistoryIds = idsOf(m_history);
    else if (kind == UnsavedData::Kind::meeting)
        m_writtenMeetingIds = idsOf(m_meetings);
}

VoiceStudioViewModel::OwnItems VoiceStudioViewModel::addOwnUnwrittenItems()
{
    const QList<DictationHistoryItem> dictations = notAmong(m_history, m_writtenHistoryIds);
    // Only the meetings this copy made meanwhile; their recordings join the
    // recordings folder first, so the list names them where they stay.
    QList<MeetingSession> meetings = notAmong(m_meetings, m_writtenMeetingIds);
    if (dictations.isEmpty() && meetings.isEmpty())
        return OwnItems::none;
    // A meeting not added is still where a launch that holds the folder
    // takes it in, if it was kept beside its recording.
    const bool meetingsWait = ownMeetingsWaitBesideRecordings();
    const QStringList keptBeside = keepRecordingsWithoutLock();
    meetings = notAmong(m_meetings, m_writtenMeetingIds);
    const bool dictationsAdded = dictations.isEmpty() || m_storage->addOwnHistory(dictations);
    const bool meetingsAdded = meetings.isEmpty() || m_storage->addOwnMeetings(meetings);
    if (meetingsAdded) {
        for (const QString &file : std::as_const(keptBeside))
            QFile::remove(file);
    }
    m_logger->info(QStringLiteral("Added to the lists another copy stored: %1 dictation(s)%2, %3 meeting(s)%4")
                       .arg(dictations.size())
                       .arg(dictationsAdded ? QString() : QStringLiteral(" (failed)"))
                       .arg(meetings.size())
                       .arg(meetingsAdded ? QString() : QStringLiteral(" (failed)")),
                   storageCategory);
    if (dictationsAdded && meetingsAdded)
        return OwnItems::added;
    return meetingsWait && !meetingsAdded ? OwnItems::notAddedMeetingsWait : OwnItems::notAdded;
}

bool VoiceStudioViewModel::ownMeetingsWaitBesideRecordings() const
{
    const QList<MeetingSession> meetings = notAmong(m_meetings, m_writtenMeetingIds);
    return !meetings.isEmpty() && std::all_of(meetings.cbegin(), meetings.cend(), [](const MeetingSession &meeting) {
        return meeting.audioFilePath
            && QFileInfo::exists(VoiceStorageService::meetingBesideRecording(*meeting.audioFilePath));
    });
}

void VoiceStudioViewModel::noteSave(UnsavedData::Kind kind, bool saved)
{
    const std::optional<QString> shown = saveFailureText();
    if (!m_unsaved.note(kind, saved))
        return;
    if (saved)
        m_logger->info(QStringLiteral("Saved ") + UnsavedData::logName(kind) + QStringLiteral(" after an earlier failure"),
                       storageCategory);
    else
        m_logger->error(QStringLiteral("Could not save %1; kept in memory, saving again every %2 s")
                            .arg(UnsavedData::logName(kind))
                            .arg(saveRetrySeconds),
                        storageCategory);
    if (m_unsaved.isEmpty())
        m_saveRetry.reset();
    else if (!m_saveRetry)
        m_saveRetry = m_clock->schedule(saveRetrySeconds, this, [this] { retryFailedSaves(); }, true);
    followSaveFailure(shown);
}

void VoiceStudioViewModel::retryFailedSaves()
{
    for (const UnsavedData::Kind kind : m_unsaved.kinds())
        noteSave(kind, writeData(kind));
}

void VoiceStudioViewModel::saveUnsavedAtQuit()
{
    retryFailedSaves();
    m_saveRetry.reset();
    for (const UnsavedData::Kind kind : m_unsaved.kinds())
        m_logger->error(QStringLiteral("Quitting with %1 not saved: its last changes are lost")
                            .arg(UnsavedData::logName(kind)),
                        storageCategory);
    // A meeting recorded without the data folder's lock is not lost with
    // them: it waits beside its recording for the next copy that holds the
    // folder. Said where the user finds it whether or not the folder's log
    // can be written (the journal has every line).
    for (const MeetingSession &meeting : std::as_const(m_meetings)) {
        if (meeting.audioFilePath && m_storage->isRecordingWithoutLock(*meeting.audioFilePath))
            m_logger->error(QStringLiteral("Quitting with the meeting \"%1\" not yet among the stored meetings: it "
                                           "is kept with its recording in %2 until VozoZodod can write its data "
                                           "folder again")
                                .arg(meeting.title, QFileInfo(*meeting.audioFilePath).path()),
                            storageCategory);
    }
}

std::optional<QString> VoiceStudioViewModel::saveFailureText() const
{
    return m_unsaved.message(m_language);
}

void VoiceStudioViewModel::followSaveFailure(const std::optional<QString> &shownText)
{
    const std::optional<QString> now = saveFailureText();
    if (!shownText || m_toastMessage != shownText || now == shownText)
        return;
    // It stays while anything is unsaved: no timer hides it.
    m_toastDismissTask.reset();
    assign(m_toastMessage, now, &VoiceStudioViewModel::toastMessageChanged);
}
