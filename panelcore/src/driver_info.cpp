#include <panelcore/driver_info.h>

#include <algorithm>

namespace MMI {

void DriverInfo::Subscribe(IDriverInfoChangedNotification* subscriber, Updated mask) {
  for (auto& entry : subscribers) {
    if (entry.first == subscriber) {
      entry.second = mask;
      return;
    }
  }
  subscribers.emplace_back(subscriber, mask);
}

void DriverInfo::Unsubscribe(IDriverInfoChangedNotification* subscriber) {
  const auto it = std::find_if(subscribers.begin(), subscribers.end(),
                               [subscriber](const auto& entry) { return entry.first == subscriber; });
  if (it != subscribers.end()) subscribers.erase(it);
}

void DriverInfo::Update(int changed) {
  // By index: a subscriber that breaks the rule and changes the list from
  // its call cannot make this loop read freed memory.
  for (size_t i = 0; i < subscribers.size(); ++i) {
    const auto [subscriber, mask] = subscribers[i];
    if (changed & mask) subscriber->driverInfoChanged(driverIndex, changed & mask);
  }
}

void DriverInfo::UpdateDriverData(Updated) {}

std::string DriverInfo::GetNameVsStatus() const {
  return loginStatus >= 3 && loginStatus <= 5 ? pendingName : name;
}

}  // namespace MMI
