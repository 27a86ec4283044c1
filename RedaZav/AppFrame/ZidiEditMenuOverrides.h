#pragma once

#include <functional>

// An application's own Edit handlers. A set handler replaces the standard
// action except while a text field has the focus: the field keeps its own
// editing. Duplicate exists only when its handler is set.
struct ZidiEditMenuOverrides
{
    std::function<void()> undo;
    std::function<bool()> canUndo;
    std::function<void()> redo;
    std::function<bool()> canRedo;
    std::function<void()> cut;
    std::function<void()> copy;
    std::function<void()> paste;
    std::function<void()> duplicate;
    std::function<void()> selectAll;
};
