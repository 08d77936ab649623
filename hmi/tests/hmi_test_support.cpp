#include "hmi_test_support.h"

#include <platform/format.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <utility>

namespace hmitest {

namespace {

std::mutex g_mutex;
std::vector<StandInCall> g_standIns;
std::vector<PresenterCall> g_presenters;
std::array<std::atomic<bool>, kControlRowCount> g_creationFails{};
std::array<std::atomic<bool>, kControlRowCount> g_registered{};

struct Size {
  int width;
  int height;
};

// Design sizes in table order.
constexpr Size kDesignSizes[kControlRowCount] = {
    {800, 52},  {800, 56},  {800, 122}, {221, 221}, {209, 195}, {51, 51},   {255, 51},
    {675, 49},  {800, 260}, {800, 260}, {800, 260}, {800, 260}, {800, 382}, {800, 370},
    {800, 260}, {800, 367}, {800, 367}, {800, 367}, {800, 367}, {800, 382},
};

void Record(StandInCall call) {
  call.threadId = GetCurrentThreadId();
  std::lock_guard<std::mutex> guard(g_mutex);
  g_standIns.push_back(std::move(call));
}

std::wstring DottedNamespace(const WCHAR* xmlns) {
  std::wstring name = xmlns;
  const std::wstring prefix = L"clr-namespace:";
  return name.substr(prefix.size());
}

// A grey box of the class's design size, its name in the top left corner
// (the centre stays grey, for the gallery's check).
std::wstring StandInXaml(ControlRow row) {
  const ControlClassRow& entry = ControlClass(row);
  return hu::ms_wformat(
      L"<UserControl xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" "
      L"xmlns:x=\"http://schemas.microsoft.com/winfx/2006/xaml\" x:Class=\"%s.%s\" Width=\"%d\" Height=\"%d\">"
      L"<Border x:Name=\"LayoutRoot\" Background=\"#FF808080\" BorderBrush=\"#FF505050\" BorderThickness=\"2\">"
      L"<TextBlock x:Name=\"ClassName\" Text=\"%s\" FontSize=\"16\" Foreground=\"#FF202020\" "
      L"HorizontalAlignment=\"Left\" VerticalAlignment=\"Top\" Margin=\"8,4,0,0\"/></Border></UserControl>",
      DottedNamespace(entry.xmlns).c_str(), entry.className, kDesignSizes[row].width, kDesignSizes[row].height,
      entry.className);
}

template <ControlRow Row>
class CStandInControl : public CTqvControl<CStandInControl<Row>> {
  using Frame = CTqvControl<CStandInControl<Row>>;

 public:
  static constexpr ControlRow kRow = Row;

  static HRESULT GetXamlSource(XRXamlSource* source) {
    static const std::wstring xaml = StandInXaml(Row);
    if (g_creationFails[Row]) return E_FAIL;
    source->SetString(xaml.c_str());
    return S_OK;
  }

  DWORD SetPresenter(CBasePresenter* presenter) override {
    Record({ControlClass(Row).className, "SetPresenter", 0, presenter, {}, this});
    return Frame::SetPresenter(presenter);
  }
  DWORD OnLoaded(void* argument) override {
    Record({ControlClass(Row).className, "OnLoaded", 0, argument, {}, this});
    return 0;
  }
  DWORD Show(bool visible) override {
    Record({ControlClass(Row).className, "Show", visible ? 1u : 0u, nullptr, {}, this});
    return Frame::Show(visible);
  }
  DWORD DoCommand(UINT code, void* parameter) override {
    std::wstring text;
    if (parameter != nullptr && code >= 45 && code <= 48) text = static_cast<const WCHAR*>(parameter);
    Record({ControlClass(Row).className, "DoCommand", code, parameter, text, this});
    return 0;
  }
};

template <size_t... Rows>
constexpr std::array<HRESULT (*)(), kControlRowCount> MakeRegistrars(std::index_sequence<Rows...>) {
  return {&CStandInControl<static_cast<ControlRow>(Rows)>::Register...};
}
constexpr auto kRegistrars = MakeRegistrars(std::make_index_sequence<kControlRowCount>());

HRESULT RegisterStandIn(ControlRow row) {
  Record({ControlClass(row).className, "Register", 0, nullptr, {}, nullptr});
  // The runtime refuses a class registered twice; the process keeps it.
  if (g_registered[row].exchange(true)) return S_OK;
  const HRESULT hr = kRegistrars[row]();
  if (FAILED(hr)) g_registered[row] = false;
  return hr;
}

}  // namespace

void InstallStandIns() { SetMissingClassRegistrar(&RegisterStandIn); }

std::vector<StandInCall> StandInJournal() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_standIns;
}

void ClearStandInJournal() {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_standIns.clear();
}

std::vector<StandInCall> StandInCalls(const std::string& call, const std::wstring& className) {
  std::vector<StandInCall> found;
  for (const StandInCall& entry : StandInJournal()) {
    if (entry.call == call && (className.empty() || entry.className == className)) found.push_back(entry);
  }
  return found;
}

void SetStandInCreationFails(ControlRow row, bool fails) { g_creationFails[row] = fails; }

HRESULT RegisterFailingClass(ControlRow row) {
  g_creationFails[row] = true;
  return RegisterStandIn(row);
}

void DesignSize(ControlRow row, int* width, int* height) {
  *width = kDesignSizes[row].width;
  *height = kDesignSizes[row].height;
}

// ---- recording presenter ------------------------------------------------------------

namespace {

void Record(const std::string& presenter, const char* call, DWORD id, LPARAM data) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_presenters.push_back({presenter, call, id, data, GetCurrentThreadId()});
}

}  // namespace

RecordingPresenter::~RecordingPresenter() { Record(m_name, "Deleted", 0, 0); }

DWORD RecordingPresenter::Init(HWND facadeWindow) {
  m_hFacadeWindow = facadeWindow;
  Record(m_name, "Init", 0, reinterpret_cast<LPARAM>(facadeWindow));
  return TM_SUCCESS;
}

DWORD RecordingPresenter::HandleMessage(UINT messageId, LPARAM data) {
  Record(m_name, "HandleMessage", messageId, data);
  std::lock_guard<std::mutex> guard(m_mutex);
  auto answer = m_messageAnswers.find(messageId);
  return answer != m_messageAnswers.end() ? answer->second : TM_ERR_GENERIC_ERROR;
}

DWORD RecordingPresenter::HandleFunction(DWORD functionId, void* parameter) {
  Record(m_name, "HandleFunction", functionId, reinterpret_cast<LPARAM>(parameter));
  std::lock_guard<std::mutex> guard(m_mutex);
  auto answer = m_functionAnswers.find(functionId);
  return answer != m_functionAnswers.end() ? answer->second : TM_NOT_MINE;
}

void RecordingPresenter::SetCallback(FxCallback callback) {
  m_pfnCallback = callback;
  Record(m_name, "SetCallback", 0, 0);
}

void RecordingPresenter::AnswerMessage(UINT messageId, DWORD answer) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_messageAnswers[messageId] = answer;
}

void RecordingPresenter::AnswerFunction(DWORD functionId, DWORD answer) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_functionAnswers[functionId] = answer;
}

std::vector<PresenterCall> PresenterJournal() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_presenters;
}

void ClearPresenterJournal() {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_presenters.clear();
}

std::vector<PresenterCall> PresenterCalls(const std::string& call, const std::string& presenter) {
  std::vector<PresenterCall> found;
  for (const PresenterCall& entry : PresenterJournal()) {
    if (entry.call == call && (presenter.empty() || entry.presenter == presenter)) found.push_back(entry);
  }
  return found;
}

// ---- files --------------------------------------------------------------------------

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool InstallConfig(const std::filesystem::path& root) {
  std::string command = "bash '";
  command.append(TQV_INSTALL_CONFIG).append("' '").append(root.string()).append("'");
  return std::system(command.c_str()) == 0;
}

// ---- UI thread ------------------------------------------------------------------------

namespace {

constexpr UINT kRunWork = WM_APP + 0x47;

struct Work {
  const std::function<void()>* work;
  std::promise<void> done;
};

}  // namespace

UiThread::UiThread() {
  std::promise<DWORD> started;
  m_thread = std::thread([&started] {
    MSG message;
    PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
    started.set_value(GetCurrentThreadId());
    while (GetMessage(&message, nullptr, 0, 0)) {
      if (message.hwnd == nullptr && message.message == kRunWork) {
        auto* work = reinterpret_cast<Work*>(message.lParam);
        (*work->work)();
        work->done.set_value();
        continue;
      }
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  });
  m_threadId = started.get_future().get();
}

UiThread::~UiThread() {
  PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
  m_thread.join();
}

void UiThread::Run(const std::function<void()>& work) {
  Work item{&work, {}};
  std::future<void> done = item.done.get_future();
  PostThreadMessage(m_threadId, kRunWork, 0, reinterpret_cast<LPARAM>(&item));
  done.get();
}

std::vector<BYTE> PowerMessage(DWORD type, DWORD flags, size_t size) {
  std::vector<BYTE> message(size, 0);
  const DWORD words[] = {type, flags, 6};
  for (size_t i = 0; i < 12 && i < size; ++i) message[i] = static_cast<BYTE>(words[i / 4] >> (8 * (i % 4)));
  return message;
}

}  // namespace hmitest
