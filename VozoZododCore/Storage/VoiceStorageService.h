#pragma once

#include "VozoZododCore/Audio/MeetingSpeakerLevels.h"
#include "VozoZododCore/Model/DictationHistoryItem.h"
#include "VozoZododCore/Model/DictionaryReplacement.h"
#include "VozoZododCore/Model/MeetingSession.h"
#include "VozoZododCore/Model/VoiceSettings.h"

#include "RedaZav/Process/ZidiProcessIdentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// Everything the app remembers between runs, as JSON files in one folder:
// "settings.json", "dictionary.json", "history.json", "meetings.json" (and
// "meeting-in-progress.json" while a meeting records), plus the "recordings"
// and "models" folders.
//
// Nothing is written, made or removed in the folder while
// ZidiDataFolderGate refuses it (another copy of the app may keep it): such
// a save returns false like any other failed save.
//
// A missing or unreadable file loads as its default, a failed save leaves the
// previous file as it was; every failure is logged. Every save tells the
// caller whether it reached the disk (false: not written, whatever the cause:
// a value that cannot be written, a folder that cannot be made, a read-only
// or full disk), so nothing that could not be written is taken for stored. A
// file that exists but cannot be read is never overwritten blindly: before
// the first save over it, it is renamed to "<name>.unreadable-<UTC time>" so
// its content can still be recovered.
//
// Folders are created on the first save or recording, never here. No file is
// cached: each load reads the disk, each save rewrites the whole file. Every
// member may be called from any thread; one lock per instance serialises the
// file work.
class VoiceStorageService
{
public:
    static constexpr int defaultHistoryLimit = 500;
    static constexpr int defaultMeetingLimit = 200;

    // An empty `baseDirectory` means the app's folder under the data home
    // (".../ZezuvadEd/VozoZodod"); a given folder is used unchanged.
    explicit VoiceStorageService(const QString &baseDirectory = {});
    VoiceStorageService(const VoiceStorageService &) = delete;
    VoiceStorageService &operator=(const VoiceStorageService &) = delete;

    QString baseDirectory() const { return m_baseDirectory; }
    QString recordingsDirectory() const { return m_recordingsDirectory; }
    // Where the recognition code looks for whisper model files.
    QString modelsDirectory() const { return m_modelsDirectory; }

    // Missing or unreadable: the default settings. A key that is missing or
    // unreadable takes its default; the other keys are kept.
    VoiceSettings loadSettings();
    // Each save: false when the file could not be written (logged).
    bool saveSettings(const VoiceSettings &settings);

    // No file: the built-in entries. A saved empty list stays empty.
    QList<DictionaryReplacement> loadDictionary();
    bool saveDictionary(const QList<DictionaryReplacement> &entries);

    // Newest first, as the caller keeps it. Saving keeps the first
    // max(maxCount, 1) items.
    QList<DictationHistoryItem> loadHistory();
    bool saveHistory(const QList<DictationHistoryItem> &items, int maxCount = defaultHistoryLimit);

    QList<MeetingSession> loadMeetings();
    bool saveMeetings(const QList<MeetingSession> &meetings, int maxCount = defaultMeetingLimit);

    // Adds `own` (newest first) ahead of the list read afresh from disk,
    // leaving out each item whose id the list already has: what another copy
    // stored there, changed or removed stays as it left it. False, and
    // nothing written, when the file exists but cannot be read in full, or
    // when the write fails. For a copy that lacked the data folder's lock
    // while another copy held it: `own` are only the items it made and never
    // wrote.
    bool addOwnHistory(const QList<DictationHistoryItem> &own, int maxCount = defaultHistoryLimit);
    bool addOwnMeetings(const QList<MeetingSession> &own, int maxCount = defaultMeetingLimit);

    // The meeting being recorded, saved as it grows ("meeting-in-progress.json")
    // so that a crash loses at most its last seconds; removed once the
    // meeting is stored with the others. The file is a list of one meeting,
    // as "meetings.json", whose object also names the process that saved it
    // ("writerPID", "writerStartTicks"): a later launch leaves a meeting
    // alone while its writer still runs.
    struct MeetingInProgressFile
    {
        // As last saved; absent when there is no file or it does not load.
        std::optional<MeetingSession> meeting;
        // Absent in files of builds that did not name it.
        std::optional<ZidiProcessIdentity> writer;
        // The file exists but does not load.
        bool unreadable = false;
        // What could still be read of an unreadable file: its recording.
        std::optional<QString> salvagedAudioFilePath;
    };
    MeetingInProgressFile readMeetingInProgress();
    // The meeting alone; nothing when there is none or it does not load.
    std::optional<MeetingSession> loadMeetingInProgress();
    // Names this process as the writer. False when it could not be written to
    // the data folder (see meetingBesideRecording()).
    bool saveMeetingInProgress(const MeetingSession &meeting);
    // A file that failed to load is set aside ("<name>.unreadable-<time>")
    // rather than removed.
    void removeMeetingInProgress();

    // A WAV recording in the recordings folder that a launch found left
    // behind.
    struct LeftoverRecording
    {
        QString path;
        // Local time, from the file name.
        QDateTime startedAt;
        // Audio it holds; 0 when it is no WAV file of ours.
        double seconds = 0.0;
    };
    struct RecordingSweep
    {
        int removedDictations = 0;
        // Meeting recordings that no path in `referenced` names, oldest first.
        QList<LeftoverRecording> unreferencedMeetings;
    };
    // The launch's look at the recordings folder. History items keep no
    // recording, so a dictation recording still there belongs to a dictation
    // that never finished: it is removed. Meeting recordings are never
    // removed; those no meeting refers to are listed. A recording in use (a
    // writer holds it: a meeting or dictation of a running copy) or changed
    // at or after `before` (one starting now) is left out of both. Reads the
    // folder and each meeting recording's length: call it off the GUI thread.
    // Any thread; touches no file of an instance.
    static RecordingSweep sweepRecordings(const QString &recordingsDirectory, const QSet<QString> &referenced,
                                          const QDateTime &before);

    // Path for a new WAV recording: "<prefix>-yyyyMMdd-HHmmss-<6 hex>.wav" in
    // local time, inside the recordings folder (created here), or, while that
    // folder takes no files, inside recordingsWithoutLockDirectory(). Nothing
    // is created at the path itself.
    QString makeRecordingURL(const QString &prefix) const;

    // The recordings folder takes files now: the data folder's lock is this
    // process's, and the folder can be made and written (not a read-only disk).
    bool recordingsFolderTakesWrites() const;
    // Where recordings go while the recordings folder takes none, most lasting
    // first: the data folder's "recordings-without-lock" (no copy lists it
    // but to take its meetings in, and every file there has a name of its
    // own), a private folder for this data folder in the user's state folder
    // ("<state>/ZezuvadEd/VozoZodod-recordings/<key>"), both kept across
    // logouts and reboots, and last the runtime folder's
    // ("<runtime>/VozoZodod-recordings/<key>"), which the system empties at
    // logout. They join the recordings folder as soon as it takes them.
    QStringList recordingsWithoutLockDirectories() const;
    // Those of them that are folders of their own now: none is used, looked
    // in or swept through a symbolic link (or anything but a folder) at a
    // name only the app gives ("recordings-without-lock",
    // "VozoZodod-recordings", the key), which would lead wherever the link
    // points. A folder not made yet is among them.
    QStringList recordingsWithoutLockFoldersOfOurOwn() const;
    // The first of those that can be made and written now, else the last.
    QString recordingsWithoutLockDirectory() const;
    // `path` lies in one of them (the runtime folder's of any data folder).
    bool isRecordingWithoutLock(const QString &path) const;
    // Where the recording at `path` is found from now on: a recording made
    // without the lock that is no longer being written is moved into the
    // recordings folder when that takes it, under its own name or, when a
    // file of that name is already there (never replaced), under a name made
    // from where it was recorded; any other path comes back unchanged. A
    // recording a run moved before it could store the path is found there by
    // either name.
    QString keptRecordingPath(const QString &path) const;

    // A meeting whose recording was made without the lock is also kept beside
    // it (as "<recording name>.json", in the format of the in-progress file)
    // whenever saveMeetingInProgress() cannot write the data folder, so the
    // next launch that holds the lock finds it however this copy ends, also
    // a copy told that another copy keeps the data folder. The file goes
    // once the data folder holds the meeting. Whatever else is at its path
    // (a link, a FIFO) is replaced, never written through.
    static QString meetingBesideRecording(const QString &recordingPath);
    struct MeetingWithoutLock
    {
        QString file;
        MeetingInProgressFile content;
    };
    // Every meeting kept so, oldest file name first.
    QList<MeetingWithoutLock> meetingsWithoutLock() const;

    // Who was loud when in a meeting whose transcript is still being
    // completed from its recording, kept beside that recording as
    // "speakers-<recording name>.json" (a name no meeting file has) from the
    // stop until the meeting is stored whole, so that a later launch that
    // finishes it tells the speakers as the stop would have. Whatever else
    // is at that path is replaced, never written through. Touch no file of
    // the instance: any thread.
    static QString speakerLevelsBesideRecording(const QString &recordingPath);
    // False when not written (logged).
    bool saveSpeakerLevels(const QString &recordingPath, const MeetingSpeakerLevels &levels) const;
    // None when there is none or it does not load (logged).
    std::optional<MeetingSpeakerLevels> loadSpeakerLevels(const QString &recordingPath) const;
    void removeSpeakerLevels(const QString &recordingPath) const;

private:
    // What this instance knows about one file, so that a file which failed to
    // load is set aside before anything is written over it.
    enum class FileState : unsigned char {
        unchecked,  // not read by this instance yet
        replaceable, // missing, or read in full: saving over it loses nothing
        unreadable, // exists but failed to load: set it aside before saving
    };

    struct StoredFile
    {
        QString name;
        FileState state = FileState::unchecked;
    };

    // Whether bytes found on disk load in full (so replacing them loses nothing).
    using Validator = std::function<bool(const QByteArray &)>;

    QString pathOf(const StoredFile &file) const;
    // Reads the file under the lock; no value when it is missing (then
    // replaceable) or cannot be read (logged, then unreadable).
    std::optional<QByteArray> readLocked(StoredFile &file);
    void markUnreadableLocked(StoredFile &file, const QString &reason);
    template <typename List, typename Decode>
    List loadListLocked(StoredFile &file, Decode decode, const List &fallback);
    bool saveLocked(StoredFile &file, const std::optional<QByteArray> &bytes, const Validator &loadsInFull);
    template <typename List, typename Decode, typename Encode>
    bool addOwnLocked(StoredFile &file, const List &own, int maxCount, Decode decode, Encode encode);

    const QString m_baseDirectory;
    const QString m_recordingsDirectory;
    const QString m_modelsDirectory;
    // Found at first use: the state and runtime folders are looked up in
    // the environment.
    mutable std::once_flag m_withoutLockFound;
    mutable QString m_runtimeRecordingsRoot;
    mutable QStringList m_recordingsWithoutLockDirectories;
    // For each of them, the part of its path the user chooses (the data,
    // state and runtime folders), which may hold links.
    mutable QStringList m_recordingsWithoutLockBases;

    std::mutex m_mutex;
    StoredFile m_settingsFile{QStringLiteral("settings.json")};
    StoredFile m_dictionaryFile{QStringLiteral("dictionary.json")};
    StoredFile m_historyFile{QStringLiteral("history.json")};
    StoredFile m_meetingsFile{QStringLiteral("meetings.json")};
    StoredFile m_meetingInProgressFile{QStringLiteral("meeting-in-progress.json")};
};
