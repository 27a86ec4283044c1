#pragma once

#include "RedaZav/AppFrame/ZidiKeyEquivalent.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QList>
#include <QString>

#include <functional>
#include <variant>

// The text a QAction or QMenu needs to show `title` as it stands: Qt reads
// "&" as a mnemonic mark, so each one is doubled.
QString zidiMenuText(const QString &title);

// One entry of an application's own menus: an item, a divider or a submenu.
// Titles and states are closures, evaluated again whenever the menu opens or
// a shortcut is about to fire, so a language change reaches the menus without
// rebuilding them. Closures run on the GUI thread.
class ZidiMenuElement
{
public:
    using Title = std::function<QString()>;
    using Test = std::function<bool()>;
    using Action = std::function<void()>;
    using Builder = std::function<QList<ZidiMenuElement>()>;

    struct Item
    {
        Title title;
        QString keyEquivalent;
        ZidiKeyModifiers modifiers = ZidiKeyModifier::command;
        // Absent: always enabled.
        Test isEnabled;
        // Absent: always shown. A hidden item is also disabled.
        Test isHidden;
        // Disabled while a text field has the keyboard focus.
        bool skipWhenEditingText = false;
        Action action;
    };
    struct Divider
    {
        Test isHidden;
    };
    struct Submenu
    {
        Title title;
        // Run when the submenu is built and again each time it opens.
        Builder items;
    };

    static ZidiMenuElement item(Title title, QString keyEquivalent, ZidiKeyModifiers modifiers, Test isEnabled,
                                Test isHidden, bool skipWhenEditingText, Action action);
    static ZidiMenuElement divider(Test isHidden = {});
    static ZidiMenuElement submenu(Title title, Builder items);

    // "Language": "System Language (<native name>)", a divider, then every
    // language by English name; the current choice carries "✓ ".
    static ZidiMenuElement languageSubmenu(std::function<ZidiLanguage()> current,
                                           std::function<void(ZidiLanguage)> onSelect);

    const std::variant<Item, Divider, Submenu> &value() const { return m_value; }

private:
    explicit ZidiMenuElement(std::variant<Item, Divider, Submenu> value) : m_value(std::move(value)) {}
    std::variant<Item, Divider, Submenu> m_value;
};
