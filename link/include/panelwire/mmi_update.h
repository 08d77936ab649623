// Software transfer over the update channel (7). A receiving MMIUpdate takes
// a package the telematics unit pushes (start, numbered chunks, end), writes
// it on its save thread into a temporary file in TEMP_PATH, checks size and
// MD5 at the end and renames it into the install folder. The static side
// tells whether packages are ready, installs ThirdParty packages with the
// CAB installer, and sends an in-cab-unit firmware image to the unit on a
// send thread of its own, woken by the unit's answers (Response, Accept).
//
// Threads: a receiving object is driven by one thread (the shell's update
// worker) besides its own save thread; one receiving object exists at a
// time. SendFile runs on the caller's thread and starts the send thread;
// Response and Accept come from the update worker; the ready checks from
// the home screen's thread.
#pragma once

#include <framelink/cmux.h>
#include <panelwire/panelwire_api.h>
#include <platform/kernel.h>
#include <platform/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace MMI {

// The first 80 bytes of a firmware image (little-endian); the payload is
// everything after them.
struct PANELWIRE_API FirmwareHeader {
  static constexpr uint32_t kSize = 80;
  static constexpr uint32_t kMagic = 0x54475731;  // "1WGT"
  static constexpr uint8_t kMarker = 0x9F;

  uint32_t magic = 0;          // 0
  uint32_t payloadLength = 0;  // 4: file size minus 80
  uint32_t wordChecksum = 0;   // 8
  uint32_t crc = 0;            // 12
  uint8_t md5[16] = {};        // 16
  uint32_t zero40 = 0;         // 40: must be 0
  char partName[9] = {};       // 44
  char version[4] = {};        // 53
  uint32_t zero57 = 0;         // 57: must be 0
  int32_t compileTime = 0;     // 64 (the 4 bytes after it are not read)
  uint8_t checkByte = 0;       // 72
  uint8_t marker = 0;          // 73: must be 0x9F

  // The fields at their offsets of the 80 bytes.
  static FirmwareHeader Parse(const uint8_t* bytes);
  // Bytes 0 to 73 add up to 0 modulo 256.
  static bool CheckByteValid(const uint8_t* bytes);
  // Reads and checks an image: true when every check holds, then `header`
  // holds its header.
  static bool Check(const std::wstring& path, FirmwareHeader& header);
  // 0 minus the sum of the little-endian words (a last short word padded
  // with zeros), modulo 2^32.
  static uint32_t WordChecksum(const uint8_t* payload, size_t length);
  // The image's CRC of a payload of whole words; 0 below 4 bytes.
  static uint32_t Crc(const uint8_t* payload, size_t length);
  // The CRC's table (built once).
  static const uint32_t* CrcTable();
};

class PANELWIRE_API MMIUpdate {
 public:
  static const wchar_t* const TEMP_PATH;                // "\user\DUNVEL\Temp"
  static const wchar_t* const INSTALL_PATH;             // "\user\DUNVEL\Temp"
  static const wchar_t* const ALT_INSTALL_PATH;         // "\SD Card"
  static const wchar_t* const INSTALL_THIRDPARTY_PATH;  // "\tmp\ToUpdate"
  static const wchar_t* const APP_INSTALLER;            // "\Windows\wceload.exe"

  // A receiving transfer from its start message ("$A"; "$D" in send mode).
  MMIUpdate(const TAVRIS::CMuxInfo& start, bool sendMode);
  ~MMIUpdate();
  MMIUpdate(const MMIUpdate&) = delete;
  MMIUpdate& operator=(const MMIUpdate&) = delete;

  bool IsOK() const;
  // The chunk number to acknowledge, or -1 when the chunk is refused; a
  // refused chunk ends the transfer for good.
  int Next(const TAVRIS::CMuxInfo& chunk);
  // True when the package is complete, checked and in the install folder.
  bool End(const TAVRIS::CMuxInfo& end);
  // Received bytes in percent of the package size (at most 100); 0 when
  // not ok.
  int GetProgress() const;

  // An MMI package "MMI_*.cab" lies in INSTALL_PATH or ALT_INSTALL_PATH.
  static bool HasUpdate();
  // Moves every "TRM*.cab" of INSTALL_PATH to INSTALL_THIRDPARTY_PATH and
  // installs it: the last installer's result (0 installed), 25235 when the
  // move failed, -1 when there was none.
  static int HasThirdPartyUpdate();
  // A firmware image "Tallyrun*.hbin" lies in INSTALL_PATH or
  // ALT_INSTALL_PATH; GetSkxFile answers its path.
  static bool HasSkxUpdate();
  static std::wstring GetSkxFile();
  static bool SkxUpdateInProgress();
  // Checks the image and starts sending it; false when it is invalid or
  // the start could not be queued. A running transfer is stopped first.
  static bool SendFile(const std::wstring& path, bool firmware);
  // The unit's answer to a start or end message (0 good, 1 bad).
  static void Response(int value);
  // The unit's answer to a chunk: its number.
  static void Accept(unsigned number);

  class SendFileHelper;

 private:
  struct Chunk {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length;
  };

  bool ReadStart(const TAVRIS::CMuxInfo& start);
  void CleanTempFolder();
  void OpenTransfer();
  void SaveData(const uint8_t* bytes, uint32_t length);
  static DWORD SaveDataThreadProc(LPVOID self);
  void SaveDataThr();
  void CloseSaveThread();
  void CloseFile();
  void FinishPackage();
  static bool GetFreeSpace(const std::wstring& folder, uint64_t& freeBytes);
  static int UnpackThirdPartyFile(const std::wstring& path);

  std::atomic<bool> m_ok{false};
  uint32_t m_received = 0;
  uint32_t m_nextChunk = 0;
  bool m_sendMode = false;
  uint32_t m_transferId = 0;
  uint32_t m_packageSize = 0;
  uint32_t m_word2 = 0;
  uint32_t m_word3 = 0;
  std::wstring m_expectedDigest;
  std::wstring m_packageName;
  std::wstring m_version;
  std::wstring m_installFolder;
  HANDLE m_dataEvent = nullptr;
  HANDLE m_saveThread = nullptr;
  std::deque<Chunk> m_saveQueue;
  CRITICAL_SECTION m_queueLock;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_saveEnded{false};
  std::wstring m_tmpPath;
  FILE* m_tmpFile = nullptr;
  bool m_ownsActiveFlag = false;

  static std::atomic<bool> m_isActiveUpdate;
  static std::wstring m_validTmpFile;
  static std::wstring m_installationFile;
  static std::wstring m_skxFile;
  static SendFileHelper sendFileHelper;
};

}  // namespace MMI
