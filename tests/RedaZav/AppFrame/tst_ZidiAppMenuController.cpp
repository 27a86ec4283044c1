/*
 * Checks the application's menus by building a controller from a configuration and reading the
 * resulting QMenu and QAction objects back as plain text. Tests fill a base configuration with
 * callbacks, construct the controller, and then call menuNeedsUpdate() where a user would open a
 * menu, because titles and enabled states can change after construction. The small helpers at the
 * top turn menus into string lists that can be compared whole. The language is a member that the
 * configuration reads through a callback, so a test can switch it while a controller is alive.
 * Tests about focus, shortcuts and window states also show a real window and wait for the platform
 * to catch up before they assert.
 */
#include "RedaZav/AppFrame/ZidiAppMenuController.h"

#include "RedaZav/Foundation/ZidiSettings.h"
#include "RedaZav/Localization/ZidiText.h"
#include "tests/support/ZidiTestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// An entry's text as the menu draws it (mnemonic marks taken out).
static QString shown(const QAction *action)
{
    // With no icon text set, Qt derives it from text(): single mnemonic marks go, "&&" becomes
    // "&", and three ASCII dots are dropped. The one-character "…" is kept, so expected titles may
    // contain it.
    return action->iconText();
}

// The menus as a user reads them: one line per entry, "title\tshortcut",
// "---" for a divider, hidden entries left out.
static QStringList describe(const QMenu *menu)
{
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        // Visibility is tested before the separator check, so a hidden divider leaves no "---"
        // behind either.
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            lines << QStringLiteral("---");
        else
            lines << shown(action) + QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
    }
    return lines;
}

// A menu's title is the text of its menuAction(), so it goes through the same mnemonic stripping
// as an entry. The order is that of controller.menus(), which the tests also rely on when they
// pick a menu by index.
static QStringList titles(const ZidiAppMenuController &controller)
{
    QStringList result;
    for (const QMenu *menu : controller.menus())
        result << shown(menu->menuAction());
    return result;
}

// Returns the first entry with that title, hidden or not, and null when none matches, so callers
// verify the pointer before using it.
static QAction *find(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (shown(action) == title)
            return action;
    return nullptr;
}

class tst_ZidiAppMenuController : public QObject
{
    Q_OBJECT

private:
    ZidiLanguage m_language = ZidiLanguage(ZidiLanguage::en);
    // The smallest configuration the tests start from. The language is a callback reading
    // m_language at the time of the call, so a later assignment reaches a controller that is
    // already built. It captures this, which outlives the controllers local to each test.
    ZidiMenuConfiguration configuration()
    {
        ZidiMenuConfiguration c;
        c.appName = QStringLiteral("VozoZodod");
        c.language = [this] { return m_language; };
        return c;
    }

private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each data row, so a row that
    // switched to Turkish does not leak into the next.
    void init() { m_language = ZidiLanguage(ZidiLanguage::en); }

    void structure_data()
    {
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("settingsTitle");
        QTest::addColumn<bool>("file");
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("menuTitles");
        QTest::addColumn<QStringList>("appMenu");

        // Each line is "title\tshortcut", so an entry without a shortcut still ends in a tab. The
        // rows with settings put two more lines, the entry and a divider, in front of this list.
        const QStringList plainApp{
            QStringLiteral("Send Feedback & Ideas…\t"), QStringLiteral("---"),
            QStringLiteral("Hide VozoZodod\tCtrl+H"), QStringLiteral("---"), QStringLiteral("Quit VozoZodod\tCtrl+Q")};
        QTest::newRow("the app's own menus: no settings, no file")
            << false << false << false << int(ZidiLanguage::en)
            << QStringList{"VozoZodod", "Edit", "Tools", "Window"} << plainApp;
        QTest::newRow("settings with the default title")
            << true << false << false << int(ZidiLanguage::en)
            << QStringList{"VozoZodod", "Edit", "Tools", "Window"}
            << (QStringList{QStringLiteral("Settings…\tCtrl+,"), QStringLiteral("---")} + plainApp);
        QTest::newRow("settings with its own title, and a file menu")
            << true << true << true << int(ZidiLanguage::en)
            << QStringList{"VozoZodod", "File", "Edit", "Tools", "Window"}
            << (QStringList{QStringLiteral("Preferences\tCtrl+,"), QStringLiteral("---")} + plainApp);
        // "Tools" stays English here because the test passes it as a fixed string, while File,
        // Edit and Window are translated by the controller.
        QTest::newRow("Turkish: app name kept, joined Hide and Quit titles")
            << true << false << true << int(ZidiLanguage::tr)
            << QStringList{"VozoZodod", "Dosya", "Düzen", "Tools", "Pencere"}
            << QStringList{QStringLiteral("Ayarlar…\tCtrl+,"), QStringLiteral("---"),
                           QStringLiteral("Geri Bildirim & Fikir Gönder…\t"), QStringLiteral("---"),
                           QStringLiteral("VozoZodod Uygulamasını Gizle\tCtrl+H"), QStringLiteral("---"),
                           QStringLiteral("VozoZodod Uygulamasından Çık\tCtrl+Q")};
    }

    void structure()
    {
        QFETCH(bool, settings);
        QFETCH(bool, settingsTitle);
        QFETCH(bool, file);
        QFETCH(int, language);
        QFETCH(QStringList, menuTitles);
        QFETCH(QStringList, appMenu);

        ZidiMenuConfiguration c = configuration();
        // Whether a settings entry exists depends on this callback being set; the title callback
        // alone must not create one, which the branch below checks by supplying a title without an
        // action.
        if (settings)
            c.onOpenSettings = [] {};
        if (settingsTitle)
            c.settingsTitle = [] { return QStringLiteral("Preferences"); };
        else if (!settings)
            c.settingsTitle = [] { return QStringLiteral("ignored without an action"); };
        if (file)
            c.fileMenuItems = {ZidiMenuElement::item([] { return QStringLiteral("Export"); }, QStringLiteral("e"),
                                                     ZidiKeyModifier::command, {}, {}, false, [] {})};
        c.customMenus = {ZidiCustomMenu(QStringLiteral("Tools"), {})};
        // Built while m_language is still English, so the Turkish row proves that the titles are
        // computed again rather than kept from construction.
        ZidiAppMenuController controller(c);

        // The language changes after building: titles follow when menus open.
        m_language = ZidiLanguage(ZidiLanguage::Code(language));
        for (QMenu *menu : controller.menus())
            controller.menuNeedsUpdate(menu);

        QCOMPARE(titles(controller), menuTitles);
        // Holds with and without a File menu: the window menu comes after the custom menus, at the
        // end of the list.
        QCOMPARE(controller.menus().last(), controller.windowsMenu());
        // Hide Others and Show All need a window manager, which offscreen has not.
        QCOMPARE(describe(controller.menus().first()), appMenu);
    }

    void editAndWindowMenus_data()
    {
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("closeKey");
        QTest::addColumn<QStringList>("edit");
        QTest::addColumn<QStringList>("window");

        const QStringList window{QStringLiteral("Minimize\tCtrl+M"), QStringLiteral("Close Window\tCtrl+W"),
                                 QStringLiteral("---"), QStringLiteral("Bring All to Front\t")};
        QTest::newRow("standard")
            << false << QStringLiteral("w")
            << QStringList{"Undo\tCtrl+Z", "Redo\tCtrl+Shift+Z", "---", "Cut\tCtrl+X", "Copy\tCtrl+C",
                           "Paste\tCtrl+V", "Select All\tCtrl+A"}
            << window;
        // Duplicate has no standard entry: it appears between Paste and Select All when its
        // override is set. An empty close key removes the shortcut but leaves the Close Window
        // entry in place.
        QTest::newRow("duplicate override, no close key")
            << true << QString()
            << QStringList{"Undo\tCtrl+Z", "Redo\tCtrl+Shift+Z", "---", "Cut\tCtrl+X", "Copy\tCtrl+C",
                           "Paste\tCtrl+V", "Duplicate\tCtrl+D", "Select All\tCtrl+A"}
            << QStringList{QStringLiteral("Minimize\tCtrl+M"), QStringLiteral("Close Window\t"),
                           QStringLiteral("---"), QStringLiteral("Bring All to Front\t")};
    }

    void editAndWindowMenus()
    {
        QFETCH(bool, duplicate);
        QFETCH(QString, closeKey);
        QFETCH(QStringList, edit);
        QFETCH(QStringList, window);

        ZidiMenuConfiguration c = configuration();
        // The overrides are assigned in this branch alone, so the standard row runs with
        // editOverrides left at its default.
        if (duplicate) {
            ZidiEditMenuOverrides overrides;
            overrides.duplicate = [] {};
            c.editOverrides = overrides;
        }
        c.closeWindowKeyEquivalent = closeKey;
        ZidiAppMenuController controller(c);
        // Without a File menu the list is app menu, Edit, Window, so Edit is at index 1. No
        // menuNeedsUpdate() is called, so this reads the entries as construction left them.
        QCOMPARE(describe(controller.menus().at(1)), edit);
        QCOMPARE(describe(controller.windowsMenu()), window);
    }

    void customMenuShortcuts()
    {
        // The app's own menu: ⇧⌥⌘M and ⌥⌘O.
        ZidiMenuConfiguration c = configuration();
        // The custom menu may carry the same title as the app menu; the two remain separate menus.
        // Its first item has an empty key, so it gets no shortcut although a modifier is given and
        // its title mentions a key combination.
        c.customMenus = {ZidiCustomMenu(
            QStringLiteral("VozoZodod"),
            {ZidiMenuElement::item([] { return QStringLiteral("Start Voice Dictation (⌥⌘V)"); }, {},
                                   ZidiKeyModifier::command, {}, {}, false, [] {}),
             ZidiMenuElement::item([] { return QStringLiteral("Start Meeting Recording"); }, QStringLiteral("m"),
                                   ZidiKeyModifier::shift | ZidiKeyModifier::option | ZidiKeyModifier::command, {},
                                   {}, false, [] {}),
             ZidiMenuElement::divider(),
             ZidiMenuElement::item([] { return QStringLiteral("Open Studio Window"); }, QStringLiteral("o"),
                                   ZidiKeyModifier::option | ZidiKeyModifier::command, {}, {}, false, [] {})})};
        ZidiAppMenuController controller(c);
        // Index 2 is the first custom menu, after the app menu and Edit. In portable text the
        // command modifier reads as Ctrl and option as Alt, and Qt writes modifiers in its own
        // order, so shift, option and command with "m" give "Ctrl+Alt+Shift+M".
        QCOMPARE(describe(controller.menus().at(2)),
                 (QStringList{"Start Voice Dictation (⌥⌘V)\t", "Start Meeting Recording\tCtrl+Alt+Shift+M", "---",
                              "Open Studio Window\tCtrl+Alt+O"}));
    }

    void editRule_data()
    {
        // Space-separated names of the callbacks to set, such as "undo canUndo=false"; an empty
        // string leaves the overrides unassigned. overrideCalls lists in the same way the
        // callbacks expected to run.
        QTest::addColumn<QString>("overrides");
        QTest::addColumn<bool>("focusField");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("overrideCalls");
        QTest::addColumn<QString>("clipboard");

        // The field holds "hello" with "ell" selected; the clipboard starts "before".
        QTest::newRow("no overrides, no focus: copy is disabled")
            << "" << false << "Copy" << false << "" << "before";
        QTest::newRow("no overrides, focused field: copy copies the selection")
            << "" << true << "Copy" << true << "" << "ell";
        QTest::newRow("only canUndo: undo stays standard, canUndo never asked")
            << "canUndo" << false << "Undo" << false << "" << "before";
        QTest::newRow("undo without canUndo is always enabled")
            << "undo" << false << "Undo" << true << "undo" << "before";
        // The entry is disabled, and triggering it must not reach the undo override, hence the
        // empty call list.
        QTest::newRow("undo follows canUndo outside text")
            << "undo canUndo=false" << false << "Undo" << false << "" << "before";
        QTest::newRow("copy override, no focus: the override runs")
            << "copy" << false << "Copy" << true << "copy" << "before";
        // Focus in a text field takes precedence over the copy override: the field's selection
        // reaches the clipboard and the override is not called.
        QTest::newRow("copy override, focused field: the field copies")
            << "copy" << true << "Copy" << true << "" << "ell";
        // Unlike copy, duplicate goes to its override even while a text field has focus, and the
        // clipboard is left alone.
        QTest::newRow("duplicate with focus still runs the override")
            << "duplicate" << true << "Duplicate" << true << "duplicate" << "before";
    }

    void editRule()
    {
        QFETCH(QString, overrides);
        QFETCH(bool, focusField);
        QFETCH(QString, item);
        QFETCH(bool, enabled);
        QFETCH(QString, overrideCalls);
        QFETCH(QString, clipboard);

        QStringList calls;
        bool canUndoAsked = false;
        ZidiMenuConfiguration c = configuration();
        if (!overrides.isEmpty()) {
            ZidiEditMenuOverrides o;
            // Makes a callback that appends its name to calls. The name is captured by value
            // because it must outlive this call; calls is captured by reference so that the test
            // sees the entries.
            auto record = [&calls](const QString &name) { return [&calls, name] { calls << name; }; };
            // Parts are compared whole, so "canUndo=false" does not also match "canUndo" and set
            // the callback that records being asked.
            for (const QString &part : overrides.split(QLatin1Char(' '))) {
                if (part == QLatin1String("undo"))
                    o.undo = record(QStringLiteral("undo"));
                if (part == QLatin1String("canUndo"))
                    o.canUndo = [&canUndoAsked] { canUndoAsked = true; return true; };
                if (part == QLatin1String("canUndo=false"))
                    o.canUndo = [] { return false; };
                if (part == QLatin1String("copy"))
                    o.copy = record(QStringLiteral("copy"));
                if (part == QLatin1String("duplicate"))
                    o.duplicate = record(QStringLiteral("duplicate"));
            }
            c.editOverrides = o;
        }
        ZidiAppMenuController controller(c);

        QWidget window;
        auto *field = new QLineEdit(QStringLiteral("hello"), &window);
        // Gives the rows without text focus a widget that can hold focus but takes no text, so
        // that focus is somewhere definite rather than in the field.
        auto *button = new QPushButton(QStringLiteral("Other"), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(button);
        // Starts at index 1 and spans 3 characters, which selects "ell" in "hello".
        field->setSelection(1, 3);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() reports a widget once its window is active, so the focus
        // checks below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        (focusField ? static_cast<QWidget *>(field) : button)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focusField ? static_cast<QWidget *>(field) : button);
        // Confirms that the controller's own test for text focus agrees with the setup before the
        // menu relies on it; otherwise a wrong enabled state below would be harder to trace.
        QCOMPARE(ZidiAppMenuController::isTextInputFocused(), focusField);
        QApplication::clipboard()->setText(QStringLiteral("before"));

        QMenu *edit = controller.menus().at(1);
        // Has to follow the focus change, since the enabled state of the edit entries depends on
        // where the focus is when the menu opens.
        controller.menuNeedsUpdate(edit);
        QAction *action = find(edit, item);
        QVERIFY(action);
        QCOMPARE(action->isEnabled(), enabled);
        // Called in the disabled rows as well: there the expected call list is empty and the
        // clipboard must still read "before".
        controller.trigger(action);

        QCOMPARE(calls.join(QLatin1Char(' ')), overrideCalls);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
        QVERIFY(!canUndoAsked);
        // Neither copying nor a call to an override may edit the field's text.
        QCOMPARE(field->text(), QStringLiteral("hello"));
    }

    void hiddenOrDisabledItemShortcutDoesNothing_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("skipWhenEditing");
        QTest::addColumn<int>("runs");
        QTest::newRow("shown and enabled") << false << true << false << 1;
        QTest::newRow("hidden, though enabled") << true << true << false << 0;
        QTest::newRow("disabled") << false << false << false << 0;
        // The item is shown and enabled, yet its shortcut must do nothing because the text field
        // keeps the focus in this row.
        QTest::newRow("skipped while editing text") << false << true << true << 0;
    }

    void hiddenOrDisabledItemShortcutDoesNothing()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, enabled);
        QFETCH(bool, skipWhenEditing);
        QFETCH(int, runs);

        // States change after the menu was last opened: the shortcut itself
        // must see the new ones.
        bool isHidden = false;
        bool isEnabled = true;
        int count = 0;
        ZidiMenuConfiguration c = configuration();
        // The state callbacks capture local variables by reference, so changing a variable changes
        // what the controller is told at its next question without touching the QAction.
        c.customMenus = {ZidiCustomMenu(
            QStringLiteral("Tools"),
            {ZidiMenuElement::item([] { return QStringLiteral("Go"); }, QStringLiteral("g"),
                                   ZidiKeyModifier::command, [&isEnabled] { return isEnabled; },
                                   [&isHidden] { return isHidden; }, skipWhenEditing, [&count] { ++count; })})};
        ZidiAppMenuController controller(c);

        QWidget window;
        // The shortcut can fire from a key press because its menu hangs in a menu bar of the
        // active window; Qt does not match the shortcut of an action that no window reaches.
        QMenuBar *bar = controller.createMenuBar(&window);
        auto *field = new QLineEdit(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setMenuBar(bar);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // Opens the menus while the item is still shown and enabled. The assignments below are not
        // followed by another update, so the QAction can be out of date when the key arrives.
        for (QMenu *menu : controller.menus())
            controller.menuNeedsUpdate(menu);

        isHidden = hidden;
        isEnabled = enabled;
        // Moves the focus out of the field, so that in these rows the outcome depends on the
        // hidden and enabled states alone. In the remaining row the field stays focused.
        if (!skipWhenEditing)
            window.setFocus();
        QTest::keyClick(&window, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(count, runs);
    }

    void dynamicSubmenuRebuildKeepsTableSize()
    {
        int builds = 0;
        ZidiMenuConfiguration c = configuration();
        c.customMenus = {ZidiCustomMenu(
            QStringLiteral("Tools"),
            {ZidiMenuElement::submenu([] { return QStringLiteral("Recent"); },
                                      [&builds] {
                                          // Counts the calls of the builder: one while the
                                          // controller is constructed and one for each of the two
                                          // updates below, hence the 3 expected later.
                                          ++builds;
                                          return QList<ZidiMenuElement>{
                                              ZidiMenuElement::item([] { return QStringLiteral("One"); }, {},
                                                                    ZidiKeyModifier::command, {}, {}, false, [] {}),
                                              ZidiMenuElement::divider([] { return false; }),
                                              ZidiMenuElement::submenu([] { return QStringLiteral("Nested"); },
                                                                       [] { return QList<ZidiMenuElement>{}; })};
                                      })})};
        ZidiAppMenuController controller(c);
        QMenu *recent = controller.menus().at(2)->actions().first()->menu();
        QVERIFY(recent);
        // Taken after the first build, so it already includes the submenu's entries. If a rebuild
        // added new bindings without dropping those of the replaced actions, the count would grow
        // with each opening.
        const int before = controller.bindingCount();
        // A QPointer becomes null when its object is destroyed, which shows below that the old
        // actions are deleted during the rebuild and not merely taken out of the menu.
        QPointer<QAction> firstOne = recent->actions().first();

        controller.menuNeedsUpdate(recent);
        controller.menuNeedsUpdate(recent);
        QCOMPARE(builds, 3);
        QCOMPARE(controller.bindingCount(), before);
        // One, the divider and Nested: actions() counts separators too, and two rebuilds must
        // replace the entries rather than append to them.
        QCOMPARE(recent->actions().size(), 3);
        QVERIFY(firstOne.isNull());
        QCOMPARE(shown(recent->menuAction()), QStringLiteral("Recent"));
    }

    // Titles from every source show their "&" as written, also once they
    // were computed again.
    void ampersandsShowAsWritten_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("expected");

        // The app name appears in three places: as the title of the first menu and inside the Hide
        // and Quit titles. The bare "R&D" has no tab because it is matched against the menu
        // titles.
        QTest::newRow("app name") << "app name" << QStringList{"R&D", "Hide R&D\tCtrl+H", "Quit R&D\tCtrl+Q"};
        QTest::newRow("settings title") << "settings title" << QStringList{"Keys & Sounds…\tCtrl+,"};
        QTest::newRow("custom menu title") << "custom menu title" << QStringList{"Q&A"};
        QTest::newRow("caller's item") << "item" << QStringList{"Cut & Paste\t"};
        QTest::newRow("caller's submenu") << "submenu" << QStringList{"Sort & Filter\t", "A & B\t"};
        QTest::newRow("file item") << "file item" << QStringList{"Import & Merge\tCtrl+I"};
        // To be drawn as "R&&D&", the action's text has to be "R&&&&D&&", each mark doubled.
        // Passed through as it is, the title would be read back as "R&D".
        QTest::newRow("doubled and trailing") << "item&&" << QStringList{"R&&D&\t"};
    }

    void ampersandsShowAsWritten()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, expected);

        ZidiMenuConfiguration c = configuration();
        // Turns a literal into a title callback that owns its QString. The text is decoded as
        // UTF-8 because one title contains "…".
        const auto fixed = [](const char *text) { return [title = QString::fromUtf8(text)] { return title; }; };
        if (where == QLatin1String("app name"))
            c.appName = QStringLiteral("R&D");
        if (where == QLatin1String("settings title")) {
            c.onOpenSettings = [] {};
            c.settingsTitle = fixed("Keys & Sounds…");
        }
        if (where == QLatin1String("file item"))
            c.fileMenuItems = {ZidiMenuElement::item(fixed("Import & Merge"), QStringLiteral("i"),
                                                     ZidiKeyModifier::command, {}, {}, false, [] {})};
        QList<ZidiMenuElement> elements;
        if (where == QLatin1String("item"))
            elements << ZidiMenuElement::item(fixed("Cut & Paste"), {}, ZidiKeyModifier::command, {}, {}, false, [] {});
        if (where == QLatin1String("item&&"))
            elements << ZidiMenuElement::item(fixed("R&&D&"), {}, ZidiKeyModifier::command, {}, {}, false, [] {});
        // The submenu's builder runs when the controller builds or refreshes the menu, so it
        // captures the helper by value instead of referring to this scope.
        if (where == QLatin1String("submenu"))
            elements << ZidiMenuElement::submenu(fixed("Sort & Filter"), [fixed] {
                return QList<ZidiMenuElement>{
                    ZidiMenuElement::item(fixed("A & B"), {}, ZidiKeyModifier::command, {}, {}, false, [] {})};
            });
        // Both branches call the same lambda and so have the same closure type, which is what lets
        // the conditional expression compile.
        c.customMenus = {ZidiCustomMenu(where == QLatin1String("custom menu title") ? fixed("Q&A") : fixed("Tools"),
                                        elements)};
        ZidiAppMenuController controller(c);

        // The first pass reads the titles written by the constructor, the second those written by
        // the updates at the end of the first. Marks escaped in just one of the two places would
        // fail in one pass, and the message names it.
        for (int pass = 0; pass < 2; ++pass) {
            QStringList seen = titles(controller);
            // A std::function, since the lambda calls itself by name to descend into submenus. It
            // lists hidden entries too, unlike describe().
            std::function<void(QMenu *)> collect = [&](QMenu *menu) {
                for (QAction *action : menu->actions()) {
                    if (action->isSeparator())
                        continue;
                    seen << shown(action) + QLatin1Char('\t')
                            + action->shortcut().toString(QKeySequence::PortableText);
                    if (action->menu())
                        collect(action->menu());
                }
            };
            for (QMenu *menu : controller.menus())
                collect(menu);
            // Looks for the listed lines among all that were seen, so a row names just the titles
            // it is about.
            for (const QString &line : expected)
                QVERIFY2(seen.contains(line), qPrintable(QStringLiteral("pass %1: no \"%2\" in\n%3")
                                                             .arg(pass)
                                                             .arg(line, seen.join(QLatin1Char('\n')))));
            // The second pass reads what opening every menu wrote.
            for (QMenu *menu : controller.menus()) {
                // Refreshing a submenu may delete its actions, but the loop below walks the
                // parent's list, which is unaffected. One level is enough for the submenu used
                // here.
                controller.menuNeedsUpdate(menu);
                for (QAction *action : menu->actions())
                    if (action->menu())
                        controller.menuNeedsUpdate(action->menu());
            }
        }
    }

    // A menu bar shows the top-level titles while every menu is closed: they
    // follow a language change at once.
    void topLevelTitlesFollowTheLanguage()
    {
        ZidiTestEnvironment environment;
        ZidiMenuConfiguration c = configuration();
        c.fileMenuItems = {ZidiMenuElement::item([] { return QStringLiteral("Export"); }, QStringLiteral("e"),
                                                 ZidiKeyModifier::command, {}, {}, false, [] {})};
        c.customMenus = {ZidiCustomMenu(
            [this] { return zidiText(QStringLiteral("Tools & Help"), QStringLiteral("Araçlar & Yardım"), m_language); },
            {})};
        ZidiAppMenuController controller(c);
        QWidget window;
        QMenuBar *bar = controller.createMenuBar(&window);
        // Reads the bar's actions at each call, so the same helper serves before and after the
        // language change.
        const auto barTitles = [bar] {
            QStringList result;
            for (const QAction *action : bar->actions())
                result << shown(action);
            return result;
        };
        QCOMPARE(barTitles(), (QStringList{"VozoZodod", "File", "Edit", "Tools & Help", "Window"}));

        // Set before setCurrent(), because the title callbacks read this member: announced first,
        // the change would have them compute the English titles again. No menuNeedsUpdate()
        // follows, so the new titles must come from the change itself.
        m_language = ZidiLanguage(ZidiLanguage::tr);
        ZidiLanguage::setCurrent(m_language);
        QCOMPARE(barTitles(), (QStringList{"VozoZodod", "Dosya", "Düzen", "Araçlar & Yardım", "Pencere"}));
        QCOMPARE(shown(controller.windowsMenu()->actions().first()), QStringLiteral("Küçült"));
    }

    // "Bring All to Front" brings a minimized window back as it was: a
    // maximized or full-screen one stays so. Offscreen here, and once more
    // under openbox, which minimizes and restores for real.
    void bringAllToFrontKeepsTheState_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("normal") << Qt::WindowNoState;
        QTest::newRow("maximized") << Qt::WindowMaximized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }

    void bringAllToFrontKeepsTheState()
    {
        QFETCH(Qt::WindowState, state);
        ZidiAppMenuController controller(configuration());
        QWidget window;
        window.setGeometry(120, 100, 400, 300);
        window.setWindowState(state);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.windowState(), Qt::WindowStates(state));
        // Adds the minimized flag to the window's state and keeps the maximized or full-screen
        // flag, so the earlier state is still known when the window is restored.
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());

        // Run after minimizing, so that the entry's enabled state is worked out with the window
        // already minimized.
        controller.menuNeedsUpdate(controller.windowsMenu());
        QAction *bringAll = find(controller.windowsMenu(), QStringLiteral("Bring All to Front"));
        QVERIFY(bringAll && bringAll->isEnabled());
        bringAll->trigger();
        // Compares the whole set of flags: a minimized flag left over fails just as a lost
        // maximized or full-screen flag does.
        QTRY_COMPARE(window.windowState(), Qt::WindowStates(state));
        QVERIFY(window.isVisible());
    }

    void languageSubmenu_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("firstItem");
        QTest::addColumn<QString>("checkedItem");

        // An empty checkedItem means that the system language is followed: the tick is then on the
        // first entry and no language below it is ticked. The capitalised "System" must be
        // understood as well as the "system" that is stored later.
        QTest::newRow("stored System") << "System" << QString::fromUtf8("✓ Sistem Dili (Türkçe)") << "";
        QTest::newRow("explicit German")
            << "de" << "System Language (Türkçe)" << QString::fromUtf8("✓ Deutsch (German)");
    }

    void languageSubmenu()
    {
        QFETCH(QString, stored);
        QFETCH(QString, firstItem);
        QFETCH(QString, checkedItem);

        ZidiTestEnvironment environment;
        // Set before the language is first asked for in this test. The system language is then
        // Turkish, as the first entry's title shows in both rows, also when German is the stored
        // choice.
        environment.set("LANGUAGE", "tr_TR");
        environment.set("LC_ALL", "C.UTF-8");
        ZidiSettings::open()->setValue(ZidiLanguage::defaultsKey(), stored);
        QCOMPARE(ZidiLanguage::isFollowingSystem(), checkedItem.isEmpty());

        QList<ZidiLanguage> selected;
        ZidiMenuConfiguration c = configuration();
        c.customMenus = {ZidiCustomMenu(
            QStringLiteral("Tools"),
            {ZidiMenuElement::languageSubmenu([] { return ZidiLanguage::current(); },
                                              [&selected](ZidiLanguage l) { selected << l; })})};
        ZidiAppMenuController controller(c);
        QMenu *languages = controller.menus().at(2)->actions().first()->menu();
        controller.menuNeedsUpdate(languages);

        const QList<QAction *> actions = languages->actions();
        // The two entries ahead of the languages are the system choice and one more; mid(2) below
        // skips both, so a tick on the system entry is not counted as a ticked language.
        QCOMPARE(actions.size(), 2 + ZidiLanguage::count);
        QCOMPARE(shown(actions.first()), firstItem);
        QStringList checked;
        for (QAction *action : actions.mid(2))
            if (shown(action).startsWith(QString::fromUtf8("✓")))
                checked << shown(action);
        QCOMPARE(checked, checkedItem.isEmpty() ? QStringList{} : QStringList{checkedItem});

        // Choosing the system language reports it and stores "system".
        controller.trigger(actions.first());
        // The callback receives the language that the system choice resolves to, Turkish, while
        // the stored preference is "system" and not "tr", so the app goes on following the system.
        QCOMPARE(selected, QList<ZidiLanguage>{ZidiLanguage(ZidiLanguage::tr)});
        QCOMPARE(ZidiLanguage::storedPreferenceCode(), QStringLiteral("system"));
    }
};

// Creates a QApplication, which the widgets, clipboard and focus used above need. The moc output
// is included below because the Q_OBJECT class is declared in this source file rather than in a
// header.
QTEST_MAIN(tst_ZidiAppMenuController)
#include "tst_ZidiAppMenuController.moc"
