// Device contexts: a CPaintDC paints on its window while that window handles WM_PAINT.
#pragma once

#include "platform/ui/CObject.h"
#include "platform/ui/WinUser.h"

class CWnd;

class CDC : public CObject {
public:
    CDC() = default;
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);
    BOOL DrawIcon(POINT point, HICON hIcon);
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

protected:
    HWND m_hWnd = nullptr;
};
