/*
 * Ties grabs to actions by identifier: a press reported by the grabber is queued on the dispatch
 * context, and its action is looked up in the handler map once that event is delivered. The map
 * gains an entry only after a grab succeeded, so it also tells what has to be released.
 */
#include "ZidiGlobalHotkeyManager.h"

#include "RedaZav/Hotkeys/ZidiHotkeyGrabber_p.h"

ZidiGlobalHotkeyManager::ZidiGlobalHotkeyManager()
    : m_grabber(ZidiHotkeyGrabber::create([this](quint32 id) {
          // Run the action after the platform's handler has returned, and look
          // it up only then: a shortcut unregistered in between does nothing.
          QMetaObject::invokeMethod(&m_dispatchContext, [this, id] { runAction(id); }, Qt::QueuedConnection);
      }))
{
}

ZidiGlobalHotkeyManager::~ZidiGlobalHotkeyManager()
{
    unregisterAll();
}

ZidiExpected<quint32, ZidiHotkeyError> ZidiGlobalHotkeyManager::registerHotkey(const ZidiHotkeyDescriptor &descriptor,
                                                                              Action action)
{
    const quint32 id = m_nextID++;
    if (!m_grabber)
        return zidiUnexpected(ZidiHotkeyError{ZidiHotkeyError::Kind::noDisplay});
    if (auto grabbed = m_grabber->grab(id, descriptor); !grabbed)
        return zidiUnexpected(grabbed.error());
    m_handlers[id] = std::move(action);
    return id;
}

void ZidiGlobalHotkeyManager::unregister(quint32 id)
{
    // erase returns 0 for an unknown or already released identifier, so the grabber is asked to
    // let go once per registration.
    if (m_handlers.erase(id) && m_grabber)
        m_grabber->ungrab(id);
}

void ZidiGlobalHotkeyManager::unregisterAll()
{
    if (m_grabber) {
        for (const auto &entry : m_handlers)
            m_grabber->ungrab(entry.first);
    }
    m_handlers.clear();
}

void ZidiGlobalHotkeyManager::runAction(quint32 id)
{
    // find, not operator[], which would add an empty entry for a released identifier.
    const auto it = m_handlers.find(id);
    if (it == m_handlers.end() || !it->second)
        return;
    // Copy: the action may unregister itself.
    const Action action = it->second;
    action();
}
