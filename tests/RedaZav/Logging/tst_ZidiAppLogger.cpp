#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/AppFrame/ZidiDataFolderGate.h"
#include "RedaZav/AppFrame/ZidiInstanceLock.h"
#include "RedaZav/Process/ZidiBinaryLocator.h"

#include "tests/support/ZidiFakeClock.h"
#include "tests/support/ZidiSmallDisk.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

ZidiAppLogger::VersionProvider fixedVersion(const QString &version = QStringLiteral("2.3.4"),
                                            const QString &build = QStringLiteral("77"))
{
    return [version, build] { return ZidiAppVersion{version, build}; };
}

QByteArray entryLine(const QString &message)
{
    return ZidiLogEntry{QStringLiteral("9C6B2E1A-0000-4000-8000-000000000001"),
                        QStringLiteral("2026-12-01T10:00:00.000Z"),
                        ZidiLogLevel::Info,
                        QStringLiteral("test"),
                        message,
                        QStringLiteral("1.0.0"),
                        QStringLiteral("1")}
        .toJsonLine();
}

QStringList messagesOf(const QList<ZidiLogEntry> &entries)
{
    QStringList messages;
    for (const ZidiLogEntry &entry : entries)
        messages << entry.message;
    return messages;
}

// Stands in for the desktop's file manager on the test session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList calls;

public Q_SLOTS:
    void ShowFolders(const QStringList &uris, const QString &)
    {
        calls << QStringLiteral("ShowFolders ") + uris.join(u',');
    }
    void ShowItems(const QStringList &uris, const QString &)
    {
        calls << QStringLiteral("ShowItems ") + uris.join(u',');
    }
};

} // namespace

class tst_ZidiAppLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void redaction_data();
    void redaction();
    void lineFormatAndPlaces();
    void limitsAreRaised();
    void rotation_data();
    void rotation();
    void readBack_data();
    void readBack();
    void selectionByLimitAndLevel();
    void tornLastLineDoesNotSwallowNext();
    void plainTextExport();
    void clearRemovesEveryFile();
    void writeFailureLeavesLoggerUsable();
    void fullDiskLeavesWholeLines();
    void concurrentWritersNeverTearLines();
    void twoWritersOnOneFileLoseNothing();
    void deletedFolderIsRecreated();
    void linesWaitForTheFoldersLock_data();
    void linesWaitForTheFoldersLock();
    void sharedRegistry();
    void revealShowsFileOrFolder();
    void revealWithoutFileManagerOpensTheFolder();

private:
    // The messages that reached the journal since the last call.
    QStringList mirroredLines();

    static constexpr const char *journalSocket = "/run/systemd/journal/socket";
    // This test's own journal socket; -1 where it could not be made.
    int m_journal = -1;
};

void tst_ZidiAppLogger::initTestCase()
{
    // A journal of this test's own, so the mirror can be read back: a socket
    // where the journal's would be, in a mount namespace of this thread
    // alone, which nothing else sees and nothing outlives. The logger picks
    // its mirror on its first line, so this comes first. Where this process
    // may not mount (not root), the mirror goes unchecked.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0
        || !QDir().mkpath(QStringLiteral("/run/systemd/journal")))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, journalSocket);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    m_journal = fd;
}

void tst_ZidiAppLogger::init()
{
    // Only the redaction cases read the journal back. Nobody reads it during
    // the others, and the sender would block once the socket's queue is
    // full: the mirror's lines go nowhere from here on.
    if (qstrcmp(QTest::currentTestFunction(), "redaction") != 0)
        cleanupTestCase();
}

void tst_ZidiAppLogger::cleanupTestCase()
{
    if (m_journal < 0)
        return;
    ::close(std::exchange(m_journal, -1));
    ::unlink(journalSocket);
}

QStringList tst_ZidiAppLogger::mirroredLines()
{
    QStringList lines;
    char buffer[8192];
    for (ssize_t got; m_journal >= 0 && (got = ::recv(m_journal, buffer, sizeof buffer, 0)) > 0;) {
        // One line a field; the message is the MESSAGE field.
        for (const QByteArray &field : QByteArray(buffer, got).split('\n')) {
            if (field.startsWith("MESSAGE="))
                lines << QString::fromUtf8(field.mid(8));
        }
    }
    return lines;
}

void tst_ZidiAppLogger::redaction_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bearer token") << "Authorization: Bearer abcdEFGH1234.x_y-z done"
                                  << "Authorization: Bearer [REDACTED] done";
    QTest::newRow("bearer any case") << "bEaReR\tabcdefgh" << "bEaReR\t[REDACTED]";
    QTest::newRow("bearer too short") << "Bearer abc1234" << "Bearer abc1234";
    QTest::newRow("sk key alone") << "key sk-abcdefghij0123 used" << "key [REDACTED_KEY] used";
    QTest::newRow("sk key too short") << "sk-abcdefghi" << "sk-abcdefghi";
    QTest::newRow("google key") << "AIzaSyA1234567890abcdefXYZ" << "[REDACTED_KEY]";
    QTest::newRow("sk key as api_key value") << "api_key=sk-abcdefghij0123" << "api_key=[REDACTED]";
    QTest::newRow("password value ends at comma") << "password=hunter2, user=bob" << "password=[REDACTED], user=bob";
    QTest::newRow("value ends at semicolon; quoted value") << "TOKEN : abc;x secret='s3'" << "TOKEN : [REDACTED];x secret='[REDACTED]'";
    QTest::newRow("bearer in base64") << "Authorization: Bearer abc+def/ghijklmnopqrstu== sent"
                                      << "Authorization: Bearer [REDACTED] sent";
    QTest::newRow("basic credentials") << "Authorization: Basic dXNlcjpodW50ZXIy" << "Authorization: Basic [REDACTED]";
    QTest::newRow("basic in a header map") << R"({"authorization": "Basic dXNlcjpodW50ZXIy"})"
                                           << R"({"authorization": "Basic [REDACTED]"})";
    QTest::newRow("basic in prose stays") << "basic settings restored" << "basic settings restored";
    QTest::newRow("single-quoted password with space") << "password: 'hunter2 and more' ok"
                                                       << "password: '[REDACTED]' ok";
    QTest::newRow("Python dict") << "{'api_key': 'k1+/=', 'password': 'hunter2', 'user': 'bob'}"
                                 << "{'api_key': '[REDACTED]', 'password': '[REDACTED]', 'user': 'bob'}";
    QTest::newRow("JSON inside a JSON string")
        << R"({"body": "{\"access_token\": \"eyJhb+/=\", \"expires_in\": 3600}"})"
        << R"({"body": "{\"access_token\": \"[REDACTED]\", \"expires_in\": 3600}"})";
    QTest::newRow("key query parameter") << "GET /v1/models?key=xyzSECRET&alt=json"
                                         << "GET /v1/models?key=[REDACTED]";
    QTest::newRow("key as a word stays") << "hotkey=Super+Alt+V key pressed" << "hotkey=Super+Alt+V key pressed";
    QTest::newRow("sk key after underscore") << "OPENAI_sk-abcdefghij0123" << "OPENAI_[REDACTED_KEY]";
    QTest::newRow("api-key spellings") << "apikey=1 API-KEY: 2" << "apikey=[REDACTED] API-KEY: [REDACTED]";
    QTest::newRow("query string") << "GET /cb?access_token=xyz&state=1" << "GET /cb?access_token=[REDACTED]";
    QTest::newRow("JSON member") << R"({"access_token": "eyJhbGciOi.abc", "expires_in": 3600})"
                                 << R"({"access_token": "[REDACTED]", "expires_in": 3600})";
    QTest::newRow("JSON members compact") << R"({"apiKey":"k1","client_secret":"c\"2","name":"x"})"
                                          << R"({"apiKey":"[REDACTED]","client_secret":"[REDACTED]","name":"x"})";
    QTest::newRow("JSON value cut off") << R"(body: {"refresh_token": "abc)" << R"(body: {"refresh_token": "[REDACTED])";
    QTest::newRow("JSON bearer header") << R"({"Authorization":"Bearer abcdefgh12"})"
                                        << R"({"Authorization":"Bearer [REDACTED]"})";
    QTest::newRow("nothing secret") << "Saved 3 items to /tmp/a b" << "Saved 3 items to /tmp/a b";
}

// What reaches the file is what redactSecrets gives, and the secret bytes
// never touch the disk.
void tst_ZidiAppLogger::redaction()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);

    QCOMPARE(ZidiAppLogger::redactSecrets(message), expected);

    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("Redact"), {}, ZidiAppLogger::defaultMaxFileBytes, 5, fixedVersion());
    logger.warn(message, QStringLiteral("test"));
    const QList<ZidiLogEntry> entries = logger.recentEntries(1);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().message, expected);
    static const QRegularExpression secret(
        QStringLiteral("hunter2|abcdEFGH|sk-abc|AIzaSy|eyJhb|k1|xyz|abc\\+def|dXNlcjpo"));
    if (message != expected)
        QVERIFY(!QString::fromUtf8(zidiReadFile(logger.currentLogFilePath())).contains(secret));

    // The journal receives the same masked text.
    if (m_journal >= 0) {
        const QStringList mirrored = mirroredLines();
        QVERIFY2(mirrored.size() == 1 && mirrored.first().endsWith(QStringLiteral("[test] ") + expected),
                 qPrintable(mirrored.join(u'\n')));
        QVERIFY(!mirrored.first().contains(secret) || message == expected);
    }
}

void tst_ZidiAppLogger::lineFormatAndPlaces()
{
    ZidiTestEnvironment environment;
    int calls = 0;
    ZidiAppLogger logger(QStringLiteral("My Notes App"), {}, ZidiAppLogger::defaultMaxFileBytes, 5, [&calls] {
        ++calls;
        return ZidiAppVersion{QStringLiteral("1.2.%1").arg(calls), QStringLiteral("40")};
    });
    const QString folder = environment.dataHome() + QStringLiteral("/ZezuvadEd/My Notes App/logs");
    QCOMPARE(logger.logDirectoryPath(), folder);
    QCOMPARE(logger.currentLogFilePath(), folder + QStringLiteral("/my-notes-app.log"));
    QCOMPARE(logger.journalIdentifier(), QStringLiteral("com.zezuvaded.my-notes-app"));
    QVERIFY2(!QFileInfo::exists(folder), "creating a logger touches no file");

    logger.info(QStringLiteral("saved to /tmp/x \"quoted\" ünï"), QStringLiteral("storage"));
    logger.error(QStringLiteral("second"), QStringLiteral("storage"));

    const QByteArray content = zidiReadFile(logger.currentLogFilePath());
    QVERIFY(content.endsWith('\n'));
    const QList<QByteArray> lines = content.chopped(1).split('\n');
    QCOMPARE(lines.size(), 2);
    static const QRegularExpression shape(QStringLiteral(
        R"(^\{"build":"40","category":"storage","id":"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}",)"
        R"("level":"info","message":"saved to \\/tmp\\/x \\"quoted\\" ünï",)"
        R"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","version":"1\.2\.1"\}$)"));
    QVERIFY2(shape.match(QString::fromUtf8(lines[0])).hasMatch(), lines[0].constData());
    QVERIFY(lines[1].contains(R"("level":"error")") && lines[1].contains(R"("version":"1.2.2")"));
    QCOMPARE(calls, 2);

    QCOMPARE(zidiFileMode(logger.currentLogFilePath()), 0600);
    QCOMPARE(zidiFileMode(folder), 0700);
    QCOMPARE(zidiFileMode(environment.dataHome() + QStringLiteral("/ZezuvadEd")), 0700);
}

void tst_ZidiAppLogger::limitsAreRaised()
{
    ZidiTestEnvironment environment;
    const ZidiAppLogger logger(QStringLiteral("Tiny"), environment.root(), 100, 0, fixedVersion());
    QCOMPARE(logger.maxFileBytes(), std::uint64_t(4096));
    QCOMPARE(logger.maxRotatedFiles(), 1);
}

// Each row: the limit in copies, the sizes of the current file and the copies
// before one write ("-" = absent), and the files' markers after it: "new" is
// the line just written, "cur" the old current file, "1".."5" the old copies.
void tst_ZidiAppLogger::rotation_data()
{
    QTest::addColumn<int>("maxRotated");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("no file yet") << 5 << QStringList{"-"} << QStringList{"new"};
    QTest::newRow("one byte below the limit appends") << 5 << QStringList{"4095"} << QStringList{"cur+new"};
    QTest::newRow("exactly at the limit rotates") << 5 << QStringList{"4096"} << QStringList{"new", "cur"};
    QTest::newRow("copies shift by one") << 5 << QStringList{"5000", "10", "10"} << QStringList{"new", "cur", "1", "2"};
    QTest::newRow("oldest copy dropped")
        << 5 << QStringList{"5000", "10", "10", "10", "10", "10"} << QStringList{"new", "cur", "1", "2", "3", "4"};
    QTest::newRow("single copy replaced") << 1 << QStringList{"4096", "10"} << QStringList{"new", "cur"};
    QTest::newRow("gap in copies") << 3 << QStringList{"4096", "-", "10"} << QStringList{"new", "cur", "-", "2"};
}

void tst_ZidiAppLogger::rotation()
{
    QFETCH(int, maxRotated);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("Rot"), environment.root() + QStringLiteral("/logs"), 4096, maxRotated,
                         fixedVersion());
    const auto fileAt = [&](int index) {
        return index == 0 ? logger.currentLogFilePath() : logger.currentLogFilePath() + u'.' + QString::number(index);
    };
    const auto marker = [](int index) { return index == 0 ? QByteArray("cur") : QByteArray::number(index); };
    for (int index = 0; index < before.size(); ++index) {
        if (before[index] != QLatin1String("-"))
            zidiWriteFile(fileAt(index), marker(index).leftJustified(before[index].toInt() - 1, '.') + '\n');
    }

    logger.info(QStringLiteral("new"), QStringLiteral("test"));

    for (int index = 0; index <= std::max<int>(maxRotated, int(after.size())); ++index) {
        const QString expected = index < after.size() ? after[index] : QStringLiteral("-");
        const QByteArray content = zidiReadFile(fileAt(index));
        if (expected == QLatin1String("-")) {
            QVERIFY2(!QFile::exists(fileAt(index)), qPrintable(fileAt(index)));
            continue;
        }
        const QStringList parts = expected.split(u'+');
        QVERIFY2(content.startsWith(parts.first() == QLatin1String("new") ? QByteArray("{") : marker(parts.first() == QLatin1String("cur") ? 0 : parts.first().toInt())),
                 qPrintable(fileAt(index)));
        QCOMPARE(content.contains(R"("message":"new")"), parts.contains(QStringLiteral("new")));
    }
}

void tst_ZidiAppLogger::readBack_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("messages");

    const QByteArray a = entryLine("a") + '\n';
    const QByteArray b = entryLine("b") + '\n';
    QTest::newRow("missing file") << QByteArray() << QStringList{};
    QTest::newRow("empty file") << QByteArray("") << QStringList{};
    QTest::newRow("only corrupt lines") << QByteArray("garbage\n{\"id\":\n[]\n\"text\"\n") << QStringList{};
    QTest::newRow("good lines among bad ones") << a + "not json\n\n\n" + b + "{\"trunc" << QStringList{"b", "a"};
    QTest::newRow("unknown level skipped") << a + QByteArray(entryLine("x")).replace("\"info\"", "\"fatal\"") + '\n' + b << QStringList{"b", "a"};
    QTest::newRow("missing key skipped") << a + QByteArray(entryLine("x")).replace("\"build\":\"1\",", "") + '\n'
                                         << QStringList{"a"};
    QTest::newRow("number instead of text skipped")
        << a + QByteArray(entryLine("x")).replace("\"build\":\"1\"", "\"build\":1") + '\n' << QStringList{"a"};
    QTest::newRow("last line without line feed") << a + entryLine("c") << QStringList{"c", "a"};
    QTest::newRow("invalid UTF-8 line") << a + "{\"\xff\xfe\"}\n" + b << QStringList{"b", "a"};
}

void tst_ZidiAppLogger::readBack()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, messages);

    ZidiTestEnvironment environment;
    const ZidiAppLogger logger(QStringLiteral("Read"), environment.root(), 4096, 5, fixedVersion());
    if (!content.isNull())
        zidiWriteFile(logger.currentLogFilePath(), content);
    QCOMPARE(messagesOf(logger.recentEntries(100)), messages);
}

void tst_ZidiAppLogger::selectionByLimitAndLevel()
{
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("Select"), environment.root(), 1 << 20, 5, fixedVersion());
    logger.debug(QStringLiteral("d1"), QStringLiteral("t"));
    logger.warn(QStringLiteral("w1"), QStringLiteral("t"));
    logger.info(QStringLiteral("i1"), QStringLiteral("t"));
    logger.error(QStringLiteral("e1"), QStringLiteral("t"));
    logger.warn(QStringLiteral("w2"), QStringLiteral("t"));
    logger.debug(QStringLiteral("d2"), QStringLiteral("t"));

    QCOMPARE(messagesOf(logger.recentEntries(100)), (QStringList{"d2", "w2", "e1", "i1", "w1", "d1"}));
    QCOMPARE(messagesOf(logger.recentEntries(2, ZidiLogLevel::Warn)), (QStringList{"w2", "e1"}));
    QCOMPARE(messagesOf(logger.recentEntries(100, ZidiLogLevel::Info)), (QStringList{"w2", "e1", "i1", "w1"}));
    QCOMPARE(messagesOf(logger.recentEntries(100, ZidiLogLevel::Error)), QStringList{"e1"});
    const ZidiLogEntry newest = logger.recentEntries(1).first();
    QCOMPARE(newest.level, ZidiLogLevel::Debug);
    QCOMPARE(newest.category, QStringLiteral("t"));
    QCOMPARE(newest.version, QStringLiteral("2.3.4"));
    QCOMPARE(newest.build, QStringLiteral("77"));
}

void tst_ZidiAppLogger::tornLastLineDoesNotSwallowNext()
{
    // A crash in the middle of a write leaves a line without its line feed.
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("Torn"), environment.root(), 1 << 20, 5, fixedVersion());
    zidiWriteFile(logger.currentLogFilePath(), entryLine("old") + '\n' + entryLine("cut").left(40));
    logger.info(QStringLiteral("after crash"), QStringLiteral("t"));
    QCOMPARE(messagesOf(logger.recentEntries(10)), (QStringList{"after crash", "old"}));
}

void tst_ZidiAppLogger::plainTextExport()
{
    ZidiTestEnvironment environment;
    const ZidiAppLogger logger(QStringLiteral("Export"), environment.root(), 4096, 5, fixedVersion());
    QCOMPARE(logger.exportPlainText(250), QString());
    ZidiLogEntry older{"A", "2026-01-02T03:04:05.006Z", ZidiLogLevel::Warn, "hotkey", "first", "1.0.0", "100"};
    ZidiLogEntry newer{"B", "2026-01-02T03:04:06.000Z", ZidiLogLevel::Debug, "vad", "second line", "1.0.1", "101"};
    zidiWriteFile(logger.currentLogFilePath(), older.toJsonLine() + '\n' + newer.toJsonLine() + '\n');
    QCOMPARE(logger.exportPlainText(250),
             QStringLiteral("[2026-01-02T03:04:05.006Z] [WARN] [v1.0.0#100] [hotkey] first\n"
                            "[2026-01-02T03:04:06.000Z] [DEBUG] [v1.0.1#101] [vad] second line"));
    QCOMPARE(logger.exportPlainText(250, ZidiLogLevel::Info),
             QStringLiteral("[2026-01-02T03:04:05.006Z] [WARN] [v1.0.0#100] [hotkey] first"));
}

void tst_ZidiAppLogger::clearRemovesEveryFile()
{
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("Clear"), environment.root() + QStringLiteral("/logs"), 4096, 2, fixedVersion());
    for (const char *suffix : {"", ".1", ".2", ".3"})
        zidiWriteFile(logger.currentLogFilePath() + QLatin1String(suffix), "x\n");
    zidiWriteFile(logger.logDirectoryPath() + QStringLiteral("/other.txt"), "keep\n");
    logger.clear();
    QCOMPARE(QDir(logger.logDirectoryPath()).entryList(QDir::Files), (QStringList{"clear.log.3", "other.txt"}));
    QVERIFY(logger.recentEntries(10).isEmpty());
    logger.clear(); // nothing left to delete is fine
    logger.info(QStringLiteral("fresh"), QStringLiteral("t"));
    QCOMPARE(messagesOf(logger.recentEntries(10)), QStringList{"fresh"});
}

void tst_ZidiAppLogger::writeFailureLeavesLoggerUsable()
{
    ZidiTestEnvironment environment;
    const QString blocker = environment.root() + QStringLiteral("/blocked");
    zidiWriteFile(blocker, "a file where the folder should be");
    ZidiAppLogger logger(QStringLiteral("Fail"), blocker + QStringLiteral("/logs"), 4096, 5, fixedVersion());
    logger.error(QStringLiteral("lost"), QStringLiteral("t"));
    QVERIFY(logger.recentEntries(10).isEmpty());

    QVERIFY(QFile::remove(blocker));
    logger.error(QStringLiteral("kept"), QStringLiteral("t"));
    QCOMPARE(messagesOf(logger.recentEntries(10)), QStringList{"kept"});
}

void tst_ZidiAppLogger::fullDiskLeavesWholeLines()
{
    ZidiSmallDisk disk(64 * 1024);
    if (!disk.isValid())
        QSKIP("this process may not mount a small file system");
    ZidiAppLogger logger(QStringLiteral("Full"), disk.path(), 1 << 20, 5, fixedVersion());
    // A second writer of the same file, with the file already open.
    ZidiAppLogger sibling(QStringLiteral("Full"), disk.path(), 1 << 20, 5, fixedVersion());
    logger.info(QStringLiteral("before"), QStringLiteral("t"));
    sibling.info(QStringLiteral("sibling before"), QStringLiteral("t"));
    const QByteArray whole = zidiReadFile(logger.currentLogFilePath());
    QVERIFY(disk.fill());

    // Part of this fits in the file's last block, the rest does not.
    logger.error(QStringLiteral("too long ") + QString(16 * 1024, u'x'), QStringLiteral("t"));
    QCOMPARE(zidiReadFile(logger.currentLogFilePath()), whole);

    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    sibling.info(QStringLiteral("sibling after"), QStringLiteral("t"));
    logger.info(QStringLiteral("after"), QStringLiteral("t"));
    QCOMPARE(messagesOf(logger.recentEntries(10)), (QStringList{"after", "sibling after", "sibling before", "before"}));
    QVERIFY(zidiReadFile(logger.currentLogFilePath()).endsWith('\n'));
}

void tst_ZidiAppLogger::concurrentWritersNeverTearLines()
{
    ZidiTestEnvironment environment;
    constexpr int writers = 6;
    constexpr int linesEach = 300;
    // Small files and enough copies that rotation runs often and loses nothing.
    ZidiAppLogger logger(QStringLiteral("Busy"), environment.root(), 8192, 200, fixedVersion());
    std::atomic<bool> writing = true;
    std::atomic<int> readerRounds = 0;
    std::thread reader([&] {
        while (writing) {
            for (const ZidiLogEntry &entry : logger.recentEntries(50))
                QVERIFY(entry.message.startsWith(u'w'));
            ++readerRounds;
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&logger, w] {
            for (int i = 0; i < linesEach; ++i)
                logger.info(QStringLiteral("w%1-%2 token=secret%2 %3").arg(w).arg(i).arg(QString(40, u'x')),
                            QStringLiteral("load"));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    writing = false;
    reader.join();

    QSet<QString> seen;
    const QStringList files = QDir(environment.root()).entryList({QStringLiteral("busy.log*")}, QDir::Files);
    QVERIFY(files.size() > 2);
    for (const QString &name : files) {
        const QByteArray content = zidiReadFile(environment.root() + u'/' + name);
        QVERIFY(content.endsWith('\n'));
        for (const QByteArray &line : content.chopped(1).split('\n')) {
            const std::optional<ZidiLogEntry> entry = ZidiLogEntry::fromJsonLine(line);
            QVERIFY2(entry, line.constData());
            QVERIFY(entry->message.contains(QLatin1String("token=[REDACTED]")));
            seen.insert(entry->message.section(u' ', 0, 0));
        }
    }
    QCOMPARE(seen.size(), writers * linesEach);
}

// Two loggers on one file (a second instance of the app, or a viewer with its
// own logger): each notices when the other rotated the file away.
void tst_ZidiAppLogger::twoWritersOnOneFileLoseNothing()
{
    ZidiTestEnvironment environment;
    ZidiAppLogger first(QStringLiteral("Twice"), environment.root(), 4096, 100, fixedVersion());
    ZidiAppLogger second(QStringLiteral("Twice"), environment.root(), 4096, 100, fixedVersion());
    constexpr int rounds = 150;
    for (int i = 0; i < rounds; ++i) {
        first.info(QStringLiteral("a%1").arg(i), QStringLiteral("t"));
        second.info(QStringLiteral("b%1").arg(i), QStringLiteral("t"));
    }
    QStringList messages;
    for (const QString &name : QDir(environment.root()).entryList({QStringLiteral("twice.log*")}, QDir::Files)) {
        const QByteArray content = zidiReadFile(environment.root() + u'/' + name);
        QVERIFY(std::uint64_t(content.size()) < 4096 + 200);
        for (const QByteArray &line : content.chopped(1).split('\n')) {
            const std::optional<ZidiLogEntry> entry = ZidiLogEntry::fromJsonLine(line);
            QVERIFY2(entry, line.constData());
            messages << entry->message;
        }
    }
    QCOMPARE(messages.size(), 2 * rounds);
    QCOMPARE(QSet<QString>(messages.begin(), messages.end()).size(), 2 * rounds);
}

void tst_ZidiAppLogger::deletedFolderIsRecreated()
{
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("Gone"), {}, 4096, 5, fixedVersion());
    logger.info(QStringLiteral("before"), QStringLiteral("t"));
    QVERIFY(QDir(environment.dataHome() + QStringLiteral("/ZezuvadEd")).removeRecursively());
    logger.info(QStringLiteral("after"), QStringLiteral("t"));
    QCOMPARE(messagesOf(logger.recentEntries(10)), QStringList{"after"});
    QCOMPARE(zidiFileMode(logger.logDirectoryPath()), 0700);
}

// Without the data folder's lock the log writes nothing there (not even its
// folder); the lines wait and go first, in order, as soon as the lock is
// taken: when the folder is seen to change, at the gate's retry, at another
// writer's save, or with the next line.
void tst_ZidiAppLogger::linesWaitForTheFoldersLock_data()
{
    QTest::addColumn<QString>("takenBy");
    QTest::newRow("the folder seen to change") << QStringLiteral("watch");
    QTest::newRow("the gate's retry") << QStringLiteral("retry");
    QTest::newRow("another writer") << QStringLiteral("write");
    QTest::newRow("the next line") << QStringLiteral("line");
}

void tst_ZidiAppLogger::linesWaitForTheFoldersLock()
{
    QFETCH(QString, takenBy);
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("Gated"), {}, 4096, 5, fixedVersion());
    const QString folder = QFileInfo(logger.logDirectoryPath()).path();
    QVERIFY(QDir().mkpath(folder));
    const QString lockFile = folder + u'/' + ZidiInstanceLock::fileName();
    QVERIFY(QDir().mkdir(lockFile));
    ZidiInstanceLock lock(folder);
    QCOMPARE(lock.acquire(), ZidiInstanceLock::State::unavailable);
    ZidiFakeClock clock;
    ZidiDataFolderGate gate(lock, {}, clock);

    logger.info(QStringLiteral("first"), QStringLiteral("t"));
    logger.warn(QStringLiteral("second"), QStringLiteral("t"));
    QVERIFY(!QFileInfo::exists(logger.logDirectoryPath()));

    QVERIFY(QDir().rmdir(lockFile));
    if (takenBy == u"retry") {
        clock.advance(ZidiDataFolderGate::retrySeconds);
    } else if (takenBy == u"write") {
        QVERIFY(ZidiDataFolderGate::mayWrite(folder + QStringLiteral("/history.json")));
    } else if (takenBy == u"line") {
        logger.info(QStringLiteral("third"), QStringLiteral("t"));
        QCOMPARE(lock.state(), ZidiInstanceLock::State::held);
        QCOMPARE(messagesOf(logger.recentEntries(10)), (QStringList{"third", "second", "first"}));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(messagesOf(logger.recentEntries(10)), (QStringList{"second", "first"}), 15000);
    QCOMPARE(lock.state(), ZidiInstanceLock::State::held);
    logger.info(QStringLiteral("third"), QStringLiteral("t"));
    QCOMPARE(messagesOf(logger.recentEntries(10)), (QStringList{"third", "second", "first"}));
}

void tst_ZidiAppLogger::sharedRegistry()
{
    ZidiTestEnvironment environment;
    ZidiAppLogger &first = ZidiAppLogger::shared(QStringLiteral("Registry App"), fixedVersion("9.9.9", "9"));
    ZidiAppLogger &again = ZidiAppLogger::shared(QStringLiteral("Registry App"), fixedVersion("0.0.1", "1"));
    QCOMPARE(&again, &first);
    QVERIFY(&ZidiAppLogger::shared(QStringLiteral("registry app")) != &first);
    QCOMPARE(first.maxFileBytes(), std::uint64_t(2097152));
    QCOMPARE(first.maxRotatedFiles(), 5);
    QCOMPARE(first.logDirectoryPath(), environment.dataHome() + QStringLiteral("/ZezuvadEd/Registry App/logs"));
    first.info(QStringLiteral("hello"), QStringLiteral("lifecycle"));
    QCOMPARE(first.recentEntries(1).first().version, QStringLiteral("9.9.9"));

    // Racing callers on a new name get one instance.
    std::vector<ZidiAppLogger *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &ZidiAppLogger::shared(QStringLiteral("Raced")); });
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(std::count(seen.begin(), seen.end(), seen.front()), qsizetype(seen.size()));
}

void tst_ZidiAppLogger::revealShowsFileOrFolder()
{
    ZIDI_REQUIRE_SERVICE("dbus");
    ZidiTestEnvironment environment;
    QDBusConnection fileManagerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
    FakeFileManager fileManager;
    QVERIFY(fileManagerBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                          QDBusConnection::ExportAllSlots));
    QVERIFY(fileManagerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    ZidiAppLogger logger(QStringLiteral("Reveal"), {}, 4096, 5, fixedVersion());
    logger.revealInFinder();
    QTRY_COMPARE(fileManager.calls,
                 QStringList{QStringLiteral("ShowFolders file://") + QUrl::toPercentEncoding(logger.logDirectoryPath(), "/")});
    QCOMPARE(zidiFileMode(logger.logDirectoryPath()), 0700);

    logger.info(QStringLiteral("x"), QStringLiteral("t"));
    logger.revealInFinder();
    QTRY_COMPARE(fileManager.calls.size(), 2);
    QCOMPARE(fileManager.calls.last(),
             QStringLiteral("ShowItems file://") + QUrl::toPercentEncoding(logger.currentLogFilePath(), "/"));

    fileManagerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

// With no file manager on the bus, the folder goes to xdg-open instead.
void tst_ZidiAppLogger::revealWithoutFileManagerOpensTheFolder()
{
    ZIDI_REQUIRE_SERVICE("dbus");
    ZidiTestEnvironment environment;
    if (ZidiBinaryLocator::locate(QStringLiteral("xdg-open")))
        QSKIP("this system has an xdg-open of its own, which would be started");
    const QString opened = environment.root() + QStringLiteral("/opened");
    zidiWriteFile(environment.root() + QStringLiteral("/.local/bin/xdg-open"),
                  "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened.part\" && mv \"$HOME/opened.part\" \"$HOME/opened\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ZidiAppLogger logger(QStringLiteral("Reveal"), {}, 4096, 5, fixedVersion());
    logger.revealInFinder();
    QTRY_VERIFY(QFileInfo::exists(opened));
    QCOMPARE(zidiReadFile(opened), QFile::encodeName(logger.logDirectoryPath()));
}

QTEST_GUILESS_MAIN(tst_ZidiAppLogger)
#include "tst_ZidiAppLogger.moc"
