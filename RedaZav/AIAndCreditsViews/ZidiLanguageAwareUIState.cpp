#include "ZidiLanguageAwareUIState.h"

#include "RedaZav/Localization/ZidiLanguageNotifier.h"

ZidiLanguageAwareUIState::ZidiLanguageAwareUIState(QObject *parent)
    : QObject(parent)
{
    // Queued with this object as the context: the notice may come from any
    // thread, the bump lands here later, and not at all once this is gone.
    connect(
        ZidiLanguageNotifier::instance(), &ZidiLanguageNotifier::languageDidChange, this,
        [this] {
            ++m_languageRevision;
            Q_EMIT languageRevisionChanged();
        },
        Qt::QueuedConnection);
}
