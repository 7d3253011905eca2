/*
 * Checks system sounds through their two effects: the entries in PlayedSounds and the samples on
 * the virtual speaker. Both are shared by the whole process, as are the settings, so the tests
 * reset what they look at before playing and put the device back afterwards. A manual clock drives
 * the playout, which lets a test step past a sound's length without waiting for it.
 */
#include "platform/media/SystemSound.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/PlayedSounds.h"
#include "platform/media/SoundFile.h"
#include "platform/media/VirtualAudioDevice.h"

namespace platform::media {
namespace {

using namespace std::chrono_literals;

std::string bundledSound() {
  // A missing resource becomes an empty path here, so the failure shows up at the read in the
  // calling test.
  return Bundle::mainBundle().pathForResource("receive_msg", "caf").value_or("");
}

TEST(SystemSound, PlaysBundleSoundsAndVibratesIntoTheRecord) {
  test::ScopedManualClock clock;
  VirtualAudioDevice::shared().resetForTest();
  PlayedSounds::resetForTest();
  auto received = SystemSound::createWithResource("receive_msg", "caf");
  ASSERT_TRUE(received->isValid());
  auto missing = SystemSound::createWithResource("no_such_sound", "caf");
  EXPECT_FALSE(missing->isValid());

  received->play();
  missing->play();
  SystemSound::vibrate();
  const auto entries = PlayedSounds::entries();
  // Three calls but two entries: play() on the invalid sound returns before it records anything.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, PlayedSounds::Kind::kSystemSound);
  EXPECT_TRUE(entries[0].path.ends_with("/receive_msg.caf"));
  EXPECT_EQ(entries[1], (PlayedSounds::Entry{PlayedSounds::Kind::kVibration, ""}));
  EXPECT_EQ(PlayedSounds::count(PlayedSounds::Kind::kVibration), 1u);
  VirtualAudioDevice::shared().resetForTest();
}

// The bundle's message sound is heard on the speaker sample for sample (16 kHz, as the device).
TEST(SystemSound, SoundsItsFileOnTheVirtualSpeaker) {
  test::ScopedManualClock clock;
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  device.resetForTest();
  // At 16 kHz, 160 frames make 10 ms of sound per callback.
  device.setFramesPerCallback(160);
  auto received = SystemSound::createWithResource("receive_msg", "caf");
  ASSERT_TRUE(received->isValid());
  received->play();
  std::optional<SoundFile> expected = SoundFile::read(bundledSound());
  ASSERT_TRUE(expected);
  ASSERT_EQ(expected->sampleRate, 16000u);
  // The extra 100 ms carries the clock past the last sample, so the end of the file is played out
  // too.
  clock.advanceAndRun(expected->duration() + 100ms);
  ASSERT_TRUE(device.waitForPlayed(expected->samples.size(), 10s));
  const std::vector<int16_t> played = device.played();
  // The device may have played more than the file by now, so only the leading samples are
  // compared.
  ASSERT_GE(played.size(), expected->samples.size());
  EXPECT_TRUE(std::equal(expected->samples.begin(), expected->samples.end(), played.begin()));
  device.resetForTest();
}

// Numbered sounds: a path under the system's sound folder is read from the system-sounds
// folder; an unreadable file gets 0, which plays nothing; 4095 vibrates.
TEST(SystemSound, RegistersSoundsByNumberAndMapsTheSystemFolder) {
  test::ScopedManualClock clock;
  VirtualAudioDevice::shared().resetForTest();
  PlayedSounds::resetForTest();
  test::TemporaryFolder folder;
  Settings::set(SystemSound::kSystemSoundsSetting, folder.path());
  {
    // The inner block closes both streams, which flushes the copy to disk before
    // createSystemSoundID reads it.
    std::ifstream in(bundledSound(), std::ios::binary);
    std::ofstream(folder.file("Tock.caf"), std::ios::binary) << in.rdbuf();
  }

  EXPECT_EQ(SystemSound::resolvePath("/System/Library/Audio/UISounds/Tock.caf"),
            folder.file("Tock.caf"));
  EXPECT_EQ(SystemSound::resolvePath("/tmp/other.caf"), "/tmp/other.caf");
  const auto tock = SystemSound::createSystemSoundID("/System/Library/Audio/UISounds/Tock.caf");
  EXPECT_NE(tock, 0u);
  EXPECT_NE(tock, SystemSound::kSystemSoundID_Vibrate);
  EXPECT_EQ(SystemSound::createSystemSoundID("/System/Library/Audio/UISounds/none.caf"), 0u);

  SystemSound::playSystemSound(tock);
  SystemSound::playSystemSound(0);
  SystemSound::playAlertSound(SystemSound::kSystemSoundID_Vibrate);
  SystemSound::disposeSystemSoundID(tock);
  // The number was disposed of just before, so this call finds nothing in the table and adds no
  // third entry.
  SystemSound::playSystemSound(tock);
  EXPECT_EQ(
      PlayedSounds::entries(),
      (std::vector<PlayedSounds::Entry>{{PlayedSounds::Kind::kSystemSound, folder.file("Tock.caf")},
                                        {PlayedSounds::Kind::kVibration, ""}}));
  // Without this the setting would go on naming the temporary folder after the test.
  Settings::clear(SystemSound::kSystemSoundsSetting);
  VirtualAudioDevice::shared().resetForTest();
}

}  // namespace
}  // namespace platform::media
