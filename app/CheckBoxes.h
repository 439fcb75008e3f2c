// Reading and clearing a check box's tick through its check-state messages, as both
// clean pages do just before and after each run.
#pragma once

#include "platform/ui/Afx.h"

// Any state other than unticked counts as ticked.
inline bool IsBoxTicked(const CButton& box)
{
    return ::SendMessageW(box.m_hWnd, BM_GETCHECK, 0, 0) != 0;
}

inline void UntickBox(const CButton& box)
{
    ::SendMessageW(box.m_hWnd, BM_SETCHECK, BST_UNCHECKED, 0);
}
