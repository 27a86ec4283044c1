/*
 * Checks the version and logs view against real log files in a temporary folder. Each run of a
 * test function, and so each data row, gets a new environment from init(); the tests that need a
 * view build a logger inside it, fill its log and show a view on it. The log is filled either
 * through the logger or by writing ready-made entries straight into its file. Results are read
 * back through the view's accessors, its child labels and buttons, the clipboard or a picture.
 * Entries are written oldest first but expected newest first.
 */
#include "RedaZav/SharedViews/ZidiVersionAndLogsView.h"

#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiViewSnapshot.h"
#include "ZidiBuildInfo.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include <memory>

// Lets a level travel through the QVariant behind a table cell, which addColumn() and QFETCH in
// filterLevels rely on.
Q_DECLARE_METATYPE(ZidiLogLevel)

class tst_ZidiVersionAndLogsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ZidiViewSnapshot::prepareApplication(); }
    void init();
    void cleanup();
    void timeColumn_data();
    void timeColumn();
    void listsTheNewest120();
    void filterLevels_data();
    void filterLevels();
    void copyPutsTheExportOnTheClipboardAndStaysCopied();
    void clearEmptiesTheList();
    void releasesFromTheBundleElseTheFallback_data();
    void releasesFromTheBundleElseTheFallback();
    void sheetModeClosesOnEscape();
    void outsideTextsStayPlainAndNarrow();
    void screenLooksRight_data() { ZidiViewSnapshot::addLanguageRows(); }
    void screenLooksRight();

private:
    std::unique_ptr<ZidiAppLogger> makeLogger();
    void writeEntries(ZidiAppLogger &logger, const QList<ZidiLogEntry> &entries);
    static ZidiLogEntry entry(int n, ZidiLogLevel level, const QString &message = {});

    // Holds the folder that makeLogger() writes under, so it has to exist before a test asks for a
    // logger.
    std::unique_ptr<ZidiTestEnvironment> m_environment;
    // Same version and build as the ones makeLogger() and entry() use, so the view and its log
    // entries describe one build.
    const ZidiAppVersion m_version{QStringLiteral("1.2.3"), QStringLiteral("45")};
};

void tst_ZidiVersionAndLogsView::init()
{
    m_environment = std::make_unique<ZidiTestEnvironment>();
}

void tst_ZidiVersionAndLogsView::cleanup()
{
    // QTest calls this after the test function has returned, so the logger and views local to the
    // test are already gone when their folder's owner is destroyed.
    m_environment.reset();
}

// Makes a logger whose files lie in the "logs" folder of the current environment. The caller owns
// it and must keep it alive longer than the views that refer to it, which the tests do by
// declaring it first.
std::unique_ptr<ZidiAppLogger> tst_ZidiVersionAndLogsView::makeLogger()
{
    return std::make_unique<ZidiAppLogger>(QStringLiteral("VozoZodod"), m_environment->root() + QStringLiteral("/logs"),
                                           ZidiAppLogger::defaultMaxFileBytes, 2,
                                           [] { return ZidiAppVersion{QStringLiteral("1.2.3"), QStringLiteral("45")}; });
}

ZidiLogEntry tst_ZidiVersionAndLogsView::entry(int n, ZidiLogLevel level, const QString &message)
{
    ZidiLogEntry line;
    // The number is padded to twelve decimal digits to complete the UUID shape, so 42 ends in
    // 000000000042 and ids differ as long as the numbers do.
    line.id = QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
    // The number becomes the minute, modulo 60 to keep the time valid. Entries 1 and 61 therefore
    // share 14:01:09, and a long list does not rise steadily in time.
    line.timestamp = QStringLiteral("2026-03-01T14:%1:09.123Z").arg(n % 60, 2, 10, QLatin1Char('0'));
    line.level = level;
    line.category = n % 2 ? QStringLiteral("dictation") : QStringLiteral("lifecycle");
    line.message = message.isEmpty() ? QStringLiteral("Line %1").arg(n) : message;
    line.version = QStringLiteral("1.2.3");
    line.build = QStringLiteral("45");
    return line;
}

// Writes the entries as JSON lines into the logger's current file, past its logging methods, so
// that ids, times and levels are fixed by the test. The list has to be given oldest first, the
// order in which a log grows.
void tst_ZidiVersionAndLogsView::writeEntries(ZidiAppLogger &logger, const QList<ZidiLogEntry> &entries)
{
    QByteArray text;
    for (const ZidiLogEntry &line : entries)
        text += line.toJsonLine() + '\n';
    zidiWriteFile(logger.currentLogFilePath(), text);
}

void tst_ZidiVersionAndLogsView::timeColumn_data()
{
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<QString>("shown");
    // At most eight characters after the "T" are shown, which cuts the fraction and the zone
    // letter.
    QTest::newRow("ISO with fraction") << "2025-03-01T14:05:09.123Z" << "14:05:09";
    QTest::newRow("few characters after T") << "2025-03-01T14:05" << "14:05";
    // Without a "T" the cut starts at the beginning of the text, so unexpected input still gives a
    // column of at most eight characters.
    QTest::newRow("no T") << "14:05:09 on Monday" << "14:05:09";
    QTest::newRow("no T, short") << "14:05" << "14:05";
    // Only the first "T" separates; a later one is part of the shown text.
    QTest::newRow("second T ignored") << "xTyyTzz" << "yyTzz";
    QTest::newRow("empty") << "" << "";
}

void tst_ZidiVersionAndLogsView::timeColumn()
{
    QFETCH(QString, timestamp);
    QFETCH(QString, shown);
    QCOMPARE(ZidiVersionAndLogsView::timeColumnText(timestamp), shown);
}

void tst_ZidiVersionAndLogsView::listsTheNewest120()
{
    auto logger = makeLogger();
    // Ten entries more than the view lists, so the oldest ones, steps 0 to 9, have to drop out.
    for (int i = 0; i < 130; ++i)
        logger->info(QStringLiteral("step %1").arg(i), QStringLiteral("dictation"));
    ZidiVersionAndLogsView view(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                ZidiLanguage::en, {}, {});
    view.show();
    QCOMPARE(view.entries().size(), 120);
    QCOMPARE(view.entries().first().message, QStringLiteral("step 129"));
    // 130 entries less the 120 listed leaves step 10 as the oldest one shown.
    QCOMPARE(view.entries().last().message, QStringLiteral("step 10"));
    // Nothing watches the log: a new line shows after Refresh or the next showing.
    logger->info(QStringLiteral("later"), QStringLiteral("dictation"));
    QCOMPARE(view.entries().first().message, QStringLiteral("step 129"));
    view.refresh();
    QCOMPARE(view.entries().first().message, QStringLiteral("later"));
    logger->info(QStringLiteral("after hiding"), QStringLiteral("dictation"));
    // Hiding and showing again has to read the log anew without a call to refresh().
    view.hide();
    view.show();
    QCOMPARE(view.entries().first().message, QStringLiteral("after hiding"));
}

// The level is a minimum, not an exact match. The labels run from ERROR down because the entries
// are written from Debug up to Error and listed newest first.
void tst_ZidiVersionAndLogsView::filterLevels_data()
{
    QTest::addColumn<ZidiLogLevel>("level");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("All") << ZidiLogLevel::Debug << QStringList{"ERROR", "WARN", "INFO", "DEBUG"};
    QTest::newRow("INFO+") << ZidiLogLevel::Info << QStringList{"ERROR", "WARN", "INFO"};
    QTest::newRow("WARN+") << ZidiLogLevel::Warn << QStringList{"ERROR", "WARN"};
    QTest::newRow("ERROR") << ZidiLogLevel::Error << QStringList{"ERROR"};
}

void tst_ZidiVersionAndLogsView::filterLevels()
{
    QFETCH(ZidiLogLevel, level);
    QFETCH(QStringList, listed);
    auto logger = makeLogger();
    writeEntries(*logger, {entry(1, ZidiLogLevel::Debug), entry(2, ZidiLogLevel::Info), entry(3, ZidiLogLevel::Warn),
                           entry(4, ZidiLogLevel::Error)});
    ZidiVersionAndLogsView view(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                ZidiLanguage::en, {}, {});
    view.show();
    // Taken before the filter changes, to show afterwards that the level applies to the log
    // entries and leaves the release records as they were.
    const QList<ZidiReleaseLogRecord> releases = view.releases();
    view.setSelectedMinLevel(level);
    QStringList labels;
    for (const ZidiLogEntry &shown : view.entries())
        labels.append(ZidiLogLevels::label(shown.level));
    QCOMPARE(labels, listed);
    QCOMPARE(view.releases(), releases);
}

// Copies more entries than the list can show. Of the 300 written, the 150 with odd numbers are
// warnings, and all of them must reach the clipboard although the view lists 120 at most. It also
// shows that the filter runs before the limit of 250: the newest 250 lines hold just 125 warnings.
void tst_ZidiVersionAndLogsView::copyPutsTheExportOnTheClipboardAndStaysCopied()
{
    auto logger = makeLogger();
    QList<ZidiLogEntry> lines;
    for (int i = 0; i < 300; ++i)
        lines.append(entry(i, i % 2 ? ZidiLogLevel::Warn : ZidiLogLevel::Info));
    writeEntries(*logger, lines);
    ZidiVersionAndLogsView view(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                ZidiLanguage::tr, {}, {});
    view.show();
    view.setSelectedMinLevel(ZidiLogLevel::Warn);
    // Puts a different text on the clipboard first, so that the comparison cannot pass on content
    // left from earlier.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    view.copyLog();
    QCOMPARE(QApplication::clipboard()->text(), logger->exportPlainText(250, ZidiLogLevel::Warn));
    // The export has line breaks between its lines but none at the end, so 149 breaks mean 150
    // lines.
    QCOMPARE(QApplication::clipboard()->text().count(u'\n') + 1, 150);
    // Finds the button by its symbol, since its text is what the copy changes. It searches again
    // on each call, so it does not depend on the same button object surviving reloadAll().
    const auto copyButton = [&view] {
        for (ZidiGlassButton *button : view.findChildren<ZidiGlassButton *>())
            if (button->symbol() == QStringLiteral("doc.on.doc"))
                return button;
        // The cast gives both return statements the same type; a bare nullptr would stop the
        // lambda's return type from being deduced.
        return static_cast<ZidiGlassButton *>(nullptr);
    };
    QCOMPARE(copyButton()->text(), QStringLiteral("Kopyalandı"));
    // Neither a second copy nor a full reload may take the copied state back.
    view.copyLog();
    view.reloadAll();
    QVERIFY(view.copiedToast());
    QCOMPARE(copyButton()->text(), QStringLiteral("Kopyalandı"));
}

void tst_ZidiVersionAndLogsView::clearEmptiesTheList()
{
    auto logger = makeLogger();
    logger->error(QStringLiteral("failed"), QStringLiteral("speech"));
    ZidiVersionAndLogsView view(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                ZidiLanguage::en, {}, {});
    view.show();
    QCOMPARE(view.entries().size(), 1);
    // Clearing has to remove the file on disk as well as empty the list, and the view must then
    // show its message for an empty list without a separate refresh.
    view.clearLog();
    QVERIFY(view.entries().isEmpty());
    QVERIFY(!QFile::exists(logger->currentLogFilePath()));
    bool emptyMessage = false;
    for (const QLabel *shown : view.findChildren<QLabel *>())
        emptyMessage |= shown->text() == QStringLiteral("No runtime log entries match the filter yet.");
    QVERIFY(emptyMessage);
}

void tst_ZidiVersionAndLogsView::releasesFromTheBundleElseTheFallback_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<bool>("withFallback");
    QTest::addColumn<QString>("firstVersion");
    QTest::addColumn<int>("count");
    // The test carries the application's release log as its resource.
    QTest::newRow("bundle wins") << "VozoZodod" << true << QStringLiteral(ZIDI_APP_VERSION) << 1;
    QTest::newRow("no record of this app: the fallback, in full") << "ZidiNotes" << true << "0.9.0" << 2;
    // With a count of 0 the version cell is not compared; the empty text just fills the column.
    QTest::newRow("nothing at all") << "ZidiNotes" << false << "" << 0;
}

void tst_ZidiVersionAndLogsView::releasesFromTheBundleElseTheFallback()
{
    QFETCH(QString, appName);
    QFETCH(bool, withFallback);
    QFETCH(QString, firstVersion);
    QFETCH(int, count);
    auto logger = makeLogger();
    QList<ZidiReleaseLogRecord> fallback;
    if (withFallback) {
        // The order matters: the view has to keep it, and the test expects 0.9.0 as the first
        // record.
        for (const char *version : {"0.9.0", "0.8.0"}) {
            ZidiReleaseLogRecord record;
            record.toVersion = QString::fromLatin1(version);
            fallback.append(record);
        }
    }
    ZidiVersionAndLogsView view(appName, m_version, *logger, ZidiProductPalette::deepCoral, ZidiLanguage::en, fallback,
                                {});
    view.show();
    QCOMPARE(view.releases().size(), count);
    if (count > 0)
        QCOMPARE(view.releases().first().toVersion, firstVersion);
    bool emptyMessage = false;
    for (const QLabel *shown : view.findChildren<QLabel *>())
        emptyMessage |= shown->text() == QStringLiteral("No release log records found for this build.");
    // Checked in both directions: the message must appear when there are no records and must be
    // absent when there are some.
    QCOMPARE(emptyMessage, count == 0);
}

// The last constructor argument decides the mode. With a close callback the view is a sheet, which
// has a title and answers Escape; with an empty one it is a page without that title.
void tst_ZidiVersionAndLogsView::sheetModeClosesOnEscape()
{
    auto logger = makeLogger();
    int closes = 0;
    ZidiVersionAndLogsView sheet(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                 ZidiLanguage::en, {}, [&closes] { ++closes; });
    sheet.resize(720, 560);
    sheet.show();
    // The key press follows only once the window is active, as keyboard input depends on focus.
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QCOMPARE(closes, 1);
    bool titled = false;
    for (const QLabel *shown : sheet.findChildren<QLabel *>())
        titled |= shown->text() == QStringLiteral("VozoZodod · Version & Logs");
    QVERIFY(titled);

    ZidiVersionAndLogsView page(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                ZidiLanguage::en, {}, {});
    // The page is not shown here, so this covers the labels that exist right after construction.
    for (const QLabel *shown : page.findChildren<QLabel *>())
        QVERIFY(!shown->text().contains(QStringLiteral("Version & Logs")));
}

// Feeds the view log messages that could break its layout: markup, 10240 characters without a
// space, and 2048 words of the same total length. The close callback makes it a sheet, so the
// title is checked too. The final grab() forces a full paint, where a label that loaded the image
// would hang.
void tst_ZidiVersionAndLogsView::outsideTextsStayPlainAndNarrow()
{
    auto logger = makeLogger();
    // A rich-text guess would load the image from /dev/zero and hang the view.
    writeEntries(*logger, {entry(1, ZidiLogLevel::Error, QStringLiteral("<img src=\"/dev/zero\"><b>bold</b>")),
                           entry(2, ZidiLogLevel::Info, QString(10240, u'x')),
                           entry(3, ZidiLogLevel::Info, QStringLiteral("word ").repeated(2048))});
    ZidiVersionAndLogsView view(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                ZidiLanguage::en, {}, [] {});
    view.resize(720, 560);
    view.show();
    QCOMPARE(view.entries().size(), 3);
    // QLabel's default format guesses whether a text is rich, so each label has to be set to plain
    // text explicitly.
    for (const QLabel *shown : view.findChildren<QLabel *>())
        QCOMPARE(shown->textFormat(), Qt::PlainText);
    // Ten kilobytes without a space still wrap inside the window.
    QVERIFY(view.minimumSizeHint().width() < 720);
    (void)view.grab();
}

// Compares the sheet with a picture for each language row. The entries come from entry() instead
// of the logger because their fixed times keep the picture the same from run to run; one entry per
// level brings every level's look into it.
void tst_ZidiVersionAndLogsView::screenLooksRight()
{
    QFETCH(ZidiLanguage, language);
    auto logger = makeLogger();
    writeEntries(*logger, {entry(1, ZidiLogLevel::Debug, QStringLiteral("Hotkey Super+Alt+V registered")),
                           entry(2, ZidiLogLevel::Info, QStringLiteral("Dictation started")),
                           entry(3, ZidiLogLevel::Warn, QStringLiteral("Whisper model missing, using PocketSphinx")),
                           entry(4, ZidiLogLevel::Error, QStringLiteral("Could not reach the server: connection refused"))});
    ZidiVersionAndLogsView view(QStringLiteral("VozoZodod"), m_version, *logger, ZidiProductPalette::deepCoral,
                                language, {}, [] {});
    view.resize(720, 640);
    view.show();
    ZIDI_VERIFY_SNAPSHOT(&view, QStringLiteral("sheet-") + language.rawValue());
}

// Widgets and the clipboard need a full QApplication, which this macro creates. The moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_ZidiVersionAndLogsView)
#include "tst_ZidiVersionAndLogsView.moc"
