// Message maps: each class that routes messages has a static map of entries and a
// pointer to its base class's map; the window layer walks the chain from the most
// derived class and calls the first entry that matches.
#pragma once

#include "platform/ui/CObject.h"
#include "platform/ui/WinUser.h"

class CCmdTarget;

// The handler shapes a map entry can have.
enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_vv,     // void ()                    WM_COMMAND, WM_PAINT, WM_CLOSE, ...
    AfxSig_vwl,    // void (UINT, LPARAM)        WM_SYSCOMMAND
    AfxSig_hv,     // HCURSOR ()                 WM_QUERYDRAGICON
    AfxSig_vNMHDRpl, // void (NMHDR*, LRESULT*)  WM_NOTIFY
    AfxSig_lwl,    // LRESULT (WPARAM, LPARAM)   ON_MESSAGE
};

// One message as a handler receives it; the handler's answer goes into result.
struct AfxMessageCall {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

// Calls the handler of one entry on the object that owns the map.
using AfxHandlerThunk = void (*)(CCmdTarget* target, AfxMessageCall& call);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;   // the window message
    UINT nCode;      // the control's notification code (WM_COMMAND, WM_NOTIFY)
    UINT nID;        // the control id, or 0 for a window message
    UINT nLastID;    // the last id of a range
    UINT_PTR nSig;   // AfxSig
    AfxHandlerThunk pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#ifndef afx_msg
#define afx_msg
#endif
#ifndef PASCAL
#define PASCAL
#endif

#define DECLARE_MESSAGE_MAP()                                \
protected:                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                              \
    {                                                                            \
        using ThisClass [[maybe_unused]] = theClass;                             \
        using TheBaseClass = baseClass;                                          \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                        \
        {0, 0, 0, 0, AfxSig_end, nullptr}};                                      \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                      \
    }

// The entries. Each makes a small function that calls the member on the map's own class.
#define KOR_MSG_ENTRY(msg, code, id, lastId, sig, body) \
    {static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(lastId), sig, \
     [](CCmdTarget* target_, AfxMessageCall& call_) { [[maybe_unused]] ThisClass* self_ = static_cast<ThisClass*>(target_); body; }},

#define ON_COMMAND(id, memberFxn) \
    KOR_MSG_ENTRY(WM_COMMAND, 0, id, id, AfxSig_vv, ((void)call_, (self_->*(memberFxn))()))
#define ON_CONTROL(code, id, memberFxn) \
    KOR_MSG_ENTRY(WM_COMMAND, code, id, id, AfxSig_vv, ((void)call_, (self_->*(memberFxn))()))
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_NOTIFY(code, id, memberFxn) \
    KOR_MSG_ENTRY(WM_NOTIFY, code, id, id, AfxSig_vNMHDRpl, \
                  (self_->*(memberFxn))(reinterpret_cast<NMHDR*>(call_.lParam), &call_.result))
#define ON_MESSAGE(message, memberFxn) \
    KOR_MSG_ENTRY(message, 0, 0, 0, AfxSig_lwl, call_.result = (self_->*(memberFxn))(call_.wParam, call_.lParam))
#define ON_WM_SYSCOMMAND() \
    KOR_MSG_ENTRY(WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, \
                  self_->OnSysCommand(static_cast<UINT>(call_.wParam), call_.lParam))
#define ON_WM_PAINT() KOR_MSG_ENTRY(WM_PAINT, 0, 0, 0, AfxSig_vv, ((void)call_, self_->OnPaint()))
#define ON_WM_CLOSE() KOR_MSG_ENTRY(WM_CLOSE, 0, 0, 0, AfxSig_vv, ((void)call_, self_->OnClose()))
#define ON_WM_DESTROY() KOR_MSG_ENTRY(WM_DESTROY, 0, 0, 0, AfxSig_vv, ((void)call_, self_->OnDestroy()))
#define ON_WM_QUERYDRAGICON() \
    KOR_MSG_ENTRY(WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, call_.result = reinterpret_cast<LRESULT>(self_->OnQueryDragIcon()))

// The framework's base of everything that receives messages.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;

    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The entry of this object's map chain that handles the message, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};
