#include "VozoZodod/Shell/VoiceStudioWindowController.h"

#include "tests/support/ZidiTestEnvironment.h"
#include "tests/support/ZidiX11TestClient.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class tst_VoiceStudioWindowController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
