// The mission summary pages: the main page (view 11, header and four star
// ratings), the list page (views 13 and 14, the preventive-driving and the
// gear-shifting items, four rows at a time) and the more-information page
// (view 12, five figures), with the records the presenter sends them. The
// three tabs of each page raise the presenter's functions; the list and
// more-information pages are driven by view commands. UI thread.
#pragma once

#include <hmi/control_frame.h>
#include <hmi/star_controls.h>
#include <hmi/summary_records.h>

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
