// The texts the application shell and the framework write, copied exactly;
// one table so each lives once.
#pragma once

#include <platform/types.h>

namespace tqv_text {

// `inline constexpr` gives the whole program one definition of each text, however many source
// files include this header.
inline constexpr LPCWSTR kMainWindowClass = L"__TQVPELMARIS_WINDOW_CLASS__";
inline constexpr LPCWSTR kMainWindowTitle = L"TQV";
inline constexpr LPCWSTR kEditClass = L"EDIT";

// Written by CBasePresenter::GetFacadeWindowHandle, which then returns without storing a handle.
inline constexpr LPCWSTR kNullFacadeWindowArgument =
    L"(MainApplication) ERROR - Fallen into GetFacadeWindowHandle with a NULL input argument...\r\n";
inline constexpr LPCWSTR kPublishRefused = L"(CMainApplication) ERROR - ERROR_IN_MESSAGEPUBLISH\r\n";
inline constexpr LPCWSTR kStoppingModules = L"(TQV_Pelmaris) - Stopping modules...\r\n";
// Takes one wide string. OutputDebugStringW does not expand placeholders, so this text, like the
// others with %s or %d, must be formatted first.
inline constexpr LPCWSTR kLeftOverRemoved = L"(TQV_Pelmaris) DEBUG - Removed %s, left over by an interrupted write.\r\n";
// Takes the string first and the error number second; swapping them would make the formatter read
// a number as a pointer.
inline constexpr LPCWSTR kLeftOverNotRemoved =
    L"(TQV_Pelmaris) WARNING - Cannot remove %s, left over by an interrupted write (error %d).\r\n";

inline constexpr LPCWSTR kBoxCaption = L"ERROR";
inline constexpr LPCWSTR kBoxParse = L"ERROR WHILE PARSING CONFIG FILES";
inline constexpr LPCWSTR kBoxConfigure = L"ERROR WHILE CONFIGURING MODULES";
inline constexpr LPCWSTR kBoxStart = L"ERROR WHILE STARTING MODULES";

// Start-up failures, in start order (printout first).
inline constexpr LPCWSTR kStartPrintoutNull =
    L"(CMainApplication) ERROR - CPrintoutModuleFacade instance is NULL.\r\n";
// Like the printout text above it, this one takes no argument; the five start texts that follow
// take one %d each.
inline constexpr LPCWSTR kStartPopupNull =
    L"(CMainApplication) ERROR - CPopupNotificationModuleFacade instance is NULL.\r\n";
// Two causes share each of these texts: the facade named first is missing, or starting the one
// before it failed. The return code belongs to the second: here it is the popup facade's answer,
// not that of data acquisition.
inline constexpr LPCWSTR kStartDataAcquisition =
    L"(CMainApplication) ERROR - CDataAcquisitionFacade instance is NULL, or calling FX_INT_STARTPRESENTER "
    L"for CPopupNotificationModuleFacade resulted in an error (RetCode #%d).\r\n";
inline constexpr LPCWSTR kStartAlgorithm =
    L"(CMainApplication) ERROR - CAlgorithmModuleFacade instance is NULL, or calling FX_INT_STARTPRESENTER "
    L"for CDataAcquisitionFacade resulted in an error (RetCode #%d).\r\n";
inline constexpr LPCWSTR kStartDataLogger =
    L"(CMainApplication) ERROR - CDataLoggerModuleFacade instance is NULL, or calling FX_INT_STARTPRESENTER "
    L"for CAlgorithmModuleFacade resulted in an error (RetCode #%d).\r\n";
inline constexpr LPCWSTR kStartMissionDriver =
    L"(CMainApplication) ERROR - CMissionDriverModuleFacade instance is NULL, or calling FX_INT_STARTPRESENTER "
    L"for CDataLoggerModuleFacade resulted in an error (RetCode #%d).\r\n";
// The code printed here is the mission driver facade's, the last link of the chain.
inline constexpr LPCWSTR kStartHmi =
    L"(CMainApplication) ERROR - CHmiModuleFacade instance is NULL, or calling FX_INT_STARTPRESENTER "
    L"for CMissionDriverModuleFacade resulted in an error (RetCode #%d).\r\n";

// Stop failures: %s is the facade's class name.
inline constexpr LPCWSTR kStopFailed =
    L"(CMainApplication) ERROR - Calling FX_INT_STOPPRESENTER for %s resulted in an error (RetCode #%d).\r\n";
// Takes the class name only, while kStopFailed needs the class name and then the return code.
inline constexpr LPCWSTR kStopNull = L"(CMainApplication) ERROR - %s instance is NULL.\r\n";

}  // namespace tqv_text
