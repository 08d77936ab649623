// The subactivities a driver may pick within a main activity, supplied by
// the fleet operator per language as "subactivities.<language>.txt" in the
// customer folder ("---" in place of the language as fallback, then the
// "lvSubActivities" text of the working-hours resources; without that text
// the list is empty, never the key shown and sent as a name). The working-hours
// module owns one, loads it before it needs the list and uses it on its UI
// thread; nothing here takes a lock.
#pragma once

#include <panelcore/driver_info.h>
#include <panelcore/panelcore_api.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MMI {

class PANELCORE_API SubactivityData {
 public:
  struct Entry {
    int32_t mask = 0;  // 4: main activity 1, 2: main activity 2, 1: main activity 3
    std::wstring name;
  };

  SubactivityData();
  // The target shares the source's list.
  SubactivityData& operator=(const SubactivityData& other) = default;

  // Replaces the list with the one of the current language.
  void loadSubactivities();
  // The name at index; an empty text outside the list.
  const std::wstring& getSubactivityName(int index) const;
  // Index -> name of every entry belonging to the main activity. One map
  // for the whole process, refilled by every call: valid until the next.
  const std::map<int, std::wstring>& getSubactivitiesFor(DriverInfo::AMain activity) const;

 private:
  std::shared_ptr<std::vector<Entry>> list;
};

}  // namespace MMI
