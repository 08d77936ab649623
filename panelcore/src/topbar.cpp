/*
 * Drives the status bar at the top of the screen by element name: texts, icons and signal bars.
 * initControl has to succeed first, since it attaches the root and loads the fixed pictures; the
 * setters then only change texts, visibility or single images. Most of the work is passed to the
 * helpers of BaseUI.
 */
#include <panelcore/topbar.h>

namespace MMI {

namespace {

// The icons and the pictures initControl loads into them.
struct IconImage {
  const wchar_t* element;
  const wchar_t* file;
};

// The file names start with a backslash because they are appended to a folder.
constexpr IconImage kIconImages[] = {
    {L"iconNewMessage", L"\\iconMessageNew.png"}, {L"iconAudio", L"\\audio_Off.png"},
    {L"iconCall", L"\\_missedCall.png"},          {L"iconSms", L"\\sms.png"},
    {L"iconBluetooth", L"\\blueTooth.png"},       {L"iconSignalAntenna", L"\\signalStrength.png"},
    {L"iconAlarm", L"\\alarm.png"},               {L"topBackGround", L"\\topBackGround.png"},
};

// The signal bars: element, picture when full, picture when empty.
struct SignalBar {
  const wchar_t* element;
  const wchar_t* full;
  const wchar_t* empty;
};

constexpr SignalBar kSignalBars[] = {
    {L"iconSignal1", L"\\signalStrength1Fleg.png", L"\\signalStrength1NoFleg.png"},
    {L"iconSignal2", L"\\signalStrength2Fleg.png", L"\\signalStrength2NoFleg.png"},
    {L"iconSignal3", L"\\signalStrength3Fleg.png", L"\\signalStrength3NoFleg.png"},
};

constexpr wchar_t kSignalAntenna[] = L"iconSignalAntenna";

}  // namespace

HRESULT Topbar::RegisterUserControl(HINSTANCE module) { return RegisterControlClass(module); }

Topbar::Topbar() : BaseUI(L"Topbar") {}

Topbar::~Topbar() = default;

IXRFrameworkElement* Topbar::GetRoot() { return root; }

HRESULT Topbar::initControl(ITopbar* control) {
  HRESULT hr = AttachRoot(control, application, root);
  if (FAILED(hr)) return hr;
  // The result of each load is dropped, so one picture that fails does not stop the control from
  // starting.
  for (const IconImage& icon : kIconImages) setBitmap(icon.file, icon.element, L"");
  return S_OK;
}

HRESULT Topbar::setDateTime(std::wstring text) { return setTextBlockText(L"lblDateTime", text); }

HRESULT Topbar::setAppName(std::wstring text) {
  setTextBlockText(L"lblApp", text);
  // The shadow is a second text block with the same words; changing only one would show two
  // different names.
  setTextBlockText(L"lblAppShadow", text);
  return S_OK;
}

// Takes hide, the opposite sense of the show flag in the setters for calls, SMS and alarm.
HRESULT Topbar::setNewMessage(bool hide) { return setInvisible(L"iconNewMessage", hide); }

HRESULT Topbar::setMMIIcon(int index, std::wstring file) {
  // Keeps the name built below to iconMMI1 or iconMMI2.
  if (index != 1 && index != 2) return E_FAIL;
  const std::wstring element = L"iconMMI" + std::to_wstring(index);
  if (file.empty()) return setInvisible(element, false);
  return setBitmap(file, element, L"");
}

HRESULT Topbar::showOrCollapse(const wchar_t* icon, bool show, bool collapse) {
  // The two helpers take opposite flags: setVisibility wants true to show, setInvisible wants true
  // to hide, hence the negation.
  return collapse ? setVisibility(icon, show) : setInvisible(icon, !show);
}

HRESULT Topbar::setAudio(bool show, bool collapse) { return showOrCollapse(L"iconAudio", show, collapse); }

HRESULT Topbar::setCall(bool show) { return setInvisible(L"iconCall", !show); }

HRESULT Topbar::setSms(bool show) { return setInvisible(L"iconSms", !show); }

HRESULT Topbar::setBluetooth(bool show, bool collapse) { return showOrCollapse(L"iconBluetooth", show, collapse); }

HRESULT Topbar::setAlarm(bool show) { return setInvisible(L"iconAlarm", !show); }

// A negative level hides the antenna and its bars. Otherwise bar k + 1 is full from level k + 1
// on: 0 leaves all three empty, 2 fills the first two, and 3 or more fills them all.
HRESULT Topbar::setSignal(int level) {
  const bool shown = level >= 0;
  setVisibility(kSignalAntenna, shown);
  for (const SignalBar& bar : kSignalBars) setVisibility(bar.element, shown);
  if (!shown) return S_OK;
  for (int k = 0; k < 3; ++k) {
    const SignalBar& bar = kSignalBars[k];
    setBitmap(level >= k + 1 ? bar.full : bar.empty, bar.element, L"");
  }
  return S_OK;
}

HRESULT Topbar::setTemperature(std::wstring text) { return setTextBlockText(L"lblTemperature", text); }

}  // namespace MMI
