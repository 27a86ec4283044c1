#pragma once

#include "RedaZav/Localization/ZidiLanguage.h"
#include "RedaZav/Localization/ZidiText.h"

#include <functional>

// What the language menu button and the language picker share: whether the
// stored preference follows the system, the system row's text and the two
// ways a choice is carried out. GUI thread only.
class ZidiLanguagePickerState
{
public:
    ZidiLanguagePickerState() : m_isFollowingSystem(storedFollowsSystem()) {}

    bool isFollowingSystem() const { return m_isFollowingSystem; }

    // Re-reads the stored preference; true when that changed the state.
    bool syncFromDefaults()
    {
        const bool following = storedFollowsSystem();
        if (following == m_isFollowingSystem)
            return false;
        m_isFollowingSystem = following;
        return true;
    }

    // "System Language (Türkçe)", naming the system's language as resolved now.
    static QString systemRowText(ZidiLanguage language)
    {
        return zidiText(QStringLiteral("System Language"), QStringLiteral("Sistem Dili"), language) + QStringLiteral(" (")
               + ZidiLanguage::systemResolved().nativeName() + u')';
    }

    // Stores "system", then tells the host the resolved language while storing
    // is held back, so a host that answers with setCurrent() keeps "system".
    void chooseSystem(const std::function<void(ZidiLanguage)> &onSelect)
    {
        m_isFollowingSystem = true;
        ZidiLanguage::applyFollowSystem([&onSelect] { onSelect(ZidiLanguage::systemResolved()); });
    }

    void chooseLanguage(ZidiLanguage language, const std::function<void(ZidiLanguage)> &onSelect)
    {
        ZidiLanguage::setCurrent(language);
        m_isFollowingSystem = false;
        onSelect(language);
    }

private:
    static bool storedFollowsSystem()
    {
        return ZidiLanguage::storedPreferenceCode().compare(ZidiLanguage::systemPreferenceCode(), Qt::CaseInsensitive) == 0;
    }

    bool m_isFollowingSystem;
};
