#include <panelcore/audio_player.h>

#include <mutex>

namespace MMI {

namespace {

struct Requests {
  std::mutex lock;
  std::vector<std::wstring> paths;
};

Requests& TheRequests() {
  static Requests* requests = new Requests;  // outlives every caller at exit
  return *requests;
}

}  // namespace

void AudioPlayer::PlaySoundW(const wchar_t* path) {
  Requests& requests = TheRequests();
  std::lock_guard<std::mutex> hold(requests.lock);
  requests.paths.emplace_back(path ? path : L"");
}

std::vector<std::wstring> AudioPlayer::RequestedSounds() {
  Requests& requests = TheRequests();
  std::lock_guard<std::mutex> hold(requests.lock);
  return requests.paths;
}

}  // namespace MMI
