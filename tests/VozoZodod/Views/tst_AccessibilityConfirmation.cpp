// The Accessibility chip on a desktop whose assistive technologies are off:
// the question, and the answer carried out on the real accessibility bus of
// the test services. The desktop's settings go to a key file of the test's own.
#include "VozoZodod/Views/AccessibilityConfirmation.h"

#include "VozoZodod/ViewModel/VoiceStudioViewModel.h"
#include "VozoZodod/Views/DictationHistoryTabView.h"
#include "VozoZodod/Views/PermissionChipButton.h"
#include "RedaZav/Permissions/ZidiAccessibilitySwitch.h"

#include "tests/VozoZodod/Views/StudioViewTestSupport.h"
#include "tests/support/ZidiInjectionTarget.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class tst_AccessibilityConfirmation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void chipAsksBeforeTurningOn_data();
    void chipAsksBeforeTurningOn();

private:
    bool m_wasOn = false;
};

void tst_AccessibilityConfirmation::initTestCase()
{
    ZIDI_REQUIRE_SERVICE("atspi");
    m_wasOn = ZidiAccessibilitySwitch().state() == ZidiAccessibilitySwitch::State::on;
}

void tst_AccessibilityConfirmation::cleanupTestCase()
{
    ZidiInjectionTarget::setAccessibilityEnabled(m_wasOn);
}

void tst_AccessibilityConfirmation::chipAsksBeforeTurningOn_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<bool>("onBefore");
    QTest::addColumn<QString>("answer"); // empty: no question expected
    QTest::addColumn<bool>("onAfter");
    QTest::addColumn<QString>("toast");

    const ZidiLanguage en = ZidiLanguage::en;
    const ZidiLanguage tr = ZidiLanguage::tr;
    QTest::newRow("turn on") << en << false << "Turn On" << true
                             << "Assistive technologies are on. Applications started before may need a restart.";
    QTest::newRow("turn on, in Turkish")
        << tr << false << "Aç" << true
        << "Yardımcı teknolojiler açıldı. Daha önce başlatılan uygulamaların yeniden başlatılması gerekebilir.";
    QTest::newRow("cancel leaves it off") << en << false << "Cancel" << false << "";
    QTest::newRow("already on: nothing to ask") << en << true << "" << true << "";
}

void tst_AccessibilityConfirmation::chipAsksBeforeTurningOn()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(bool, onBefore);
    QFETCH(QString, answer);
    QFETCH(bool, onAfter);
    QFETCH(QString, toast);

    StudioViewTest::Fixture fixture;
    fixture.environment().set("GSETTINGS_BACKEND", "keyfile");
    QVERIFY(ZidiInjectionTarget::setAccessibilityEnabled(onBefore));
    VoiceStudioViewModel &model = fixture.model();
    model.setLanguage(language);
    DictationHistoryTabView tab(model);
    // As the application wires it.
    model.onAccessibilityConfirmationRequested = [&] { AccessibilityConfirmation::ask(&tab, model); };
    tab.show();
    // The bus is asked off the GUI thread.
    QTRY_COMPARE_WITH_TIMEOUT(tab.accessibilityChip()->isGranted(), onBefore, 10000);

    tab.accessibilityChip()->click();
    QMessageBox *box = nullptr;
    if (answer.isEmpty()) {
        // Nothing to wait for when nothing should happen: give the bus the
        // time it takes to answer, then look.
        QTest::qWait(500);
        QVERIFY(!StudioViewTest::openConfirmation(&tab));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT((box = StudioViewTest::openConfirmation(&tab)), 10000);
        // Nothing changes on a stray Return.
        QCOMPARE(box->defaultButton()->text(), language == ZidiLanguage::tr ? QStringLiteral("Vazgeç")
                                                                             : QStringLiteral("Cancel"));
        QVERIFY(StudioViewTest::press(box, answer));
    }
    if (!toast.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(model.toastMessage(), std::optional(toast), 30000);
    QCoreApplication::processEvents();
    if (toast.isEmpty())
        QCOMPARE(model.toastMessage(), std::optional<QString>());
    QCOMPARE(ZidiAccessibilitySwitch().state() == ZidiAccessibilitySwitch::State::on, onAfter);
    QTRY_COMPARE_WITH_TIMEOUT(tab.accessibilityChip()->isGranted(), onAfter, 10000);
}

QTEST_MAIN(tst_AccessibilityConfirmation)
#include "tst_AccessibilityConfirmation.moc"
