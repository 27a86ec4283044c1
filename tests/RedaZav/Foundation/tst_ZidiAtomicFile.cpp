/*
 * Checks file writes that replace their target whole, the moving aside of unreadable files, and
 * the folders the programs keep their data in. Each test works in its own temporary folder or test
 * environment, so no state passes between them. Most tests write, then look at the folder from
 * outside: the contents, the permission bits and the list of names, which shows whether a
 * temporary file was left behind. Links, pipes and folders at the target path are covered too,
 * because a write either goes through a link or replaces it, depending on its last argument.
 */
#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiPaths.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class tst_ZidiAtomicFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeCreatesPrivateFileAndReplaces();
    void writeIntoMissingFolderFailsWithoutLeftovers();
    void namesAtTheFileSystemsLimit_data();
    void namesAtTheFileSystemsLimit();
    void moveAsideKeepsTheBytes();
    void filesOnlyTheAppNamesAreNeverFollowed_data();
    void filesOnlyTheAppNamesAreNeverFollowed();
    void ensureDirectoryMakesPrivateFolders();
    void pathsFollowXdgVariables();
};

void tst_ZidiAtomicFile::writeCreatesPrivateFileAndReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    QVERIFY(ZidiAtomicFile::write(path, "first"));
    // The file must be readable and writable by its owner alone without the caller asking for a
    // mode.
    QCOMPARE(zidiFileMode(path), 0600);
    QVERIFY(ZidiAtomicFile::write(path, "second"));
    QCOMPARE(zidiReadFile(path), QByteArray("second"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.json")});
}

void tst_ZidiAtomicFile::writeIntoMissingFolderFailsWithoutLeftovers()
{
    QTemporaryDir dir;
    // write() does not create the parent folder. It fails, and the error text names the target
    // path so that the user can be told which file it was.
    const auto result = ZidiAtomicFile::write(dir.filePath(QStringLiteral("missing/file.json")), "x");
    QVERIFY(!result);
    QVERIFY(result.error().contains(QStringLiteral("missing/file.json")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_ZidiAtomicFile::namesAtTheFileSystemsLimit_data()
{
    // The temporary file's name is the target's and a suffix: at the limit
    // it must still be one the file system takes.
    QTest::addColumn<QString>("name");
    // The limit counts bytes, not letters: 251 letters and ".srt" make 255, the longest name
    // common Linux file systems take.
    QTest::addColumn<bool>("writable");
    QTest::newRow("255 bytes, ASCII") << QString(251, QLatin1Char('a')) + QStringLiteral(".srt") << true;
    QTest::newRow("255 bytes, Turkish letters of two bytes")
        << QStringLiteral("x") + QString(125, QChar(u'ş')) + QStringLiteral(".md") << true;
    // 80 letters of two bytes, 30 of three and ".md" come to 253 bytes. Making room for a suffix
    // means shortening the name, and a cut at a fixed byte count could split a letter.
    QTest::newRow("a name a suffix would cut inside a letter")
        << QString(80, QChar(u'ğ')) + QString(80, QChar(u'✓')).left(30) + QStringLiteral(".md") << true;
    QTest::newRow("256 bytes: refused, nothing left behind") << QString(256, QLatin1Char('b')) << false;
}

void tst_ZidiAtomicFile::namesAtTheFileSystemsLimit()
{
    QFETCH(QString, name);
    QFETCH(bool, writable);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // The first round creates the file and the second replaces it, so both paths meet the long
    // name.
    for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
        const auto written = ZidiAtomicFile::write(path, content);
        QCOMPARE(bool(written), writable);
        if (writable)
            QCOMPARE(zidiReadFile(path), content);
    }
    // Hidden names are listed as well, so a leftover temporary file that starts with a dot would
    // also show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             writable ? QStringList{name} : QStringList());
}

void tst_ZidiAtomicFile::moveAsideKeepsTheBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QVERIFY(ZidiAtomicFile::write(path, "{broken"));
    // The file is renamed, not copied: the old path is free again and the new one is returned.
    const QString aside = ZidiAtomicFile::moveAside(path);
    QVERIFY(aside.startsWith(path + QStringLiteral(".unreadable-")));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(zidiReadFile(aside), QByteArray("{broken"));

    // A second failure in the same second gets its own name.
    QVERIFY(ZidiAtomicFile::write(path, "{again"));
    const QString second = ZidiAtomicFile::moveAside(path);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != aside);
    // Nothing is left at the path by now, and an empty string reports that no file was moved.
    QCOMPARE(ZidiAtomicFile::moveAside(path), QString());
}

void tst_ZidiAtomicFile::filesOnlyTheAppNamesAreNeverFollowed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("followed"); // how a write of the user's lists treats it
    QTest::newRow("link to a file of the user's") << QStringLiteral("link") << true;
    QTest::newRow("pipe") << QStringLiteral("pipe") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    QTest::newRow("huge file") << QStringLiteral("huge") << false;
    QTest::newRow("regular file") << QStringLiteral("file") << false;
}

// A file only the app names (a lock's mark) is read without following a
// link or waiting on a pipe, and nothing but a small regular file reads as
// one; a write replaces whatever is there (a folder kept aside) and never
// reaches the file a link leads to, which a write of the user's lists does.
void tst_ZidiAtomicFile::filesOnlyTheAppNamesAreNeverFollowed()
{
    QFETCH(QString, kind);
    QFETCH(bool, followed);
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    zidiWriteFile(notes, "mine");
    const QString path = dir.filePath(QStringLiteral("instance.holder"));
    if (kind == u"link")
        QVERIFY(QFile::link(notes, path));
    else if (kind == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    else
        zidiWriteFile(path, kind == u"huge" ? QByteArray(4096, 'x') : QByteArray("small"));

    // The limit is 256 bytes, so the 4096-byte file gives nothing, just like the link, pipe and
    // folder. The pipe has no writer: a plain blocking open would wait here and hang the test.
    QCOMPARE(ZidiAtomicFile::readRegular(path, 256),
             kind == u"file" ? std::optional<QByteArray>("small") : std::nullopt);
    QVERIFY(ZidiAtomicFile::write(path, "ours", 0600, ZidiAtomicFile::Durability::unsynced,
                                  ZidiAtomicFile::AtPath::replace));
    // lstat() looks at the path itself. stat() would follow a link that was still there and report
    // the regular file behind it.
    struct stat info = {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(ZidiAtomicFile::readRegular(path, 256), std::optional<QByteArray>("ours"));
    QCOMPARE(zidiReadFile(notes), QByteArray("mine"));
    // A folder can't simply be overwritten by a file, so it is renamed with the same suffix that
    // moveAside() uses. The other kinds leave nothing aside.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("instance.holder.unreadable-*")}, QDir::Dirs).size(),
             kind == u"folder" ? 1 : 0);

    // The user's own files keep their links.
    if (followed) {
        // Puts the link back, since the replacing write above removed it. The next write leaves
        // out the last argument and so takes the default, which goes through the link.
        QVERIFY(QFile::remove(path) && QFile::link(notes, path));
        QVERIFY(ZidiAtomicFile::write(path, "through"));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(zidiReadFile(notes), QByteArray("through"));
    }
}

void tst_ZidiAtomicFile::ensureDirectoryMakesPrivateFolders()
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("a/b/c"));
    QVERIFY(ZidiPaths::ensureDirectory(deep));
    QCOMPARE(zidiFileMode(deep), 0700);
    // The folders made on the way get the same private mode as the last one.
    QCOMPARE(zidiFileMode(dir.filePath(QStringLiteral("a"))), 0700);
    // A folder that already exists counts as success, so callers can ask each time before they
    // write.
    QVERIFY(ZidiPaths::ensureDirectory(deep));

    QVERIFY(ZidiAtomicFile::write(dir.filePath(QStringLiteral("plain")), "x"));
    // "plain" is a file, so no folder can be made below it.
    QVERIFY(!ZidiPaths::ensureDirectory(dir.filePath(QStringLiteral("plain/child"))));
}

void tst_ZidiAtomicFile::pathsFollowXdgVariables()
{
    ZidiTestEnvironment environment;
    QCOMPARE(ZidiPaths::appDirectory(QStringLiteral("VozoZodod")),
             environment.dataHome() + QStringLiteral("/ZezuvadEd/VozoZodod"));
    QCOMPARE(ZidiPaths::suiteConfigDirectory(), environment.configHome() + QStringLiteral("/ZezuvadEd"));
    // A relative value is invalid and ignored.
    environment.set("XDG_DATA_HOME", "relative/data");
    // The fallback is the XDG default, .local/share in the home folder, which the test environment
    // places under its own root.
    QCOMPARE(ZidiPaths::applicationSupportDirectory(), environment.root() + QStringLiteral("/.local/share"));
}

QTEST_GUILESS_MAIN(tst_ZidiAtomicFile)
#include "tst_ZidiAtomicFile.moc"
