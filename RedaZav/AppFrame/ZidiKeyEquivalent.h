#pragma once

#include <QKeySequence>
#include <QString>

// Modifier flags of a menu key equivalent, with the raw values menus of the
// suite are described in. On this desktop Command is Ctrl and Option is Alt,
// so ⇧⌥⌘M becomes Ctrl+Alt+Shift+M.
namespace ZidiKeyModifier {
enum : unsigned {
    shift = 0x20000,
    control = 0x40000,
    option = 0x80000,
    command = 0x100000,
};
}
using ZidiKeyModifiers = unsigned;

namespace ZidiKeyEquivalent {
// A single-character key ("w", ",") with its modifiers; an empty key gives an
// empty sequence whatever the modifiers.
QKeySequence sequence(const QString &key, ZidiKeyModifiers modifiers);
} // namespace ZidiKeyEquivalent
