// A dictation finished in every other way than the waveform panel's and the
// tray panel's own buttons, most with the tray panel open (by the shortcut,
// the tray menu, a link, a screen reader, a click on our own windows): the
// text is typed once into the user's window.
#include "tests/VozoZodod/Shell/VozoZododAppTest.h"

#include "VozoZododCore/Storage/VoiceStorageService.h"

#include "tests/VozoZodod/ViewModel/DictationTestSupport.h"
#include "tests/support/ZidiAccessibleTree.h"

#include <QScopeGuard>
#include <QTest>

#include <csignal>

#include <X11/keysym.h>

class tst_VozoZododAppFinishingPanelOpen : public VozoZododAppTest
{
    Q_OBJECT

private Q_SLOTS:
    // A dictation started with the shortcut in the user's GTK entry and
    // finished in any other way, most with the tray panel open: the panel
    // goes, the text is typed once into the entry, never into our own
    // windows (not into the Studio's search field the user clicked into),
    // the clipboard keeps what the user copied, and the next Super+Alt+V
    // starts a dictation again.
    void everyFinishTypesIntoTheUsersWindow_data()
    {
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("panelOpen"); // the tray panel open at the finish
        QTest::newRow("stop link, panel open") << QStringLiteral("link") << true;
        QTest::newRow("Studio's Finish pressed by a screen reader, panel open") << QStringLiteral("Studio press") << true;
        QTest::newRow("tray menu's Finish Dictation") << QStringLiteral("tray menu") << true;
        QTest::newRow("shortcut, V held 0.3 s, panel open") << QStringLiteral("shortcut") << true;
        QTest::newRow("Studio's Finish clicked") << QStringLiteral("Studio click") << false;
        QTest::newRow("Studio's Finish clicked, its search field focused") << QStringLiteral("Studio search") << false;
    }

    void everyFinishTypesIntoTheUsersWindow()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, finish);
        QFETCH(bool, panelOpen);
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        TrayScene scene;
        QVERIFY(setUp(scene));
        const QString &speech = scene.speech;
        ZidiX11TestClient &user = scene.user;
        const QPoint icon = scene.icon;
        const auto panel = [this] { return trayPanel(); };
        const auto clickAt = [&user](const QPoint &at, quint8 button = 1) {
            user.movePointer(at);
            user.pressButton(button);
            user.releaseButton(button);
        };
        // A control of the Studio, found where a pointer-moving tool finds it.
        const auto clickStudio = [&](const QString &role, const QString &name) {
            const std::optional<QRect> where = ZidiAccessibleTree::screenRect(role, name, m_app->processId());
            if (where)
                clickAt(where->center());
            return where.has_value();
        };

        pressShortcut(user, 300);
        QVERIFY(speakWhenListening(speech));
        if (finish == QLatin1String("Studio search")) {
            QVERIFY(clickStudio(QStringLiteral("text"), QStringLiteral("Search transcripts…")));
            QTRY_COMPARE_WITH_TIMEOUT(activeWindowPid(), m_app->processId(), answerWaitMs);
        }
        if (panelOpen) {
            clickAt(icon);
            QTRY_VERIFY_WITH_TIMEOUT(panel().has_value(), answerWaitMs);
        }

        if (finish == QLatin1String("link")) {
            QVERIFY(launchSecond({QStringLiteral("vozozodod://stop")}));
        } else if (finish == QLatin1String("Studio click") || finish == QLatin1String("Studio search")) {
            QVERIFY(clickStudio(QStringLiteral("push button"), QStringLiteral("Finish & Insert")));
        } else if (finish == QLatin1String("Studio press")) {
            QVERIFY(ZidiAccessibleTree::doAction(QStringLiteral("push button"), QStringLiteral("Finish & Insert"),
                                                 QStringLiteral("press"), m_app->processId()));
        } else if (finish == QLatin1String("tray menu")) {
            // Its first item, "Finish Dictation (Super+Alt+V)".
            clickAt(icon, 3);
            const auto menu = [this] {
                return windowOfSize(m_app->processId(), [](QSize size) {
                    return size.width() > 64 && size.width() < 500 && size.width() != 312 && size.height() < 300;
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(menu().has_value(), answerWaitMs);
            clickAt(menu()->topLeft() + QPoint(menu()->width() / 2, 14));
        } else {
            pressShortcut(user, 300);
        }
        verifyTypedOnce(scene);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!panel().has_value());

        pressShortcut(user, 300);
        QTRY_COMPARE_WITH_TIMEOUT(logText(*m_environment).count(QStringLiteral("Dictation live speech started")), 2,
                                  answerWaitMs);
    }

    // With the tray panel open, a click as a person makes it (the button
    // down a moment) on the waveform panel's Finish or on the Studio's
    // Finish closes the panel and finishes, as it does with the panel
    // closed: each of several dictations in a row, started with the
    // shortcut in the user's GTK entry, is typed once there, and the entry
    // keeps the focus. Also when the app is too busy to read the press
    // before the button is let go, as on a loaded machine: the release then
    // goes to the panel, whose grab still holds.
    void clickOnOurFinishWithThePanelOpenFinishes_data()
    {
        QTest::addColumn<QString>("button"); // "HUD" or "Studio"
        QTest::addColumn<bool>("busy");      // the app held still from before the press until after the release
        QTest::newRow("HUD's Finish") << QStringLiteral("HUD") << false;
        QTest::newRow("Studio's Finish") << QStringLiteral("Studio") << false;
        QTest::newRow("HUD's Finish, the app busy at the click") << QStringLiteral("HUD") << true;
        QTest::newRow("Studio's Finish, the app busy at the click") << QStringLiteral("Studio") << true;
    }

    void clickOnOurFinishWithThePanelOpenFinishes()
    {
        ZIDI_REQUIRE_SERVICE("atspi");
        ZIDI_REQUIRE_SERVICE("pulse");
        QFETCH(QString, button);
        QFETCH(bool, busy);
        if (!startTrayHost())
            QSKIP("trayer is not installed (scripts/install-deps.sh --test installs it)");
        TrayScene scene;
        QVERIFY(setUp(scene));

        for (int dictation = 1; dictation <= 3; ++dictation) {
            pressShortcut(scene.user, 300);
            QVERIFY(speakWhenListening(scene.speech, dictation));
            QPoint finish;
            if (button == QLatin1String("HUD")) {
                QTRY_VERIFY_WITH_TIMEOUT(hudGeometry(m_app->processId()).has_value(), answerWaitMs);
                finish = hudGeometry(m_app->processId())->topLeft() + QPoint(520 - 16 - 30 - 8 - 15, 84 / 2);
            } else {
                const std::optional<QRect> where = ZidiAccessibleTree::screenRect(
                    QStringLiteral("push button"), QStringLiteral("Finish & Insert"), m_app->processId());
                QVERIFY(where);
                finish = where->center();
            }
            scene.user.movePointer(scene.icon);
            scene.user.click(1, humanClickMs);
            QTRY_VERIFY_WITH_TIMEOUT(trayPanel().has_value(), answerWaitMs);
            scene.user.movePointer(finish);
            if (busy)
                ::kill(static_cast<pid_t>(m_app->processId()), SIGSTOP);
            scene.user.click(1, humanClickMs);
            if (busy)
                ::kill(static_cast<pid_t>(m_app->processId()), SIGCONT);

            verifyTypedOnce(scene, dictation);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(!trayPanel().has_value());
            QVERIFY(scene.users.clear());
            scene.users.pointAt();
        }
    }
};

QTEST_GUILESS_MAIN(tst_VozoZododAppFinishingPanelOpen)
#include "tst_VozoZododAppFinishingPanelOpen.moc"
