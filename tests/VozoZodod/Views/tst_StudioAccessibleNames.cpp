// What a screen reader hears of the Studio, read over AT-SPI from the real
// accessibility bus while the window shows on the test display: titles that
// hold an "&" keep it (tab buttons, quick picks, section headers, in English
// and Turkish), every row of the all-models list is named after its model
// and provider, and texts that draw themselves cut (the dictation status
// line) or in a chip (the shortcut) are labels named by their whole text.
// And what its actions do: a settings check box toggled by a screen reader
// or voice control is applied and saved as a click is.
#include "StudioViewTestSupport.h"

#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "VozoZodod/Views/DictationHistoryTabView.h"
#include "VozoZodod/Views/DictionaryEngineTabView.h"
#include "VozoZodod/Views/ElidedLabel.h"
#include "VozoZodod/Views/MainVoiceStudioView.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIModelListView.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsCard.h"
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsUIState.h"
#include "RedaZav/SharedViews/ZidiPlainButtonAccessibility.h"

#include "tests/VozoZodod/ViewModel/ViewModelOnFolder.h"
#include "tests/support/ZidiAccessibleTree.h"

#include <QAccessible>
#include <QCheckBox>
#include <QScrollArea>
#include <QTest>

namespace {

enum class Setting { removeFillers, autoInsert, preserveClipboard, startInTray };

bool settingValue(const VoiceSettings &settings, Setting setting)
{
    switch (setting) {
    case Setting::removeFillers:
        return settings.removeFillers;
    case Setting::autoInsert:
        return settings.autoInjectIntoActiveApp;
    case Setting::preserveClipboard:
        return settings.preserveClipboard;
    case Setting::startInTray:
        return settings.startInMenuBarOnly;
    }
    return false;
}

// Read before the QApplication is made: the accessibility bridge starts
// with it whatever the desktop's switch says.
const bool accessibilityOn = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

// The objects whose name changes Qt hands to assistive technologies, while
// it lives (it takes the place of the bridge, which reads names live).
class NameChangeRecorder
{
public:
    NameChangeRecorder()
    {
        s_changed.clear();
        QAccessible::installUpdateHandler(&record);
    }
    ~NameChangeRecorder() { QAccessible::installUpdateHandler(nullptr); }
    NameChangeRecorder(const NameChangeRecorder &) = delete;
    NameChangeRecorder &operator=(const NameChangeRecorder &) = delete;

    bool changed(const QObject *object) const { return s_changed.contains(object); }

private:
    static void record(QAccessibleEvent *event)
    {
        if (event->type() == QAccessible::NameChanged)
            s_changed.append(event->object());
    }
    static inline QList<const QObject *> s_changed;
};

} // namespace

Q_DECLARE_METATYPE(Setting)
Q_DECLARE_METATYPE(VoiceStudioTab)

class tst_StudioAccessibleNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void namesAsShown_data();
    void namesAsShown();
    void drawnTextsReadAsLabels();
    void settingsToggledByAssistiveTechnology_data();
    void settingsToggledByAssistiveTechnology();
};

void tst_StudioAccessibleNames::initTestCase()
{
    QVERIFY(accessibilityOn);
    ZIDI_REQUIRE_SERVICE("x11");
    ZIDI_REQUIRE_SERVICE("atspi");
    // What the app's launcher installs.
    ZidiPlainButtonAccessibility::install();
}

void tst_StudioAccessibleNames::namesAsShown_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<QStringList>("tabs");
    // The card's, with "%1" for the number of models. Its quick picks ("Fast &
    // Economical") are buttons of the same kind as its section headers.
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("en") << ZidiLanguage(ZidiLanguage::en)
                        << QStringList{"Dictation & History", "Meeting Notes", "Dictionary & Engine", "Version & Logs"}
                        << QStringList{"Browse & search all models (%1 models)",
                                       "Advanced settings (Catalog sync & manual endpoint)"};
    QTest::newRow("tr") << ZidiLanguage(ZidiLanguage::tr)
                        << QStringList{"Dikte & Geçmiş", "Toplantı Stüdyosu", "Sözlük & Motor", "Sürüm & Loglar"}
                        << QStringList{"Tüm modelleri gör ve ara (%1 model)"};
}

void tst_StudioAccessibleNames::namesAsShown()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, buttons);
    StudioViewFixture fixture(StudioViewFixture::History::empty);
    fixture.model->setLanguage(language);
    fixture.model->setSelectedTab(VoiceStudioTab::dictionaryEngine);
    MainVoiceStudioView view(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    view.resize(1180, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *engine = view.findChild<DictionaryEngineTabView *>();
    QVERIFY(engine);
    ZidiAIUnifiedSettingsCard *card = engine->aiSettingsCard();
    card->uiState().setShowAllModels(true);
    card->uiState().setShowAdvancedSettings(true);
    auto *list = card->findChild<ZidiAIModelListView *>();
    QVERIFY(list);
    QTRY_VERIFY(!list->rows().isEmpty());
    // The list in view, so that its rows are showing.
    for (QWidget *outer = list->parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer))
            area->ensureWidgetVisible(list);
    }

    const auto tree = ZidiAccessibleTree::read();
    QVERIFY2(tree, "the Studio is not on the accessibility bus");
    const QStringList checkBoxes = ZidiAccessibleTree::names(*tree, QStringLiteral("check box"));
    for (const QString &tab : tabs)
        QVERIFY2(checkBoxes.contains(tab), qPrintable(checkBoxes.join(u" | ")));
    const QStringList pushButtons = ZidiAccessibleTree::names(*tree, QStringLiteral("push button"));
    for (const QString &button : buttons) {
        const QString name = button.contains(QLatin1String("%1")) ? button.arg(card->rows().size()) : button;
        QVERIFY2(pushButtons.contains(name), qPrintable(name + QStringLiteral(" not in ") + pushButtons.join(u" | ")));
    }

    // Each row: its model's name and provider, in the list's order.
    const QStringList rows = ZidiAccessibleTree::names(*tree, QStringLiteral("list item"));
    QVERIFY(!rows.isEmpty());
    QVERIFY(rows.size() <= list->rows().size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ZidiUnifiedModelRowItem &row = list->rows().at(i);
        QCOMPARE(rows.at(i), row.vendor.isEmpty() ? row.displayName : row.displayName + QStringLiteral(", ") + row.vendor);
    }
}

void tst_StudioAccessibleNames::drawnTextsReadAsLabels()
{
    StudioViewFixture fixture(StudioViewFixture::History::empty);
    fixture.model->setLanguage(ZidiLanguage::en);
    DictationHistoryTabView tab(*fixture.model);
    // Narrow enough that a long error is cut.
    tab.resize(560, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    const QString ready = DictationStatus(DictationStatus::Kind::idle).label(ZidiLanguage::en);
    QCOMPARE(tab.statusLabel()->text(), ready);

    std::optional<QList<ZidiAccessibleTree::Element>> tree = ZidiAccessibleTree::read();
    QVERIFY2(tree, "the tab is not on the accessibility bus");
    QStringList labels = ZidiAccessibleTree::names(*tree, QStringLiteral("label"));
    QVERIFY2(labels.contains(ready), qPrintable(labels.join(u" | ")));
    QVERIFY2(labels.contains(VozoZododHotkey::displayName()), qPrintable(labels.join(u" | ")));

    // A language without a recogniser: the start is refused with an error
    // longer than the line, which is cut; the label's name is all of it.
    VoiceSettings settings = fixture.model->settings();
    settings.language = VoiceLanguageMode::turkish;
    settings.preferredEngine = TranscriptionEngineKind::appleOnDevice;
    fixture.model->setSettings(settings);
    {
        // A screen reader that keeps names is told of the new one.
        const NameChangeRecorder names;
        fixture.model->toggleDictation();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.model->dictationStatus().kind(), DictationStatus::Kind::error, 20000);
        QVERIFY(names.changed(tab.statusLabel()));
    }
    const QString error = fixture.model->dictationStatus().message();
    QCOMPARE(tab.statusLabel()->text(), error);
    QVERIFY2(tab.statusLabel()->displayedText().endsWith(QChar(0x2026)), qPrintable(tab.statusLabel()->displayedText()));

    tree = ZidiAccessibleTree::read();
    QVERIFY(tree);
    labels = ZidiAccessibleTree::names(*tree, QStringLiteral("label"));
    QVERIFY2(labels.contains(error), qPrintable(labels.join(u" | ")));
    QVERIFY2(!labels.contains(ready), qPrintable(labels.join(u" | ")));
    QVERIFY2(labels.contains(VozoZododHotkey::displayName()), qPrintable(labels.join(u" | ")));
    // No text of the card is left to a "filler".
    for (const QString &filler : ZidiAccessibleTree::names(*tree, QStringLiteral("filler")))
        QVERIFY2(filler.isEmpty(), qPrintable(filler));
}

void tst_StudioAccessibleNames::settingsToggledByAssistiveTechnology_data()
{
    QTest::addColumn<ZidiLanguage>("language");
    QTest::addColumn<VoiceStudioTab>("tab");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Setting>("setting");
    const ZidiLanguage en(ZidiLanguage::en);
    const ZidiLanguage tr(ZidiLanguage::tr);
    QTest::newRow("strip fillers") << en << VoiceStudioTab::dictation << "Strip Fillers (ııı/şey/um)"
                                   << Setting::removeFillers;
    QTest::newRow("auto-insert") << en << VoiceStudioTab::dictation << "Auto-Insert at Cursor"
                                 << Setting::autoInsert;
    QTest::newRow("auto-insert, Turkish") << tr << VoiceStudioTab::dictation << "İmlece Otomatik Yaz"
                                          << Setting::autoInsert;
    QTest::newRow("preserve clipboard") << en << VoiceStudioTab::dictionaryEngine
                                        << "Preserve Clipboard on Paste Injection" << Setting::preserveClipboard;
    QTest::newRow("start in tray") << en << VoiceStudioTab::dictionaryEngine << "Start Minimized in Tray"
                                   << Setting::startInTray;
}

void tst_StudioAccessibleNames::settingsToggledByAssistiveTechnology()
{
    QFETCH(ZidiLanguage, language);
    QFETCH(VoiceStudioTab, tab);
    QFETCH(QString, name);
    QFETCH(Setting, setting);
    StudioViewFixture fixture(StudioViewFixture::History::empty);
    fixture.model->setLanguage(language);
    fixture.model->setSelectedTab(tab);
    const bool before = settingValue(fixture.model->settings(), setting);
    auto view = std::make_unique<MainVoiceStudioView>(*fixture.model, fixture.stores(), ZidiProductPalette::deepCoral);
    view->resize(1180, 800);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));

    QVERIFY2(ZidiAccessibleTree::doAction(QStringLiteral("check box"), name, QStringLiteral("toggle")),
             qPrintable(name));
    QTRY_COMPARE(settingValue(fixture.model->settings(), setting), !before);
    QCOMPARE(settingValue(VoiceStorageService(fixture.storeFolder()).loadSettings(), setting), !before);

    // Launched again over the same folder: the box shows what was saved.
    view.reset();
    ViewModelOnFolder again;
    QVERIFY(QDir().mkpath(again.store()));
    QVERIFY(QFile::copy(fixture.settingsFile(), again.store() + QStringLiteral("/settings.json")));
    const std::unique_ptr<VoiceStudioViewModel> relaunched = again.make();
    relaunched->setLanguage(language);
    relaunched->setSelectedTab(tab);
    MainVoiceStudioView shown(*relaunched, fixture.stores(), ZidiProductPalette::deepCoral);
    shown.resize(1180, 800);
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    const QList<QCheckBox *> boxes = shown.findChildren<QCheckBox *>();
    const auto box = std::find_if(boxes.cbegin(), boxes.cend(), [&name](QCheckBox *b) { return b->text() == name; });
    QVERIFY(box != boxes.cend());
    QCOMPARE((*box)->isChecked(), !before);
}

QTEST_MAIN(tst_StudioAccessibleNames)
#include "tst_StudioAccessibleNames.moc"
