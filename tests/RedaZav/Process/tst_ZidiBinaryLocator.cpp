/*
 * Checks where a command-line tool is looked for and in what order: the resource folder, extra
 * folders, fixed system folders, the home folder and then PATH. The search test lays out real
 * files for each row and compares the one that is found, while another compares the full candidate
 * list without needing any files. The last test covers the variant that returns a typed error when
 * nothing is found. PATH and the current folder belong to the whole process, so the tests that
 * change them have to contain the change.
 */
#include "RedaZav/Process/ZidiBinaryLocator.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The fixed system folders are searched on the real machine too, so the name must be one that no
// installed program has.
constexpr const char *kTool = "zidi-locator-probe";

// The files differ in the execute bit alone. Callers do not create the folder first, so this
// relies on zidiWriteFile to make it.
void makeFile(const QString &path, bool executable)
{
    zidiWriteFile(path, "#!/bin/sh\n",
                  executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                             : QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

class tst_ZidiBinaryLocator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchOrder_data();
    void searchOrder();
    void candidateList();
    void missingToolGivesTypedError();
};

// Each row creates files (relative to a temporary root; "~" is the home
// folder, "cwd/" is the current folder), sets PATH, and expects the located
// path or none.
void tst_ZidiBinaryLocator::searchOrder_data()
{
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<QStringList>("plainFiles");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // The tool exists in all three places, so the row tests order and not mere presence.
    QTest::newRow("resource bin before resource folder")
        << QStringList{"res/bin", "res", "extra"} << QStringList{} << "" << "res/bin";
    QTest::newRow("resource folder before extra folders") << QStringList{"res", "extra"} << QStringList{} << "" << "res";
    // The files are listed in the opposite order to the search, which shows that the order of the
    // folders passed to locate() decides.
    QTest::newRow("extra folders in their order")
        << QStringList{"extra2", "extra"} << QStringList{} << "" << "extra";
    QTest::newRow("extra folder before PATH") << QStringList{"extra2", "onpath"} << QStringList{} << "onpath" << "extra2";
    // The plain file sits in the earlier folder. The search must go past it and not stop at the
    // first matching name.
    QTest::newRow("file without execute permission skipped")
        << QStringList{"extra2"} << QStringList{"extra"} << "" << "extra2";
    QTest::newRow("home local bin") << QStringList{"~/.local/bin"} << QStringList{} << "" << "~/.local/bin";
    QTest::newRow("PATH with empty pieces") << QStringList{"onpath"} << QStringList{} << "::onpath::" << "onpath";
    // The tool really exists in "rel" under the current folder, so a search that followed relative
    // PATH entries would find it and fail the row.
    QTest::newRow("relative PATH entry skipped") << QStringList{"cwd/rel"} << QStringList{} << "rel:" << "";
    QTest::newRow("nothing executable") << QStringList{} << QStringList{"extra", "onpath"} << "onpath" << "";
}

void tst_ZidiBinaryLocator::searchOrder()
{
    QFETCH(QStringList, executables);
    QFETCH(QStringList, plainFiles);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    ZidiTestEnvironment environment;
    const QString root = environment.root();
    const QString previousCwd = QDir::currentPath();
    QDir().mkpath(root + QStringLiteral("/cwd"));
    // Moved so that "rel" in PATH would lead to cwd/rel. The old folder was saved above because
    // the change affects the whole process.
    QDir::setCurrent(root + QStringLiteral("/cwd"));
    const auto resolve = [&](const QString &folder) -> QString {
        if (folder.startsWith(u'~'))
            return QDir::homePath() + folder.mid(1);
        return root + u'/' + folder;
    };
    for (const QString &folder : executables)
        makeFile(resolve(folder) + u'/' + QLatin1String(kTool), true);
    for (const QString &folder : plainFiles)
        makeFile(resolve(folder) + u'/' + QLatin1String(kTool), false);
    // Only "onpath" is replaced by its full path; the other pieces stay as written. "::onpath::"
    // keeps its four colons and so its empty pieces, and "rel:" stays relative.
    QStringList pathEntries = path.split(u':');
    for (QString &entry : pathEntries) {
        if (entry == QLatin1String("onpath"))
            entry = resolve(entry);
    }
    environment.set("PATH", pathEntries.join(u':').toLocal8Bit());

    const std::optional<QString> found = ZidiBinaryLocator::locate(
        QLatin1String(kTool), root + QStringLiteral("/res"), {root + QStringLiteral("/extra"), root + QStringLiteral("/extra2")});
    // Restored before the comparisons, because a failed QCOMPARE returns at once and would leave
    // later tests in the wrong folder.
    QDir::setCurrent(previousCwd);
    if (expected.isEmpty())
        QCOMPARE(found, std::nullopt);
    else
        QCOMPARE(found, std::optional<QString>(resolve(expected) + u'/' + QLatin1String(kTool)));
}

void tst_ZidiBinaryLocator::candidateList()
{
    ZidiTestEnvironment environment;
    environment.set("PATH", "/p1::relative:/p2/");
    // Ten candidates: two from the resource folder, one extra, five fixed and two from PATH. The
    // empty and relative PATH pieces are dropped, and the slash at the end of "/p2/" is not
    // doubled.
    QCOMPARE(ZidiBinaryLocator::candidatePaths(QStringLiteral("tool"), QStringLiteral("/res"), {QStringLiteral("/x")}),
             (QStringList{"/res/bin/tool", "/res/tool", "/x/tool", "/opt/homebrew/bin/tool", "/usr/local/bin/tool",
                          "/usr/bin/tool", "/bin/tool", QDir::homePath() + "/.local/bin/tool", "/p1/tool", "/p2/tool"}));
    environment.unset("PATH");
    // With no PATH, resource folder or extra folders, just the five fixed places remain.
    QCOMPARE(ZidiBinaryLocator::candidatePaths(QStringLiteral("tool")).size(), 5);
}

void tst_ZidiBinaryLocator::missingToolGivesTypedError()
{
    const auto missing = ZidiBinaryLocator::require(QStringLiteral("zidi-no-such-tool"));
    QVERIFY(!missing);
    QCOMPARE(missing.error(), ZidiProcessError::binaryNotFound(QStringLiteral("zidi-no-such-tool")));
    QCOMPARE(missing.error().description(ZidiLanguage(ZidiLanguage::en)),
             QStringLiteral("Required executable 'zidi-no-such-tool' was not found."));

    // The found path is checked for being executable and not for its text, since sh lives in
    // different folders on different systems.
    const auto present = ZidiBinaryLocator::require(QStringLiteral("sh"));
    QVERIFY(present);
    QVERIFY(QFileInfo(*present).isExecutable());
}

QTEST_GUILESS_MAIN(tst_ZidiBinaryLocator)
#include "tst_ZidiBinaryLocator.moc"
