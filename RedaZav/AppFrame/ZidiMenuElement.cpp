/*
 * Builds menu entries as values holding closures, and doubles ampersands in titles for Qt. The
 * three plain factories move their arguments into the matching variant alternative and run none of
 * them. The language submenu is put together from those factories: its builder reads the language
 * state on each run, so ticks and titles follow a change once the builder runs again.
 */
#include "ZidiMenuElement.h"

#include "RedaZav/Localization/ZidiText.h"

ZidiMenuElement ZidiMenuElement::item(Title title, QString keyEquivalent, ZidiKeyModifiers modifiers, Test isEnabled,
                                      Test isHidden, bool skipWhenEditingText, Action action)
{
    return ZidiMenuElement(Item{std::move(title), std::move(keyEquivalent), modifiers, std::move(isEnabled),
                                std::move(isHidden), skipWhenEditingText, std::move(action)});
}

ZidiMenuElement ZidiMenuElement::divider(Test isHidden)
{
    return ZidiMenuElement(Divider{std::move(isHidden)});
}

ZidiMenuElement ZidiMenuElement::submenu(Title title, Builder items)
{
    return ZidiMenuElement(Submenu{std::move(title), std::move(items)});
}

ZidiMenuElement ZidiMenuElement::languageSubmenu(std::function<ZidiLanguage()> current,
                                                 std::function<void(ZidiLanguage)> onSelect)
{
    // Calls current() unguarded, as the builder below does, so an empty function there would
    // throw; onSelect may be empty.
    auto title = [current] { return zidiText(QStringLiteral("Language"), QStringLiteral("Dil"), current()); };
    auto items = [current, onSelect] {
        static const QString check = QStringLiteral("\u2713 ");
        const ZidiLanguage language = current();
        const ZidiLanguage system = ZidiLanguage::systemResolved();
        const bool followsSystem = ZidiLanguage::isFollowingSystem();

        QList<ZidiMenuElement> elements;
        // The tick follows the stored choice, not the resolved language: while the system is
        // followed, the concrete language's own row stays unticked.
        const QString systemTitle = (followsSystem ? check : QString())
            + zidiText(QStringLiteral("System Language"), QStringLiteral("Sistem Dili"), language)
            + QStringLiteral(" (") + system.nativeName() + QLatin1Char(')');
        // The title is text fixed for this run of the builder. With an empty key the command
        // modifier has no effect, so no shortcut results.
        elements.append(item([systemTitle] { return systemTitle; }, {}, ZidiKeyModifier::command, {}, {}, false,
                             [onSelect] {
                                 // The choice stays "system" even though the
                                 // callback hears a concrete language.
                                 ZidiLanguage::applyFollowSystem([onSelect] {
                                     if (onSelect)
                                         onSelect(ZidiLanguage::systemResolved());
                                 });
                             }));
        elements.append(divider());
        for (const ZidiLanguage candidate : ZidiLanguage::sortedCases()) {
            const QString text =
                (!followsSystem && candidate == language ? check : QString()) + candidate.displayName();
            elements.append(item([text] { return text; }, {}, ZidiKeyModifier::command, {}, {}, false,
                                 [candidate, onSelect] {
                                     // The language is set before onSelect hears of it.
                                     ZidiLanguage::setCurrent(candidate);
                                     if (onSelect)
                                         onSelect(candidate);
                                 }));
        }
        return elements;
    };
    return submenu(std::move(title), std::move(items));
}

QString zidiMenuText(const QString &title)
{
    // replace() edits in place, so it works on a copy: "Cut & Paste" becomes "Cut && Paste".
    QString text = title;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
