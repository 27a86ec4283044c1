/*
 * Builds the application's menus from a configuration and keeps their titles, visibility and
 * enabled state current. Each action or menu is a key in hash maps that hold the callbacks for it;
 * validation looks the object up there and applies what the callbacks answer. That happens when a
 * menu opens, before a shortcut with a modifier is matched, when the language changes, and once
 * more just before an action runs. Submenus with a builder are emptied and filled again on
 * opening, so the map entries of their old items must go at the same time.
 */
#include "ZidiAppMenuController.h"

#include "RedaZav/AppFrame/ZidiOtherWindows.h"
#include "RedaZav/AppFrame/ZidiTextInputFocus_p.h"
#include "RedaZav/Feedback/ZidiFeedbackDesktop.h"
#include "RedaZav/Localization/ZidiLanguageNotifier.h"
#include "RedaZav/Localization/ZidiText.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>

namespace {

using Command = ZidiTextInputFocus::Command;

// Qt still reports a minimized window as visible, so such windows are in the list and can be
// brought back. Popups, tool windows and the like have other window types and stay out.
QList<QWidget *> ourNormalWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            windows.append(widget);
    }
    return windows;
}

// The window a window command acts on: the active one, else none. A window
// shown again by a link can hold the keyboard focus while QApplication still
// names no active window (the Studio reopened maximized: Ctrl+W did
// nothing), so the focus window counts too.
QWidget *activeWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QWindow *focused = QGuiApplication::focusWindow();
    if (!focused)
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The focus is known as a QWindow, so each top-level widget is matched through its native
        // window handle.
        if (window->isVisible() && window->windowHandle() == focused)
            return window;
    }
    return nullptr;
}

// Created on first use and shared, so Show All works on the same object that Hide Others used.
ZidiOtherWindows &otherWindows()
{
    static ZidiOtherWindows windows;
    return windows;
}

} // namespace

// The order of the steps here is the order of the menus: application, File if it has items, Edit,
// custom menus, Window. createMenuBar() adds them in just that order.
ZidiAppMenuController::ZidiAppMenuController(ZidiMenuConfiguration configuration, QObject *parent)
    : QObject(parent), m_configuration(std::move(configuration))
{
    // Has to come before the first menu is built, because every title made by text() copies this
    // function and calls it.
    if (!m_configuration.language)
        m_configuration.language = [] { return ZidiLanguage::current(); };

    buildAppMenu();

    if (!m_configuration.fileMenuItems.isEmpty()) {
        auto title = text(QStringLiteral("File"), QStringLiteral("Dosya"));
        QMenu *file = createMenu(title());
        m_menuTitleUpdaters.insert(file, title);
        appendElements(m_configuration.fileMenuItems, file);
        m_menus.append(file);
    }

    auto editTitle = text(QStringLiteral("Edit"), QStringLiteral("Düzen"));
    QMenu *edit = createMenu(editTitle());
    m_menuTitleUpdaters.insert(edit, editTitle);
    populateEditMenu(edit);
    m_menus.append(edit);

    for (const ZidiCustomMenu &custom : std::as_const(m_configuration.customMenus)) {
        // A custom menu without a title function gets an empty title and no updater, so retitle()
        // leaves it alone.
        QMenu *menu = createMenu(custom.title ? custom.title() : QString());
        if (custom.title)
            m_menuTitleUpdaters.insert(menu, custom.title);
        appendElements(custom.elements, menu);
        m_menus.append(menu);
    }

    buildWindowMenu();

    // Shortcuts are matched after this override event reaches the focus; the
    // items are validated first, as a menu would before it opens.
    qApp->installEventFilter(this);
    // A menu bar shows the top-level titles while every menu is closed.
    connect(ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange, this,
            &ZidiAppMenuController::languageDidChange);
}

ZidiAppMenuController::~ZidiAppMenuController()
{
    // qApp is null once the application object itself is being torn down, and then there is no
    // filter to remove.
    if (qApp)
        qApp->removeEventFilter(this);
    // Submenus are children of these menus and go with them. Each deletion calls forget(), which
    // can still use the maps here, since members are destroyed after this body, and which doesn't
    // touch the list being walked.
    for (QMenu *menu : std::as_const(m_menus))
        delete menu;
}

// Returns a function rather than a string: the language is asked anew on each call, so the same
// title gives "File" or "Dosya" as the setting changes. The captures are copies, and the function
// can outlive the strings passed in.
ZidiMenuElement::Title ZidiAppMenuController::text(const QString &en, const QString &tr) const
{
    const auto language = m_configuration.language;
    return [en, tr, language] { return zidiText(en, tr, language()); };
}

QMenu *ZidiAppMenuController::createMenu(const QString &title)
{
    // Made without a parent: top-level menus are deleted by the destructor, and submenus are given
    // to their parent menu in appendElements().
    auto *menu = new QMenu(zidiMenuText(title));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    connect(menu, &QObject::destroyed, this, [this](QObject *object) { forget(object); });
    return menu;
}

// Adds an item whose callbacks come from the configuration. An empty key means no shortcut.
QAction *ZidiAppMenuController::addBoundItem(QMenu *menu, ItemBinding binding, const QString &key,
                                             ZidiKeyModifiers modifiers)
{
    auto *action = new QAction(zidiMenuText(binding.title ? binding.title() : QString()), menu);
    if (!key.isEmpty()) {
        action->setShortcut(ZidiKeyEquivalent::sequence(key, modifiers));
        // With the application context the key works from whichever of the application's windows
        // has the focus.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (binding.isHidden)
        action->setVisible(!binding.isHidden());
    connect(action, &QAction::triggered, this, [this, action] { trigger(action); });
    connect(action, &QObject::destroyed, this, [this](QObject *object) { forget(object); });
    // The binding is moved away here, so its title and hidden test have to be read above this
    // line.
    m_itemBindings.insert(action, std::move(binding));
    menu->addAction(action);
    return action;
}

// Adds one of the controller's own items. The title is kept apart from the tests and the action,
// in the same map that submenu entries use, and an empty test means enabled or not hidden.
QAction *ZidiAppMenuController::addStandardItem(QMenu *menu, ZidiMenuElement::Title title, const QString &key,
                                                ZidiKeyModifiers modifiers, ZidiMenuElement::Test isEnabled,
                                                ZidiMenuElement::Test isHidden, ZidiMenuElement::Action action)
{
    auto *item = new QAction(zidiMenuText(title()), menu);
    if (!key.isEmpty()) {
        item->setShortcut(ZidiKeyEquivalent::sequence(key, modifiers));
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(item, &QAction::triggered, this, [this, item] { trigger(item); });
    connect(item, &QObject::destroyed, this, [this](QObject *object) { forget(object); });
    m_titleUpdaters.insert(item, std::move(title));
    m_standardItems.insert(item, StandardItem{std::move(isEnabled), std::move(isHidden), std::move(action)});
    menu->addAction(item);
    return item;
}

void ZidiAppMenuController::buildAppMenu()
{
    const QString appName = m_configuration.appName;
    // The app menu keeps its name in every language.
    QMenu *menu = createMenu(appName);

    // Without a handler there is neither a Settings item nor the separator after it.
    if (m_configuration.onOpenSettings) {
        ZidiMenuElement::Title title = m_configuration.settingsTitle
            ? m_configuration.settingsTitle
            : text(QStringLiteral("Settings…"), QStringLiteral("Ayarlar…"));
        addBoundItem(menu, ItemBinding{title, {}, {}, false, m_configuration.onOpenSettings}, QStringLiteral(","),
                     ZidiKeyModifier::command);
        menu->addSeparator();
    }

    // Copied because the handler below runs long after this function has returned; it asks for the
    // language at the moment of the click.
    const auto language = m_configuration.language;
    addBoundItem(menu,
                 ItemBinding{text(QStringLiteral("Send Feedback & Ideas…"),
                                  QStringLiteral("Geri Bildirim & Fikir Gönder…")),
                             {},
                             {},
                             false,
                             [appName, language] {
                                 ZidiFeedbackService::openInBrowser(appName, ZidiAppVersion::current(),
                                                                    ZidiFeedbackKind::feature, language());
                             }},
                 {}, 0);
    menu->addSeparator();

    // Hiding is done by minimizing, so the windows remain visible to ourNormalWindows() and Bring
    // All to Front can restore them.
    addStandardItem(menu, text(QStringLiteral("Hide ") + appName, appName + QStringLiteral(" Uygulamasını Gizle")),
                    QStringLiteral("h"), ZidiKeyModifier::command, [] { return !ourNormalWindows().isEmpty(); }, {},
                    [] {
                        for (QWidget *window : ourNormalWindows())
                            window->showMinimized();
                    });
    // Where hiding other windows isn't supported the item is hidden, and validate() disables a
    // hidden item too, so its shortcut does nothing.
    addStandardItem(menu, text(QStringLiteral("Hide Others"), QStringLiteral("Diğerlerini Gizle")),
                    QStringLiteral("h"), ZidiKeyModifier::option | ZidiKeyModifier::command, {},
                    [] { return !ZidiOtherWindows::isSupported(); }, [] { otherWindows().hideOthers(); });
    addStandardItem(menu, text(QStringLiteral("Show All"), QStringLiteral("Tümünü Göster")), {}, 0, {},
                    [] { return !ZidiOtherWindows::isSupported(); }, [] { otherWindows().showAll(); });
    menu->addSeparator();
    addStandardItem(menu, text(QStringLiteral("Quit ") + appName, appName + QStringLiteral(" Uygulamasından Çık")),
                    QStringLiteral("q"), ZidiKeyModifier::command, {}, {}, [] { QCoreApplication::quit(); });
    m_menus.append(menu);
}

void ZidiAppMenuController::populateEditMenu(QMenu *menu)
{
    const std::optional<ZidiEditMenuOverrides> &overrides = m_configuration.editOverrides;

    // Without an override an item edits the focused field and is enabled by
    // what that field can do; with one, the field still wins while it has the
    // focus and the override runs otherwise.
    auto add = [&](const QString &en, const QString &tr, const QString &key, ZidiKeyModifiers modifiers,
                   Command command, const std::function<void()> &override, const std::function<bool()> &canDo) {
        ZidiMenuElement::Title title = text(en, tr);
        // The focused field is looked up twice, once for the enabled test and once on running,
        // because the focus can move between the two.
        if (!override) {
            addStandardItem(
                menu, title, key, modifiers,
                [command] { return ZidiTextInputFocus::canPerform(ZidiTextInputFocus::focusedTextInput(), command); },
                {}, [command] { ZidiTextInputFocus::perform(ZidiTextInputFocus::focusedTextInput(), command); });
            return;
        }
        ZidiMenuElement::Test enabled;
        // Only undo and redo come with a test. The other overridden commands get an empty one,
        // which validate() takes as enabled.
        if (command == Command::undo || command == Command::redo) {
            // A focused field enables the item whatever canDo says. Without one canDo decides, and
            // a missing canDo counts as yes.
            enabled = [canDo] { return isTextInputFocused() || !canDo || canDo(); };
        }
        addBoundItem(menu,
                     ItemBinding{title, enabled, {}, false,
                                 [command, override] {
                                     if (QWidget *field = ZidiTextInputFocus::focusedTextInput())
                                         ZidiTextInputFocus::perform(field, command);
                                     else
                                         override();
                                 }},
                     key, modifiers);
    };

    // An empty set stands in when there are no overrides, so each command below takes the plain
    // field path. The lambdas copy the functions they need, and these locals may go when the
    // method returns.
    const ZidiEditMenuOverrides none;
    const ZidiEditMenuOverrides &set = overrides ? *overrides : none;
    const ZidiKeyModifiers cmd = ZidiKeyModifier::command;
    add(QStringLiteral("Undo"), QStringLiteral("Geri Al"), QStringLiteral("z"), cmd, Command::undo, set.undo,
        set.canUndo);
    add(QStringLiteral("Redo"), QStringLiteral("Yinele"), QStringLiteral("z"), ZidiKeyModifier::shift | cmd,
        Command::redo, set.redo, set.canRedo);
    menu->addSeparator();
    add(QStringLiteral("Cut"), QStringLiteral("Kes"), QStringLiteral("x"), cmd, Command::cut, set.cut, {});
    add(QStringLiteral("Copy"), QStringLiteral("Kopyala"), QStringLiteral("c"), cmd, Command::copy, set.copy, {});
    add(QStringLiteral("Paste"), QStringLiteral("Yapıştır"), QStringLiteral("v"), cmd, Command::paste, set.paste, {});
    if (set.duplicate) {
        // Duplicate is the application's own even while a field has the focus.
        addBoundItem(menu, ItemBinding{text(QStringLiteral("Duplicate"), QStringLiteral("Çoğalt")), {}, {}, false,
                                       set.duplicate},
                     QStringLiteral("d"), cmd);
    }
    add(QStringLiteral("Select All"), QStringLiteral("Tümünü Seç"), QStringLiteral("a"), cmd, Command::selectAll,
        set.selectAll, {});
}

// The title updater is registered for the menu itself, as for File and Edit, so a language change
// reaches it while it is closed.
void ZidiAppMenuController::buildWindowMenu()
{
    auto title = text(QStringLiteral("Window"), QStringLiteral("Pencere"));
    m_windowsMenu = createMenu(title());
    m_menuTitleUpdaters.insert(m_windowsMenu, title);
    addStandardItem(m_windowsMenu, text(QStringLiteral("Minimize"), QStringLiteral("Küçült")), QStringLiteral("m"),
                    ZidiKeyModifier::command, [] { return activeWindow() != nullptr; }, {}, [] {
                        if (QWidget *window = activeWindow())
                            window->showMinimized();
                    });
    // The key comes from the configuration. close() is a request that the window's close event may
    // refuse.
    addStandardItem(m_windowsMenu, text(QStringLiteral("Close Window"), QStringLiteral("Pencereyi Kapat")),
                    m_configuration.closeWindowKeyEquivalent, m_configuration.closeWindowModifiers,
                    [] { return activeWindow() != nullptr; }, {}, [] {
                        if (QWidget *window = activeWindow())
                            window->close();
                    });
    m_windowsMenu->addSeparator();
    addStandardItem(m_windowsMenu, text(QStringLiteral("Bring All to Front"), QStringLiteral("Tümünü Öne Getir")),
                    {}, 0, [] { return !ourNormalWindows().isEmpty(); }, {}, [] {
                        // One snapshot serves the whole command. The windows are raised in list
                        // order, and only the first is activated at the end, since a single window
                        // can hold the focus.
                        const QList<QWidget *> windows = ourNormalWindows();
                        for (QWidget *window : windows) {
                            // Back to the state it had before: showNormal()
                            // would also undo a maximized or full-screen one.
                            if (window->isMinimized()) {
                                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                                window->show();
                            }
                            window->raise();
                        }
                        if (!windows.isEmpty())
                            windows.first()->activateWindow();
                    });
    m_menus.append(m_windowsMenu);
}

// Adds the elements in order, calling itself for submenus. The constructor uses it for fixed menus
// and menuNeedsUpdate() for rebuilt ones.
void ZidiAppMenuController::appendElements(const QList<ZidiMenuElement> &elements, QMenu *menu)
{
    for (const ZidiMenuElement &element : elements) {
        if (const auto *item = std::get_if<ZidiMenuElement::Item>(&element.value())) {
            addBoundItem(menu,
                         ItemBinding{item->title, item->isEnabled, item->isHidden, item->skipWhenEditingText,
                                     item->action},
                         item->keyEquivalent, item->modifiers);
        } else if (const auto *divider = std::get_if<ZidiMenuElement::Divider>(&element.value())) {
            QAction *separator = menu->addSeparator();
            // Only a divider with a test is recorded; a plain one never changes and needs no
            // entry.
            if (divider->isHidden) {
                separator->setVisible(!divider->isHidden());
                m_hiddenChecks.insert(separator, divider->isHidden);
                connect(separator, &QObject::destroyed, this, [this](QObject *object) { forget(object); });
            }
        } else if (const auto *sub = std::get_if<ZidiMenuElement::Submenu>(&element.value())) {
            QMenu *submenu = createMenu(sub->title ? sub->title() : QString());
            // The submenu belongs to its parent menu from here on.
            submenu->setParent(menu, submenu->windowFlags());
            m_menuTitleUpdaters.insert(submenu, sub->title);
            // Stored even when the builder is empty: the presence of the entry is what marks this
            // menu as one to rebuild on opening.
            m_dynamicSubmenuBuilders.insert(submenu, sub->items);
            QAction *entry = menu->addMenu(submenu);
            m_titleUpdaters.insert(entry, sub->title);
            connect(entry, &QObject::destroyed, this, [this](QObject *object) { forget(object); });
            // Filled once right away, so that the shortcuts of these items exist before the
            // submenu is first opened.
            if (sub->items)
                appendElements(sub->items(), submenu);
        }
    }
}

// Runs on the destroyed signal, when only the address may still be used. The entries must go,
// because a later object can get the same address and would inherit the old callbacks. Removing a
// key that a map doesn't hold does nothing.
void ZidiAppMenuController::forget(QObject *object)
{
    m_itemBindings.remove(object);
    m_hiddenChecks.remove(object);
    m_titleUpdaters.remove(object);
    m_menuTitleUpdaters.remove(object);
    m_dynamicSubmenuBuilders.remove(object);
    m_standardItems.remove(object);
}

// Drops the entries of everything below the menu, at any depth. The menu's own title updater and
// builder stay, because it is about to be filled again and needs them the next time it opens.
void ZidiAppMenuController::unregisterBindings(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        m_itemBindings.remove(action);
        m_hiddenChecks.remove(action);
        m_titleUpdaters.remove(action);
        m_standardItems.remove(action);
        if (QMenu *submenu = action->menu()) {
            unregisterBindings(submenu);
            m_menuTitleUpdaters.remove(submenu);
            m_dynamicSubmenuBuilders.remove(submenu);
        }
    }
}

void ZidiAppMenuController::applyState(QAction *action, bool hidden, bool enabled)
{
    // Equal values are the mismatch here: visible true with hidden true calls for a change.
    // Skipping setters that would change nothing spares the menus needless updates.
    if (action->isVisible() == hidden)
        action->setVisible(!hidden);
    if (action->isEnabled() != enabled)
        action->setEnabled(enabled);
}

// Brings one action up to date and tells whether it may run. A configured item is handled
// completely by its binding; other actions take title, visibility and state from separate maps,
// and may be in more than one of them.
bool ZidiAppMenuController::validate(QAction *action)
{
    if (auto binding = m_itemBindings.constFind(action); binding != m_itemBindings.cend()) {
        if (binding->title) {
            const QString title = zidiMenuText(binding->title());
            if (action->text() != title)
                action->setText(title);
        }
        const bool hidden = binding->isHidden && binding->isHidden();
        // The tests only narrow this down: a hidden item is disabled without asking further, then
        // comes the text field rule, and the item's own test is asked last.
        bool enabled = !hidden;
        if (enabled && binding->skipWhenEditingText && isTextInputFocused())
            enabled = false;
        if (enabled && binding->isEnabled)
            enabled = binding->isEnabled();
        applyState(action, hidden, enabled);
        return enabled;
    }
    // Covers the controller's own items and the entries that open submenus.
    if (auto title = m_titleUpdaters.constFind(action); title != m_titleUpdaters.cend() && *title) {
        const QString text = zidiMenuText((*title)());
        if (action->text() != text)
            action->setText(text);
    }
    if (auto check = m_hiddenChecks.constFind(action); check != m_hiddenChecks.cend())
        action->setVisible(!(*check)());
    if (auto standard = m_standardItems.constFind(action); standard != m_standardItems.cend()) {
        const bool hidden = standard->isHidden && standard->isHidden();
        const bool enabled = !hidden && (!standard->isEnabled || standard->isEnabled());
        applyState(action, hidden, enabled);
        return enabled;
    }
    // Reached by separators and submenu entries, which have no enabled test.
    return true;
}

void ZidiAppMenuController::trigger(QAction *action)
{
    // Qt fires a shortcut without asking; ask now.
    if (!validate(action))
        return;
    if (auto binding = m_itemBindings.constFind(action); binding != m_itemBindings.cend()) {
        // The handler is copied out first: running it can rebuild a menu or delete the item, and
        // the map entry would disappear during the call.
        if (const ZidiMenuElement::Action run = binding->action)
            run();
        return;
    }
    if (auto standard = m_standardItems.constFind(action); standard != m_standardItems.cend()) {
        if (const ZidiMenuElement::Action run = standard->action)
            run();
    }
}

// The application menu has no updater, so it is left alone and keeps its name.
void ZidiAppMenuController::retitle(QMenu *menu)
{
    if (auto title = m_menuTitleUpdaters.constFind(menu); title != m_menuTitleUpdaters.cend() && *title) {
        const QString text = zidiMenuText((*title)());
        if (menu->title() != text)
            menu->setTitle(text);
    }
}

void ZidiAppMenuController::languageDidChange()
{
    for (QMenu *menu : std::as_const(m_menus))
        retitle(menu);
    // Submenu titles are covered here through their entry actions, since the loop above visits
    // only the top-level menus.
    refreshAll();
}

// Runs just before a menu opens. A menu with a builder is emptied and built anew, any other is
// validated item by item.
void ZidiAppMenuController::menuNeedsUpdate(QMenu *menu)
{
    retitle(menu);
    if (auto builder = m_dynamicSubmenuBuilders.constFind(menu); builder != m_dynamicSubmenuBuilders.cend()) {
        // Copied because appendElements() may insert nested submenus into this same map, which can
        // invalidate the iterator.
        const ZidiMenuElement::Builder build = *builder;
        // Has to precede clear(), because it finds the entries by walking the old actions.
        unregisterBindings(menu);
        QList<QMenu *> submenus;
        for (QAction *action : menu->actions()) {
            // Gathered before clear() empties the action list. The parent check limits the
            // deletion to submenus this menu owns.
            if (QMenu *submenu = action->menu(); submenu && submenu->parent() == menu)
                submenus.append(submenu);
        }
        // clear() deletes the actions the menu owns; the submenus we made
        // for it go as well.
        menu->clear();
        qDeleteAll(submenus);
        // An empty builder leaves the submenu empty.
        if (build)
            appendElements(build(), menu);
        return;
    }
    for (QAction *action : menu->actions())
        validate(action);
}

// Validates all items as they stand, including those in submenus, but runs no builder, so nothing
// is created or deleted. The function object lets the lambda call itself.
void ZidiAppMenuController::refreshAll()
{
    std::function<void(QMenu *)> refresh = [&](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            validate(action);
            if (QMenu *submenu = action->menu())
                refresh(submenu);
        }
    };
    for (QMenu *menu : std::as_const(m_menus))
        refresh(menu);
}

int ZidiAppMenuController::bindingCount() const
{
    // Counts map entries rather than items: a submenu adds three, for its menu title, its entry
    // title and its builder. Standard items count through their title only, as their own map isn't
    // in the sum.
    return int(m_itemBindings.size() + m_hiddenChecks.size() + m_titleUpdaters.size() + m_menuTitleUpdaters.size()
               + m_dynamicSubmenuBuilders.size());
}

bool ZidiAppMenuController::isTextInputFocused()
{
    return ZidiTextInputFocus::focusedTextInput() != nullptr;
}

QMenuBar *ZidiAppMenuController::createMenuBar(QWidget *parent)
{
    auto *bar = new QMenuBar(parent);
    // The bar shows the menus without owning them, so they outlive it and can be put in another
    // bar.
    for (QMenu *menu : std::as_const(m_menus))
        bar->addMenu(menu);
    return bar;
}

bool ZidiAppMenuController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Plain typing, with or without Shift, skips the refresh, so the tests of all items don't
        // run for each letter.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            refreshAll();
    }
    // Passing the event on unconsumed lets the focused widget still claim the key for itself.
    return QObject::eventFilter(watched, event);
}
