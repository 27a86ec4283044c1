#include "RedaZav/Foundation/ZidiAtomicFile.h"
#include "RedaZav/Foundation/ZidiPaths.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_ZidiAtomicFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeCreatesPrivateFileAndReplaces();
    void writeIntoMissingFolderFailsWithoutLeftovers();
    void moveAsideKeepsTheBytes();
    void ensureDirectoryMakesPrivateFolders();
    void pathsFollowXdgVariables();
};

void tst_ZidiAtomicFile::writeCreatesPrivateFileAndReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    QVERIFY(ZidiAtomicFile::write(path, "first"));
    QCOMPARE(zidiFileMode(path), 0600);
    QVERIFY(ZidiAtomicFile::write(path, "second"));
    QCOMPARE(zidiReadFile(path), QByteArray("second"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("history.json")});
}

void tst_ZidiAtomicFile::writeIntoMissingFolderFailsWithoutLeftovers()
{
    QTemporaryDir dir;
    const auto result = ZidiAtomicFile::write(dir.filePath(QStringLiteral("missing/file.json")), "x");
    QVERIFY(!result);
    QVERIFY(result.error().contains(QStringLiteral("missing/file.json")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_ZidiAtomicFile::moveAsideKeepsTheBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QVERIFY(ZidiAtomicFile::write(path, "{broken"));
    const QString aside = ZidiAtomicFile::moveAside(path);
    QVERIFY(aside.startsWith(path + QStringLiteral(".unreadable-")));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(zidiReadFile(aside), QByteArray("{broken"));

    // A second failure in the same second gets its own name.
    QVERIFY(ZidiAtomicFile::write(path, "{again"));
    const QString second = ZidiAtomicFile::moveAside(path);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != aside);
    QCOMPARE(ZidiAtomicFile::moveAside(path), QString());
}

void tst_ZidiAtomicFile::ensureDirectoryMakesPrivateFolders()
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(QStringLiteral("a/b/c"));
    QVERIFY(ZidiPaths::ensureDirectory(deep));
    QCOMPARE(zidiFileMode(deep), 0700);
    QCOMPARE(zidiFileMode(dir.filePath(QStringLiteral("a"))), 0700);
    QVERIFY(ZidiPaths::ensureDirectory(deep));

    QVERIFY(ZidiAtomicFile::write(dir.filePath(QStringLiteral("plain")), "x"));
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
    QCOMPARE(ZidiPaths::applicationSupportDirectory(), environment.root() + QStringLiteral("/.local/share"));
}

QTEST_GUILESS_MAIN(tst_ZidiAtomicFile)
#include "tst_ZidiAtomicFile.moc"
