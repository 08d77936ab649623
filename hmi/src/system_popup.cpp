/*
 * Shows a system popup whose element and functions come from a library loaded at run time.
 * OnLoaded binds the library's entries by name and places its element in the layout root, and
 * DoCommand then forwards each command to the entry that fits its code. Presses travel the other
 * way: the static ButtonCallback finds the container through g_current and hands the value to its
 * presenter.
 */
#include <hmi/system_popup.h>

#include <platform/debug.h>
#include <tqv/ids.h>

#include <atomic>

namespace {

constexpr WCHAR kLibraryName[] = L"TrumoSysPop.dll";
constexpr UINT kCmdShowSystemPopup = 41;
constexpr UINT kCmdHideSystemPopup = 42;

// The program creates one container; the latest one made is the current.
std::atomic<C_PopUpAllContainer*> g_current{nullptr};

}  // namespace

C_PopUpAllContainer::C_PopUpAllContainer() { g_current = this; }

C_PopUpAllContainer::~C_PopUpAllContainer() {
  C_PopUpAllContainer* self = this;
  // Clears the pointer only while it still names this object, so destroying an older container
  // leaves a newer one current.
  g_current.compare_exchange_strong(self, nullptr);
}

template <class Entry>
void C_PopUpAllContainer::Bind(Entry& entry, const char* name) {
  entry = reinterpret_cast<Entry>(GetProcAddressA(m_library, name));
  // An entry the library lacks: the others stay usable.
  if (entry == nullptr) DebugBreak();
}

DWORD C_PopUpAllContainer::OnLoaded(void*) {
  m_library = LoadLibraryW(kLibraryName);
  if (m_library != nullptr) {
    Bind(m_getObgect, "GetObgect");
    Bind(m_setCallBack, "SetCallBack");
    Bind(m_doHmiFunc, "DoHMIFunc");
    Bind(m_showSystemPopUp, "ShowSystemPopUp");
    Bind(m_hideSystemPopUp, "HideSystemPopUp");
    if (m_setCallBack != nullptr) m_setCallBack(&C_PopUpAllContainer::ButtonCallback);
  }
  if (m_getObgect == nullptr) return 0;
  IXRUIElement* element = nullptr;
  m_getObgect(&element);
  XRPtr<IXRPanel> layoutRoot;
  Find(L"LayoutRoot", layoutRoot);
  XRPtr<IXRUIElementCollection> children;
  if (element != nullptr && layoutRoot && SUCCEEDED(layoutRoot->GetChildren(&children))) {
    children->Add(element, nullptr);
  }
  // The children keep the element.
  if (element != nullptr) element->Release();
  return 0;
}

DWORD C_PopUpAllContainer::DoCommand(UINT code, void* parameter) {
  switch (code) {
    case kCmdShowSystemPopup:
      if (m_showSystemPopUp != nullptr) m_showSystemPopUp(code, parameter);
      break;
    case kCmdHideSystemPopup:
      if (m_hideSystemPopUp != nullptr) m_hideSystemPopUp(code, parameter);
      break;
    default:
      // Codes other than 41 and 42 go on unchanged to the general entry; 43, for example, reaches
      // DoHMIFunc as 43.
      if (m_doHmiFunc != nullptr) m_doHmiFunc(code, parameter);
      break;
  }
  return 0;
}

int C_PopUpAllContainer::ButtonCallback(DWORD value) {
  C_PopUpAllContainer* container = g_current.load();
  CBasePresenter* presenter = container != nullptr ? container->Presenter() : nullptr;
  // Without a container or a presenter the press is dropped and the library still gets 0.
  if (presenter == nullptr) return 0;
  DWORD pressed = value;
  if (presenter->HandleFunction(FX_HMI_SYSPOPUP_BUTTON, &pressed) != TM_SUCCESS) DebugBreak();
  return 0;
}
