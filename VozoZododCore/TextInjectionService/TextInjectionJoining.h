#pragma once

#include <QString>
#include <QStringView>

// The spaces a dictated text takes where it goes into a field that already
// holds text, so that it joins what is around it as typed text would: one
// space before it where it would otherwise stick to the word before, and one
// after it where the word after would stick to it. Pure; any thread.
namespace TextInjectionJoining {

// `before` is the field's text right before the insertion point (empty at the
// start of the field, or when it can't be read) and `after` the text right
// after it (empty at the end of the field): a few characters each are
// enough. When a selection is replaced, they are the characters around the
// selection. Returns `text` with the spaces it needs; an empty text stays
// empty.
QString joined(QStringView before, QStringView text, QStringView after);

} // namespace TextInjectionJoining
