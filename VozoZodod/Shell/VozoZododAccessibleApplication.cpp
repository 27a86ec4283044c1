/*
 * Adds the listed popups that are showing to the application's accessible children. They are
 * numbered after Qt's own windows, and childCount(), child() and indexOfChild() must agree on that
 * order. The popups are looked up afresh on each call, so an index holds only until a window or
 * popup shows or hides.
 */
#include "VozoZodod/Shell/VozoZododAccessibleApplication.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace {

QList<QPointer<QWidget>> &listedPopups()
{
    // Weak pointers: a destroyed popup turns null here, and the next listPopup() removes it.
    static QList<QPointer<QWidget>> popups;
    return popups;
}

QAccessibleInterface *applicationFactory(const QString &, QObject *object)
{
    if (object && object == QCoreApplication::instance())
        return new VozoZododAccessibleApplication;
    // Null leaves other objects to Qt's remaining factories.
    return nullptr;
}

} // namespace

void VozoZododAccessibleApplication::install()
{
    QAccessible::installFactory(applicationFactory);
}

void VozoZododAccessibleApplication::listPopup(QWidget *popup)
{
    QList<QPointer<QWidget>> &popups = listedPopups();
    popups.removeAll(nullptr);
    if (popup && !popups.contains(popup))
        popups.append(popup);
}

QList<QAccessibleInterface *> VozoZododAccessibleApplication::shownPopups()
{
    QList<QAccessibleInterface *> shown;
    for (const QPointer<QWidget> &popup : std::as_const(listedPopups())) {
        if (!popup || !popup->isVisible())
            continue;
        if (QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(popup.data()))
            shown.append(interface);
    }
    return shown;
}

int VozoZododAccessibleApplication::childCount() const
{
    return QAccessibleApplication::childCount() + int(shownPopups().size());
}

QAccessibleInterface *VozoZododAccessibleApplication::child(int index) const
{
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
        return QAccessibleApplication::child(index);
    // With two windows, index 2 is the first shown popup; past the end, value() gives null.
    return shownPopups().value(index - windows);
}

int VozoZododAccessibleApplication::indexOfChild(const QAccessibleInterface *child) const
{
    const int index = QAccessibleApplication::indexOfChild(child);
    if (index >= 0)
        return index;
    const qsizetype popup = shownPopups().indexOf(const_cast<QAccessibleInterface *>(child));
    return popup < 0 ? -1 : QAccessibleApplication::childCount() + int(popup);
}
