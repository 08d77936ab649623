// The texts the HMI writes: log lines, formats, names of the main page's
// elements and of the program's resources.
#pragma once

#include <platform/win32.h>

namespace hmi_text {

// ---- unit conversions ----------------------------------------------------------
inline constexpr WCHAR kEndFuelNotAboveStart[] =
    L"C_MRepConvUtils::CalculateFuelConsumptionL100Km -> dblEndFuel is lower or equal to dblStartFuel\r\n";
// Takes four floating-point values. The distance has one decimal and the others the default six,
// so 12.5 is written as 12.5 for the distance but as 12.500000 for a fuel level.
inline constexpr WCHAR kFuelConsumptionLine[] =
    L"C_MRepConvUtils - Distance %.1f, Fuel@Start %f, Fuel@End %f. Resulting Fuel Consumption l/100Km is %f\r\n";
// The precision pads to two digits but does not shorten: 7, 3 and 24 give 07/03/24, while a year
// of 2024 would appear in full. The caller decides which part comes first.
inline constexpr WCHAR kDateFormat[] = L"%.2d/%.2d/%.2d";
inline constexpr WCHAR kTime24Format[] = L"%.2d:%.2d";
// The hour is printed as given, so the caller has to bring it to the 12-hour range and choose the
// matching suffix: 15:05 must arrive as 3, 5 and p.m. to give 03:05 p.m.
inline constexpr WCHAR kTime12Format[] = L"%.2d:%.2d %s";
inline constexpr WCHAR kAnteMeridiem[] = L"a.m.";
inline constexpr WCHAR kPostMeridiem[] = L"p.m.";

// ---- facade and host -------------------------------------------------------------
inline constexpr WCHAR kFacadeWindowClass[] = L"__HMIEAPPLICATION_WINDOW_CLASS__";
inline constexpr WCHAR kFacadeWindowName[] = L"HMIAPPLICATIONINIT";
inline constexpr WCHAR kHostTitle[] = L"TQVAPP";
inline constexpr WCHAR kShellResourceType[] = L"XAML_SHELL";
inline constexpr WCHAR kViewsResourceType[] = L"XAML_VIEWS";
// A number, while the two resource types above are strings, so the lookup needs it in the form of
// an integer resource name.
inline constexpr UINT kMainPageResource = 1010;

// ---- main page ---------------------------------------------------------------------
inline constexpr WCHAR kMainCommandName[] = L"controlMainCommand";
inline constexpr WCHAR kTopBarName[] = L"TopBar";
inline constexpr WCHAR kBottomBarName[] = L"BottomBar";
inline constexpr WCHAR kViewContainer[] = L"ViewContainer";
inline constexpr WCHAR kViewContainer2[] = L"ViewContainer2";
inline constexpr WCHAR kViewContainerAll[] = L"ViewContainerAll";
inline constexpr WCHAR kViewContainerAll2[] = L"ViewContainerAll2";
inline constexpr WCHAR kPopUpContainer[] = L"PopUpContainer";

// ---- UI utility and view helper --------------------------------------------------
inline constexpr WCHAR kLanguageFileFormat[] = L"\\user\\TQV_Pelmaris\\Config\\App%s.xaml";
inline constexpr WCHAR kEnglishSuffix[] = L"_EN_UK";
inline constexpr WCHAR kNoApplication[] = L"(C_ViewHelper) ERROR - Last call to GetXRApplicationInstance failed.";
inline constexpr WCHAR kCreateObjectFailed[] = L"(C_ViewHelper) ERROR - Last call to CreateObject failed.";
inline constexpr WCHAR kInvalidContainer[] =
    L"(C_ViewHelper) ERROR - Invalid container has been received as input argument. Main grid pointer will be not "
    L"valid.\r\n";
inline constexpr WCHAR kOpenPopUpException[] = L"TQV::C_UiUtility::OpenPopUp::Exception Raised\r\n";
inline constexpr WCHAR kHidePopUpException[] = L"TQV::C_UiUtility::HidePopUp::Exception Raised\r\n";

}  // namespace hmi_text
