#pragma once

#include "VozoZododCore/Model/DictationStatus.h"
#include "RedaZav/Localization/ZidiLanguage.h"

#include <QString>

// Texts shared by the application menu and the tray's context menu.
namespace VozoZododShellTexts {

// "Finish Dictation (Super+Alt+V)" while listening, the start text otherwise.
QString dictationItemTitle(const DictationStatus &status, ZidiLanguage language);
QString meetingItemTitle(bool isMeetingRecording, ZidiLanguage language);

} // namespace VozoZododShellTexts
