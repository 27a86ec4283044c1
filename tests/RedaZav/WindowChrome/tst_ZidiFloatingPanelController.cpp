/*
 * Checks the placement arithmetic for floating panels on plain rectangles, and the life of a
 * controller's panel on an X11 desktop. The tests drive the controller through show, toggle and
 * hide, hand it makeContent as the source of its content, and count dismissals through a callback.
 * They wait for the panel to become active before they send a key or activate another window,
 * since both outcomes depend on the panel having been active.
 */
#include "RedaZav/WindowChrome/ZidiFloatingPanelController.h"
#include "RedaZav/WindowChrome/ZidiScreenPlacement.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

namespace {
constexpr quint32 escapeKeysym = 0xff1b;

// Returns a new label without a parent, so the controller has to take it over. escapeHidesOnce()
// checks that the old one is deleted.
QWidget *makeContent()
{
    auto *label = new QLabel(QStringLiteral("Panel"));
    label->setAutoFillBackground(true);
    return label;
}
} // namespace

class tst_ZidiFloatingPanelController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("origin");

        // x = (1280 - 400) / 2 = 440, and y = (800 - 200) / 2 - 40 = 260.
        QTest::newRow("centred, 40 above the middle") << QRect(0, 0, 1280, 800) << QSize(400, 200) << QPoint(440, 260);
        // The area's own origin is added: x = 1280 + (1920 - 520) / 2 = 1980, and y = 30 + (1050 -
        // 84) / 2 - 40 = 473.
        QTest::newRow("second screen with a top bar") << QRect(1280, 30, 1920, 1050) << QSize(520, 84)
                                                      << QPoint(1980, 473);
        QTest::newRow("tall, still centred") << QRect(0, 0, 1280, 800) << QSize(300, 790) << QPoint(490, -35);
        // Centring would give y = -90 and a bottom at 810, below the area. Instead y = 800 - 24 -
        // 900 = -124. The row above keeps its negative y because its bottom, at 755, still fits.
        QTest::newRow("too tall: bottom 24 above the area's bottom")
            << QRect(0, 0, 1280, 800) << QSize(300, 900) << QPoint(490, -124);
    }

    void placement()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QFETCH(QPoint, origin);
        QCOMPARE(ZidiScreenPlacement::centeredOrigin(available, size), origin);
    }

    // The anchor's bottom is at 500 + 20 = 520, and 520 - 80 puts the panel's top at 440.
    void anchoredPlacement()
    {
        // The panel's bottom-left corner on the anchor's.
        QCOMPARE(ZidiScreenPlacement::anchoredOrigin(QRect(100, 500, 40, 20), QSize(200, 80)), QPoint(100, 440));
    }

    void hideWithoutAPanelStillDismisses()
    {
        int dismissed = 0;
        ZidiFloatingPanelController controller(QSize(200, 100), false, [&dismissed] { ++dismissed; });
        QVERIFY(!controller.isVisible());
        controller.hide();
        QCOMPARE(dismissed, 1);
    }

    void escapeHidesOnce()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        // Captured by reference, so it is declared ahead of the controller and outlives it.
        int dismissed = 0;
        ZidiFloatingPanelController controller(QSize(240, 120), false, [&dismissed] { ++dismissed; });
        controller.show(true, std::nullopt, makeContent);
        QVERIFY(QTest::qWaitForWindowActive(controller.panel()));
        // A QPointer turns null when its object is deleted, which shows later that the old content
        // is gone.
        QPointer<QWidget> firstContent = controller.panel()->findChild<QLabel *>();

        ZidiX11TestClient keyboard;
        keyboard.tap({escapeKeysym});
        QTRY_VERIFY(!controller.isVisible());
        QCOMPARE(dismissed, 1);

        // Shown again: fresh content in the same window.
        QWidget *window = controller.panel();
        controller.toggle(false, QRect(100, 500, 40, 20), makeContent);
        QVERIFY(controller.isVisible());
        QCOMPARE(controller.panel(), window);
        QTRY_VERIFY(firstContent.isNull());
        // Anchored again: y = 500 + 20 - 120 = 400.
        QTRY_COMPARE(controller.panel()->pos(), QPoint(100, 400));
        controller.toggle(false, std::nullopt, makeContent);
        QVERIFY(!controller.isVisible());
        QCOMPARE(dismissed, 2);
    }

    void losingActivationHidesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("dismissOnResignKey");
        QTest::newRow("dismiss on resign") << true;
        QTest::newRow("stays") << false;
    }

    void losingActivationHidesOnlyWhenAsked()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        QFETCH(bool, dismissOnResignKey);
        int dismissed = 0;
        ZidiFloatingPanelController controller(QSize(240, 120), dismissOnResignKey, [&dismissed] { ++dismissed; });
        controller.show(true, std::nullopt, makeContent);
        QVERIFY(QTest::qWaitForWindowActive(controller.panel()));

        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.setGeometry(50, 50, 200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Resigning hides the panel and dismisses once when the flag is set; otherwise it stays
        // visible and the count stays 0.
        QTRY_COMPARE(controller.isVisible(), !dismissOnResignKey);
        QCOMPARE(dismissed, dismissOnResignKey ? 1 : 0);
    }
};

QTEST_MAIN(tst_ZidiFloatingPanelController)
#include "tst_ZidiFloatingPanelController.moc"
