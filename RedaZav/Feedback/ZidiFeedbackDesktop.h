#pragma once

#include "RedaZav/Feedback/ZidiFeedbackService.h"

// The parts of the feedback service that need the desktop session (clipboard,
// browser). GUI thread only.
namespace ZidiFeedbackService {

// The clipboard's image as PNG: PNG data as it is, else TIFF data or any
// image the clipboard holds, re-encoded. Nothing when it holds no image.
std::optional<ZidiFeedbackScreenshot> readScreenshotFromPasteboard();

// Opens webFeedbackURL(...) in the browser; does nothing when there is none.
void openInBrowser(const QString &appName, const ZidiAppVersion &version, ZidiFeedbackKind kind,
                   ZidiLanguage language, const std::optional<QString> &baseURL = std::nullopt);

} // namespace ZidiFeedbackService
