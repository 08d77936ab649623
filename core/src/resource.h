// Resource and control identifiers of TQV_Pelmaris.
#pragma once

#define IDC_ACCELERATORS 2
#define IDI_TQVPELMARIS 101
#define IDM_MENU 102
#define IDD_ABOUTBOX 103
#define IDC_COMMANDBAR 1
#define IDC_DEBUGOUTPUT 1000
#define IDM_HELP_ABOUT 40002
