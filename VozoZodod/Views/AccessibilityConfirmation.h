#pragma once

#include "VozoZodod/Views/StudioWidgets.h"

class QWidget;
class VoiceStudioViewModel;

// The question before assistive technologies are turned on: the Studio's
// Accessibility chip and an insertion that found them off both end here,
// through the view model's onAccessibilityConfirmationRequested. GUI thread.
namespace AccessibilityConfirmation {

// Opens the non-blocking confirmation over `parent` (a window of its own
// when null); its action button calls viewModel.turnOnAccessibility(). With
// ConfirmFocus::leave it shows without taking the keyboard focus. The box,
// deleted when it closes.
QWidget *ask(QWidget *parent, VoiceStudioViewModel &viewModel,
             StudioWidgets::ConfirmFocus focus = StudioWidgets::ConfirmFocus::take);

} // namespace AccessibilityConfirmation
