/*
 * Records which class is the default visual manager. A class not derived from CMFCVisualManager is
 * ignored, and null clears the choice.
 */
#include "platform/ui/CMFCVisualManager.h"

IMPLEMENT_DYNAMIC(CMFCVisualManager, CObject)
IMPLEMENT_DYNAMIC(CMFCVisualManagerWindows, CMFCVisualManager)

namespace {
const CRuntimeClass* g_defaultManager = nullptr;
}

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTI)
{
    if (!pRTI || pRTI->IsDerivedFrom(RUNTIME_CLASS(CMFCVisualManager)))
        g_defaultManager = pRTI;
}

const CRuntimeClass* CMFCVisualManager::GetDefaultManagerClass() { return g_defaultManager; }
