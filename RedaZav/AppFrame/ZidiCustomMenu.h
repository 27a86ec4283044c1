#pragma once

#include "RedaZav/AppFrame/ZidiMenuElement.h"

// One extra top-level menu of an application, placed between Edit and Window.
// Its title is read again each time it opens; its elements are built once.
struct ZidiCustomMenu
{
    ZidiCustomMenu(ZidiMenuElement::Title menuTitle, QList<ZidiMenuElement> menuElements)
        : title(std::move(menuTitle)), elements(std::move(menuElements))
    {
    }
    ZidiCustomMenu(const QString &fixedTitle, QList<ZidiMenuElement> menuElements)
        : title([fixedTitle] { return fixedTitle; }), elements(std::move(menuElements))
    {
    }

    ZidiMenuElement::Title title;
    QList<ZidiMenuElement> elements;
};
