// Static texts.
#pragma once

#include "platform/ui/CWnd.h"

// A CWnd with its own run-time class; it adds no members.
class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    CStatic() = default;
};
