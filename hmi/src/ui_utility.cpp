/*
 * Starts the XAML shell and switches its views and popups, as one shared object. InitXaml has to
 * come first because it sets the root element; SetupShell then binds the fixed parts by name and
 * opens view 1. Views and popups are created on first use through m_viewHelper and kept here for
 * later calls, together with the current view and popup layer. Opening, closing and hiding popups
 * runs under one critical section, which callers can also take through Lock and TryLock. The
 * presenters must be set before controls are bound or created, since each control is handed one at
 * that point.
 */
#include <hmi/ui_utility.h>

#include <platform/format.h>
#include <platform/sysinfo.h>

#include <memory>

#include "hmi_texts.h"

namespace {

constexpr size_t kPathChars = 260;
constexpr int kTryLockAttempts = 3;
constexpr DWORD kTryLockPauseMs = 50;

struct LanguageSuffix {
  LANGID language;
  const WCHAR* suffix;
};

constexpr LanguageSuffix kLanguageSuffixes[] = {
    {1031, L"_DE_DE"}, {1034, L"_ES_ES"}, {1036, L"_FR_FR"}, {1040, L"_IT_IT"}, {1043, L"_NL_NL"},
    {1045, L"_PL_PL"}, {1046, L"_PT_BR"}, {2057, L"_EN_UK"}, {2070, L"_PT_PT"},
};

// Matches the full language id, not just the primary language: 1031 gives _DE_DE, while Austrian
// German, 3079, is not in the table and gets the English suffix.
const WCHAR* SuffixOf(LANGID language) {
  for (const LanguageSuffix& entry : kLanguageSuffixes) {
    if (entry.language == language) return entry.suffix;
  }
  return hmi_text::kEnglishSuffix;
}

bool FileExists(const WCHAR* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Writes the document path of `suffix` into the 260-character buffer.
void LanguagePath(WCHAR* buffer, const WCHAR* suffix) {
  // A format that fails, for instance because the path does not fit, leaves an empty path instead
  // of a cut-off one, so the file check fails rather than testing some other name.
  if (FAILED(StringCchPrintfW(buffer, kPathChars, hmi_text::kLanguageFileFormat, suffix))) buffer[0] = L'\0';
}

}  // namespace

C_UiUtility::C_UiUtility() { InitializeCriticalSection(&m_lock); }

C_UiUtility::~C_UiUtility() { DeleteCriticalSection(&m_lock); }

// The object is built on the first call, so the critical section exists before a caller can lock
// it.
C_UiUtility& C_UiUtility::Instance() {
  static C_UiUtility instance;
  return instance;
}

// The buffer must hold 260 characters. If the user's language has no file, the English path
// replaces it, and it stays in the buffer even when ERROR_FILE_NOT_FOUND is returned.
DWORD C_UiUtility::GetLanguageFile(WCHAR* buffer) {
  LanguagePath(buffer, SuffixOf(GetUserDefaultLangID()));
  if (FileExists(buffer)) return 0;
  LanguagePath(buffer, hmi_text::kEnglishSuffix);
  return FileExists(buffer) ? 0 : ERROR_FILE_NOT_FOUND;
}

DWORD C_UiUtility::RegisterUserControls() {
  const MissingClassRegistrar missing = GetMissingClassRegistrar();
  for (size_t row = 0; row < kControlRowCount; ++row) {
    const ControlClassRow& entry = ControlClass(static_cast<ControlRow>(row));
    HRESULT hr = S_OK;
    // A row's own Register goes first and the fallback registrar serves rows without one. With
    // neither, hr stays S_OK and the row is passed over; a failure does not stop the rows after
    // it.
    if (entry.Register != nullptr) {
      hr = entry.Register();
    } else if (missing != nullptr) {
      hr = missing(static_cast<ControlRow>(row));
    }
    // A class that cannot be registered does not match the program's XAML.
    if (FAILED(hr)) DebugBreak();
  }
  return 0;
}

DWORD C_UiUtility::InitXaml(const WCHAR* languagePath) {
  m_manager.Initialize();
  // The classes have to be known before the resources and the main page are loaded, because the
  // XAML creates controls of these classes by name.
  RegisterUserControls();
  HRESULT hr = m_manager.LoadResourcesFromFile(languagePath);
  if (SUCCEEDED(hr)) {
    hr = m_manager.CreateHost(hmi_text::kMainPageResource);
    if (SUCCEEDED(hr)) {
      // The root exists only once the host has been created; the lookups by name in this class and
      // in the view helper start from it.
      m_root = m_manager.GetRoot();
      hr = m_manager.ShowHost();
    }
  }
  // Without its resources or main page the program cannot show anything.
  if (FAILED(hr)) DebugBreak();
  return 0;
}

// Answers an empty pointer if the root or the named element is missing, so callers must test it
// before use. OnLoaded runs before SetPresenter, as it does for views and popups, so a control
// cannot count on its presenter inside OnLoaded.
XRPtr<ITqvControl> C_UiUtility::BindFixedPart(const WCHAR* name) {
  XRPtr<ITqvControl> control;
  if (m_root == nullptr || FAILED(m_root->FindName<ITqvControl>(name, &control)) || !control) {
    DebugBreak();
    return control;
  }
  control->OnLoaded(nullptr);
  control->SetPresenter(m_pHmiPresenter);
  return control;
}

DWORD C_UiUtility::SetupShell() {
  m_mainCommand = BindFixedPart(hmi_text::kMainCommandName);
  if (m_root == nullptr || FAILED(m_root->FindName<IXRPanel>(hmi_text::kViewContainer, &m_viewArea1))) DebugBreak();
  m_topBar = BindFixedPart(hmi_text::kTopBarName);
  m_bottomBar = BindFixedPart(hmi_text::kBottomBarName);
  if (m_bottomBar) m_bottomBar->DoCommand(VIEW_CMD_BOTTOMBAR_START, nullptr);
  ShowView(1, true);
  return 0;
}

void C_UiUtility::Lock() { EnterCriticalSection(&m_lock); }

void C_UiUtility::Unlock() { LeaveCriticalSection(&m_lock); }

// Answers 1 with the lock held, which the caller must give back through Unlock, or 0 without it.
// Each failed try sleeps 50 ms, so three failures take about 150 ms.
int C_UiUtility::TryLock() {
  for (int attempt = 0; attempt < kTryLockAttempts; ++attempt) {
    if (TryEnterCriticalSection(&m_lock)) return 1;
    Sleep(kTryLockPauseMs);
  }
  return 0;
}

// Returns a reference so that a new control can be stored right in its slot. An id outside the
// array throws here, while Control answers null for it.
XRPtr<ITqvControl>& C_UiUtility::Slot(DWORD viewOrLayer) {
  if (viewOrLayer == kPopupLayerDrivingStyle) return m_drivingStylePopup;
  if (viewOrLayer == kPopupLayerSystem) return m_systemPopup;
  return m_views.at(viewOrLayer);
}

ITqvControl* C_UiUtility::Control(DWORD viewOrLayer) const {
  if (viewOrLayer == kPopupLayerDrivingStyle) return m_drivingStylePopup.Get();
  if (viewOrLayer == kPopupLayerSystem) return m_systemPopup.Get();
  return viewOrLayer <= kLastViewId ? m_views[viewOrLayer].Get() : nullptr;
}

DWORD C_UiUtility::ShowView(DWORD viewId, bool show) {
  m_currentView = viewId;
  // An id outside the range resets the current view to 0 and leaves what is on screen as it is.
  if (viewId == kNoViewId || viewId < kFirstViewId || viewId > kLastViewId) {
    m_currentView = 0;
    return 0;
  }
  // Ids 11 to 14, 16 and 17 belong to the second area. 15 lies between them but goes to the first,
  // like 1 to 10.
  const DWORD area = (viewId >= 11 && viewId <= 14) || viewId == 16 || viewId == 17 ? kViewArea2 : kViewArea1;
  XRPtr<ITqvControl>& view = Slot(viewId);
  if (!view) {
    // A view that cannot be created stays absent; the next call tries again.
    if (FAILED(m_viewHelper.CreateView(viewId, m_root, std::addressof(view), false, area)) || !view) return 0;
    view->SetPresenter(m_pHmiPresenter);
  }
  if (show) {
    m_viewHelper.ShowView(m_root, view, area);
    // Remembers the last view shown from each group: showing 3 and then 6 leaves 3 in m_levelA and
    // 6 in m_levelB, and showing 9 changes neither.
    if (viewId <= 4) m_levelA = viewId;
    if (viewId >= 5 && viewId <= 8) m_levelB = viewId;
  }
  return 0;
}

DWORD C_UiUtility::OpenPopUp(DWORD layer, void* parameter) {
  Lock();
  DWORD answer = TM_SUCCESS;
  try {
    if (layer == kPopupLayerDrivingStyle) {
      if (!m_drivingStylePopup) {
        m_viewHelper.CreatePopup(layer, m_root, std::addressof(m_drivingStylePopup));
        if (m_drivingStylePopup) m_drivingStylePopup->SetPresenter(m_pHmiPresenter);
      }
      if (m_currentPopupLayer == kPopupLayerSystem) {
        // A system popup of the head unit stays in front.
        answer = TM_ERR_SYSPOPUP_IN_FRONT;
      } else if (m_currentPopupLayer = kPopupLayerDrivingStyle; !m_drivingStylePopup) {
        answer = TM_ERR_POPUP_CONTROL_MISSING;
      } else {
        m_viewHelper.ShowPopup(m_root, m_drivingStylePopup);
        m_drivingStylePopup->DoCommand(VIEW_CMD_POPUP_OPEN, parameter);
      }
    } else if (layer == kPopupLayerSystem) {
      // From here on a driving style popup is refused with TM_ERR_SYSPOPUP_IN_FRONT, until
      // ClosePopUp is called for the system layer.
      m_currentPopupLayer = kPopupLayerSystem;
      if (!m_systemPopup) {
        m_viewHelper.CreatePopup(layer, m_root, std::addressof(m_systemPopup));
        // This layer gets the interface presenter, whereas views and the driving style popup get
        // the HMI presenter.
        if (m_systemPopup) m_systemPopup->SetPresenter(m_pInterfacePresenter);
      }
      if (!m_systemPopup) {
        answer = TM_ERR_POPUP_CONTROL_MISSING;
      } else {
        m_viewHelper.ShowPopup(m_root, m_systemPopup);
        m_systemPopup->DoCommand(VIEW_CMD_POPUP_OPEN, parameter);
      }
    } else {
      DebugBreak();
    }
    // Posted rather than sent, so the call does not wait for the window to paint while the lock is
    // held.
    PostMessage(C_HMIManager::HostWindow(), WM_PAINT, 0, 0);
  } catch (...) {
    // No guard object releases the lock, so each way out of the method must unlock exactly once; a
    // new early return needs its own Unlock.
    Unlock();
    OutputDebugStringW(hmi_text::kOpenPopUpException);
    return answer;
  }
  Unlock();
  return answer;
}

DWORD C_UiUtility::ClosePopUp(DWORD layer, void* parameter) {
  Lock();
  // Control also answers views for low ids, so the layer test keeps a view from receiving the
  // popup's close command.
  if (ITqvControl* popup = Control(layer); popup != nullptr && (layer == kPopupLayerDrivingStyle || layer == kPopupLayerSystem)) {
    popup->DoCommand(VIEW_CMD_POPUP_CLOSE, parameter);
  }
  // Only the current layer is cleared: closing the driving style popup while the system layer is
  // current leaves the system layer in front.
  if (m_currentPopupLayer == layer) m_currentPopupLayer = kPopupLayerNone;
  Unlock();
  return TM_SUCCESS;
}

DWORD C_UiUtility::HidePopUp(DWORD layer) {
  Lock();
  try {
    if (layer == kPopupLayerDrivingStyle || layer == kPopupLayerSystem) {
      // Hides the control only. m_currentPopupLayer stays as it is, since ClosePopUp is what gives
      // the layer up.
      if (ITqvControl* popup = Control(layer)) popup->Show(false);
    }
  } catch (...) {
    Unlock();
    OutputDebugStringW(hmi_text::kHidePopUpException);
    return TM_SUCCESS;
  }
  Unlock();
  return TM_SUCCESS;
}

DWORD C_UiUtility::SetPopUpTitleAndText(const WCHAR* title, const WCHAR* text) {
  // Both strings are checked before either is sent, so a null text cannot leave a new title above
  // an old text.
  if (title == nullptr || text == nullptr) return TM_ERR_MISSING_ARGUMENT;
  if (m_drivingStylePopup) {
    m_drivingStylePopup->DoCommand(VIEW_CMD_POPUP_TITLE, const_cast<WCHAR*>(title));
    m_drivingStylePopup->DoCommand(VIEW_CMD_POPUP_TEXT, const_cast<WCHAR*>(text));
  }
  return TM_SUCCESS;
}

DWORD C_UiUtility::SetPopUpValues(const WCHAR* firstValue, const WCHAR* secondValue) {
  if (firstValue == nullptr || secondValue == nullptr) return TM_ERR_MISSING_ARGUMENT;
  // With no popup created yet the values are dropped and the answer is still TM_SUCCESS; they are
  // not kept for a later popup.
  if (m_drivingStylePopup) {
    m_drivingStylePopup->DoCommand(VIEW_CMD_POPUP_VALUE_1, const_cast<WCHAR*>(firstValue));
    m_drivingStylePopup->DoCommand(VIEW_CMD_POPUP_VALUE_2, const_cast<WCHAR*>(secondValue));
  }
  return TM_SUCCESS;
}

void C_UiUtility::FillPopUpText(HmiPopupTextRequest* request) {
  // Without a popup nothing is sent and the request stays as the caller filled it.
  if (request != nullptr && m_drivingStylePopup) m_drivingStylePopup->DoCommand(VIEW_CMD_POPUP_FILL_TEXT, request);
}
