// The mission summary pages: the main page (view 11, header and four star
// ratings), the list page (views 13 and 14, the preventive-driving and the
// gear-shifting items, four rows at a time) and the more-information page
// (view 12, five figures), with the records the presenter sends them. The
// three tabs of each page raise the presenter's functions; the list and
// more-information pages are driven by view commands. UI thread.
#pragma once

#include <hmi/control_frame.h>
#include <hmi/star_controls.h>

inline constexpr size_t kSummaryTextChars = 50;
inline constexpr size_t kSummaryListItems = 9;
inline constexpr size_t kMoreInfoRows = 5;
inline constexpr size_t kMoreInfoTextChars = 32;

// The header of the summary pages.
struct SummaryHeaderRecord {
  DWORD missionNumber;              // not shown
  WCHAR text[kSummaryTextChars];    // not shown
  WCHAR duration[kSummaryTextChars];  // "%02dh:%02dm" or "--h:--m"
  double distanceKm;
  double consumptionL100Km;         // average
  DWORD unitSystem;                 // 0 metric, 1 UK gallons, 2 US gallons
};

// The four scores of the main page: percentage (0 to 100 shown) and half
// stars (1 to 10 shown) each.
struct SummaryScore {
  LONG percent;
  LONG halfStars;
};
struct SummaryScoresRecord {
  SummaryScore scores[4];
};

// One item of a summary list; the valid ones come first.
struct SummaryListItem {
  WCHAR text[kSummaryTextChars];
  LONG halfStars;
  LONG percent;  // 0 to 100 shown, -1 no text, others "--"
  DWORD valid;
};

// One line of the more-information page.
struct MoreInfoRow {
  WCHAR label[kMoreInfoTextChars];  // not read by the page
  WCHAR value[kMoreInfoTextChars];  // formatted with its unit
  DWORD valid;
};

enum SummaryViewCommand : UINT {
  kCmdSummaryHeader = 32,
  kCmdSummaryScores = 33,
  kCmdSummaryItems = 34,
  kCmdPreventiveList = 35,
  kCmdGearShiftingList = 36,
  kCmdMoreInfoRows = 37,
  kCmdSummaryTabs = 225,
  kCmdMoreInfoEnable = 228,
  kCmdMoreInfoDisable = 229,
  kCmdListMoreInfoEnable = 230,
  kCmdListMoreInfoDisable = 231,
};

// The header texts of the main and the list page, shown by one rule.
struct SummaryHeaderTexts {
  XRPtr<IXRTextBlock> code, date, duration, distance, consumption;
  void Show(const SummaryHeaderRecord& header);
};

class C_TQV_Summary_Main : public CTqvControl<C_TQV_Summary_Main> {
 public:
  static constexpr ControlRow kRow = kRowTQVSummaryMain;
  static constexpr int kScores = 4;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;
  DWORD MoreInfoFlag() const { return m_moreInfo; }

 private:
  template <int Score>
  HRESULT OnInfo(IXRDependencyObject*, XRMouseButtonEventArgs*);
  template <int Score>
  void AttachInfo(IXRUIElement* grid);
  void EnableMoreInfo();
  void ShowScores(const SummaryScoresRecord& scores);

  XRPtr<IXRRadioButton> m_central, m_left, m_right;
  SummaryHeaderTexts m_header;
  XRPtr<IXRGrid> m_infoGrids[kScores];
  XRPtr<IXRTextBlock> m_itemTexts[kScores];
  XRPtr<IXRDependencyObject> m_barElements[kScores];
  C_StarBarControl* m_bars[kScores] = {};
  XRPtr<IXRTextBlock> m_itemPercents[kScores];  // scores 1 and 2 only
  DWORD m_moreInfo = 0;
};

class C_TQV_Summary_List : public CTqvControl<C_TQV_Summary_List> {
 public:
  static constexpr ControlRow kRow = kRowTQVSummaryList;
  static constexpr int kRows = 4;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;
  // The list kind shown last by any instance (35, 36, or 0 at start).
  static void GetListKind(DWORD* kind);
  DWORD FirstShown() const { return m_first; }
  DWORD ValidCount() const { return m_count; }

 private:
  using Handler = HRESULT (C_TQV_Summary_List::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  template <DWORD FunctionId>
  HRESULT OnTab(IXRDependencyObject*, XRMouseButtonEventArgs*);
  template <int Row>
  HRESULT OnInfo(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowUp(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnArrowDown(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnCursor(IXRDependencyObject*, XRMouseButtonEventArgs*) { return S_OK; }
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> Delegate(Handler handler);
  void CheckSilently(IXRRadioButton* tab, XRPtr<IXRDelegate<XRMouseButtonEventArgs>>& handler, Handler function);
  void CheckOwnTab();
  void EnableMoreInfo();
  void FillRows();
  void PlaceCursor();
  void AfterArrow();

  XRPtr<IXRImage> m_fake;
  XRPtr<IXRRadioButton> m_central, m_left, m_right;
  XRPtr<IXRDelegate<XRMouseButtonEventArgs>> m_leftHandler, m_rightHandler;
  SummaryHeaderTexts m_header;
  XRPtr<IXRGrid> m_scroller;
  XRPtr<IXRButton> m_arrowUp, m_arrowDown;
  XRPtr<IXRCanvas> m_track;
  XRPtr<IXRButton> m_cursor;
  XRPtr<IXRGrid> m_infoGrids[kRows];
  XRPtr<IXRTextBlock> m_itemTexts[kRows];
  XRPtr<IXRDependencyObject> m_barElements[kRows];
  C_StarBarControl* m_bars[kRows] = {};
  SummaryListItem m_items[kSummaryListItems] = {};
  DWORD m_count = 0;
  DWORD m_first = 0;
  DWORD m_moreInfo = 0;
};

class C_TQV_Summary_MoreInfo : public CTqvControl<C_TQV_Summary_MoreInfo> {
 public:
  static constexpr ControlRow kRow = kRowTQVSummaryMoreInfo;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

 private:
  HRESULT Nothing(IXRDependencyObject*, XRMouseButtonEventArgs*) { return S_OK; }

  XRPtr<IXRImage> m_fake;
  XRPtr<IXRRadioButton> m_central, m_left, m_right;
  XRPtr<IXRTextBlock> m_labels[kMoreInfoRows];
  XRPtr<IXRTextBlock> m_values[kMoreInfoRows];
  XRPtr<IXRGrid> m_scroller;
  XRPtr<IXRButton> m_arrowUp, m_arrowDown;
  XRPtr<IXRCanvas> m_track;
  XRPtr<IXRButton> m_cursor;
  const MoreInfoRow* m_rows = nullptr;
};
