// The Studio window and links: a second launch with a link, clicks on
// its header, maximized, its frame kept over a quit, off the taskbar, and
// garbled links.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Storage/VoiceStorageService.h"

#include <QTest>

#include <csignal>

class tst_VozoZododAppWindows : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchWithOpenLinkShowsTheStudio()
    {
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        VoiceSettings settings;
        settings.startInMenuBarOnly = true;
        VoiceStorageService().saveSettings(settings);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(ownsBusName(), answerWaitMs);
        QVERIFY(!studioIsVisible());

        QProcess second;
        second.start(QStringLiteral(VOZOZODOD_BINARY), {QStringLiteral("vozozodod://open")});
        QVERIFY(second.waitForFinished(answerWaitMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
    }

    void hideDockIconKeepsTheStudioOffTheTaskbar_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }

    void hideDockIconKeepsTheStudioOffTheTaskbar()
    {
        QFETCH(bool, hide);
        VoiceSettings settings;
        settings.hideDockIcon = hide;
        VoiceStorageService().saveSettings(settings);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_VERIFY(studioState().contains(QStringLiteral("_NET_WM_STATE")));
        QCOMPARE(studioState().contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), hide);
        QCOMPARE(studioState().contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")), hide);
    }

    // Clicks of every kind on empty header space, and drags of it, leave
    // the app running; a left drag moves the window.
    void headerClicksLeaveTheAppRunning()
    {
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), answerWaitMs);
        const QPoint before = studioGeometry().topLeft();

        struct Gesture
        {
            const char *name;
            QStringList xdotool;
        };
        const QString right = QStringLiteral("3");
        const QList<Gesture> gestures{
            {"right click", {QStringLiteral("click"), right}},
            {"middle click", {QStringLiteral("click"), QStringLiteral("2")}},
            {"right double click", {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), right}},
            {"right drag and release",
             {QStringLiteral("mousedown"), right, QStringLiteral("mousemove_relative"), QStringLiteral("30"),
              QStringLiteral("20"), QStringLiteral("mouseup"), right}},
            {"left click", {QStringLiteral("click"), QStringLiteral("1")}},
            {"left drag and release",
             {QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove_relative"),
              QStringLiteral("40"), QStringLiteral("30"), QStringLiteral("mouseup"), QStringLiteral("1")}},
        };
        for (const Gesture &gesture : gestures) {
            const QPoint at = studioHeaderMargin();
            xdotool(QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}
                    + gesture.xdotool);
            // A link answered is a turn of the app's event loop past the clicks.
            QVERIFY2(launchSecond({QStringLiteral("vozozodod://nothing")}), gesture.name);
            QVERIFY2(m_app->state() == QProcess::Running, gesture.name);
        }
        QTRY_VERIFY_WITH_TIMEOUT((studioGeometry().topLeft() - before).manhattanLength() >= 40, answerWaitMs);
    }

    // Maximized by a double click on the header, the Studio stays maximized
    // when it is opened again by link, from the tray menu and at the next
    // launch.
    void maximizedStudioStaysMaximized()
    {
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), answerWaitMs);
        const QPoint header = studioHeaderMargin();
        xdotool({QStringLiteral("mousemove"), QString::number(header.x()), QString::number(header.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), answerWaitMs);

        const auto closeStudio = [] {
            // Shown is not yet active: the window manager hands the focus
            // over once the window is mapped, later on a busy machine, and
            // Ctrl+W pressed before that goes elsewhere.
            QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}),
                                      studioWindowId(), answerWaitMs);
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
            QTRY_VERIFY_WITH_TIMEOUT(!studioIsVisible(), answerWaitMs);
        };
        closeStudio();
        QVERIFY(launchSecond({QStringLiteral("vozozodod://open")}));
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), answerWaitMs);

        closeStudio();
        const std::optional<QPoint> icon = iconInTheTray();
        QVERIFY(icon);
        click(*icon, 3);
        // The menu: Start Voice Dictation, Start Meeting Recording, a
        // divider, Open VozoZodod Studio.
        const auto isMenu = [](QSize size) { return size.width() > 64 && size.width() != 312; };
        QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(m_app->processId(), isMenu).has_value(), answerWaitMs);
        xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                 QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), answerWaitMs);

        ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        QVERIFY(m_app->waitForFinished(answerWaitMs));
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(studioIsMaximized(), answerWaitMs);
    }

    // A frame moved and resized just before the app quits is where the next
    // launch puts the Studio.
    void studioFrameSurvivesQuitting_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::newRow("logout (SIGTERM)") << QStringLiteral("SIGTERM");
        QTest::newRow("Quit menu shortcut") << QStringLiteral("ctrl+q");
    }

    void studioFrameSurvivesQuitting()
    {
        QFETCH(QString, quit);
        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), answerWaitMs);
        const QString id = studioWindowId();
        const QRect first = studioGeometry();
        xdotool({QStringLiteral("windowsize"), id, QStringLiteral("1010"), QStringLiteral("690"),
                 QStringLiteral("windowmove"), id, QStringLiteral("130"), QStringLiteral("70")});
        QTRY_VERIFY_WITH_TIMEOUT(studioGeometry().size() == QSize(1010, 690) && studioGeometry() != first, answerWaitMs);
        const QRect changed = studioGeometry();

        if (quit == QLatin1String("SIGTERM"))
            ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
        else
            xdotool({QStringLiteral("key"), quit});
        QVERIFY(m_app->waitForFinished(answerWaitMs));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);

        startApp({});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(studioGeometry().size(), changed.size(), answerWaitMs);
        // Placed again before its frame is known, the window may land a few
        // pixels off; without the saved frame it would be centred.
        const QPoint off = studioGeometry().topLeft() - changed.topLeft();
        QVERIFY2(std::abs(off.x()) <= 12 && std::abs(off.y()) <= 12,
                 qPrintable(QStringLiteral("%1, %2").arg(off.x()).arg(off.y())));
    }

    void garbledLinksAreIgnored()
    {
        startApp({QStringLiteral("vozozodod://nothing-known"), QStringLiteral("vozozodod://%ZZ%00"),
                  QStringLiteral("vozozodod://") + QString(20000, QLatin1Char('a'))});
        QTRY_VERIFY_WITH_TIMEOUT(studioIsVisible(), answerWaitMs);
        QCOMPARE(m_app->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppWindows)
#include "tst_VozoZododAppWindows.moc"
