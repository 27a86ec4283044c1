// The Dictionary & Engine tab over the real view model, real storage and the
// real autostart folder, drawn offscreen; its AI settings card over credits
// and catalog stores on local servers and the test session's keyring.
#include "VozoZodod/Views/DictionaryEngineTabView.h"

#include "StudioViewTestSupport.h"

#include "VozoZodod/Views/ElidedLabel.h"
#include "VozoZodod/Views/LazyRowColumn.h"
#include "VozoZododCore/Transcription/TranscriptionService.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsCard.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsUIState.h"
#include "RedaZav/AIClient/ZidiAIProvider.h"
#include "RedaZav/Palette/ZidiGlassTokens.h"
#include "RedaZav/Palette/ZidiQColor.h"
#include "RedaZav/Permissions/ZidiLaunchAtLogin.h"
#include "RedaZav/SharedViews/ZidiGroundBackground.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiTintedChip.h"

#include "tests/support/ZidiTestFiles.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <tuple>

#include <sys/stat.h>

using namespace StudioViewTest;

// QTest passes column values between the _data slots and QFETCH by meta type, so each of these
// types is declared at global scope before its first use. Action below is only an alias of this
// function type and needs no declaration of its own.
Q_DECLARE_METATYPE(std::function<void(DictionaryEngineTabView *)>)
Q_DECLARE_METATYPE(ZidiAIConfig)
Q_DECLARE_METATYPE(TranscriptionEngineKind)

namespace {

using Action = std::function<void(DictionaryEngineTabView *)>;

// The whisper tool where the locator looks in the user's home, as the test
// fixture script.
void installWhisperTool(ZidiTestEnvironment &environment)
{
    // A QVERIFY that fails here returns from this helper only: the test is marked as failed, but
    // the calling test goes on without the tool. The fixture is linked, not copied, so the script
    // that runs is the one in the source tree.
    const QString bin = environment.root() + QStringLiteral("/.local/bin");
    QDir().mkpath(bin);
    QVERIFY(QFile::link(QStringLiteral(ZIDI_WHISPER_FIXTURE), bin + QStringLiteral("/whisper-cli")));
}

// The content is a few words, not a real model, and engineCard still expects "Ready" with it. A
// test that runs a transcription could not use this file.
QString writeModel(ZidiTestEnvironment &environment)
{
    const QString path = environment.root() + QStringLiteral("/models/ggml-tiny.bin");
    zidiWriteFile(path, QByteArray("ggml model bytes"));
    return path;
}

// The change is applied to freshly constructed settings, not to the stored ones, so a second call
// would drop what the first one set. The tests call it before they first ask the fixture for its
// model, and then expect the view to show the saved values.
void saveSettings(Fixture &fixture, const std::function<void(VoiceSettings &)> &change)
{
    VoiceSettings settings;
    change(settings);
    fixture.storage().saveSettings(settings);
}

// The configuration a provider has before the user edits anything. The model pick tests compare
// with it, so a changed default endpoint or model moves the expected value along with it.
ZidiAIConfig providerDefaults(ZidiAIProvider provider)
{
    return ZidiAIConfig(provider, ZidiAIProviders::defaultEndpoint(provider), ZidiAIProviders::defaultModel(provider));
}

// The AI card's shown button with that text, or null.
QAbstractButton *cardButton(ZidiAIUnifiedSettingsCard *card, const QString &text)
{
    // The search goes through the whole widget tree below the card. isVisibleTo() asks whether the
    // button would show if the card did, so buttons in a closed section are passed over, and a
    // test has to open that section first. With two shown buttons of the same text the first one
    // found wins.
    for (QAbstractButton *candidate : card->findChildren<QAbstractButton *>()) {
        if (candidate->text() == text && candidate->isVisibleTo(card))
            return candidate;
    }
    return nullptr;
}

// The whole label text has to match: a label that merely contains the wanted words does not count.
// Hidden labels are skipped as in cardButton, which lets a test also prove that a message has
// gone.
bool cardShowsText(ZidiAIUnifiedSettingsCard *card, const QString &text)
{
    const QList<QLabel *> labels = card->findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&](const QLabel *label) { return label->isVisibleTo(card) && label->text() == text; });
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot of the same name without it. Tests that need a view model make their own
// Fixture, so a changed setting or rule does not carry over to the next row. The clipboard and the
// keyring live outside the fixture's storage, so the tests that use them first put them in a known
// state.
class tst_DictionaryEngineTabView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void engineCard_data();
    void engineCard();
    void unselectedEngineRingReads_data();
    void unselectedEngineRingReads();
    void modelPathKeystrokeFollowsStatus();
    void browseTakesOnlyAUsableModel_data();
    void browseTakesOnlyAUsableModel();
    void copyInstallHint();
    void installCommandsRunInAShell_data();
    void installCommandsRunInAShell();
    void controlsWriteOnce_data();
    void controlsWriteOnce();
    void redrawsWriteNothing();
    void storedValuesOutsideTheControls_data();
    void storedValuesOutsideTheControls();
    void thresholdLabel_data();
    void thresholdLabel();
    void addRule_data();
    void addRule();
    void deleteRowRemovesItsRule();
    void resetDefaultsAsksFirst_data();
    void resetDefaultsAsksFirst();
    void launchAtLogin_data();
    void launchAtLogin();
    void hideDockIconCallsTheShell();
    void manyLongRulesBuildOneScreen();
    void aiCardSitsUnderThePolishSwitch();
    void aiModelPickIsStored_data();
    void aiModelPickIsStored();
    void ownKeyGoesToTheKeyring();
    void looksRight_data();
    void looksRight();
};

// Called once by Qt Test before the first test slot, so the application is prepared before the
// first view is made or drawn.
void tst_DictionaryEngineTabView::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

// The pill says "Ready" in just one row, the one with both the tool and a regular model file. The
// other rows take one of the two away, or put something at the path that is not a model file.
void tst_DictionaryEngineTabView::engineCard_data()
{
    QTest::addColumn<bool>("toolInstalled");
    QTest::addColumn<QString>("modelPath"); // "model": the fixture model file
    QTest::addColumn<QString>("pill");
    QTest::addColumn<bool>("ready");

    QTest::newRow("tool missing, no model") << false << "" << "Not Configured" << false;
    QTest::newRow("tool missing, model") << false << "model" << "Not Configured" << false;
    QTest::newRow("tool found, no model") << true << "" << "Not Configured" << false;
    QTest::newRow("tool found, model") << true << "model" << "Ready" << true;
    // Inspected by the file's kind alone: nothing is opened, nothing hangs.
    QTest::newRow("tool found, a folder") << true << "folder" << "Not Configured" << false;
    QTest::newRow("tool found, a FIFO") << true << "fifo" << "Not Configured" << false;
    QTest::newRow("tool found, 10,000 characters") << true << "long" << "Not Configured" << false;
}

void tst_DictionaryEngineTabView::engineCard()
{
    QFETCH(bool, toolInstalled);
    QFETCH(QString, modelPath);
    QFETCH(QString, pill);
    QFETCH(bool, ready);

    // The order matters: the tool, the file at the model path and the saved settings have to be in
    // place before the view is built, because the test reads the pill straight after show() with
    // no refresh in between.
    Fixture fixture;
    if (toolInstalled)
        installWhisperTool(fixture.environment());
    QString configured;
    if (modelPath == u"model") {
        configured = writeModel(fixture.environment());
    } else if (modelPath == u"folder") {
        configured = fixture.environment().root();
    } else if (modelPath == u"fifo") {
        configured = fixture.environment().root() + QStringLiteral("/model.fifo");
        // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does
        // here. An inspection that opened the path would therefore hang this row instead of
        // failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(configured).constData(), 0600), 0);
    } else if (modelPath == u"long") {
        // One slash and 9,999 letters give the 10,000 characters of the row's name. That is longer
        // than the 4,096 bytes Linux takes for a path, so no file can be there.
        configured = QStringLiteral("/") + QString(9999, QLatin1Char('m'));
    }
    // The whisper engine may be chosen whatever the tool's state.
    saveSettings(fixture, [&](VoiceSettings &s) {
        s.whisperModelPath = configured;
        s.preferredEngine = TranscriptionEngineKind::whisperCLI;
    });

    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.resize(900, 900);
    view.show();
    auto *statusPill = child<ZidiTintedChip>(&view, "whisperStatusPill");
    QCOMPARE(statusPill->text(), pill);
    // The colour is checked apart from the text, since the pill could change its words and keep
    // the old colour. Every state that is not ready shares the warning colour.
    QCOMPARE(statusPill->color(), zidiQColor(ready ? ZidiGlassTokens::success : ZidiGlassTokens::warning));
    auto *toolPath = child<ElidedLabel>(&view, "toolPath");
    // The path label and the not-found row exclude each other. isVisible() is true only when all
    // parents are shown too, so these checks need the show() above.
    QCOMPARE(toolPath->isVisible(), toolInstalled);
    QCOMPARE(child<QWidget>(&view, "notFoundRow")->isVisible(), !toolInstalled);
    if (toolInstalled)
        QCOMPARE(toolPath->text(), QStringLiteral("CLI: ") + *fixture.model().whisperStatus().binaryURL);
    else
        QCOMPARE(child<ZidiTintedChip>(&view, "installHint")->text(), fixture.model().whisperStatus().installHint);
    // The field shows the stored path even when it is unusable, so the user can see and correct
    // it. The empty path of the "no model" rows must come out as an empty field.
    QCOMPARE(child<QLineEdit>(&view, "modelPath")->text(), configured);
    QVERIFY(child<QRadioButton>(&view, "engineOption.whisperCLI")->isChecked());
    QVERIFY(!child<QRadioButton>(&view, "engineOption.appleOnDevice")->isChecked());
}

namespace {

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them (3:1 is their least for parts of a control).
double luminance(QRgb pixel)
{
    // Turns one 0–255 sRGB channel into linear light. Very dark values follow a straight line and
    // the rest a power curve: 10 gives 0.0392 and still takes the line, 11 takes the curve, and
    // 128 comes out near 0.216, far less than half.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1. Green counts most because the
    // eye is most sensitive to it.
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The lighter colour is put on top, so the order of the arguments does not matter and the result
// is never below 1. White on black gives 1.05 / 0.05 = 21, and two equal colours give 1.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Drawn on the card, the engine not chosen still shows its radio: some pixel
// of its indicator stands out from the card beside it by at least 3:1.
void tst_DictionaryEngineTabView::unselectedEngineRingReads_data()
{
    // Each row chooses one engine and measures the radio of the other one. Both directions are
    // needed because the two radios are separate widgets.
    QTest::addColumn<TranscriptionEngineKind>("chosen");
    QTest::addColumn<QString>("other");
    QTest::newRow("PocketSphinx chosen") << TranscriptionEngineKind::appleOnDevice << "engineOption.whisperCLI";
    QTest::newRow("Whisper chosen") << TranscriptionEngineKind::whisperCLI << "engineOption.appleOnDevice";
}

void tst_DictionaryEngineTabView::unselectedEngineRingReads()
{
    QFETCH(TranscriptionEngineKind, chosen);
    QFETCH(QString, other);
    Fixture fixture;
    saveSettings(fixture, [&](VoiceSettings &s) { s.preferredEngine = chosen; });
    // The tab is put on the real ground widget because contrast depends on what lies behind the
    // card. The layout makes the view a child of the ground, and the ground is declared after the
    // fixture, so the view is destroyed before the model it was given.
    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new DictionaryEngineTabView(fixture.model(), fixture.stores());
    layout->addWidget(view);
    ground.resize(960, 700);
    ground.show();
    // The positions read below are final only after the window has been laid out, so the test
    // waits for it to be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(&ground));
    auto *radio = child<QRadioButton>(view, other.toLatin1().constData());
    QVERIFY(!radio->isChecked());

    // The radio's rectangle also covers its text. initFrom() copies the widget's size and state
    // into the option, and the style then answers where in that rectangle it draws the round
    // indicator.
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect indicator = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    // A format without alpha makes pixel() return plain opaque colours, which is what the
    // luminance formula expects.
    const QImage picture = ZidiViewSnapshot::render(&ground).convertToFormat(QImage::Format_RGB32);
    const qreal scale = picture.devicePixelRatio();
    // Widget positions are in logical pixels while the picture is in device pixels, so both the
    // corner and the size are scaled. At a ratio of 2, an indicator 16 wide at x = 30 covers 32
    // pixels from x = 60.
    const QRect onPicture(radio->mapTo(&ground, indicator.topLeft()) * scale, indicator.size() * scale);
    // The card just left of the indicator.
    const QRgb card = picture.pixel(onPicture.left() - 2, onPicture.center().y());
    // 1.0 is the lowest ratio there can be, so any pixel may replace it. The best pixel is taken,
    // not an average, because a thin ring fills little of the square and its smoothed edges are
    // blends with the card.
    double best = 1.0;
    for (int y = onPicture.top(); y <= onPicture.bottom(); ++y) {
        for (int x = onPicture.left(); x <= onPicture.right(); ++x)
            best = std::max(best, contrast(picture.pixel(x, y), card));
    }
    // The measured ratio goes into the message, so a failure tells how far the ring is from 3:1
    // without opening a picture.
    QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("best contrast %1:1").arg(best, 0, 'f', 2)));
}

void tst_DictionaryEngineTabView::modelPathKeystrokeFollowsStatus()
{
    Fixture fixture;
    installWhisperTool(fixture.environment());
    const QString model = writeModel(fixture.environment());
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    auto *field = child<QLineEdit>(&view, "modelPath");
    auto *statusPill = child<ZidiTintedChip>(&view, "whisperStatusPill");
    // The counter is made after the view is shown, so it counts only what the typing causes. An
    // invalid counter would make the counts below meaningless, so that is checked first.
    SettingsWriteCounter writes(fixture.storeFolder());
    QVERIFY(writes.isValid());

    // Typed by hand: the last keystroke completes the path and the pill turns.
    field->setFocus();
    // keyClicks() sends one key event per character, and every one of them is a change of the
    // field that is stored. A path of 40 characters gives 39 writes here and one more for its last
    // letter.
    QTest::keyClicks(field, model.chopped(1));
    QCOMPARE(writes.take(), static_cast<int>(model.size()) - 1);
    // The path still lacks its last letter and ends in "ggml-tiny.bi", a file that does not exist,
    // so the pill must not turn yet.
    QCOMPARE(statusPill->text(), QStringLiteral("Not Configured"));
    QTest::keyClicks(field, model.right(1));
    // take() starts the count anew each time it is read: after the long run above, one more key is
    // expected to give exactly 1.
    QCOMPARE(writes.take(), 1);
    QCOMPARE(statusPill->text(), QStringLiteral("Ready"));
    QCOMPARE(fixture.storage().loadSettings().whisperModelPath, model);

    // Clearing the field stores the empty path.
    field->selectAll();
    // With everything selected, one Delete empties the field in a single change, so one write is
    // expected and not one for each character.
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(writes.take(), 1);
    // Qt treats a null and an empty QString as equal, so this holds whichever of the two the
    // storage returns.
    QCOMPARE(fixture.storage().loadSettings().whisperModelPath, QString());
    QCOMPARE(statusPill->text(), QStringLiteral("Not Configured"));
}

void tst_DictionaryEngineTabView::browseTakesOnlyAUsableModel_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("isError");
    // Both rows go through the same dialog and end with the path stored. They differ in the
    // toast's text and in whether it is shown as an error.
    QTest::newRow("a model file") << "model" << "Whisper model configured." << false;
    QTest::newRow("a FIFO") << "fifo" << "This file is not a usable whisper model." << true;
}

void tst_DictionaryEngineTabView::browseTakesOnlyAUsableModel()
{
    QFETCH(QString, chosen);
    QFETCH(QString, toast);
    QFETCH(bool, isError);
    Fixture fixture;
    QString path = writeModel(fixture.environment());
    if (chosen == u"fifo") {
        // mkfifo() makes no folders. It relies on the models folder being there already, which is
        // why writeModel runs in both rows.
        path = fixture.environment().root() + QStringLiteral("/models/ggml-pipe.bin");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    child<QAbstractButton>(&view, "browseModel")->click();
    // The dialog is open and the click has returned: nothing waits on it.
    auto *dialog = view.findChild<QFileDialog *>(QStringLiteral("modelDialog"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Whisper GGML Model (.bin)"));
    // Opening the dialog alone announces nothing. The toast checked at the end can therefore only
    // come from accepting the file.
    QVERIFY(!fixture.model().toastMessage());
    dialog->selectFile(path);
    // accept() is protected in QFileDialog, so it is called by name through the meta object. This
    // finishes the dialog as its Open button would, without depending on the button's text or
    // place.
    QMetaObject::invokeMethod(dialog, "accept");
    // The chosen path is kept for the FIFO as well, in the model, on disk and in the field. Only
    // the toast tells the user that it will not work.
    QCOMPARE(fixture.model().settings().whisperModelPath, path);
    QCOMPARE(fixture.storage().loadSettings().whisperModelPath, path);
    QCOMPARE(fixture.model().toastMessage(), std::optional(toast));
    QCOMPARE(fixture.model().toastIsError(), isError);
    QCOMPARE(child<QLineEdit>(&view, "modelPath")->text(), path);
}

void tst_DictionaryEngineTabView::copyInstallHint()
{
    Fixture fixture;
    // The clipboard outlives a single test, so it is filled with other text first. Without that,
    // the comparison below could pass on something left there earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("what was there"));
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    child<QAbstractButton>(&view, "copyInstallHint")->click();
    // Commands, with the folder the app looks in for a model.
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, DictionaryEngineTabView::whisperInstallCommands(fixture.storage().modelsDirectory()));
    // The folder has to stand in single quotes, so that a shell takes its name literally. The
    // plain comparison works because the fixture's path holds no quote itself; the next test
    // covers a folder whose name does.
    QVERIFY(copied.contains(QLatin1Char('\'') + fixture.storage().modelsDirectory() + QLatin1Char('\'')));
    QCOMPARE(fixture.model().toastMessage(), std::optional(QStringLiteral("Install command copied.")));
    QVERIFY(!fixture.model().toastIsError());
}

// The copied text pasted into bash, and pasted again: every step runs in
// order with the arguments meant, whatever the models folder's name holds;
// the second run updates the checkout the first one made instead of failing
// on it, also after a first build that failed. The package manager, git, the
// compiler's build, the core count and the model download are stand-ins
// that note their arguments (git's clone makes the checkout, a build fails
// while the file "build-fails" exists); mkdir is the real one.
void tst_DictionaryEngineTabView::installCommandsRunInAShell_data()
{
    // The folder name is the one part of the commands that varies with the user. The "spaces" row
    // also has a slash in it, so a parent folder has to be made too. The last row would create a
    // file named "pwned" if the shell ran any part of the name.
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<bool>("firstBuildFails");
    QTest::newRow("plain") << QStringLiteral("models") << false;
    QTest::newRow("plain, first build failed") << QStringLiteral("models") << true;
    QTest::newRow("spaces") << QStringLiteral("My Models/whisper models") << false;
    QTest::newRow("quote") << QStringLiteral("Ayşe's models") << false;
    QTest::newRow("shell characters") << QStringLiteral("$HOME `touch pwned` $(touch pwned) ; & | \\ \"*\"") << false;
}

void tst_DictionaryEngineTabView::installCommandsRunInAShell()
{
    QFETCH(QString, folderName);
    QFETCH(bool, firstBuildFails);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString tools = root.filePath(QStringLiteral("tools"));
    const QString log = root.filePath(QStringLiteral("calls.log"));
    const QString buildFails = root.filePath(QStringLiteral("build-fails"));
    QVERIFY(QDir().mkpath(home));
    const QByteArray noteArguments = "#!/bin/sh\nprintf '%s|' \"$(basename \"$0\")\" \"$@\" >> \"$CALLS\"\n"
                                     "printf '\\n' >> \"$CALLS\"\n";
    // In git's script the empty loop leaves the last argument in "last", which for a clone is the
    // target folder. cmake fails only for --build, so the configure step before it still succeeds.
    // nproc logs nothing, and its 3 is seen again as the -j argument of the build.
    const QHash<QString, QByteArray> standIns{
        {QStringLiteral("sudo"), noteArguments},
        {QStringLiteral("install"), noteArguments},
        {QStringLiteral("sh"), noteArguments},
        {QStringLiteral("git"), noteArguments + "if [ \"$1\" = clone ]; then for last; do :; done; mkdir -p \"$last/.git\"; fi\n"},
        {QStringLiteral("cmake"), noteArguments + "if [ \"$1\" = --build ] && [ -e \"$BUILD_FAILS\" ]; then exit 2; fi\n"},
        {QStringLiteral("nproc"), QByteArray("#!/bin/sh\necho 3\n")},
    };
    for (auto it = standIns.cbegin(); it != standIns.cend(); ++it)
        zidiWriteFile(tools + QLatin1Char('/') + it.key(), it.value(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &real : {QStringLiteral("mkdir"), QStringLiteral("basename"), QStringLiteral("touch")})
        QVERIFY(QFile::link(QStandardPaths::findExecutable(real), tools + QLatin1Char('/') + real));
    if (firstBuildFails)
        zidiWriteFile(buildFails, "");

    // The folder is not made here. The commands have to make it themselves, which the isDir()
    // checks after each run confirm.
    const QString folder = root.filePath(folderName);
    const QString commands = DictionaryEngineTabView::whisperInstallCommands(folder);
    // A default constructed process environment is empty, so nothing from the test machine's own
    // variables reaches the shell. HOME leads into the temporary folder, which keeps the checkout
    // and the installed tool out of the real home.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), tools);
    environment.insert(QStringLiteral("CALLS"), log);
    environment.insert(QStringLiteral("BUILD_FAILS"), buildFails);
    // The bash found on the test machine's own PATH, started by its full path.
    const auto paste = [&] {
        QProcess shell;
        // Commands that leaked out of the folder name would run here, so a stray "pwned" file
        // would appear directly in the root, where the last check looks for it.
        shell.setWorkingDirectory(root.path());
        shell.setProcessEnvironment(environment);
        shell.start(QStandardPaths::findExecutable(QStringLiteral("bash")), {QStringLiteral("-c"), commands});
        // A shell that did not start, crashed or took longer than 30 seconds is reported as status
        // -1. That differs from 0, so the checks for success fail on it.
        const bool finished = shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit;
        const QString calls = QString::fromUtf8(zidiReadFile(log));
        // The log is removed after each run, so the second paste returns only its own calls. Its
        // last line break would leave an empty entry in the list, which SkipEmptyParts drops.
        QFile::remove(log);
        return std::tuple{finished ? shell.exitCode() : -1, calls.split(u'\n', Qt::SkipEmptyParts),
                          QString::fromUtf8(shell.readAllStandardError())};
    };

    const QString src = home + QStringLiteral("/whisper.cpp");
    const QString clone = QStringLiteral("git|clone|--depth|1|https://github.com/ggml-org/whisper.cpp.git|") + src + u'|';
    const QString update = QStringLiteral("git|-C|%1|pull|--ff-only|").arg(src);
    // The calls up to and including the build, in order. The first run with a failing build has to
    // stop exactly at the end of this list. The clone is at index 1, which the second run relies
    // on.
    const QStringList build{
        QStringLiteral("sudo|apt-get|install|-y|git|cmake|build-essential|curl|"),
        clone,
        QStringLiteral("cmake|-S|%1|-B|%1/build|-DCMAKE_BUILD_TYPE=Release|-DBUILD_SHARED_LIBS=OFF|").arg(src),
        QStringLiteral("cmake|--build|%1/build|-j|3|--target|whisper-cli|").arg(src),
    };
    // The folder is appended after arg() has done its work, so its name is compared exactly as
    // given. The log must show it without quotes and as one argument, however it was quoted in the
    // commands.
    const QStringList installAndFetch{
        QStringLiteral("install|-D|-m|755|%1/build/bin/whisper-cli|%2/.local/bin/whisper-cli|").arg(src, home),
        QStringLiteral("sh|%1/models/download-ggml-model.sh|base|").arg(src) + folder + u'|',
    };

    auto [status, calls, errors] = paste();
    if (firstBuildFails) {
        QVERIFY(status != 0);
        // A failed build must end the run: neither the install step nor the download may show up
        // in the log.
        QCOMPARE(calls, build);
        QFile::remove(buildFails);
    } else {
        QVERIFY2(status == 0, qPrintable(errors));
        QCOMPARE(calls, build + installAndFetch);
        QVERIFY(QFileInfo(folder).isDir());
    }
    // Holds in both cases, because the clone comes before the build. This is the state the second
    // paste meets: a checkout that is already there, perhaps without a finished build.
    QVERIFY(QFileInfo(src + QStringLiteral("/.git")).isDir());

    // Pasted again: the checkout is updated, and every later step runs.
    std::tie(status, calls, errors) = paste();
    QVERIFY2(status == 0, qPrintable(errors));
    QStringList again = build + installAndFetch;
    // The only call that differs in a second run: the checkout is pulled where it was cloned
    // before. The package, configure, build, install and download steps are all expected again.
    again[1] = update;
    QCOMPARE(calls, again);
    QVERIFY(QFileInfo(folder).isDir());
    // Had the shell expanded the backquotes or the dollar brackets in the last row's name, touch
    // would have left this file behind, since touch was linked into PATH for that purpose.
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("pwned"))));
}

void tst_DictionaryEngineTabView::controlsWriteOnce_data()
{
    // Each row pairs one user action with a condition that is true only after that action. The
    // conditions count on the default settings: "preserve clipboard" starts on and is switched
    // off, the other boxes start off.
    QTest::addColumn<Action>("action");
    QTest::addColumn<std::function<bool(const VoiceSettings &)>>("stored");

    QTest::newRow("engine option") << Action([](DictionaryEngineTabView *v) {
        QTest::mouseClick(child<QRadioButton>(v, "engineOption.whisperCLI"), Qt::LeftButton);
    }) << std::function<bool(const VoiceSettings &)>(
        [](const VoiceSettings &s) { return s.preferredEngine == TranscriptionEngineKind::whisperCLI; });
    QTest::newRow("AI polish") << Action([](DictionaryEngineTabView *v) {
        child<QCheckBox>(v, "enableAIPolish")->click();
    }) << std::function<bool(const VoiceSettings &)>([](const VoiceSettings &s) { return s.enableAIPolish; });
    // The default threshold is -42 dB and one step left is 1 dB, so -43 is expected. Whole numbers
    // of this size are exact in a float, which allows the plain comparison.
    QTest::newRow("slider step") << Action([](DictionaryEngineTabView *v) {
        auto *slider = child<QSlider>(v, "threshold");
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Left);
    }) << std::function<bool(const VoiceSettings &)>([](const VoiceSettings &s) { return s.vadSilenceThresholdDb == -43.0f; });
    // Home jumps from -42 to the slider's lower end in one change. It must give one write, not one
    // for each of the 18 steps in between.
    QTest::newRow("slider to the far left") << Action([](DictionaryEngineTabView *v) {
        auto *slider = child<QSlider>(v, "threshold");
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Home);
    }) << std::function<bool(const VoiceSettings &)>([](const VoiceSettings &s) { return s.vadSilenceThresholdDb == -60.0f; });
    // Down moves the picker from its first entry, the manual stop stored as 0, to the second one,
    // which stands for 2.0 seconds.
    QTest::newRow("auto-stop") << Action([](DictionaryEngineTabView *v) {
        auto *picker = child<QComboBox>(v, "timeout");
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Down);
    }) << std::function<bool(const VoiceSettings &)>([](const VoiceSettings &s) { return s.vadSilenceTimeoutSeconds == 2.0; });
    QTest::newRow("preserve clipboard") << Action([](DictionaryEngineTabView *v) {
        child<QCheckBox>(v, "preserveClipboard")->click();
    }) << std::function<bool(const VoiceSettings &)>([](const VoiceSettings &s) { return !s.preserveClipboard; });
    QTest::newRow("hide taskbar entry") << Action([](DictionaryEngineTabView *v) {
        child<QCheckBox>(v, "hideDockIcon")->click();
    }) << std::function<bool(const VoiceSettings &)>([](const VoiceSettings &s) { return s.hideDockIcon; });
    QTest::newRow("start in tray") << Action([](DictionaryEngineTabView *v) {
        child<QCheckBox>(v, "startInMenuBarOnly")->click();
    }) << std::function<bool(const VoiceSettings &)>([](const VoiceSettings &s) { return s.startInMenuBarOnly; });
}

void tst_DictionaryEngineTabView::controlsWriteOnce()
{
    QFETCH(Action, action);
    QFETCH(std::function<bool(const VoiceSettings &)>, stored);
    Fixture fixture;
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.resize(900, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Made only when the window is up, so the count covers the action and not the building of the
    // view.
    SettingsWriteCounter writes(fixture.storeFolder());
    action(&view);
    QCOMPARE(writes.take(), 1);
    // Both places are checked: the view model could hold the new value without having saved it, or
    // the file could be written with something else.
    QVERIFY(stored(fixture.model().settings()));
    QVERIFY(stored(fixture.storage().loadSettings()));
}

void tst_DictionaryEngineTabView::redrawsWriteNothing()
{
    Fixture fixture;
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    // The counter is read once, after the language and the settings have both changed, so its zero
    // covers the two together.
    SettingsWriteCounter writes(fixture.storeFolder());

    fixture.model().setLanguage(ZidiLanguage::tr);
    QCOMPARE(child<QRadioButton>(&view, "engineOption.appleOnDevice")->text(),
             QStringLiteral("PocketSphinx Yerleşik Konuşma (Kurulumsuz)"));
    QCOMPARE(child<QComboBox>(&view, "timeout")->currentText(), QStringLiteral("Manuel (Super+Alt+V)"));
    QCOMPARE(child<QCheckBox>(&view, "hideDockIcon")->text(),
             QStringLiteral("Görev Çubuğu Girdisini Gizle (Sadece Sistem Tepsisi)"));

    // Every settings field changed elsewhere at once: the tab follows, quietly.
    VoiceSettings settings = fixture.model().settings();
    settings.preferredEngine = TranscriptionEngineKind::whisperCLI;
    settings.enableAIPolish = true;
    settings.vadSilenceThresholdDb = -30.0f;
    settings.vadSilenceTimeoutSeconds = 5.0;
    settings.preserveClipboard = false;
    settings.hideDockIcon = true;
    settings.startInMenuBarOnly = true;
    settings.whisperModelPath = QStringLiteral("/elsewhere/ggml-base.bin");
    // Setting the controls from the model makes them change, which must not be taken for a user's
    // action. If it were, a single call could write several times and overwrite fields not yet
    // shown.
    fixture.model().setSettings(settings);
    QCOMPARE(writes.take(), 0);
    QVERIFY(child<QRadioButton>(&view, "engineOption.whisperCLI")->isChecked());
    QVERIFY(child<QCheckBox>(&view, "enableAIPolish")->isChecked());
    QCOMPARE(child<QSlider>(&view, "threshold")->value(), -30);
    QCOMPARE(child<QLabel>(&view, "thresholdValue")->text(), QStringLiteral("-30 dB"));
    QCOMPARE(child<QComboBox>(&view, "timeout")->currentText(), QStringLiteral("5.0s"));
    QVERIFY(!child<QCheckBox>(&view, "preserveClipboard")->isChecked());
    QVERIFY(child<QCheckBox>(&view, "hideDockIcon")->isChecked());
    QVERIFY(child<QCheckBox>(&view, "startInMenuBarOnly")->isChecked());
    QCOMPARE(child<QLineEdit>(&view, "modelPath")->text(), settings.whisperModelPath);
    // The model must still hold exactly what was set. A control that wrote back its own version of
    // a value while being updated would show up here, even if the number on screen looked right.
    QCOMPARE(fixture.model().settings(), settings);
}

void tst_DictionaryEngineTabView::storedValuesOutsideTheControls_data()
{
    // The slider and the label turn the same stored value into a whole number in different ways,
    // hence a column for each. The slider rounds and stays within -60 to -20, while the label cuts
    // off the fraction and has no such limits.
    QTest::addColumn<float>("threshold");
    QTest::addColumn<double>("timeout");
    QTest::addColumn<int>("sliderAt");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("pickerIndex");

    QTest::newRow("defaults") << -42.0f << 0.0 << -42 << "-42 dB" << 0;
    QTest::newRow("huge threshold") << 1e30f << 0.0 << -20 << "9223372036854775807 dB" << 0;
    QTest::newRow("very quiet threshold") << -1e30f << 0.0 << -60 << "-9223372036854775808 dB" << 0;
    // -42.7 puts the slider at -43, the nearest step, while the label drops the fraction and says
    // -42. The timeout 3.0 is the third entry of the picker, index 2.
    QTest::newRow("fraction") << -42.7f << 3.0 << -43 << "-42 dB" << 2;
    // 1.5 seconds is not among the picker's entries, so none is selected and the index is -1.
    // Choosing the nearest entry would show the user a value that is not stored.
    QTest::newRow("unlisted timeout") << -42.0f << 1.5 << -42 << "-42 dB" << -1;
}

void tst_DictionaryEngineTabView::storedValuesOutsideTheControls()
{
    QFETCH(float, threshold);
    QFETCH(double, timeout);
    QFETCH(int, sliderAt);
    QFETCH(QString, label);
    QFETCH(int, pickerIndex);
    Fixture fixture;
    saveSettings(fixture, [&](VoiceSettings &s) {
        s.vadSilenceThresholdDb = threshold;
        s.vadSilenceTimeoutSeconds = timeout;
    });
    // Made before the view, unlike in controlsWriteOnce, so that a write caused by building the
    // view would be counted too.
    SettingsWriteCounter writes(fixture.storeFolder());
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    QCOMPARE(child<QSlider>(&view, "threshold")->value(), sliderAt);
    QCOMPARE(child<QLabel>(&view, "thresholdValue")->text(), label);
    QCOMPARE(child<QComboBox>(&view, "timeout")->currentIndex(), pickerIndex);
    // Shown as it is, not rewritten until the user moves a control.
    QCOMPARE(writes.take(), 0);
    // The stored numbers must come back unchanged, even 1e30. A slider that saved its limited
    // position while being set up would have turned it into -20.
    QCOMPARE(fixture.storage().loadSettings().vadSilenceThresholdDb, threshold);
    QCOMPARE(fixture.storage().loadSettings().vadSilenceTimeoutSeconds, timeout);
}

void tst_DictionaryEngineTabView::thresholdLabel_data()
{
    QTest::addColumn<float>("threshold");
    QTest::addColumn<qint64>("shown");
    // The label value is cut toward zero, so -42.9 becomes -42 and 0.5 becomes 0. C++ leaves the
    // conversion of NaN, or of a float beyond the integer's range, undefined, so those rows fix
    // the results: 0 for NaN, and the nearest end of qint64 for the others.
    QTest::newRow("whole") << -42.0f << qint64(-42);
    QTest::newRow("toward zero") << -42.9f << qint64(-42);
    QTest::newRow("positive fraction") << 0.5f << qint64(0);
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << qint64(0);
    QTest::newRow("+inf") << std::numeric_limits<float>::infinity() << std::numeric_limits<qint64>::max();
    QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << std::numeric_limits<qint64>::min();
    QTest::newRow("largest float") << std::numeric_limits<float>::max() << std::numeric_limits<qint64>::max();
}

void tst_DictionaryEngineTabView::thresholdLabel()
{
    QFETCH(float, threshold);
    QFETCH(qint64, shown);
    QCOMPARE(DictionaryEngineTabView::thresholdLabelValue(threshold), shown);
}

void tst_DictionaryEngineTabView::addRule_data()
{
    // "enabled" says whether the button can be pressed, "added" whether pressing it makes a rule.
    // The two differ only in the row with the line break.
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("added");

    QTest::newRow("both empty") << "" << "" << false << false << false;
    QTest::newRow("replacement empty") << "kubernetis" << "" << false << false << false;
    QTest::newRow("spaces") << "   " << "Kubernetes" << false << false << false;
    QTest::newRow("tabs") << "kubernetis" << "\t\t" << false << false << false;
    QTest::newRow("no-break space") << QStringLiteral("\u00a0") << "Kubernetes" << false << false << false;
    // A line break is not a blank for the button, but the view model trims
    // it: nothing is added, and the fields are still cleared.
    QTest::newRow("a pasted newline") << "\n" << "Kubernetes" << false << true << false;
    QTest::newRow("both filled") << " kubernetis " << "Kubernetes" << false << true << true;
    QTest::newRow("case sensitive") << "gpt" << "GPT" << true << true << true;
}

void tst_DictionaryEngineTabView::addRule()
{
    QFETCH(QString, spoken);
    QFETCH(QString, replacement);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, enabled);
    QFETCH(bool, added);
    Fixture fixture;
    // An empty dictionary is stored first, because a fixture without one starts with the default
    // rules and the sizes below would not be 0 and 1.
    fixture.storage().saveDictionary({});
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.resize(900, 900);
    view.show();
    auto *spokenField = child<QLineEdit>(&view, "newSpoken");
    auto *replacementField = child<QLineEdit>(&view, "newReplacement");
    auto *caseBox = child<QCheckBox>(&view, "newCaseSensitive");
    auto *add = child<ZidiPrimaryButton>(&view, "addRule");
    QVERIFY(!add->isEnabled());

    // The fields are filled by setText(), not by key events, so text that a keyboard would not
    // enter in a line edit, such as a line break, can be tested as well.
    spokenField->setText(spoken);
    replacementField->setText(replacement);
    caseBox->setChecked(caseSensitive);
    // Return in a field adds nothing.
    QTest::keyClick(replacementField, Qt::Key_Return);
    // A rule comes only from the button. This is checked before the button is pressed, in every
    // row, also in those where the fields are filled and pressing would work.
    QVERIFY(fixture.model().dictionary().isEmpty());
    QCOMPARE(add->isEnabled(), enabled);
    if (!enabled)
        return;

    add->click();
    QCOMPARE(fixture.model().dictionary().size(), added ? 1 : 0);
    QCOMPARE(fixture.storage().loadDictionary().size(), added ? 1 : 0);
    // No toast appears when nothing was added, so the user is not told of a rule that does not
    // exist.
    QCOMPARE(fixture.model().toastMessage(),
             added ? std::optional(QStringLiteral("Dictionary rule added.")) : std::nullopt);
    // The form goes back to its first state whether or not a rule came out of it, and with empty
    // fields the button is disabled again.
    QVERIFY(spokenField->text().isEmpty());
    QVERIFY(replacementField->text().isEmpty());
    QVERIFY(!caseBox->isChecked());
    QVERIFY(!add->isEnabled());
    auto *rules = child<LazyRowColumn>(&view, "rules");
    QCOMPARE(rules->rowCount(), added ? 1 : 0);
    // The mark exists in a row only when its rule is case sensitive. The test asks whether the
    // widget is there, not whether it is visible.
    if (added)
        QCOMPARE(rules->builtRow(0)->findChild<ZidiTintedChip *>(QStringLiteral("caseMark")) != nullptr, caseSensitive);
}

void tst_DictionaryEngineTabView::deleteRowRemovesItsRule()
{
    Fixture fixture;
    // Nothing is stored beforehand, so the view model starts with the default rules. The
    // comparison below needs two separate calls of this function to return equal entries in the
    // same order.
    const QList<DictionaryReplacement> rules = DictionaryReplacement::defaultTechnicalEntries();
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.resize(900, 900);
    view.show();
    auto *column = child<LazyRowColumn>(&view, "rules");
    // Rows are counted from 0, so this is the third one. It has to be built already, which the
    // window's height of 900 allows for.
    QWidget *third = column->builtRow(2);
    QVERIFY(third);
    auto *remove = third->findChild<QToolButton *>(QStringLiteral("deleteRule"));
    QCOMPARE(remove->accessibleName(), QStringLiteral("Delete"));
    // Neither the row nor its button is used after this click, since the deletion may take both
    // away.
    remove->click();
    QList<DictionaryReplacement> expected = rules;
    expected.removeAt(2);
    // The whole list is compared, not its size, so deleting a neighbour of the right rule or
    // changing the order would be noticed.
    QCOMPARE(fixture.model().dictionary(), expected);
    QCOMPARE(fixture.storage().loadDictionary(), fixture.model().dictionary());
}

void tst_DictionaryEngineTabView::resetDefaultsAsksFirst_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("cancelled") << false;
    QTest::newRow("confirmed") << true;
}

void tst_DictionaryEngineTabView::resetDefaultsAsksFirst()
{
    QFETCH(bool, confirmed);
    Fixture fixture;
    // Three rules of the user's own, different from the defaults, so that keeping and resetting
    // give different lists and the question has a number to name.
    QList<DictionaryReplacement> mine;
    for (int i = 0; i < 3; ++i)
        mine.append({QUuid::createUuid(), QStringLiteral("said %1").arg(i), QStringLiteral("Written %1").arg(i), false});
    fixture.storage().saveDictionary(mine);
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    child<QAbstractButton>(&view, "resetDictionary")->click();
    QMessageBox *box = openConfirmation(&view);
    QVERIFY(box);
    // The question tells how many rules would be lost, taken from the current dictionary.
    QVERIFY(box->text().contains(QStringLiteral("all 3 dictionary rules")));
    // Cancel is the default button, so pressing Return without reading keeps the rules.
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Cancel"));
    // While the question is open nothing has changed yet. The reset may happen only after the
    // answer.
    QCOMPARE(fixture.model().dictionary(), mine);
    QVERIFY(press(box, confirmed ? QStringLiteral("Reset Defaults") : QStringLiteral("Cancel")));
    const QList<DictionaryReplacement> expected = confirmed ? DictionaryReplacement::defaultTechnicalEntries() : mine;
    QCOMPARE(fixture.model().dictionary(), expected);
    QCOMPARE(fixture.storage().loadDictionary(), expected);
    QCOMPARE(fixture.model().toastMessage(),
             confirmed ? std::optional(QStringLiteral("Default technical dictionary restored.")) : std::nullopt);
}

void tst_DictionaryEngineTabView::launchAtLogin_data()
{
    QTest::addColumn<bool>("blocked");
    QTest::newRow("autostart folder usable") << false;
    // A plain file where the folder goes (file modes do not stop root).
    QTest::newRow("autostart folder is a file") << true;
}

void tst_DictionaryEngineTabView::launchAtLogin()
{
    QFETCH(bool, blocked);
    Fixture fixture;
    // With a plain file at this path, neither the folder nor the entry in it can be made, whoever
    // runs the test.
    const QString autostart = fixture.environment().configHome() + QStringLiteral("/autostart");
    if (blocked)
        zidiWriteFile(autostart, "not a folder");
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    auto *box = child<QCheckBox>(&view, "launchAtLogin");
    QVERIFY(!box->isChecked());
    SettingsWriteCounter writes(fixture.storeFolder());

    box->click();
    // In the blocked row the box has to go back to unticked after the click, so that it shows what
    // the system will really do at login. The box, the query and the file must all agree.
    QCOMPARE(box->isChecked(), !blocked);
    QCOMPARE(ZidiLaunchAtLogin::isEnabled(), !blocked);
    QCOMPARE(QFileInfo(ZidiLaunchAtLogin::autostartFilePath()).isFile(), !blocked);
    // Not a setting: the file alone says it.
    QCOMPARE(writes.take(), 0);
    if (blocked)
        return;

    // A new tab reads the system again; unticking removes the entry.
    DictionaryEngineTabView again(fixture.model(), fixture.stores());
    auto *againBox = child<QCheckBox>(&again, "launchAtLogin");
    QVERIFY(againBox->isChecked());
    againBox->click();
    QVERIFY(!againBox->isChecked());
    // The entry is removed from the folder, not just marked as off, so nothing is left behind for
    // the desktop to read at login.
    QVERIFY(!QFileInfo::exists(ZidiLaunchAtLogin::autostartFilePath()));
}

void tst_DictionaryEngineTabView::hideDockIconCallsTheShell()
{
    Fixture fixture;
    QList<bool> calls;
    // The callback stands in for the application's shell and records each call with its value. It
    // holds a reference to the list, so the list has to live as long as clicks may follow.
    fixture.model().onHideDockIconChanged = [&calls](bool hidden) { calls.append(hidden); };
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.show();
    auto *box = child<QCheckBox>(&view, "hideDockIcon");
    box->click();
    box->click();
    // The box starts off, so two clicks give true and then false, in that order and without
    // repeats. The extra brackets keep the comma in the list from splitting the macro's arguments.
    QCOMPARE(calls, (QList<bool>{true, false}));
    // A redraw from a settings change calls nothing.
    VoiceSettings settings = fixture.model().settings();
    settings.hideDockIcon = true;
    fixture.model().setSettings(settings);
    QCOMPARE(calls.size(), 2);
}

void tst_DictionaryEngineTabView::manyLongRulesBuildOneScreen()
{
    Fixture fixture;
    QList<DictionaryReplacement> rules;
    // A thousand rules with patterns of 10,240 letters each, about ten million characters in all.
    // Building or measuring every row at once would be felt here.
    for (int i = 0; i < 1000; ++i)
        rules.append({QUuid::createUuid(), QString(10 * 1024, QLatin1Char('a' + i % 26)), QStringLiteral("Rule %1").arg(i),
                      i % 2 == 0});
    fixture.storage().saveDictionary(rules);
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *column = child<LazyRowColumn>(&view, "rules");
    // rowCount() covers all the rules, builtCount() only those that have widgets. The test rests
    // on the difference between the two.
    QCOMPARE(column->rowCount(), 1000);
    // Rows are made while the event loop runs, after the layout is known, so the test waits for
    // the first one before it takes the number.
    QTRY_VERIFY(column->builtCount() > 0);
    const int firstScreen = column->builtCount();
    // The limit is generous on purpose: it tells a screenful from the whole list and does not
    // depend on the exact row height or font.
    QVERIFY2(firstScreen < 100, qPrintable(QString::number(firstScreen)));
    // The long pattern stays on its line, cut, at the row's width.
    auto *pattern = column->builtRow(0)->findChild<ElidedLabel *>();
    QVERIFY(pattern->width() < view.width());
    // U+2026 is the ellipsis put at the place where the text was cut. Its presence shows that the
    // label shortened the text and did not just let it run out of sight.
    QVERIFY(pattern->displayedText().endsWith(QChar(0x2026)));

    // Scrolling to the end makes the rows it reaches.
    auto *scroll = view.findChild<QScrollArea *>();
    // Each step makes the rows the new bottom reaches; the layout then grows
    // the range for the next one.
    for (int step = 0; step < 5000 && column->builtCount() < 1000; ++step) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The new rows and the larger scroll range appear only once events are handled. Without
        // this call the maximum would stay the same and the loop would go nowhere. The limit of
        // 5,000 steps ends the loop if no more rows come.
        QCoreApplication::processEvents();
    }
    QCOMPARE(column->builtCount(), 1000);
}

void tst_DictionaryEngineTabView::aiCardSitsUnderThePolishSwitch()
{
    Fixture fixture;
    ZidiAIModelCatalogStore &catalog = *fixture.aiStores().catalogStore;
    // Taken before the view exists, so a request that was already made does not count as a sign
    // that the card asked.
    const qsizetype discoveries = fixture.aiStores().ollama.requests().size();
    SettingsWriteCounter writes(fixture.storeFolder());
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.resize(960, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ZidiAIUnifiedSettingsCard *card = view.aiSettingsCard();
    QVERIFY(card);
    QVERIFY(card->isVisible());
    // Below the polish switch, across the column like the other cards.
    auto *polish = child<QCheckBox>(&view, "enableAIPolish");
    // Compares the top edge of the card with the bottom edge of the switch, both in the view's
    // coordinates, because the two need not share a parent.
    QVERIFY(card->mapTo(&view, QPoint()).y() > polish->mapTo(&view, QPoint(0, polish->height())).y());
    auto *viewport = view.findChild<QScrollArea *>()->viewport();
    QCOMPARE(card->mapTo(viewport, QPoint()).x(), 20);
    // With 20 pixels free at the left, the 40 leave 20 at the right as well: a viewport 940 wide
    // gives a card of 900.
    QCOMPARE(card->width(), viewport->width() - 40);
    // Showing it asks the stores it was given: discovery reaches the local servers.
    QTRY_VERIFY(fixture.aiStores().ollama.requests().size() > discoveries);
    // The tile's text names a model only once the catalog has finished loading, so the test waits
    // for that before it reads the description.
    QTRY_VERIFY(!catalog.isSyncing());
    // The model Ollama reports fills the free tile, chosen by the view
    // model's configuration (Ollama's default model).
    QAbstractButton *freeTile = cardButton(card, QStringLiteral("Free (Local)"));
    QVERIFY(freeTile);
    QCOMPARE(freeTile->accessibleDescription(),
             QStringLiteral("✓ Selected · Runs right on your computer with zero credits. · llama3.2 (Ollama)"));
    // Drawing the card writes no setting.
    QCOMPARE(writes.take(), 0);
    // A configuration changed elsewhere shows at once.
    fixture.model().updateAIConfig(providerDefaults(ZidiAIProvider::zezuvadEdCredits));
    // The same button is read again, so the tile has to be redrawn in place. It is still ready but
    // no longer selected, as the configuration now names another provider.
    QVERIFY(freeTile->accessibleDescription().startsWith(QStringLiteral("Ready on PC · ")));
    // Changing the configuration may write, and that is not the point here. Reading the counter
    // now throws those writes away, so the zero at the end speaks of the language switch alone.
    writes.take();

    // The host's language, switched with the rest of the tab.
    fixture.model().setLanguage(ZidiLanguage::tr);
    QCOMPARE(card->language(), ZidiLanguage(ZidiLanguage::tr));
    // Buttons are found by their text, so after the switch the tile has to be looked up again by
    // its Turkish one. Finding it proves at the same time that the text was translated.
    freeTile = cardButton(card, QStringLiteral("Ücretsiz (Yerel)"));
    QVERIFY(freeTile);
    QVERIFY(freeTile->accessibleDescription().startsWith(QStringLiteral("PC'de Hazır · Kredi harcamadan")));
    QCOMPARE(writes.take(), 0);
}

void tst_DictionaryEngineTabView::aiModelPickIsStored_data()
{
    // The card offers different tiles depending on whether its own-key section is open. The quick
    // pick stores the model that the local server reports, llama3.2, while the provider tiles
    // store their provider's default model.
    QTest::addColumn<bool>("ownKeySection");
    QTest::addColumn<QString>("tile");
    QTest::addColumn<ZidiAIConfig>("expected");

    QTest::newRow("free local quick pick") << false << "Free (Local)"
                                           << ZidiAIConfig(ZidiAIProvider::ollamaLocal,
                                                           ZidiAIProviders::defaultEndpoint(ZidiAIProvider::ollamaLocal),
                                                           QStringLiteral("llama3.2"));
    QTest::newRow("own key provider tile") << true << "Own API Key" << providerDefaults(ZidiAIProvider::openAI);
    QTest::newRow("local Ollama provider tile") << true << "Local Ollama" << providerDefaults(ZidiAIProvider::ollamaLocal);
}

void tst_DictionaryEngineTabView::aiModelPickIsStored()
{
    QFETCH(bool, ownKeySection);
    QFETCH(QString, tile);
    QFETCH(ZidiAIConfig, expected);
    Fixture fixture;
    // Shared credits first: every row's pick is a change.
    saveSettings(fixture, [](VoiceSettings &s) { s.aiConfig = providerDefaults(ZidiAIProvider::zezuvadEdCredits); });
    DictionaryEngineTabView view(fixture.model(), fixture.stores());
    view.resize(960, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ZidiAIUnifiedSettingsCard *card = view.aiSettingsCard();
    // The section is opened or closed before the tile is looked up, because cardButton finds only
    // buttons that are shown.
    card->uiState().setShowOwnKeySection(ownKeySection);
    // If the expected configuration were already set, the click would change nothing and the test
    // would prove nothing.
    QVERIFY(fixture.model().settings().aiConfig != expected);
    SettingsWriteCounter writes(fixture.storeFolder());

    QAbstractButton *button = cardButton(card, tile);
    QVERIFY(button);
    button->click();
    // One write of the whole configuration, kept by the view model and on disk.
    QCOMPARE(writes.take(), 1);
    QCOMPARE(fixture.model().settings().aiConfig, expected);
    QCOMPARE(fixture.storage().loadSettings().aiConfig, expected);
    // The card draws the stored configuration: the key block is there for the own key only.
    card->uiState().setShowOwnKeySection(true);
    // Both sides are true or both are false: the key field's label must be there for openAI and
    // must be missing for the local provider. The quick pick row ran with the section closed, so
    // it is opened above for this check.
    QVERIFY(cardShowsText(card, QStringLiteral("API Key (system keyring)")) == (expected.provider == ZidiAIProvider::openAI));
}

void tst_DictionaryEngineTabView::ownKeyGoesToTheKeyring()
{
    ZIDI_REQUIRE_SERVICE("secrets");
    Fixture fixture;
    saveSettings(fixture, [](VoiceSettings &s) { s.aiConfig = providerDefaults(ZidiAIProvider::openAI); });
    VoiceStudioViewModel &model = fixture.model();
    // No key left from another run.
    const auto cleared = model.saveAPIKey(QString());
    QTRY_VERIFY(cleared.isFinished());
    QVERIFY(cleared.result());
    // Built after the keyring was cleared, so the card starts out with no key to report.
    DictionaryEngineTabView view(model, fixture.stores());
    view.resize(960, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ZidiAIUnifiedSettingsCard *card = view.aiSettingsCard();
    card->uiState().setShowOwnKeySection(true);
    QLineEdit *field = nullptr;
    // The field is recognised by being shown and by hiding what is typed into it, since the card
    // has other line edits as well. If several matched, the last one would be used.
    for (QLineEdit *candidate : card->findChildren<QLineEdit *>()) {
        if (candidate->echoMode() == QLineEdit::Password && candidate->isVisibleTo(card))
            field = candidate;
    }
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), QStringLiteral("sk-…"));

    // The key is typed with a space on each side, as it may be when pasted. The stored key is
    // compared without them, so they must have been cut off on the way.
    QTest::keyClicks(field, QStringLiteral(" sk-studio-1 "));
    cardButton(card, QStringLiteral("Save Key"))->click();
    QTRY_VERIFY(model.hasStoredAPIKey());
    // The model may know of the key before the card has finished its own work. The messages and
    // the placeholder below are safe to read only when both have happened.
    QTRY_VERIFY(!card->isKeyOperationRunning());
    QCOMPARE(TranscriptionService::resolvedAPIKey(model.settings().aiConfig), std::optional(QStringLiteral("sk-studio-1")));
    QCOMPARE(model.toastMessage(), std::optional(QStringLiteral("API key saved securely in the keyring.")));
    QVERIFY(cardShowsText(card, QStringLiteral("API key saved.")));
    QVERIFY(cardShowsText(card, QStringLiteral("Saved securely")));
    // The placeholder tells the user that a key is stored without showing it, and the field itself
    // is emptied so that the key does not stay in the window.
    QCOMPARE(field->placeholderText(), QStringLiteral("Saved in keyring — enter a new key to replace…"));
    QVERIFY(field->text().isEmpty());

    // The button is there only while a key is stored, so finding it is a check in itself. After
    // the removal it must be gone again.
    QAbstractButton *clear = cardButton(card, QStringLiteral("Clear"));
    QVERIFY(clear);
    clear->click();
    QTRY_VERIFY(!model.hasStoredAPIKey());
    QTRY_VERIFY(!card->isKeyOperationRunning());
    // Asks the keyring itself, not the model's flag, so a removal that changed only what is
    // displayed would be noticed.
    QCOMPARE(TranscriptionService::loadAPIKey(ZidiAIProvider::openAI), std::nullopt);
    QCOMPARE(model.toastMessage(), std::optional(QStringLiteral("API key removed from the keyring.")));
    QVERIFY(cardShowsText(card, QStringLiteral("API key removed.")));
    QVERIFY(!cardShowsText(card, QStringLiteral("Saved securely")));
    QVERIFY(!cardButton(card, QStringLiteral("Clear")));
    QCOMPARE(field->placeholderText(), QStringLiteral("sk-…"));
}

void tst_DictionaryEngineTabView::looksRight_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<bool>("ready");
    // One picture for each language, and between them both states of the engine card. Each
    // combination has its own reference, so a new row needs a new picture.
    QTest::newRow("tool missing, en") << ZidiLanguage(ZidiLanguage::en) << false;
    QTest::newRow("ready, tr") << ZidiLanguage(ZidiLanguage::tr) << true;
}

void tst_DictionaryEngineTabView::looksRight()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(bool, ready);
    Fixture fixture;
    if (ready) {
        installWhisperTool(fixture.environment());
        // Found in the models folder: the field keeps its placeholder, the
        // picture no temporary path.
        zidiWriteFile(fixture.storage().modelsDirectory() + QStringLiteral("/ggml-tiny.bin"), "ggml model bytes");
        saveSettings(fixture, [&](VoiceSettings &s) {
            s.preferredEngine = TranscriptionEngineKind::whisperCLI;
            s.enableAIPolish = true;
        });
    }
    // Four of the default rules are enough to show the list and keep the picture from becoming too
    // tall.
    QList<DictionaryReplacement> rules = DictionaryReplacement::defaultTechnicalEntries().mid(0, 4);
    // Text that looks like markup has to be drawn letter by letter. A label that took it for rich
    // text would show a bold word without the tags, and the picture would differ.
    rules.prepend({QUuid::createUuid(), QStringLiteral("<b>html</b> & bold"), QStringLiteral("HTML"), true});
    fixture.storage().saveDictionary(rules);
    fixture.model().setLanguage(language);

    ZidiGroundBackground ground(ZidiProductPalette::deepCoral);
    auto *layout = new QVBoxLayout(&ground);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new DictionaryEngineTabView(fixture.model(), fixture.stores());
    layout->addWidget(view);
    // The whole tab, the AI card included, with the tool path the same on every machine.
    // The rule rows are made once laid out: a first render, then the height they need.
    ground.resize(960, 1080);
    // This picture is thrown away. Rendering makes the layout run and the rule rows appear, and
    // only then does the size hint in the next line include their height.
    ZidiViewSnapshot::render(&ground);
    // The window gets the full height of the scrolled content, so the snapshot shows the parts
    // that would otherwise lie below the edge.
    ground.resize(960, view->findChild<QScrollArea *>()->widget()->sizeHint().height());
    // The real label holds the temporary home of this run. It is replaced last, after the first
    // render and the resize, right before the picture that is compared.
    if (ready)
        view->findChild<ElidedLabel *>(QStringLiteral("toolPath"))->setText(QStringLiteral("CLI: /home/user/.local/bin/whisper-cli"));
    // The file name is put together from the state and the language, with "engine-tab-ready-" or
    // "engine-tab-missing-" in front of the language's raw value.
    ZIDI_VERIFY_SNAPSHOT(&ground, QStringLiteral("engine-tab-") + (ready ? QStringLiteral("ready-") : QStringLiteral("missing-"))
                                      + language.rawValue());
}

// Makes the main function, with a QApplication because these are widgets. The class with Q_OBJECT
// is in a .cpp file and not in a header, so the generated .moc file has to be included after it.
QTEST_MAIN(tst_DictionaryEngineTabView)
#include "tst_DictionaryEngineTabView.moc"
