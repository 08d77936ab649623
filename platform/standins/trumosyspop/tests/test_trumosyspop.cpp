// The head unit's system-popup library stand-in, black box: loaded by name
// into a program with a XAML application, as the HMI's container loads it;
// observed through the element it hands out, its journal and its callback.
#include <trumosyspop/trumosyspop.h>

#include "journal_test_support.h"

#include <platform/sim.h>
#include <platform/testing.h>
#include <xaml/xr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// The library stays loaded for the life of the test program, as it does in
// the programs that bind it.
HMODULE Library() {
  // The static runs LoadLibraryW on the first call only; later calls and later tests share the one
  // handle, and with it whatever state the library has kept.
  static HMODULE library = LoadLibraryW(L"TrumoSysPop.dll");
  return library;
}

// Entry is one of the header's PFN_ types. The cast itself checks nothing; the static_asserts at
// the end of trumosyspop.cpp tie each export to its type.
template <class Entry>
Entry Bind(const char* name) {
  auto entry = reinterpret_cast<Entry>(GetProcAddressA(Library(), name));
  EXPECT_NE(entry, nullptr) << name;
  return entry;
}

SystemPopupRecord Record(uint32_t popup, uint32_t value, const std::u16string& text) {
  // Zeroing the record first terminates a shorter text: "Low tyre pressure" fills 17 characters
  // and text[17] stays 0. A text of 64 characters fills the array and leaves no terminator.
  SystemPopupRecord record{};
  record.popup = popup;
  record.value = value;
  text.copy(record.text, std::size(record.text));
  return record;
}

std::wstring Property(IXRDependencyObject* object, const WCHAR* property) {
  BSTR value = nullptr;
  if (FAILED(object->GetPropertyValue(property, &value))) return L"<none>";
  std::wstring text = value;
  SysFreeString(value);
  return text;
}

XRVisibility Visibility(IXRUIElement* element) {
  // Starting from Visible means a failed query cannot pass for Collapsed.
  XRVisibility visibility = XRVisibility_Visible;
  element->GetVisibility(&visibility);
  return visibility;
}

// Each test gets its own device root, so its journal starts empty. The library's callback, window
// and element are not reset between tests.
class TrumoSysPop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime has to be up before GetObgect, which parses the popup through the process's XAML
    // application.
    ASSERT_TRUE(XamlRuntimeInitialize());
    ASSERT_NE(Library(), nullptr) << "libTrumoSysPop.so not found beside the tests";
  }
  void TearDown() override { XamlRuntimeUninitialize(); }

  std::vector<std::string> Journal() const { return hu::test::JournalCalls(root_ / ".sim/trumosyspop/calls.log"); }

  hu::TempDeviceRoot root_;
};

TEST_F(TrumoSysPop, TheElementShowsAndHidesTheRecordsText) {
  IXRUIElement* element = nullptr;
  ASSERT_EQ(Bind<PFN_GetObgect>("GetObgect")(&element), 0);
  ASSERT_NE(element, nullptr);
  // A second call hands out a new element, which the library drives from then on.
  IXRUIElement* earlier = element;
  ASSERT_EQ(Bind<PFN_GetObgect>("GetObgect")(&element), 0);
  // The test still holds its reference to the earlier element, although the library dropped its
  // own in the second call. The old object is therefore alive and its address cannot be reused,
  // which makes this comparison meaningful.
  ASSERT_NE(element, earlier);

  EXPECT_EQ(Property(element, L"Name"), L"SysPopRoot");
  EXPECT_EQ(Visibility(element), XRVisibility_Collapsed);
  IXRTextBlock* text = nullptr;
  // FindName adds a reference to the text block, released at the end of the test.
  ASSERT_EQ(element->FindName(L"SysPopText", &text), S_OK);

  SystemPopupRecord record = Record(7, 3, u"Low tyre pressure");
  EXPECT_EQ(Bind<PFN_ShowSystemPopUp>("ShowSystemPopUp")(SYSPOP_CMD_SHOW, &record), 0);
  EXPECT_EQ(Visibility(element), XRVisibility_Visible);
  EXPECT_EQ(Property(text, L"Text"), L"Low tyre pressure");

  // Sixty-four characters without a terminator are read as sixty-four.
  SystemPopupRecord full = Record(8, 0, std::u16string(64, u'x'));
  EXPECT_EQ(Bind<PFN_ShowSystemPopUp>("ShowSystemPopUp")(SYSPOP_CMD_SHOW, &full), 0);
  EXPECT_EQ(Property(text, L"Text"), std::wstring(64, L'x'));

  // Hiding passes record 7 while record 8 is on show: the library journals the number but does not
  // compare it with the popup shown.
  EXPECT_EQ(Bind<PFN_HideSystemPopUp>("HideSystemPopUp")(SYSPOP_CMD_HIDE, &record), 0);
  EXPECT_EQ(Visibility(element), XRVisibility_Collapsed);
  // -1: the layer shown and hidden as it stands.
  void* const layer = reinterpret_cast<void*>(-1);
  EXPECT_EQ(Bind<PFN_ShowSystemPopUp>("ShowSystemPopUp")(SYSPOP_CMD_SHOW, layer), 0);
  EXPECT_EQ(Visibility(element), XRVisibility_Visible);
  // Only a record changes the text, so the one from record 8 is still there.
  EXPECT_EQ(Property(text, L"Text"), std::wstring(64, L'x'));
  EXPECT_EQ(Bind<PFN_HideSystemPopUp>("HideSystemPopUp")(SYSPOP_CMD_HIDE, layer), 0);
  EXPECT_EQ(Visibility(element), XRVisibility_Collapsed);
  // A null parameter is refused before the element is touched, so it stays collapsed.
  EXPECT_EQ(Bind<PFN_ShowSystemPopUp>("ShowSystemPopUp")(SYSPOP_CMD_SHOW, nullptr), -1);
  EXPECT_EQ(Visibility(element), XRVisibility_Collapsed);
  EXPECT_EQ(Visibility(earlier), XRVisibility_Collapsed) << "the earlier element is left alone";
  text->Release();
  element->Release();
  earlier->Release();

  // Refused calls are journalled too, in call order. A show line carries the popup's number and
  // text, a hide line the number alone; the record's value 3 appears in neither.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "GetObgect out -> 0",
                           "GetObgect out -> 0",
                           "ShowSystemPopUp 41 7 \"Low tyre pressure\" -> 0",
                           "ShowSystemPopUp 41 8 \"" + std::string(64, 'x') + "\" -> 0",
                           "HideSystemPopUp 42 7 -> 0",
                           "ShowSystemPopUp 41 -1 -> 0",
                           "HideSystemPopUp 42 -1 -> 0",
                           "ShowSystemPopUp 41 null -> -1",
                       }));
}

TEST_F(TrumoSysPop, JournalsTheEntriesThatOnlyAnswer) {
  // Serves only as a non-null address: the journal writes "ptr" or "null" for pointers, which
  // keeps the expected lines the same from run to run.
  int client = 0;
  EXPECT_EQ(Bind<PFN_DoHMIFunc>("DoHMIFunc")(7, &client), 0);
  EXPECT_EQ(Bind<PFN_ShowPopUpManaged>("ShowPopUpManaged")(12), 0);
  EXPECT_EQ(Bind<PFN_HidePopUpManaged>("HidePopUpManaged")(13), 0);
  EXPECT_EQ(Bind<PFN_SetTruCommClient>("SetTruCommClient")(&client, 83), 0);
  EXPECT_EQ(Bind<PFN_AttachPopUpContainer>("AttachPopUpContainer")(nullptr), 0);
  EXPECT_EQ(Bind<PFN_SetOpacity>("SetOpacity")(80), 0);
  // Without a place to store the element the call answers -1 before it makes a window or an
  // element.
  EXPECT_EQ(Bind<PFN_GetObgect>("GetObgect")(nullptr), -1);
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "DoHMIFunc 7 ptr -> 0",
                           "ShowPopUpManaged 12 -> 0",
                           "HidePopUpManaged 13 -> 0",
                           "SetTruCommClient ptr 83 -> 0",
                           "AttachPopUpContainer null -> 0",
                           "SetOpacity 80 -> 0",
                           "GetObgect null -> -1",
                       }));
}

// The thread that took the element serves the button presses; the control
// thread (here the test's own) only posts them.
std::atomic<DWORD> g_pressed{0};
std::atomic<DWORD> g_pressThread{0};
// Stores the thread before the value, so a reader that sees a non-zero g_pressed also finds the
// thread that set it.
int OnButton(DWORD value) {
  g_pressThread = GetCurrentThreadId();
  g_pressed = value;
  return 0;
}

TEST_F(TrumoSysPop, AButtonRunsTheCallbackOnTheThreadThatTookTheElement) {
  // The code must be a number to its last character; this is checked before the callback, so the
  // answer does not depend on what is registered.
  EXPECT_EQ(hu::RunControlCommand("trumosyspop button x"), "ERROR usage: button <code>");
  EXPECT_EQ(hu::RunControlCommand("trumosyspop press 1"), "ERROR unknown verb");
  // Clears a callback that may be left in the library. Button looks at the callback before the
  // window, so "no callback" is the answer whether or not an earlier test took an element.
  Bind<PFN_SetCallBack>("SetCallBack")(nullptr);
  EXPECT_EQ(hu::RunControlCommand("trumosyspop button 12292"), "ERROR no callback");

  std::promise<DWORD> uiThread;
  std::thread ui([&] {
    IXRUIElement* element = nullptr;
    // Creates the callback window on this thread. A window left by another thread is replaced as
    // the target of the presses.
    Bind<PFN_GetObgect>("GetObgect")(&element);
    // Set only after GetObgect, so once the test has the id, the window to post to exists.
    uiThread.set_value(GetCurrentThreadId());
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    if (element) element->Release();
  });
  const DWORD uiId = uiThread.get_future().get();
  Bind<PFN_SetCallBack>("SetCallBack")(&OnButton);
  // OK means the message was posted, not that the callback has run, hence the wait below.
  EXPECT_EQ(hu::RunControlCommand("trumosyspop button 12292"), "OK");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_pressed == 0 && std::chrono::steady_clock::now() < deadline) Sleep(5);
  // Ends the GetMessage loop with 0. It is posted after a timeout as well, so join returns and the
  // checks below report the failure.
  PostThreadMessage(uiId, WM_QUIT, 0, 0);
  ui.join();
  // The callback outlives this test in the library unless it is cleared.
  Bind<PFN_SetCallBack>("SetCallBack")(nullptr);
  EXPECT_EQ(g_pressed, 12292u);
  EXPECT_EQ(g_pressThread, uiId);
}

}  // namespace
