// The user settings of the MMI: units, formats, language, keyboard layout,
// volume, the sound file and mute flag of each warning category, time zone
// and daylight saving. A SettingsList is a table from key to text read from
// the registry key HKEY_LOCAL_MACHINE "Harbinet" and written back as a
// whole; typed getters and setters translate the texts. The shared model
// owns the authoritative list; the home screen and the settings module
// build their own, compare them (getChangeState) and save them through
// Model::saveSettings. A list is used by the thread that made it; it takes
// no lock.
#pragma once

#include <panelcore/panelcore_api.h>

#include <cstdint>
#include <map>
#include <string>

namespace MMI {

enum UDistance : int32_t { UDISTANCE_KILOMETERS = 0, UDISTANCE_MILES = 1 };
enum UTemperature : int32_t { UTEMPERATURE_CELSIUS = 0, UTEMPERATURE_FAHRENHEIT = 1 };
enum UDecimal : int32_t { UDECIMAL_POINT = 0, UDECIMAL_COMMA = 1 };
enum UContents : int32_t { UCONTENTS_LITERS = 0, UCONTENTS_UKGALLONS = 1, UCONTENTS_USGALLONS = 2 };

// Warning categories index the sounds and mutes: 0 to 6.
constexpr int kWarningCategoryCount = 7;

class PANELCORE_API SettingsList {
 public:
  // Reads every value of the key; the argument has no effect.
  explicit SettingsList(bool unused);
  SettingsList(const SettingsList& other) = default;
  SettingsList& operator=(const SettingsList& other) = default;
  ~SettingsList() = default;  // writes nothing

  // Entries := the registry's values, read again.
  void reloadSettings();
  // Entries := a copy of the other list's (nothing for this list itself).
  void copySettings(SettingsList* other);
  // Writes the edited list's entries, then reads this list again.
  void saveSettings(SettingsList* edited);

  UDistance getDistance() const;
  void setDistance(UDistance distance);
  UTemperature getTemperature() const;
  void setTemperature(UTemperature temperature);
  UDecimal getDecimal() const;
  void setDecimal(UDecimal decimal);
  UContents getContents() const;
  void setContents(UContents contents);
  std::wstring getKeyboard() const;
  void setKeyboard(const std::wstring& layout);
  std::wstring getTimeFormat() const;
  void setTimeFormat(const std::wstring& format);
  std::wstring getDateFormat() const;
  void setDateFormat(const std::wstring& format);
  // "language", else "trumoshelllanguage", else "en".
  std::wstring getLanguageCode() const;
  void setLanguageCode(const std::wstring& code);
  // Also writes "trumoshelllanguage" to the registry at once.
  void setTrumoShellLanguageCode(const std::wstring& code);
  int getTZ() const;  // minutes of local standard time from UTC
  void setTZ(int minutes);
  int getDST() const;  // daylight-saving shift in hours
  void setDST(int hours);
  int getVolume() const;
  void setVolume(int volume);
  bool getMuted(int category) const;
  void setMuted(int category, bool muted);
  // The category's file, or the sound folder's default file for it.
  std::wstring getSound(int category) const;
  void setSound(int category, const std::wstring& file);

  // getTZ + getDST * 60.
  int getTimezone() const;
  // The STATE bits a module applies when this list (before) becomes the
  // other (after); 0 when nothing differs.
  int getChangeState(SettingsList* other) const;

 private:
  void readKeys();
  void saveKeys() const;
  std::wstring getSetting(const std::wstring& key, const std::wstring& fallback) const;
  void setSetting(const std::wstring& key, const std::wstring& value);

  std::map<std::wstring, std::wstring> entries;
  std::wstring unused;  // kept for the layout of the exported class
};

}  // namespace MMI
