/*
 * Gives the root of every message-map chain, a map with no entries and no base, and the lookup
 * that walks a chain.
 */
#include "platform/ui/CCmdTarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    // A null base ends every chain here.
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const
{
    // Maps are searched from the most derived class, so a derived entry shadows the base's.
    // WM_COMMAND and WM_NOTIFY also need a matching code and an id in [nID, nLastID]; other
    // messages match on the message alone. Example: ON_COMMAND(IDOK) matches only code 0 with id
    // IDOK.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->nSig != AfxSig_end; ++entry) {
            if (entry->nMessage != message)
                continue;
            if (message == WM_COMMAND || message == WM_NOTIFY) {
                if (entry->nCode == code && id >= entry->nID && id <= entry->nLastID)
                    return entry;
            } else {
                return entry;
            }
        }
    }
    return nullptr;
}
