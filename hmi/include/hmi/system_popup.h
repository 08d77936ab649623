// PopUpAllContainer: the popup layer of the head unit's own system popups.
// It loads the head unit's popup library TrumoSysPop by name, places the
// library's popup element in its layout, forwards the HMI's show (41),
// hide (42) and other commands to the library, and turns a press on a
// popup button into FX_HMI_SYSPOPUP_BUTTON for its presenter (the
// interface presenter). Without the library the container stays empty and
// every command does nothing.
//
// Threads: OnLoaded and DoCommand on the UI thread; the library's callback
// on whatever thread the library calls it, where it only calls the
// presenter.
#pragma once

#include <hmi/control_frame.h>
#include <trumosyspop/trumosyspop.h>

class C_PopUpAllContainer : public CTqvControl<C_PopUpAllContainer> {
 public:
  static constexpr ControlRow kRow = kRowPopUpAllContainer;

  C_PopUpAllContainer();
  DWORD OnLoaded(void* argument) override;
  DWORD DoCommand(UINT code, void* parameter) override;

  // The library's button callback: function 256 on the current container's
  // presenter with the pressed value; answers 0 to the library.
  static int ButtonCallback(DWORD value);

 protected:
  ~C_PopUpAllContainer() override;

 private:
  template <class Entry>
  void Bind(Entry& entry, const char* name);

  PFN_DoHMIFunc m_doHmiFunc = nullptr;
  PFN_ShowSystemPopUp m_showSystemPopUp = nullptr;
  PFN_HideSystemPopUp m_hideSystemPopUp = nullptr;
  PFN_GetObgect m_getObgect = nullptr;
  PFN_SetCallBack m_setCallBack = nullptr;
  HMODULE m_library = nullptr;  // never freed: the library's element lives in the page
};
