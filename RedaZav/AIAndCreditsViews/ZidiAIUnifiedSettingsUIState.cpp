/*
 * Passes the parent to the language-aware base; the starting values come from the header's
 * initialisers.
 */
#include "RedaZav/AIAndCreditsViews/ZidiAIUnifiedSettingsUIState.h"

ZidiAIUnifiedSettingsUIState::ZidiAIUnifiedSettingsUIState(QObject *parent)
    : ZidiLanguageAwareUIState(parent)
{
}
