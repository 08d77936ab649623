// The settings pages: the main page (view 15, five yes/no switches two at
// a time), the status page (view 16, nine lines of state on two pages),
// the mission-archive page (view 17, five archive rows at a time) and the
// archive row control. Each page's tabs raise the presenter's functions;
// the presenter drives the pages by view commands. UI thread.
#pragma once

#include <hmi/control_frame.h>
#include <hmi/gauge_data.h>
#include <tqv/config_records.h>

#include <memory>
#include <vector>

// View commands of the settings pages.
inline constexpr UINT kCmdSettingsRows = 26;     // parameter: the presenter's row list
inline constexpr UINT kCmdSettingsUncheck = 27;  // unchecks ARCHIVE, then STATUS
inline constexpr UINT kCmdSettingsLabels = 28;   // parameter: a SettingsLabelRecord to fill
inline constexpr UINT kCmdSettingsStatus = 30;   // parameter: a SettingsStatusRecord
inline constexpr UINT kCmdArchiveList = 31;      // parameter: an ArchivePageRecord
inline constexpr UINT kCmdSettingsTabs = 225;    // the page's own tab state

// The presenter's archive buffer, and the archive page's own copy.
inline constexpr size_t kArchiveItemBufferCount = 150;

// The archive page's list (command 31): read during the call only.
struct ArchivePageRecord {
  DWORD unitSystem;
  DWORD dateFormat;
  DWORD timeFormat;
  MissionArchiveItem* items;
  DWORD itemCount;
};

using SettingsRowList = std::vector<_SETTINGSMAINSTRUCT>;

class C_TQV_Archive_ListItem : public CTqvControl<C_TQV_Archive_ListItem> {
 public:
  static constexpr ControlRow kRow = kRowTQVArchiveListItem;
  DWORD OnLoaded(void* argument) override;
  // Kind from the low byte: 0 dated, 1 last week, 2 last month. Null texts
  // are left as they are. 0, or 1 for any other kind (texts set anyway).
  DWORD SetRow(DWORD kind, const WCHAR* date, const WCHAR* time, const WCHAR* distance, const WCHAR* fuel,
               const WCHAR* auxBrake);

 private:
  static constexpr int kTexts = 7;
  XRPtr<IXRGrid> m_selected;
  XRPtr<IXRTextBlock> m_selectedTexts[kTexts];
  XRPtr<IXRGrid> m_normal;
  XRPtr<IXRTextBlock> m_date, m_time, m_km, m_fuel, m_auxBrake, m_lastMonth, m_lastWeek;
};

class C_TQV_Settings_Archive : public CTqvControl<C_TQV_Settings_Archive> {
 public:
  static constexpr ControlRow kRow = kRowTQVSettingsArchive;
  static constexpr int kRows = 5;
  C_TQV_Settings_Archive();
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;
  LONG FirstShown() const { return m_first; }
  DWORD ItemCount() const { return m_count; }

 private:
  using Handler = HRESULT (C_TQV_Settings_Archive::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT Nothing(IXRDependencyObject*, XRMouseButtonEventArgs*) { return S_OK; }
  HRESULT OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void ShowList(const ArchivePageRecord& record);
  void FillRows();
  void FillRow(C_TQV_Archive_ListItem* row, const MissionArchiveItem& item) const;
  void PlaceCursor();

  XRPtr<IXRDependencyObject> m_rowElements[kRows];
  C_TQV_Archive_ListItem* m_rows[kRows] = {};
  XRPtr<IXRGrid> m_table;
  XRPtr<IXRGrid> m_scroller;
  XRPtr<IXRButton> m_arrowUp, m_arrowDown;
  XRPtr<IXRCanvas> m_track;
  XRPtr<IXRButton> m_cursor;
  XRPtr<IXRRadioButton> m_central;
  XRPtr<IXRButton> m_left;
  XRPtr<IXRRadioButton> m_right;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> m_rightHandler;
  std::unique_ptr<MissionArchiveItem[]> m_items;
  DWORD m_count = 0;
  DWORD m_unitSystem = 0;
  DWORD m_dateFormat = 0;
  DWORD m_timeFormat = 0;
  LONG m_first = 0;
  float m_cursorHeight = 0;
  float m_trackHeight = 0;
};

class C_TQV_Settings_Main : public CTqvControl<C_TQV_Settings_Main> {
 public:
  static constexpr ControlRow kRow = kRowTQVSettingsMain;
  static constexpr int kSwitches = 5;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;
  LONG FirstShown() const { return m_first; }
  const SettingsSwitches& Switches() const { return m_switches; }

 private:
  using Handler = HRESULT (C_TQV_Settings_Main::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  struct RowElements {
    XRPtr<IXRTextBlock> label;
    XRPtr<IXRGrid> twoButtons;
    XRPtr<IXRRadioButton> yes, no;
    XRPtr<IXRGrid> threeButtons;
  };
  HRESULT Nothing(IXRDependencyObject*, XRMouseButtonEventArgs*) { return S_OK; }
  HRESULT OnArchive(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnRow1Yes(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnRow1No(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnRow2Yes(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnRow2No(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void FindRow(int number, RowElements& row);
  void ChooseInRow2(DWORD option);
  bool SwitchHandlerStart();
  void WriteSwitches();
  bool SwitchEnabled(LONG index) const;
  void EnableRow(RowElements& row, bool enabled);
  void FillRow(RowElements& row, const _SETTINGSMAINSTRUCT* shown);
  void Refresh();
  void PlaceCursor();
  _SETTINGSMAINSTRUCT* ListRow(LONG index) const;

  XRPtr<IXRRadioButton> m_central;
  XRPtr<IXRButton> m_left;
  XRPtr<IXRRadioButton> m_right;
  XRPtr<IXRGrid> m_scroller;
  XRPtr<IXRButton> m_arrowUp, m_arrowDown;
  XRPtr<IXRCanvas> m_track;
  XRPtr<IXRButton> m_cursor;
  RowElements m_row1, m_row2;
  XRPtr<IXRTextBlock> m_labelElements[kSwitches];
  WCHAR m_labels[kSwitches][32] = {};
  SettingsRowList* m_list = nullptr;
  SettingsSwitches m_switches{};
  LONG m_first = -1;
  DWORD m_rowCount = 0;
  bool m_switchesRead = false;
  float m_cursorHeight = 0;
  float m_trackHeight = 0;
  DWORD m_viewId = 15;
};

class C_TQV_Settings_Status : public CTqvControl<C_TQV_Settings_Status> {
 public:
  static constexpr ControlRow kRow = kRowTQVSettingsStatus;
  static constexpr int kStatusLines = 7;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;
  DWORD Page() const { return m_page; }

 private:
  using Handler = HRESULT (C_TQV_Settings_Status::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT Nothing(IXRDependencyObject*, XRMouseButtonEventArgs*) { return S_OK; }
  HRESULT OnArchive(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*);
  void ShowStatus(const SettingsStatusRecord& record);
  void ShowPage(DWORD page);

  XRPtr<IXRRadioButton> m_central;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> m_centralHandler;
  XRPtr<IXRButton> m_left;
  XRPtr<IXRRadioButton> m_right;
  XRPtr<IXRGrid> m_words;
  XRPtr<IXRTextBlock> m_wordElements[3];
  XRPtr<IXRGrid> m_page1;
  XRPtr<IXRTextBlock> m_lines1[10];
  XRPtr<IXRGrid> m_page2;
  XRPtr<IXRTextBlock> m_lines2[8];
  XRPtr<IXRButton> m_arrowUp, m_arrowDown;
  XRPtr<IXRCanvas> m_track;
  XRPtr<IXRButton> m_cursor;
  WCHAR m_on[32] = {};
  WCHAR m_off[32] = {};
  WCHAR m_error[32] = {};
  DWORD m_page = 0;
  DWORD m_viewId = 16;
};
