// The Meeting Notes tab over the real view model: real storage, real capture
// on the test's own sound server, a scripted recogniser and the fake clock.
#include "VozoZodod/Views/MeetingStudioTabView.h"

#include "StudioViewTestSupport.h"

#include "RedaZav/Localization/ZidiText.h"
#include "RedaZav/SharedViews/ZidiBusySpinner.h"
#include "VozoZodod/Views/LazyRowColumn.h"
#include "VozoZodod/Views/MeetingDetailPane.h"
#include "VozoZodod/Views/MeetingListDelegate.h"
#include "VozoZodod/Views/MeetingWaveformBars.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"

#include "tests/VozoZodod/ViewModel/ScriptedLiveSession.h"
#include "tests/support/ZidiLocalHttpServer.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace StudioViewTest;

namespace {

// Builds a finished meeting whose values follow from the arguments, apart from the random ids.
// Index 0 is "Planning 1", starting 9 March 2026 at 14:05 UTC and lasting 1800 s, shown as 30:00;
// index 1 starts a day later and lasts 31:00. The day is 9 + index, so indexes 0 to 22 stay within
// March. Two calls with the same index still give two different meetings, so a case that compares
// ids keeps the list it saved.
MeetingSession storedMeeting(int index, int segments = 2, const QString &summary = {}, const QStringList &items = {})
{
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Planning %1").arg(index + 1);
    meeting.startedAt = QDateTime(QDate(2026, 3, 9 + index), QTime(14, 5), Qt::UTC);
    meeting.endedAt = meeting.startedAt.addSecs(1800 + 60 * index);
    for (int i = 0; i < segments; ++i) {
        MeetingTranscriptSegment segment;
        segment.id = QUuid::createUuid();
        // Each segment lasts 10 s and the next starts 12 s after it, so segment 2 runs from 24 to
        // 34 s. The speaker goes round three values, and segment 3 has the speaker of segment 0
        // again.
        segment.startSeconds = 12.0 * i;
        segment.endSeconds = 12.0 * i + 10;
        segment.speaker = static_cast<MeetingSpeaker>(i % 3);
        segment.text = QStringLiteral("We go through the budget for the third quarter, item %1.").arg(i + 1);
        meeting.segments.append(segment);
    }
    meeting.summaryMarkdown = summary;
    meeting.actionItems = items;
    return meeting;
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, then init() and cleanup() around
// each case and each of its data rows. A slot ending in _data only fills the table for the slot of
// the same name without it.
class tst_MeetingStudioTabView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void recorderStates();
    void twoStartClicksGiveOneMeeting();
    void systemAudioChoiceWritesOnce();
    void listSelectsByClickAndKeys();
    void detailPane_data();
    void detailPane();
    void summarizeTurnsBusyAtTheClick();
    void copySummary();
    void deleteAsksAndTakesTheMeetingOfTheClick_data();
    void deleteAsksAndTakesTheMeetingOfTheClick();
    void noteCommits_data();
    void noteCommits();
    void barHeights_data();
    void barHeights();
    void longTranscriptBuildsOneScreenAndGrows();
    void badInputIsShown();
    void sidebarKeepsItsWidth();
    void emptyStateShowsTheWholeSentence_data();
    void emptyStateShowsTheWholeSentence();
    void looksRight_data();
    void looksRight();
    void looksRightWhileRecording();
    void looksRightWhileTranscribing_data();
    void looksRightWhileTranscribing();
    void meetingTroubleIsShown_data();
    void meetingTroubleIsShown();

private:
    // The tab over the app's ground, filling it at `width` × 730.
    MeetingStudioTabView *placeTab(ZidiGroundBackground &ground, int width = 1100);
    // Starts a meeting through the tab's button and waits until it records.
    void startThroughTheTab(MeetingStudioTabView &view);
    // Ends the meeting through the same button and returns once the tab is ready to start another
    // one. Needs a meeting that is recording.
    void stopThroughTheTab(MeetingStudioTabView &view);

    // Owns the storage, the view model and the clock of the running case. The views take the model
    // by reference, so they have to be gone before cleanup() resets this; the cases do that by
    // keeping the tab, or the ground it lies on, on the stack.
    std::unique_ptr<Fixture> m_fixture;
    // Holds each recogniser session the model asked for in the running case, in the order of
    // asking. Its size tells how often a live session was really started.
    QList<std::shared_ptr<ScriptedLiveSession>> m_sessions;
};

void tst_MeetingStudioTabView::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

// Gives each data row its own fixture, so meetings, settings and the clock's time do not carry
// over. The session list is emptied before the factory is set, so it counts this row's sessions
// only.
void tst_MeetingStudioTabView::init()
{
    m_fixture = std::make_unique<Fixture>();
    m_sessions.clear();
    // The model gets the same session object that the list keeps, not a copy. The lambda captures
    // this, which outlives the fixture because cleanup() resets it.
    m_fixture->setLiveSessionFactory([this] {
        auto session = std::make_shared<ScriptedLiveSession>();
        m_sessions.append(session);
        return std::shared_ptr<LiveSpeechSession>(session);
    });
}

// Also runs after a case that failed halfway, when a meeting may still be recording. That meeting
// is stopped while the model and its storage still exist, and only then is the fixture destroyed.
void tst_MeetingStudioTabView::cleanup()
{
    if (m_fixture && m_fixture->model().isMeetingRecording())
        m_fixture->model().stopMeeting();
    m_fixture.reset();
}

// The layout and the tab become children of the ground, which deletes them; the returned pointer
// is valid only as long as the ground lives. Call it once for each ground, since a widget takes
// one layout. It does not show the ground, so cases that need real visibility or focus call show()
// themselves.
MeetingStudioTabView *tst_MeetingStudioTabView::placeTab(ZidiGroundBackground &ground, int width)
{
    auto *layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MeetingStudioTabView(m_fixture->model());
    layout->addWidget(view);
    ground.resize(width, 730);
    return view;
}

void tst_MeetingStudioTabView::startThroughTheTab(MeetingStudioTabView &view)
{
    ZIDI_REQUIRE_SERVICE("pulse");
    child<QAbstractButton>(&view, "startStopMeeting")->click();
    // The click only asks for the start: the meeting records after the event loop has run for a
    // while, so this waits up to 10 s instead of checking at once.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->model().isMeetingRecording(), 10000);
}

void tst_MeetingStudioTabView::stopThroughTheTab(MeetingStudioTabView &view)
{
    auto *startStop = child<QAbstractButton>(&view, "startStopMeeting");
    startStop->click();
    // The model leaves the recording state before click() returns; only the rest of the audio is
    // taken in afterwards.
    QVERIFY(!m_fixture->model().isMeetingRecording());
    // While its recording still takes what the sound server held, the
    // button says so and starts nothing; then it starts the next meeting.
    if (m_fixture->model().isFinishingMeetingRecording()) {
        QVERIFY(!startStop->isEnabled());
        QCOMPARE(startStop->text(), QStringLiteral("Finishing the recording…"));
    }
    // The allowance is twice the service's own quiet time for draining, so it follows that
    // constant when it changes.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->model().isFinishingMeetingRecording(), 2 * AudioCaptureService::drainQuietMs);
    QVERIFY(startStop->isEnabled());
    QCOMPARE(startStop->text(), QStringLiteral("Start Meeting"));
}

void tst_MeetingStudioTabView::recorderStates()
{
    // Two stored meetings give the counts below a base: the list shows stored meetings plus the
    // live one, while the header counts the stored ones alone.
    m_fixture->storage().saveMeetings({storedMeeting(0), storedMeeting(1)});
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    auto *title = child<QLineEdit>(&view, "meetingTitleField");
    auto *systemAudio = child<QCheckBox>(&view, "captureSystemAudio");
    auto *startStop = child<ZidiPrimaryButton>(&view, "startStopMeeting");
    auto *list = child<QListWidget>(&view, "meetingList");
    auto *header = child<QLabel>(&view, "savedMeetingsHeader");

    // Idle.
    QVERIFY(title->isEnabled());
    // Whether the box can be used depends on the machine's sound server, so the expected value is
    // asked of the model instead of being fixed.
    QCOMPARE(systemAudio->isEnabled(), m_fixture->model().permissions().systemAudioSupported);
    QCOMPARE(startStop->text(), QStringLiteral("Start Meeting"));
    QVERIFY(!child<QWidget>(&view, "liveStatus")->isVisible());
    QCOMPARE(list->count(), 2);
    QVERIFY(!list->item(0)->data(MeetingListDelegate::isLiveRole).toBool());
    QCOMPARE(header->text(), QStringLiteral("Saved Meetings (2)"));

    // Recording: a typed title goes to the meeting, the field empties and locks.
    title->setText(QStringLiteral("  Budget review  "));
    startThroughTheTab(view);
    QVERIFY(title->text().isEmpty());
    QVERIFY(!title->isEnabled());
    QVERIFY(!systemAudio->isEnabled());
    QCOMPARE(startStop->text(), QStringLiteral("Stop & Summarize"));
    QVERIFY(child<QWidget>(&view, "liveStatus")->isVisible());
    // Two stored rows and the live one on top make 3, while the header stays at 2 until the
    // meeting is stored.
    QCOMPARE(list->count(), 3);
    QVERIFY(list->item(0)->data(MeetingListDelegate::isLiveRole).toBool());
    QCOMPARE(list->item(0)->text(), QStringLiteral("Budget review"));
    QCOMPARE(header->text(), QStringLiteral("Saved Meetings (2)"));
    // The live row and the status line run on the recording's clock.
    m_fixture->clock().advance(65.0);
    QTRY_COMPARE(child<QLabel>(&view, "elapsed")->text(), QStringLiteral("01:05"));
    QCOMPARE(list->item(0)->data(MeetingListDelegate::durationTextRole).toString(), QStringLiteral("01:05"));
    QVERIFY(view.detailPane()->isShowingLiveMeeting());

    // Stopped: stored first, the field open again and still empty.
    stopThroughTheTab(view);
    QVERIFY(title->isEnabled());
    QVERIFY(title->text().isEmpty());
    QCOMPARE(startStop->text(), QStringLiteral("Start Meeting"));
    // The live row has become a stored one: the list still has it first, and now the header counts
    // it too.
    QCOMPARE(header->text(), QStringLiteral("Saved Meetings (3)"));
    QVERIFY(!list->item(0)->data(MeetingListDelegate::isLiveRole).toBool());
}

void tst_MeetingStudioTabView::twoStartClicksGiveOneMeeting()
{
    ZIDI_REQUIRE_SERVICE("pulse");
    MeetingStudioTabView view(m_fixture->model());
    view.show();
    auto *startStop = child<QAbstractButton>(&view, "startStopMeeting");
    // The second click comes before the first start has its permissions.
    startStop->click();
    startStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->model().isMeetingRecording(), 10000);
    // Waits for the whole start to settle, so a second start that was merely late would have made
    // its session before the count below.
    QTRY_VERIFY(!m_fixture->model().isStartingCapture());
    QCOMPARE(m_sessions.size(), 1);
    stopThroughTheTab(view);
    // Nothing was stored beforehand, so the one meeting here is the one just stopped.
    QCOMPARE(m_fixture->model().meetings().size(), 1);
}

void tst_MeetingStudioTabView::systemAudioChoiceWritesOnce()
{
    MeetingStudioTabView view(m_fixture->model());
    view.show();
    auto *box = child<QCheckBox>(&view, "captureSystemAudio");
    if (!box->isEnabled())
        QSKIP("no system audio on this sound server");
    // Created after the tab is built, so that the count begins with the click.
    SettingsWriteCounter writes(m_fixture->storeFolder());
    // The box is compared with its own earlier state, so the case holds whichever default the
    // settings have.
    const bool before = box->isChecked();
    box->click();
    QCOMPARE(writes.take(), 1);
    QCOMPARE(m_fixture->storage().loadSettings().captureSystemAudioInMeetings, !before);
    // A language switch redraws and writes nothing.
    m_fixture->model().setLanguage(ZidiLanguage::tr);
    QCOMPARE(box->text(), QStringLiteral("Sistem Sesini Yakala (PulseAudio/PipeWire)"));
    // The click's write was already taken by the first take(), so 0 means that redrawing the box
    // in Turkish did not pass for a user's choice.
    QCOMPARE(writes.take(), 0);
}

void tst_MeetingStudioTabView::listSelectsByClickAndKeys()
{
    const QList<MeetingSession> meetings{storedMeeting(0), storedMeeting(1), storedMeeting(2)};
    m_fixture->storage().saveMeetings(meetings);
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    // The click below needs row rectangles that are laid out, so the window must be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *list = child<QListWidget>(&view, "meetingList");

    // Nothing chosen: no row is marked, the pane shows the first stored meeting.
    m_fixture->model().setSelectedMeetingID(std::nullopt);
    QVERIFY(list->selectedItems().isEmpty());
    QCOMPARE(view.detailPane()->shownMeeting()->id, meetings[0].id);

    // visualItemRect() is in the viewport's coordinates and the viewport receives the list's mouse
    // events, so the click goes there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QCOMPARE(m_fixture->model().selectedMeetingID(), std::optional(meetings[1].id));
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{list->item(1)});
    QCOMPARE(view.detailPane()->shownMeeting()->id, meetings[1].id);

    list->setFocus();
    // The keys go on from the clicked row 1: Down reaches row 2, then two Ups pass row 1 and reach
    // row 0. The model's selection has to follow the keys just as it follows the mouse.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(m_fixture->model().selectedMeetingID(), std::optional(meetings[2].id));
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(m_fixture->model().selectedMeetingID(), std::optional(meetings[0].id));
    QCOMPARE(view.detailPane()->shownMeeting()->id, meetings[0].id);
}

// The three flags are separate because the card appears for a summary or for action items, while
// the text inside it and the Copy button depend on the summary alone. The action items row is the
// one that tells them apart.
void tst_MeetingStudioTabView::detailPane_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("summaryCard");
    QTest::addColumn<bool>("summaryBox");
    QTest::addColumn<bool>("copyEnabled");

    QTest::newRow("no summary") << "" << QStringList() << false << false << false;
    QTest::newRow("summary with markup") << "## Decisions\n- **Ship** on Friday" << QStringList() << true << true << true;
    // Copy would empty the clipboard: it waits for a summary.
    QTest::newRow("action items only") << "" << QStringList{"Send the budget", "Book the room"} << true << false
                                       << false;
}

void tst_MeetingStudioTabView::detailPane()
{
    QFETCH(QString, summary);
    QFETCH(QStringList, items);
    QFETCH(bool, summaryCard);
    QFETCH(bool, summaryBox);
    QFETCH(bool, copyEnabled);
    // One segment and index 0 give the facts line its expected end: 1800 s reads 30:00, followed
    // by the count of 1.
    m_fixture->storage().saveMeetings({storedMeeting(0, 1, summary, items)});
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    MeetingDetailPane *pane = view.detailPane();
    QVERIFY(child<QWidget>(pane, "summarize")->isVisible());
    QVERIFY(child<QWidget>(pane, "deleteMeeting")->isVisible());
    QCOMPARE(child<QWidget>(pane, "deleteMeeting")->accessibleName(), QStringLiteral("Delete"));
    QVERIFY(!child<QWidget>(pane, "liveCard")->isVisible());
    QCOMPARE(child<QWidget>(pane, "summaryCard")->isVisible(), summaryCard);
    QCOMPARE(child<QLabel>(pane, "summaryText")->isVisible(), summaryBox);
    QCOMPARE(child<QWidget>(pane, "copySummary")->isEnabled(), copyEnabled);
    // The text must equal the stored summary character for character, with "##" and "**" still in
    // it, so the markup is shown and not interpreted.
    if (summaryBox)
        QCOMPARE(child<QLabel>(pane, "summaryText")->text(), summary);
    // One segment: the word stays plural in English, "segment" in Turkish.
    QVERIFY(child<QLabel>(pane, "meetingFacts")->text().endsWith(QStringLiteral(" · 30:00 · 1 segments")));
    m_fixture->model().setLanguage(ZidiLanguage::tr);
    QVERIFY(child<QLabel>(pane, "meetingFacts")->text().endsWith(QStringLiteral(" · 1 segment")));
}

void tst_MeetingStudioTabView::summarizeTurnsBusyAtTheClick()
{
    // A chat model that answers only when the test lets it.
    ZidiLocalHttpServer server;
    QVERIFY(server.listen());
    // The held answer is a 500 with an empty JSON object, yet the case ends with a visible summary
    // card. So the model's failure to answer must still leave the meeting with something to show.
    server.setHandler([](const ZidiHttpRequest &) {
        ZidiHttpResponse held = ZidiHttpResponse::json(500, "{}");
        held.holdAfter = 0;
        return held;
    });
    VoiceSettings settings;
    settings.enableAIPolish = true;
    // Points the local provider at the test's server. The settings are saved before the tab is
    // built, and the request counted below proves that they were used.
    settings.aiConfig = ZidiAIConfig(ZidiAIProvider::ollamaLocal, server.url().toString());
    m_fixture->storage().saveSettings(settings);
    m_fixture->storage().saveMeetings({storedMeeting(0, 3)});
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    MeetingDetailPane *pane = view.detailPane();
    auto *summarize = child<QAbstractButton>(pane, "summarize");
    summarize->click();
    // Busy before the click returns: a second click has nothing to press.
    QVERIFY(m_fixture->model().isSummarizingMeeting());
    QVERIFY(!summarize->isEnabled());
    QVERIFY(child<ZidiBusySpinner>(pane, "summarizeSpinner")->isVisible());
    QVERIFY(child<ZidiBusySpinner>(pane, "summarizeSpinner")->isTurning());
    // The spinner takes the place of the title while busy. The accessible name has to stay, or a
    // screen reader would find a button without a name.
    QVERIFY(summarize->text().isEmpty());
    QCOMPARE(summarize->accessibleName(), QStringLiteral("Summarize"));
    // The other actions stay usable meanwhile.
    QVERIFY(child<QWidget>(pane, "exportMarkdown")->isEnabled());
    QVERIFY(child<QWidget>(pane, "summaryCard")->isHidden());

    // The request leaves through the event loop, after the click has returned. Waiting for exactly
    // one shows that it arrived before the answer is let go.
    QTRY_COMPARE(server.requests().size(), 1);
    server.releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->model().isSummarizingMeeting(), 10000);
    QVERIFY(summarize->isEnabled());
    QCOMPARE(summarize->text(), QStringLiteral("Summarize"));
    QVERIFY(!child<ZidiBusySpinner>(pane, "summarizeSpinner")->isVisible());
    QVERIFY(!child<ZidiBusySpinner>(pane, "summarizeSpinner")->isTurning());
    QVERIFY(child<QWidget>(pane, "summaryCard")->isVisible());
}

void tst_MeetingStudioTabView::copySummary()
{
    m_fixture->storage().saveMeetings({storedMeeting(0, 1, QStringLiteral("# Notes\nAll good."))});
    MeetingStudioTabView view(m_fixture->model());
    view.show();
    child<QAbstractButton>(view.detailPane(), "copySummary")->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("# Notes\nAll good."));
    QCOMPARE(m_fixture->model().toastMessage(), std::optional(QStringLiteral("Summary copied.")));
}

// Without confirmation nothing may go. The third row moves the selection while the question is
// open, which shows whether the answer applies to the meeting that was asked about or to whichever
// is selected by then.
void tst_MeetingStudioTabView::deleteAsksAndTakesTheMeetingOfTheClick_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("recordingStopsMeanwhile");
    QTest::newRow("cancelled") << false << false;
    QTest::newRow("confirmed") << true << false;
    QTest::newRow("confirmed while a recording stops") << true << true;
}

void tst_MeetingStudioTabView::deleteAsksAndTakesTheMeetingOfTheClick()
{
    QFETCH(bool, confirmed);
    QFETCH(bool, recordingStopsMeanwhile);
    const QList<MeetingSession> meetings{storedMeeting(0), storedMeeting(1)};
    m_fixture->storage().saveMeetings(meetings);
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    // The second meeting is chosen on purpose: the pane shows the first one by default, so
    // deleting the wrong meeting would be noticed.
    m_fixture->model().setSelectedMeetingID(meetings[1].id);
    child<QAbstractButton>(view.detailPane(), "deleteMeeting")->click();
    QMessageBox *box = openConfirmation(view.detailPane());
    QVERIFY(box);
    QVERIFY(box->text().contains(QStringLiteral("“Planning 2”")));
    // Cancel is the default, so pressing Return without reading deletes nothing.
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(m_fixture->model().meetings().size(), 2);

    if (recordingStopsMeanwhile) {
        // The question is still open here: it does not block the tab, and a whole meeting can be
        // recorded and stored behind it. Afterwards the selection is no longer on the meeting in
        // question.
        startThroughTheTab(view);
        stopThroughTheTab(view);
        QCOMPARE(m_fixture->model().meetings().size(), 3);
        QVERIFY(m_fixture->model().selectedMeetingID() != std::optional(meetings[1].id));
    }
    QVERIFY(press(box, confirmed ? QStringLiteral("Delete") : QStringLiteral("Cancel")));
    QList<QUuid> left;
    for (const MeetingSession &meeting : m_fixture->model().meetings())
        left.append(meeting.id);
    QCOMPARE(left.contains(meetings[1].id), !confirmed);
    QVERIFY(left.contains(meetings[0].id));
    // Two meetings at the start, one more if a recording stopped, one less if confirmed: the rows
    // give 2, 1 and 3 - 1 = 2. The disk has to agree with the model.
    QCOMPARE(left.size(), (recordingStopsMeanwhile ? 3 : 2) - (confirmed ? 1 : 0));
    QCOMPARE(m_fixture->storage().loadMeetings().size(), left.size());
}

// The stored column is the typed text without the spaces around it. When nothing is left, no
// segment may be added, whether the note came by Return or by the button.
void tst_MeetingStudioTabView::noteCommits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Return") << "Decision: ship Friday" << true << "Decision: ship Friday";
    QTest::newRow("button") << "  Call the vendor " << false << "Call the vendor";
    QTest::newRow("empty Return") << "" << true << "";
    QTest::newRow("only spaces") << "   " << false << "";
}

void tst_MeetingStudioTabView::noteCommits()
{
    QFETCH(QString, typed);
    QFETCH(bool, byReturn);
    QFETCH(QString, stored);
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    startThroughTheTab(view);
    MeetingDetailPane *pane = view.detailPane();
    QVERIFY(child<QWidget>(pane, "liveCard")->isVisible());
    QVERIFY(!child<QWidget>(pane, "summarize")->isVisible());
    auto *field = child<QLineEdit>(pane, "noteField");
    field->setText(typed);
    if (byReturn)
        QTest::keyClick(field, Qt::Key_Return);
    else
        child<QAbstractButton>(pane, "addNote")->click();
    // The field empties even when the note was blank and nothing was stored.
    QVERIFY(field->text().isEmpty());
    // activeMeeting() is dereferenced without a check, which relies on the meeting still recording
    // at this point. The scripted recogniser has added nothing, so the note is the only possible
    // segment.
    const QList<MeetingTranscriptSegment> segments = m_fixture->model().activeMeeting()->segments;
    QCOMPARE(segments.size(), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty()) {
        QCOMPARE(segments[0].text, stored);
        QCOMPARE(child<LazyRowColumn>(pane, "segments")->builtCount(), 1);
    }
}

// The heights stay between 4 and 18: 0.5 gives 9, half of the full 18, while 1.5 and infinity stop
// at 18 and -1 at 4. NaN has its own row because it compares false with every number, so plain
// range checks can let it through; it must give 4.
void tst_MeetingStudioTabView::barHeights_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<qreal>("height");
    QTest::newRow("0") << 0.0f << 4.0;
    QTest::newRow("0.5") << 0.5f << 9.0;
    QTest::newRow("1") << 1.0f << 18.0;
    QTest::newRow("1.5") << 1.5f << 18.0;
    QTest::newRow("-1") << -1.0f << 4.0;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 4.0;
    QTest::newRow("inf") << std::numeric_limits<float>::infinity() << 18.0;
}

void tst_MeetingStudioTabView::barHeights()
{
    QFETCH(float, value);
    QFETCH(qreal, height);
    QCOMPARE(MeetingWaveformBars::barHeight(value), height);
    // Only the first 16 values are drawn.
    MeetingWaveformBars bars(Qt::white);
    bars.setValues(QList<float>(40, value));
    // 16 bars of 3 px with 15 gaps of 2 px make 48 + 30 = 78 px. The 40 values handed in do not
    // widen it, and neither does how loud they are.
    QCOMPARE(bars.sizeHint(), QSize(16 * 3 + 15 * 2, 18));
}

void tst_MeetingStudioTabView::longTranscriptBuildsOneScreenAndGrows()
{
    m_fixture->storage().saveMeetings({storedMeeting(0, 1000)});
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *rows = child<LazyRowColumn>(view.detailPane(), "segments");
    // rowCount() is the length of the transcript, builtCount() the number of rows that exist as
    // widgets. Building all 1000 would make opening a long meeting slow, so fewer than 100 may
    // exist for a window 700 px high.
    QCOMPARE(rows->rowCount(), 1000);
    QTRY_VERIFY(rows->builtCount() > 0);
    QVERIFY2(rows->builtCount() < 100, qPrintable(QString::number(rows->builtCount())));

    // A live transcript: each new segment adds its row, the others stay.
    startThroughTheTab(view);
    // The address of the first row's widget, taken after the first note since there is no live row
    // before it. If a later note rebuilt the column, row 0 would be another widget.
    QWidget *shownAtStart = nullptr;
    for (int i = 0; i < 3; ++i) {
        m_fixture->clock().advance(2.0);
        m_fixture->model().commitManualMeetingNote(QStringLiteral("note %1").arg(i));
        if (!shownAtStart)
            shownAtStart = rows->builtRow(0);
    }
    // The same column went from the stored meeting's 1000 rows to the live meeting's 3.
    QCOMPARE(rows->rowCount(), 3);
    QCOMPARE(rows->builtRow(0), shownAtStart);
}

void tst_MeetingStudioTabView::badInputIsShown()
{
    // A summary of 1,048,576 characters and a title of more than 100,000, with tags at its front:
    // more than a label should lay out, and text that a label left to guess would take for rich
    // text.
    MeetingSession meeting = storedMeeting(0, 2, QString(1024 * 1024, QLatin1Char('s')));
    meeting.title = QStringLiteral("<b>Link title</b>") + QString(100000, QLatin1Char('t'));
    // Stored times outside the clock's range (JSON has no NaN).
    meeting.segments[0].startSeconds = -5.0;
    // Far outside the range of any integer type, where a plain conversion from double is undefined
    // in C++. Both this and -5 have to show as 00:00, which is why two such labels are expected
    // below.
    meeting.segments[1].startSeconds = -1e300;
    m_fixture->storage().saveMeetings({meeting});
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    MeetingDetailPane *pane = view.detailPane();
    // The cut text is the maximum plus one character, so the label's size does not depend on the
    // length of the summary.
    QCOMPARE(child<QLabel>(pane, "summaryText")->text().size(), MeetingDetailPane::maximumShownSummary + 1);
    const QList<QLabel *> labels = pane->findChildren<QLabel *>();
    QCOMPARE(std::count_if(labels.cbegin(), labels.cend(),
                           [](const QLabel *label) { return label->text() == QStringLiteral("00:00"); }),
             2);
    // Nothing a meeting carries is read as markup (picture-only labels aside).
    for (const QLabel *label : labels) {
        if (!label->text().isEmpty())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    // Copy takes the whole summary.
    child<QAbstractButton>(pane, "copySummary")->click();
    // The limit is for showing only: the clipboard gets all 1,048,576 characters.
    QCOMPARE(QGuiApplication::clipboard()->text().size(), 1024 * 1024);
}

void tst_MeetingStudioTabView::sidebarKeepsItsWidth()
{
    MeetingStudioTabView view(m_fixture->model());
    view.resize(1100, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *splitter = view.findChild<QSplitter *>();
    // One width that is very small, one in between and one that is very large. Whatever the
    // splitter is asked for, the first pane has to stay within the tab's own limits.
    for (const int wanted : {100, 300, 600}) {
        splitter->setSizes({wanted, 1100 - wanted});
        const int width = splitter->widget(0)->width();
        QVERIFY2(width >= MeetingStudioTabView::sidebarMinimumWidth && width <= MeetingStudioTabView::sidebarMaximumWidth,
                 qPrintable(QString::number(width)));
    }
}

// A new user's first screen of the tab: the explanation wraps to as many
// lines as it needs, at most 420 px wide, centred, at any window width.
void tst_MeetingStudioTabView::emptyStateShowsTheWholeSentence_data()
{
    // A row without a picture name checks the layout only and takes no snapshot.
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("picture");
    QTest::newRow("en") << ZidiLanguage(ZidiLanguage::en) << 1100 << "meeting-tab-empty-en";
    QTest::newRow("tr") << ZidiLanguage(ZidiLanguage::tr) << 1100 << "meeting-tab-empty-tr";
    QTest::newRow("tr narrow") << ZidiLanguage(ZidiLanguage::tr) << 760 << "";
}

void tst_MeetingStudioTabView::emptyStateShowsTheWholeSentence()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(int, width);
    QFETCH(QString, picture);
    m_fixture->model().setLanguage(language);
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    placeTab(ground, width);
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));

    auto *explanation = child<QLabel>(&ground, "emptyExplanation");
    QVERIFY(explanation->isVisible());
    QVERIFY(explanation->width() <= 420);
    const int oneLine = explanation->fontMetrics().lineSpacing();
    // Makes sure that the case tests wrapping at all: a sentence that fitted on one line would
    // pass the height check below without proving anything.
    QVERIFY2(explanation->heightForWidth(explanation->width()) > oneLine, "the sentence needs more than one line");
    // heightForWidth() is what the wrapped text needs at the width the label really got; a smaller
    // height would cut off its last lines.
    QVERIFY2(explanation->height() >= explanation->heightForWidth(explanation->width()),
             qPrintable(QStringLiteral("%1 px tall, %2 needed")
                            .arg(explanation->height())
                            .arg(explanation->heightForWidth(explanation->width()))));
    const QWidget *card = explanation->parentWidget();
    const int leftGap = explanation->x();
    // QRect::right() is x + width - 1, hence the extra 1. In a card 600 px wide, a label at x = 90
    // that is 420 px wide has right() = 509 and a gap of 600 - 509 - 1 = 90, equal to the left
    // one.
    const int rightGap = card->width() - explanation->geometry().right() - 1;
    QVERIFY2(std::abs(leftGap - rightGap) <= 2, qPrintable(QStringLiteral("%1 | %2").arg(leftGap).arg(rightGap)));
    if (!picture.isEmpty())
        ZIDI_VERIFY_SNAPSHOT(&ground, picture);
}

void tst_MeetingStudioTabView::looksRight_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_MeetingStudioTabView::looksRight()
{
    QFETCH(ZidiLanguage, language);
    // Four segments bring in all three speaker values and repeat the first, and the summary and
    // the action items fill both parts of the card.
    const MeetingSession summarized =
        storedMeeting(0, 4, QStringLiteral("## Summary\n- Budget for the third quarter agreed.\n- Launch moves to Friday."),
                      {QStringLiteral("Send the budget sheet"), QStringLiteral("Book the launch room")});
    m_fixture->storage().saveMeetings({summarized, storedMeeting(1), storedMeeting(2)});
    m_fixture->model().setLanguage(language);
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    placeTab(ground);
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("meeting-tab-summarized-") + language.rawValue());
}

void tst_MeetingStudioTabView::looksRightWhileTranscribing_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_MeetingStudioTabView::looksRightWhileTranscribing()
{
    QFETCH(ZidiLanguage, language);
    m_fixture->storage().saveMeetings({storedMeeting(0), storedMeeting(1)});
    m_fixture->model().setLanguage(language);
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    placeTab(ground);
    // Just stopped: the rest of its recording is still being heard.
    QList<MeetingSession> meetings = m_fixture->model().meetings();
    // Changes a copy and hands it back through setMeetings(), after the tab was built, so the
    // picture also shows that the tab follows such a change. 12 s of a 30 minute meeting leaves
    // most of it still to be transcribed.
    meetings.first().transcribedUntilSeconds = 12.0;
    m_fixture->model().setMeetings(meetings);
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("meeting-tab-transcribing-") + language.rawValue());
}

void tst_MeetingStudioTabView::looksRightWhileRecording()
{
    m_fixture->storage().saveMeetings({storedMeeting(0), storedMeeting(1)});
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *view = placeTab(ground);
    ground.show();
    // The title has to be typed before the start, because the field is locked while a meeting
    // records.
    view->findChild<QLineEdit *>(QStringLiteral("meetingTitleField"))->setText(QStringLiteral("Weekly sync"));
    startThroughTheTab(*view);
    // The live meeting starts at the wall-clock time; a fixed one keeps the
    // picture the same at any hour.
    MeetingSession live = *m_fixture->model().activeMeeting();
    live.startedAt = QDateTime(QDate(2026, 3, 12), QTime(9, 30), Qt::UTC);
    m_fixture->model().setActiveMeeting(live);
    // The elapsed time comes from the fixture's clock and not from startedAt, so 83 s is the same
    // in each run however long the start took. The note is added after it and so falls at the same
    // point each time.
    m_fixture->clock().advance(83.0);
    m_fixture->model().commitManualMeetingNote(QStringLiteral("Decision: the launch moves to Friday."));
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("meeting-tab-recording-en"));
}

void tst_MeetingStudioTabView::meetingTroubleIsShown_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_MeetingStudioTabView::meetingTroubleIsShown()
{
    QFETCH(ZidiLanguage, language);
    VoiceStudioViewModel &model = m_fixture->model();
    m_fixture->storage().saveMeetings({storedMeeting(0), storedMeeting(1)});
    model.setLanguage(language);
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *view = placeTab(ground);
    ground.show();
    auto *waiting = child<QLabel>(view, "waitingForAudio");
    auto *notice = child<QWidget>(view, "meetingEndNotice");
    QVERIFY(!waiting->isVisible());
    QVERIFY(!notice->isVisible());
    view->findChild<QLineEdit *>(QStringLiteral("meetingTitleField"))->setText(QStringLiteral("Weekly sync"));
    startThroughTheTab(*view);
    MeetingSession live = *model.activeMeeting();
    live.startedAt = QDateTime(QDate(2026, 3, 12), QTime(9, 30), Qt::UTC);
    model.setActiveMeeting(live);
    m_fixture->clock().advance(83.0);

    // The sound server stalls: shown for as long as it lasts.
    model.handleMeetingWaitingForAudio(true);
    QVERIFY(waiting->isVisible());
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("meeting-tab-waiting-for-audio-") + language.rawValue());
    model.handleMeetingWaitingForAudio(false);
    QVERIFY(!waiting->isVisible());

    // A recording that can no longer be written ends the meeting: said until
    // dismissed.
    const AudioCaptureError full{AudioCaptureError::Kind::captureInterrupted,
                                 zidiText(QStringLiteral("the disk is full; the recording was kept up to that point."),
                                          QStringLiteral("disk dolu; kayıt o ana kadarki haliyle saklandı."), language)};
    // stopCapture() ends the real capture first, and what it returns is handed on as the recording
    // kept so far, so the meeting closes with its audio.
    model.handleMeetingCaptureFailed(full, model.audioCapture().stopCapture());
    QVERIFY(!model.isMeetingRecording());
    QVERIFY(notice->isVisible());
    QVERIFY(!waiting->isVisible());
    // Still there once the summary is stored and every toast has gone.
    QTRY_COMPARE_WITH_TIMEOUT(model.m_runningMeetingFinishes, 0, 10000);
    // Ten times a toast's life: a notice built on the toast's timer would be gone by now.
    m_fixture->clock().advance(10 * VoiceStudioViewModel::toastSeconds);
    QVERIFY(notice->isVisible());
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("meeting-tab-ended-by-itself-") + language.rawValue());
    child<QAbstractButton>(view, "dismissMeetingEndNotice")->click();
    QVERIFY(!notice->isVisible());
    // Dismissing has to clear the model's notice and not just hide the widget, or the next redraw
    // could bring it back.
    QVERIFY(!model.meetingEndNotice());
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is needed
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(tst_MeetingStudioTabView)
#include "tst_MeetingStudioTabView.moc"
