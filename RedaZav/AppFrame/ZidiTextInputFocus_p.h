#pragma once

class QWidget;

// The text field that has the keyboard focus, and the standard editing
// commands run on it. GUI thread only.
namespace ZidiTextInputFocus {

enum class Command { undo, redo, cut, copy, paste, selectAll };

// The focused QLineEdit, QTextEdit or QPlainTextEdit; nullptr otherwise.
QWidget *focusedTextInput();
// Whether the field can do the command now (undo available, a selection to
// copy, not read-only for cut and paste, some text to select).
bool canPerform(const QWidget *field, Command command);
void perform(QWidget *field, Command command);

} // namespace ZidiTextInputFocus
