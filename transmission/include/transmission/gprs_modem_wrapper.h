// The binding of the head unit's modem interface library HNIFDLL: loads it
// by name, binds its fourteen entry points, forwards calls to them with a
// guard against a missing library, and runs one HTTP request cycle over a
// modem channel (wait for the channel's event, fetch the answer, for a GET
// store it in a file). The transmission presenter owns one wrapper; the
// GPRS worker runs the request cycles on its thread while function calls
// for trip status and calibration reach the same wrapper from other
// threads. Forwarding calls share a lock that Unload takes alone, so the
// library is never freed under a call; waits hold no lock.
#pragma once

#include <hnifdll/hnifdll.h>

#include <platform/types.h>

#include <atomic>
#include <cstdint>
#include <shared_mutex>

// A file mapped read-only as a request body.
struct FileMapping {
  HANDLE mapping;
  HANDLE file;
  const void* view;
  DWORD size;
  DWORD mapped;  // 1 while mapped
};

class GPRSModemWrapper {
 public:
  GPRSModemWrapper() = default;
  virtual ~GPRSModemWrapper();
  GPRSModemWrapper(const GPRSModemWrapper&) = delete;
  GPRSModemWrapper& operator=(const GPRSModemWrapper&) = delete;

  // Loads "HNIFDLL.Dll" and binds all fourteen entry points; a library
  // missing one stays loaded but unbound.
  bool Init();
  // Frees the library; false when none is loaded or freeing failed.
  bool Unload();
  bool IsLoaded();

  // The entry point's answer, or -1 while unbound.
  int32_t GetStatus();
  int32_t GetChannelStatus(uint32_t channel);
  int32_t SendRequest(ModemRequest* request);
  int32_t GetResponseSize(uint32_t channel, uint32_t* dataLength, uint32_t* headerLength);
  int32_t GetResponse(uint32_t channel, ModemResponse* response);
  int32_t ReadSMS(const char* preamble, uint32_t* word, char* buffer);
  int32_t ParseHeader(const char* header, uint32_t length, const char* name, char* out, uint32_t size);
  int32_t ConnStatus(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);

  // 0 with *trip 1 or 0; -1 (flag 0) on the library's error or any other
  // answer; -1 untouched while unbound.
  int32_t GetStatusTrip(DWORD* trip);
  int32_t SetVRQBasedTrigger(DWORD enable);  // only 1 enables
  int32_t GetCalibration(void* record, DWORD* filled);
  int32_t InitializeCalibration(const void* record);
  int32_t SetCalibrationState(DWORD state);  // only 1 is true
  bool AbortRequest(uint32_t channel);

  // One request cycle on an accepted channel: waits for the stop event or
  // the channel's event up to timeoutMs, then fetches the answer. *status
  // gets the HTTP status code once the answer was fetched, else 0.
  bool ManageHTTPPostRequest(uint32_t channel, HANDLE stopEvent, DWORD timeoutMs, DWORD* status);
  // As the POST cycle; true only when a 200 answer's data went whole into
  // `destination` (a device path).
  bool ManageHTTPGetRequest(uint32_t channel, const wchar_t* destination, HANDLE stopEvent, DWORD timeoutMs,
                            DWORD* status);
  // Both wait for the channel's event alone, without limit.
  bool ManageHTTPPostRequestUntimed(uint32_t channel, DWORD unused, DWORD* status);
  bool ManageHTTPGetRequestUntimed(uint32_t channel, const wchar_t* destination, DWORD* status);

  // The auto-reset event "EVENTCH<channel>", created or opened; null with
  // last error 122 when the name does not fit ten characters.
  static HANDLE OpenChannelEvent(uint32_t channel);
  static bool WriteResponseToFile(const BYTE* data, DWORD length, const wchar_t* path);
  static bool MapFileForSend(const wchar_t* path, FileMapping* mapping);
  static bool UnmapFile(FileMapping* mapping);
  static void LogChannelStatus(int32_t status);
  static void LogModemStatus(int32_t status);
  static bool FileExists(const wchar_t* path);
  static bool GetFileSize(const wchar_t* path, DWORD* low, DWORD* high);
  static bool RequestArgumentsValid(const void* first, const void* second, DWORD method);

  // The log texts that tell the four request cycles apart.
  struct CycleTexts;

 private:
  struct Entries {
    PFN_ModemAPI_ReadSMS readSms;
    PFN_ModemAPI_GetStatus getStatus;
    PFN_ModemAPI_GetChannelStatus getChannelStatus;
    PFN_ModemAPI_SendRequest sendRequest;
    PFN_ModemAPI_GetResponseSize getResponseSize;
    PFN_ModemAPI_GetResponse getResponse;
    PFN_ModemAPI_ParseHeader parseHeader;
    PFN_ModemAPI_ConnStatus connStatus;
    PFN_ModemAPI_SetVRQBasedTrigger setVrqBasedTrigger;
    PFN_ModemAPI_GetStatusTrip getStatusTrip;
    PFN_ModemAPI_GetCalibration getCalibration;
    PFN_ModemAPI_InitializeCalibration initializeCalibration;
    PFN_ModemAPI_Set_Calibration_State setCalibrationState;
    PFN_ModemAPI_AbortRequest abortRequest;
  };
  bool RunCycle(const CycleTexts& texts, uint32_t channel, const wchar_t* destination, HANDLE stopEvent,
                DWORD timeoutMs, DWORD* status);
  bool FetchResponse(const CycleTexts& texts, uint32_t channel, const wchar_t* destination, DWORD* status);

  // A shared hold of the bound library; none while unbound or unloading.
  std::shared_lock<std::shared_mutex> Binding();

  std::shared_mutex lock_;
  std::atomic<bool> unloading_{false};
  HMODULE module_ = nullptr;
  DWORD loaded_ = 0;
  Entries entries_ = {};
  DWORD bound_ = 0;
};
