#pragma once

#include "RedaZav/AppFrame/ZidiCustomMenu.h"
#include "RedaZav/AppFrame/ZidiEditMenuOverrides.h"
#include "RedaZav/AppFrame/ZidiMenuElement.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;

// Everything the main menu is built from.
struct ZidiMenuConfiguration
{
    QString appName;
    // The interface language at the moment a title is computed.
    std::function<ZidiLanguage()> language = [] { return ZidiLanguage::current(); };
    // Title of the settings item; absent: "Settings…".
    ZidiMenuElement::Title settingsTitle;
    // Absent: no settings item (and no divider after it).
    std::function<void()> onOpenSettings;
    // Empty: no File menu.
    QList<ZidiMenuElement> fileMenuItems;
    std::optional<ZidiEditMenuOverrides> editOverrides;
    QList<ZidiCustomMenu> customMenus;
    QString closeWindowKeyEquivalent = QStringLiteral("w");
    ZidiKeyModifiers closeWindowModifiers = ZidiKeyModifier::command;
};

// Builds and owns the application's menus: the app menu (titled appName,
// never re-titled), File when given, Edit, the custom menus, Window last.
// Windows show them through menuBar(). Titles, visibility and enabled states
// are recomputed when a menu is about to open and when one of its shortcuts
// is about to fire, so a hidden or disabled item's shortcut does nothing; the
// top-level titles also when the interface language changes. Every title is
// shown as written ("&" is no mnemonic mark).
// Shortcuts work in every window of the application; a focused text field
// keeps its own editing keys. GUI thread only.
class ZidiAppMenuController : public QObject
{
    Q_OBJECT

public:
    explicit ZidiAppMenuController(ZidiMenuConfiguration configuration, QObject *parent = nullptr);
    ~ZidiAppMenuController() override;

    // Top-level menus in menu-bar order.
    QList<QMenu *> menus() const { return m_menus; }
    QMenu *windowsMenu() const { return m_windowsMenu; }
    // A menu bar showing these menus, owned by `parent` (normally a window).
    QMenuBar *createMenuBar(QWidget *parent);

    // What choosing the item does, after validating it again (nothing when it
    // is hidden or disabled, or has no binding).
    void trigger(QAction *action);
    // Recomputes one item's title and states; false when it may not run.
    bool validate(QAction *action);
    // The refresh done before `menu` opens: title, then either the rebuilt
    // dynamic items or every item's title and states.
    void menuNeedsUpdate(QMenu *menu);
    // Refreshes every menu's items (before a shortcut is matched).
    void refreshAll();
    // After the interface language changed: the top-level titles (shown in
    // menu bars while every menu is closed) and every item.
    void languageDidChange();

    // Bindings currently registered (items with closures and title updaters).
    int bindingCount() const;

    // A focused line edit, text edit or plain text edit.
    static bool isTextInputFocused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ItemBinding
    {
        ZidiMenuElement::Title title;
        ZidiMenuElement::Test isEnabled;
        ZidiMenuElement::Test isHidden;
        bool skipWhenEditingText = false;
        ZidiMenuElement::Action action;
    };

    QMenu *createMenu(const QString &title);
    QAction *addBoundItem(QMenu *menu, ItemBinding binding, const QString &key, ZidiKeyModifiers modifiers);
    QAction *addStandardItem(QMenu *menu, ZidiMenuElement::Title title, const QString &key,
                             ZidiKeyModifiers modifiers, ZidiMenuElement::Test isEnabled,
                             ZidiMenuElement::Test isHidden, ZidiMenuElement::Action action);
    void appendElements(const QList<ZidiMenuElement> &elements, QMenu *menu);
    void buildAppMenu();
    void populateEditMenu(QMenu *menu);
    void buildWindowMenu();
    void unregisterBindings(QMenu *menu);
    void forget(QObject *object);
    void applyState(QAction *action, bool hidden, bool enabled);
    void retitle(QMenu *menu);

    ZidiMenuElement::Title text(const QString &en, const QString &tr) const;

    ZidiMenuConfiguration m_configuration;
    QList<QMenu *> m_menus;
    QMenu *m_windowsMenu = nullptr;
    QHash<QObject *, ItemBinding> m_itemBindings;
    QHash<QObject *, ZidiMenuElement::Test> m_hiddenChecks;
    QHash<QObject *, ZidiMenuElement::Title> m_titleUpdaters;
    QHash<QObject *, ZidiMenuElement::Title> m_menuTitleUpdaters;
    QHash<QObject *, ZidiMenuElement::Builder> m_dynamicSubmenuBuilders;
    // Standard items (Hide, Minimize, Copy without an override…): their
    // action and the state they are enabled or shown by.
    struct StandardItem
    {
        ZidiMenuElement::Test isEnabled;
        ZidiMenuElement::Test isHidden;
        ZidiMenuElement::Action action;
    };
    QHash<QObject *, StandardItem> m_standardItems;
};
