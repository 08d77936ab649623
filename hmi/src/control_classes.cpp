/*
 * Holds the fixed table that ties each control class to its class identifier, XAML name,
 * namespace, resource number and registration function, and hands out its rows by index. It also
 * keeps one process-wide registrar callback that can be set and read back. The registration
 * functions are merely stored here; calling them is up to the users of the table.
 */
#include <hmi/control_classes.h>

#include <hmi/bars.h>
#include <hmi/gauge_controls.h>
#include <hmi/level_views.h>
#include <hmi/star_controls.h>
#include <hmi/summary_views.h>
#include <hmi/popup_view.h>
#include <hmi/settings_views.h>
#include <hmi/system_popup.h>

#include <array>
#include <atomic>

namespace {

// XAML namespace mappings; they must match the xmlns declarations in the markup character for
// character, or the parser won't connect an element to its class.
constexpr WCHAR kViews[] = L"clr-namespace:TrumoTQV.Views";
constexpr WCHAR kControls[] = L"clr-namespace:TrumoTQV.Controls";
constexpr WCHAR kPopUp[] = L"clr-namespace:TrumoTQV.PopUp";

// In registration order; each class's issue fills in its Register.
const std::array<ControlClassRow, kControlRowCount> kRows = {{
    {CLSID_BottomBar, L"BottomBar", kViews, 1014, &C_BottomBar::Register},
    {CLSID_TopBar, L"TopBar", kViews, 1013, &C_TopBar::Register},
    {CLSID_MainCommand, L"MainCommand", kControls, 1015, &C_MainCommand::Register},
    {CLSID_TrumoGuage, L"TrumoGuage", kControls, 1016, &C_TrumoGauge::Register},
    {CLSID_TrumoGuage_small, L"TrumoGuage_small", kControls, 1022, &C_TrumoGaugeSmall::Register},
    {CLSID_StarControl, L"StarControl", kControls, 1023, &C_StarControl::Register},
    {CLSID_StarBarControl, L"StarBarControl", kControls, 1024, &C_StarBarControl::Register},
    {CLSID_TQV_Archive_ListItem, L"TQV_Archive_ListItem", kControls, 1031, &C_TQV_Archive_ListItem::Register},
    {CLSID_TQV_Liv1, L"TQV_Liv1", kViews, 1017, &C_TQV_Lev1::Register},
    {CLSID_TQV_Liv2, L"TQV_Liv2", kViews, 1018, &C_TQV_Lev2::Register},
    {CLSID_TQV_Liv3, L"TQV_Liv3", kViews, 1019, &C_TQV_Lev3::Register},
    {CLSID_Vkr, L"Vkr", kViews, 1020, &C_Vkr::Register},
    {CLSID_TQV_PopUp, L"TQV_PopUp", kViews, 1021, &C_TQV_PopUp::Register},
    {CLSID_TQV_Settings_Archive, L"TQV_Settings_Archive", kViews, 1030, &C_TQV_Settings_Archive::Register},
    {CLSID_TQV_Settings_Main, L"TQV_Settings_Main", kViews, 1028, &C_TQV_Settings_Main::Register},
    {CLSID_TQV_Settings_Status, L"TQV_Settings_Status", kViews, 1029, &C_TQV_Settings_Status::Register},
    {CLSID_TQV_Summary_List, L"TQV_Summary_List", kViews, 1027, &C_TQV_Summary_List::Register},
    {CLSID_TQV_Summary_Main, L"TQV_Summary_Main", kViews, 1025, &C_TQV_Summary_Main::Register},
    {CLSID_TQV_Summary_MoreInfo, L"TQV_Summary_MoreInfo", kViews, 1026, &C_TQV_Summary_MoreInfo::Register},
    {CLSID_PopUpAllContainer, L"PopUpAllContainer", kPopUp, 1032, &C_PopUpAllContainer::Register},
}};

// Atomic, so setting and reading the callback from different threads is no data race. It starts as
// null, which readers must check for before calling.
std::atomic<MissingClassRegistrar> g_missingClassRegistrar{nullptr};

}  // namespace

// The row value is used directly as the array index, so the table order and the ControlRow
// enumeration must change together. at() throws std::out_of_range for kControlRowCount, the value
// that stands for no class, so callers must test for it first.
const ControlClassRow& ControlClass(ControlRow row) { return kRows.at(row); }

void SetMissingClassRegistrar(MissingClassRegistrar registrar) { g_missingClassRegistrar = registrar; }

MissingClassRegistrar GetMissingClassRegistrar() { return g_missingClassRegistrar; }
