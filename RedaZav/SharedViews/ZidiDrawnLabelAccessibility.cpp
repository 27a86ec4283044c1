/*
 * Adds a factory to Qt's accessibility that presents a widget as static text when its class info
 * asks for that, and returns null for other objects so Qt can look elsewhere.
 */
#include "RedaZav/SharedViews/ZidiDrawnLabelAccessibility.h"

#include <QAccessibleWidget>
#include <QMetaClassInfo>
#include <QWidget>

#include <cstring>

namespace {

QAccessibleInterface *drawnLabelFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QMetaObject *meta = object->metaObject();
    // The lookup includes base classes, so a subclass inherits the role.
    const int index = meta->indexOfClassInfo("ZidiAccessibleRole");
    if (index < 0 || std::strcmp(meta->classInfo(index).value(), "label") != 0)
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
}

} // namespace

namespace ZidiDrawnLabelAccessibility {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(drawnLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace ZidiDrawnLabelAccessibility
