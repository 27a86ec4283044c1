#pragma once

#include <QtGlobal>

#include <vector>

struct xcb_connection_t;

// Every owner the PRIMARY and CLIPBOARD selections get from its
// construction on, as the display server tells each change (XFixes), on a
// connection of its own: whether a program took either selection at any
// moment, however briefly, shows here. The events wait on the connection
// until asked for; GUI thread or any one thread.
class ZidiSelectionOwners
{
public:
    ZidiSelectionOwners();
    ~ZidiSelectionOwners();
    ZidiSelectionOwners(const ZidiSelectionOwners &) = delete;
    ZidiSelectionOwners &operator=(const ZidiSelectionOwners &) = delete;

    // False when the display or its XFixes extension can't be reached.
    bool isWatching() const { return m_watching; }
    // Whether the program (display client) that `window` belongs to owned
    // either selection since the construction, up to now.
    bool ownedByTheProgramOf(quint32 window);

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_watching = false;
    quint32 m_resourceMask = 0;
    std::vector<quint32> m_owners;
};
