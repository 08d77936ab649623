// "PVNData.db" and "DriverPhone.db": narrow text in the program's own
// formats, saved whole through an atomic rewrite so a power cut leaves the
// old file or the new one.
#include <assistance/state_files.h>

#include "text_field.h"

#include <platform/atomic_file.h>
#include <platform/files.h>
#include <platform/format.h>
#include <platform/modules.h>
#include <platform/text.h>

#include <dps/dps.h>

#include <cstring>
#include <new>

namespace {

template <class T>
T ReadField(const BYTE* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(T));
  return value;
}

template <class T>
void WriteField(BYTE* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof(T));
}

std::wstring DevicePath(const char* path) { return hu::AcpToWide(path); }

// One line of at most 511 bytes; the rest of a longer line is read as the
// next one, as the program's line buffer does.
bool ReadLine(FILE* file, char (&line)[512]) { return std::fgets(line, sizeof(line), file) != nullptr; }

}  // namespace

// ---- the GPS record's fields --------------------------------------------------

SYSTEMTIME PositionRecord::FixTime() const { return ReadField<SYSTEMTIME>(lastFix, GPS_POS_UTC); }
void PositionRecord::SetFixTime(const SYSTEMTIME& time) { WriteField(lastFix, GPS_POS_UTC, time); }
double PositionRecord::Latitude() const { return ReadField<double>(lastFix, GPS_POS_LATITUDE); }
void PositionRecord::SetLatitude(double value) { WriteField(lastFix, GPS_POS_LATITUDE, value); }
double PositionRecord::Longitude() const { return ReadField<double>(lastFix, GPS_POS_LONGITUDE); }
void PositionRecord::SetLongitude(double value) { WriteField(lastFix, GPS_POS_LONGITUDE, value); }
float PositionRecord::Altitude() const { return ReadField<float>(lastFix, GPS_POS_ALTITUDE); }
void PositionRecord::SetAltitude(float value) { WriteField(lastFix, GPS_POS_ALTITUDE, value); }
float PositionRecord::AltitudeEllipsoid() const { return ReadField<float>(lastFix, GPS_POS_ALTITUDE_ELLIPSOID); }
void PositionRecord::SetAltitudeEllipsoid(float value) { WriteField(lastFix, GPS_POS_ALTITUDE_ELLIPSOID, value); }
int32_t PositionRecord::FixQuality() const { return ReadField<int32_t>(lastFix, GPS_POS_FIX_QUALITY); }
void PositionRecord::SetFixQuality(int32_t value) { WriteField(lastFix, GPS_POS_FIX_QUALITY, value); }

// ---- "PVNData.db" ---------------------------------------------------------------

int SavePositionRecord(const PositionRecord& record, const char* path) {
  hu::AtomicFile file(DevicePath(path));
  if (!file.IsOpen()) return -1;
  SYSTEMTIME t = record.FixTime();
  char time[32];
  hu::ms_snprintf(time, sizeof(time), "%04d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
  FILE* out = file.Stream();
  hu::ms_fprintf(out, "%s|%s\r\n", "LastGPSFix_Time", time);
  hu::ms_fprintf(out, "%s|%f\r\n", "LastGPSFixLat", record.Latitude());
  hu::ms_fprintf(out, "%s|%f\r\n", "LastGPSFixLong", record.Longitude());
  hu::ms_fprintf(out, "%s|%f\r\n", "LastGPSFix_Alt", static_cast<double>(record.Altitude()));
  hu::ms_fprintf(out, "%s|%f\r\n", "LastGPSFixAltEl", static_cast<double>(record.AltitudeEllipsoid()));
  hu::ms_fprintf(out, "%s|%d\r\n", "LastGPSFixQuality", record.FixQuality());
  hu::ms_fprintf(out, "%s|%f\r\n", "OdometerAtLastFix", record.odometerAtLastFix);
  hu::ms_fprintf(out, "%s|%f\r\n", "OdometerAtServiceActivation", record.odometerAtServiceActivation);
  hu::ms_fprintf(out, "%s|%s\r\n", "OwnerNumber", record.ownerNumber);
  hu::ms_fprintf(out, "%s|%f\r\n", "LastOdometer", record.currentOdometer);
  return file.Commit() ? 0 : -1;
}

int LoadPositionRecord(PositionRecord& record, FILE* file) {
  record.odometerAtLastFix = -1;
  record.odometerAtServiceActivation = -1;
  record.currentOdometer = -1;
  record.ownerNumber[0] = '\0';
  char line[512];
  while (ReadLine(file, line)) {
    char key[256] = {};
    char value[256] = {};
    if (hu::ms_sscanf(line, "%255[^'|']|%255s", key, value) != 2) continue;
    auto is = [&key](const char* name) { return std::strcmp(key, name) == 0; };
    if (is("LastGPSFix_Time")) {
      int year, month, day, hour, minute, second;
      if (hu::ms_sscanf(value, "%04d%02d%02d%02d%02d%02d", &year, &month, &day, &hour, &minute, &second) != 6) {
        return -1;
      }
      SYSTEMTIME t = record.FixTime();
      t.wYear = static_cast<WORD>(year);
      t.wMonth = static_cast<WORD>(month);
      t.wDay = static_cast<WORD>(day);
      t.wHour = static_cast<WORD>(hour);
      t.wMinute = static_cast<WORD>(minute);
      t.wSecond = static_cast<WORD>(second);
      record.SetFixTime(t);
    } else if (is("LastGPSFixLat")) {
      record.SetLatitude(hu::atof(value));
    } else if (is("LastGPSFixLong")) {
      record.SetLongitude(hu::atof(value));
    } else if (is("LastGPSFix_Alt")) {
      record.SetAltitude(static_cast<float>(hu::atof(value)));
    } else if (is("LastGPSFixAltEl")) {
      record.SetAltitudeEllipsoid(static_cast<float>(hu::atof(value)));
    } else if (is("LastGPSFixQuality")) {
      record.SetFixQuality(hu::atoi(value));
    } else if (is("OdometerAtLastFix")) {
      record.odometerAtLastFix = hu::atof(value);
    } else if (is("OdometerAtServiceActivation")) {
      record.odometerAtServiceActivation = hu::atof(value);
    } else if (is("OwnerNumber")) {
      CopyField(record.ownerNumber, value);
    } else if (is("LastOdometer")) {
      record.currentOdometer = hu::atof(value);
    }
  }
  return 0;
}

int LoadPositionRecord(PositionRecord& record, const char* path) {
  FILE* file = hu::fopen(path, "r");
  if (file == nullptr) {
    // The start values stand as they would after an empty file.
    record.odometerAtLastFix = record.odometerAtServiceActivation = record.currentOdometer = -1;
    record.ownerNumber[0] = '\0';
    return -1;
  }
  int result = LoadPositionRecord(record, file);
  std::fclose(file);
  return result;
}

// ---- "DriverPhone.db" -----------------------------------------------------------

namespace {

// The device runtime's text for the identifier of a slot never used.
constexpr char kNullText[] = "(null)";
constexpr char kNoPhone[] = "na";

// Skips blanks and line ends, as a scan's white-space directive does.
void SkipSpace(FILE* file) {
  int c;
  while ((c = std::getc(file)) != EOF && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')) {
  }
  if (c != EOF) std::ungetc(c, file);
}

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A blank-delimited word (leading blanks skipped), cut to `size` - 1
// characters; the rest of the word is read and dropped. False at the end.
bool ReadWord(FILE* file, char* out, size_t size) {
  SkipSpace(file);
  size_t n = 0;
  int c;
  while ((c = std::getc(file)) != EOF && !IsSpace(c)) {
    if (n + 1 < size) out[n++] = static_cast<char>(c);
  }
  if (c != EOF) std::ungetc(c, file);
  out[n] = '\0';
  return n > 0;
}

// The rest of the current line, cut to `size` - 1, the line end read and
// dropped (a trailing '\r' too). False only at the end of the file.
bool ReadRestOfLine(FILE* file, char* out, size_t size) {
  size_t n = 0;
  int c = std::getc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(file)) {
    if (n + 1 < size) out[n++] = static_cast<char>(c);
  }
  if (n > 0 && out[n - 1] == '\r') --n;
  out[n] = '\0';
  return true;
}

// A slot without an identifier (never used, or an empty identifier line)
// belongs to no driver.
bool SlotUnused(const DriverPhoneSlot& slot) {
  return !slot.driverId || slot.driverId->empty() || *slot.driverId == kNullText ||
         std::strcmp(slot.phone, kNoPhone) == 0;
}

}  // namespace

int SaveDriverPhones(const DriverPhoneTable& table, const char* path) {
  hu::AtomicFile file(DevicePath(path));
  if (!file.IsOpen()) return -2;
  FILE* out = file.Stream();
  for (const DriverPhoneSlot& slot : table.slots) {
    const char* id = slot.driverId ? slot.driverId->c_str() : nullptr;
    int written = slot.phone[0] != '\0' ? hu::ms_fprintf(out, "%s\n%s\n", slot.phone, id)
                                        : hu::ms_fprintf(out, "na\n%s\n", id);
    if (written < 0) return -3;
  }
  if (hu::ms_fprintf(out, "%u\n", table.nextSlot) < 0) return -3;
  return file.Commit() ? 0 : -3;
}

int LoadDriverPhones(DriverPhoneTable& table, FILE* file) {
  for (DriverPhoneSlot& slot : table.slots) {
    // The phone number, a blank-delimited word, then exactly the next line:
    // an empty identifier line stays this slot's, so the slots after it
    // keep their lines.
    char phone[kPhoneChars + 1];
    char rest[256];
    char id[256];
    if (!ReadWord(file, phone, sizeof(phone))) return -3;
    if (!ReadRestOfLine(file, rest, sizeof(rest)) || !ReadRestOfLine(file, id, sizeof(id))) return -3;
    CopyField(slot.phone, phone);
    try {
      if (std::strcmp(id, kNullText) == 0) {
        slot.driverId.reset();
      } else {
        slot.driverId = std::string(id);
      }
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  char index[32];
  unsigned next = 0;
  if (!ReadWord(file, index, sizeof(index)) || hu::ms_sscanf(index, "%u", &next) != 1) return -3;
  table.nextSlot = next > kDriverPhoneSlots - 1 ? 0 : next;
  return 0;
}

int LoadDriverPhones(DriverPhoneTable& table, const char* path) {
  FILE* file = hu::fopen(path, "r");
  if (file == nullptr) return -2;
  int result = LoadDriverPhones(table, file);
  std::fclose(file);
  return result;
}

DriverPhoneSlot* FindDriverPhone(DriverPhoneTable& table, const char* driverId) {
  if (driverId == nullptr) return nullptr;
  for (DriverPhoneSlot& slot : table.slots) {
    if (!SlotUnused(slot) && *slot.driverId == driverId) return &slot;
  }
  return nullptr;
}

bool StoreDriverPhone(DriverPhoneTable& table, const char* phone, const char* driverId) {
  // A number without its driver would cost a slot and match nobody.
  if (driverId == nullptr || *driverId == '\0') return false;
  DriverPhoneSlot* slot = FindDriverPhone(table, driverId);
  if (slot == nullptr) {
    slot = &table.slots[table.nextSlot % kDriverPhoneSlots];
    table.nextSlot = (table.nextSlot + 1) % kDriverPhoneSlots;
  }
  CopyField(slot->phone, phone != nullptr ? phone : "");
  slot->driverId = std::string(driverId);
  return true;
}

// ---- the VIN --------------------------------------------------------------------

bool ReadVin(char (&vin)[kVinChars + 1]) {
  constexpr DWORD kItemBytes = 440;
  constexpr size_t kVinOffset = 45;
  HMODULE library = LoadLibrary(L"dps.dll");
  if (library == nullptr) return false;
  auto read = reinterpret_cast<PFN_DpsReadData>(GetProcAddress(library, L"DpsReadData"));
  BYTE item[kItemBytes] = {};
  bool ok = read != nullptr && read(L"OV/EOLTrumo", item, kItemBytes, nullptr) != 0;
  if (ok) {
    std::memcpy(vin, item + kVinOffset, kVinChars);
    vin[kVinChars] = '\0';
  }
  return FreeLibrary(library) != 0 && ok;
}
