// The tray popover over the real view model: status dot, headline, subtitle
// and buttons over every status with and without a meeting, the pickers and
// settings.json, the last-dictation card and the popup's height, Copy,
// Escape and Tab, and its pictures.
#include "VozoZodod/Views/MenuBarVoicePopoverView.h"

#include "VozoZodod/Views/StudioElidedText.h"
#include "VozoZodod/Views/StudioProminentButton.h"
#include "VozoZododCore/Transcription/TranscriptionError.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"

#include "tests/VozoZodod/Views/StudioViewTestSupport.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

// Checks the popover by driving a VoiceStudioViewModel and reading back what the widget shows, or
// by clicking the widget and reading back the model, the settings file or the clipboard. Tests
// that open a popover build their own fixture first and the popover after it, so the popover is
// destroyed before the model it was given. Table-driven tests take their rows from the matching
// _data slot. The metatype declaration lets DictationStatus travel through those tables, which
// store cells as typed values.
Q_DECLARE_METATYPE(DictationStatus)

namespace {

// The accent is handed to each popover's constructor, so a test knows which colour to expect back.
// The red is never passed in, so it has to equal the one the popover picks itself.
const QColor accent(0xF4, 0x72, 0xD0);
const QColor red(0xFF, 0x45, 0x3A);

// Reads the file from disk instead of asking the model, so it proves what was stored. Content that
// does not parse gives an empty object, and a key looked up in it is undefined, which matches none
// of the expected values.
QJsonObject storedSettings(const QString &path)
{
    return QJsonDocument::fromJson(zidiReadFile(path)).object();
}

} // namespace

// Qt Test finds the private slots through the meta-object, runs them in declaration order and
// calls a slot once for each row of its _data partner. The helper below sits in a plain private
// section so that it is not run as a test.
class tst_MenuBarVoicePopoverView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void statusLine_data();
    void statusLine();
    void pickersWriteTheFileOnce_data();
    void pickersWriteTheFileOnce();
    void settingsFromElsewhereAreShownNotWritten();
    void lastDictationCardAndHeight();
    void longErrorStaysInsideThePanel_data();
    void longErrorStaysInsideThePanel();
    void popUpOrigin_data();
    void popUpOrigin();
    void copyTakesTheNewestItem();
    void openStudioAndKeyboard();
    void everyButtonSaysWhatItIs();
    void screenLooksRight_data();
    void screenLooksRight();
    void screenAtDoubleScale();

private:
    // Puts the model into a fixed state without waiting for real timers. It writes the model's m_
    // members directly, so this class must keep its access to them.
    static void stage(VoiceStudioViewModel &model, const DictationStatus &status, bool meeting)
    {
        model.setDictationStatus(status);
        // Set after the status, so the value stands whatever the setter did to the counter. 3725
        // seconds is 1 hour, 2 minutes and 5 seconds, shown as 01:02:05. The 65 seconds below are
        // shown as 01:05, without an hour part.
        model.m_dictationElapsedSeconds = 3725;
        model.m_meetingElapsedSeconds = 65;
        model.setIsMeetingRecording(meeting);
        // Assigning the members emits nothing, so both signals are sent by hand. Without them a
        // popover that already exists could go on showing the old times.
        Q_EMIT model.meetingElapsedSecondsChanged();
        Q_EMIT model.dictationElapsedSecondsChanged();
    }
};

void tst_MenuBarVoicePopoverView::initTestCase()
{
    // Qt Test calls this once before the first test, so every widget and picture below is made in
    // the prepared application.
    ZidiViewSnapshot::prepareApplication();
}

void tst_MenuBarVoicePopoverView::statusLine_data()
{
    // Each row must stream its cells in this order and with these types, because Qt Test checks a
    // cell's type against its column at run time. That is why a bare Kind is wrapped in
    // DictationStatus below, while string literals are accepted for QString columns.
    QTest::addColumn<DictationStatus>("status");
    QTest::addColumn<bool>("meeting");
    QTest::addColumn<QColor>("dot");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("meetingButton");

    const QColor secondary = zidiQColor(ZidiGlassTokens::textSecondary);
    // The shortcut, the dictation language and the engine as the fixture's settings give them.
    // Changing the fixture's defaults breaks this line in nearly every row.
    const QString hotkeyLine = QStringLiteral("Super+Alt+V · AUTO · PocketSphinx");
    // Takes the expected wording from DictationStatus itself, so rewording a label does not break
    // these rows. They check that the popover shows the label, not what it says.
    const auto label = [](DictationStatus::Kind kind) { return DictationStatus(kind).label(ZidiLanguage::en); };
    using Kind = DictationStatus::Kind;
    // Seven statuses, each without and with a meeting, make 14 rows. The suffix keeps their names
    // apart.
    for (const bool meeting : {false, true}) {
        const QString m = meeting ? QStringLiteral(", meeting") : QString();
        const QString record = meeting ? QStringLiteral("Stop") : QStringLiteral("Record");
        // A running meeting overrides the headline and the dot colour for every status, even an
        // error. The subtitle and the dictation button's symbol still follow the dictation status,
        // so those cells are not wrapped.
        const auto headline = [&](const QString &text) { return meeting ? QStringLiteral("Recording") : text; };
        const auto dot = [&](const QColor &color) { return meeting ? red : color; };
        QTest::addRow("idle%s", qPrintable(m)) << DictationStatus(Kind::idle) << meeting << dot(secondary)
                                              << headline(label(Kind::idle)) << hotkeyLine << "mic.fill" << record;
        // Listening is the one status that replaces the hotkey line with the elapsed time and the
        // microphone with the stop symbol. The time comes from the 3725 seconds set in stage().
        QTest::addRow("listening%s", qPrintable(m))
            << DictationStatus(Kind::listening) << meeting << dot(accent) << headline(label(Kind::listening))
            << QStringLiteral("01:02:05") << "stop.fill" << record;
        QTest::addRow("transcribing%s", qPrintable(m))
            << DictationStatus(Kind::transcribing) << meeting << dot(accent) << headline(label(Kind::transcribing))
            << hotkeyLine << "mic.fill" << record;
        QTest::addRow("polishing%s", qPrintable(m)) << DictationStatus(Kind::polishing) << meeting << dot(accent)
                                                   << headline(label(Kind::polishing)) << hotkeyLine << "mic.fill"
                                                   << record;
        QTest::addRow("injected%s", qPrintable(m)) << DictationStatus(Kind::injected) << meeting << dot(secondary)
                                                  << headline(label(Kind::injected)) << hotkeyLine << "mic.fill"
                                                  << record;
        QTest::addRow("copied to clipboard only%s", qPrintable(m))
            << DictationStatus::copiedToClipboard() << meeting << dot(secondary)
            << headline(QStringLiteral("Copied to clipboard")) << hotkeyLine << "mic.fill" << record;
        // The message stands in for the status label, and its angle brackets have to come through
        // unchanged. The dot stays in the secondary colour: an error alone does not turn it red.
        QTest::addRow("error%s", qPrintable(m))
            << DictationStatus::error(QStringLiteral("Mikrofon <yok>.")) << meeting << dot(secondary)
            << headline(QStringLiteral("Mikrofon <yok>.")) << hotkeyLine << "mic.fill" << record;
    }
}

void tst_MenuBarVoicePopoverView::statusLine()
{
    QFETCH(DictationStatus, status);
    QFETCH(bool, meeting);
    QFETCH(QColor, dot);
    QFETCH(QString, headline);
    QFETCH(QString, subtitle);
    QFETCH(QString, symbol);
    QFETCH(QString, meetingButton);

    StudioViewFixture fixture;
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    // Staged after the popover is built, so the checks below cover updates that reach a live
    // popover. screenLooksRight() does it the other way round and covers the initial state.
    stage(*fixture.model, status, meeting);
    QCOMPARE(popover.statusDotColor(), dot);
    QCOMPARE(popover.headlineText()->text(), headline);
    QCOMPARE(popover.headlineText()->textColor(), dot);
    QCOMPARE(popover.subtitleLabel()->text(), subtitle);
    QCOMPARE(popover.dictationButton()->symbol(), symbol);
    // Only listening turns the button red. A meeting does not, although it turns the dot red, so
    // the two colours are expected separately.
    QCOMPARE(popover.dictationButton()->tint(), status.kind() == DictationStatus::Kind::listening ? red : accent);
    QCOMPARE(popover.dictationButton()->accessibleName(),
             status.kind() == DictationStatus::Kind::listening ? QStringLiteral("Finish") : QStringLiteral("Dictate"));
    QCOMPARE(popover.meetingButton()->text(), meetingButton);
    // The popover is never shown here, so isVisible() would be false for every child.
    // isVisibleTo() tells whether the label would appear if the popover were shown.
    QCOMPARE(popover.meetingElapsedLabel()->isVisibleTo(&popover), meeting);
    if (meeting)
        QCOMPARE(popover.meetingElapsedLabel()->text(), QStringLiteral("01:05"));
}

void tst_MenuBarVoicePopoverView::pickersWriteTheFileOnce_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    // The cells are wrapped in QJsonValue to match the column type, and the comparison then covers
    // the JSON type as well as the text.
    QTest::addColumn<QJsonValue>("written");
    QTest::newRow("language TR") << "TR" << "language" << QJsonValue(QStringLiteral("turkish"));
    QTest::newRow("language EN") << "EN" << "language" << QJsonValue(QStringLiteral("english"));
    QTest::newRow("polish") << "polish" << "polishMode" << QJsonValue(QStringLiteral("codeNotes"));
}

void tst_MenuBarVoicePopoverView::pickersWriteTheFileOnce()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QJsonValue, written);

    StudioViewFixture fixture;
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    // Removed after the popover is built and shown, so the file read at the end can only come from
    // the choice made below and not from start-up.
    QFile::remove(fixture.settingsFile());
    // Counts the model's change signals, not the writes to disk. A second one would mean that a
    // single choice was applied twice, for instance by the popover reacting to its own refresh.
    QSignalSpy changes(fixture.model, &VoiceStudioViewModel::settingsChanged);
    if (control == QLatin1String("polish")) {
        QComboBox *picker = popover.polishPicker();
        picker->setCurrentIndex(picker->findData(int(TextPolishMode::codeNotes)));
        // Qt emits activated only when a user picks an entry, not when code sets the index, so the
        // signal is sent by hand to stand for the user's choice.
        Q_EMIT picker->activated(picker->currentIndex());
    } else {
        // The button is found by its text. If none matches, nothing is clicked and the signal
        // count below fails with 0.
        for (QAbstractButton *button : popover.languageButtons()) {
            if (button->text() == control)
                QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    QCOMPARE(changes.count(), 1);
    QCOMPARE(storedSettings(fixture.settingsFile()).value(key), written);
    // Exclusive: exactly the chosen language is on.
    int checked = 0;
    // Each checked button adds 1, so the sum is 1 only if the new choice also switched the
    // previous one off.
    for (QAbstractButton *button : popover.languageButtons())
        checked += button->isChecked();
    QCOMPARE(checked, 1);
    // The popover's own texts follow the interface language, not this one.
    QCOMPARE(popover.quitButton()->text(), QStringLiteral("Quit"));
}

void tst_MenuBarVoicePopoverView::settingsFromElsewhereAreShownNotWritten()
{
    StudioViewFixture fixture;
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    // From here on the file may not come back. The changes go to the model directly, and a popover
    // that took its own refresh for a user's choice would write the file again and fail the last
    // check.
    QFile::remove(fixture.settingsFile());
    // Works on a copy, so the fields not named below keep the fixture's values and the shortcut in
    // the subtitle stays the same.
    VoiceSettings settings = fixture.model->settings();
    settings.language = VoiceLanguageMode::english;
    settings.polishMode = TextPolishMode::raw;
    settings.preferredEngine = TranscriptionEngineKind::whisperCLI;
    fixture.model->setSettings(settings);
    QCOMPARE(popover.subtitleLabel()->text(), QStringLiteral("Super+Alt+V · EN · Whisper"));
    QCOMPARE(popover.polishPicker()->currentData().toInt(), int(TextPolishMode::raw));
    // Changes the interface language while the dictation language stays English. The picker must
    // translate its entries and keep the raw mode selected, which the next check sees as the
    // Turkish name of that mode.
    fixture.model->setLanguage(ZidiLanguage::tr);
    QCOMPARE(popover.polishPicker()->currentText(), QStringLiteral("Ham Metin"));
    QCOMPARE(popover.openStudioButton()->text(), QStringLiteral("Stüdyoyu Aç"));
    QVERIFY(!QFile::exists(fixture.settingsFile()));
}

void tst_MenuBarVoicePopoverView::lastDictationCardAndHeight()
{
    StudioViewFixture fixture;
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    popover.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    popover.adjustSize();
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    QCOMPARE(popover.width(), MenuBarVoicePopoverView::panelWidth);
    QVERIFY(popover.lastDictationCard()->isVisible());
    // The card shows the first history item. The fixture has to supply at least one, since
    // constFirst() may not be called on an empty list.
    QCOMPARE(popover.lastDictationText()->text(), fixture.model->history().constFirst().finalText);
    const int withCard = popover.height();

    // Measured while the card is still visible, because the next line empties the history and
    // hides it.
    const int cardHeight = popover.lastDictationCard()->height();
    fixture.model->setHistory({});
    QVERIFY(!popover.lastDictationCard()->isVisible());
    // Shorter by the card and one spacing.
    QCOMPARE(popover.height(), withCard - cardHeight - 12);

    // A 100,000-character dictation: the card comes back with two lines.
    DictationHistoryItem huge;
    huge.id = QUuid::createUuid();
    huge.finalText = QString(100000, QLatin1Char('w'));
    fixture.model->setHistory({huge});
    QVERIFY(popover.lastDictationCard()->isVisible());
    QCOMPARE(popover.width(), MenuBarVoicePopoverView::panelWidth);
    // Without the card the height is withCard - cardHeight - 12, so this asks for more growth than
    // the 12 pixels of spacing alone. The exact height is not compared, as this card's text may
    // take a different number of lines from the first one's.
    QVERIFY(popover.height() > withCard - cardHeight);
    // The text has no spaces, so it can only fill two lines if it is broken inside the word. The
    // ellipsis then shows that the rest was cut off.
    const QStringList lines = popover.lastDictationText()->displayedLines(popover.lastDictationText()->width());
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.constLast().endsWith(QStringLiteral("…")));
}

// An error arrives while the popup is open by a tray in the screen's
// bottom-right corner: the headline wraps inside the panel, a very long one is
// cut with the whole message in the tooltip, and the grown panel stays on
// screen with every button inside it.
void tst_MenuBarVoicePopoverView::longErrorStaysInsideThePanel_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("message");
    // Tells whether the last line shown must end in an ellipsis. Rows with false must show the
    // entire message.
    QTest::addColumn<bool>("cut");
    const auto unavailable = TranscriptionError::recognizerUnavailable(QStringLiteral("tr-TR"));
    QTest::newRow("recogniser TR") << ZidiLanguage(ZidiLanguage::tr) << unavailable.description(ZidiLanguage::tr)
                                   << false;
    QTest::newRow("recogniser EN") << ZidiLanguage(ZidiLanguage::en) << unavailable.description(ZidiLanguage::en)
                                   << false;
    QTest::newRow("no recogniser TR") << ZidiLanguage(ZidiLanguage::tr)
                                      << TranscriptionError::speechPermissionDenied().description(ZidiLanguage::tr)
                                      << true;
    // The path holds 300 letters in a row with no space, so wrapping at spaces cannot keep it
    // inside the panel.
    QTest::newRow("one long word") << ZidiLanguage(ZidiLanguage::en)
                                   << TranscriptionError::whisperModelMissing(QStringLiteral("/home/") + QString(300, u'm'))
                                          .description(ZidiLanguage::en)
                                   << true;
}

void tst_MenuBarVoicePopoverView::longErrorStaysInsideThePanel()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, message);
    QFETCH(bool, cut);

    StudioViewFixture fixture;
    fixture.model->setLanguage(language);
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    popover.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A 24 by 24 icon in the bottom-right corner, the position with the least room: the panel can
    // grow neither down nor to the right without leaving the screen.
    popover.popUp(QRect(screen.right() - 24, screen.bottom() - 24, 24, 24));
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    // The height before the error. It is the base for the growth check and the value the panel
    // must return to at the end.
    const int readyHeight = popover.height();

    fixture.model->setDictationStatus(DictationStatus::error(message));
    // Qt posts layout requests instead of handling them at once, and nothing here runs the event
    // loop. Delivering them now makes the sizes below the final ones.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(popover.width(), MenuBarVoicePopoverView::panelWidth);
    QVERIFY(popover.height() > readyHeight);
    // A panel that grew downwards from its old position would cross the bottom edge, so it has to
    // move up as it grows. The message prints the geometry to show which edge was crossed.
    QVERIFY2(screen.contains(popover.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(popover.x())
                                                                  .arg(popover.y())
                                                                  .arg(popover.width())
                                                                  .arg(popover.height())));
    for (QWidget *button : QList<QWidget *>{popover.dictationButton(), popover.meetingButton(), popover.copyButton(),
                                            popover.openStudioButton(), popover.quitButton()}) {
        // A button's own position is relative to its direct parent, so it is mapped to the popover
        // before the two rectangles are compared.
        const QRect inPanel(button->mapTo(&popover, QPoint(0, 0)), button->size());
        QVERIFY2(popover.rect().contains(inPanel), qPrintable(button->accessibleName() + button->objectName()));
    }

    StudioElidedText *headline = popover.headlineText();
    const QRect headlineInPanel(headline->mapTo(&popover, QPoint(0, 0)), headline->size());
    QVERIFY(popover.rect().contains(headlineInPanel));
    const QStringList lines = headline->displayedLines(headline->width());
    QVERIFY(lines.size() > 1);
    QVERIFY(lines.size() <= 3);
    // The widget has to be tall enough for all the lines it reports. Otherwise the text could be
    // right and still be clipped when painted.
    QVERIFY(headline->height() >= lines.size() * QFontMetrics(headline->font()).lineSpacing());
    QCOMPARE(lines.constLast().endsWith(QStringLiteral("…")), cut);
    if (!cut) {
        // A line break can swallow the space it falls on, so both sides are compared without
        // spaces. The lambda takes its text by value because remove() changes the string in place.
        const auto letters = [](QString text) { return text.remove(QLatin1Char(' ')); };
        QCOMPARE(letters(lines.join(QString())), letters(message));
    }
    // Too long for the room beside the name: on a row of its own, the panel's width.
    QCOMPARE(popover.headlineBlock()->width(), MenuBarVoicePopoverView::panelWidth - 28);
    // The tooltip holds the full message in every row, even where the headline was wrapped and not
    // cut.
    QCOMPARE(headline->toolTip(), message);

    // The next dictation's status gives the panel its height back.
    fixture.model->setDictationStatus(DictationStatus(DictationStatus::Kind::listening));
    QCoreApplication::sendPostedEvents();
    // The height must be exactly the earlier one, which catches a minimum size left over from the
    // long message.
    QCOMPARE(popover.height(), readyHeight);
    QVERIFY(headline->toolTip().isEmpty());
    QCOMPARE(headline->displayedLines(headline->width()),
             QStringList{DictationStatus(DictationStatus::Kind::listening).label(language)});
}

void tst_MenuBarVoicePopoverView::popUpOrigin_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("origin");
    // Half of the 312 width is 156, so centring on 611 gives a left edge of 611 - 156 = 455.
    const QSize panel(312, 400);
    // A 1280x800 screen whose panels leave 0,24 .. 1279,799 free.
    // The icon's centre is at 611 (QRect's centre rounds down).
    QTest::newRow("tray at the top, centred below the icon") << QRect(600, 0, 24, 24) << panel << QPoint(455, 24);
    // The icon's centre is at 1267, and centring would put the left edge at 1111 and the right one
    // past the screen. The panel is pushed back to 1280 - 312 = 968.
    QTest::newRow("tray at the top right, kept on screen") << QRect(1256, 0, 24, 24) << panel << QPoint(968, 24);
    // The icon reaches down to 799, the last free row, so there is no room below. The panel ends
    // where the icon starts: 776 - 400 = 376.
    QTest::newRow("tray at the bottom, above the icon") << QRect(600, 776, 24, 24) << panel << QPoint(455, 376);
    // The centre is at 11, so centring would give 11 - 156 = -145, which is raised to the left
    // edge at 0.
    QTest::newRow("tray at the bottom left") << QRect(0, 776, 24, 24) << panel << QPoint(0, 376);
    // Below the icon, lifted as far as it must.
    QTest::newRow("taller than the room above and below") << QRect(600, 400, 24, 24) << QSize(312, 700)
                                                          << QPoint(455, 100);
    // 900 is more than the 776 free rows. Aligning the bottom would give 800 - 900 = -100, so the
    // top edge wins at 24 and the lower part runs off the screen.
    QTest::newRow("taller than the screen: the top shows") << QRect(600, 776, 24, 24) << QSize(312, 900)
                                                           << QPoint(455, 24);
}

void tst_MenuBarVoicePopoverView::popUpOrigin()
{
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(QPoint, origin);
    // The function is static and gets the free area as an argument, so the table does not depend
    // on the real screen or on a window.
    QCOMPARE(MenuBarVoicePopoverView::popUpOrigin(anchor, size, QRect(0, 24, 1280, 776)), origin);
}

void tst_MenuBarVoicePopoverView::copyTakesTheNewestItem()
{
    StudioViewFixture fixture;
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    popover.show();
    QList<DictationHistoryItem> history = fixture.model->history();
    DictationHistoryItem newest = history.constFirst();
    // The item is a copy of the first one, so it needs an id of its own to count as a separate
    // entry.
    newest.id = QUuid::createUuid();
    newest.finalText = QStringLiteral("The <newest> one.");
    history.prepend(newest);
    // Set after the popover exists, so Copy has to use the current first item and not the one
    // present when the popover was built.
    fixture.model->setHistory(history);
    QTest::mouseClick(popover.copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("The <newest> one."));
    QCOMPARE(fixture.model->toastMessage(), std::optional<QString>(QStringLiteral("Copied to clipboard.")));
}

void tst_MenuBarVoicePopoverView::openStudioAndKeyboard()
{
    StudioViewFixture fixture;
    int opened = 0;
    // The callback counts through a reference to a local, so the counter is declared before the
    // popover and outlives it.
    MenuBarVoicePopoverView popover(*fixture.model, [&] { ++opened; }, accent);
    popover.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    QTest::mouseClick(popover.openStudioButton(), Qt::LeftButton);
    QCOMPARE(opened, 1);

    // Tab walks the controls; Escape closes the popup.
    popover.activateWindow();
    // A widget becomes the application's focus widget only while its window is active, hence the
    // activation first. The loop below sends its keys to whichever widget has the focus.
    popover.dictationButton()->setFocus(Qt::TabFocusReason);
    QSet<QWidget *> visited;
    // Twelve presses are an upper limit, not the number of controls. Each widget is recorded
    // before Tab moves on, so the walk includes the dictation button, and the set drops repeats
    // when the focus comes round again. The order is not checked.
    for (int i = 0; i < 12; ++i) {
        visited.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QVERIFY(visited.contains(popover.meetingButton()));
    QVERIFY(visited.contains(popover.quitButton()));
    QTest::keyClick(&popover, Qt::Key_Escape);
    QVERIFY(!popover.isVisible());
}

void tst_MenuBarVoicePopoverView::everyButtonSaysWhatItIs()
{
    StudioViewFixture fixture;
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    // Collects the offenders in a list, so a failure names all of them at once.
    const QStringList unnamed = unnamedFocusableButtons(&popover);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void tst_MenuBarVoicePopoverView::screenLooksRight_data()
{
    // The name identifies the stored picture, so it has to be different in every row.
    QTest::addColumn<QString>("name");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<DictationStatus>("status");
    QTest::addColumn<bool>("meeting");
    QTest::newRow("idle EN") << "popover-idle-en" << ZidiLanguage(ZidiLanguage::en)
                             << DictationStatus(DictationStatus::Kind::idle) << false;
    QTest::newRow("listening TR") << "popover-listening-tr" << ZidiLanguage(ZidiLanguage::tr)
                                  << DictationStatus(DictationStatus::Kind::listening) << false;
    const auto unavailable = TranscriptionError::recognizerUnavailable(QStringLiteral("tr-TR"));
    QTest::newRow("long error TR") << "popover-long-error-tr" << ZidiLanguage(ZidiLanguage::tr)
                                   << DictationStatus::error(unavailable.description(ZidiLanguage::tr)) << false;
    QTest::newRow("long error EN") << "popover-long-error-en" << ZidiLanguage(ZidiLanguage::en)
                                   << DictationStatus::error(unavailable.description(ZidiLanguage::en)) << false;
    // The dictation error and the meeting are staged together. As in the status table, the meeting
    // takes the headline, so the error text is not expected there.
    QTest::newRow("recording with error EN")
        << "popover-recording-error-en" << ZidiLanguage(ZidiLanguage::en)
        << DictationStatus::error(QStringLiteral("Stop active meeting recording before push-to-talk dictation."))
        << true;
}

void tst_MenuBarVoicePopoverView::screenLooksRight()
{
    QFETCH(QString, name);
    QFETCH(ZidiLanguage, language);
    QFETCH(DictationStatus, status);
    QFETCH(bool, meeting);
    StudioViewFixture fixture;
    fixture.model->setLanguage(language);
    // Language and state are set before the popover is built, so the picture shows what the
    // constructor makes of them.
    stage(*fixture.model, status, meeting);
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    popover.adjustSize();
    ZIDI_VERIFY_SNAPSHOT(&popover, name);
}

// Run by its own ctest entry with QT_SCALE_FACTOR=2: text and symbols are
// drawn at the device pixel ratio, not scaled up from a 1x picture.
void tst_MenuBarVoicePopoverView::screenAtDoubleScale()
{
    // At any other ratio the width check below could not hold, so the ordinary run skips this test
    // instead of failing it.
    if (qApp->devicePixelRatio() != 2.0)
        QSKIP("checked by the entry that runs with QT_SCALE_FACTOR=2");
    StudioViewFixture fixture;
    MenuBarVoicePopoverView popover(*fixture.model, {}, accent);
    // Not adjustSize(): it keeps a window within 2/3 of the small offscreen screen.
    popover.resize(popover.sizeHint());
    const QImage picture = ZidiViewSnapshot::render(&popover);
    // The image is measured in device pixels, so at a ratio of 2 it must be twice the panel's
    // logical width.
    QCOMPARE(picture.width(), 2 * MenuBarVoicePopoverView::panelWidth);
    // Passes the image already rendered, so the picture compared is the one just measured. The @2x
    // suffix keeps it apart from the 1x picture of the same idle state.
    ZIDI_VERIFY_SNAPSHOT(picture, QStringLiteral("popover-idle-en@2x"));
}

// The class with Q_OBJECT lives in this source file, so the generated .moc has to be included
// after it. Without it the meta-object code would not be linked in.
QTEST_MAIN(tst_MenuBarVoicePopoverView)
#include "tst_MenuBarVoicePopoverView.moc"
