// The tau configuration file, rewritten at the end of every mission with the
// driving-style library's learnt gearbox values.
#include <transmission/time_history.h>

#include "transmission_log.h"
#include "xml_text.h"

#include <platform/files.h>
#include <platform/format.h>

#include <cstdio>

namespace {

using transmission::Log;
using transmission::XmlEscaped;

constexpr wchar_t kNewTauFile[] = L"\\user\\TQV_Pelmaris\\Config\\NewTauConfig.xml";
constexpr wchar_t kTauFile[] = L"\\user\\TQV_Pelmaris\\Config\\TauConfig.xml";

// The names and identifiers written, whatever the record's entries hold.
struct TauSlot {
  const wchar_t* idd;
  DWORD id;
};
constexpr TauSlot kTauSlots[TAU_ENTRIES] = {
    {L"Gear count", 9032}, {L"Gearbox ratios", 9001}, {L"Gearbox ratios reliability", 9031}};

bool WriteDocument(FILE* file, const TauParameterRecord& record) {
  bool ok = hu::ms_fprintf(file,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TauConfig "
                           "xsi:noNamespaceSchemaLocation=\"..\\schemas\\TauConfig.xsd\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" swVer=\"3.0\"><TauParams>") > 0;
  for (size_t i = 0; i < TAU_ENTRIES; ++i) {
    ok = hu::ms_fwprintf(file, L"<prm idd=\"%s\" id=\"%d\">%s</prm>", kTauSlots[i].idd, kTauSlots[i].id,
                         XmlEscaped(record.entries[i].value).c_str()) > 0 &&
         ok;
  }
  return hu::ms_fprintf(file, "</TauParams></TauConfig>") > 0 && ok;
}

}  // namespace

bool WriteTauFile(const TauParameterRecord& record) {
  if (GetFileAttributesW(kNewTauFile) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(kNewTauFile)) {
    Log(L"(WriteTauFile) ERROR - Deleted the existing New TAU file: GLE code is %d\r\n", GetLastError());
    return false;
  }
  FILE* file = hu::fopen(kNewTauFile, "w");
  if (file == nullptr) {
    Log(L"(WriteTauFile) ERROR - An error occurred creating New Tau File: GLE code is %d\r\n", GetLastError());
    return false;
  }
  const bool written = WriteDocument(file, record);
  if (std::fclose(file) != 0 || !written) {
    Log(L"(WriteTauFile) ERROR - An error occurred closing New Tau File: GLE code is %d\r\n", GetLastError());
    return false;
  }
  // The new file replaces the old one in one step, so a failure at any
  // moment leaves a complete "TauConfig.xml"; a missing one is installed.
  if (GetFileAttributesW(kTauFile) == INVALID_FILE_ATTRIBUTES) {
    Log(L"(WriteTauFile) ERROR - TAU file does not exists\r\n");
  }
  if (!MoveFileExW(kNewTauFile, kTauFile, MOVEFILE_REPLACE_EXISTING)) {
    Log(L"(WriteTauFile) ERROR - Error renaming TAU file: GLE code is %d\r\n", GetLastError());
    return false;
  }
  Log(L"(WriteTauFile) INFO - TAU file recreated...\r\n");
  return true;
}
