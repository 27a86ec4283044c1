/*
 * Checks that starting at login is switched by writing and removing a desktop entry in the
 * autostart folder, and that the entry's Exec line survives odd paths. The tests that touch the
 * autostart entry create a ZidiTestEnvironment first and take their paths from its config folder.
 * State is read back from the file itself, so entries written by hand can stand in for ones
 * changed by the desktop. The last test goes further and lets GLib launch an entry, because
 * correct quoting is best shown by the program really starting.
 */
#include "RedaZav/Permissions/ZidiLaunchAtLogin.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gio/gdesktopappinfo.h>

class tst_ZidiLaunchAtLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enableWritesEntryAndDisableRemovesIt();
    void switchedOffEntriesReadAsDisabled_data();
    void switchedOffEntriesReadAsDisabled();
    void refusedChangeKeepsPreviousState();
    void percentSignsAreNotFieldCodes();
    void execLineStartsExactlyThatProgram_data();
    void execLineStartsExactlyThatProgram();
};

void tst_ZidiLaunchAtLogin::enableWritesEntryAndDisableRemovesIt()
{
    ZidiTestEnvironment environment;
    const QString path = environment.configHome() + QStringLiteral("/autostart/vozozodod.desktop");
    QCOMPARE(ZidiLaunchAtLogin::autostartFilePath(), path);
    QVERIFY(!ZidiLaunchAtLogin::isEnabled());

    QVERIFY(ZidiLaunchAtLogin::setEnabled(true));
    QVERIFY(ZidiLaunchAtLogin::isEnabled());
    const QByteArray entry = zidiReadFile(path);
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY(entry.contains("\nType=Application\n"));
    // The expected line is built with the same quoting function the entry should use, so this
    // checks that the path is quoted and not how. The quoting itself is checked further down.
    const QByteArray exec = ZidiLaunchAtLogin::quotedExecArgument(QCoreApplication::applicationFilePath()).toUtf8();
    QVERIFY(entry.contains(QByteArray("\nExec=" + exec + '\n')));
    // Enabling twice replaces the entry rather than failing or duplicating it.
    QVERIFY(ZidiLaunchAtLogin::setEnabled(true));
    // Same bytes and still one file in the folder: a second call leaves no extra entry or
    // temporary file behind.
    QCOMPARE(zidiReadFile(path), entry);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QStringLiteral("vozozodod.desktop")});

    QVERIFY(ZidiLaunchAtLogin::setEnabled(false));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!ZidiLaunchAtLogin::isEnabled());
    // Disabling with no entry present counts as success, so callers need not check the state
    // first.
    QVERIFY(ZidiLaunchAtLogin::setEnabled(false));
}

void tst_ZidiLaunchAtLogin::switchedOffEntriesReadAsDisabled_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");

    // The rows share this valid start and add one line or group, so the added part alone decides
    // the result.
    const QByteArray head = "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n";
    QTest::newRow("plain") << head << true;
    QTest::newRow("hidden") << QByteArray(head + "Hidden=true\n") << false;
    QTest::newRow("switched off in the desktop's settings")
        << QByteArray(head + "X-GNOME-Autostart-enabled=false\n") << false;
    // Hidden follows a second group header here and so belongs to that group. A plain text search
    // for "Hidden=true" would wrongly read this entry as off.
    QTest::newRow("switch in another group does not count")
        << QByteArray(head + "[Desktop Action x]\nHidden=true\n") << true;
    QTest::newRow("not a desktop entry") << QByteArray("garbage\n") << false;
}

void tst_ZidiLaunchAtLogin::switchedOffEntriesReadAsDisabled()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);

    ZidiTestEnvironment environment;
    // Written straight to the path isEnabled() reads, without setEnabled(), to imitate an entry
    // changed by something else.
    zidiWriteFile(ZidiLaunchAtLogin::autostartFilePath(), contents);
    QCOMPARE(ZidiLaunchAtLogin::isEnabled(), enabled);
}

void tst_ZidiLaunchAtLogin::refusedChangeKeepsPreviousState()
{
    ZidiTestEnvironment environment;
    // A file where the autostart folder should be: the entry cannot be written.
    zidiWriteFile(environment.configHome() + QStringLiteral("/autostart"), "not a folder");
    // A failed write must be reported to the caller and must not leave the state reading as
    // enabled.
    QVERIFY(!ZidiLaunchAtLogin::setEnabled(true));
    QVERIFY(!ZidiLaunchAtLogin::isEnabled());
}

// GLib's launcher refuses any Exec whose program path holds '%', so this one
// is checked on the text: a literal '%' is doubled, never left as "%u".
void tst_ZidiLaunchAtLogin::percentSignsAreNotFieldCodes()
{
    QCOMPARE(ZidiLaunchAtLogin::quotedExecArgument(QStringLiteral("/opt/100%u/app")),
             QStringLiteral("\"/opt/100%%u/app\""));
}

void tst_ZidiLaunchAtLogin::execLineStartsExactlyThatProgram_data()
{
    QTest::addColumn<QString>("folderName");

    QTest::newRow("plain") << QStringLiteral("plain");
    QTest::newRow("spaces") << QStringLiteral("My Apps");
    // These characters mean something to a shell or to the Exec syntax, so unquoted they would
    // split the path or change it.
    QTest::newRow("shell characters") << QStringLiteral("a;b&c|d>e<f*g?h#i(j)k'l~");
    // The folder is literally named with $HOME in it. If the variable were expanded, the launcher
    // would look for a path that does not exist.
    QTest::newRow("quote, backtick, dollar") << QStringLiteral("q\"u`o$HOME");
    // The name holds one backslash, then two before the n. A desktop entry is unescaped once as a
    // string value and again as a quoted argument, so a backslash must be escaped for both passes.
    QTest::newRow("backslashes") << QStringLiteral("back\\slash\\\\n");
    QTest::newRow("non-ascii") << QStringLiteral("Şeker çay");
}

// The entry is handed to a real desktop-entry launcher; the program must run
// from its own folder however odd the folder name.
void tst_ZidiLaunchAtLogin::execLineStartsExactlyThatProgram()
{
    QFETCH(QString, folderName);

    QTemporaryDir root;
    const QString folder = root.filePath(folderName);
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/start");
    // The script finds its folder from $0 and leaves a marker there, so the marker proves that
    // this copy ran from this path. It needs the execute bit to be launched.
    zidiWriteFile(program, "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entryPath = root.filePath(QStringLiteral("entry.desktop"));
    zidiWriteFile(entryPath, ZidiLaunchAtLogin::desktopEntry(QStringLiteral("Test"), program));

    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(entryPath).constData());
    QVERIFY(info);
    GError *error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    // The text is copied before the error is freed, and both GLib objects are released before the
    // check below, which returns from the function when it fails.
    const QString message = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    g_object_unref(info);
    QVERIFY2(launched, qPrintable(message));
    // The launch does not wait for the script to run, so the marker is polled for.
    QTRY_VERIFY(QFileInfo::exists(folder + QStringLiteral("/started")));
}

QTEST_GUILESS_MAIN(tst_ZidiLaunchAtLogin)
#include "tst_ZidiLaunchAtLogin.moc"
