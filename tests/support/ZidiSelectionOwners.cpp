/*
 * Records on a private X connection which windows become owner of PRIMARY or CLIPBOARD, and
 * matches them to a client by resource id. The constructor subscribes through the root window and
 * sets the watching flag last, so any early return leaves it false. Notifications queue until a
 * query drains them into a list that only grows, so an owner seen once still counts in later
 * queries.
 */
#include "ZidiSelectionOwners.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

ZidiSelectionOwners::ZidiSelectionOwners() : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    // Events come only to a client that announced its version.
    std::free(xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_resourceMask = setup->resource_id_mask;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const char *clipboardName = "CLIPBOARD";
    xcb_intern_atom_reply_t *clipboard = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(clipboardName)), clipboardName), nullptr);
    if (!clipboard)
        return;
    for (const xcb_atom_t selection : {xcb_atom_t(XCB_ATOM_PRIMARY), clipboard->atom})
        xcb_xfixes_select_selection_input(m_connection, root, selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    std::free(clipboard);
    // Watching once the server has the requests.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    m_watching = true;
}

ZidiSelectionOwners::~ZidiSelectionOwners()
{
    // xcb_connect returns an object even when connecting fails, so this is due after every early
    // return too.
    xcb_disconnect(m_connection);
}

bool ZidiSelectionOwners::ownedByTheProgramOf(quint32 window)
{
    // Every event sent before the answer is in once the answer is.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    const quint8 first = xcb_get_extension_data(m_connection, &xcb_xfixes_id)->first_event;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit only marks events sent by another client; the rest counts from a base the
        // server assigns.
        if ((event->response_type & 0x7f) == first + XCB_XFIXES_SELECTION_NOTIFY)
            m_owners.push_back(reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event)->owner);
        std::free(event);
    }
    for (const quint32 owner : m_owners) {
        // Ids that agree outside the mask belong to one client: with mask 0x1fffff, 0x2400007 and
        // 0x2400001 both give 0x2400000.
        if (owner != XCB_WINDOW_NONE && (owner & ~m_resourceMask) == (window & ~m_resourceMask))
            return true;
    }
    return false;
}
