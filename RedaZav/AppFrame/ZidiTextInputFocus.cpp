/*
 * Finds the focused text field and runs editing commands on it, for three Qt field classes that
 * have no common editing interface. canPerform() takes a snapshot of the field through stateOf()
 * and judges the command by it, while perform() calls the matching slot by name. perform() does
 * not ask canPerform() itself, so a caller that wants the check makes it first.
 */
#include "ZidiTextInputFocus_p.h"

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ZidiTextInputFocus {

QWidget *focusedTextInput()
{
    QWidget *focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    return nullptr;
}

namespace {

// The defaults refuse everything: a widget that is none of the three classes keeps them, so
// canPerform() answers false for each command.
struct State
{
    bool undo = false;
    bool redo = false;
    bool selection = false;
    bool readOnly = true;
    bool empty = true;
};

// QTextEdit and QPlainTextEdit: the same members, no common base.
template<typename Edit>
State documentStateOf(const Edit *edit)
{
    State state;
    state.undo = edit->document()->isUndoAvailable();
    state.redo = edit->document()->isRedoAvailable();
    state.selection = edit->textCursor().hasSelection();
    state.readOnly = edit->isReadOnly();
    state.empty = edit->document()->isEmpty();
    return state;
}

// Subclasses of the three classes match as well, since qobject_cast follows inheritance.
State stateOf(const QWidget *field)
{
    State state;
    if (const auto *line = qobject_cast<const QLineEdit *>(field)) {
        state.undo = line->isUndoAvailable();
        state.redo = line->isRedoAvailable();
        // A password field never gives its text away.
        state.selection = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        state.readOnly = line->isReadOnly();
        state.empty = line->text().isEmpty();
    } else if (const auto *rich = qobject_cast<const QTextEdit *>(field)) {
        state = documentStateOf(rich);
    } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field)) {
        state = documentStateOf(plain);
    }
    return state;
}

} // namespace

bool canPerform(const QWidget *field, Command command)
{
    if (!field)
        return false;
    const State state = stateOf(field);
    switch (command) {
    case Command::undo:
        return state.undo && !state.readOnly;
    case Command::redo:
        return state.redo && !state.readOnly;
    case Command::cut:
        return state.selection && !state.readOnly;
    case Command::copy:
        return state.selection;
    // Only the field is asked; what the clipboard holds plays no part.
    case Command::paste:
        return !state.readOnly;
    case Command::selectAll:
        return !state.empty;
    }
    return false;
}

void perform(QWidget *field, Command command)
{
    if (!field)
        return;
    // The three field classes share these slot names.
    const char *slot = "selectAll";
    switch (command) {
    case Command::undo: slot = "undo"; break;
    case Command::redo: slot = "redo"; break;
    case Command::cut: slot = "cut"; break;
    case Command::copy: slot = "copy"; break;
    case Command::paste: slot = "paste"; break;
    case Command::selectAll: slot = "selectAll"; break;
    }
    // Called by name because the slots have no shared base class to call them through. On the
    // field's own thread the slot has run by the time this returns.
    QMetaObject::invokeMethod(field, slot);
}

} // namespace ZidiTextInputFocus
