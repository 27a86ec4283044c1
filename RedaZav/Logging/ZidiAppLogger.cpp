#include "ZidiAppLogger.h"

#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiJson.h"
#include "RedaZav/Foundation/ZidiPaths.h"
#include "RedaZav/Logging/ZidiAppLogger_p.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fileStem(const QString &appName)
{
    QString stem = appName.toLower();
    stem.replace(u' ', u'-');
    return stem;
}

QString defaultDirectory(const QString &appName)
{
    return ZidiPaths::appDirectory(appName) + QStringLiteral("/logs");
}

struct Redaction
{
    QRegularExpression pattern;
    QString replacement;
};

// Compiled once for the whole process; a const QRegularExpression may be used
// from several threads at once.
const std::vector<Redaction> &redactions()
{
    static const std::vector<Redaction> list = [] {
        const QString masked = QStringLiteral("\\1[REDACTED]");
        const QString maskedKey = QStringLiteral("[REDACTED_KEY]");
        // Tokens are written in base64 and URL alphabets: "+", "/", "~" and
        // trailing "=" belong to them, so every pattern takes them in full.
        std::vector<Redaction> result{
            {QRegularExpression(QStringLiteral(R"((?i)(bearer\s+)[A-Za-z0-9._~+/\-]{8,}=*)")), masked},
            {QRegularExpression(QStringLiteral(R"((?i)(authorization\\?["']?\s*[=:]\s*\\?["']?\s*basic\s+)[A-Za-z0-9+/._~\-]+=*)")),
             masked},
            // A key glued to a name ("my_sk-…") is still a key.
            {QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9])(sk-[A-Za-z0-9_\-]{10,}))")), maskedKey},
            {QRegularExpression(QStringLiteral(R"((?<![A-Za-z0-9])(AIza[0-9A-Za-z\-_]{16,}))")), maskedKey},
            // An assignment: key=value, key: value, a query parameter
            // ("?key=…", "&access_token=…"), a
            // Python or JSON member ('key': 'value', "key": "value"), also
            // inside a JSON string (\"key\": \"value\"). A quoted value is
            // masked to its closing quote, a bare one to the next space,
            // comma, semicolon, quote or backslash.
            {QRegularExpression(QStringLiteral(
                 R"((?i)((?:api[_-]?key|(?<=[?&])key(?==)|token|secret|password|passwd)(?:\\?["'])?\s*[=:]\s*(?:\\?["'])?))"
                 R"((?:(?<=\\")(?:[^"\\]|\\[^"])+|(?<=")(?:[^"\\]|\\.)+|(?<=')[^'\r\n]+|[^\s,;"'\\]+))")),
             masked},
            // The same secrets as members of a JSON text (a server's error
            // body logged whole): "access_token": "…", "apiKey":"…", also when
            // that body is itself a JSON string (\"…\": \"…\"). Keys are
            // bounded in length so a long message cannot make this quadratic;
            // an unterminated value is masked to the end of the text.
            {QRegularExpression(QStringLiteral(
                 R"((?i)(\\?"[^"\\\r\n]{0,64}(?:api[_-]?key|token|secret|password)[^"\\\r\n]{0,64}\\?"\s*:\s*\\?")(?:(?<=\\")(?:[^"\\]|\\[^"])*|(?:[^"\\]|\\.)*))")),
             masked},
        };
        std::erase_if(result, [](Redaction &r) {
            r.pattern.setPatternOptions(QRegularExpression::UseUnicodePropertiesOption);
            r.pattern.optimize();
            return !r.pattern.isValid();
        });
        return result;
    }();
    return list;
}

} // namespace

ZidiAppLogger &ZidiAppLogger::shared(const QString &appName, VersionProvider versionProvider)
{
    // Never destroyed, so code running during process exit can still log.
    static std::mutex registryMutex;
    static auto *const registry = new QHash<QString, ZidiAppLogger *>;
    const std::lock_guard guard(registryMutex);
    ZidiAppLogger *&logger = (*registry)[appName];
    if (!logger)
        logger = new ZidiAppLogger(appName, {}, defaultMaxFileBytes, defaultMaxRotatedFiles, std::move(versionProvider));
    return *logger;
}

ZidiAppLogger::ZidiAppLogger(const QString &appName, const QString &directory, std::uint64_t maxFileBytes,
                             int maxRotatedFiles, VersionProvider versionProvider)
    : m_appName(appName)
    , m_maxFileBytes(std::max(maxFileBytes, minimumMaxFileBytes))
    , m_maxRotatedFiles(std::max(maxRotatedFiles, 1))
    , m_versionProvider(versionProvider ? std::move(versionProvider) : VersionProvider([] { return ZidiAppVersion::current(); }))
    , m_directory(directory.isEmpty() ? defaultDirectory(appName) : directory)
    , m_currentFile(m_directory + u'/' + fileStem(appName) + QStringLiteral(".log"))
    , m_currentFileNative(QFile::encodeName(m_currentFile))
    , m_journalIdentifier(QStringLiteral("com.zezuvaded.") + fileStem(appName))
    , m_journalIdentifierField(m_journalIdentifier.toUtf8())
{
    m_takenListener = ZidiDataFolderGate::addTakenListener([this] { writeWaitingLines(); });
}

ZidiAppLogger::~ZidiAppLogger()
{
    ZidiDataFolderGate::removeTakenListener(m_takenListener);
    closeLocked();
}

void ZidiAppLogger::log(ZidiLogLevel level, const QString &category, const QString &message)
{
    const ZidiAppVersion version = m_versionProvider();
    const QString redacted = redactSecrets(message);
    const ZidiLogEntry entry{ZidiJson::uuidString(QUuid::createUuid()),
                             ZidiJson::dateString(QDateTime::currentDateTimeUtc()),
                             level,
                             category,
                             redacted,
                             version.shortVersion,
                             version.buildNumber};
    ZidiLogPlatform::mirror(m_journalIdentifierField, level, category, redacted);
    const QByteArray line = entry.toJsonLine() + '\n';

    // Asked before the logger's own mutex: the gate never logs through us.
    const bool mayWrite = ZidiDataFolderGate::mayWrite(m_currentFile);
    QString failure;
    bool written = false;
    {
        const std::lock_guard guard(m_mutex);
        if (!mayWrite) {
            // Kept for the file until the folder may be written (the journal
            // has them meanwhile); the oldest go first.
            m_waitingLines.append(line);
            if (m_waitingLines.size() > maxWaitingLines)
                m_waitingLines.removeFirst();
            return;
        }
        if (!m_waitingLines.isEmpty() && appendLocked(m_waitingLines.join(), &failure))
            m_waitingLines.clear();
        written = appendLocked(line, &failure);
    }
    if (!written)
        reportFailure(m_appName, failure);
}

void ZidiAppLogger::writeWaitingLines()
{
    {
        const std::lock_guard guard(m_mutex);
        if (m_waitingLines.isEmpty())
            return;
    }
    if (!ZidiDataFolderGate::mayWrite(m_currentFile))
        return;
    QString failure;
    {
        const std::lock_guard guard(m_mutex);
        if (m_waitingLines.isEmpty())
            return;
        if (appendLocked(m_waitingLines.join(), &failure)) {
            m_waitingLines.clear();
            return;
        }
    }
    // Kept for the next line: the file may be writable again by then.
    reportFailure(m_appName, failure);
}

void ZidiAppLogger::reportFailure(const QString &appName, const QString &failure)
{
    const QByteArray text = QStringLiteral("[ZidiAppLogger:%1] write failed: %2\n").arg(appName, failure).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

void ZidiAppLogger::debug(const QString &message, const QString &category)
{
    log(ZidiLogLevel::Debug, category, message);
}

void ZidiAppLogger::info(const QString &message, const QString &category)
{
    log(ZidiLogLevel::Info, category, message);
}

void ZidiAppLogger::warn(const QString &message, const QString &category)
{
    log(ZidiLogLevel::Warn, category, message);
}

void ZidiAppLogger::error(const QString &message, const QString &category)
{
    log(ZidiLogLevel::Error, category, message);
}

QString ZidiAppLogger::redactSecrets(const QString &text)
{
    QString result = text;
    for (const Redaction &redaction : redactions())
        result.replace(redaction.pattern, redaction.replacement);
    return result;
}

QString ZidiAppLogger::rotatedFilePath(int number) const
{
    return m_currentFile + u'.' + QString::number(number);
}

void ZidiAppLogger::rotateLocked()
{
    closeLocked();
    QFile::remove(rotatedFilePath(m_maxRotatedFiles));
    for (int number = m_maxRotatedFiles - 1; number >= 1; --number) {
        const QByteArray from = QFile::encodeName(rotatedFilePath(number));
        if (::access(from.constData(), F_OK) == 0)
            ::rename(from.constData(), QFile::encodeName(rotatedFilePath(number + 1)).constData());
    }
    ::rename(m_currentFileNative.constData(), QFile::encodeName(rotatedFilePath(1)).constData());
}

bool ZidiAppLogger::openLocked()
{
    const auto openFile = [this] { return ::open(m_currentFileNative.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600); };
    m_fd = openFile();
    if (m_fd < 0 && errno == ENOENT && ZidiPaths::ensureDirectory(m_directory))
        m_fd = openFile();
    if (m_fd < 0)
        return false;
    // A line cut short by a crash or a full disk must not swallow the next
    // one: start on a fresh line when the file does not end with a line feed.
    struct stat info{};
    if (::fstat(m_fd, &info) != 0) {
        closeLocked();
        return false;
    }
    m_fileDevice = info.st_dev;
    m_fileInode = info.st_ino;
    char last = '\n';
    m_startOnFreshLine = info.st_size > 0 && ::pread(m_fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
    return true;
}

void ZidiAppLogger::closeLocked()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ZidiAppLogger::appendLocked(const QByteArray &line, QString *errorText)
{
    const auto fail = [this, errorText](const QString &what) {
        *errorText = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        closeLocked();
        return false;
    };
    // One stat by path tells both the size and whether the open file is still
    // the current one: another logger or process may have rotated or deleted it.
    struct stat info{};
    const bool present = ::stat(m_currentFileNative.constData(), &info) == 0;
    if (m_fd >= 0 && (!present || info.st_dev != m_fileDevice || info.st_ino != m_fileInode))
        closeLocked();
    if (m_fd < 0) {
        if (!openLocked())
            return fail(QStringLiteral("cannot open ") + m_currentFile);
        if (::fstat(m_fd, &info) != 0)
            return fail(QStringLiteral("cannot read the size of ") + m_currentFile);
    }
    // Checked before every write, so a file may pass the limit by the one
    // line that crossed it.
    if (std::uint64_t(info.st_size) >= m_maxFileBytes) {
        rotateLocked();
        if (!openLocked())
            return fail(QStringLiteral("cannot open ") + m_currentFile);
        info.st_size = 0;
    }
    const QByteArray bytes = m_startOnFreshLine && info.st_size > 0 ? '\n' + line : line;
    if (!ZidiAtomicFile::writeAll(m_fd, bytes)) {
        // A full disk takes part of a line: cut the file back to where this
        // write began, so that it ends on a whole line and the next entry is
        // not merged into the torn one.
        const int writeError = errno;
        while (::ftruncate(m_fd, info.st_size) != 0 && errno == EINTR) {
        }
        errno = writeError;
        return fail(QStringLiteral("cannot write ") + m_currentFile);
    }
    m_startOnFreshLine = false;
    return true;
}

QList<ZidiLogEntry> ZidiAppLogger::recentEntries(int limit, ZidiLogLevel minimumLevel) const
{
    QList<ZidiLogEntry> entries;
    QByteArray content;
    {
        const std::lock_guard guard(m_mutex);
        QFile file(m_currentFile);
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        content = file.readAll();
    }
    qsizetype end = content.size();
    while (end > 0 && entries.size() < limit) {
        const qsizetype newline = content.lastIndexOf('\n', end - 1);
        const qsizetype start = newline + 1;
        const QByteArrayView line(content.constData() + start, end - start);
        end = newline < 0 ? 0 : newline;
        if (line.isEmpty())
            continue;
        std::optional<ZidiLogEntry> entry = ZidiLogEntry::fromJsonLine(line);
        if (entry && entry->level >= minimumLevel)
            entries.append(std::move(*entry));
    }
    return entries;
}

QString ZidiAppLogger::exportPlainText(int limit, ZidiLogLevel minimumLevel) const
{
    const QList<ZidiLogEntry> entries = recentEntries(limit, minimumLevel);
    QStringList lines;
    lines.reserve(entries.size());
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        lines.append(u'[' + it->timestamp + QStringLiteral("] [") + ZidiLogLevels::label(it->level) + QStringLiteral("] [v")
                     + it->version + u'#' + it->build + QStringLiteral("] [") + it->category + QStringLiteral("] ")
                     + it->message);
    }
    return lines.join(u'\n');
}

void ZidiAppLogger::clear()
{
    const bool mayWrite = ZidiDataFolderGate::mayWrite(m_currentFile);
    const std::lock_guard guard(m_mutex);
    m_waitingLines.clear();
    if (!mayWrite)
        return;
    closeLocked();
    QFile::remove(m_currentFile);
    for (int number = 1; number <= m_maxRotatedFiles; ++number)
        QFile::remove(rotatedFilePath(number));
}

void ZidiAppLogger::revealInFinder() const
{
    if (ZidiDataFolderGate::mayWrite(m_directory))
        ZidiPaths::ensureDirectory(m_directory);
    ZidiLogPlatform::reveal(m_currentFile, m_directory);
}
