// Debug lines, folders and file names of the resampler and its payload
// loggers, exactly as the program writes them (Microsoft formats).
#pragma once

#include <platform/debug.h>

#include <string>

namespace resampler_texts {

// One debug line, formatted already.
inline void Log(const std::wstring& line) { OutputDebugStringW(line.c_str()); }

// Under Microsoft rules, %s in these wide formats takes a wide string.
inline constexpr wchar_t kLoggerWord[] = L"(TQVLogger)";
// Takes the byte count first and the buffer size second; the adjacent literals join into one line.
inline constexpr wchar_t kAddDataTooLarge[] =
    L"ERROR-AddData() cbCount = %d | m_dwBUF_SIZE = %d bytes => ERROR_INSUFFICIENT_BUFFER. Returning "
    L"TM_ERR_GENERIC_ERROR\r\n";
inline constexpr wchar_t kFlushWaitFailed[] = L"%s - ERROR: in AddData() WFSO(10secTimeout) returned %d\r\n";
inline constexpr wchar_t kFlasherStop[] = L"%s - INFO: StopEvent received, exiting ThFlasherProc\r\n";
inline constexpr wchar_t kFlasherWaitFailed[] =
    L"%s - ERROR: In function ThFlasherProc  WaitForMultipleObjects FAILED (GLE %d). Exiting...\r\n";
// After the string come three numbers in this order: error code, bytes written, bytes expected.
inline constexpr wchar_t kFlasherWriteFailed[] =
    L"%s - ERROR - In function ThFlasherProc WriteFile FAILED (GLE %d) [BytesWritten %d/%d]\r\n";

// Parent of kPayloadFolder. Windows creates one folder level per call, so this one has to exist
// first.
inline constexpr wchar_t kTmpFolder[] = L"\\tmp\\";
inline constexpr wchar_t kPayloadFolder[] = L"\\tmp\\PAYLOAD\\";
// No separator follows the %s, so the folder passed must end in a backslash, as kPayloadFolder
// does: \tmp\PAYLOAD\TQV_PAYLOAD_1_2_3_4.dat.
inline constexpr wchar_t kPayloadName[] = L"%sTQV_PAYLOAD_%d_%d_%d_%d.dat";

inline constexpr wchar_t kThreadClosed[] = L"(ResamplerModule) - This is the Thread #%d properly closed now...\r\n";
inline constexpr wchar_t kThreadTimedOut[] = L"(ResamplerModule) WARNING - Attempt to close thread #%d timedout...\r\n";
inline constexpr wchar_t kThreadCloseError[] = L"(ResamplerModule) ERROR - Error closing thread #%d...\r\n";
// The expected count goes first, the found one second.
inline constexpr wchar_t kInstanceCounter[] =
    L"(ResamplerModule) ERROR - Expected DataLogger terminated instance counter [%d], found [%d]\r\n";

}  // namespace resampler_texts
