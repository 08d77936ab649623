/*
 * Keeps the settings as a map of texts by name, filled from the string values of one registry key
 * under HKEY_LOCAL_MACHINE. Typed getters parse the text on each call and supply a fallback when a
 * name is absent, so no parsed value is stored. Setters change the map alone, except for the shell
 * language, which also goes to the registry at once. Other edits reach it when saveSettings is
 * given the edited list: that list writes its map, then the receiving list rereads the key. No
 * lock is taken here, so callers sharing a list must serialize access.
 */
#include <panelcore/settings_list.h>

#include <panelcore/language_resources.h>
#include <panelcore/model.h>

#include <platform/win32.h>

#include <cwchar>

#include "text_utils.h"

namespace MMI {

namespace {

constexpr wchar_t kSettingsKey[] = L"Harbinet";

constexpr wchar_t kDistance[] = L"distance";
constexpr wchar_t kTemperature[] = L"temperature";
constexpr wchar_t kDecimal[] = L"decimal";
constexpr wchar_t kContents[] = L"contents";
constexpr wchar_t kKeyboard[] = L"keyboard";
constexpr wchar_t kTimeFormat[] = L"timeformat";
constexpr wchar_t kDateFormat[] = L"dateformat";
constexpr wchar_t kLanguage[] = L"language";
constexpr wchar_t kShellLanguage[] = L"trumoshelllanguage";
constexpr wchar_t kTimeZone[] = L"TZ";
constexpr wchar_t kDaylight[] = L"DST";
constexpr wchar_t kVolume[] = L"volume";
constexpr wchar_t kMutes[] = L"mutes";
constexpr wchar_t kSounds[] = L"sounds";

// Enumeration buffers: value names of 128 characters, data of 1024 bytes.
constexpr DWORD kValueNameChars = 128;
constexpr size_t kValueDataUnits = 512;

// STATE bits of a settings change.
constexpr int kStateTimeFormat = 0x10;
constexpr int kStateDecimal = 0x20;
constexpr int kStateDistance = 0x80;
constexpr int kStateTemperature = 0x800;
constexpr int kStateLanguage = 0x1000;
constexpr int kStateTimezone = 0x2000;
constexpr int kStateKeyboard = 0x20000;
constexpr int kStateSounds = 0x40000;

// Gives a null handle when the key can be neither opened nor created. Otherwise the caller owns
// the handle and must close it.
HKEY OpenOrCreateSettingsKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) return key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    return key;
  }
  return nullptr;
}

// REG_SZ with its terminator: (length + 1) * 2 bytes.
void WriteSetting(HKEY key, const std::wstring& name, const std::wstring& value) {
  // The size counts bytes, not characters: "KM" is stored as (2 + 1) * 2 = 6 bytes.
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegFlushKey(key);
}

std::wstring NumberText(int value) { return hu::ms_wformat(L"%d", value); }

const wchar_t* DefaultSoundFile(int category) {
  switch (category) {
    case 3: return L"exclam.wav";
    case 5: return L"Alarm.wav";
    case 6: return L"Message.wav";
    default: return L"default.wav";
  }
}

// The "sounds" text as exactly one element per category.
std::vector<std::wstring> SoundElements(const std::wstring& text) {
  // The resize pads a short or empty text with empty elements and drops surplus ones, so callers
  // may index by any valid category.
  std::vector<std::wstring> elements = SplitText(text, L',');
  elements.resize(kWarningCategoryCount);
  return elements;
}

bool IsCategory(int category) { return category >= 0 && category < kWarningCategoryCount; }

}  // namespace

SettingsList::SettingsList(bool) { readKeys(); }

// Edits not yet saved are lost, since the map is rebuilt from the registry.
void SettingsList::reloadSettings() {
  entries.clear();
  readKeys();
}

// Copies in memory only; the registry keeps its values until a save.
void SettingsList::copySettings(SettingsList* other) {
  if (other && other != this) entries = other->entries;
}

// The edited list must be written before the reload, because this list takes the new values from
// the registry and not from the other map. With null it is a plain reload.
void SettingsList::saveSettings(SettingsList* edited) {
  if (edited) edited->saveKeys();
  reloadSettings();
}

// Collects into a local map and then replaces the entries, so a key that cannot be opened leaves
// the list empty and the getters on their fallbacks.
void SettingsList::readKeys() {
  std::map<std::wstring, std::wstring> read;
  if (HKEY key = OpenOrCreateSettingsKey()) {
    for (DWORD index = 0;; ++index) {
      wchar_t name[kValueNameChars] = {};
      wchar_t data[kValueDataUnits] = {};
      // Both sizes are set again on each turn because RegEnumValueW overwrites them with the
      // lengths it found.
      DWORD nameChars = kValueNameChars;
      DWORD type = REG_NONE;
      DWORD dataBytes = HU_REG_CB(data);
      const LONG rc =
          RegEnumValueW(key, index, name, &nameChars, nullptr, &type, reinterpret_cast<LPBYTE>(data), &dataBytes);
      if (rc == ERROR_MORE_DATA) continue;  // larger than the buffers: skipped
      if (rc != ERROR_SUCCESS) break;       // the end, or the key went away
      if (type != REG_SZ) continue;
      // Registry data may lack a terminator, so the length search is bounded by the buffer.
      read[std::wstring(name, nameChars)] = std::wstring(data, wcsnlen(data, kValueDataUnits));
    }
    RegCloseKey(key);
  }
  entries = std::move(read);
}

// Writes the names held in the map and deletes nothing: a registry value missing from the map
// stays as it is.
void SettingsList::saveKeys() const {
  HKEY key = OpenOrCreateSettingsKey();
  if (!key) return;
  for (const auto& [name, value] : entries) WriteSetting(key, name, value);
  RegCloseKey(key);
}

std::wstring SettingsList::getSetting(const std::wstring& key, const std::wstring& fallback) const {
  const auto it = entries.find(key);
  return it == entries.end() ? fallback : it->second;
}

void SettingsList::setSetting(const std::wstring& key, const std::wstring& value) { entries[key] = value; }

UDistance SettingsList::getDistance() const {
  // The match is exact and case-sensitive; any text other than "MILES" reads as kilometers.
  return getSetting(kDistance, L"KM") == L"MILES" ? UDISTANCE_MILES : UDISTANCE_KILOMETERS;
}
void SettingsList::setDistance(UDistance distance) {
  setSetting(kDistance, distance == UDISTANCE_MILES ? L"MILES" : L"KM");
}

UTemperature SettingsList::getTemperature() const {
  return getSetting(kTemperature, L"CELCIUS") == L"FAHRENHEIT" ? UTEMPERATURE_FAHRENHEIT : UTEMPERATURE_CELSIUS;
}
void SettingsList::setTemperature(UTemperature temperature) {
  setSetting(kTemperature, temperature == UTEMPERATURE_FAHRENHEIT ? L"FAHRENHEIT" : L"CELSIUS");
}

UDecimal SettingsList::getDecimal() const {
  return getSetting(kDecimal, L"COMMA") == L"POINT" ? UDECIMAL_POINT : UDECIMAL_COMMA;
}
void SettingsList::setDecimal(UDecimal decimal) { setSetting(kDecimal, decimal != UDECIMAL_POINT ? L"COMMA" : L"POINT"); }

UContents SettingsList::getContents() const {
  const std::wstring text = getSetting(kContents, L"LITERS");
  if (text == L"LITERS") return UCONTENTS_LITERS;
  // Only a missing value falls back to liters; a stored text that is neither "LITERS" nor
  // "UKGALLONS" reads as US gallons.
  return text == L"UKGALLONS" ? UCONTENTS_UKGALLONS : UCONTENTS_USGALLONS;
}
void SettingsList::setContents(UContents contents) {
  setSetting(kContents, contents == UCONTENTS_UKGALLONS   ? L"UKGALLONS"
                        : contents == UCONTENTS_USGALLONS ? L"USGALLONS"
                                                          : L"LITERS");
}

std::wstring SettingsList::getKeyboard() const { return getSetting(kKeyboard, L"qwerty48"); }
void SettingsList::setKeyboard(const std::wstring& layout) { setSetting(kKeyboard, layout); }

std::wstring SettingsList::getTimeFormat() const { return getSetting(kTimeFormat, L"HH:mm:ss"); }
void SettingsList::setTimeFormat(const std::wstring& format) { setSetting(kTimeFormat, format); }

std::wstring SettingsList::getDateFormat() const { return getSetting(kDateFormat, L"dd-MM"); }
void SettingsList::setDateFormat(const std::wstring& format) { setSetting(kDateFormat, format); }

// An empty text counts as not set, so the choice passes from the user's language to the shell's
// and then to "en".
std::wstring SettingsList::getLanguageCode() const {
  std::wstring code = getSetting(kLanguage, L"");
  if (code.empty()) code = getSetting(kShellLanguage, L"");
  return code.empty() ? L"en" : code;
}
void SettingsList::setLanguageCode(const std::wstring& code) { setSetting(kLanguage, code); }

// Updates the map first, so this list has the new code even when the key cannot be opened. The
// other entries are not written.
void SettingsList::setTrumoShellLanguageCode(const std::wstring& code) {
  setSetting(kShellLanguage, code);
  if (HKEY key = OpenOrCreateSettingsKey()) {
    WriteSetting(key, kShellLanguage, code);
    RegCloseKey(key);
  }
}

int SettingsList::getTZ() const { return _wtol(getSetting(kTimeZone, L"0").c_str()); }
void SettingsList::setTZ(int minutes) { setSetting(kTimeZone, NumberText(minutes)); }

int SettingsList::getDST() const { return _wtol(getSetting(kDaylight, L"0").c_str()); }
void SettingsList::setDST(int hours) { setSetting(kDaylight, NumberText(hours)); }

int SettingsList::getVolume() const { return _wtol(getSetting(kVolume, L"0").c_str()); }
void SettingsList::setVolume(int volume) { setSetting(kVolume, NumberText(volume)); }

bool SettingsList::getMuted(int category) const {
  const std::wstring mutes = getSetting(kMutes, L"");
  // The text holds one character per category. A category beyond its end, or a negative one, reads
  // as not muted.
  return category >= 0 && static_cast<size_t>(category) < mutes.size() && mutes[category] == L'1';
}

void SettingsList::setMuted(int category, bool muted) {
  if (!IsCategory(category)) return;
  std::wstring mutes = getSetting(kMutes, L"");
  // Fills up with zeros before indexing: muting category 2 in an empty text sets the third
  // character to 1 and leaves the others 0.
  mutes.resize(kWarningCategoryCount, L'0');
  mutes[category] = muted ? L'1' : L'0';
  setSetting(kMutes, mutes);
}

// An unset category resolves to a default file in the model's sound folder, so the result is never
// empty.
std::wstring SettingsList::getSound(int category) const {
  const std::vector<std::wstring> sounds = SoundElements(getSetting(kSounds, L""));
  if (IsCategory(category) && !sounds[category].empty()) return sounds[category];
  return Model::getInstance()->GetSoundFolderPath() + L"\\" + DefaultSoundFile(category);
}

void SettingsList::setSound(int category, const std::wstring& file) {
  if (!IsCategory(category)) return;
  std::vector<std::wstring> sounds = SoundElements(getSetting(kSounds, L""));
  sounds[category] = file;
  // Every category keeps its place in the joined text, empty ones included, because the position
  // is what ties a file to its category.
  setSetting(kSounds, joinTexts(sounds, L","));
}

// The offset in minutes, daylight saving included: TZ 60 with DST 1 gives 60 + 1 * 60 = 120.
int SettingsList::getTimezone() const {
  // Texts of any size come from the registry: wrap as the 32-bit sum does
  // instead of overflowing.
  return static_cast<int>(int64_t(getTZ()) + int64_t(getDST()) * 60);
}

// Compares what the getters return, not the raw texts, so a missing value equals a stored one that
// reads the same. Differing language and decimal sign give 0x1000 | 0x20 = 0x1020; null gives 0.
int SettingsList::getChangeState(SettingsList* other) const {
  if (!other) return 0;
  int bits = 0;
  if (getLanguageCode() != other->getLanguageCode()) bits |= kStateLanguage;
  // Compares the sum, so TZ 60 with DST 1 and TZ 120 with DST 0 count as equal.
  if (getTimezone() != other->getTimezone()) bits |= kStateTimezone;
  if (getTimeFormat() != other->getTimeFormat() || getDateFormat() != other->getDateFormat()) bits |= kStateTimeFormat;
  if (getDecimal() != other->getDecimal()) bits |= kStateDecimal;
  if (getDistance() != other->getDistance()) bits |= kStateDistance;
  if (getTemperature() != other->getTemperature()) bits |= kStateTemperature;
  if (getKeyboard() != other->getKeyboard()) bits |= kStateKeyboard;
  for (int category = 0; category < kWarningCategoryCount; ++category) {
    if (getSound(category) != other->getSound(category) || getMuted(category) != other->getMuted(category)) {
      bits |= kStateSounds;
      // One bit covers all categories, so the first difference settles it.
      break;
    }
  }
  return bits;
}

}  // namespace MMI
