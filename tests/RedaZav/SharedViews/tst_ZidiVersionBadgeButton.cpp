/*
 * Checks the version badge and the sheet it opens, using real widgets and simulated clicks and
 * keys. A click on the badge's button creates a dialog that holds a version and logs view, and
 * Escape in that view closes it again. The tests look at the texts on the badge, at the optional
 * feedback button beside it, at what a second opening keeps or forgets, and at the logger used
 * when none is given.
 */
#include "RedaZav/SharedViews/ZidiVersionBadgeButton.h"

#include "RedaZav/Feedback/ZidiFeedbackButton.h"
#include "RedaZav/Logging/ZidiAppLogger.h"
#include "RedaZav/SharedViews/ZidiVersionAndLogsView.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QAbstractButton>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

// There is no init(): every test declares its environment first, then its logger, then the badge.
// Locals are destroyed in reverse, so the badge goes before the logger it points to, and the
// logger before its folder.
class tst_ZidiVersionBadgeButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tooltipAlwaysNamesTheBuild_data();
    void tooltipAlwaysNamesTheBuild();
    void feedbackButtonOnlyWhenAsked();
    void eachOpeningBuildsAFreshSheet();
    void withoutLoggerTheSharedOneIsShown();
};

void tst_ZidiVersionBadgeButton::tooltipAlwaysNamesTheBuild_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("tooltip");
    // The explicit conversion makes the cell hold the type its column declares, which QTest checks
    // when a row is filled.
    QTest::newRow("en") << ZidiLanguage(ZidiLanguage::en)
                        << "Version v1.2.3 (45) — Click to view Release History & Logs";
    QTest::newRow("tr") << ZidiLanguage(ZidiLanguage::tr)
                        << "Sürüm v1.2.3 (45) — Sürüm Geçmişi ve Logları görmek için tıklayın";
}

// The tooltip is translated and carries version and build, while the accessible name is the
// version alone and is the same in both languages.
void tst_ZidiVersionBadgeButton::tooltipAlwaysNamesTheBuild()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, tooltip);
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), environment.root());
    ZidiVersionBadgeButton badge(QStringLiteral("VozoZodod"), {QStringLiteral("1.2.3"), QStringLiteral("45")}, &logger,
                                 ZidiProductPalette::deepCoral, language, false, true);
    QCOMPARE(badge.badgeButton()->toolTip(), tooltip);
    QCOMPARE(badge.badgeButton()->accessibleName(), QStringLiteral("v1.2.3"));
}

void tst_ZidiVersionBadgeButton::feedbackButtonOnlyWhenAsked()
{
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), environment.root());
    for (const bool show : {false, true}) {
        // A new badge on each pass, so that no button from the pass before can be counted.
        ZidiVersionBadgeButton badge(QStringLiteral("VozoZodod"), {QStringLiteral("1.2.3"), QStringLiteral("45")},
                                     &logger, ZidiProductPalette::deepCoral, ZidiLanguage::en, true, show);
        const auto feedback = badge.findChildren<ZidiFeedbackButton *>();
        QCOMPARE(feedback.size(), show ? 1 : 0);
        // Safe to take the first element here, because a failed size comparison has already left
        // the function.
        if (show)
            QCOMPARE(feedback.first()->style(), ZidiFeedbackButtonStyle::compactIcon);
    }
}

// Opens the sheet, changes its filter and copied state, closes it and opens it again. The second
// view must start from the defaults and read the log afresh.
void tst_ZidiVersionBadgeButton::eachOpeningBuildsAFreshSheet()
{
    ZidiTestEnvironment environment;
    ZidiAppLogger logger(QStringLiteral("VozoZodod"), environment.root());
    QWidget window;
    // Created with new because the window is its parent and deletes it.
    auto *badge = new ZidiVersionBadgeButton(QStringLiteral("VozoZodod"), {QStringLiteral("1.2.3"), QStringLiteral("45")},
                                             &logger, ZidiProductPalette::deepCoral, ZidiLanguage::en, false, false,
                                             &window);
    window.show();
    QTest::mouseClick(badge->badgeButton(), Qt::LeftButton);
    QDialog *sheet = badge->sheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QVERIFY(sheet->minimumSize().width() >= 720 && sheet->minimumSize().height() >= 560);
    auto *view = sheet->findChild<ZidiVersionAndLogsView *>();
    QVERIFY(view);
    // Both calls leave a state that differs from a new view's, which makes a reused view
    // recognisable below.
    view->setSelectedMinLevel(ZidiLogLevel::Warn);
    view->copyLog();

    // Attached after the first opening, so the single signal expected is the one for closing.
    QSignalSpy presented(badge, &ZidiVersionBadgeButton::sheetPresentedChanged);
    QTest::keyClick(view, Qt::Key_Escape);
    // Waits with the event loop running, since closing need not be finished when the key press
    // returns.
    QTRY_VERIFY(!badge->isSheetPresented());
    QCOMPARE(presented.size(), 1);

    logger.warn(QStringLiteral("between the two"), QStringLiteral("lifecycle"));
    QTest::mouseClick(badge->badgeButton(), Qt::LeftButton);
    // The view has to be looked up again; the earlier pointer belongs to the closed sheet and must
    // not be used any more.
    view = badge->sheet()->findChild<ZidiVersionAndLogsView *>();
    QCOMPARE(view->selectedMinLevel(), ZidiLogLevel::Debug);
    QVERIFY(!view->copiedToast());
    // The one entry is the warning written while no sheet was open, so the new view has read the
    // log itself.
    QCOMPARE(view->entries().size(), 1);
    // The test carries no release log: the sheet has no fallback either.
    QVERIFY(view->releases().isEmpty());
}

void tst_ZidiVersionBadgeButton::withoutLoggerTheSharedOneIsShown()
{
    ZidiTestEnvironment environment;
    ZidiVersionBadgeButton badge(QStringLiteral("ZidiNotes"), {QStringLiteral("1.0.0"), QStringLiteral("1")}, nullptr,
                                 ZidiProductPalette::deepCoral, ZidiLanguage::en, false, false);
    // Compares addresses, so a second logger with the same name would not pass.
    QCOMPARE(&badge.logger(), &ZidiAppLogger::shared(QStringLiteral("ZidiNotes")));
}

QTEST_MAIN(tst_ZidiVersionBadgeButton)
#include "tst_ZidiVersionBadgeButton.moc"
