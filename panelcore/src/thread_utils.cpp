/*
 * Waits for threads to end and builds the bounded texts that go to the debug output.
 */
#include "thread_utils.h"

#include "panelcore_texts.h"

namespace MMI {

namespace {

constexpr DWORD kThreadExitWaitMs = 1000;

template <class Text>
Text CutToBuffer(Text text) {
  if (text.size() > kFormatBufferChars - 1) text.resize(kFormatBufferChars - 1);
  return text;
}

}  // namespace

LONG waitForThreadExit(HANDLE thread) {
  if (!thread) return 0;
  // A time-out must leave here: the exit code of a running thread is STILL_ACTIVE (259), which the
  // sign test below would take for success.
  if (WaitForSingleObject(thread, kThreadExitWaitMs) != WAIT_OBJECT_0) return E_FAIL;
  DWORD code = 0;
  if (!GetExitCodeThread(thread, &code)) return E_FAIL;
  return static_cast<LONG>(code) >= 0 ? 0 : E_FAIL;
}

bool vlog(const wchar_t* text) {
  // The text goes in as an argument, not as the format, so percent signs in it stay literal.
  OutputDebugStringW(formatWide(texts::kVlog, text ? text : L"").c_str());
  return true;
}

std::wstring vformatWide(const wchar_t* format, va_list args) {
  if (!format) return {};
  return CutToBuffer(hu::ms_vwformat(format, args));
}

std::wstring formatWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = vformatWide(format, args);
  va_end(args);
  return text;
}

std::string vformatNarrow(const char* format, va_list args) {
  if (!format) return {};
  return CutToBuffer(hu::ms_vformat(format, args));
}

}  // namespace MMI
