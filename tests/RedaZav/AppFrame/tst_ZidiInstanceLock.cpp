// The data folder's lock between real processes: copies of the helper take
// it as the application's main() does.
#include "RedaZav/AppFrame/ZidiInstanceLock.h"

#include "tests/support/ZidiSmallDisk.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

#include <sys/stat.h>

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
// looked leaves all of it as it was.
QStringList folderState(const QString &folder)
{
    QStringList state;
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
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
};

QTEST_GUILESS_MAIN(tst_ZidiInstanceLock)
#include "tst_ZidiInstanceLock.moc"
