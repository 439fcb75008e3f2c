// The framework's look selection. Qt draws the controls; the chosen manager is only
// recorded.
#pragma once

#include "platform/ui/CObject.h"

class CMFCVisualManager : public CObject {
    DECLARE_DYNAMIC(CMFCVisualManager)
public:
    CMFCVisualManager() = default;
    static void SetDefaultManager(const CRuntimeClass* pRTI);
    // The class of the manager chosen last, or null.
    static const CRuntimeClass* GetDefaultManagerClass();
};

class CMFCVisualManagerWindows : public CMFCVisualManager {
    DECLARE_DYNAMIC(CMFCVisualManagerWindows)
public:
    CMFCVisualManagerWindows() = default;
};
