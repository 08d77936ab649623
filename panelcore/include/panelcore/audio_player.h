// The MMI's one sound player. Modules and the shared model hand it the
// path of a .wav file from any thread; the "AudioPlayer" thread, started at
// the first use and running for the life of the process, asks the head
// unit for the audio channel (through ApplicationStatus), plays the file
// once the channel is granted and gives the channel back when no sound has
// started for a while. The home screen reports the head unit's grant and
// release with SetEnabled. All timing is counted in the thread's own
// 100 ms turns of the layer's Sleep.
#pragma once

#include <panelcore/panelcore_api.h>

#include <platform/win32.h>

#include <atomic>

namespace MMI {

class PANELCORE_API AudioPlayer {
 public:
  // Schedules the sound; one not yet taken by the thread is replaced.
  static void PlaySoundW(const wchar_t* path);
  // Whether the head unit grants the audio channel.
  static void SetEnabled(bool granted);

  AudioPlayer(const AudioPlayer& other);
  AudioPlayer& operator=(const AudioPlayer& other);

 private:
  AudioPlayer();
  static AudioPlayer* GetPlayerInstance();
  void PlaySoundImp(const wchar_t* path);
  void SetEnabledImp(bool granted);
  static DWORD WINAPI PlaybackThread(void* parameter);
  // Runs the turns until the process exits.
  void ThreadLoop();

  std::atomic<bool> granted{false};  // written by the home screen, read by the thread
  std::atomic<bool> pending{false};  // a new sound waits for the thread
  HANDLE lock = nullptr;             // guards the pending path
};

}  // namespace MMI
