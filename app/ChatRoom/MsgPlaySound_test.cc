/*
 * Checks the alert player by counting the sounds and vibrations it sets off and by measuring what
 * the virtual audio device plays. SetUp points the system-sounds folder at a temporary one and
 * writes a tone there, so the sound name resolves to a known file. Each test then sets the two
 * notification settings, plays, and reads the counts or the samples. The counts, the device and
 * the folder setting are shared by the whole process, so SetUp starts them afresh for each test.
 */
#include "app/ChatRoom/MsgPlaySound.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common_audio/test/AudioTestSignals.h"
#include "engine/client/AmrVoiceFiles.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/PlayedSounds.h"
#include "platform/media/SystemSound.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using namespace std::chrono_literals;
using platform::media::PlayedSounds;
using platform::media::SystemSound;
using platform::media::VirtualAudioDevice;

// A system-sounds folder holding "Tock.wav": 0.2 s of 1 kHz at 16 kHz.
class MsgPlaySoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualAudioDevice::shared().resetForTest();
    VirtualAudioDevice::shared().setFramesPerCallback(160);
    PlayedSounds::resetForTest();
    platform::Settings::set(SystemSound::kSystemSoundsSetting, sounds_.path());
    tone_ = tessaromedia::test::Sine(1000, 16000, 3200, 8000);
    // Two bytes a sample: 3200 samples make 6400 bytes of data after the header.
    std::vector<uint8_t> bytes = makeWavHeader(int32_t(tone_.size() * 2), 1, 16000, 16);
    for (int16_t s : tone_) {
      // Samples go in low byte first, as WAV requires: -2 is 0xFFFE and is written as FE, FF.
      bytes.push_back(uint8_t(s & 0xFF));
      bytes.push_back(uint8_t((uint16_t(s) >> 8) & 0xFF));
    }
    std::ofstream(sounds_.file("Tock.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void TearDown() override {
    // Left set, the setting would point later tests at this test's temporary folder.
    platform::Settings::clear(SystemSound::kSystemSoundsSetting);
    VirtualAudioDevice::shared().resetForTest();
  }
  static void setNotify(int64_t voice, int64_t shake) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(voice, "voice");
    defaults.setInteger(shake, "shake");
  }

  platform::test::ScopedTemporaryHome home_;
  platform::test::ScopedManualClock clock_;
  platform::test::TemporaryFolder sounds_;
  std::vector<int16_t> tone_;
};

TEST_F(MsgPlaySoundTest, PlaysItsSoundAndVibratesOnlyForVoiceAndShake) {
  struct Case {
    const char* what;
    int64_t voice;
    int64_t shake;
    size_t vibrations;
  };
  const Case cases[] = {
      {"voice off", 0, 1, 0},
      {"voice and shake", 1, 1, 1},
      {"voice without shake", 1, 0, 0},
  };
  // One player serves every case, which shows that play reads the settings anew each time.
  const MsgPlaySound player = MsgPlaySound::initSystemSoundWithName("Tock", "wav");
  ASSERT_NE(player.sound, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, since the counts would otherwise add up across the loop.
    PlayedSounds::resetForTest();
    setNotify(c.voice, c.shake);
    player.play();
    EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kSystemSound), 1u);
    EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), c.vibrations);
  }
}

// The sound is heard on the speaker at the file's level.
TEST_F(MsgPlaySoundTest, TheSoundReachesTheSpeaker) {
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  const MsgPlaySound player = MsgPlaySound::initSystemSoundWithName("Tock", "wav");
  setNotify(0, 0);
  player.play();
  // 300 ms of manual time covers the 200 ms tone.
  clock_.advanceAndRun(300ms);
  ASSERT_TRUE(device.waitForPlayed(tone_.size(), 10s));
  const std::vector<int16_t> played = device.played();
  ASSERT_GE(played.size(), tone_.size());
  // Only as many samples as the tone has are compared, so whatever is played after them does not
  // change the level.
  EXPECT_NEAR(tessaromedia::test::LevelDb(played.data(), int(tone_.size())),
              tessaromedia::test::LevelDb(tone_), 0.1);
}

TEST_F(MsgPlaySoundTest, AMissingFileGivesSoundZeroWhichPlaysNothing) {
  setNotify(1, 1);
  const MsgPlaySound missing = MsgPlaySound::initSystemSoundWithName("NoSuch", "caf");
  EXPECT_EQ(missing.sound, 0u);
  missing.play();
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kSystemSound), 0u);
  // The vibration depends on the settings alone, so it still comes when the sound is missing.
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), 1u);

  // The shake player's sound is the vibration itself; with both settings on it vibrates twice.
  PlayedSounds::resetForTest();
  const MsgPlaySound shake = MsgPlaySound::initSystemShake();
  EXPECT_EQ(shake.sound, SystemSound::kSystemSoundID_Vibrate);
  shake.play();
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), 2u);
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kSystemSound), 0u);
}

}  // namespace
