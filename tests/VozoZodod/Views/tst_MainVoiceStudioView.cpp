// The Studio's root view over the real view model: the tab buttons and the
// tab each builds afresh, the Dictate/Finish button, the language menu, the
// toast banner's arrival, restyling and departure, the accessibility walk
// over every tab, the focus ring, the window's picture with history and
// an error toast, and a save that fails told until it is written.
#include "VozoZodod/Views/MainVoiceStudioView.h"

#include "VozoZodod/Views/DictationHistoryTabView.h"
#include "VozoZodod/Views/ElidedLabel.h"
#include "VozoZodod/Views/StudioElidedText.h"
#include "VozoZodod/Views/StudioTabButton.h"
#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/SharedViews/ZidiGlassButton.h"
#include "RedaZav/SharedViews/ZidiLanguageMenuButton.h"
#include "RedaZav/SharedViews/ZidiPrimaryButton.h"
#include "RedaZav/SharedViews/ZidiToastBanner.h"
#include "RedaZav/SharedViews/ZidiVersionAndLogsView.h"

#include "tests/VozoZodod/Views/StudioViewTestSupport.h"
#include "tests/support/ZidiViewSnapshot.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

Q_DECLARE_METATYPE(DictationStatus)

namespace {

// The Studio in `language` at the window's default size, shown.
struct ShownStudio
{
    explicit ShownStudio(ZidiLanguage language)
        : view((fixture.model->setLanguage(language), *fixture.model), fixture.stores(), ZidiProductPalette::deepCoral)
    {
        view.resize(1100, 730);
        view.show();
    }

    StudioViewFixture fixture;
    MainVoiceStudioView view;
};

} // namespace

class tst_MainVoiceStudioView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void tabButtonsSwitchAndRebuild();
    void dictationButton_data();
    void dictationButton();
    void languageMenuChangesEverything();
    void toastArrivesRestylesAndLeaves();
    void everyButtonOnEveryTabSaysWhatItIs();
    void focusRingOnlyForTheKeyboard_data();
    void focusRingOnlyForTheKeyboard();
    void headerFitsTheNarrowestWindow_data();
    void headerFitsTheNarrowestWindow();
    void textsWholeOrElidedAt1024_data();
    void textsWholeOrElidedAt1024();
    void screenLooksRight_data();
    void screenLooksRight();
    void failedSaveStaysShown_data();
    void failedSaveStaysShown();
};

void tst_MainVoiceStudioView::initTestCase()
{
    ZidiViewSnapshot::prepareApplication();
}

void tst_MainVoiceStudioView::init()
{
    // The language menu stores the choice; keep each case on its own.
    ZidiLanguage::applyFollowSystem([] { ZidiLanguage::setCurrent(ZidiLanguage::en); });
}

void tst_MainVoiceStudioView::tabButtonsSwitchAndRebuild()
{
    StudioViewFixture fixture;
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    view.resize(1100, 730);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *dictation = qobject_cast<DictationHistoryTabView *>(view.currentTabView());
    QVERIFY(dictation);
    QTest::keyClicks(dictation->searchField(), QStringLiteral("mail"));
    QCOMPARE(view.tabButtons().size(), 4);
    QVERIFY(view.tabButtons().at(0)->isChecked());

    QTest::mouseClick(view.tabButtons().at(3), Qt::LeftButton);
    QCOMPARE(fixture.model->selectedTab(), VoiceStudioTab::versionLogs);
    QVERIFY(qobject_cast<ZidiVersionAndLogsView *>(view.currentTabView()));
    QVERIFY(view.tabButtons().at(3)->isChecked());
    QVERIFY(!view.tabButtons().at(0)->isChecked());
    // A second click on the selected tab keeps it selected and rebuilds nothing.
    QWidget *logs = view.currentTabView();
    QTest::mouseClick(view.tabButtons().at(3), Qt::LeftButton);
    QCOMPARE(view.currentTabView(), logs);
    QVERIFY(view.tabButtons().at(3)->isChecked());

    for (int i : {1, 2}) {
        QTest::mouseClick(view.tabButtons().at(i), Qt::LeftButton);
        QCOMPARE(fixture.model->selectedTab(), VoiceStudioTab(i));
        QVERIFY(view.currentTabView());
    }
    // Back on the dictation tab the form state starts afresh.
    QTest::mouseClick(view.tabButtons().at(0), Qt::LeftButton);
    dictation = qobject_cast<DictationHistoryTabView *>(view.currentTabView());
    QVERIFY(dictation);
    QVERIFY(dictation->searchField()->text().isEmpty());
    // The view model's choice (the settings menu item) shows too.
    fixture.model->setSelectedTab(VoiceStudioTab::versionLogs);
    QVERIFY(qobject_cast<ZidiVersionAndLogsView *>(view.currentTabView()));
}

void tst_MainVoiceStudioView::dictationButton_data()
{
    QTest::addColumn<DictationStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    using Kind = DictationStatus::Kind;
    QTest::newRow("idle") << DictationStatus(Kind::idle) << "Dictate" << "mic.fill";
    QTest::newRow("listening") << DictationStatus(Kind::listening) << "Finish" << "stop.fill";
    QTest::newRow("transcribing") << DictationStatus(Kind::transcribing) << "Dictate" << "mic.fill";
    QTest::newRow("polishing") << DictationStatus(Kind::polishing) << "Dictate" << "mic.fill";
    QTest::newRow("injected") << DictationStatus(Kind::injected) << "Dictate" << "mic.fill";
    QTest::newRow("error") << DictationStatus::error(QStringLiteral("No speech detected.")) << "Dictate" << "mic.fill";
}

void tst_MainVoiceStudioView::dictationButton()
{
    QFETCH(DictationStatus, status);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    StudioViewFixture fixture;
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    fixture.model->setDictationStatus(status);
    QCOMPARE(view.dictationButton()->text(), text);
    QCOMPARE(view.dictationButton()->symbol(), symbol);
    QCOMPARE(view.dictationButton()->toolTip(), QStringLiteral("Toggle Push-to-Talk dictation (Super+Alt+V)"));
    // Busy states ignore the button: the view model decides.
    if (status.kind() == DictationStatus::Kind::transcribing || status.kind() == DictationStatus::Kind::polishing) {
        view.dictationButton()->click();
        QCOMPARE(fixture.model->dictationStatus(), status);
    }
}

void tst_MainVoiceStudioView::languageMenuChangesEverything()
{
    StudioViewFixture fixture;
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    view.resize(1100, 730);
    view.show();
    Q_EMIT view.languageMenu()->languageSelected(ZidiLanguage::tr);
    QCOMPARE(fixture.model->language(), ZidiLanguage(ZidiLanguage::tr));
    QCOMPARE(ZidiLanguage::current(), ZidiLanguage(ZidiLanguage::tr));
    QCOMPARE(view.tabButtons().at(1)->text(), QStringLiteral("Toplantı Stüdyosu"));
    QCOMPARE(view.taglineLabel()->text(), QStringLiteral("%100 Çevrimdışı AI Dikte · Botsuz Toplantı Stüdyosu"));
    QCOMPARE(view.dictationButton()->text(), QStringLiteral("Dikte"));
    auto *tab = qobject_cast<DictationHistoryTabView *>(view.currentTabView());
    QVERIFY(tab);
    QCOMPARE(tab->clearAllButton()->text(), QStringLiteral("Tümünü Sil"));
}

void tst_MainVoiceStudioView::toastArrivesRestylesAndLeaves()
{
    StudioViewFixture fixture;
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    view.resize(1100, 730);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ZidiToastBanner *banner = view.toastBanner();
    QVERIFY(!banner->isVisible());

    fixture.model->showToast(QStringLiteral("Copied <b>to</b> clipboard."), false);
    QVERIFY(banner->isVisible());
    QVERIFY(view.isToastAnimating());
    QTRY_VERIFY(!view.isToastAnimating());
    const QRect resting = banner->geometry();
    QVERIFY(qAbs(resting.center().x() - view.width() / 2) <= 1);
    QVERIFY(resting.bottom() < view.height());
    QCOMPARE(banner->message(), QStringLiteral("Copied <b>to</b> clipboard."));

    // A newer message restyles the same banner in place.
    fixture.model->showToast(QStringLiteral("Microphone is not available."), true);
    QCOMPARE(view.toastBanner(), banner);
    QVERIFY(!view.isToastAnimating());
    QCOMPARE(banner->message(), QStringLiteral("Microphone is not available."));
    QVERIFY(banner->isError());
    QCOMPARE(view.findChildren<ZidiToastBanner *>().size(), 1);

    // The view model clears it after its time; the banner slides away.
    fixture.clock().advance(VoiceStudioViewModel::toastSeconds);
    QVERIFY(!fixture.model->toastMessage());
    QVERIFY(view.isToastAnimating());
    QTRY_VERIFY(!banner->isVisible());
}

void tst_MainVoiceStudioView::everyButtonOnEveryTabSaysWhatItIs()
{
    StudioViewFixture fixture;
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    view.resize(1100, 730);
    view.show();
    for (int tab = 0; tab < 4; ++tab) {
        fixture.model->setSelectedTab(VoiceStudioTab(tab));
        QCoreApplication::processEvents();
        const QStringList unnamed = unnamedFocusableButtons(&view);
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("tab %1: ").arg(tab) + unnamed.join(QStringLiteral(", "))));
    }
}

namespace {

QStringList tabsWithRing(const MainVoiceStudioView &view)
{
    QStringList ringed;
    for (const StudioTabButton *button : view.tabButtons()) {
        if (button->showsFocusRing())
            ringed << button->text();
    }
    return ringed;
}

} // namespace

// The window opens, a tab is clicked, the keyboard walks the tabs, the mouse
// comes back: a ring shows only on a tab the keyboard reached, so two tabs
// never look selected. The picture is the header after the click.
void tst_MainVoiceStudioView::focusRingOnlyForTheKeyboard_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_MainVoiceStudioView::focusRingOnlyForTheKeyboard()
{
    QFETCH(ZidiLanguage, language);
    ShownStudio studio(language);
    StudioViewFixture &fixture = studio.fixture;
    MainVoiceStudioView &view = studio.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QCOMPARE(tabsWithRing(view), QStringList());

    const QList<StudioTabButton *> tabs = view.tabButtons();
    QTest::mouseClick(tabs.at(1), Qt::LeftButton);
    QCOMPARE(fixture.model->selectedTab(), VoiceStudioTab::meetings);
    QCOMPARE(tabsWithRing(view), QStringList());
    const QImage header = ZidiViewSnapshot::render(&view).copy(0, 0, 1100, 53);

    // Tab leaves the tab group (the next control takes the focus), Shift+Tab
    // comes back to the selected tab: now the keyboard's ring is on it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(!tabs.contains(qobject_cast<StudioTabButton *>(QApplication::focusWidget())));
    QCOMPARE(tabsWithRing(view), QStringList());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(tabsWithRing(view), QStringList{tabs.at(1)->text()});
    // The window loses and gets back the activation: the keyboard's ring stays.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QCOMPARE(tabsWithRing(view), QStringList{tabs.at(1)->text()});
    // A click elsewhere takes the ring away.
    QTest::mouseClick(tabs.at(3), Qt::LeftButton);
    QCOMPARE(tabsWithRing(view), QStringList());

    ZIDI_VERIFY_SNAPSHOT(header, QStringLiteral("studio-header-clicked-") + language.rawValue());
}

void tst_MainVoiceStudioView::headerFitsTheNarrowestWindow_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_MainVoiceStudioView::headerFitsTheNarrowestWindow()
{
    QFETCH(ZidiLanguage, language);
    StudioViewFixture fixture;
    fixture.model->setLanguage(language);
    fixture.model->setDictationStatus(DictationStatus::Kind::listening);
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    // The Studio window's minimum size.
    QVERIFY(view.minimumSizeHint().width() <= 960);
    view.resize(960, 640);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.width(), 960);
    // The Dictate/Finish button keeps its whole title.
    QCOMPARE(view.dictationButton()->displayedText(), view.dictationButton()->text());
    QVERIFY(view.dictationButton()->geometry().right() < 960);
}

void tst_MainVoiceStudioView::textsWholeOrElidedAt1024_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

// The Studio on a 1024x600 screen: whichever tab is selected, every tab's
// title shows whole (the selected one's wider weight included); the
// Dictation tab's status line ends a long error with "…", and its tooltip
// holds the whole message.
void tst_MainVoiceStudioView::textsWholeOrElidedAt1024()
{
    QFETCH(ZidiLanguage, language);
    StudioViewFixture fixture;
    fixture.model->setLanguage(language);
    VoiceSettings settings = fixture.model->settings();
    settings.language = VoiceLanguageMode::turkish;
    fixture.model->setSettings(settings);
    const std::optional<QString> error = fixture.model->unheardLanguageNotice();
    QVERIFY(error);
    fixture.model->setDictationStatus(DictationStatus::error(*error));
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    view.resize(1024, 640);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.width(), 1024);

    const QList<StudioTabButton *> tabs = view.tabButtons();
    for (StudioTabButton *selected : tabs) {
        QTest::mouseClick(selected, Qt::LeftButton);
        QVERIFY(selected->isChecked());
        QCoreApplication::processEvents();
        for (const StudioTabButton *tab : tabs)
            QVERIFY2(tab->displayedText() == tab->text(),
                     qPrintable(tab->text() + QStringLiteral(" shown as ") + tab->displayedText()
                                + QStringLiteral(" with ") + selected->text() + QStringLiteral(" selected")));
    }

    QTest::mouseClick(tabs.first(), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto *dictation = qobject_cast<DictationHistoryTabView *>(view.currentTabView());
    QVERIFY(dictation);
    const ElidedLabel *status = dictation->statusLabel();
    const QString shown = status->displayedText();
    QVERIFY2(shown.endsWith(QChar(0x2026)) && error->startsWith(shown.chopped(1)), qPrintable(shown));
    QCOMPARE(status->toolTip(), *error);
    ZIDI_VERIFY_SNAPSHOT(&view, QStringLiteral("studio-1024-") + language.rawValue());
}

void tst_MainVoiceStudioView::screenLooksRight_data()
{
    ZidiViewSnapshot::addLanguageRows();
}

void tst_MainVoiceStudioView::screenLooksRight()
{
    QFETCH(ZidiLanguage, language);
    ShownStudio studio(language);
    StudioViewFixture &fixture = studio.fixture;
    MainVoiceStudioView &view = studio.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    fixture.model->showToast(language == ZidiLanguage::tr ? QStringLiteral("Mikrofon kullanılamıyor.")
                                                          : QStringLiteral("Microphone is not available."),
                             true);
    QTRY_VERIFY(!view.isToastAnimating());
    ZIDI_VERIFY_SNAPSHOT(&view, QStringLiteral("studio-") + language.rawValue());

    // At the Studio window's default width the tagline shows whole, or its
    // tooltip has all of it, in either language.
    const StudioElidedText *tagline = view.taglineLabel();
    for (const ZidiLanguage shownLanguage : {language, ZidiLanguage(language == ZidiLanguage::en ? ZidiLanguage::tr
                                                                                                  : ZidiLanguage::en)}) {
        fixture.model->setLanguage(shownLanguage);
        const QStringList shown = tagline->displayedLines(tagline->width());
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.constFirst() == tagline->text() || tagline->toolTip() == tagline->text(),
                 qPrintable(shown.constFirst() + QStringLiteral(" / tooltip: ") + tagline->toolTip()));
    }
}

void tst_MainVoiceStudioView::failedSaveStaysShown_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QString>("tab"); // where the change is made
    QTest::addColumn<QString>("message");

    QTest::newRow("dictation-en") << ZidiLanguage(ZidiLanguage::en) << "dictation"
                                  << "The dictation history could not be saved to disk. Trying again…";
    QTest::newRow("dictation-tr") << ZidiLanguage(ZidiLanguage::tr) << "dictation"
                                  << "Dikte geçmişi diske kaydedilemedi. Yeniden deneniyor…";
    QTest::newRow("dictionary-en") << ZidiLanguage(ZidiLanguage::en) << "dictionary"
                                   << "The dictionary could not be saved to disk. Trying again…";
    QTest::newRow("dictionary-tr") << ZidiLanguage(ZidiLanguage::tr) << "dictionary"
                                   << "Sözlük diske kaydedilemedi. Yeniden deneniyor…";
}

// A change that cannot be written is told on the tab where it was made, and
// the message stays past a toast's time until the folder takes it.
void tst_MainVoiceStudioView::failedSaveStaysShown()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QString, tab);
    QFETCH(QString, message);
    ShownStudio studio(language);
    StudioViewFixture &fixture = studio.fixture;
    MainVoiceStudioView &view = studio.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The data folder is gone, and a file stands where it was.
    const QString store = fixture.storeFolder();
    const QString moved = store + QStringLiteral(".moved");
    QVERIFY(QDir().rename(store, moved));
    zidiWriteFile(store, "not a folder");
    if (tab == u"dictation") {
        fixture.model->deleteHistoryItem(fixture.model->history().constFirst());
    } else {
        fixture.model->setSelectedTab(VoiceStudioTab::dictionaryEngine);
        fixture.model->addDictionaryEntry(QStringLiteral("jay son"), QStringLiteral("JSON"), false);
    }
    fixture.clock().advance(2 * VoiceStudioViewModel::toastSeconds);
    QTRY_VERIFY(!view.isToastAnimating());
    QVERIFY(view.toastBanner()->isVisible());
    QCOMPARE(view.toastBanner()->message(), message);
    QVERIFY(view.toastBanner()->isError());
    ZIDI_VERIFY_SNAPSHOT(&view, QStringLiteral("studio-unsaved-") + QString::fromLatin1(QTest::currentDataTag()));

    QVERIFY(QFile::remove(store) && QDir().rename(moved, store));
    fixture.clock().advance(VoiceStudioViewModel::saveRetrySeconds);
    QTRY_VERIFY(!view.toastBanner()->isVisible());
}

QTEST_MAIN(tst_MainVoiceStudioView)
#include "tst_MainVoiceStudioView.moc"
