// The window and control style bits the resource script uses. Read by windres only;
// C++ code takes these names from the platform's window headers.
#ifndef KOR_RES_RCSTYLES_H
#define KOR_RES_RCSTYLES_H

#define WS_POPUP            0x80000000L
#define WS_CHILD            0x40000000L
#define WS_VISIBLE          0x10000000L
#define WS_CAPTION          0x00C00000L
#define WS_SYSMENU          0x00080000L
#define WS_GROUP            0x00020000L
#define WS_MINIMIZEBOX      0x00020000L
#define WS_TABSTOP          0x00010000L

#define WS_EX_APPWINDOW     0x00040000L
#define WS_EX_CONTROLPARENT 0x00010000L

#define DS_SETFONT          0x0040L
#define DS_MODALFRAME       0x0080L
#define DS_FIXEDSYS         0x0008L
#define DS_CONTROL          0x0400L
#define DS_SHELLFONT        (DS_SETFONT | DS_FIXEDSYS)

#define BS_AUTOCHECKBOX     0x0003L
#define SS_ICON             0x0003L
#define SS_NOPREFIX         0x0080L

#ifndef IDOK
#define IDOK                1
#endif

#endif
