// The fixed parts of the main page around the views: the main command bar
// (the five page buttons), the bottom bar (BACK, NAV) and the top bar that
// mirrors the head unit's status. C_UiUtility finds each in the main page,
// loads it and gives it the HMI presenter; the presenters command them.
// Everything runs on the UI thread.
#pragma once

#include <hmi/control_frame.h>

// View commands of the bars.
inline constexpr UINT kCmdBottomBarFirstLevel = 38;  // nothing changes
inline constexpr UINT kCmdBottomBarDeeper = 39;      // the BACK labels at full opacity
inline constexpr UINT kCmdBottomBarNavigation = 40;  // parameter: the navigation-available flag
inline constexpr UINT kCmdMainCommandVkr = 49;       // parameter: 1 disables the driver-attention button
inline constexpr UINT kCmdMainCommandReset = 50;     // parameter: 1 disables the reset button
inline constexpr UINT kCmdTopBarState = 52;          // parameter: the head unit's TopBarInfo

class C_MainCommand : public CTqvControl<C_MainCommand> {
 public:
  static constexpr ControlRow kRow = kRowMainCommand;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

 private:
  using Handler = HRESULT (C_MainCommand::*)(IXRDependencyObject*, XRMouseButtonEventArgs*);
  template <class Element>
  void Attach(Element* element, HRESULT (Element::*add)(IXRDelegate<XRMouseButtonEventArgs>*), Handler handler);
  void Raise(DWORD functionId);
  HRESULT OnScoreAChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnScoreBChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnScoreBUnchecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnResetClick(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnVkrChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnSettingsChecked(IXRDependencyObject*, XRMouseButtonEventArgs*);

  XRPtr<IXRGrid> m_calculating;
  XRPtr<IXRRadioButton> m_scoreA;
  XRPtr<IXRRadioButton> m_scoreB;
  XRPtr<IXRButton> m_reset;
  XRPtr<IXRRadioButton> m_vkr;
  XRPtr<IXRRadioButton> m_settings;
};

class C_BottomBar : public CTqvControl<C_BottomBar> {
 public:
  static constexpr ControlRow kRow = kRowBottomBar;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

 private:
  XRPtr<IXRGrid> m_layoutRoot;
  XRPtr<IXRPanel> m_footer;
  XRPtr<IXRButton> m_back;
  XRPtr<IXRGrid> m_gridBack;
  XRPtr<IXRTextBlock> m_backShadow;
  XRPtr<IXRTextBlock> m_backText;
  XRPtr<IXRButton> m_nav;
  XRPtr<IXRGrid> m_gridNav;
  XRPtr<IXRTextBlock> m_navShadow;
  XRPtr<IXRTextBlock> m_navText;
  XRPtr<IXRGrid> m_taskManager;
  XRPtr<IXRRectangle> m_backTask;
  XRPtr<IXRRectangle> m_memory;
  XRPtr<IXRRectangle> m_processor;
  XRPtr<IXRRectangle> m_processorMedium;
};

struct TopBarInfo;

class C_TopBar : public CTqvControl<C_TopBar> {
 public:
  static constexpr ControlRow kRow = kRowTopBar;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

 private:
  void Apply(const TopBarInfo& record);

  XRPtr<IXRTextBlock> m_title;
  XRPtr<IXRTextBlock> m_titleShadow;
  XRPtr<IXRGrid> m_alarm;
  XRPtr<IXRGrid> m_gsmSignal;
  XRPtr<IXRGrid> m_bluetooth;
  XRPtr<IXRGrid> m_sms;
  XRPtr<IXRGrid> m_missed;
  XRPtr<IXRGrid> m_call;
  XRPtr<IXRGrid> m_mute;
  XRPtr<IXRGrid> m_allSms;
  XRPtr<IXRGrid> m_smsFleet;
  XRPtr<IXRRectangle> m_level1;
  XRPtr<IXRRectangle> m_level2;
  XRPtr<IXRRectangle> m_level3;
  XRPtr<IXRTextBlock> m_time;
  XRPtr<IXRTextBlock> m_timeShadow;
  XRPtr<IXRTextBlock> m_temperature;
  XRPtr<IXRTextBlock> m_temperatureShadow;
};
