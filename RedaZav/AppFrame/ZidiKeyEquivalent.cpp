#include "ZidiKeyEquivalent.h"

QKeySequence ZidiKeyEquivalent::sequence(const QString &key, ZidiKeyModifiers modifiers)
{
    if (key.isEmpty())
        return {};
    // Control has no key of its own once Command took Ctrl; it goes to Meta.
    QString text;
    if (modifiers & ZidiKeyModifier::command)
        text += QStringLiteral("Ctrl+");
    if (modifiers & ZidiKeyModifier::control)
        text += QStringLiteral("Meta+");
    if (modifiers & ZidiKeyModifier::option)
        text += QStringLiteral("Alt+");
    if (modifiers & ZidiKeyModifier::shift)
        text += QStringLiteral("Shift+");
    text += key.toUpper();
    return QKeySequence::fromString(text, QKeySequence::PortableText);
}
