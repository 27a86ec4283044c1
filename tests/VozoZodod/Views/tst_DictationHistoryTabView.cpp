// The Dictation & History tab over the real view model: the live card in
// every status, the settings controls and settings.json, the permissions
// bar, the history's search, row actions by id, Clear All's confirmation,
// lazily built rows, bad input, and its pictures in English and Turkish.
#include "VozoZodod/Views/DictationHistoryTabView.h"
#include "VozoZodod/Shell/VozoZododHotkeyState.h"
#include "VozoZodod/Views/ElidedLabel.h"

#include "VozoZodod/Views/DictationHistoryRow.h"
#include "VozoZodod/Views/DictationWaveformView.h"
#include "VozoZodod/Views/PermissionChipButton.h"
#include "VozoZodod/Views/StudioElidedText.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiProductPalette.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"

#include "tests/VozoZodod/Views/StudioViewTestSupport.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

// Drives a real tab through a real view model and checks what its widgets show and what reaches
// disk. The usual path is a fresh fixture, a tab built on its model, a change made by a model
// setter, by writing a model field and emitting its change signal, or by simulated input, and then
// reads through the tab's getters. Fixtures are declared ahead of the tab, so the tab is destroyed
// while the model is still alive. Tests of saving read settings.json or the stored history again
// instead of trusting the model's memory. The metatype lets a status travel as a test data column.
Q_DECLARE_METATYPE(DictationStatus)

namespace {

// These are the ids of the fixture history, in the order the unfiltered list shows them. Expected
// lists below rely on that order, and several tests rely on which texts each one holds.
const QUuid first(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid second(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid third(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid fourth(QStringLiteral("44444444-4444-4444-8444-444444444444"));
const QUuid fifth(QStringLiteral("55555555-5555-4555-8555-555555555555"));

// Keeps order and duplicates, so comparing two results checks the sequence of the items as well as
// their presence.
QList<QUuid> ids(const QList<DictationHistoryItem> &items)
{
    QList<QUuid> result;
    for (const DictationHistoryItem &item : items)
        result << item.id;
    return result;
}

// The default id is generated anew at each call, so a loop of calls gives distinct items. Raw and
// final text are equal, and the date is fixed in UTC so that nothing depends on when or where the
// test runs.
DictationHistoryItem makeItem(const QString &text, const QUuid &id = QUuid::createUuid())
{
    DictationHistoryItem item;
    item.id = id;
    item.timestamp = QDateTime(QDate(2026, 12, 12), QTime(10, 0), Qt::UTC);
    item.rawText = text;
    item.finalText = text;
    item.durationSeconds = 1.5;
    item.language = VoiceLanguageMode::english;
    return item;
}

// Parses the file afresh on each call. Content that is not a JSON object comes back as an empty
// object, so the comparisons fail on a missing key or a size of 0 instead of crashing.
QJsonObject storedSettings(const QString &path)
{
    return QJsonDocument::fromJson(zidiReadFile(path)).object();
}

// Types the query; what a keyboard event can't carry arrives as a paste would.
void typeQuery(QLineEdit *field, const QString &query)
{
    // Printable ASCII, 0x20 to 0x7e, goes through real key events. "zebra" is typed; "toplantıyı"
    // (with its dotless ı) and a query with a newline or tab take the other path. An empty query
    // counts as typeable and then sends no keys.
    const bool typeable = std::all_of(query.begin(), query.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    if (!typeable) {
        // setText() emits textChanged but not textEdited, which Qt keeps for user edits, so
        // textEdited is emitted by hand to look like one.
        field->setText(query);
        Q_EMIT field->textEdited(query);
        return;
    }
    // Key clicks add to what the field already holds, unlike setText() above. A caller that types
    // a second query has to clear the field first.
    QTest::keyClicks(field, query);
}

// Searches the rows built so far, not the whole history: an item that is filtered out, or too far
// down to have a row yet, gives null. With duplicate ids the first row wins.
DictationHistoryRow *rowFor(const DictationHistoryTabView &tab, const QUuid &id)
{
    for (DictationHistoryRow *row : tab.builtRows()) {
        if (row->itemId() == id)
            return row;
    }
    return nullptr;
}

} // namespace

// QtTest runs the private slots in order and feeds a test from the slot of the same name ending in
// _data. Each test makes its own fixture, so stored files and model state do not carry over; the
// clipboard and the shared hotkey state belong to the process and do.
class tst_DictationHistoryTabView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void liveCardFollowsStatus_data();
    void liveCardFollowsStatus();
    void primaryAndCancelCallTheViewModel();
    void barsAndLevel_data();
    void barsAndLevel();
    void transcriptLine_data();
    void transcriptLine();
    void settingsControlWritesTheFile_data();
    void settingsControlWritesTheFile();
    void redrawsAndLanguageSwitchWriteNothing();
    void permissionChips_data();
    void permissionChips();
    void filteredHistory_data();
    void filteredHistory();
    void emptyStateSaysWhy_data();
    void emptyStateSaysWhy();
    void rowShowsItsItem();
    void findShortcutFocusesTheSearch();
    void rowActionHitsTheItemItWasBuiltFor_data();
    void rowActionHitsTheItemItWasBuiltFor();
    void rawTranscriptOneAtATime();
    void clearAllAsksFirst_data();
    void clearAllAsksFirst();
    void duplicateIdsDeleteTogether();
    void rowsAreBuiltAsTheListScrolls();
    void everyButtonSaysWhatItIs();
    void screenLooksRight_data();
    void screenLooksRight();

private:
    // Taking a DictationStatus lets callers pass a bare Kind, which converts, or a full status
    // that carries an error message.
    static void setStatus(VoiceStudioViewModel &model, const DictationStatus &status)
    {
        model.setDictationStatus(status);
    }
};

void tst_DictationHistoryTabView::initTestCase()
{
    // Runs once, ahead of the first test and so before any widget of this class's tests exists.
    ZidiViewSnapshot::prepareApplication();
}

// One row per status. Cancel, the accent status colour and the clock go together for the three
// busy kinds, while accent bars belong to listening alone. Where the expected text comes from
// label(), the row checks that the tab shows the status's own wording, not what that wording is.
void tst_DictationHistoryTabView::liveCardFollowsStatus_data()
{
    QTest::addColumn<DictationStatus>("status");
    QTest::addColumn<bool>("cancelShown");
    QTest::addColumn<QString>("primaryText");
    QTest::addColumn<QString>("primarySymbol");
    QTest::addColumn<bool>("accentStatus");
    QTest::addColumn<bool>("clockShown");
    QTest::addColumn<bool>("accentBars");
    QTest::addColumn<QString>("statusText");

    const QString start = QStringLiteral("Start Dictation");
    const QString mic = QStringLiteral("mic.fill");
    QTest::newRow("idle") << DictationStatus(DictationStatus::Kind::idle) << false << start << mic << false << false
                          << false << DictationStatus(DictationStatus::Kind::idle).label(ZidiLanguage::en);
    QTest::newRow("listening") << DictationStatus(DictationStatus::Kind::listening) << true
                               << QStringLiteral("Finish & Insert") << QStringLiteral("checkmark.circle.fill") << true
                               << true << true
                               << DictationStatus(DictationStatus::Kind::listening).label(ZidiLanguage::en);
    // While transcribing or polishing, the primary button goes back to its Start Dictation look
    // although the dictation is still busy. A press in that state is covered by
    // primaryAndCancelCallTheViewModel.
    QTest::newRow("transcribing") << DictationStatus(DictationStatus::Kind::transcribing) << true << start << mic << true
                                  << true << false
                                  << DictationStatus(DictationStatus::Kind::transcribing).label(ZidiLanguage::en);
    QTest::newRow("polishing") << DictationStatus(DictationStatus::Kind::polishing) << true << start << mic << true
                               << true << false
                               << DictationStatus(DictationStatus::Kind::polishing).label(ZidiLanguage::en);
    QTest::newRow("injected") << DictationStatus(DictationStatus::Kind::injected) << false << start << mic << false
                              << false << false
                              << DictationStatus(DictationStatus::Kind::injected).label(ZidiLanguage::en);
    QTest::newRow("copied to clipboard only") << DictationStatus::copiedToClipboard() << false << start << mic << false
                                              << false << false << QStringLiteral("Copied to clipboard");
    // The error's own message, shown literally.
    QTest::newRow("error") << DictationStatus::error(QStringLiteral("No <b>speech</b> detected.")) << false << start
                           << mic << false << false << false << QStringLiteral("No <b>speech</b> detected.");
}

void tst_DictationHistoryTabView::liveCardFollowsStatus()
{
    QFETCH(DictationStatus, status);
    QFETCH(bool, cancelShown);
    QFETCH(QString, primaryText);
    QFETCH(QString, primarySymbol);
    QFETCH(bool, accentStatus);
    QFETCH(bool, clockShown);
    QFETCH(bool, accentBars);
    QFETCH(QString, statusText);

    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    const QColor accent = zidiQColor(ZidiProductPalette(ZidiProductPalette::deepCoral).accentColor());
    // Set after the tab was built, so the checks below cover the tab's reaction to a status change
    // and not just its first drawing.
    setStatus(*fixture.model, status);
    // This tab is never shown, so isVisible() would be false for all its children. isVisibleTo()
    // asks whether the button would appear if the tab were shown.
    QCOMPARE(tab.cancelButton()->isVisibleTo(&tab), cancelShown);
    QCOMPARE(tab.primaryButton()->text(), primaryText);
    QCOMPARE(tab.primaryButton()->symbol(), primarySymbol);
    // The button stays enabled in all the statuses, the busy ones included; ignoring an untimely
    // press is the view model's job.
    QVERIFY(tab.primaryButton()->isEnabled());
    QCOMPARE(tab.statusLabel()->text(), statusText);
    QCOMPARE(tab.statusLabel()->palette().color(QPalette::WindowText),
             accentStatus ? accent : zidiQColor(ZidiGlassTokens::textSecondary));
    QCOMPARE(tab.clockLabel()->isVisibleTo(&tab), clockShown);
    // Compares two booleans, so a bar colour other than the accent passes for the remaining
    // statuses without being pinned to a particular value.
    QCOMPARE(tab.waveform()->barColor() == accent, accentBars);

    // The clock follows the view model's elapsed time while busy.
    if (clockShown) {
        // No dictation is running to advance the time, so the field is written directly and its
        // signal emitted by hand; without the signal the label would not learn of it. 3725 seconds
        // is 1 hour (3600), 2 minutes (120) and 5 seconds, hence "01:02:05".
        fixture.model->m_dictationElapsedSeconds = 3725;
        Q_EMIT fixture.model->dictationElapsedSecondsChanged();
        QCOMPARE(tab.clockLabel()->text(), QStringLiteral("01:02:05"));
    }
}

void tst_DictationHistoryTabView::primaryAndCancelCallTheViewModel()
{
    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(900, 700);
    // The tab is really shown here, so that the clicks land on laid-out buttons and the
    // isVisible() check at the end means something.
    tab.show();
    // Transcribing: the primary button asks the view model, which ignores it;
    // Cancel ends the dictation.
    setStatus(*fixture.model, DictationStatus::Kind::transcribing);
    QTest::mouseClick(tab.primaryButton(), Qt::LeftButton);
    // The status is unchanged, so the press neither started a new dictation nor ended the running
    // one.
    QCOMPARE(fixture.model->dictationStatus().kind(), DictationStatus::Kind::transcribing);
    QTest::mouseClick(tab.cancelButton(), Qt::LeftButton);
    QCOMPARE(fixture.model->dictationStatus().kind(), DictationStatus::Kind::idle);
    QVERIFY(!tab.cancelButton()->isVisible());
}

void tst_DictationHistoryTabView::barsAndLevel_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<double>("height");
    QTest::addColumn<float>("decibels");
    QTest::addColumn<QString>("levelText");
    // NaN fails ordinary comparisons, so it can slip through a plain clamp. Both the bar and the
    // level text must fall back to their floor values.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("silent bar, floor level") << 0.0f << 5.0 << -96.0f << "-96 dB";
    QTest::newRow("full bar") << 1.0f << 28.0 << -3.4f << "-3 dB";
    QTest::newRow("low bar stays at the floor") << 0.1f << 5.0 << -41.6f << "-42 dB";
    QTest::newRow("half bar") << 0.5f << 14.0 << -20.0f << "-20 dB";
    QTest::newRow("above one is clamped") << 1.5f << 28.0 << -1.0f << "-1 dB";
    QTest::newRow("negative is clamped") << -0.5f << 5.0 << -200.0f << "-96 dB";
    QTest::newRow("not a number") << nan << 5.0 << nan << "-96 dB";
}

void tst_DictationHistoryTabView::barsAndLevel()
{
    QFETCH(float, level);
    QFETCH(double, height);
    QFETCH(float, decibels);
    QFETCH(QString, levelText);
    // barHeight() is static, so the height rule is checked before any view exists.
    QCOMPARE(DictationWaveformView::barHeight(level), height);

    StudioViewFixture fixture(StudioViewFixture::History::empty);
    DictationHistoryTabView tab(*fixture.model);
    // All 24 bars get the same level. As with the level below, the field is written first and the
    // signal emitted second, because the tab reads the model when the signal arrives.
    fixture.model->m_liveWaveformBars = QList<float>(24, level);
    Q_EMIT fixture.model->liveWaveformBarsChanged();
    fixture.model->m_liveLevelDb = decibels;
    Q_EMIT fixture.model->liveLevelDbChanged();
    QCOMPARE(tab.waveform()->bars().size(), 24);
    // 24 bars of 4 pixels and the 23 gaps of 3 between them make 96 + 69 = 165 wide, and the
    // height is that of a full bar.
    QCOMPARE(tab.waveform()->sizeHint(), QSize(24 * 4 + 23 * 3, 28));
    QCOMPARE(tab.levelLabel()->text(), levelText);
}

void tst_DictationHistoryTabView::transcriptLine_data()
{
    QTest::addColumn<QString>("partial");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("cut");
    QTest::newRow("empty shows the placeholder")
        << QString() << QStringLiteral("Live transcript preview will appear here…") << true << false;
    QTest::newRow("short text") << QStringLiteral("hello <b>world</b>") << QStringLiteral("hello <b>world</b>") << false
                                << false;
    // The loop stops once the text reaches 100,000 characters, so it ends slightly past that, with
    // a trailing space. Numbered words keep the text from being one repeated pattern.
    QString words;
    for (int i = 0; words.size() < 100000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    QTest::newRow("100,000 characters") << words << words << false << true;
    // There is no space to wrap at, so the line has to be broken inside the word and still fit the
    // width.
    QTest::newRow("one unbroken word") << QString(100000, QLatin1Char('x')) << QString(100000, QLatin1Char('x')) << false
                                       << true;
}

void tst_DictationHistoryTabView::transcriptLine()
{
    QFETCH(QString, partial);
    QFETCH(QString, shown);
    QFETCH(bool, muted);
    QFETCH(bool, cut);

    StudioViewFixture fixture(StudioViewFixture::History::empty);
    DictationHistoryTabView tab(*fixture.model);
    fixture.model->setLivePartialTranscript(partial);
    // text() keeps the whole transcript even when the display is cut; shortening happens in
    // displayedLines() alone.
    QCOMPARE(tab.transcript()->text(), shown);
    QCOMPARE(tab.transcript()->textColor(),
             zidiQColor(muted ? ZidiGlassTokens::textMuted : ZidiGlassTokens::textPrimary));
    // Asks for the layout at a width of 400 pixels, so the result does not depend on the size of
    // the tab, which is never shown here.
    const QStringList lines = tab.transcript()->displayedLines(400);
    QVERIFY(lines.size() <= 2);
    // Wrapping drops the space at a line break, so joining the lines with a space gives the text
    // back if nothing was lost.
    if (!cut)
        QCOMPARE(lines.join(QLatin1Char(' ')), shown);
    if (cut) {
        QVERIFY(lines.constLast().endsWith(QStringLiteral("…")));
        QCOMPARE(lines.size(), 2);
        // Measured with the transcript's own font. The ellipsis counts towards the width, so the
        // last line has to leave room for it.
        const QFontMetrics metrics(tab.transcript()->font());
        for (const QString &line : lines)
            QVERIFY(metrics.horizontalAdvance(line) <= 400);
    }
}

// The control column picks the branch in the test, and the key column names the JSON field, which
// may differ from it. The pickers are stored as strings although their item data are enum
// integers, and a toggle is stored as false because one click turns it off.
void tst_DictationHistoryTabView::settingsControlWritesTheFile_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("written");
    QTest::newRow("language picker") << "language" << "language" << QJsonValue(QStringLiteral("turkish"));
    QTest::newRow("polish picker") << "polish" << "polishMode" << QJsonValue(QStringLiteral("email"));
    QTest::newRow("strip fillers") << "fillers" << "removeFillers" << QJsonValue(false);
    QTest::newRow("auto-insert") << "autoInsert" << "autoInjectIntoActiveApp" << QJsonValue(false);
}

void tst_DictationHistoryTabView::settingsControlWritesTheFile()
{
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(QJsonValue, written);

    StudioViewFixture fixture(StudioViewFixture::History::empty);
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // Removes whatever was saved during setup, so that the file's existence further down proves
    // this control wrote it.
    QFile::remove(fixture.settingsFile());
    // Created after the setup, so it counts just the changes that the control causes.
    QSignalSpy changes(fixture.model, &VoiceStudioViewModel::settingsChanged);

    if (control == QLatin1String("language")) {
        QComboBox *picker = tab.languagePicker();
        // Finds the entry by its enum value and not by position, so reordering the picker does not
        // break the test.
        picker->setCurrentIndex(picker->findData(int(VoiceLanguageMode::turkish)));
        // setCurrentIndex() does not emit activated, the signal for a choice made by the user. It
        // is emitted by hand to stand for picking the entry, as programmatic changes must not be
        // saved (see redrawsAndLanguageSwitchWriteNothing).
        Q_EMIT picker->activated(picker->currentIndex());
    } else if (control == QLatin1String("polish")) {
        QComboBox *picker = tab.polishPicker();
        picker->setCurrentIndex(picker->findData(int(TextPolishMode::email)));
        Q_EMIT picker->activated(picker->currentIndex());
    } else if (control == QLatin1String("fillers")) {
        // Clicks 6 pixels from the left edge, at half height, which falls on the check mark. A
        // checkbox answers over its indicator and label only, so the centre of one stretched by
        // the layout could miss.
        QTest::mouseClick(tab.stripFillersToggle(), Qt::LeftButton, {}, QPoint(6, tab.stripFillersToggle()->height() / 2));
    } else {
        QTest::mouseClick(tab.autoInsertToggle(), Qt::LeftButton, {}, QPoint(6, tab.autoInsertToggle()->height() / 2));
    }
    // Exactly one change: the control, on being updated from the new settings, must not send a
    // second one back.
    QCOMPARE(changes.count(), 1);
    QVERIFY(QFile::exists(fixture.settingsFile()));
    QCOMPARE(storedSettings(fixture.settingsFile()).value(key), written);
    // The other fields are stored as they were.
    QCOMPARE(storedSettings(fixture.settingsFile()).size(), VoiceSettings().toJson()->size());
}

void tst_DictationHistoryTabView::redrawsAndLanguageSwitchWriteNothing()
{
    StudioViewFixture fixture(StudioViewFixture::History::empty);
    DictationHistoryTabView tab(*fixture.model);
    // Removed after the tab is built, so the final check is about the updates below and not about
    // the setup.
    QFile::remove(fixture.settingsFile());

    // Settings changed elsewhere (the popover) are shown, not written back.
    VoiceSettings settings = fixture.model->settings();
    settings.language = VoiceLanguageMode::turkish;
    settings.polishMode = TextPolishMode::summary;
    settings.removeFillers = false;
    fixture.model->setSettings(settings);
    // Compares the item data, which stay the same in each language, unlike the shown text.
    QCOMPARE(tab.languagePicker()->currentData().toInt(), int(VoiceLanguageMode::turkish));
    QCOMPARE(tab.polishPicker()->currentData().toInt(), int(TextPolishMode::summary));
    QVERIFY(!tab.stripFillersToggle()->isChecked());

    // Switching the language replaces the pickers' texts. The choices made above, Turkish and
    // summary, must survive that, now under their Turkish names.
    fixture.model->setLanguage(ZidiLanguage::tr);
    QCOMPARE(tab.languagePicker()->currentText(), QStringLiteral("Türkçe (tr-TR)"));
    QCOMPARE(tab.polishPicker()->currentText(), QStringLiteral("Madde Özeti"));
    QCOMPARE(tab.autoInsertToggle()->text(), QStringLiteral("İmlece Otomatik Yaz"));
    QCOMPARE(tab.primaryButton()->text(), QStringLiteral("Dikteyi Başlat"));
    QCOMPARE(tab.historyTitle()->text(), QStringLiteral("Dikte Geçmişi (0)"));
    // Switching back before the file check covers both directions of the change.
    fixture.model->setLanguage(ZidiLanguage::en);
    QVERIFY(!QFile::exists(fixture.settingsFile()));
}

void tst_DictationHistoryTabView::permissionChips_data()
{
    QTest::addColumn<bool>("granted");
    QTest::addColumn<bool>("busMissing");
    QTest::newRow("granted") << true << false;
    QTest::newRow("missing") << false << false;
    QTest::newRow("no accessibility bus to turn on") << false << true;
}

void tst_DictationHistoryTabView::permissionChips()
{
    QFETCH(bool, granted);
    QFETCH(bool, busMissing);
    StudioViewFixture fixture(StudioViewFixture::History::empty);
    DictationHistoryTabView tab(*fixture.model);
    VoicePermissionSnapshot snapshot;
    snapshot.microphoneGranted = granted;
    // Speech gets the opposite of the other two, so a chip wired to the wrong permission shows up
    // in the comparison.
    snapshot.speechGranted = !granted;
    snapshot.accessibilityGranted = granted;
    fixture.model->m_permissions = snapshot;
    Q_EMIT fixture.model->permissionsChanged();
    fixture.model->m_isAccessibilityBusMissing = busMissing;
    Q_EMIT fixture.model->isAccessibilityBusMissingChanged();

    // Checks one chip in full. A failed comparison leaves just this lambda, so the remaining chips
    // are still checked. The missing parameter is the wording used when the permission is not
    // granted, as in "Microphone: not granted".
    const auto check = [](PermissionChipButton *chip, bool isGranted, const QString &name,
                          const QString &missing = QStringLiteral("not granted")) {
        QCOMPARE(chip->isGranted(), isGranted);
        QCOMPARE(chip->tint(), zidiQColor(isGranted ? ZidiGlassTokens::success : ZidiGlassTokens::warning));
        QCOMPARE(chip->symbolName(),
                 isGranted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill"));
        QCOMPARE(chip->accessibleName(), name + QStringLiteral(": ") + (isGranted ? QStringLiteral("granted") : missing));
        // The tooltip repeats the accessible name, so sighted users and screen-reader users get
        // the same explanation.
        QCOMPARE(chip->toolTip(), chip->accessibleName());
        QVERIFY(chip->isEnabled());
    };
    check(tab.microphoneChip(), granted, QStringLiteral("Microphone"));
    check(tab.speechChip(), !granted, QStringLiteral("Speech Recognition"));
    // Without the accessibility bus the chip says what to install.
    const QString install = QStringLiteral("No accessibility bus on this desktop. Install at-spi2-core (Debian: sudo "
                                           "apt install at-spi2-core), then log out and back in.");
    check(tab.accessibilityChip(), granted, QStringLiteral("Accessibility (Auto-Insert)"),
          busMissing ? install : QStringLiteral("not granted"));
    fixture.model->setLanguage(ZidiLanguage::tr);
    // Comparing with busMissing checks both ways: the install hint appears in Turkish when the bus
    // is missing, and stays away otherwise.
    QCOMPARE(tab.accessibilityChip()->toolTip().contains(QLatin1String("at-spi2-core paketini kurun")), busMissing);
}

// Expected ids are in list order, because a search narrows the history and does not reorder it.
void tst_DictationHistoryTabView::filteredHistory_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<QUuid>>("shown");
    const QList<QUuid> all{first, second, third, fourth, fifth};
    QTest::newRow("empty") << QString() << all;
    // Trimmed, this query is empty, so it filters nothing out. The newline and tab make
    // typeQuery() set the text instead of typing it.
    QTest::newRow("only blanks") << QStringLiteral("  \n\t ") << all;
    // Name, final text and raw text, any case; spaces around are trimmed.
    QTest::newRow("mail by app name and text") << QStringLiteral("  Mail  ") << QList<QUuid>{second, fourth};
    QTest::newRow("case of the text") << QStringLiteral("QUARTERLY") << QList<QUuid>{first};
    // Found through the raw text, filler word included, so a dictation can be found by what was
    // said as well as by its polished form.
    QTest::newRow("raw text only") << QStringLiteral("um send") << QList<QUuid>{first};
    QTest::newRow("markup matched as text") << QStringLiteral("<b>") << QList<QUuid>{third};
    QTest::newRow("app name with markup") << QStringLiteral("fancy") << QList<QUuid>{third};
    // Trimming stops at the ends of the query. The double space inside is kept and matched as it
    // is, so it finds nothing.
    QTest::newRow("inner spaces count") << QStringLiteral("the  team") << QList<QUuid>{};
    QTest::newRow("turkish text") << QStringLiteral("toplantıyı") << QList<QUuid>{second};
    QTest::newRow("absent app name") << QStringLiteral("application") << QList<QUuid>{fifth};
    QTest::newRow("no match") << QStringLiteral("zebra") << QList<QUuid>{};
}

void tst_DictationHistoryTabView::filteredHistory()
{
    QFETCH(QString, query);
    QFETCH(QList<QUuid>, shown);

    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    typeQuery(tab.searchField(), query);
    // Compared straight after typing, with no wait, so the filter has to be applied within the
    // edit itself.
    QCOMPARE(ids(tab.filteredHistory()), shown);
    // The title counts the matches, not the whole history: "zebra" gives "Dictation History (0)"
    // although five items are stored.
    QCOMPARE(tab.historyTitle()->text(), QStringLiteral("Dictation History (%1)").arg(shown.size()));
    QList<QUuid> rowIds;
    for (const DictationHistoryRow *row : tab.builtRows())
        rowIds << row->itemId();
    // At this window size there is room for all five rows, so the built rows must equal the
    // filtered list, order included.
    QCOMPARE(rowIds, shown);
    QCOMPARE(tab.emptyState()->isVisible(), shown.isEmpty());
    // Clear All stays while the history has items, whatever the search shows.
    QVERIFY(tab.clearAllButton()->isVisible());
}

// With dictations in the history, an empty list means the search matched
// nothing, not that nothing was ever recorded.
void tst_DictationHistoryTabView::emptyStateSaysWhy_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<QString>("query");
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("says");
    QTest::addColumn<VozoZododHotkeyState::Availability>("shortcut");
    using enum VozoZododHotkeyState::Availability;
    const QString nothingEn = QStringLiteral("No dictations recorded yet. Press Super+Alt+V anywhere to start.");
    const QString nothingTr =
        QStringLiteral("Henüz dikte kaydı yok. Başlamak için herhangi bir yerde Super+Alt+V tuşlarına basın.");
    // The values streamed into a row must have exactly the column's type, since QtTest rejects a
    // mismatch when the row is built.
    QTest::newRow("no history") << false << QString() << ZidiLanguage(ZidiLanguage::en) << nothingEn << registered;
    QTest::newRow("no history TR") << false << QString() << ZidiLanguage(ZidiLanguage::tr) << nothingTr
                                   << registered;
    // An empty history takes precedence over the search: with nothing recorded, a query that
    // matches nothing still gets the message on how to start.
    QTest::newRow("no history, searching") << false << QStringLiteral("zebra") << ZidiLanguage(ZidiLanguage::en)
                                           << nothingEn << registered;
    QTest::newRow("no history, shortcut taken")
        << false << QString() << ZidiLanguage(ZidiLanguage::en)
        << QStringLiteral("No dictations recorded yet. Super+Alt+V is in use by another application: start with "
                          "Start Dictation above or from the tray icon.")
        << takenByAnotherClient;
    QTest::newRow("no history, shortcut taken TR")
        << false << QString() << ZidiLanguage(ZidiLanguage::tr)
        << QStringLiteral("Henüz dikte kaydı yok. Super+Alt+V başka bir uygulama tarafından kullanılıyor: yukarıdaki "
                          "Dikteyi Başlat düğmesiyle ya da tepsi simgesinden başlayın.")
        << takenByAnotherClient;
    // Differs from the taken case in its reason. Both point to Start Dictation and the tray icon,
    // since pressing the shortcut would not start anything.
    QTest::newRow("no history, no shortcut on this desktop")
        << false << QString() << ZidiLanguage(ZidiLanguage::en)
        << QStringLiteral("No dictations recorded yet. Super+Alt+V cannot be used on this desktop: start with Start "
                          "Dictation above or from the tray icon.")
        << unavailable;
    QTest::newRow("no match") << true << QStringLiteral("zebra") << ZidiLanguage(ZidiLanguage::en)
                              << QStringLiteral("No dictations match your search.") << registered;
    QTest::newRow("no match TR") << true << QStringLiteral("zebra") << ZidiLanguage(ZidiLanguage::tr)
                                 << QStringLiteral("Aramanızla eşleşen dikte yok.") << registered;
}

void tst_DictationHistoryTabView::emptyStateSaysWhy()
{
    QFETCH(bool, history);
    QFETCH(QString, query);
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, says);
    QFETCH(VozoZododHotkeyState::Availability, shortcut);

    StudioViewFixture fixture(history ? StudioViewFixture::History::fixture : StudioViewFixture::History::empty);
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    typeQuery(tab.searchField(), query);
    // Changed after the tab is up and the query typed, so the message has to be retranslated in
    // place.
    fixture.model->setLanguage(language);
    // Found taken while the Studio shows, and free again later.
    using enum VozoZododHotkeyState::Availability;
    // The hotkey state is shared by the whole process, and a failed check returns early, so a
    // guard puts it back for the tests that follow. Declared after the tab, it runs before the tab
    // is destroyed.
    const auto freeAgain = qScopeGuard([] { VozoZododHotkeyState::shared().setAvailability(registered); });
    // Set while the tab is visible, so the empty text has to follow the change without being
    // rebuilt by anything else.
    VozoZododHotkeyState::shared().setAvailability(shortcut);
    QVERIFY(tab.emptyState()->isVisible());
    QCOMPARE(tab.emptyText()->text(), says);
    if (shortcut == takenByAnotherClient) {
        // Taken back once the other holder let go: the shortcut is offered again.
        VozoZododHotkeyState::shared().setAvailability(registered);
        // The wording must change but still name the shortcut, as it does in the message for a
        // registered one.
        QCOMPARE_NE(tab.emptyText()->text(), says);
        QVERIFY(tab.emptyText()->text().contains(QStringLiteral("Super+Alt+V")));
    }

    if (!history)
        return;
    // The last dictation deleted while the search shows nothing: nothing is recorded any more.
    fixture.model->setHistory({});
    // The query "zebra" is still in the field. The message must nevertheless move from no match to
    // nothing recorded, because the history itself is now empty.
    QVERIFY(tab.emptyState()->isVisible());
    QVERIFY(tab.emptyText()->text().contains(QStringLiteral("Super+Alt+V")));
}

void tst_DictationHistoryTabView::rowShowsItsItem()
{
    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();

    DictationHistoryRow *plain = rowFor(tab, first);
    QVERIFY(plain);
    // The duration has one decimal, followed by the word count: 12 seconds and 9 words give "12.0s
    // · 9 w".
    QCOMPARE(DictationHistoryRow::statisticsText(plain->item()), QStringLiteral("12.0s · 9 w"));
    QCOMPARE(DictationHistoryRow::statisticsText(rowFor(tab, second)->item()), QStringLiteral("3.3s · 5 w"));
    QVERIFY(plain->rawButton()->isVisibleTo(plain));
    // Equal raw and final text: no Raw button.
    QVERIFY(!rowFor(tab, second)->rawButton()->isVisibleTo(rowFor(tab, second)));
    // Markup in the text and the application name is shown literally.
    DictationHistoryRow *markup = rowFor(tab, third);
    // Plain text format is what keeps Qt from detecting markup such as <i> and rendering it.
    QCOMPARE(markup->finalTextLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(markup->appLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(markup->appLabel()->text(), QStringLiteral("<i>Fancy</i> Editor"));
    // An empty or absent application name shows no label.
    QVERIFY(!rowFor(tab, fourth)->appLabel()->isVisibleTo(rowFor(tab, fourth)));
    QVERIFY(!rowFor(tab, fifth)->appLabel()->isVisibleTo(rowFor(tab, fifth)));
}

void tst_DictationHistoryTabView::findShortcutFocusesTheSearch()
{
    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    // Keyboard focus and shortcuts need an active window, which is more than an exposed one.
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    // Focus starts on another widget, so finding it in the search field at the end proves that the
    // shortcut moved it.
    tab.primaryButton()->setFocus();
    QTest::keySequence(&tab, QKeySequence::Find);
    QTRY_VERIFY(tab.searchField()->hasFocus());
}

void tst_DictationHistoryTabView::rowActionHitsTheItemItWasBuiltFor_data()
{
    QTest::addColumn<QString>("shift");
    QTest::addColumn<QString>("action");
    // Two ways of shifting the list times two actions give four rows, with names such as "new
    // dictation, delete".
    for (const char *shift : {"new dictation", "search keystroke"}) {
        for (const char *action : {"delete", "copy"})
            QTest::addRow("%s, %s", shift, action) << QString::fromLatin1(shift) << QString::fromLatin1(action);
    }
}

void tst_DictationHistoryTabView::rowActionHitsTheItemItWasBuiltFor()
{
    QFETCH(QString, shift);
    QFETCH(QString, action);

    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // The pointer rests on the second row's button.
    DictationHistoryRow *target = tab.builtRows().at(1);
    QCOMPARE(target->itemId(), second);
    // The pointer is taken before the list shifts and is used afterwards, so the row has to
    // survive the update and stay bound to its item.
    ZidiGlassButton *button = action == QLatin1String("delete") ? target->deleteButton() : target->copyButton();

    if (shift == QLatin1String("new dictation")) {
        QList<DictationHistoryItem> history = fixture.model->history();
        // Moves the second item from index 1 to index 2. An action that went by position would now
        // hit the first item instead.
        history.prepend(makeItem(QStringLiteral("just arrived")));
        fixture.model->setHistory(history);
        QCOMPARE(tab.builtRows().at(1)->itemId(), first);
    } else {
        // The target's text contains an "o", so it stays in the narrowed list and its button can
        // still be clicked.
        QTest::keyClicks(tab.searchField(), QStringLiteral("o"));
    }
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);

    if (action == QLatin1String("delete")) {
        QVERIFY(!ids(fixture.model->history()).contains(second));
        QVERIFY(ids(fixture.model->history()).contains(first));
        // A separate storage object reads the folder again, which proves that the deletion was
        // saved and not just made in memory.
        VoiceStorageService storage(fixture.storeFolder());
        QVERIFY(!ids(storage.loadHistory()).contains(second));
    } else {
        // Copy takes the item's final text. The expected string is spelled out, so copying a
        // neighbour's text would fail.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Yarınki toplantıyı öğleden sonraya alalım."));
        QCOMPARE(fixture.model->toastMessage(), std::optional<QString>(QStringLiteral("Copied to clipboard.")));
    }
}

void tst_DictationHistoryTabView::rawTranscriptOneAtATime()
{
    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    DictationHistoryRow *one = rowFor(tab, first);
    DictationHistoryRow *markup = rowFor(tab, third);
    QCOMPARE(one->rawButton()->text(), QStringLiteral("Raw"));
    QTest::mouseClick(one->rawButton(), Qt::LeftButton);
    QVERIFY(one->rawBlock()->isVisible());
    QCOMPARE(one->rawButton()->text(), QStringLiteral("Hide Raw"));
    // Opening the raw text of another row closes the one already open, so at most one block is
    // open at a time.
    QTest::mouseClick(markup->rawButton(), Qt::LeftButton);
    QVERIFY(!one->rawBlock()->isVisible());
    QVERIFY(markup->rawBlock()->isVisible());
    // A second click on the open row closes it and leaves none open; the button's text returns to
    // "Raw".
    QTest::mouseClick(markup->rawButton(), Qt::LeftButton);
    QVERIFY(!markup->rawBlock()->isVisible());
    QCOMPARE(markup->rawButton()->text(), QStringLiteral("Raw"));
}

void tst_DictationHistoryTabView::clearAllAsksFirst_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancelled") << QString() << false;
    QTest::newRow("confirmed") << QString() << true;
    // The search shows nothing, and still the whole history goes.
    QTest::newRow("confirmed while the search shows none") << QStringLiteral("zebra") << true;
}

void tst_DictationHistoryTabView::clearAllAsksFirst()
{
    QFETCH(QString, query);
    QFETCH(bool, confirm);

    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    typeQuery(tab.searchField(), query);
    QTest::mouseClick(tab.clearAllButton(), Qt::LeftButton);
    // The box opens without blocking, so the test goes on and can look at it while it waits for an
    // answer.
    QMessageBox *box = tab.clearConfirmation();
    QVERIFY(box);
    // The number is that of the whole history, even in the row where the search shows none,
    // because that is what would be deleted.
    QCOMPARE(box->text(), QStringLiteral("Delete all 5 dictations?"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // Return takes the default, which keeps everything.
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
    // Nothing is deleted while the question is open.
    QCOMPARE(fixture.model->history().size(), 5);

    QAbstractButton *choice = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        // The button is picked by role, not by text. With confirm true it is the destructive one;
        // with confirm false it is a button of another role, here Cancel.
        if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == confirm)
            choice = button;
    }
    QVERIFY(choice);
    choice->click();
    // Waits, since the box may be disposed of by the event loop after the click and not within it.
    QTRY_VERIFY(!tab.clearConfirmation());
    if (confirm) {
        QVERIFY(fixture.model->history().isEmpty());
        QVERIFY(VoiceStorageService(fixture.storeFolder()).loadHistory().isEmpty());
        QCOMPARE(fixture.model->toastMessage(), std::optional<QString>(QStringLiteral("Dictation history cleared.")));
        QVERIFY(!tab.clearAllButton()->isVisible());
        QVERIFY(tab.emptyState()->isVisible());
    } else {
        QCOMPARE(fixture.model->history().size(), 5);
        // Cancelling is silent: no message claims that anything was cleared.
        QVERIFY(!fixture.model->toastMessage());
    }
}

void tst_DictationHistoryTabView::duplicateIdsDeleteTogether()
{
    StudioViewFixture fixture;
    QList<DictationHistoryItem> history = fixture.model->history();
    DictationHistoryItem copy = history.at(1);
    copy.finalText = QStringLiteral("A second entry under the same id.");
    // The order becomes first, second, third, copy, fourth, fifth, so the copy is at index 3 and
    // is not next to the item whose id it shares.
    history.insert(3, copy);
    fixture.model->setHistory(history);

    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    QCOMPARE(tab.builtRows().size(), 6);
    QCOMPARE(tab.builtRows().at(3)->finalTextLabel()->text(), copy.finalText);
    QTest::mouseClick(tab.builtRows().at(3)->deleteButton(), Qt::LeftButton);
    // Deletion goes by id, so the original goes along with the clicked copy and 6 rows become 4.
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(ids(fixture.model->history()), (QList<QUuid>{first, third, fourth, fifth}));
    QCOMPARE(tab.builtRows().size(), 4);
}

void tst_DictationHistoryTabView::rowsAreBuiltAsTheListScrolls()
{
    StudioViewFixture fixture(StudioViewFixture::History::empty);
    QList<DictationHistoryItem> history;
    for (int i = 0; i < 500; ++i)
        history << makeItem(QStringLiteral("Dictation number %1 with a few words in it.").arg(i));
    fixture.model->setHistory(history);

    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // Rows are filled in as the event loop runs, so the count is polled and not read once.
    QTRY_VERIFY(tab.builtRows().size() > 5);
    // The title counts the matching items, not the rows built so far.
    QCOMPARE(tab.historyTitle()->text(), QStringLiteral("Dictation History (500)"));
    // The visible part filled, and not much past it: a row or two ready below.
    const QWidget *viewport = tab.scrollArea()->viewport();
    const DictationHistoryRow *last = tab.builtRows().constLast();
    QTRY_VERIFY(last->mapTo(viewport, QPoint(0, last->height())).y() >= viewport->height());
    // Positions are measured from the top of the viewport. A row may start up to 200 pixels below
    // the visible area, which leaves room for the few built ahead.
    for (const DictationHistoryRow *row : tab.builtRows())
        QVERIFY2(row->mapTo(viewport, QPoint(0, 0)).y() < viewport->height() + 200, "a row built far below the screen");

    QScrollBar *bar = tab.scrollArea()->verticalScrollBar();
    // Scrolled to the end again and again, as a user reading down the list.
    const auto scrollToEnd = [&] {
        // The maximum grows as rows are added, so a later call jumps further down. The wait below
        // calls this again and again, and each jump can have more rows built.
        bar->setValue(bar->maximum());
        return tab.builtRows().size();
    };
    QTRY_VERIFY(scrollToEnd() >= 60);
    // Reaching the end of what is built must not build the whole list at once.
    QVERIFY(tab.builtRows().size() < 500);
    // Samples indexes 0, 7, 14 up to 56, all below the 60 rows known to exist, to check that rows
    // built in batches keep the order of the history.
    for (int i = 0; i < 60; i += 7)
        QCOMPARE(tab.builtRows().at(i)->itemId(), history.at(i).id);

    // Every dictation still matches: the rows built are the rows shown.
    const QList<DictationHistoryRow *> before = tab.builtRows();
    // Matching ignores case, so "dictation" fits all 500 texts. Comparing the pointers shows that
    // the same row objects were kept through the typing, not equal ones built anew.
    typeQuery(tab.searchField(), QStringLiteral("dictation"));
    QCOMPARE(tab.builtRows(), before);

    // Narrowed: the rows of the dictations still shown stay as they were.
    QList<QPointer<DictationHistoryRow>> earlier;
    // A QPointer turns null when its row is destroyed, so the loop below can tell a discarded row
    // from a kept one without touching freed memory.
    for (DictationHistoryRow *row : before)
        earlier << row;
    // Needed because typing appends: without it the field would read "dictationnumber 1" and match
    // nothing.
    tab.searchField()->clear();
    typeQuery(tab.searchField(), QStringLiteral("number 1"));
    const QList<DictationHistoryItem> shown = tab.filteredHistory();
    // "number 1" matches the number 1, the ten from 10 to 19 and the hundred from 100 to 199: 1 +
    // 10 + 100 = 111.
    QCOMPARE(shown.size(), 111);
    QVERIFY(!tab.builtRows().isEmpty());
    for (int i = 0; i < tab.builtRows().size(); ++i)
        QCOMPARE(tab.builtRows().at(i)->itemId(), shown.at(i).id);
    for (const QPointer<DictationHistoryRow> &row : std::as_const(earlier)) {
        if (!row)
            continue;
        // The index is -1 for a dictation that no longer matches, and may lie past the rows built
        // so far. In both cases there is no row to compare; otherwise the old row object must be
        // the one now standing at that place.
        const qsizetype index = shown.indexOf(row->item());
        if (index >= 0 && index < tab.builtRows().size())
            QCOMPARE(tab.builtRows().at(index), row.data());
    }
}

void tst_DictationHistoryTabView::everyButtonSaysWhatItIs()
{
    StudioViewFixture fixture;
    DictationHistoryTabView tab(*fixture.model);
    tab.resize(1000, 800);
    tab.show();
    // Listening also brings up Cancel. unnamedFocusableButtons() skips hidden buttons, so in the
    // idle state Cancel would go unchecked.
    setStatus(*fixture.model, DictationStatus::Kind::listening);
    const QStringList unnamed = unnamedFocusableButtons(&tab);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void tst_DictationHistoryTabView::screenLooksRight_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_DictationHistoryTabView::screenLooksRight()
{
    QFETCH(ZidiLanguage, language);
    StudioViewFixture fixture;
    fixture.model->setLanguage(language);
    // Written without emitting any signal, since the tab is built further down and takes these
    // values as its starting state. Fixed levels, time and text keep the picture the same from run
    // to run.
    fixture.model->m_liveWaveformBars = {0.1f, 0.3f, 0.6f, 0.9f, 1.0f, 0.7f, 0.4f, 0.2f, 0.05f, 0.5f, 0.8f, 0.6f,
                                         0.3f, 0.2f, 0.4f, 0.7f, 0.9f, 0.5f, 0.3f, 0.1f, 0.2f, 0.4f, 0.3f, 0.1f};
    fixture.model->m_liveLevelDb = -23.6f;
    fixture.model->m_dictationElapsedSeconds = 14;
    fixture.model->m_livePartialTranscript =
        QStringLiteral("please send the quarterly report today and copy the whole team on it so that everyone "
                       "knows the numbers before the meeting on Friday afternoon, including the new hires");
    setStatus(*fixture.model, DictationStatus::Kind::listening);
    fixture.model->m_permissions.microphoneGranted = true;
    fixture.model->m_permissions.speechGranted = true;

    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    // The ground widget owns the tab through Qt's parent link. As the ground is declared after the
    // fixture, both widgets are gone before the model is.
    auto *tab = new DictationHistoryTabView(*fixture.model, &ground);
    layout->addWidget(tab);
    ground.resize(1100, 1000);
    ground.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    // Opens the first row's raw text so that the picture includes an expanded row.
    QTest::mouseClick(rowFor(*tab, first)->rawButton(), Qt::LeftButton);
    // The language is part of the snapshot's name, so English and Turkish are compared with
    // separate pictures.
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("dictation-tab-") + language.rawValue());
}

QTEST_MAIN(tst_DictationHistoryTabView)
#include "tst_DictationHistoryTabView.moc"
