// Resource numbers of the resource library zadezir.dll, shared by the program's code
// and the resource script (plain #defines only, so windres can read it too).
#ifndef KOR_RES_RESOURCE_H
#define KOR_RES_RESOURCE_H

// Dialog templates
#define IDD_ABOUTBOX                100
#define IDD_KORUTILITY_DIALOG       102
#define IDD_CLEAN_PAGE              129
#define IDD_FILECLEAN_PAGE          130

// Icon
#define IDR_MAINFRAME               128

// Controls
#define IDC_BTN_RUN                 1000
#define IDC_TAB_PAGES               1001
#define IDC_CHK_CORE                1002
#define IDC_CHK_TAMBER              1003
#define IDC_CHK_TAMBERMANAGER       1004
#define IDC_STATIC_NOTE             1005
#define IDC_CHK_INSTALL             1006
#define IDC_STATIC_VERSION          1007
#define IDC_CHK_INSTALL_ALT         1008
#define IDC_CHK_KEEPFILE            1009
#define IDC_CHK_MOF                 1013

// Strings
#define IDS_ABOUTBOX                101
#define IDS_PRODUCT_TITLE           102
#define IDS_BTN_RUN                 1000
#define IDS_CLEAN_NOTE              1005
#define IDS_CHK_MOF                 1013
#define IDS_TAB_CLEAN               5000
#define IDS_TAB_FILECLEAN           5001
#define IDS_CHK_KEEPFILE            5002
#define IDS_BTN_OK                  5003
#define IDS_CLEAN_DONE              6000
#define IDS_NOTHING_SELECTED        6001
// What a run could not do, and why (%1, %2, %3 are filled in by the program)
#define IDS_SETTINGS_NOT_RESET      6002
#define IDS_PROGRAM_CORE            6003
#define IDS_PROGRAM_TAMBER          6004
#define IDS_PROGRAM_TAMBERMANAGER   6005
#define IDS_FAILURE_LINE            6006
#define IDS_FILES_NOT_DELETED       6007
#define IDS_MORE_FILES              6008
#define IDS_UNKNOWN_ERROR           6009
#define IDS_FILES_NOT_SEARCHED      6010

// System-menu command of the about entry (the system reserves the low four bits)
#define IDM_ABOUTBOX                0x0010

#endif
