#include "platform/media/AVAudioPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/VirtualAudioDevice.h"

// Covers the sound-file player: which files open, the plays of each loop count with the end
// notice on the main run loop, stopping, and the journal; the sound reaching the virtual audio
// device's playout; and the item player built on it.

namespace platform {
namespace {

using namespace std::chrono_literals;
using Journal = std::vector<std::string>;

void put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}
void put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value);
  out += static_cast<char>(value >> 8);
}

// A mono WAVE file of `milliseconds` at 8 kHz with `bits` per sample and format `format`.
std::string wave(uint32_t milliseconds, uint16_t bits = 16, uint16_t format = 1) {
  const uint32_t bytes = milliseconds * 8 * bits / 8;
  std::string out = "RIFF";
  put32(out, 36 + bytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, format);
  put16(out, 1);
  put32(out, 8000);
  put32(out, 8000 * bits / 8);
  put16(out, bits / 8);
  put16(out, bits);
  out += "LIST";
  put32(out, 3);
  out += "abc";
  out += '\0';  // odd chunk padded
  out += "data";
  put32(out, bytes);
  out += std::string(bytes, '\0');
  return out;
}

// A mono WAVE file of 16-bit `samples` at `rate`.
std::string wave(const std::vector<int16_t>& samples, uint32_t rate) {
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  put32(out, 36 + bytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, rate);
  put32(out, rate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, bytes);
  for (int16_t sample : samples) put16(out, static_cast<uint16_t>(sample));
  return out;
}

class Finished : public AVAudioPlayerDelegate {
 public:
  void audioPlayerDidFinishPlaying(AVAudioPlayer&, bool successfully) override {
    ends += successfully ? 1 : 100;
  }
  int ends = 0;
};

class AVAudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AVAudioPlayer::clearJournal();
    media::VirtualAudioDevice::shared().resetForTest();
  }
  void TearDown() override { media::VirtualAudioDevice::shared().resetForTest(); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  test::ScopedManualClock clock_;
  test::TemporaryFolder folder_;
};

TEST_F(AVAudioPlayerTest, OpensOnlyWaveFilesOf16BitPcm) {
  EXPECT_FALSE(AVAudioPlayer::playerWithContentsOfFile(folder_.path() + "/missing.wav"));
  EXPECT_FALSE(AVAudioPlayer::playerWithContentsOfFile(write("text.wav", "not a sound")));
  EXPECT_FALSE(AVAudioPlayer::playerWithContentsOfFile(write("8bit.wav", wave(100, 8))));
  EXPECT_FALSE(AVAudioPlayer::playerWithContentsOfFile(write("float.wav", wave(100, 16, 3))));
  EXPECT_FALSE(AVAudioPlayer::playerWithContentsOfFile(write("cut.wav", wave(100).substr(0, 30))));
  std::shared_ptr<AVAudioPlayer> player =
      AVAudioPlayer::playerWithContentsOfFile(write("tone.wav", wave(250)));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->duration(), 250ms);
  EXPECT_EQ(AVAudioPlayer::journal(), Journal{"open tone.wav"});
}

TEST_F(AVAudioPlayerTest, PlaysLoopsPlusOneTimesThenTellsTheEnd) {
  auto listener = std::make_shared<Finished>();
  std::shared_ptr<AVAudioPlayer> player =
      AVAudioPlayer::playerWithContentsOfFile(write("busy.wav", wave(1000)));
  player->delegate = listener;
  player->numberOfLoops = 1;
  EXPECT_TRUE(player->play());
  clock_.advanceAndRun(1999ms);
  EXPECT_TRUE(player->isPlaying());
  clock_.advanceAndRun(1ms);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(listener->ends, 1);
  player->stop();  // after the end: nothing more
  EXPECT_EQ(AVAudioPlayer::journal(),
            (Journal{"open busy.wav", "loops 1", "play busy.wav", "finish busy.wav"}));
}

TEST_F(AVAudioPlayerTest, LoopsUntilStopped) {
  auto listener = std::make_shared<Finished>();
  std::shared_ptr<AVAudioPlayer> player =
      AVAudioPlayer::playerWithContentsOfFile(write("ring.wav", wave(500)));
  player->delegate = listener;
  player->numberOfLoops = -1;
  player->play();
  clock_.advanceAndRun(60s);
  EXPECT_TRUE(player->isPlaying());
  player->stop();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(listener->ends, 0);
  EXPECT_EQ(AVAudioPlayer::journal(),
            (Journal{"open ring.wav", "loops -1", "play ring.wav", "stop ring.wav"}));

  // A player stopped before its end never tells it.
  std::shared_ptr<AVAudioPlayer> once =
      AVAudioPlayer::playerWithContentsOfFile(write("once.wav", wave(500)));
  once->delegate = listener;
  once->play();
  once->stop();
  clock_.advanceAndRun(2s);
  EXPECT_EQ(listener->ends, 0);
}

// Without a running unit the device's own drive plays the sounds at the clock's pace: each play
// of the file's samples in order, a volume change from the next cycle on, nothing of a stopped
// sound, and a file of another rate at the device's rate.
TEST_F(AVAudioPlayerTest, SoundsReachTheVirtualDevicesPlayout) {
  media::VirtualAudioDevice& device = media::VirtualAudioDevice::shared();
  device.setFramesPerCallback(160);  // 10 ms at 16 kHz
  std::vector<int16_t> ramp(320);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(100 * (i + 1));

  std::shared_ptr<AVAudioPlayer> twice =
      AVAudioPlayer::playerWithContentsOfFile(write("busy.wav", wave(ramp, 16000)));
  twice->numberOfLoops = 1;
  twice->play();
  clock_.advanceAndRun(100ms);
  ASSERT_TRUE(device.waitForPlayed(640, 10s));
  std::vector<int16_t> expected = ramp;
  expected.insert(expected.end(), ramp.begin(), ramp.end());
  EXPECT_EQ(device.played(), expected);  // the drive ends with the sound

  std::shared_ptr<AVAudioPlayer> ring =
      AVAudioPlayer::playerWithContentsOfFile(write("ring.wav", wave(ramp, 16000)));
  ring->numberOfLoops = -1;
  ring->play();
  for (int cycle = 1; cycle <= 6; ++cycle) {
    if (cycle == 5) ring->setVolume(0.5F);
    clock_.advanceAndRun(10ms);
    ASSERT_TRUE(device.waitForPlayed(expected.size() + 160u * cycle, 10s));
  }
  ring->stop();
  clock_.advanceAndRun(50ms);
  for (int loop = 0; loop < 3; ++loop) {
    for (size_t i = 0; i < ramp.size(); ++i) {
      expected.push_back(loop < 2 ? ramp[i] : static_cast<int16_t>(ramp[i] / 2));
    }
  }
  EXPECT_EQ(device.played(), expected);

  // Stopped means silent: the next sound starts alone; an 8 kHz file is heard at 16 kHz.
  std::shared_ptr<AVAudioPlayer> slow = AVAudioPlayer::playerWithContentsOfFile(
      write("ringback.wav", wave(std::vector<int16_t>(ramp.begin(), ramp.begin() + 80), 8000)));
  slow->play();
  clock_.advanceAndRun(20ms);
  ASSERT_TRUE(device.waitForPlayed(expected.size() + 160, 10s));
  const std::vector<int16_t> played = device.played();
  ASSERT_EQ(played.size(), expected.size() + 160);
  for (size_t i = 0; i < 160; ++i) EXPECT_EQ(played[expected.size() + i], ramp[i / 2]) << i;
}

// A ring looping for longer than the device keeps: the record holds the latest window of samples,
// in phase with everything played, while the count goes on.
TEST_F(AVAudioPlayerTest, ALoopingSoundKeepsOnlyTheLatestWindowInMemory) {
  media::VirtualAudioDevice& device = media::VirtualAudioDevice::shared();
  constexpr uint32_t kSecond = 16000;
  device.setFramesPerCallback(kSecond);
  std::vector<int16_t> ramp(400);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i + 1);
  std::shared_ptr<AVAudioPlayer> ring =
      AVAudioPlayer::playerWithContentsOfFile(write("ring.wav", wave(ramp, kSecond)));
  ring->numberOfLoops = -1;
  ring->play();
  const uint64_t seconds = 2 * media::VirtualAudioDevice::kPlayedWindow / kSecond + 2;
  for (uint64_t second = 1; second <= seconds; ++second) {
    clock_.advanceAndRun(1s);
    ASSERT_TRUE(device.waitForPlayed(kSecond * second, 10s)) << second;
  }
  ring->stop();
  const uint64_t total = device.playedCount();
  EXPECT_EQ(total, kSecond * seconds);
  const std::vector<int16_t> played = device.played();
  ASSERT_EQ(played.size(), media::VirtualAudioDevice::kPlayedWindow);
  const uint64_t first = total - played.size();
  for (size_t i = 0; i < played.size(); ++i) {
    ASSERT_EQ(played[i], ramp[(first + i) % ramp.size()]) << i;
  }
}

// While a unit runs, a sound is mixed into the unit's playout, clipped to the sample range; when
// the unit stops, the device's own drive plays the rest of it.
TEST_F(AVAudioPlayerTest, SoundsMixIntoARunningUnitsPlayout) {
  media::VirtualAudioDevice& device = media::VirtualAudioDevice::shared();
  device.setFramesPerCallback(160);
  std::vector<int16_t> ramp(320);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(100 * (i + 1));
  std::unique_ptr<media::AudioUnitBackend> unit = device.CreateBackend();
  ASSERT_TRUE(unit->Start(
      16000, 160,
      [](void*, const int16_t*, int16_t* played, uint32_t frames) {
        std::fill_n(played, frames, int16_t{1000});
      },
      nullptr));

  std::shared_ptr<AVAudioPlayer> twice =
      AVAudioPlayer::playerWithContentsOfFile(write("busy.wav", wave(ramp, 16000)));
  twice->numberOfLoops = 1;
  twice->play();
  std::vector<int16_t> expected;
  for (int cycle = 1; cycle <= 2; ++cycle) {
    clock_.advanceAndRun(10ms);
    ASSERT_TRUE(device.waitForPlayed(160u * cycle, 10s));
  }
  for (int16_t sample : ramp)
    expected.push_back(static_cast<int16_t>(std::min(sample + 1000, 32767)));
  EXPECT_EQ(device.played(), expected);

  unit->Stop();
  clock_.advanceAndRun(30ms);
  ASSERT_TRUE(device.waitForPlayed(640, 10s));
  expected.insert(expected.end(), ramp.begin(), ramp.end());
  EXPECT_EQ(device.played(), expected);
}

// The drive keeps to the clock it started on and never reads one after it is replaced (it may be
// gone): a sound played under the next clock, even one in the same place, starts it again there,
// with the sounds still playing.
TEST_F(AVAudioPlayerTest, DriveStartsAgainOnANewClock) {
  media::VirtualAudioDevice& device = media::VirtualAudioDevice::shared();
  device.setFramesPerCallback(160);
  std::vector<std::shared_ptr<AVAudioPlayer>> players;
  std::vector<int16_t> expected;
  const auto playAndHear = [&](test::ScopedManualClock& clock, int16_t level, int16_t heard) {
    players.push_back(AVAudioPlayer::playerWithContentsOfFile(write(
        "tone" + std::to_string(level) + ".wav", wave(std::vector<int16_t>(320, level), 16000))));
    players.back()->numberOfLoops = -1;
    players.back()->play();
    for (int cycle = 0; cycle < 3; ++cycle) {
      clock.advanceAndRun(10ms);
      expected.insert(expected.end(), 160, heard);
      ASSERT_TRUE(device.waitForPlayed(expected.size(), 10s)) << level;
    }
  };
  for (int16_t level : {7, 20}) {
    test::ScopedManualClock own;
    playAndHear(own, level, static_cast<int16_t>(level == 7 ? 7 : 27));
  }
  playAndHear(clock_, 100, 127);
  for (auto& player : players) player->stop();
  EXPECT_EQ(device.played(), expected);
}

TEST_F(AVAudioPlayerTest, ItemPlayerPostsTheItemsEndUnlessPaused) {
  std::vector<const void*> ends;
  ObserverToken token = NotificationCenter::defaultCenter().addObserverForName(
      AVPlayerItemDidPlayToEndTimeNotification, nullptr,
      [&](const Notification& notice) { ends.push_back(notice.sender); });
  auto item = AVPlayerItem::playerItemWithURL("file://" + write("voice.wav", wave(7200)));
  auto player = AVPlayer::playerWithPlayerItem(item);
  player->play();
  EXPECT_EQ(player->rate(), 1.0F);
  clock_.advanceAndRun(7199ms);
  EXPECT_TRUE(ends.empty());
  clock_.advanceAndRun(1ms);
  EXPECT_EQ(ends, std::vector<const void*>{item.get()});
  EXPECT_EQ(player->rate(), 0.0F);

  player->play();
  player->pause();
  clock_.advanceAndRun(10s);
  EXPECT_EQ(ends.size(), 1u);

  // No sound file: nothing plays, nothing ends.
  auto silent = AVPlayer::playerWithPlayerItem(
      AVPlayerItem::playerItemWithURL(write("empty.wav", "")));
  silent->play();
  clock_.advanceAndRun(10s);
  EXPECT_EQ(silent->rate(), 0.0F);
  EXPECT_EQ(ends.size(), 1u);
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(AVAudioPlayer::journal(),
            (Journal{"open voice.wav", "loops 0", "play voice.wav", "finish voice.wav",
                     "loops 0", "play voice.wav", "stop voice.wav"}));
}

}  // namespace
}  // namespace platform
