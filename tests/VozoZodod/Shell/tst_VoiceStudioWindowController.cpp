#include "VozoZodod/Shell/VoiceStudioWindowController.h"

#include "RedaZav/WindowChrome/ZidiScreenPlacement.h"
#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class tst_VoiceStudioWindowController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rule that puts a saved frame back on a screen.
    void fittedFrame_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");

        const QRect large(0, 0, 1280, 800);
        const QRect small(0, 0, 1024, 600);
        QTest::newRow("fits: kept") << QRect(30, 20, 1000, 700) << large << QRect(30, 20, 1000, 700);
        QTest::newRow("saved on 1280x800, lower right on 1024x600")
            << QRect(171, 80, 1100, 730) << small << QRect(0, 0, 1024, 640);
        QTest::newRow("default frame centred on 1024x600") << QRect(-38, -65, 1100, 730) << small
                                                           << QRect(0, 0, 1024, 640);
        QTest::newRow("fits once moved: size kept") << QRect(600, 400, 1000, 700) << large
                                                    << QRect(280, 100, 1000, 700);
        QTest::newRow("off the top left: moved, size kept") << QRect(-200, -90, 1000, 700) << large
                                                            << QRect(0, 0, 1000, 700);
        QTest::newRow("larger than the area: shrunk to it")
            << QRect(100, 100, 1500, 1000) << QRect(0, 0, 1280, 800) << QRect(0, 0, 1280, 800);
        QTest::newRow("narrower than the minimum: at the left edge")
            << QRect(50, 10, 1100, 650) << QRect(0, 0, 800, 600) << QRect(0, 0, 960, 640);
        QTest::newRow("second screen below a top bar")
            << QRect(1900, 500, 1100, 730) << QRect(1280, 30, 1024, 570) << QRect(1280, 30, 1024, 640);
        QTest::newRow("on a screen left of the primary")
            << QRect(-1100, 300, 960, 700) << QRect(-1024, 0, 1024, 768) << QRect(-1024, 68, 960, 700);
    }

    void fittedFrame()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(ZidiScreenPlacement::fittedFrame(frame, available, VoiceStudioWindowController::minimumSize), fitted);
    }

    // A frame saved before (on a larger screen, or none at all) comes back
    // on this screen: on the test desktop (1280x800) and once more on
    // 1024x600 and 800x600 screens under openbox and xfwm4, whose frames
    // have borders and a title bar.
    void restoredFrameFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<bool>("maximized");

        QTest::newRow("nothing saved: the default frame") << QRect() << false;
        QTest::newRow("lower right of a 1280x800 screen") << QRect(171, 80, 1100, 730) << false;
        QTest::newRow("minimum size, far corner") << QRect(320, 160, 960, 640) << false;
        QTest::newRow("above and left of the screen") << QRect(-300, -200, 1000, 700) << false;
        QTest::newRow("small, top left") << QRect(20, 30, 960, 640) << false;
        QTest::newRow("maximized") << QRect(171, 80, 1100, 730) << true;
    }

    void restoredFrameFitsTheScreen()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        QFETCH(QRect, saved);
        QFETCH(bool, maximized);

        QByteArray bytes;
        if (saved.isValid()) {
            QWidget earlier;
            earlier.setGeometry(saved);
            if (maximized)
                earlier.setWindowState(Qt::WindowMaximized);
            bytes = earlier.saveGeometry();
        }
        VoiceStudioWindow window;
        window.setMinimumSize(VoiceStudioWindowController::minimumSize);
        window.restoreFrame(bytes, VoiceStudioWindowController::defaultSize);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QRect available = window.screen()->availableGeometry();
        const QSize minimum = VoiceStudioWindowController::minimumSize.grownBy(window.windowHandle()->frameMargins());
        const QSize wanted = (saved.isValid() ? saved.size() : VoiceStudioWindowController::defaultSize)
                                 .grownBy(window.windowHandle()->frameMargins());
        const auto describe = [&] {
            const QRect frame = window.frameGeometry();
            return qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5,%6 %7x%8")
                                  .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                  .arg(available.x()).arg(available.y()).arg(available.width())
                                  .arg(available.height()));
        };
        // Maximized where the window manager can; un-maximized, or where it
        // cannot (the minimum size larger than the screen), the normal frame
        // is the fitted one.
        if (maximized) {
            if (minimum.width() <= available.width() && minimum.height() <= available.height())
                QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), 15000);
            if (window.isMaximized()) {
                window.showNormal();
                QTRY_VERIFY_WITH_TIMEOUT(!window.isMaximized(), 15000);
            }
        }
        // The size kept where it fits, else the area's, never below the
        // minimum; each side in reach, and where even the minimum size is
        // too large for the screen, the frame starts at the area's edge.
        const QSize expected(std::max(minimum.width(), std::min(wanted.width(), available.width())),
                             std::max(minimum.height(), std::min(wanted.height(), available.height())));
        const auto inReach = [&] {
            const QRect frame = window.frameGeometry();
            const bool across = expected.width() <= available.width()
                ? frame.left() >= available.left() && frame.right() <= available.right()
                : frame.left() == available.left();
            const bool down = expected.height() <= available.height()
                ? frame.top() >= available.top() && frame.bottom() <= available.bottom()
                : frame.top() == available.top();
            return frame.size() == expected && across && down;
        };
        // Window managers answer late on a busy machine.
        QTRY_VERIFY2_WITH_TIMEOUT(inReach(), describe(), 15000);
    }

    // The Studio's empty background moves the window under the test
    // desktop's window manager, which offers no moves of its own.
    void backgroundDragMovesTheWindow()
    {
        ZIDI_REQUIRE_SERVICE("x11");
        VoiceStudioWindow window;
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Content")));
        layout->addStretch();
        window.setGeometry(200, 150, 480, 320);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QPoint before = window.pos();

        ZidiX11TestClient pointer;
        QVERIFY(pointer.isConnected());
        const QPoint start = window.mapToGlobal(QPoint(window.width() / 2, window.height() - 40));
        QCOMPARE(QApplication::widgetAt(start), &window);
        pointer.movePointer(start);
        QSignalSpy frameChanged(&window, &VoiceStudioWindow::frameChanged);
        pointer.pressButton();
        for (int step = 1; step <= 6; ++step)
            pointer.movePointer(start + QPoint(10 * step, 8 * step));
        QTRY_COMPARE(window.pos(), before + QPoint(60, 48));
        pointer.releaseButton();
        const QPoint after = window.pos();
        QVERIFY(!frameChanged.isEmpty());

        // Once released, the pointer moves alone.
        pointer.movePointer(start + QPoint(120, 90));
        pointer.sync();
        QCoreApplication::processEvents();
        QCOMPARE(window.pos(), after);
    }
};

QTEST_MAIN(tst_VoiceStudioWindowController)
#include "tst_VoiceStudioWindowController.moc"
