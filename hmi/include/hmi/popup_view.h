// TQV_PopUp: the full-size popup of the driving-style pages. Twenty
// prepared panels, one per kind of message (driving-event feedback, the two
// YES/NO questions, the summary note, archive and restart notes), at most
// one visible; and the short instrument-cluster texts of the same driving
// events, which the popup-notification module fetches with command 54.
// Runs on the UI thread.
#pragma once

#include <hmi/control_frame.h>

#include <string>

struct HmiPopupTextRequest;

// Panel indexes (the popup kinds of C_UiUtility and the presenter).
inline constexpr DWORD kPopupPanelCount = 20;
inline constexpr DWORD kPopupPanelResetQuestion = 12;
inline constexpr DWORD kPopupPanelFactoryQuestion = 13;
inline constexpr DWORD kPopupPanelSummary = 14;
inline constexpr size_t kIcTextSlots = 13;

// View commands of the popup view beyond those of C_UiUtility.
inline constexpr UINT kCmdPopupDownshiftText = 43;  // parameter: the 32-bit value of the text
inline constexpr UINT kCmdPopupUpshiftText = 44;

// A text of the language document with one count in it: the first "%d"
// becomes the value in decimal, "%%" becomes "%", everything else stays as
// written (the text is never used as a printf format).
std::wstring FormatCountText(const std::wstring& text, LONG value);

class C_TQV_PopUp : public CTqvControl<C_TQV_PopUp> {
 public:
  static constexpr ControlRow kRow = kRowTQVPopUp;
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

  // The panel shown, or -1.
  LONG CurrentPanel() const { return m_current; }

 private:
  struct PendingCommand {
    UINT code = 0;
    DWORD value = 0;
    std::wstring text;
  };

  void Update();
  void ShowPanel(DWORD index);
  void HidePanel(DWORD index);
  void FillText(HmiPopupTextRequest* request) const;
  void Raise(DWORD functionId);
  void AttachClick(IXRButtonBase* button, HRESULT (C_TQV_PopUp::*handler)(IXRDependencyObject*, XRMouseButtonEventArgs*));
  HRESULT OnResetYes(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnResetNo(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnFactoryYes(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnFactoryNo(IXRDependencyObject*, XRMouseButtonEventArgs*);
  HRESULT OnTouch(IXRDependencyObject*, XRMouseButtonEventArgs*);

  XRPtr<IXRGrid> m_panels[kPopupPanelCount];
  XRPtr<IXRTextBlock> m_question;
  XRPtr<IXRTextBlock> m_resetKm;
  XRPtr<IXRTextBlock> m_resetVelocityKm;
  XRPtr<IXRTextBlock> m_summaryTitle;
  XRPtr<IXRTextBlock> m_summaryContent;
  XRPtr<IXRButton> m_resetYes;
  XRPtr<IXRButton> m_resetNo;
  XRPtr<IXRButton> m_factoryYes;
  XRPtr<IXRButton> m_factoryNo;
  XRPtr<IXRUIElement> m_touchMe;
  XRPtr<IXRTextBlock> m_icBlocks[kIcTextSlots];
  std::wstring m_icTexts[kIcTextSlots];
  LONG m_current = -1;
  PendingCommand m_pending;
};
