// The binding of the modem interface library: see gprs_modem_wrapper.h.
#include <transmission/gprs_modem_wrapper.h>

#include "transmission_log.h"

#include <platform/atomic_file.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/kernel.h>
#include <platform/modules.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr wchar_t kLibraryName[] = L"HNIFDLL.Dll";
constexpr wchar_t kEventPrefix[] = L"EVENTCH";
constexpr size_t kEventNameChars = 10;
constexpr DWORD kWriteChunk = 1024;

constexpr wchar_t kCommunicationError[] = L"(GPRSModemWrapper) ERROR - A communication error occurred.\r\n";
constexpr wchar_t kNoResponse[] =
    L"(GPRSModemWrapper) ERROR - ModemAPI_DataAvailable has been returned but no response is available.\r\n";
constexpr wchar_t kZeroLengths[] =
    L"(GPRSModemWrapper) ERROR - Received Response Header Length is %d, Received Response Data Length is %d. "
    L"ModemAPI_GetResponse will not be called.\r\n";
constexpr wchar_t kGetResponseFailed[] =
    L"(GPRSModemWrapper) ERROR - ModemAPI_GetResponse failed with error code %d.\r\n";
constexpr wchar_t kGetResponseSucceeded[] =
    L"(GPRSModemWrapper) INFO - ModemAPI_GetResponse succeeded. Returned response code is %d.\r\n";
constexpr wchar_t kNoDataFlushed[] =
    L"(GPRSModemWrapper) WARNING - Returned response code implies no data will be flushed on disk.\r\n";
constexpr wchar_t kWaitTimedOut[] =
    L"(GPRSModemWrapper) WARNING - Timeout while waiting for Modem Status Changed event signalling. "
    L"Timeout was set to %d.\r\n";
constexpr wchar_t kTripUnexpected[] = L"(GPRSMAPI) WARNING - GetStatusTrip returned an unexpected code [%d].\r\n";
constexpr wchar_t kModemStatusLine[] = L"(GPRSModemWrapper) INFO - Modem status is %s\r\n";
constexpr wchar_t kChannelStatusLine[] = L"(GPRSModemWrapper) INFO - Modem channel status is %s\r\n";

struct StatusName {
  int32_t value;
  const wchar_t* name;
};

constexpr StatusName kModemStatusNames[] = {
    {0, L"ModemAPI_StsReady"},      {-1, L"ModemAPI_StsNoHnDLL"},   {-2, L"ModemAPI_StsBusy"},
    {-3, L"ModemAPI_StsNoHnFun"},   {-4, L"ModemAPI_StsNoMutex"},   {-5, L"ModemAPI_StsCMUX_ERR"},
    {-6, L"ModemAPI_StsCMUX_NO_COMM"}, {-7, L"ModemAPI_StsNoEvent"}, {-8, L"ModemAPI_StsInit"},
};

constexpr StatusName kChannelStatusNames[] = {
    {5, L"ModemAPI_Connected"},       {4, L"ModemAPI_Idle"},           {3, L"ModemAPI_DataAvailable"},
    {2, L"ModemAPI_WaitingResponse"}, {1, L"ModemAPI_Connecting"},     {0, L"ModemAPI_Sending"},
    {-1, L"ModemAPI_Timeout"},        {-2, L"ModemAPI_InvalidParams"}, {-3, L"ModemAPI_ConnFailed"},
    {-4, L"ModemAPI_SendingFailed"},  {-5, L"ModemAPI_ResponseFailed"}, {-6, L"ModemAPI_NoMemo"},
    {-7, L"ModemAPI_SocketNotOpen"},  {-8, L"ModemAPI_NoThread"},      {-9, L"ModemAPI_NotYourCh"},
    {7557512, L"ModemAPI_InitMemo"},
};

template <size_t N>
void LogStatus(const StatusName (&names)[N], const wchar_t* format, int32_t value) {
  for (const StatusName& entry : names) {
    if (entry.value == value) transmission::Log(format, entry.name);
  }
}

// A zero-filled buffer of length + 1 bytes, or null (last error 8) when
// that size cannot be had, a length of 2^32 - 1 included.
std::unique_ptr<BYTE[]> ResponseBuffer(uint32_t length) {
  std::unique_ptr<BYTE[]> buffer;
  if (length != UINT32_MAX) buffer.reset(new (std::nothrow) BYTE[static_cast<size_t>(length) + 1]());
  if (!buffer) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return buffer;
}

}  // namespace

// The texts that tell the four request cycles apart.
struct GPRSModemWrapper::CycleTexts {
  bool get;
  bool timed;
  const wchar_t* eventFailed;
  const wchar_t* waitFailed;
  const wchar_t* stopped;
  const wchar_t* aborted;
  const wchar_t* abortFailed;
  const wchar_t* headerMemory;
  const wchar_t* dataMemory;
};

namespace {

#define HU_GPRS_CYCLE_TEXTS(name)                                                                                 \
  L"(GPRSModemWrapper) WARNING - " name                                                                          \
  L" has been signaled to exit before Modem Status Changed event signalling.\r\n",                                \
      L"(GPRSModemWrapper) INFO - " name L" - Message transmission has been successfully aborted.\r\n",           \
      L"(GPRSModemWrapper) ERROR - " name L" - An error occurred while aborting message transmission.\r\n"

constexpr wchar_t kEventFailed[] = L"(GPRSModemWrapper) ERROR - Named Event creation failed. GLE Code is %d.\r\n";
constexpr wchar_t kEventFailedUntimed[] = L"(GPRSModemWrapper) ERROR - Named Event creation failed. GLE Code is %d\r\n";
constexpr wchar_t kWaitFailed[] =
    L"(GPRSModemWrapper) ERROR - WaitForSingleObject failed on the Named Event. GLE Code is %d.\r\n";
constexpr wchar_t kWaitFailedUntimed[] =
    L"(GPRSModemWrapper) ERROR - WaitForSingleObject failed on the Named Event. GLE Code is %d\r\n";
constexpr wchar_t kHeaderMemoryCode[] =
    L"(GPRSModemWrapper) ERROR - Cannot get required memory for the HTTP Response Header Buffer. GLE is %d\r\n";
constexpr wchar_t kDataMemoryCode[] =
    L"(GPRSModemWrapper) ERROR - Cannot get required memory for the HTTP Response Data Buffer. GLE is %d\r\n";
constexpr wchar_t kHeaderMemory[] =
    L"(GPRSModemWrapper) ERROR - Cannot get required memory for the HTTP Response Header Buffer.\r\n";
constexpr wchar_t kDataMemory[] =
    L"(GPRSModemWrapper) ERROR - Cannot get required memory for the HTTP Response Data Buffer.\r\n";

}  // namespace

GPRSModemWrapper::~GPRSModemWrapper() {
  if (IsLoaded()) Unload();
}

bool GPRSModemWrapper::Init() {
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (loaded_) return bound_ != 0;
  module_ = LoadLibraryW(kLibraryName);
  loaded_ = module_ ? 1 : 0;
  if (!loaded_) return false;
  struct Binding {
    const char* name;
    FARPROC* entry;
  };
  const Binding bindings[] = {
      {"ModemAPI_ReadSMS", reinterpret_cast<FARPROC*>(&entries_.readSms)},
      {"ModemAPI_GetStatus", reinterpret_cast<FARPROC*>(&entries_.getStatus)},
      {"ModemAPI_GetChannelStatus", reinterpret_cast<FARPROC*>(&entries_.getChannelStatus)},
      {"ModemAPI_SendRequest", reinterpret_cast<FARPROC*>(&entries_.sendRequest)},
      {"ModemAPI_GetResponseSize", reinterpret_cast<FARPROC*>(&entries_.getResponseSize)},
      {"ModemAPI_GetResponse", reinterpret_cast<FARPROC*>(&entries_.getResponse)},
      {"ModemAPI_ParseHeader", reinterpret_cast<FARPROC*>(&entries_.parseHeader)},
      {"ModemAPI_ConnStatus", reinterpret_cast<FARPROC*>(&entries_.connStatus)},
      {"ModemAPI_SetVRQBasedTrigger", reinterpret_cast<FARPROC*>(&entries_.setVrqBasedTrigger)},
      {"ModemAPI_GetStatusTrip", reinterpret_cast<FARPROC*>(&entries_.getStatusTrip)},
      {"ModemAPI_GetCalibration", reinterpret_cast<FARPROC*>(&entries_.getCalibration)},
      {"ModemAPI_InitializeCalibration", reinterpret_cast<FARPROC*>(&entries_.initializeCalibration)},
      {"ModemAPI_Set_Calibration_State", reinterpret_cast<FARPROC*>(&entries_.setCalibrationState)},
      {"ModemAPI_AbortRequest", reinterpret_cast<FARPROC*>(&entries_.abortRequest)},
  };
  int missing = 0;
  for (const Binding& binding : bindings) {
    *binding.entry = GetProcAddressA(module_, binding.name);
    if (!*binding.entry) ++missing;
  }
  bound_ = missing == 0 ? 1 : 0;
  return bound_ != 0;
}

bool GPRSModemWrapper::Unload() {
  // Calls that come while the unload waits for those in flight answer
  // unbound at once, so a stream of callers cannot hold it off.
  unloading_ = true;
  std::unique_lock<std::shared_mutex> hold(lock_);
  if (!loaded_ || !FreeLibrary(module_)) {
    unloading_ = false;
    return false;
  }
  module_ = nullptr;
  loaded_ = 0;
  entries_ = {};
  bound_ = 0;
  unloading_ = false;
  return true;
}

std::shared_lock<std::shared_mutex> GPRSModemWrapper::Binding() {
  if (unloading_) return {};
  std::shared_lock<std::shared_mutex> hold(lock_);
  if (!bound_) return {};
  return hold;
}

bool GPRSModemWrapper::IsLoaded() {
  std::shared_lock<std::shared_mutex> hold(lock_);
  return loaded_ != 0;
}

// ---- forwarding ---------------------------------------------------------------------

int32_t GPRSModemWrapper::GetStatus() {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.getStatus() : -1;
}

int32_t GPRSModemWrapper::GetChannelStatus(uint32_t channel) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.getChannelStatus(channel) : -1;
}

int32_t GPRSModemWrapper::SendRequest(ModemRequest* request) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.sendRequest(request) : -1;
}

int32_t GPRSModemWrapper::GetResponseSize(uint32_t channel, uint32_t* dataLength, uint32_t* headerLength) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.getResponseSize(channel, dataLength, headerLength) : -1;
}

int32_t GPRSModemWrapper::GetResponse(uint32_t channel, ModemResponse* response) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.getResponse(channel, response) : -1;
}

int32_t GPRSModemWrapper::ReadSMS(const char* preamble, uint32_t* word, char* buffer) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.readSms(preamble, word, buffer) : -1;
}

int32_t GPRSModemWrapper::ParseHeader(const char* header, uint32_t length, const char* name, char* out,
                                      uint32_t size) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.parseHeader(header, length, name, out, size) : -1;
}

int32_t GPRSModemWrapper::ConnStatus(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.connStatus(a, b, c, d) : -1;
}

int32_t GPRSModemWrapper::GetStatusTrip(DWORD* trip) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  if (!trip || !hold) return -1;
  const int32_t result = entries_.getStatusTrip();
  *trip = result == 1 ? 1 : 0;
  if (result == 1 || result == 0) return 0;
  if (result != -1) transmission::Log(kTripUnexpected, static_cast<int>(result));
  return -1;
}

int32_t GPRSModemWrapper::SetVRQBasedTrigger(DWORD enable) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  if (!hold) return -1;
  entries_.setVrqBasedTrigger(enable == 1 ? 1 : 0);
  return 0;
}

int32_t GPRSModemWrapper::GetCalibration(void* record, DWORD* filled) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  if (!hold || !record || !filled) return -1;
  *filled = (entries_.getCalibration(record) & 0xFF) != 0 ? 1 : 0;
  return 0;
}

int32_t GPRSModemWrapper::InitializeCalibration(const void* record) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  if (!hold || !record) return -1;
  entries_.initializeCalibration(record);
  return 0;
}

int32_t GPRSModemWrapper::SetCalibrationState(DWORD state) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold ? entries_.setCalibrationState(state == 1 ? 1 : 0) : -1;
}

bool GPRSModemWrapper::AbortRequest(uint32_t channel) {
  const std::shared_lock<std::shared_mutex> hold = Binding();
  return hold && (entries_.abortRequest(channel) & 0xFF) != 0;
}

// ---- request cycles ---------------------------------------------------------------

namespace {

const GPRSModemWrapper::CycleTexts kPostTimed = {
    false, true, kEventFailed, kWaitFailed, HU_GPRS_CYCLE_TEXTS(L"ManageHTTPPostRequest"), kHeaderMemoryCode,
    kDataMemoryCode};
const GPRSModemWrapper::CycleTexts kGetTimed = {
    true, true, kEventFailed, kWaitFailed, HU_GPRS_CYCLE_TEXTS(L"ManageHTTPGetRequest"), kHeaderMemory, kDataMemory};
const GPRSModemWrapper::CycleTexts kPostUntimed = {
    false, false, kEventFailedUntimed, kWaitFailedUntimed, nullptr, nullptr, nullptr, kHeaderMemory, kDataMemory};
const GPRSModemWrapper::CycleTexts kGetUntimed = {
    true, false, kEventFailedUntimed, kWaitFailedUntimed, nullptr, nullptr, nullptr, kHeaderMemory, kDataMemory};

const GPRSModemWrapper::CycleTexts* Texts(bool get, bool timed) {
  if (get) return timed ? &kGetTimed : &kGetUntimed;
  return timed ? &kPostTimed : &kPostUntimed;
}

}  // namespace

HANDLE GPRSModemWrapper::OpenChannelEvent(uint32_t channel) {
  wchar_t name[kEventNameChars];
  if (hu::ms_snwprintf(name, kEventNameChars, L"%s%d", kEventPrefix, static_cast<int>(channel)) < 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nullptr;
  }
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, name);
  return event == INVALID_HANDLE_VALUE ? nullptr : event;
}

bool GPRSModemWrapper::ManageHTTPPostRequest(uint32_t channel, HANDLE stopEvent, DWORD timeoutMs, DWORD* status) {
  return RunCycle(*Texts(false, true), channel, nullptr, stopEvent, timeoutMs, status);
}

bool GPRSModemWrapper::ManageHTTPGetRequest(uint32_t channel, const wchar_t* destination, HANDLE stopEvent,
                                            DWORD timeoutMs, DWORD* status) {
  return RunCycle(*Texts(true, true), channel, destination, stopEvent, timeoutMs, status);
}

bool GPRSModemWrapper::ManageHTTPPostRequestUntimed(uint32_t channel, DWORD, DWORD* status) {
  return RunCycle(*Texts(false, false), channel, nullptr, nullptr, INFINITE, status);
}

bool GPRSModemWrapper::ManageHTTPGetRequestUntimed(uint32_t channel, const wchar_t* destination, DWORD* status) {
  return RunCycle(*Texts(true, false), channel, destination, nullptr, INFINITE, status);
}

bool GPRSModemWrapper::RunCycle(const CycleTexts& texts, uint32_t channel, const wchar_t* destination,
                                HANDLE stopEvent, DWORD timeoutMs, DWORD* status) {
  if (status) *status = 0;
  if (texts.timed && (stopEvent == nullptr || stopEvent == INVALID_HANDLE_VALUE)) return false;
  HANDLE event = OpenChannelEvent(channel);
  if (!event) {
    transmission::Log(texts.eventFailed, static_cast<int>(GetLastError()));
    return false;
  }
  // The stop event comes first, so a stop wins over an answer that arrived too.
  DWORD wait;
  if (texts.timed) {
    const HANDLE handles[2] = {stopEvent, event};
    wait = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
  } else {
    wait = WaitForSingleObject(event, INFINITE);
    if (wait == WAIT_OBJECT_0) wait = WAIT_OBJECT_0 + 1;
  }
  bool result = false;
  if (wait == WAIT_OBJECT_0) {
    transmission::Log(texts.stopped);
    transmission::Log(AbortRequest(channel) ? texts.aborted : texts.abortFailed);
  } else if (wait == WAIT_OBJECT_0 + 1) {
    result = FetchResponse(texts, channel, destination, status);
  } else if (wait == WAIT_TIMEOUT) {
    transmission::Log(kWaitTimedOut, static_cast<int>(timeoutMs));
  } else {
    transmission::Log(texts.waitFailed, static_cast<int>(GetLastError()));
  }
  CloseHandle(event);
  return result;
}

bool GPRSModemWrapper::FetchResponse(const CycleTexts& texts, uint32_t channel, const wchar_t* destination,
                                     DWORD* status) {
  const int32_t channelStatus = GetChannelStatus(channel);
  LogChannelStatus(channelStatus);
  if (channelStatus != ModemAPI_DataAvailable) {
    transmission::Log(kCommunicationError);
    return false;
  }
  uint32_t dataLength = 0;
  uint32_t headerLength = 0;
  if (GetResponseSize(channel, &dataLength, &headerLength) != 0) {
    transmission::Log(kNoResponse);
    return false;
  }
  if (texts.get && (headerLength == 0 || dataLength == 0)) {
    transmission::Log(kZeroLengths, static_cast<int>(headerLength), static_cast<int>(dataLength));
    return false;
  }
  std::unique_ptr<BYTE[]> header = ResponseBuffer(headerLength);
  if (!header) {
    transmission::Log(texts.headerMemory, static_cast<int>(GetLastError()));
    return false;
  }
  std::unique_ptr<BYTE[]> data = ResponseBuffer(dataLength);
  if (!data) {
    transmission::Log(texts.dataMemory, static_cast<int>(GetLastError()));
    return false;
  }
  ModemResponse response = {};
  response.data = data.get();
  response.dataLength = dataLength;
  response.header = reinterpret_cast<char*>(header.get());
  response.headerLength = headerLength;
  const int32_t fetched = GetResponse(channel, &response);
  if (fetched != 0) {
    transmission::Log(kGetResponseFailed, static_cast<int>(fetched));
    return false;
  }
  transmission::Log(kGetResponseSucceeded, static_cast<int>(response.statusCode));
  if (status) *status = response.statusCode;
  if (!texts.get) return true;
  if (response.statusCode != 200) {
    transmission::Log(kNoDataFlushed);
    return false;
  }
  return WriteResponseToFile(data.get(), dataLength, destination);
}

// ---- files ------------------------------------------------------------------------

bool GPRSModemWrapper::WriteResponseToFile(const BYTE* data, DWORD length, const wchar_t* path) {
  if (!data || !path || length == 0) return false;
  // The answer replaces the file whole or not at all.
  hu::AtomicFile file{std::wstring_view(path)};
  if (!file.IsOpen()) return false;
  BYTE chunk[kWriteChunk];
  DWORD written = 0;
  while (written < length) {
    const DWORD size = length - written < kWriteChunk ? length - written : kWriteChunk;
    std::memcpy(chunk, data + written, size);
    if (!file.Write(chunk, size)) return false;
    written += size;
  }
  return written == length && file.Commit();
}

bool GPRSModemWrapper::MapFileForSend(const wchar_t* path, FileMapping* mapping) {
  if (!path || !mapping) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD sizeHigh = 0;
  const DWORD size = ::GetFileSize(file, &sizeHigh);
  HANDLE section = sizeHigh == 0 ? CreateFileMapping(file, nullptr, PAGE_READONLY, 0, 0, nullptr) : nullptr;
  if (!section) {
    CloseHandle(file);
    return false;
  }
  const void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    CloseHandle(section);
    CloseHandle(file);
    return false;
  }
  *mapping = {section, file, view, size, 1};
  return true;
}

bool GPRSModemWrapper::UnmapFile(FileMapping* mapping) {
  if (!mapping || mapping->mapped != 1) return false;
  UnmapViewOfFile(mapping->view);
  CloseHandle(mapping->mapping);
  CloseHandle(mapping->file);
  *mapping = {};
  return true;
}

void GPRSModemWrapper::LogChannelStatus(int32_t status) { LogStatus(kChannelStatusNames, kChannelStatusLine, status); }

void GPRSModemWrapper::LogModemStatus(int32_t status) { LogStatus(kModemStatusNames, kModemStatusLine, status); }

bool GPRSModemWrapper::FileExists(const wchar_t* path) {
  const DWORD attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && attributes != FILE_ATTRIBUTE_DIRECTORY;
}

bool GPRSModemWrapper::GetFileSize(const wchar_t* path, DWORD* low, DWORD* high) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) return false;
  if (low) *low = data.nFileSizeLow;
  if (high) *high = data.nFileSizeHigh;
  return true;
}

bool GPRSModemWrapper::RequestArgumentsValid(const void* first, const void* second, DWORD method) {
  if (method == 0) return first != nullptr;
  if (method == 1) return first != nullptr && second != nullptr;
  return false;
}
