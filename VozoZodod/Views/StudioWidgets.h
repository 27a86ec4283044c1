#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <functional>

class QFrame;
class QMessageBox;
class QScrollArea;
class QToolButton;
class QWidget;

// Small pieces the Studio tabs share (plain-text labels are zidiTextLabel in
// RedaZav/SharedViews): the dark colours the stock controls (check boxes,
// radio buttons, sliders, menus) need on the window's ground, dividers, icon
// buttons and the one confirmation of destructive actions. GUI thread only.
namespace StudioWidgets {

// zidiText over two UTF-8 literals, in `language`.
QString text(const char *english, const char *turkish, ZidiLanguage language);

// Light text, dark fields and the accent as highlight for every stock control
// below `root`.
void applyControlColors(QWidget *root, const QColor &accent);

// The locale dates and times are written in for the interface language.
QLocale locale(ZidiLanguage language);

// A 1-pixel line in the subtle border colour.
QFrame *divider(QWidget *parent);

// A scroll area that shows the window's ground through it; `content` scrolls.
QScrollArea *transparentScrollArea(QWidget *content, QWidget *parent);

// A borderless button showing only `symbolName` in `color`; its accessible
// name and tooltip say what it does.
QToolButton *symbolButton(const QString &symbolName, const QColor &color, int iconSize, QWidget *parent);

// Whether a question takes the keyboard focus. A question that arrives while
// the user types in another application never takes it: its buttons answer
// clicks only, and the keys keep going where the user types.
enum class ConfirmFocus { take, leave };

// Asks before a destructive action, without blocking: Cancel is the default
// and Escape answers it; `onConfirmed` runs only for the action's button.
// The box, open and deleted when it closes.
QMessageBox *confirm(QWidget *parent, const QString &question, const QString &actionText, ZidiLanguage language,
                     std::function<void()> onConfirmed, ConfirmFocus focus = ConfirmFocus::take);

} // namespace StudioWidgets
