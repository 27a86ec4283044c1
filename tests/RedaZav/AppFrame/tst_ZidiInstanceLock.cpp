// The data folder's lock between real processes: copies of the helper take
// it as the application's main() does.
#include "RedaZav/AppFrame/ZidiInstanceLock.h"

#include "tests/support/ZidiSmallDisk.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <initializer_list>
#include <memory>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One copy of the helper; `hold` keeps a held lock until end().
class LockCopy
{
public:
    LockCopy(const QString &folder, const QStringList &options = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ZIDI_INSTANCE_LOCK_HELPER), QStringList{folder} + options);
    }
    ~LockCopy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The line the copy printed, empty when it printed none in time.
    QString nextLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(15000))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Closes its input: a holding copy lets go and ends normally.
    bool end()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(15000) && m_process.exitStatus() == QProcess::NormalExit;
    }
    // A line to its standard input.
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    qint64 pid() const { return m_process.processId(); }
    bool kill()
    {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        return m_process.waitForFinished(15000);
    }

private:
    QProcess m_process;
};

// What a run of one copy that does not hold says.
QString once(const QString &folder)
{
    return LockCopy(folder).nextLine();
}

// Every entry of the folder with its size and times: a copy that only
// looked leaves all of it as it was. Without the holder's mark when not
// `withTheMark`: a copy that adds its own items leaves its mark.
QStringList folderState(const QString &folder, bool withTheMark = true)
{
    QStringList state;
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!withTheMark && entry.fileName() == ZidiInstanceLock::markFileName())
            continue;
        struct stat info = {};
        ::lstat(QFile::encodeName(entry.filePath()).constData(), &info);
        state << QStringLiteral("%1 %2 %3.%4 %5.%6")
                     .arg(entry.fileName())
                     .arg(info.st_size)
                     .arg(info.st_mtim.tv_sec)
                     .arg(info.st_mtim.tv_nsec)
                     .arg(info.st_ctim.tv_sec)
                     .arg(info.st_ctim.tv_nsec);
    }
    return state;
}

// Whether process `pid` holds an flock on the file that `path` names now,
// as the system's lock table tells.
bool holdsFileAtPath(qint64 pid, const QString &path)
{
    const QString file = zidiLockTableName(path);
    return !file.isEmpty() && zidiFlockedFiles(pid).contains(file);
}


// A copy holding the lock whose writes ask its gate (answering from an event
// loop when `watching`), once it has said so and allowed a first write;
// null when it did not.
std::unique_ptr<LockCopy> gatedHolder(const QString &folder, bool watching)
{
    QStringList options{QStringLiteral("--gate")};
    if (watching)
        options << QStringLiteral("--watch");
    auto copy = std::make_unique<LockCopy>(folder, options);
    if (copy->nextLine() != u"held")
        return nullptr;
    // Answered once its gate is there, watching the folder.
    copy->send("write");
    if (copy->nextLine() != u"yes" || !holdsFileAtPath(copy->pid(), folder + u'/' + ZidiInstanceLock::fileName()))
        return nullptr;
    return copy;
}

// Puts a new file at `path` in one step, as a copy that made it again would.
void replaceFile(const QString &path)
{
    zidiWriteFile(path + QStringLiteral(".new"), QByteArray());
    QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData())
            == 0);
}

// A data folder with a history on a small disk of its own, whose lock
// cannot be taken for `trouble`: a "dangling link" or a "folder" in the lock
// file's place, or the disk "read-only". `folder` is empty when that could
// not be set up; `mounted` is false where no disk can be mounted.
struct TroubledFolder
{
    explicit TroubledFolder(const QString &trouble)
    {
        const QString path = disk.filePath(QStringLiteral("VozoZodod"));
        lockFile = path + u'/' + ZidiInstanceLock::fileName();
        if (!disk.isValid() || !QDir().mkpath(path))
            return;
        zidiWriteFile(path + QStringLiteral("/history.json"), "[]");
        if (trouble == u"dangling link" ? QFile::link(disk.filePath(QStringLiteral("gone")), lockFile)
            : trouble == u"folder"      ? QDir().mkdir(lockFile)
                                        : disk.makeReadOnly())
            folder = path;
    }
    bool mounted() const { return disk.isValid(); }

    ZidiSmallDisk disk{1 << 20};
    QString folder;
    QString lockFile;
};

// Rows of each of `kinds` (column `kindColumn`) with a flag (column
// `flagColumn`) set and not, named "<kind>, <what the flag says>".
void addCrossedRows(const char *kindColumn, std::initializer_list<const char *> kinds, const char *flagColumn,
                    const char *whenSet, const char *whenNot)
{
    QTest::addColumn<QString>(kindColumn);
    QTest::addColumn<bool>(flagColumn);
    for (const char *kind : kinds) {
        for (const bool flag : {true, false})
            QTest::addRow("%s, %s", kind, flag ? whenSet : whenNot) << QString::fromLatin1(kind) << flag;
    }
}

// What a user's file holds, to see that nothing was written through a link.
const QByteArray usersNotes = "Notes of my own, not the app's.\n";

// Puts `kind` at the mark's path `mark`, as a person, a backup tool or a
// sync tool may: "backup put back" (another, older copy's mark written over
// it, its time set back), "junk", "huge file" (written over it in place),
// "link to a file of the user's" (to `notes`), "pipe", "folder" (one with a
// file in it).
void putAtMark(const QString &mark, const QString &kind, const QString &notes)
{
    const QByteArray path = QFile::encodeName(mark);
    if (kind == u"backup put back" || kind == u"junk" || kind == u"huge file") {
        const QByteArray content = kind == u"backup put back"
            ? QByteArray("0c6b8e1d-4f3a-4e55-9a57-4d7f8b1e2a10 pid 4242\n")
            : kind == u"junk" ? QByteArray("\x01\x02 not a mark at all")
                              : QByteArray(4 << 20, 'x');
        // In place, as `cp` over an existing file writes.
        QFile file(mark);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
        if (kind == u"backup put back")
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30), QFileDevice::FileModificationTime));
        return;
    }
    // The others in one step, as a rename puts them there.
    const QByteArray swap = path + ".swap";
    if (kind == u"link to a file of the user's") {
        QVERIFY(::symlink(QFile::encodeName(notes).constData(), swap.constData()) == 0);
    } else if (kind == u"pipe") {
        QVERIFY(::mkfifo(swap.constData(), 0600) == 0);
    } else {
        QVERIFY(QDir().mkdir(QString::fromLocal8Bit(swap)));
        zidiWriteFile(QString::fromLocal8Bit(swap) + QStringLiteral("/kept.txt"), usersNotes);
        QVERIFY(::renameat2(AT_FDCWD, swap.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) == 0
                || ::rename(swap.constData(), path.constData()) == 0);
        ::unlink(swap.constData());
        return;
    }
    QVERIFY(::rename(swap.constData(), path.constData()) == 0);
}

// The mark at `mark` is a mark left by process `pid`, in a regular file.
bool isMarkOf(const QString &mark, qint64 pid)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(mark).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const QByteArray content = zidiReadFile(mark).trimmed();
    const QByteArray end = QByteArray(" pid ").append(QByteArray::number(pid));
    return content.endsWith(end) && !QUuid::fromString(QLatin1StringView(content.chopped(end.size()))).isNull();
}

// Whether a copy told that another held the lock meanwhile wrote its own
// items (the helper's "own-items") while it still held it, as `expected`,
// and then left the mark beside the lock (it is process `pid`), so that the
// copy whose mark it found learns that another wrote: only then. The items
// are removed, so the rest of the folder can be compared.
bool addedItsOwn(const QString &folder, bool expected, qint64 pid)
{
    const QString own = folder + QStringLiteral("/own-items");
    if (QFileInfo::exists(own) != expected || isMarkOf(folder + u'/' + ZidiInstanceLock::markFileName(), pid) != expected)
        return false;
    return !expected || QFile::remove(own);
}

// After `kind` was at the mark's path and the copy wrote its own: the user's
// file is as it was, and a folder is kept aside with what it held.
void checkNothingWrittenThrough(const QString &mark, const QString &kind, const QString &notes)
{
    QCOMPARE(zidiReadFile(notes), usersNotes);
    if (kind != u"folder")
        return;
    const QStringList aside = QDir(QFileInfo(mark).path())
                                  .entryList({ZidiInstanceLock::markFileName() + QStringLiteral(".unreadable-*")},
                                             QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(zidiReadFile(QFileInfo(mark).path() + u'/' + aside.constFirst() + QStringLiteral("/kept.txt")),
             usersNotes);
}

} // namespace

class tst_ZidiInstanceLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First launch: nothing of the folder exists yet.
    void firstCopyMakesThePrivateFolderAndFile()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("data/ZezuvadEd/VozoZodod"));
        LockCopy first(folder, {QStringLiteral("--hold")});
        QCOMPARE(first.nextLine(), QStringLiteral("held"));
        const QString file = folder + QStringLiteral("/instance.lock");
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QVERIFY(first.end());
        QVERIFY(QFileInfo::exists(file));
    }

    // How a build before lines reads a mark: the UUID's first field is the
    // count when its version is 8. Takings over a mark whose count is the
    // highest but one, in turn: the count reaches the highest and stays
    // there, so such a build never reads a later taking's count as lower
    // than its own, as it would a count wrapped to 0.
    void countStaysAtTheHighestForEarlierBuilds()
    {
        QTemporaryDir folder;
        const QString mark = folder.filePath(ZidiInstanceLock::markFileName());
        zidiWriteFile(mark, "fffffffe-3c1a-8b2d-9e4f-0a1b2c3d4e5f pid 4242\n");
        for (int taking = 0; taking < 2; ++taking) {
            QCOMPARE(once(folder.path()), QStringLiteral("held"));
            const QByteArray line = zidiReadFile(mark).trimmed();
            QVERIFY(ZidiInstanceLock::isMark(line));
            const QUuid uuid = QUuid::fromString(QLatin1StringView(line.first(line.indexOf(' '))));
            QCOMPARE(uuid.data3 >> 12, 8);
            QCOMPARE(uuid.data1, 0xffffffffU);
        }
    }

    // The later copy is told, writes nothing, and the folder is free as soon
    // as the first copy is gone, however it ended: the file it leaves blocks
    // nobody.
    void laterCopyIsRefusedUntilTheFirstEnds_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("quit") << false;
        QTest::newRow("killed") << true;
    }
    void laterCopyIsRefusedUntilTheFirstEnds()
    {
        QFETCH(bool, killed);
        QTemporaryDir folder;
        zidiWriteFile(folder.filePath(QStringLiteral("history.json")), "[]");
        auto first = std::make_unique<LockCopy>(folder.path(), QStringList{QStringLiteral("--hold")});
        QCOMPARE(first->nextLine(), QStringLiteral("held"));
        const QStringList before = folderState(folder.path());

        QCOMPARE(once(folder.path()), QStringLiteral("heldElsewhere"));
        QCOMPARE(folderState(folder.path()), before);

        QVERIFY(killed ? first->kill() : first->end());
        first.reset();
        QCOMPARE(once(folder.path()), QStringLiteral("held"));
    }

    // A child the application starts (a helper, a player) outlives it
    // without keeping the folder.
    void childProcessesDoNotKeepTheLock()
    {
        QTemporaryDir folder;
        LockCopy first(folder.path(), {QStringLiteral("--hold"), QStringLiteral("--child")});
        QCOMPARE(first.nextLine(), QStringLiteral("held"));
        const pid_t child = static_cast<pid_t>(first.nextLine().toLongLong());
        QVERIFY(child > 0);
        QVERIFY(first.kill());
        QCOMPARE(::kill(child, 0), 0);
        const QString third = once(folder.path());
        ::kill(child, SIGKILL);
        QCOMPARE(third, QStringLiteral("held"));
    }

    // Two sessions starting the app at login at the same moment.
    void copiesStartedTogetherLeaveOneHolder()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("VozoZodod"));
        std::vector<std::unique_ptr<LockCopy>> copies;
        for (int i = 0; i < 6; ++i)
            copies.push_back(std::make_unique<LockCopy>(folder, QStringList{QStringLiteral("--hold")}));
        QStringList outcomes;
        for (const auto &copy : copies)
            outcomes << copy->nextLine();
        QCOMPARE(outcomes.count(QStringLiteral("held")), 1);
        QCOMPARE(outcomes.count(QStringLiteral("heldElsewhere")), 5);
    }

    // A read-only folder (a full or read-only disk) that an earlier run used
    // still excludes a second copy; one that never held the lock file cannot
    // be locked, and nothing is made there.
    void readOnlyFolder_data()
    {
        QTest::addColumn<bool>("usedBefore");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("used before") << true << QStringLiteral("held");
        QTest::newRow("never used") << false << QStringLiteral("unavailable");
    }
    void readOnlyFolder()
    {
        QFETCH(bool, usedBefore);
        QFETCH(QString, outcome);
        ZidiSmallDisk disk(1 << 20);
        if (!disk.isValid())
            QSKIP("needs to mount a file system (root)");
        const QString folder = disk.filePath(QStringLiteral("VozoZodod"));
        QVERIFY(QDir().mkpath(folder));
        if (usedBefore)
            QCOMPARE(once(folder), QStringLiteral("held"));
        QVERIFY(disk.makeReadOnly());
        const QStringList before = folderState(folder);

        LockCopy first(folder, {QStringLiteral("--hold")});
        QCOMPARE(first.nextLine(), outcome);
        if (usedBefore)
            QCOMPARE(once(folder), QStringLiteral("heldElsewhere"));
        QCOMPARE(folderState(folder), before);
        QVERIFY(first.end());
        QVERIFY(disk.makeWritable());
    }

    // The lock file removed or replaced while the first copy runs (someone
    // tidying up, a sync tool): the first copy locks what the path names
    // again, whether it sees the folder change or is about to write, so a
    // copy launched afterwards is still refused.
    void lockFileGoneWhileHeld_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("watching");
        QTest::newRow("removed, seen in the folder") << false << true;
        QTest::newRow("replaced, seen in the folder") << true << true;
        QTest::newRow("removed, found before a write") << false << false;
        QTest::newRow("replaced, found before a write") << true << false;
    }
    void lockFileGoneWhileHeld()
    {
        QFETCH(bool, replaced);
        QFETCH(bool, watching);
        QTemporaryDir folder;
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const std::unique_ptr<LockCopy> holder = gatedHolder(folder.path(), watching);
        QVERIFY(holder);
        LockCopy &first = *holder;

        if (replaced)
            replaceFile(file);
        else
            QVERIFY(QFile::remove(file));
        if (watching) {
            QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first.pid(), file), 15000);
        } else {
            first.send("write");
            QCOMPARE(first.nextLine(), QStringLiteral("yes"));
            QVERIFY(holdsFileAtPath(first.pid(), file));
        }
        QCOMPARE(once(folder.path()), QStringLiteral("heldElsewhere"));
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        QVERIFY(first.end());
    }

    // The lock file turned into a link to nothing or a folder while the
    // first copy runs, and not made again: the copy lets go at once (seen in
    // the folder) or before its next write, and writes nothing. Once the
    // trouble is cleared a second copy takes the lock first (the first one
    // held still or between retries); the first copy is told, by the folder
    // changing or by its retry, also when the second has written its lists
    // and ended by then, and writes nothing there after. The same when the
    // second copy's mark cannot be dated against the first's: the mark was
    // removed or junk when the second took the lock (so it found none to
    // count on), or the first copy's count was the highest there is (so the
    // second's would wrap); the first copy's own count is above the lowest
    // (an earlier run took the lock before it), as a count begun anew or
    // wrapped would be below it.
    void lockLostWhileHeld_data()
    {
        QTest::addColumn<ZidiPathTrouble>("trouble");
        QTest::addColumn<bool>("watching");
        QTest::addColumn<bool>("otherEnded");
        QTest::addColumn<QString>("mark");
        for (const auto &[trouble, name] : {std::pair(ZidiPathTrouble::danglingLink, "dangling link"),
                                            std::pair(ZidiPathTrouble::folder, "folder"),
                                            std::pair(ZidiPathTrouble::pipe, "pipe")}) {
            for (const bool watching : {true, false}) {
                for (const bool otherEnded : {false, true}) {
                    QTest::addRow("%s, %s, other copy %s", name,
                                  watching ? "seen in the folder" : "found by the retry",
                                  otherEnded ? "wrote and ended" : "runs")
                        << trouble << watching << otherEnded << QStringLiteral("as it was");
                }
            }
        }
        for (const char *mark : {"removed during the loss", "junk during the loss", "count about to wrap at launch"}) {
            for (const bool watching : {true, false}) {
                QTest::addRow("dangling link, %s, other copy wrote and ended, mark %s",
                              watching ? "seen in the folder" : "found by the retry", mark)
                    << ZidiPathTrouble::danglingLink << watching << true << QString::fromLatin1(mark);
            }
        }
    }
    void lockLostWhileHeld()
    {
        QFETCH(ZidiPathTrouble, trouble);
        QFETCH(bool, watching);
        QFETCH(bool, otherEnded);
        QFETCH(QString, mark);
        QTemporaryDir folder;
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString markFile = folder.filePath(ZidiInstanceLock::markFileName());
        const QString history = folder.filePath(QStringLiteral("history.json"));
        zidiWriteFile(history, "[]");
        QCOMPARE(once(folder.path()), QStringLiteral("held"));
        if (mark == u"count about to wrap at launch")
            zidiWriteFile(markFile, "fffffffe-3c1a-8b2d-9e4f-0a1b2c3d4e5f pid 4242\n");
        const std::unique_ptr<LockCopy> holder = gatedHolder(folder.path(), watching);
        QVERIFY(holder);
        LockCopy &first = *holder;

        QVERIFY(zidiSwapForTrouble(file, trouble));
        if (watching)
            QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first.pid()).isEmpty(), 15000);
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("no"));
        QVERIFY(zidiFlockedFiles(first.pid()).isEmpty());

        // Held still, so that the folder's changes wait for it.
        if (watching)
            QCOMPARE(::kill(pid_t(first.pid()), SIGSTOP), 0);
        if (mark == u"removed during the loss")
            QVERIFY(QFile::remove(markFile));
        else if (mark == u"junk during the loss")
            zidiWriteFile(markFile, "\x01\x02 not a mark at all");
        QVERIFY(QDir(folder.path()).remove(ZidiInstanceLock::fileName())
                || QDir(folder.path()).rmdir(ZidiInstanceLock::fileName()));
        auto other = std::make_unique<LockCopy>(folder.path(), QStringList{QStringLiteral("--hold")});
        QCOMPARE(other->nextLine(), QStringLiteral("held"));
        if (otherEnded) {
            zidiWriteFile(history, "[\"the other copy's\"]");
            QVERIFY(other->end());
            other.reset();
        }
        const QStringList byTheOther = folderState(folder.path(), false);
        // Told that another copy held the lock meanwhile, it still holds it
        // while it adds what it made meanwhile, and only then lets it go;
        // told that another copy holds it, it writes nothing.
        const QString told =
            otherEnded ? QStringLiteral("told: changed meanwhile, added its own") : QStringLiteral("told");
        if (watching) {
            QCOMPARE(::kill(pid_t(first.pid()), SIGCONT), 0);
            QCOMPARE(first.nextLine(), told);
        } else {
            first.send("tick");
            QCOMPARE(first.nextLine(), told);
            QCOMPARE(first.nextLine(), QStringLiteral("ticked"));
        }
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("no"));
        QVERIFY(zidiFlockedFiles(first.pid()).isEmpty());
        QVERIFY(addedItsOwn(folder.path(), otherEnded, first.pid()));
        QCOMPARE(folderState(folder.path(), false), byTheOther);
        if (otherEnded)
            QCOMPARE(once(folder.path()), QStringLiteral("held"));
        QVERIFY(first.end());
    }

    // A lone copy that lost the lock (a dangling link in the lock file's
    // place) while the folder changed for other reasons: its own recording
    // removed, a list touched by a backup tool, a file saved there, the
    // holder's mark tidied away. None of it is another copy's doing: once the
    // trouble is cleared the copy takes the lock back, seen in the folder or
    // by its retry, is not told anything and writes, with a new mark of its
    // own beside the lock.
    void lockTakenBackAfterOtherChanges_data()
    {
        addCrossedRows("change", {"own recording removed", "list touched", "file saved there", "mark removed"},
                       "watching", "seen in the folder", "found by the retry");
    }
    void lockTakenBackAfterOtherChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, watching);
        QTemporaryDir folder;
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString mark = folder.filePath(ZidiInstanceLock::markFileName());
        const QString history = folder.filePath(QStringLiteral("history.json"));
        const QString recording = folder.filePath(QStringLiteral("recordings/dictation-1.wav"));
        zidiWriteFile(history, "[]");
        zidiWriteFile(recording, "RIFF");
        const std::unique_ptr<LockCopy> holder = gatedHolder(folder.path(), watching);
        QVERIFY(holder);
        LockCopy &first = *holder;
        const QByteArray ownMark = zidiReadFile(mark).trimmed();
        QVERIFY(isMarkOf(mark, first.pid()));

        QVERIFY(zidiSwapForTrouble(file, ZidiPathTrouble::danglingLink));
        if (watching)
            QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first.pid()).isEmpty(), 15000);
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("no"));
        if (change == u"own recording removed") {
            QVERIFY(QFile::remove(recording));
        } else if (change == u"list touched") {
            QFile list(history);
            QVERIFY(list.open(QIODevice::ReadWrite));
            QVERIFY(list.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        } else if (change == u"file saved there") {
            zidiWriteFile(folder.filePath(QStringLiteral("meeting-export.md")), "# Notes");
        } else {
            QVERIFY(QFile::remove(mark));
        }
        QVERIFY(QFile::remove(file));
        if (watching) {
            QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first.pid(), file), 15000);
        } else {
            first.send("tick");
            QCOMPARE(first.nextLine(), QStringLiteral("ticked"));
            QVERIFY(holdsFileAtPath(first.pid(), file));
        }
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        QVERIFY(isMarkOf(mark, first.pid()));
        QVERIFY(zidiReadFile(mark).trimmed() != ownMark);
        QCOMPARE(once(folder.path()), QStringLiteral("heldElsewhere"));
        QVERIFY(first.end());
    }

    // Another copy held the lock before this one launched without it, lost
    // it, took it again while this copy was away (held still, or between its
    // retries), stored its lists and ended. The mark this copy noted at
    // launch was that copy's, but it took the lock again since: this copy is
    // told and adds only what it made, rather than writing its old lists
    // over the other's. The same when the mark the other copy left is gone
    // or junk by then: nothing says that no copy wrote since the mark this
    // copy noted.
    void copyAwayForAnotherHoldIsTold_data()
    {
        addCrossedRows("mark", {"left", "removed", "junk"}, "atAWrite", "found at a write", "found by the retry");
    }
    void copyAwayForAnotherHoldIsTold()
    {
        QFETCH(QString, mark);
        QFETCH(bool, atAWrite);
        QTemporaryDir folder;
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString history = folder.filePath(QStringLiteral("history.json"));
        zidiWriteFile(history, "[]");
        std::unique_ptr<LockCopy> first = gatedHolder(folder.path(), true);
        QVERIFY(first);
        QVERIFY(zidiSwapForTrouble(file, ZidiPathTrouble::danglingLink));
        QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first->pid()).isEmpty(), 15000);

        LockCopy second(folder.path(), {QStringLiteral("--gate")});
        QCOMPARE(second.nextLine(), QStringLiteral("unavailable"));
        second.send("write");
        QCOMPARE(second.nextLine(), QStringLiteral("no"));

        QVERIFY(QFile::remove(file));
        QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first->pid(), file), 15000);
        first->send("write");
        QCOMPARE(first->nextLine(), QStringLiteral("yes"));
        zidiWriteFile(history, "[\"the first copy's\"]");
        QVERIFY(first->end());
        first.reset();
        const QString markFile = folder.filePath(ZidiInstanceLock::markFileName());
        if (mark == u"removed")
            QVERIFY(QFile::remove(markFile));
        else if (mark == u"junk")
            zidiWriteFile(markFile, "\x01\x02 not a mark at all");
        const QStringList byTheFirst = folderState(folder.path(), false);

        if (atAWrite) {
            second.send("write");
            QCOMPARE(second.nextLine(), QStringLiteral("told: changed meanwhile, added its own"));
            QCOMPARE(second.nextLine(), QStringLiteral("no"));
        } else {
            second.send("tick");
            QCOMPARE(second.nextLine(), QStringLiteral("told: changed meanwhile, added its own"));
            QCOMPARE(second.nextLine(), QStringLiteral("ticked"));
        }
        second.send("write");
        QCOMPARE(second.nextLine(), QStringLiteral("no"));
        QVERIFY(addedItsOwn(folder.path(), true, second.pid()));
        QCOMPARE(folderState(folder.path(), false), byTheFirst);
        QVERIFY(second.end());
    }

    // Two copies take the lock by turns, each while the other lacks it: the
    // first holds it, loses it (a dangling link in the lock file's place),
    // the second launches without it, the first takes it back and writes,
    // loses it again and is held still while the second takes it. The
    // second finds the first's newer mark, adds its own items and lets go:
    // its mark is beside the lock then, so the first, running again, is
    // told in turn and adds its own items to the second's rather than
    // writing its lists over them. A second copy that had nothing to add
    // wrote nothing: the first's mark stays, and the first writes on, told
    // nothing.
    void copyThatAddsItsOwnLeavesItsMark_data()
    {
        QTest::addColumn<bool>("secondAdds");
        QTest::newRow("the second copy adds its own items") << true;
        QTest::newRow("the second copy has nothing to add") << false;
    }
    void copyThatAddsItsOwnLeavesItsMark()
    {
        QFETCH(bool, secondAdds);
        QTemporaryDir folder;
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString mark = folder.filePath(ZidiInstanceLock::markFileName());
        const QString history = folder.filePath(QStringLiteral("history.json"));
        zidiWriteFile(history, "[]");
        const std::unique_ptr<LockCopy> holder = gatedHolder(folder.path(), true);
        QVERIFY(holder);
        LockCopy &first = *holder;
        QVERIFY(zidiSwapForTrouble(file, ZidiPathTrouble::danglingLink));
        QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first.pid()).isEmpty(), 15000);

        QStringList options{QStringLiteral("--gate")};
        if (!secondAdds)
            options << QStringLiteral("--nothing-own");
        LockCopy second(folder.path(), options);
        QCOMPARE(second.nextLine(), QStringLiteral("unavailable"));
        second.send("write");
        QCOMPARE(second.nextLine(), QStringLiteral("no"));

        QVERIFY(QFile::remove(file));
        QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first.pid(), file), 15000);
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        zidiWriteFile(history, "[\"the first copy's\"]");
        QVERIFY(zidiSwapForTrouble(file, ZidiPathTrouble::danglingLink));
        QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first.pid()).isEmpty(), 15000);

        // Held still, so that the folder's changes wait for it.
        QCOMPARE(::kill(pid_t(first.pid()), SIGSTOP), 0);
        QVERIFY(QFile::remove(file));
        second.send("write");
        QCOMPARE(second.nextLine(), secondAdds ? QStringLiteral("told: changed meanwhile, added its own")
                                               : QStringLiteral("told: changed meanwhile"));
        QCOMPARE(second.nextLine(), QStringLiteral("no"));
        QVERIFY(addedItsOwn(folder.path(), secondAdds, second.pid()));
        QVERIFY(secondAdds || isMarkOf(mark, first.pid()));
        const QStringList bySecond = folderState(folder.path(), false);

        QCOMPARE(::kill(pid_t(first.pid()), SIGCONT), 0);
        if (secondAdds) {
            QCOMPARE(first.nextLine(), QStringLiteral("told: changed meanwhile, added its own"));
            first.send("write");
            QCOMPARE(first.nextLine(), QStringLiteral("no"));
            QVERIFY(addedItsOwn(folder.path(), true, first.pid()));
            QCOMPARE(folderState(folder.path(), false), bySecond);
            QCOMPARE(once(folder.path()), QStringLiteral("held"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first.pid(), file), 15000);
            first.send("write");
            QCOMPARE(first.nextLine(), QStringLiteral("yes"));
            QVERIFY(isMarkOf(mark, first.pid()));
        }
        QVERIFY(second.end());
        QVERIFY(first.end());
    }

    // A backup of the data folder put back while a lone copy runs, with a
    // mark older than the copy's own: its lock file made anew with it (as
    // `tar -x` does, the copy held still meanwhile so that it finds both at
    // once) or put back while the lock is lost (a dangling link in its
    // place). The mark is the one the copy found at launch (left by an
    // earlier run, or by a build before the taking count), or that of a run
    // before that one, which this copy never saw. None of it is another
    // copy: the copy takes the lock, is told nothing and writes on with its
    // own mark. A mark of a build before the count that it never saw cannot
    // be told from another copy's, and is taken as one.
    void olderMarkPutBackIsNoOtherCopy_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<bool>("lockFileAnew");
        QTest::addColumn<bool>("toldAnotherCopy");
        for (const char *older : {"the mark found at launch", "an earlier build's mark found at launch",
                                  "a mark of a run before, never seen"}) {
            for (const bool anew : {true, false}) {
                QTest::addRow("%s, %s", older, anew ? "lock file made anew" : "put back during a loss")
                    << QString::fromLatin1(older) << anew << false;
            }
        }
        QTest::newRow("an earlier build's mark never seen, lock file made anew")
            << QStringLiteral("an earlier build's mark, never seen") << true << true;
    }
    void olderMarkPutBackIsNoOtherCopy()
    {
        QFETCH(QString, older);
        QFETCH(bool, lockFileAnew);
        QFETCH(bool, toldAnotherCopy);
        QTemporaryDir folder;
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString mark = folder.filePath(ZidiInstanceLock::markFileName());
        zidiWriteFile(folder.filePath(QStringLiteral("history.json")), "[]");
        const QByteArray earlierBuilds = "0c6b8e1d-4f3a-4e55-9a57-4d7f8b1e2a10 pid 4242";
        // Earlier runs, each of which took the lock and ended.
        QList<QByteArray> earlier;
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(once(folder.path()), QStringLiteral("held"));
            earlier << zidiReadFile(mark).trimmed();
        }
        if (older == u"an earlier build's mark found at launch")
            zidiWriteFile(mark, earlierBuilds + '\n');
        const QByteArray putBack = older == u"the mark found at launch" ? earlier.constLast()
            : older == u"a mark of a run before, never seen"            ? earlier.constFirst()
                                                                        : earlierBuilds;
        const std::unique_ptr<LockCopy> holder = gatedHolder(folder.path(), true);
        QVERIFY(holder);
        LockCopy &first = *holder;
        QVERIFY(isMarkOf(mark, first.pid()));

        // Unlinked and made anew, as an archive is extracted.
        const auto restoreMark = [&mark, &putBack] {
            zidiWriteFile(mark + QStringLiteral(".restored"), putBack + '\n');
            QVERIFY(::rename(QFile::encodeName(mark + QStringLiteral(".restored")).constData(),
                             QFile::encodeName(mark).constData())
                    == 0);
        };
        if (lockFileAnew) {
            QCOMPARE(::kill(pid_t(first.pid()), SIGSTOP), 0);
            replaceFile(file);
            restoreMark();
            QCOMPARE(::kill(pid_t(first.pid()), SIGCONT), 0);
        } else {
            QVERIFY(zidiSwapForTrouble(file, ZidiPathTrouble::danglingLink));
            QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first.pid()).isEmpty(), 15000);
            restoreMark();
            QVERIFY(QFile::remove(file));
        }
        if (toldAnotherCopy) {
            QCOMPARE(first.nextLine(), QStringLiteral("told: changed meanwhile, added its own"));
            QVERIFY(first.end());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first.pid(), file), 15000);
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        QVERIFY(isMarkOf(mark, first.pid()));
        QCOMPARE(once(folder.path()), QStringLiteral("heldElsewhere"));
        QVERIFY(first.end());
    }

    // A copy that took the lock three times (lost it twice); while it lacks
    // it, a backup puts back its first mark, and another copy takes the
    // lock, counting on from that mark, writes and ends. Its count is below
    // the first copy's, but the first knows its own mark of that count: the
    // other's is no older data, and the first is told and adds its own
    // items rather than writing its lists over the other's.
    void markCountedOnFromOnePutBackIsAnotherCopy()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString mark = folder.filePath(ZidiInstanceLock::markFileName());
        const QString history = folder.filePath(QStringLiteral("history.json"));
        zidiWriteFile(history, "[]");
        const std::unique_ptr<LockCopy> holder = gatedHolder(folder.path(), true);
        QVERIFY(holder);
        LockCopy &first = *holder;
        const QByteArray firstMark = zidiReadFile(mark);
        for (int loss = 0; loss < 3; ++loss) {
            QVERIFY(zidiSwapForTrouble(file, ZidiPathTrouble::danglingLink));
            QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first.pid()).isEmpty(), 15000);
            if (loss == 2)
                break;
            QVERIFY(QFile::remove(file));
            QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first.pid(), file), 15000);
            first.send("write");
            QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        }

        // Held still, so that the folder's changes wait for it.
        QCOMPARE(::kill(pid_t(first.pid()), SIGSTOP), 0);
        zidiWriteFile(mark + QStringLiteral(".restored"), firstMark);
        QVERIFY(::rename(QFile::encodeName(mark + QStringLiteral(".restored")).constData(),
                         QFile::encodeName(mark).constData())
                == 0);
        QVERIFY(QFile::remove(file));
        LockCopy other(folder.path(), {QStringLiteral("--hold")});
        QCOMPARE(other.nextLine(), QStringLiteral("held"));
        zidiWriteFile(history, "[\"the other copy's\"]");
        QVERIFY(other.end());
        const QStringList byTheOther = folderState(folder.path(), false);

        QCOMPARE(::kill(pid_t(first.pid()), SIGCONT), 0);
        QCOMPARE(first.nextLine(), QStringLiteral("told: changed meanwhile, added its own"));
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("no"));
        QVERIFY(addedItsOwn(folder.path(), true, first.pid()));
        QCOMPARE(folderState(folder.path(), false), byTheOther);
        QVERIFY(first.end());
    }

    // The mark changed while the copy holds the lock (a backup put back,
    // junk, something else in its place) or while it lacks it (all but a
    // backup: another copy's mark then says another copy held it): no other
    // copy held the folder. The copy writes its own mark again without
    // following a link or waiting on a pipe, and once it lost the lock and
    // took it back, it writes on, told nothing.
    void markChangedIsNoOtherCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("duringALoss");
        for (const char *kind :
             {"backup put back", "junk", "huge file", "link to a file of the user's", "pipe", "folder"}) {
            QTest::addRow("%s, while held", kind) << QString::fromLatin1(kind) << false;
            if (qstrcmp(kind, "backup put back") != 0)
                QTest::addRow("%s, during a loss", kind) << QString::fromLatin1(kind) << true;
        }
    }
    void markChangedIsNoOtherCopy()
    {
        QFETCH(QString, kind);
        QFETCH(bool, duringALoss);
        QTemporaryDir folder;
        QTemporaryDir home;
        const QString notes = home.filePath(QStringLiteral("notes.txt"));
        zidiWriteFile(notes, usersNotes);
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString mark = folder.filePath(ZidiInstanceLock::markFileName());
        zidiWriteFile(folder.filePath(QStringLiteral("history.json")), "[]");
        const std::unique_ptr<LockCopy> holder = gatedHolder(folder.path(), true);
        QVERIFY(holder);
        LockCopy &first = *holder;
        QVERIFY(isMarkOf(mark, first.pid()));

        if (!duringALoss) {
            putAtMark(mark, kind, notes);
            // Seen as it happens, with no write of the copy's own.
            QTRY_VERIFY_WITH_TIMEOUT(isMarkOf(mark, first.pid()), 15000);
        }
        QVERIFY(zidiSwapForTrouble(file, ZidiPathTrouble::danglingLink));
        QTRY_VERIFY_WITH_TIMEOUT(zidiFlockedFiles(first.pid()).isEmpty(), 15000);
        if (duringALoss)
            putAtMark(mark, kind, notes);
        QVERIFY(QFile::remove(file));
        QTRY_VERIFY_WITH_TIMEOUT(holdsFileAtPath(first.pid(), file), 15000);
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        QVERIFY(isMarkOf(mark, first.pid()));
        checkNothingWrittenThrough(mark, kind, notes);
        QCOMPARE(once(folder.path()), QStringLiteral("heldElsewhere"));
        QVERIFY(first.end());
    }

    // Something other than a mark at the mark's path when a copy launches,
    // with the lock free or not yet to be had (a dangling link in the lock
    // file's place, then removed): the copy goes on at once, nothing is
    // written through a link, and once it holds the lock it writes, told
    // nothing, with its own mark in place.
    void somethingElseAtTheMarkAtLaunch_data()
    {
        addCrossedRows("kind", {"junk", "huge file", "link to a file of the user's", "pipe", "folder"}, "lockFree",
                       "lock free", "lock file a dangling link");
    }
    void somethingElseAtTheMarkAtLaunch()
    {
        QFETCH(QString, kind);
        QFETCH(bool, lockFree);
        QTemporaryDir folder;
        QTemporaryDir home;
        const QString notes = home.filePath(QStringLiteral("notes.txt"));
        zidiWriteFile(notes, usersNotes);
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        const QString mark = folder.filePath(ZidiInstanceLock::markFileName());
        zidiWriteFile(folder.filePath(QStringLiteral("history.json")), "[]");
        zidiWriteFile(mark, QByteArray());
        putAtMark(mark, kind, notes);
        if (!lockFree)
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone")), file));

        LockCopy first(folder.path(), {QStringLiteral("--gate")});
        QCOMPARE(first.nextLine(), lockFree ? QStringLiteral("held") : QStringLiteral("unavailable"));
        first.send("write");
        if (!lockFree) {
            QCOMPARE(first.nextLine(), QStringLiteral("no"));
            QVERIFY(QFile::remove(file));
            first.send("write");
        }
        QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        QVERIFY(isMarkOf(mark, first.pid()));
        checkNothingWrittenThrough(mark, kind, notes);
        QCOMPARE(once(folder.path()), QStringLiteral("heldElsewhere"));
        QVERIFY(first.end());
    }

    // Something other than a file of ours in the lock file's place at
    // launch: the lock cannot be taken, and the copy says so at once rather
    // than waiting on a pipe; nothing is written through a link. Once it is
    // gone the copy takes the lock at its next write.
    void somethingElseAtTheLockFileAtLaunch_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << QStringLiteral("pipe");
        QTest::newRow("link to a file of the user's") << QStringLiteral("link to a file of the user's");
        QTest::newRow("folder") << QStringLiteral("folder");
    }
    void somethingElseAtTheLockFileAtLaunch()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        QTemporaryDir home;
        const QString notes = home.filePath(QStringLiteral("notes.txt"));
        zidiWriteFile(notes, usersNotes);
        const QString file = folder.filePath(ZidiInstanceLock::fileName());
        zidiWriteFile(file, QByteArray());
        putAtMark(file, kind, notes);

        LockCopy first(folder.path(), {QStringLiteral("--gate")});
        QCOMPARE(first.nextLine(), QStringLiteral("unavailable"));
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("no"));
        QCOMPARE(zidiReadFile(notes), usersNotes);
        QVERIFY(kind == u"folder" ? QDir(file).removeRecursively() : QFile::remove(file));
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("yes"));
        QVERIFY(holdsFileAtPath(first.pid(), file));
        QCOMPARE(zidiReadFile(notes), usersNotes);
        QVERIFY(first.end());
    }

    // Two copies that could not take the lock at launch (a read-only folder,
    // a dangling link in the lock file's place), once the trouble is gone:
    // the first to write takes the lock and writes on; the other is told,
    // while the first runs or after it stored its lists and ended, and
    // writes nothing then or later.
    void copiesWithoutTheLockLeaveOneWriter_data()
    {
        addCrossedRows("trouble", {"read-only", "dangling link"}, "firstEnded", "the first copy wrote and ended",
                       "the first copy runs");
    }
    void copiesWithoutTheLockLeaveOneWriter()
    {
        QFETCH(QString, trouble);
        QFETCH(bool, firstEnded);
        TroubledFolder troubled(trouble);
        if (!troubled.mounted())
            QSKIP("needs to mount a file system (root)");
        QVERIFY(!troubled.folder.isEmpty());
        ZidiSmallDisk &disk = troubled.disk;
        const QString folder = troubled.folder;
        const QString &file = troubled.lockFile;

        auto first = std::make_unique<LockCopy>(folder, QStringList{QStringLiteral("--gate")});
        QCOMPARE(first->nextLine(), QStringLiteral("unavailable"));
        LockCopy second(folder, {QStringLiteral("--gate")});
        QCOMPARE(second.nextLine(), QStringLiteral("unavailable"));
        for (LockCopy *copy : {first.get(), &second}) {
            copy->send("write");
            QCOMPARE(copy->nextLine(), QStringLiteral("no"));
        }

        if (trouble == u"read-only")
            QVERIFY(disk.makeWritable());
        else
            QVERIFY(QFile::remove(file));
        first->send("write");
        QCOMPARE(first->nextLine(), QStringLiteral("yes"));
        QVERIFY(holdsFileAtPath(first->pid(), file));
        if (firstEnded) {
            zidiWriteFile(folder + QStringLiteral("/history.json"), "[\"the first copy's\"]");
            QVERIFY(first->end());
            first.reset();
        }
        const QStringList byTheFirst = folderState(folder, false);
        second.send("write");
        QCOMPARE(second.nextLine(),
                 firstEnded ? QStringLiteral("told: changed meanwhile, added its own") : QStringLiteral("told"));
        QCOMPARE(second.nextLine(), QStringLiteral("no"));
        if (first) {
            first->send("write");
            QCOMPARE(first->nextLine(), QStringLiteral("yes"));
            QVERIFY(first->end());
        }
        second.send("write");
        QCOMPARE(second.nextLine(), QStringLiteral("no"));
        QVERIFY(addedItsOwn(folder, firstEnded, second.pid()));
        QCOMPARE(folderState(folder, false), byTheFirst);
        QVERIFY(second.end());
    }

    // A launching copy whose file was replaced between its open and its
    // lock holds a file nobody else will open: it locks the new one instead.
    void fileReplacedBetweenOpenAndLock()
    {
        QTemporaryDir folder;
        LockCopy first(folder.path(), {QStringLiteral("--hold"), QStringLiteral("--replace-after-open")});
        QCOMPARE(first.nextLine(), QStringLiteral("held"));
        QVERIFY(holdsFileAtPath(first.pid(), folder.filePath(ZidiInstanceLock::fileName())));
        QCOMPARE(once(folder.path()), QStringLiteral("heldElsewhere"));
        QVERIFY(first.end());
    }

    // A copy that could not take the lock at launch writes nothing in the
    // folder and asks again at each write: once the trouble is gone it takes
    // the lock and writes; when another copy took it first, it is told and
    // writes nothing, also after the other one ended.
    void gateWaitsForTheLock_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("otherCopyFirst");
        // Else found at the gate's next write.
        QTest::addColumn<bool>("foundWithoutAWrite");
        QTest::newRow("dangling link, then free") << QStringLiteral("dangling link") << false << false;
        QTest::newRow("folder in its place, then free") << QStringLiteral("folder") << false << false;
        QTest::newRow("dangling link, then taken by another copy") << QStringLiteral("dangling link") << true << false;
        QTest::newRow("read-only folder, then free") << QStringLiteral("read-only") << false << false;
        QTest::newRow("read-only folder, then taken by another copy") << QStringLiteral("read-only") << true << false;
        // This copy has nothing to save while the other runs: it still finds
        // the other before the other writes and quits.
        QTest::newRow("dangling link, taken by another copy, found between writes")
            << QStringLiteral("dangling link") << true << true;
        QTest::newRow("free, found between writes") << QStringLiteral("dangling link") << false << true;
    }
    void gateWaitsForTheLock()
    {
        QFETCH(QString, trouble);
        QFETCH(bool, otherCopyFirst);
        QFETCH(bool, foundWithoutAWrite);
        TroubledFolder troubled(trouble);
        if (!troubled.mounted())
            QSKIP("needs to mount a file system (root)");
        QVERIFY(!troubled.folder.isEmpty());
        ZidiSmallDisk &disk = troubled.disk;
        const QString folder = troubled.folder;
        const QString &file = troubled.lockFile;
        const QStringList before = folderState(folder);

        LockCopy first(folder, {QStringLiteral("--gate")});
        QCOMPARE(first.nextLine(), QStringLiteral("unavailable"));
        first.send("write");
        QCOMPARE(first.nextLine(), QStringLiteral("no"));
        QCOMPARE(folderState(folder), before);

        if (trouble == u"read-only")
            QVERIFY(disk.makeWritable());
        else
            QVERIFY(QDir(folder).remove(ZidiInstanceLock::fileName())
                    || QDir(folder).rmdir(ZidiInstanceLock::fileName()));
        if (otherCopyFirst) {
            auto other = std::make_unique<LockCopy>(folder, QStringList{QStringLiteral("--hold")});
            QCOMPARE(other->nextLine(), QStringLiteral("held"));
            if (foundWithoutAWrite) {
                first.send("tick");
                QCOMPARE(first.nextLine(), QStringLiteral("told"));
                QCOMPARE(first.nextLine(), QStringLiteral("ticked"));
                first.send("write");
            } else {
                first.send("write");
                QCOMPARE(first.nextLine(), QStringLiteral("told"));
            }
            QCOMPARE(first.nextLine(), QStringLiteral("no"));
            QVERIFY(other->end());
            other.reset();
            first.send("write");
            QCOMPARE(first.nextLine(), QStringLiteral("no"));
            QVERIFY(!holdsFileAtPath(first.pid(), file));
        } else {
            if (foundWithoutAWrite) {
                first.send("tick");
                QCOMPARE(first.nextLine(), QStringLiteral("ticked"));
                QVERIFY(holdsFileAtPath(first.pid(), file));
            }
            first.send("write");
            QCOMPARE(first.nextLine(), QStringLiteral("yes"));
            QVERIFY(holdsFileAtPath(first.pid(), file));
            QCOMPARE(once(folder), QStringLiteral("heldElsewhere"));
        }
        QVERIFY(first.end());
    }
};

QTEST_GUILESS_MAIN(tst_ZidiInstanceLock)
#include "tst_ZidiInstanceLock.moc"
