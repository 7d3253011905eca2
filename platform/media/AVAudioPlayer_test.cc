#include "platform/media/AVAudioPlayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVPlayer.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"

// Covers the sound-file player: which files open, the plays of each loop count with the end
// notice on the main run loop, stopping, and the journal; and the item player built on it.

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

class Finished : public AVAudioPlayerDelegate {
 public:
  void audioPlayerDidFinishPlaying(AVAudioPlayer&, bool successfully) override {
    ends += successfully ? 1 : 100;
  }
  int ends = 0;
};

class AVAudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { AVAudioPlayer::clearJournal(); }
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
