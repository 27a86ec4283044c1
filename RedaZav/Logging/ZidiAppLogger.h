#pragma once

#include "RedaZav/Logging/ZidiLogEntry.h"
#include "RedaZav/Logging/ZidiLogLevel.h"
#include "RedaZav/Versions/ZidiAppVersion.h"

#include <QByteArrayList>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <sys/types.h>

// An application's user-visible log: each call appends one JSON line to
// "<data>/ZezuvadEd/<appName>/logs/<stem>.log" (stem = the name in lower case,
// spaces as "-"), after masking secrets in the message, and mirrors it to the
// system journal. The file rotates at `maxFileBytes` into "<stem>.log.1" (the
// newest) to "<stem>.log.<maxRotatedFiles>". Files are created 0600, folders
// 0700.
//
// While ZidiDataFolderGate refuses writes in the log's folder (another copy
// of the app may keep it), lines wait in memory (the last `maxWaitingLines`)
// and go to the file as soon as the process takes the folder's lock, or with
// the first line that may be written.
//
// Nothing here fails to the caller: a write that fails prints one line on
// standard error and the entry is lost; reading ignores what it cannot parse.
// Every member may be called from any thread; file work is serialised.
//
// Typical use:
//     ZidiAppLogger::shared(QStringLiteral("VozoZodod")).info(u"ready"_s, u"lifecycle"_s);
class ZidiAppLogger
{
public:
    using VersionProvider = std::function<ZidiAppVersion()>;

    static constexpr std::uint64_t defaultMaxFileBytes = 2 * 1024 * 1024;
    static constexpr int defaultMaxRotatedFiles = 5;
    static constexpr std::uint64_t minimumMaxFileBytes = 4096;
    static constexpr int maxWaitingLines = 500;

    // The process-wide logger for `appName` (exact match), created on first use
    // with the default folder and limits. Registered loggers live until the
    // process ends. A provider passed for a name already registered is ignored;
    // no provider means ZidiAppVersion::current() at each call.
    static ZidiAppLogger &shared(const QString &appName, VersionProvider versionProvider = {});

    // An unregistered logger. An empty `directory` means the default folder.
    // Limits below 4096 bytes and 1 copy are raised to those. Touches no file.
    explicit ZidiAppLogger(const QString &appName, const QString &directory = {},
                           std::uint64_t maxFileBytes = defaultMaxFileBytes,
                           int maxRotatedFiles = defaultMaxRotatedFiles, VersionProvider versionProvider = {});
    ~ZidiAppLogger();
    ZidiAppLogger(const ZidiAppLogger &) = delete;
    ZidiAppLogger &operator=(const ZidiAppLogger &) = delete;

    void log(ZidiLogLevel level, const QString &category, const QString &message);
    void debug(const QString &message, const QString &category);
    void info(const QString &message, const QString &category);
    void warn(const QString &message, const QString &category);
    void error(const QString &message, const QString &category);

    // Masks bearer tokens, "sk-…" and "AIza…" keys, api-key/token/secret/
    // password assignments (also as quoted JSON members) with "[REDACTED]" or
    // "[REDACTED_KEY]".
    static QString redactSecrets(const QString &text);

    // Up to `limit` entries of the current file at or above `minimumLevel`,
    // newest first. Rotated copies are not read.
    QList<ZidiLogEntry> recentEntries(int limit, ZidiLogLevel minimumLevel = ZidiLogLevel::Debug) const;
    // The same selection, oldest first, one line each:
    // "[<timestamp>] [<LABEL>] [v<version>#<build>] [<category>] <message>".
    QString exportPlainText(int limit, ZidiLogLevel minimumLevel = ZidiLogLevel::Debug) const;
    // Deletes the current file and every rotated copy.
    void clear();
    // Shows the log file (or, before the first entry, its folder) in the
    // desktop's file manager. Returns at once.
    void revealInFinder() const;

    QString appName() const { return m_appName; }
    QString logDirectoryPath() const { return m_directory; }
    QString currentLogFilePath() const { return m_currentFile; }
    std::uint64_t maxFileBytes() const { return m_maxFileBytes; }
    int maxRotatedFiles() const { return m_maxRotatedFiles; }
    // "com.zezuvaded.<stem>": the journal identifier of the mirror.
    QString journalIdentifier() const { return m_journalIdentifier; }

private:
    QString rotatedFilePath(int number) const;
    void rotateLocked();
    bool openLocked();
    void closeLocked();
    bool appendLocked(const QByteArray &line, QString *errorText);
    // The lines that waited for the folder, when it may be written now.
    void writeWaitingLines();
    static void reportFailure(const QString &appName, const QString &failure);

    const QString m_appName;
    const std::uint64_t m_maxFileBytes;
    const int m_maxRotatedFiles;
    const VersionProvider m_versionProvider;
    const QString m_directory;
    const QString m_currentFile;
    const QByteArray m_currentFileNative;
    const QString m_journalIdentifier;
    const QByteArray m_journalIdentifierField;
    mutable std::mutex m_mutex;
    // The current file stays open between lines (guarded by m_mutex); it is
    // reopened when the path no longer names it (deleted, rotated) or a write
    // failed.
    int m_fd = -1;
    dev_t m_fileDevice = 0;
    ino_t m_fileInode = 0;
    // Lines not written yet because the folder was not ours (guarded by m_mutex).
    QByteArrayList m_waitingLines;
    // The open file did not end with a line feed (a line cut short earlier).
    bool m_startOnFreshLine = false;
    // Told by the data folder's gate when its lock is taken.
    int m_takenListener = 0;
};
