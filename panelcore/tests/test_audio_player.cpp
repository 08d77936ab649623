// The audio player on manual time: its thread's turns, the head unit's
// grant and release through the notice window (as the home view turns
// 0x5406/0x5407 into SetEnabled), what is played and when the channel is
// given back.
#include "head_unit_fixture.h"

#include <panelcore/application_status.h>
#include <panelcore/audio_player.h>

#include <platform/clock.h>

namespace panelcoretest {
namespace {

using MMI::AudioPlayer;

constexpr wchar_t kBeep[] = L"\\user\\DUNVEL\\Apps\\MMI\\Sounds\\beep.wav";
constexpr wchar_t kClick[] = L"\\user\\DUNVEL\\Apps\\MMI\\Sounds\\click.wav";
constexpr char kBeepLog[] = "\\user\\DUNVEL\\Apps\\MMI\\Sounds\\beep.wav";
constexpr char kClickLog[] = "\\user\\DUNVEL\\Apps\\MMI\\Sounds\\click.wav";

class AudioPlayerTest : public HeadUnitTest {
 protected:
  void SetUp() override {
    HeadUnitTest::SetUp();
    WriteBytes("user/DUNVEL/Apps/MMI/Sounds/beep.wav", "RIFF");
    WriteBytes("user/DUNVEL/Apps/MMI/Sounds/click.wav", "RIFF");
    clock_.emplace();
    MMI::ApplicationStatus::setHwnd(NoticeWindow([](UINT msg, WPARAM) {
      if (msg == 0x5406) AudioPlayer::SetEnabled(true);
      if (msg == 0x5407) AudioPlayer::SetEnabled(false);
    }));
    NewTrumoCalls();
    NewLogEntries();
  }
  void TearDown() override {
    clock_.reset();
    HeadUnitTest::TearDown();
  }

  // Starts the player's thread and lets it take its first turn (clock 0).
  void StartPlayer(bool granted) {
    AudioPlayer::SetEnabled(granted);
    ASSERT_TRUE(clock_->Advance(0));
  }

  // Lets the thread take turns for `ms` of its clock, then delivers the
  // head unit's notices.
  void Turns(DWORD ms) {
    ASSERT_TRUE(clock_->Advance(ms));
    Pump();
  }

  std::vector<std::string> Played() const { return JournalOf("sound"); }

  std::optional<hu::ManualClock> clock_;
};

const std::string kScheduled = std::string("AUDIO: Scheduling playback of sound ") + kBeepLog;
const std::string kPlaying = std::string("AUDIO: Playing back sound ") + kBeepLog;
const std::string kPlayed = std::string("PlaySoundW 0x20001 ") + kBeepLog + " -> 1";

TEST_F(AudioPlayerTest, WithoutAGrantTheSoundIsDroppedAfterFiveSeconds) {
  ASSERT_EQ(hu::RunControlCommand("trucomm3p grant off"), "OK");
  StartPlayer(false);
  AudioPlayer::PlaySoundW(kBeep);
  EXPECT_EQ(CountDebugLines(std::wstring(L"HN MMI: VLOG: PLAYSOUND: ") + kBeep + L"\r\n"), 1u);
  Turns(100);
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{kScheduled, "AUDIO: Requested audio"}));
  EXPECT_EQ(NewTrumoCalls(), (std::vector<std::string>{"ClientArbAudioRequest - -> 0"}));
  Turns(5000);
  EXPECT_TRUE(NewLogEntries().empty());
  Turns(100);
  EXPECT_EQ(NewLogEntries(),
            (std::vector<std::string>{std::string("AUDIO: Audio request timed out, aborting playback of sound ") +
                                      kBeepLog}));
  Turns(3000);
  EXPECT_TRUE(NewLogEntries().empty());
  EXPECT_TRUE(NewTrumoCalls().empty());
  EXPECT_TRUE(Played().empty());
}

TEST_F(AudioPlayerTest, AGrantedSoundPlaysAtTheNextTurnAndTheChannelIsReleasedTwoSecondsLater) {
  StartPlayer(false);
  AudioPlayer::PlaySoundW(kBeep);
  Turns(100);  // scheduled and requested; the head unit grants at once
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{kScheduled, "AUDIO: Requested audio"}));
  EXPECT_EQ(NewTrumoCalls(), (std::vector<std::string>{"ClientArbAudioRequest - -> 0"}));
  Turns(100);
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{kPlaying}));
  EXPECT_EQ(Played(), (std::vector<std::string>{kPlayed}));
  Turns(2000);
  EXPECT_TRUE(NewLogEntries().empty());
  Turns(100);
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{"AUDIO: Releasing audio"}));
  EXPECT_EQ(NewTrumoCalls(), (std::vector<std::string>{"ClientArbAudioRelease - -> 0"}));
  // The channel is given back, so the next sound asks for it again.
  AudioPlayer::PlaySoundW(kBeep);
  Turns(100);
  EXPECT_EQ(NewTrumoCalls(), (std::vector<std::string>{"ClientArbAudioRequest - -> 0"}));
}

TEST_F(AudioPlayerTest, TwoSoundsWithinOneTurnPlayOnlyTheSecond) {
  StartPlayer(true);
  AudioPlayer::PlaySoundW(kClick);
  AudioPlayer::PlaySoundW(kBeep);
  Turns(100);
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{kScheduled, kPlaying}));
  EXPECT_EQ(Played(), (std::vector<std::string>{kPlayed}));
  EXPECT_EQ(CountDebugLines(std::wstring(L"HN MMI: VLOG: PLAYSOUND: ") + kClick + L"\r\n"), 1u);
  EXPECT_TRUE(NewTrumoCalls().empty());  // the channel was held: no request
}

TEST_F(AudioPlayerTest, AGrantAfterTheTimeOutIsReleasedAtTheNextTurn) {
  ASSERT_EQ(hu::RunControlCommand("trucomm3p grant off"), "OK");
  StartPlayer(false);
  AudioPlayer::PlaySoundW(kBeep);
  Turns(5200);
  NewLogEntries();
  NewTrumoCalls();
  ASSERT_EQ(hu::RunControlCommand("trucomm3p post 0x5406 0"), "OK");
  Pump();  // the home view enables the player
  Turns(100);
  EXPECT_EQ(NewLogEntries(), (std::vector<std::string>{"AUDIO: Releasing audio"}));
  EXPECT_EQ(NewTrumoCalls(), (std::vector<std::string>{"ClientArbAudioRelease - -> 0"}));
  EXPECT_TRUE(Played().empty());
}

TEST_F(AudioPlayerTest, ASoundWhileARequestWaitsAsksAgainAndRestartsTheDeadline) {
  ASSERT_EQ(hu::RunControlCommand("trucomm3p grant off"), "OK");
  StartPlayer(false);
  AudioPlayer::PlaySoundW(kClick);
  Turns(100);  // clock 100: first request, deadline 5100
  Turns(1000);
  AudioPlayer::PlaySoundW(kBeep);
  Turns(100);  // clock 1200: second request, deadline 6200
  EXPECT_EQ(NewTrumoCalls(),
            (std::vector<std::string>{"ClientArbAudioRequest - -> 0", "ClientArbAudioRequest - -> 0"}));
  EXPECT_EQ(NewLogEntries(),
            (std::vector<std::string>{std::string("AUDIO: Scheduling playback of sound ") + kClickLog,
                                      "AUDIO: Requested audio", kScheduled, "AUDIO: Requested audio"}));
  Turns(5000);  // clock 6200: the first deadline has passed, the second not
  EXPECT_TRUE(NewLogEntries().empty());
  Turns(100);
  EXPECT_EQ(NewLogEntries(),
            (std::vector<std::string>{std::string("AUDIO: Audio request timed out, aborting playback of sound ") +
                                      kBeepLog}));
}

}  // namespace
}  // namespace panelcoretest
