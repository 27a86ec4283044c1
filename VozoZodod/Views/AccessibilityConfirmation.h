#pragma once

class QWidget;
class VoiceStudioViewModel;

// The question before assistive technologies are turned on: the Studio's
// Accessibility chip and an insertion that found them off both end here,
// through the view model's onAccessibilityConfirmationRequested. GUI thread.
namespace AccessibilityConfirmation {

// Opens the non-blocking confirmation over `parent` (a window of its own
// when null); its action button calls viewModel.turnOnAccessibility().
void ask(QWidget *parent, VoiceStudioViewModel &viewModel);

} // namespace AccessibilityConfirmation
