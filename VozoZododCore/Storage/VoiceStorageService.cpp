/*
 * Keeps settings, dictionary, history, meetings and the meeting in progress as JSON files in one
 * data folder, and decides where recordings are made, moved and removed. Each StoredFile has a
 * state: loading marks it replaceable or unreadable, and saveLocked() examines an unchecked file
 * itself, so unreadable content is moved aside before a new file takes its place. Methods ending
 * in Locked expect m_mutex to be held, because it guards those states. Changes in the data folder
 * also depend on ZidiDataFolderGate::mayWrite(). When that refuses, recordings go to folders
 * outside the usual one, and keptRecordingPath(), addOwnHistory() and addOwnMeetings() bring the
 * results in later.
 */
#include "VoiceStorageService.h"

#include "VozoZododCore/Audio/AudioWavWriter.h"
#include "VozoZododCore/Storage/VoiceStorageCoding.h"

#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "ZidiBuildInfo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Callers hear only whether a save was written, so the user-visible log is
// where the reason for a lost save or a file set aside shows up.
ZidiAppLogger &logger()
{
    return ZidiAppLogger::shared(QStringLiteral(ZIDI_APP_NAME));
}

void logFailure(const QString &message)
{
    logger().warn(message, QStringLiteral("storage"));
}

void logNote(const QString &message)
{
    logger().info(message, QStringLiteral("storage"));
}

// Keeps the front of the list and cuts the tail. A maxCount of 0 or less still keeps one item, and
// the size bounds the count because first() must not be asked for more than there is: 3 items with
// a maxCount of 5 give 3.
template <typename T>
QList<T> firstItems(const QList<T> &list, int maxCount)
{
    return list.first(std::min(list.size(), qsizetype(std::max(maxCount, 1))));
}

// True for an empty problem list as well. saveSettings() uses this to judge a file that this
// instance has not loaded.
bool settingsLoadInFull(const VoiceSettings::Decoded &decoded)
{
    return std::all_of(decoded.problems.cbegin(), decoded.problems.cend(), [](const ModelDecodeError &problem) {
        // A key an older version did not write costs nothing when replaced.
        return problem.kind == ModelDecodeError::Kind::missingKey;
    });
}

} // namespace

// Both subfolders are built from m_baseDirectory, so it has to stay declared before them: members
// are initialised in declaration order.
VoiceStorageService::VoiceStorageService(const QString &baseDirectory)
    : m_baseDirectory(baseDirectory.isEmpty() ? ZidiPaths::appDirectory(QStringLiteral(ZIDI_APP_NAME)) : baseDirectory)
    , m_recordingsDirectory(m_baseDirectory + QStringLiteral("/recordings"))
    , m_modelsDirectory(m_baseDirectory + QStringLiteral("/models"))
{
}

QString VoiceStorageService::pathOf(const StoredFile &file) const
{
    return m_baseDirectory + u'/' + file.name;
}

// The state outlives this call: the next save moves the file aside instead of writing over it.
void VoiceStorageService::markUnreadableLocked(StoredFile &file, const QString &reason)
{
    file.state = FileState::unreadable;
    logFailure(QStringLiteral("Could not load %1, using defaults: %2").arg(pathOf(file), reason));
}

// Reports through both the result and the state. A missing file gives no bytes and becomes
// replaceable; any other failure gives no bytes and becomes unreadable. On success the state is
// left alone, since only the caller can tell whether the bytes decode.
std::optional<QByteArray> VoiceStorageService::readLocked(StoredFile &file)
{
    const QString path = pathOf(file);
    // Without O_NONBLOCK a FIFO put at the path would block here, with the
    // storage lock held, until some writer came along.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // No file means nothing to lose, so this is not logged. Any other error, such as a denied
        // permission, means something may be there that a save must not overwrite.
        if (errno == ENOENT) {
            file.state = FileState::replaceable;
            return std::nullopt;
        }
        markUnreadableLocked(file, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat info{};
    // Asks about the open descriptor, not the path, so the answer holds for the file being read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        markUnreadableLocked(file, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    // A device or FIFO (a link to /dev/zero, say) has no size to check and
    // may never end.
    if (!S_ISREG(info.st_mode)) {
        markUnreadableLocked(file, QStringLiteral("it is not a regular file"));
        return std::nullopt;
    }
    const auto tooLarge = [&] {
        markUnreadableLocked(file, QStringLiteral("the file is larger than %1 bytes")
                                       .arg(VoiceStorageCoding::maxDocumentBytes));
    };
    if (info.st_size > VoiceStorageCoding::maxDocumentBytes) {
        tooLarge();
        return std::nullopt;
    }
    // The size may change while reading: the bound is on the bytes read.
    QByteArray bytes;
    // Only a hint for the allocation; the check above has already bounded it.
    bytes.reserve(qsizetype(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before any data arrived, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            markUnreadableLocked(file, QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        if (got == 0)
            break;
        // Tested before appending, so the array never grows past the limit, even if the file does
        // after fstat().
        if (bytes.size() + got > VoiceStorageCoding::maxDocumentBytes) {
            tooLarge();
            return std::nullopt;
        }
        bytes.append(buffer, got);
    }
    return bytes;
}

// A missing file and an unreadable one both give the fallback. The difference survives only in
// file.state, where the next save finds it.
template <typename List, typename Decode>
List VoiceStorageService::loadListLocked(StoredFile &file, Decode decode, const List &fallback)
{
    const std::optional<QByteArray> bytes = readLocked(file);
    if (!bytes)
        return fallback;
    auto decoded = decode(*bytes);
    if (!decoded) {
        markUnreadableLocked(file, decoded.error().description());
        return fallback;
    }
    file.state = FileState::replaceable;
    return std::move(decoded).value();
}

// The order matters: values that cannot be written, a missing lock and a missing folder all end
// the save before the old file is touched. Only then is that file judged, moved aside if need be,
// and replaced.
bool VoiceStorageService::saveLocked(StoredFile &file, const std::optional<QByteArray> &bytes,
                                     const Validator &loadsInFull)
{
    const QString path = pathOf(file);
    if (!bytes) {
        logFailure(QStringLiteral("Not saving %1: it holds a value that cannot be written (a number that is not "
                                  "finite or an invalid date)").arg(path));
        return false;
    }
    // Another copy may keep the folder, or may take it while this one cannot
    // lock it: its lists are not to be written over with ours.
    if (!ZidiDataFolderGate::mayWrite(path)) {
        logFailure(QStringLiteral("Not saving %1: the data folder's lock is not ours").arg(path));
        return false;
    }
    if (!ZidiPaths::ensureDirectory(m_baseDirectory)) {
        logFailure(QStringLiteral("Not saving %1: cannot create the folder %2").arg(path, m_baseDirectory));
        return false;
    }
    if (file.state == FileState::unchecked) {
        // Never loaded by this instance: make sure the file on disk would not
        // be lost by replacing it.
        if (const std::optional<QByteArray> existing = readLocked(file)) {
            // Reached only when bytes were read. For a missing or failing file, readLocked() has
            // already set the state itself.
            if (loadsInFull(*existing))
                file.state = FileState::replaceable;
            else
                markUnreadableLocked(file, QStringLiteral("its content does not load in full"));
        }
    }
    // An unreadable file may have been deleted since it was read; then there is nothing to move
    // aside.
    if (file.state == FileState::unreadable && QFileInfo::exists(path)) {
        const QString aside = ZidiAtomicFile::moveAside(path);
        // The state stays unreadable on this return, so the next save tries again to move the file
        // aside before writing.
        if (aside.isEmpty()) {
            logFailure(QStringLiteral("Not saving %1: the unreadable file could not be set aside").arg(path));
            return false;
        }
        logFailure(QStringLiteral("Kept the unreadable file %1 as %2").arg(path, aside));
    }
    // Set before the write, and right even if the write fails: what had to be preserved has been
    // moved aside by now, so a later save can go straight to writing.
    file.state = FileState::replaceable;
    // Mode 0600 lets only the owner read and write the file.
    const auto written = ZidiAtomicFile::write(path, *bytes, 0600);
    if (!written)
        logFailure(QStringLiteral("Could not save %1: %2").arg(path, written.error()));
    return bool(written);
}

VoiceSettings VoiceStorageService::loadSettings()
{
    std::lock_guard lock(m_mutex);
    const std::optional<QByteArray> bytes = readLocked(m_settingsFile);
    if (!bytes)
        return VoiceSettings::defaults();
    const VoiceSettings::Decoded decoded = VoiceStorageCoding::decodeSettings(*bytes);
    // Starts as replaceable, and nothing in the loop below sets it back. One unreadable key among
    // several missing ones is therefore enough to have the file moved aside at the next save,
    // whatever the order of the problems.
    m_settingsFile.state = FileState::replaceable;
    for (const ModelDecodeError &problem : decoded.problems) {
        if (problem.kind == ModelDecodeError::Kind::missingKey) {
            logNote(QStringLiteral("%1 has no \"%2\"; using its default").arg(pathOf(m_settingsFile), problem.path));
        } else if (problem.path.isEmpty()) {
            // An empty path means the document as a whole failed, so all settings are defaults.
            markUnreadableLocked(m_settingsFile, problem.description());
        } else {
            // Only this key fell back: the file is still set aside before the
            // next save, but the other keys were kept.
            m_settingsFile.state = FileState::unreadable;
            logFailure(QStringLiteral("Could not load \"%1\" from %2, using its default (the other settings were kept): %3")
                           .arg(problem.path, pathOf(m_settingsFile), problem.description()));
        }
    }
    return decoded.settings;
}

bool VoiceStorageService::saveSettings(const VoiceSettings &settings)
{
    // Encoding depends only on its argument, so it is done before the lock is taken. The other
    // save methods do the same.
    const std::optional<QByteArray> bytes = VoiceStorageCoding::encodeSettings(settings);
    std::lock_guard lock(m_mutex);
    return saveLocked(m_settingsFile, bytes, [](const QByteArray &existing) {
        return settingsLoadInFull(VoiceStorageCoding::decodeSettings(existing));
    });
}

QList<DictionaryReplacement> VoiceStorageService::loadDictionary()
{
    std::lock_guard lock(m_mutex);
    // The built-in entries stand in only for a missing or unreadable file. A dictionary that
    // decodes to an empty list stays empty.
    return loadListLocked(m_dictionaryFile, VoiceStorageCoding::decodeDictionary,
                          DictionaryReplacement::defaultTechnicalEntries());
}

bool VoiceStorageService::saveDictionary(const QList<DictionaryReplacement> &entries)
{
    const std::optional<QByteArray> bytes = VoiceStorageCoding::encodeDictionary(entries);
    std::lock_guard lock(m_mutex);
    return saveLocked(m_dictionaryFile, bytes, [](const QByteArray &existing) {
        return VoiceStorageCoding::decodeDictionary(existing).has_value();
    });
}

QList<DictationHistoryItem> VoiceStorageService::loadHistory()
{
    std::lock_guard lock(m_mutex);
    return loadListLocked(m_historyFile, VoiceStorageCoding::decodeHistory, QList<DictationHistoryItem>());
}

bool VoiceStorageService::saveHistory(const QList<DictationHistoryItem> &items, int maxCount)
{
    // Cut before encoding, so an unwritable value beyond maxCount does not block the save.
    const std::optional<QByteArray> bytes = VoiceStorageCoding::encodeHistory(firstItems(items, maxCount));
    std::lock_guard lock(m_mutex);
    return saveLocked(m_historyFile, bytes, [](const QByteArray &existing) {
        return VoiceStorageCoding::decodeHistory(existing).has_value();
    });
}

QList<MeetingSession> VoiceStorageService::loadMeetings()
{
    std::lock_guard lock(m_mutex);
    return loadListLocked(m_meetingsFile, VoiceStorageCoding::decodeMeetings, QList<MeetingSession>());
}

bool VoiceStorageService::saveMeetings(const QList<MeetingSession> &meetings, int maxCount)
{
    const std::optional<QByteArray> bytes = VoiceStorageCoding::encodeMeetings(firstItems(meetings, maxCount));
    std::lock_guard lock(m_mutex);
    return saveLocked(m_meetingsFile, bytes, [](const QByteArray &existing) {
        return VoiceStorageCoding::decodeMeetings(existing).has_value();
    });
}

// Merges items of this copy into a list that another copy may have written meanwhile. Items whose
// id is already in the file stay as the file has them, new ones go in front, and the cut falls on
// the end. With own a, b, a file of b, c and a maxCount of 2, only a is added and a, b is written.
template <typename List, typename Decode, typename Encode>
bool VoiceStorageService::addOwnLocked(StoredFile &file, const List &own, int maxCount, Decode decode, Encode encode)
{
    // Read afresh whatever this instance knew of it: another copy wrote it.
    file.state = FileState::unchecked;
    const std::optional<QByteArray> bytes = readLocked(file);
    // A missing file passes on with an empty list. An unreadable one ends the merge without being
    // moved aside, and its state stays unreadable for the next save.
    if (!bytes && file.state == FileState::unreadable)
        return false;
    List merged;
    if (bytes) {
        auto decoded = decode(*bytes);
        if (!decoded) {
            markUnreadableLocked(file, decoded.error().description());
            return false;
        }
        merged = std::move(decoded).value();
    }
    // The content has just been decoded, so saveLocked() needs no second look; the validator
    // passed to it below is not consulted.
    file.state = FileState::replaceable;
    List added;
    for (const auto &item : own) {
        if (std::none_of(merged.cbegin(), merged.cend(), [&item](const auto &there) { return there.id == item.id; }))
            added.append(item);
    }
    // Everything was there already: success without touching the file.
    if (added.isEmpty())
        return true;
    merged = added + merged;
    const bool saved = saveLocked(file, encode(firstItems(merged, maxCount)), [](const QByteArray &) { return true; });
    if (saved)
        logNote(QStringLiteral("Added %1 item(s) this copy made without the lock to %2").arg(added.size()).arg(pathOf(file)));
    return saved;
}

bool VoiceStorageService::addOwnHistory(const QList<DictationHistoryItem> &own, int maxCount)
{
    std::lock_guard lock(m_mutex);
    return addOwnLocked(m_historyFile, own, maxCount, VoiceStorageCoding::decodeHistory,
                        VoiceStorageCoding::encodeHistory);
}

bool VoiceStorageService::addOwnMeetings(const QList<MeetingSession> &own, int maxCount)
{
    std::lock_guard lock(m_mutex);
    return addOwnLocked(m_meetingsFile, own, maxCount, VoiceStorageCoding::decodeMeetings,
                        VoiceStorageCoding::encodeMeetings);
}

VoiceStorageService::MeetingInProgressFile VoiceStorageService::readMeetingInProgress()
{
    std::lock_guard lock(m_mutex);
    const std::optional<QByteArray> bytes = readLocked(m_meetingInProgressFile);
    if (!bytes) {
        // Separates "no meeting was in progress" from "a file is there but could not be read";
        // both come without a meeting.
        const bool unreadable = m_meetingInProgressFile.state == FileState::unreadable;
        return {std::nullopt, std::nullopt, unreadable, std::nullopt};
    }
    auto decoded = VoiceStorageCoding::decodeMeetingInProgress(*bytes);
    if (!decoded) {
        markUnreadableLocked(m_meetingInProgressFile, decoded.error().description());
        // The meeting is lost to the decoder, but its recording may still be found through the
        // salvaged path.
        return {std::nullopt, std::nullopt, true, VoiceStorageCoding::salvageAudioFilePath(*bytes)};
    }
    m_meetingInProgressFile.state = FileState::replaceable;
    return {std::move(decoded->meeting), decoded->writer, false, std::nullopt};
}

// No value means either no meeting or an unreadable file; readMeetingInProgress() tells them
// apart.
std::optional<MeetingSession> VoiceStorageService::loadMeetingInProgress()
{
    return readMeetingInProgress().meeting;
}

bool VoiceStorageService::saveMeetingInProgress(const MeetingSession &meeting)
{
    // The process identity goes into the file, so a later reader can see which process wrote the
    // meeting.
    const std::optional<QByteArray> bytes =
        VoiceStorageCoding::encodeMeetingInProgress(meeting, ZidiProcessIdentity::current());
    // The inner block ends the lock before the file beside the recording is handled, as that step
    // uses none of the stored states.
    bool saved = false;
    {
        std::lock_guard lock(m_mutex);
        saved = saveLocked(m_meetingInProgressFile, bytes, [](const QByteArray &existing) {
            return VoiceStorageCoding::decodeMeetingInProgress(existing).has_value();
        });
    }
    // Only a recording made outside the usual folder gets a meeting file beside it.
    if (!meeting.audioFilePath || !isRecordingWithoutLock(*meeting.audioFilePath))
        return saved;
    const QString beside = meetingBesideRecording(*meeting.audioFilePath);
    if (saved) {
        // The main file now holds the meeting. A copy left here would be found again by
        // meetingsWithoutLock().
        QFile::remove(beside);
    } else if (bytes) {
        // Also when this copy is told that another keeps the data folder:
        // the meeting stays whole with its recording, and the next launch
        // that holds the folder takes it in.
        if (const auto written = ZidiAtomicFile::write(beside, *bytes, 0600, ZidiAtomicFile::Durability::synced,
                                                       ZidiAtomicFile::AtPath::replace);
            !written)
            logFailure(QStringLiteral("Could not keep the meeting beside its recording in %1: %2")
                           .arg(beside, written.error()));
    }
    return saved;
}

void VoiceStorageService::removeMeetingInProgress()
{
    std::lock_guard lock(m_mutex);
    const QString path = pathOf(m_meetingInProgressFile);
    // Left for the copy that keeps the folder, or for this one once it does.
    if (!ZidiDataFolderGate::mayWrite(path)) {
        logFailure(QStringLiteral("Not removing %1: the data folder's lock is not ours").arg(path));
        return;
    }
    // An unreadable file is moved aside, not deleted, because its content was never taken in.
    if (m_meetingInProgressFile.state == FileState::unreadable) {
        // An empty answer counts as a failure only if the file is still at the path.
        if (const QString aside = ZidiAtomicFile::moveAside(path); !aside.isEmpty())
            logFailure(QStringLiteral("Kept the unreadable file %1 as %2").arg(path, aside));
        else if (QFileInfo::exists(path))
            logFailure(QStringLiteral("Could not set aside %1").arg(path));
    } else if (QFile::exists(path) && !QFile::remove(path)) {
        logFailure(QStringLiteral("Could not remove %1").arg(path));
    }
    // The next meeting may be saved here without a further check of the path.
    m_meetingInProgressFile.state = FileState::replaceable;
}

// Deletes leftover dictations but only reports leftover meetings, with start and length, for the
// caller to decide. Links, referenced files, files still being written and files changed at or
// after `before` are left out.
VoiceStorageService::RecordingSweep VoiceStorageService::sweepRecordings(const QString &recordingsDirectory,
                                                                         const QSet<QString> &referenced,
                                                                         const QDateTime &before)
{
    QSet<QString> kept;
    for (const QString &path : referenced) {
        // Compares resolved paths, so a recording referenced through a linked folder still counts
        // as kept. Paths that no longer exist resolve to an empty string and are dropped.
        if (const QString canonical = QFileInfo(path).canonicalFilePath(); !canonical.isEmpty())
            kept.insert(canonical);
    }
    const QString dictationPrefix = QStringLiteral("dictation-");
    const QString meetingPrefix = QStringLiteral("meeting-");
    RecordingSweep sweep;
    // A copy without the folder's lock removes nothing there: the
    // recordings may be another copy's.
    const bool mayRemove = ZidiDataFolderGate::mayWrite(recordingsDirectory);
    const QFileInfoList files = QDir(recordingsDirectory)
                                    .entryInfoList({QStringLiteral("*.wav")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        const bool dictation = name.startsWith(dictationPrefix);
        const bool meeting = name.startsWith(meetingPrefix);
        if ((!dictation && !meeting) || file.isSymLink() || !(file.lastModified() < before)
            || kept.contains(file.canonicalFilePath()) || AudioWavWriter::isBeingWritten(file.filePath()))
            continue;
        if (dictation) {
            // Meetings below are still reported without the lock, as that changes nothing on disk.
            if (!mayRemove)
                continue;
            if (QFile::remove(file.filePath()))
                ++sweep.removedDictations;
            else
                logFailure(QStringLiteral("Could not remove the leftover recording %1").arg(file.filePath()));
            continue;
        }
        // A length that cannot be read counts as 0 seconds; the fallback below then gives the time
        // of the last change.
        const double seconds = AudioWavWriter::recordedSeconds(file.filePath()).value_or(0.0);
        // "meeting-yyyyMMdd-HHmmss-<6 hex>.wav", in local time; a renamed
        // file began as long before its last change as it lasts.
        QDateTime startedAt =
            QDateTime::fromString(name.mid(meetingPrefix.size(), 15), QStringLiteral("yyyyMMdd-HHmmss"));
        // The stamp is the 15 characters after the prefix. A renamed "meeting-notes.wav" has none:
        // if it was last changed at 15:00:00 and lasts 90 seconds, it is taken to have started at
        // 14:58:30.
        if (!startedAt.isValid())
            startedAt = file.lastModified().addMSecs(-qint64(seconds * 1000.0));
        sweep.unreferencedMeetings.append({file.filePath(), startedAt, seconds});
    }
    if (sweep.removedDictations > 0)
        logNote(QStringLiteral("Removed %1 recording(s) of dictations that never finished").arg(sweep.removedDictations));
    // A move into the folder killed during its copy leaves its hidden part
    // (see moveFile()). Only the lock's holder moves recordings in, so one
    // from before this launch is nobody's any more.
    const QFileInfoList parts = mayRemove ? QDir(recordingsDirectory)
                                                .entryInfoList({QStringLiteral(".*.wav.part-*")},
                                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name)
                                          : QFileInfoList();
    for (const QFileInfo &part : parts) {
        // A part changed at or after `before` may belong to a move that is still running, so it
        // stays.
        if (part.isSymLink() || !(part.lastModified() < before))
            continue;
        if (QFile::remove(part.filePath()))
            logNote(QStringLiteral("Removed the part of an interrupted move: %1").arg(part.filePath()));
        else
            logFailure(QStringLiteral("Could not remove the part of an interrupted move: %1").arg(part.filePath()));
    }
    // Oldest first, whatever the file names were.
    std::sort(sweep.unreferencedMeetings.begin(), sweep.unreferencedMeetings.end(),
              [](const LeftoverRecording &a, const LeftoverRecording &b) { return a.startedAt < b.startedAt; });
    return sweep;
}

// Only builds a path and makes sure of its folder; the file itself is not created here.
QString VoiceStorageService::makeRecordingURL(const QString &prefix) const
{
    // Without the data folder's lock, or on a read-only disk, the recording
    // goes where no other copy keeps its files: dictation and meetings still
    // work, and what they record outlives a logout where it can.
    QString folder = m_recordingsDirectory;
    if (!recordingsFolderTakesWrites()) {
        folder = recordingsWithoutLockDirectory();
        logNote(QStringLiteral("Recording into %1: the recordings folder cannot be written, or the data folder's "
                               "lock is not ours").arg(folder));
    }
    // The failure is only logged, and the path is returned all the same.
    if (!ZidiPaths::ensureDirectory(folder))
        logFailure(QStringLiteral("Cannot create the recordings folder %1").arg(folder));
    // Local time, in the form sweepRecordings() parses back from a meeting's name. A change here
    // has to be made there too.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Six characters of a random id keep apart two recordings started in the same second.
    const QString tag = ZidiJson::uuidString(QUuid::createUuid()).left(6).toLower();
    return folder + u'/' + prefix + u'-' + stamp + u'-' + tag + QStringLiteral(".wav");
}

namespace {

// Creates the folder as a side effect. access() also says no on a file system mounted read-only,
// where the folder exists but takes nothing.
bool takesFiles(const QString &folder)
{
    return ZidiPaths::ensureDirectory(folder) && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

bool VoiceStorageService::recordingsFolderTakesWrites() const
{
    // The lock is asked first, so a copy without it does not create the folder.
    return ZidiDataFolderGate::mayWrite(m_recordingsDirectory) && takesFiles(m_recordingsDirectory);
}

QStringList VoiceStorageService::recordingsWithoutLockDirectories() const
{
    // Runs once per instance and fills three members together, so the others may be read only
    // after this method has been called. The order is the order of preference: data folder, state
    // folder, runtime folder. The key is 16 hex digits of a hash over the cleaned absolute path,
    // so a data folder given with or without a trailing slash gets the same key.
    std::call_once(m_withoutLockFound, [this] {
        // One folder per data folder outside it: copies of the app over other
        // data folders (another XDG_DATA_HOME) share the state and runtime
        // folders, and a launch takes in only what its own folder's copies
        // left there.
        const QString key = QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(QFileInfo(m_baseDirectory).absoluteFilePath())),
                                     QCryptographicHash::Sha256)
                .toHex()
                .left(16));
        m_runtimeRecordingsRoot = ZidiPaths::runtimeDirectory() + QStringLiteral("/" ZIDI_APP_NAME "-recordings");
        m_recordingsWithoutLockDirectories = {
            m_baseDirectory + QStringLiteral("/recordings-without-lock"),
            ZidiPaths::stateHomeDirectory() + QStringLiteral("/ZezuvadEd/" ZIDI_APP_NAME "-recordings/") + key,
            m_runtimeRecordingsRoot + u'/' + key,
        };
        // Entry i is the base of directory i above; recordingsWithoutLockFoldersOfOurOwn() pairs
        // them by index, so both lists have to keep the same order and length.
        m_recordingsWithoutLockBases = {
            m_baseDirectory,
            ZidiPaths::stateHomeDirectory() + QStringLiteral("/ZezuvadEd"),
            ZidiPaths::runtimeDirectory(),
        };
    });
    return m_recordingsWithoutLockDirectories;
}

QStringList VoiceStorageService::recordingsWithoutLockFoldersOfOurOwn() const
{
    const QStringList folders = recordingsWithoutLockDirectories();
    QStringList own;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString &folder = folders.at(i);
        const QString &base = m_recordingsWithoutLockBases.at(i);
        // Every name below the base is looked at without following it.
        bool real = true;
        // Climbs from the folder to its base, leaving out the base itself. For base /s/b and
        // folder /s/b/r/k it looks at /s/b/r/k and /s/b/r, then stops because the lengths are
        // equal.
        for (QString path = folder; real && path.size() > base.size(); path = QFileInfo(path).path()) {
            struct stat info{};
            // lstat() reports a link as a link, so one that points to a folder fails the S_ISDIR
            // test below.
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
                real = errno == ENOENT;
            else
                real = S_ISDIR(info.st_mode);
        }
        if (real)
            own.append(folder);
        else
            logFailure(QStringLiteral("Not using %1: something other than a folder (a link, say) is in its place")
                           .arg(folder));
    }
    return own;
}

QString VoiceStorageService::recordingsWithoutLockDirectory() const
{
    const QStringList folders = recordingsWithoutLockFoldersOfOurOwn();
    const auto found = std::find_if(folders.cbegin(), folders.cend(), takesFiles);
    // With no folder that takes files, the runtime one is returned anyway, so the caller gets a
    // path in any case.
    return found != folders.cend() ? *found : recordingsWithoutLockDirectories().constLast();
}

bool VoiceStorageService::isRecordingWithoutLock(const QString &path) const
{
    // Called before anything else because it also fills m_runtimeRecordingsRoot, used below.
    const QStringList folders = recordingsWithoutLockDirectories();
    // Compares names only, so it also works for a recording that is gone. Cleaning resolves ".."
    // first, and the slash added to each folder keeps /r/kk/a.wav from counting as inside /r/k.
    const QString cleaned = QDir::cleanPath(path);
    // Builds before the folder of each data folder kept them all in the
    // runtime folder's parent.
    return cleaned.startsWith(m_runtimeRecordingsRoot + u'/')
        || std::any_of(folders.cbegin(), folders.cend(),
                       [&cleaned](const QString &folder) { return cleaned.startsWith(folder + u'/'); });
}

// Only the last suffix is replaced, so "meeting-x.wav" becomes "meeting-x.json".
// meetingsWithoutLock() searches for that pattern.
QString VoiceStorageService::meetingBesideRecording(const QString &recordingPath)
{
    const QFileInfo recording(recordingPath);
    return recording.path() + u'/' + recording.completeBaseName() + QStringLiteral(".json");
}

// With "speakers-" in front, the name does not match the "meeting-*.json" search of
// meetingsWithoutLock(), which would take it for a meeting.
QString VoiceStorageService::speakerLevelsBesideRecording(const QString &recordingPath)
{
    const QFileInfo recording(recordingPath);
    return recording.path() + QStringLiteral("/speakers-") + recording.completeBaseName() + QStringLiteral(".json");
}

// Works without m_mutex, as no StoredFile state is involved. An existing levels file is replaced,
// and levels that cannot be encoded leave it as it was.
bool VoiceStorageService::saveSpeakerLevels(const QString &recordingPath, const MeetingSpeakerLevels &levels) const
{
    const QString path = speakerLevelsBesideRecording(recordingPath);
    const std::optional<QByteArray> bytes = VoiceStorageCoding::encodeSpeakerLevels(levels);
    if (!bytes || !ZidiDataFolderGate::mayWrite(path)) {
        logFailure(QStringLiteral("Could not keep who spoke when in %1").arg(path));
        return false;
    }
    if (const auto written = ZidiAtomicFile::write(path, *bytes, 0600, ZidiAtomicFile::Durability::synced,
                                                   ZidiAtomicFile::AtPath::replace);
        !written) {
        logFailure(QStringLiteral("Could not keep who spoke when in %1: %2").arg(path, written.error()));
        return false;
    }
    return true;
}

std::optional<MeetingSpeakerLevels> VoiceStorageService::loadSpeakerLevels(const QString &recordingPath) const
{
    const QString path = speakerLevelsBesideRecording(recordingPath);
    const std::optional<QByteArray> bytes = ZidiAtomicFile::readRegular(path, VoiceStorageCoding::maxDocumentBytes);
    // Nothing is logged here, as a recording need not have a levels file; only one that fails to
    // decode is logged.
    if (!bytes)
        return std::nullopt;
    std::optional<MeetingSpeakerLevels> levels = VoiceStorageCoding::decodeSpeakerLevels(*bytes);
    if (!levels)
        logFailure(QStringLiteral("Who spoke when does not load from %1").arg(path));
    return levels;
}

void VoiceStorageService::removeSpeakerLevels(const QString &recordingPath) const
{
    const QString path = speakerLevelsBesideRecording(recordingPath);
    // The result is ignored: the file may never have existed.
    if (ZidiDataFolderGate::mayWrite(path))
        QFile::remove(path);
}

namespace {

// Renames `source` to `target`, copying it across file systems (the runtime
// folder is a tmpfs of its own): the copy is whole and on disk under a
// hidden name before it takes the target's name and the source goes.
bool moveFile(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // rename() silently replaces an existing target, so the caller has to check that the name is
    // free.
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    // Only a move between file systems is worth a copy; other errors are reported and the source
    // stays where it is.
    if (errno != EXDEV) {
        logFailure(QStringLiteral("Could not move %1 to %2: %3")
                       .arg(source, target, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const QFileInfo targetInfo(target);
    // The part lies in the target's own folder, so the final rename stays within one file system.
    // Its name matches the ".*.wav.part-*" pattern by which sweepRecordings() finds abandoned
    // parts.
    const QByteArray part = QFile::encodeName(targetInfo.path() + QStringLiteral("/.") + targetInfo.fileName()
                                              + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128));
    // Never through a link, nor waiting on a FIFO put in the recording's place.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    struct stat inInfo{};
    const bool regular = in >= 0 && ::fstat(in, &inInfo) == 0 && S_ISREG(inInfo.st_mode);
    // O_EXCL makes the open fail if the name is taken, so no existing file is written into.
    const int out = !regular ? -1 : ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool copied = regular && out >= 0;
    char buffer[256 * 1024];
    while (copied) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 is the end of the source and completes the copy; a negative count is a read error and
        // fails it.
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = ZidiAtomicFile::writeAll(out, QByteArrayView(buffer, got));
    }
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    // Flushed before the rename, so that after a crash the target's name does not stand for data
    // that never reached the disk.
    copied = copied && ::fsync(out) == 0;
    // close() comes first in the expression so that it runs even after a failed copy. Its own
    // error counts as well, since some file systems report a failed write only then.
    if (out >= 0)
        copied = ::close(out) == 0 && copied;
    if (in >= 0)
        ::close(in);
    // On failure only the part is removed. The source is untouched, so the recording can be moved
    // another time.
    if (!copied || ::rename(part.constData(), to.constData()) != 0) {
        ::unlink(part.constData());
        logFailure(QStringLiteral("Could not move %1 to %2: %3").arg(source, target, reason));
        return false;
    }
    ::unlink(from.constData());
    return true;
}

} // namespace

// Answers where the recording is to be found now, moving it into the recordings folder if it lies
// outside and can be moved. Whenever no move takes place and no moved file is found, the given
// path comes back unchanged.
QString VoiceStorageService::keptRecordingPath(const QString &path) const
{
    if (!isRecordingWithoutLock(path))
        return path;
    const QFileInfo source(path);
    const QString target = m_recordingsDirectory + u'/' + source.fileName();
    // Its own where a file of its name is already there: made from where it
    // was recorded, so a later run that finds the source gone finds it again.
    const QString ownName = m_recordingsDirectory + u'/' + source.completeBaseName() + u'-'
        + QString::fromLatin1(
                            QCryptographicHash::hash(QFile::encodeName(QDir::cleanPath(path)), QCryptographicHash::Sha256)
                                .toHex()
                                .left(8))
        + QStringLiteral(".wav");
    // The source is gone, so an earlier call may have moved it. The own name is tried first: it
    // was chosen because another file held the plain name, and that file would be the wrong
    // recording.
    if (!source.exists()) {
        if (QFileInfo::exists(ownName))
            return ownName;
        return QFileInfo::exists(target) ? target : path;
    }
    // A recording still being written would be copied without its end, so it waits for a later
    // call.
    if (AudioWavWriter::isBeingWritten(path) || !recordingsFolderTakesWrites())
        return path;
    const QString chosen = QFileInfo::exists(target) ? ownName : target;
    // Checked here because moveFile() would replace whatever has that name.
    if (QFileInfo::exists(chosen)) {
        logFailure(QStringLiteral("Kept the recording %1 where it is: %2 exists").arg(path, chosen));
        return path;
    }
    // After a failed move the old path is still the right one.
    if (!moveFile(path, chosen))
        return path;
    logNote(QStringLiteral("Moved the recording %1 to %2").arg(path, chosen));
    return chosen;
}

// Collects the meeting files that saveMeetingInProgress() left beside recordings. It only reads;
// taking them in and removing them is up to the caller.
QList<VoiceStorageService::MeetingWithoutLock> VoiceStorageService::meetingsWithoutLock() const
{
    QList<MeetingWithoutLock> found;
    QFileInfoList files;
    for (const QString &folder : recordingsWithoutLockFoldersOfOurOwn())
        files += QDir(folder).entryInfoList({QStringLiteral("meeting-*.json")}, QDir::Files | QDir::NoSymLinks);
    // Sorted across all folders by name. The names carry the start time, so meetings come in the
    // order they began, wherever they were kept.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    for (const QFileInfo &file : files) {
        // Read without following a link or waiting on a FIFO put there since.
        const std::optional<QByteArray> read =
            ZidiAtomicFile::readRegular(file.filePath(), VoiceStorageCoding::maxDocumentBytes);
        // A file that cannot be read at all is passed over, whereas one that reads but does not
        // decode is listed below as unreadable.
        if (!read)
            continue;
        const QByteArray &bytes = *read;
        auto decoded = VoiceStorageCoding::decodeMeetingInProgress(bytes);
        MeetingWithoutLock meeting{file.filePath(), {}};
        if (decoded) {
            meeting.content.meeting = std::move(decoded->meeting);
            meeting.content.writer = decoded->writer;
        } else {
            meeting.content.unreadable = true;
            // Gives the caller a chance to keep the recording even though its meeting did not
            // decode.
            meeting.content.salvagedAudioFilePath = VoiceStorageCoding::salvageAudioFilePath(bytes);
        }
        found.append(std::move(meeting));
    }
    return found;
}
