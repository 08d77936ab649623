// Reception of an update package: start message, numbered chunks written
// on the save thread, end with size and MD5 check and the final name.
#include <panelwire/comm_protocol.h>
#include <panelwire/mmi_update.h>
#include <panelwire/mmi_utils.h>

#include "named_thread.h"
#include "path_kinds.h"
#include "update_ids.h"
#include "update_statics.h"

#include <platform/win32.h>

#include <algorithm>
#include <cstring>

namespace MMI {

const wchar_t* const MMIUpdate::TEMP_PATH = L"\\user\\DUNVEL\\Temp";
const wchar_t* const MMIUpdate::INSTALL_PATH = L"\\user\\DUNVEL\\Temp";
const wchar_t* const MMIUpdate::ALT_INSTALL_PATH = L"\\SD Card";
const wchar_t* const MMIUpdate::INSTALL_THIRDPARTY_PATH = L"\\tmp\\ToUpdate";
const wchar_t* const MMIUpdate::APP_INSTALLER = L"\\Windows\\wceload.exe";

std::atomic<bool> MMIUpdate::m_isActiveUpdate{false};
std::wstring MMIUpdate::m_validTmpFile;
std::wstring MMIUpdate::m_installationFile;
std::wstring MMIUpdate::m_skxFile;

std::mutex& UpdateStaticsLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

namespace {

// Offsets and sizes of the start message.
constexpr uint16_t kStartSize = 45;
constexpr uint16_t kSendModeStartSize = 4;
constexpr size_t kSizeAt = 4;
constexpr size_t kWord2At = 8;
constexpr size_t kWord3At = 12;
constexpr size_t kDigestAt = 16;
constexpr size_t kNameAt = 32;
constexpr size_t kNameSize = 9;
constexpr size_t kVersionAt = 41;
constexpr size_t kVersionSize = 4;
constexpr uint16_t kChunkNumberSize = 2;
constexpr uint64_t kFreeSpaceReserve = 524288;
constexpr DWORD kFallbackJoinMs = 10000;

uint32_t Word(const uint8_t* payload, size_t at) { return static_cast<uint32_t>(BytesToInt(payload, int(at), 4)); }

// Single-byte characters up to the first zero byte.
std::wstring FieldText(const uint8_t* bytes, size_t size) {
  const uint8_t* end = std::find(bytes, bytes + size, 0);
  return hu::AcpToWide(std::string_view(reinterpret_cast<const char*>(bytes), size_t(end - bytes)));
}

// Name and version become parts of file names in TEMP_PATH: nothing in
// them may lead out of the folder or name a device.
bool SafeNamePart(const std::wstring& text) {
  if (text.find(L"..") != std::wstring::npos) return false;
  return std::none_of(text.begin(), text.end(), [](wchar_t c) {
    return c == L'\\' || c == L'/' || c == L':' || c < 0x20 || (c >= 0x7F && c < 0xA0);
  });
}

}  // namespace

MMIUpdate::MMIUpdate(const TAVRIS::CMuxInfo& start, bool sendMode) : m_sendMode(sendMode) {
  InitializeCriticalSection(&m_queueLock);
  const uint16_t startCmd = sendMode ? kCmdStartFirmware : kCmdStartPackage;
  // Fields past the end of a short message are never read: refused.
  if (start.cmd != startCmd || !start.pData || start.length < (sendMode ? kSendModeStartSize : kStartSize)) return;
  if (m_isActiveUpdate.exchange(true)) return;  // one receiving object at a time
  m_ownsActiveFlag = true;
  m_ok = ReadStart(start);
  if (!m_ok || m_sendMode) return;
  m_installFolder = INSTALL_PATH;
  CleanTempFolder();
  OpenTransfer();
}

MMIUpdate::~MMIUpdate() {
  CloseSaveThread();
  CloseFile();
  if (m_dataEvent) CloseHandle(m_dataEvent);
  if (m_ownsActiveFlag) m_isActiveUpdate = false;
  DeleteCriticalSection(&m_queueLock);
}

// Words 0 to 3, the digest, name and version; false when the transfer
// cannot be valid.
bool MMIUpdate::ReadStart(const TAVRIS::CMuxInfo& start) {
  const uint8_t* p = start.pData;
  m_transferId = Word(p, 0);
  if (m_sendMode) return true;
  m_packageSize = Word(p, kSizeAt);
  m_word2 = Word(p, kWord2At);
  m_word3 = Word(p, kWord3At);
  const std::string hex = CommProtocol::HexOfDigest(p + kDigestAt);
  m_expectedDigest.assign(hex.begin(), hex.end());
  m_packageName = FieldText(p + kNameAt, kNameSize);
  if (m_packageName.starts_with(L"MMI_")) m_packageName.erase(0, 4);
  m_version = FieldText(p + kVersionAt, kVersionSize);
  return m_transferId != 0 && m_packageSize != 0 && SafeNamePart(m_packageName) && SafeNamePart(m_version);
}

// Left-overs of broken transfers go; a missing folder is made.
void MMIUpdate::CleanTempFolder() {
  if (!IsFolderPath(TEMP_PATH)) {
    MMIUtils::CreateDirectoryW(TEMP_PATH);
    return;
  }
  for (const wchar_t* pattern : {L"*.cab.tmp", L"*.hbin.tmp"}) {
    for (const std::wstring& file : MMIUtils::GetFiles(TEMP_PATH, pattern)) MMIUtils::DeleteFileW(file);
  }
}

// Ok only with room for the package plus 512 KiB, a temporary file and a
// save thread.
void MMIUpdate::OpenTransfer() {
  m_ok = false;
  uint64_t freeBytes = 0;
  if (!GetFreeSpace(TEMP_PATH, freeBytes) || freeBytes <= m_packageSize + kFreeSpaceReserve) return;
  m_dataEvent = CreateEvent(nullptr, FALSE, FALSE, L"PackAvailableEvent");
  if (!m_dataEvent) return;
  m_tmpPath = std::wstring(TEMP_PATH) + L"\\";
  if (m_packageName.starts_with(L"TRM")) {
    m_tmpPath += L"TRM_" + m_version + L".cab.tmp";
  } else {
    m_tmpPath += L"MMI_SKX_" + m_packageName + L"_" + m_version + L".cab.tmp";
  }
  m_tmpFile = hu::fopen(m_tmpPath.c_str(), "wb");
  if (!m_tmpFile) return;
  m_saveThread = createNamedThread(SaveDataThreadProc, this, L"MMIUpdate Save Thread", 0);
  m_ok = m_saveThread != nullptr;
}

bool MMIUpdate::IsOK() const { return m_ok; }

int MMIUpdate::Next(const TAVRIS::CMuxInfo& chunk) {
  if (!m_ok) return -1;  // invalid for good
  const uint16_t chunkCmd = m_sendMode ? kCmdChunkFirmware : kCmdChunkPackage;
  if (chunk.cmd != chunkCmd || !chunk.pData || chunk.length < kChunkNumberSize) {
    m_ok = false;
    return -1;
  }
  const uint32_t n = static_cast<uint32_t>(BytesToInt(chunk.pData, 0, kChunkNumberSize));
  if (n > m_nextChunk) {  // a gap: a chunk is missing
    m_ok = false;
    return -1;
  }
  if (n == m_nextChunk && chunk.length > kChunkNumberSize) {
    const uint32_t bytes = chunk.length - kChunkNumberSize;
    m_received += bytes;
    SaveData(chunk.pData + kChunkNumberSize, bytes);
    ++m_nextChunk;
  }
  return static_cast<int>(n);
}

bool MMIUpdate::End(const TAVRIS::CMuxInfo& end) {
  const uint16_t endCmd = m_sendMode ? kCmdEndFirmware : kCmdEndPackage;
  if (end.cmd != endCmd || !end.pData || end.length < 4 || Word(end.pData, 0) != m_transferId) m_ok = false;
  CloseSaveThread();
  CloseFile();
  if (m_ok && (m_tmpPath.empty() || !IsFilePath(m_tmpPath))) m_ok = false;
  if (m_ok) {
    const std::wstring digest = CommProtocol::Md5OfFile(m_tmpPath);
    m_ok = MMIUtils::GetFileSize(m_tmpPath) == m_packageSize && digest == m_expectedDigest;
  }
  if (m_ok) FinishPackage();
  bool remembered;
  {
    std::lock_guard<std::mutex> guard(UpdateStaticsLock());
    remembered = m_tmpPath == m_validTmpFile;
  }
  if (!m_tmpPath.empty() && !remembered && IsFilePath(m_tmpPath)) MMIUtils::DeleteFileW(m_tmpPath);
  return m_ok;
}

// The final name is the temporary one without ".tmp", in the install
// folder; without that folder the file stays and is remembered.
void MMIUpdate::FinishPackage() {
  const size_t slash = m_tmpPath.rfind(L'\\');
  std::wstring finalName = m_tmpPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
  const size_t tmp = finalName.rfind(L".tmp");
  if (tmp != std::wstring::npos) finalName.erase(tmp);
  const std::wstring target = m_installFolder + L"\\" + finalName;
  MMIUtils::DeleteFileW(target);
  if (IsFolderPath(m_installFolder)) {
    m_ok = MMIUtils::MoveFileW(m_tmpPath, target);
  } else {
    std::lock_guard<std::mutex> guard(UpdateStaticsLock());
    m_validTmpFile = m_tmpPath;
    m_installationFile = target;
  }
}

int MMIUpdate::GetProgress() const {
  if (!m_ok || m_packageSize == 0) return 0;
  const uint64_t percent = uint64_t(m_received) * 100 / m_packageSize;
  return static_cast<int>(std::min<uint64_t>(percent, 100));
}

void MMIUpdate::SaveData(const uint8_t* bytes, uint32_t length) {
  Chunk chunk{std::unique_ptr<uint8_t[]>(new uint8_t[length]), length};
  std::memcpy(chunk.bytes.get(), bytes, length);
  EnterCriticalSection(&m_queueLock);
  m_saveQueue.push_back(std::move(chunk));
  LeaveCriticalSection(&m_queueLock);
  if (m_dataEvent) SetEvent(m_dataEvent);
}

DWORD MMIUpdate::SaveDataThreadProc(LPVOID self) {
  static_cast<MMIUpdate*>(self)->SaveDataThr();
  return 0;
}

// Writes what Next queued; ends when the queue is empty and stop is set.
void MMIUpdate::SaveDataThr() {
  for (;;) {
    const DWORD woke = WaitForSingleObject(m_dataEvent, INFINITE);
    for (;;) {
      Chunk chunk;
      EnterCriticalSection(&m_queueLock);
      const bool any = !m_saveQueue.empty();
      if (any) {
        chunk = std::move(m_saveQueue.front());
        m_saveQueue.pop_front();
      }
      LeaveCriticalSection(&m_queueLock);
      if (!any) break;
      if (std::fwrite(chunk.bytes.get(), 1, chunk.length, m_tmpFile) != chunk.length) m_ok = false;
    }
    if (woke == WAIT_FAILED) m_ok = false;
    if (m_stop || woke == WAIT_FAILED) break;
  }
  m_saveEnded = true;
}

// Stop flag and data event, then the thread's end is awaited (it may still
// be writing); only then may the file be closed.
void MMIUpdate::CloseSaveThread() {
  if (!m_saveThread) return;
  m_stop = true;
  SetEvent(m_dataEvent);
  if (WaitForSingleObject(m_saveThread, INFINITE) == WAIT_OBJECT_0) {
    CloseHandle(m_saveThread);
    m_saveThread = nullptr;
  } else {
    JoinEndedThread(m_saveThread, m_saveEnded, kFallbackJoinMs);
  }
}

void MMIUpdate::CloseFile() {
  if (!m_tmpFile) return;
  if (std::fclose(m_tmpFile) != 0) m_ok = false;
  m_tmpFile = nullptr;
}

bool MMIUpdate::GetFreeSpace(const std::wstring& folder, uint64_t& freeBytes) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
  freeBytes = available.QuadPart;
  return true;
}

}  // namespace MMI
