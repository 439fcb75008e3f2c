/*
 * Registers CStatic's run-time class record, with CWnd as its base.
 */
#include "platform/ui/CStatic.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
