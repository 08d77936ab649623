#include <panelcore/audio_player.h>

#include <panelcore/application_status.h>
#include <panelcore/model.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "thread_utils.h"

namespace MMI {

namespace {

constexpr wchar_t kCategory[] = L"AUDIO";
constexpr DWORD kTurnMs = 100;
constexpr uint64_t kRequestTimeoutMs = 5000;
constexpr uint64_t kHoldMs = 2000;
// The audio request's deadline while none is outstanding: the turn clock
// never reaches it. (A plain value rather than an optional, which GCC 12
// misreads as used uninitialised once the loop is inlined.)
constexpr uint64_t kNoDeadline = UINT64_MAX;

// The path handed over to the playback thread, guarded by the player's lock.
std::wstring& PendingPath() {
  static std::wstring* path = new std::wstring;  // the thread outlives static destruction
  return *path;
}

class HeldMutex {
 public:
  explicit HeldMutex(HANDLE mutex) : mutex_(mutex) { WaitForSingleObject(mutex_, INFINITE); }
  ~HeldMutex() { ReleaseMutex(mutex_); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace

AudioPlayer::AudioPlayer() : lock(CreateMutex(nullptr, FALSE, nullptr)) {}

AudioPlayer::AudioPlayer(const AudioPlayer& other) { *this = other; }

AudioPlayer& AudioPlayer::operator=(const AudioPlayer& other) {
  granted = other.granted.load();
  pending = other.pending.load();
  lock = other.lock;
  return *this;
}

void AudioPlayer::PlaySoundW(const wchar_t* path) { GetPlayerInstance()->PlaySoundImp(path); }

void AudioPlayer::SetEnabled(bool value) { GetPlayerInstance()->SetEnabledImp(value); }

namespace {

std::atomic<bool> exiting{false};
HANDLE playbackThread = nullptr;
constexpr DWORD kExitWaitMs = 1000;

// At exit the thread stops taking turns before the model it logs to is
// destroyed (exit handlers run in reverse order of registration).
void StopPlaybackAtExit() {
  exiting = true;
  if (playbackThread) WaitForSingleObject(playbackThread, kExitWaitMs);
}

}  // namespace

AudioPlayer* AudioPlayer::GetPlayerInstance() {
  // Never destroyed: its thread runs until the process ends.
  static AudioPlayer* instance = [] {
    Model::getInstance();
    auto* player = new AudioPlayer();
    playbackThread = createNamedThread(&PlaybackThread, player, L"AudioPlayer", 0);
    std::atexit(StopPlaybackAtExit);
    return player;
  }();
  return instance;
}

void AudioPlayer::PlaySoundImp(const wchar_t* path) {
  const std::wstring text = path ? path : L"";
  HeldMutex hold(lock);
  PendingPath() = text;
  vlog((L"PLAYSOUND: " + text).c_str());
  pending = true;
}

void AudioPlayer::SetEnabledImp(bool value) { granted = value; }

DWORD WINAPI AudioPlayer::PlaybackThread(void* parameter) {
  static_cast<AudioPlayer*>(parameter)->ThreadLoop();
  return 0;
}

void AudioPlayer::ThreadLoop() {
  Model* model = Model::getInstance();
  std::wstring sound;
  uint64_t clock = 0;
  uint64_t requestDeadline = kNoDeadline;
  std::optional<uint64_t> releaseDeadline;
  for (; !exiting; ::Sleep(kTurnMs), clock += kTurnMs) {
    if (pending) {
      {
        HeldMutex hold(lock);
        sound = std::move(PendingPath());
        PendingPath().clear();
        // Cleared with the path taken, so a sound handed over meanwhile
        // waits for the next turn instead of being lost.
        pending = false;
        model->AddLog(kCategory, L"Scheduling playback of sound %s", sound.c_str());
      }
      if (!granted) {
        ApplicationStatus::sendAudioRequest();
        model->AddLog(kCategory, L"Requested audio");
        requestDeadline = clock + kRequestTimeoutMs;
      }
    }
    if (clock > requestDeadline) {
      model->AddLog(kCategory, L"Audio request timed out, aborting playback of sound %s", sound.c_str());
      sound.clear();
      releaseDeadline = 0;
      requestDeadline = kNoDeadline;
      continue;
    }
    if (!granted) continue;
    if (!sound.empty()) {
      model->AddLog(kCategory, L"Playing back sound %s", sound.c_str());
      releaseDeadline = clock + kHoldMs;
      ::PlaySoundW(sound.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
      sound.clear();
      requestDeadline = kNoDeadline;
      continue;
    }
    if (releaseDeadline && clock > *releaseDeadline) {
      model->AddLog(kCategory, L"Releasing audio");
      granted = false;
      ApplicationStatus::sendAudioRelease();
      releaseDeadline.reset();
    }
    requestDeadline = kNoDeadline;
  }
}

}  // namespace MMI
