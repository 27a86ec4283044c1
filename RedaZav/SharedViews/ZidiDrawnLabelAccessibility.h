#pragma once

// Widgets that draw their own text (a line cut with "…", a chip) are plain
// widgets to Qt's accessibility, shown to assistive technologies as a
// "filler" that a screen reader skips. A widget class that declares
//     Q_CLASSINFO("ZidiAccessibleRole", "label")
// and calls install() from its constructor is read as a label, named by its
// accessible name: set that to the whole text, not the part drawn
// (QWidget::setAccessibleName tells assistive technologies of each change).
// GUI thread only; installing again does nothing.
namespace ZidiDrawnLabelAccessibility {

void install();

} // namespace ZidiDrawnLabelAccessibility
