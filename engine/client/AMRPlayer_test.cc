// The AMR file player: frames per buffer (speech, comfort noise, no-data and cut frames), files
// it refuses, and a file played through the output queue onto the virtual speaker until the
// queue runs dry.

#include "engine/client/AMRPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/VoiceChange.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> AmrPlayerTone(int frames) {
  const auto tone = tessaromedia::test::Sine(300, 8000, frames * 160, 8000);
  return *pcmToAmr(samplesToBytes(tone), 1, 16);
}

void AmrPlayerNoOutput(void*, AudioQueueRef, AudioQueueBufferRef) {}

// The frames each buffer of a stopped queue gets from the file, until one gets none.
std::vector<int> AmrPlayerFills(const std::string& path) {
  AMRPlayer player;
  player.initFile(path.c_str());
  if (!player.hasFile()) return {};
  AudioStreamBasicDescription format{8000, kAudioFormatLinearPCM, 12, 2, 1, 2, 1, 16, 0};
  AudioQueueRef queue = nullptr;
  EXPECT_EQ(AudioQueueNewOutput(&format, AmrPlayerNoOutput, nullptr, nullptr, nullptr, 0, &queue),
            0);
  player.setQueue(queue);  // the player disposes of it
  std::vector<int> fills;
  for (int i = 0; i < 8; ++i) {
    AudioQueueBufferRef buffer = nullptr;
    EXPECT_EQ(AudioQueueAllocateBuffer(queue, 6400, &buffer), 0);
    const int frames = player.readPacketsIntoBuffer(buffer);
    if (frames == 0) break;
    fills.push_back(frames);
  }
  return fills;
}

}  // namespace

TEST(AMRPlayer, FillsBuffersFrameByFrame) {
  platform::test::TemporaryFolder folder;
  const std::vector<uint8_t> two = AmrPlayerTone(2);
  const std::vector<uint8_t> twoFrames(two.begin() + 6, two.end());
  auto file = [&](std::vector<uint8_t> frames) {
    std::vector<uint8_t> bytes(kAmrMagic, kAmrMagic + 6);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    return bytes;
  };
  std::vector<uint8_t> mixed = twoFrames;
  mixed.insert(mixed.end(), {0x7C, 0x44, 1, 2, 3, 4, 5, 0x7C});  // no data, comfort noise, no data
  std::vector<uint8_t> cut = twoFrames;
  cut.pop_back();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> fills;
  } cases[] = {
      {"25 frames", AmrPlayerTone(25), {10, 10, 5}},
      {"no-data and comfort-noise frames", file(mixed), {5}},
      {"last frame cut", file(cut), {1}},
      {"magic only", file({}), {}},
      {"no magic", std::vector<uint8_t>(100, 0x04), {}},
  };
  for (const Case& c : cases) {
    const std::string path = folder.file("voice.amr");
    ASSERT_TRUE(writeVoiceFile(path, c.bytes));
    EXPECT_EQ(AmrPlayerFills(path), c.fills) << c.name;
  }
  AMRPlayer refuses;
  EXPECT_FALSE(refuses.startPlay(folder.file("missing.amr").c_str()));
  EXPECT_FALSE(refuses.startPlay(nullptr));
  EXPECT_EQ(refuses.queue(), nullptr);
}

TEST(AMRPlayer, PlaysHalfASecondThenRunsDry) {
  platform::test::ScopedManualClock clock;
  auto& device = platform::media::VirtualAudioDevice::shared();
  device.resetForTest();
  platform::test::TemporaryFolder folder;
  const std::vector<uint8_t> amr = AmrPlayerTone(25);
  ASSERT_TRUE(writeVoiceFile(folder.file("tone.amr"), amr));
  AMRPlayer player;
  ASSERT_TRUE(player.startPlay(folder.file("tone.amr").c_str()));
  ASSERT_NE(player.queue(), nullptr);
  // 25 frames of 20 ms: 8000 samples on the device's 16 kHz playout, then silence. Each step
  // lets the device's drive play its cycle before the next.
  for (int step = 0; step < 100; ++step) {
    const uint64_t before = device.playedCount();
    clock.advance(10ms);
    ASSERT_TRUE(device.waitForPlayed(before + 1, 10s));
  }
  const std::vector<int16_t> played = device.played();
  size_t first = 0, last = 0;
  for (size_t i = 0; i < played.size(); ++i) {
    if (played[i] == 0) continue;
    if (first == 0) first = i;
    last = i;
  }
  EXPECT_NEAR(static_cast<double>(last - first), 8000, 40);
  const std::vector<int16_t> decoded = soundFileSamples(*amrToWav(amr), nullptr);
  EXPECT_NEAR(tessaromedia::test::LevelDb(played.data() + first + 1000, 6000),
              tessaromedia::test::LevelDb(decoded.data() + 500, 3000), 1.0);
  player.StopQueue();
}
