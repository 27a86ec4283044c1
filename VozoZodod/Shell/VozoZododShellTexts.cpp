#include "VozoZodod/Shell/VozoZododShellTexts.h"

#include "VozoZodod/Shell/VozoZododHotkey.h"
#include "RedaZav/Localization/ZidiText.h"

namespace VozoZododShellTexts {

QString dictationItemTitle(const DictationStatus &status, ZidiLanguage language)
{
    const QString hotkey = QStringLiteral(" (") + VozoZododHotkey::displayName() + QLatin1Char(')');
    if (status.kind() == DictationStatus::Kind::listening)
        return zidiText(QStringLiteral("Finish Dictation"), QStringLiteral("Dikteyi Bitir"), language) + hotkey;
    return zidiText(QStringLiteral("Start Voice Dictation"), QStringLiteral("Sesli Dikteyi Başlat"), language) + hotkey;
}

QString meetingItemTitle(bool isMeetingRecording, ZidiLanguage language)
{
    if (isMeetingRecording)
        return zidiText(QStringLiteral("Stop Meeting Recording"), QStringLiteral("Toplantı Kaydını Durdur"), language);
    return zidiText(QStringLiteral("Start Meeting Recording"), QStringLiteral("Toplantı Kaydını Başlat"), language);
}

} // namespace VozoZododShellTexts
