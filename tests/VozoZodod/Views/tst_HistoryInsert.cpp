// A history row's Insert on the real desktop (Xvfb, jwm, the accessibility
// bus): the click makes the Studio active, and the text must still reach the
// application the user was in, with a toast naming it; when that window is
// gone, the text stays on the clipboard and the toast says why.
#include "VozoZodod/Views/DictationHistoryTabView.h"

#include "VozoZodod/Views/DictationHistoryRow.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"

#include "tests/VozoZodod/Views/StudioViewTestSupport.h"
#include "tests/support/ZidiInjectionTarget.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

class tst_HistoryInsert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void insertGoesBackToThePreviousApplication();
};

void tst_HistoryInsert::insertGoesBackToThePreviousApplication()
{
    ZIDI_REQUIRE_SERVICE("x11");
    ZIDI_REQUIRE_SERVICE("atspi");
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(true));
    auto target = std::make_unique<ZidiInjectionTarget>();
    QVERIFY(target->start());
    target->send("clear plain");
    QVERIFY(target->focus(QStringLiteral("plain")));

    // The user was typing in the target; then opens the Studio and clicks Insert.
    StudioViewFixture fixture;
    DictationHistoryTabView studio(*fixture.model);
    studio.resize(1000, 700);
    studio.show();
    studio.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&studio));
    const DictationHistoryItem item = fixture.model->history().at(1);
    DictationHistoryRow *row = studio.builtRows().at(1);
    QCOMPARE(row->itemId(), item.id);

    QTest::mouseClick(row->insertButton(), Qt::LeftButton);
    QVERIFY(target->waitForLine("text plain " + ZidiInjectionTarget::encoded(item.finalText), 15000));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.model->toastMessage(),
                              std::optional<QString>(QStringLiteral("Inserted into zidi_injection_target.")), 15000);
    // Nothing was typed into the Studio's own fields.
    QVERIFY(studio.searchField()->text().isEmpty());

    // The target goes away; the Studio is the only window left.
    target.reset();
    studio.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&studio));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(studio.builtRows().at(0)->insertButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture.model->toastMessage(),
        std::optional<QString>(QStringLiteral("No other application window to insert into — copied to clipboard.")),
        15000);
    QCOMPARE(QGuiApplication::clipboard()->text(), fixture.model->history().at(0).finalText);
    QVERIFY(studio.searchField()->text().isEmpty());
}

QTEST_MAIN(tst_HistoryInsert)
#include "tst_HistoryInsert.moc"
