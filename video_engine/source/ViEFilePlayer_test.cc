/*
 * Plays short AVI files made by ffmpeg through the player and compares what comes out with what
 * ffmpeg itself decodes from the same file. Video is checked by registering a frame callback,
 * which sets the decoding going, and then waiting on a condition variable until the player has
 * reported frames or the end of the file. Audio is checked by calling Read directly, where the
 * test's own calls move the file forward, or by sending the file through one voice engine to
 * another and measuring the tone that arrives. The two helper classes are filled while the test
 * waits, so a mutex guards what they collect and their getters return copies.
 */
#include "video_engine/source/ViEFilePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "video_engine/source/ViEFile.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

constexpr int kFilePlayerTestWidth = 320;
constexpr int kFilePlayerTestHeight = 240;
constexpr int kFilePlayerTestFps = 15;
// Two seconds of video, 30 frames, matching the duration of 2 that Make passes to ffmpeg.
constexpr int kFilePlayerTestFrames = 2 * kFilePlayerTestFps;
// A 320x240 I420 picture has 76800 luma bytes and two chroma planes of 19200 each, 115200 in all.
// The reference file is cut into pictures by this size.
constexpr uint32_t kFilePlayerTestPictureBytes =
    static_cast<uint32_t>(platform::media::I420Size(kFilePlayerTestWidth, kFilePlayerTestHeight));
// Bounds each wait of the helpers, so a player that stalls fails the test instead of hanging it.
constexpr auto kFilePlayerTestLimit = std::chrono::seconds(15);

// Keeps every frame delivered to it.
class FilePlayerTestConsumer : public ViEFrameCallback {
 public:
  // Copies the bytes out, so a kept picture does not change when the caller reuses its frame.
  // Picture and render time are appended under one lock, which keeps the two lists index for index
  // in step.
  void DeliverFrame(int /*id*/, VideoFrame& video_frame, int, const uint32_t*) override {
    std::lock_guard<std::mutex> hold(lock_);
    pictures_.emplace_back(video_frame.Buffer(), video_frame.Buffer() + video_frame.Length());
    render_times_.push_back(video_frame.RenderTimeMs());
    changed_.notify_all();
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}

  // The count is a total since construction, so frames that came before the call satisfy it at
  // once. False means the limit passed first.
  bool WaitForFrames(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kFilePlayerTestLimit, [&] { return pictures_.size() >= count; });
  }
  std::vector<std::vector<uint8_t>> Pictures() {
    std::lock_guard<std::mutex> hold(lock_);
    return pictures_;
  }
  std::vector<int64_t> RenderTimes() {
    std::lock_guard<std::mutex> hold(lock_);
    return render_times_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> pictures_;
  std::vector<int64_t> render_times_;
};

// Collects the ids of ended files. Its waits count from construction too: after one end has been
// seen, WaitForEnds(2) waits for one more.
class FilePlayerTestObserver : public FilePlayObserver {
 public:
  void PlayFileEnded(int32_t file_id) override {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ids_.push_back(file_id);
    changed_.notify_all();
  }
  bool WaitForEnds(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kFilePlayerTestLimit, [&] { return ended_ids_.size() >= count; });
  }
  std::vector<int32_t> EndedIds() {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_ids_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int32_t> ended_ids_;
};

class ViEFilePlayerTest : public testing::Test {
 protected:
  // The shell prints a path only when it finds ffmpeg, so empty output skips the test body.
  void SetUp() override {
    if (test::RunCommand("command -v ffmpeg").empty()) GTEST_SKIP() << "needs ffmpeg";
  }
  // The suffix "a" keeps the variants with and without audio apart in the folder. A failure is
  // recorded with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value; the caller goes on with the path.
  std::string Make(test::AviVideo video, bool with_audio = true) {
    const std::string path =
        folder.file(std::string(test::OptionsOf(video).name) + (with_audio ? "a" : "") + ".avi");
    EXPECT_TRUE(test::MakeAviWithFfmpeg(path, video, kFilePlayerTestWidth, kFilePlayerTestHeight,
                                        kFilePlayerTestFps, 2, with_audio));
    return path;
  }
  platform::test::TemporaryFolder folder;
};

TEST_F(ViEFilePlayerTest, DeliversEveryFrameOnceAndTellsTheEndOnce) {
  for (const test::AviVideo video :
       {test::AviVideo::VP8, test::AviVideo::H264, test::AviVideo::I420}) {
    SCOPED_TRACE(test::OptionsOf(video).name);
    const std::string path = Make(video);
    const std::vector<uint8_t> reference = test::FfmpegPictures(path, folder.file("ref.yuv"));
    // 30 pictures of 115200 bytes, 3456000 in all; the per-picture offsets below stay inside the
    // reference only if this holds.
    ASSERT_EQ(reference.size(), kFilePlayerTestFrames * kFilePlayerTestPictureBytes);

    std::unique_ptr<ViEFilePlayer> player =
        ViEFilePlayer::Create(8192, 0, path.c_str(), false, MediaFileFormat::Avi, nullptr);
    ASSERT_NE(player, nullptr);
    FilePlayerTestObserver observer;
    // The observer goes in before the frame callback, because that callback starts the playing and
    // the end must not pass unobserved.
    ASSERT_EQ(player->RegisterObserver(observer), 0);
    EXPECT_EQ(player->RegisterObserver(observer), -1);
    FilePlayerTestConsumer consumer;
    ASSERT_EQ(player->RegisterFrameCallback(0, &consumer), 0);
    ASSERT_TRUE(observer.WaitForEnds(1));
    EXPECT_EQ(observer.EndedIds(), std::vector<int32_t>{8192});

    // Taken after the end was reported, so the exact count reveals a lost frame as well as one
    // delivered twice.
    const std::vector<std::vector<uint8_t>> pictures = consumer.Pictures();
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kFilePlayerTestFrames));
    // Picture i is compared with the reference at i * 115200, so a shift in the sequence shows up
    // as poor quality. The 30 dB limit applies to the mean, not to single pictures.
    double psnr = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
      ASSERT_EQ(pictures[i].size(), kFilePlayerTestPictureBytes);
      psnr += testbed::I420PsnrOf(pictures[i].data(),
                                  reference.data() + i * kFilePlayerTestPictureBytes,
                                  kFilePlayerTestWidth, kFilePlayerTestHeight);
    }
    EXPECT_GE(psnr / pictures.size(), 30.0);
    const std::vector<int64_t> times = consumer.RenderTimes();
    // At 15 frames a second the interval is 66.67 ms; in whole milliseconds the steps are 66 or
    // 67, hence the lower bound of 66.
    for (size_t i = 1; i < times.size(); ++i) {
      // One frame interval apart, or more when the player fell behind.
      EXPECT_GE(times[i] - times[i - 1], 66) << i;
    }

    // A new consumer starts the ended file again from its first frame.
    FilePlayerTestConsumer late;
    // The first consumer stays registered, which is why its pictures were copied and checked
    // before this second run.
    ASSERT_EQ(player->RegisterFrameCallback(1, &late), 0);
    // Has to be an ASSERT: the next check indexes the first picture, which does not exist if the
    // wait fails.
    ASSERT_TRUE(late.WaitForFrames(1));
    EXPECT_GE(testbed::I420PsnrOf(late.Pictures()[0].data(), reference.data(),
                                  kFilePlayerTestWidth, kFilePlayerTestHeight),
              30.0);
    ASSERT_TRUE(observer.WaitForEnds(2));
    // The player is declared before both consumers and so is destroyed after them; they are taken
    // off it while they still exist.
    EXPECT_EQ(player->DeregisterFrameCallback(&late), 0);
    EXPECT_EQ(player->DeregisterFrameCallback(&consumer), 0);
  }
}

// No frame callback is registered here, so the decode thread is not started and the Read calls
// alone decide which block is current. The player tells readers apart by the address of their
// buffer, so `first` and `second` stand for two voice channels.
TEST_F(ViEFilePlayerTest, ReadersShareTheBlockOfTheReaderThatDrivesTheFile) {
  const std::string path = Make(test::AviVideo::I420);
  const std::vector<int16_t> reference = test::FfmpegSamples(path, folder.file("ref.pcm"));
  ASSERT_GE(reference.size(), 640u);
  std::unique_ptr<ViEFilePlayer> player =
      ViEFilePlayer::Create(8193, 0, path.c_str(), false, MediaFileFormat::Avi, nullptr);
  ASSERT_NE(player, nullptr);
  // Block 1, for example, is samples 160 to 319 of the reference: 10 ms at 16 kHz, or 320 bytes.
  const auto block_of = [&](size_t index) {
    return std::vector<int16_t>(reference.begin() + static_cast<long>(160 * index),
                                reference.begin() + static_cast<long>(160 * (index + 1)));
  };
  // Without readers a block is read and dropped.
  EXPECT_EQ(player->Read(nullptr, 0), 320);
  int16_t first[160];
  int16_t second[160];
  // The dropped block was block 0, so this reader takes block 1 and becomes the one that drives
  // the file.
  ASSERT_EQ(player->Read(first, 320), 320);
  EXPECT_EQ(std::vector<int16_t>(first, first + 160), block_of(1));
  // `first` has not come back yet, so the file does not advance and block 1 is handed out again.
  ASSERT_EQ(player->Read(second, 320), 320);
  EXPECT_EQ(std::vector<int16_t>(second, second + 160), block_of(1));
  // The driving reader returns, which fetches block 2; `second` then shares that one.
  ASSERT_EQ(player->Read(first, 320), 320);
  EXPECT_EQ(std::vector<int16_t>(first, first + 160), block_of(2));
  ASSERT_EQ(player->Read(second, 320), 320);
  EXPECT_EQ(std::vector<int16_t>(second, second + 160), block_of(2));
  // A reader with less room receives no more than it holds.
  uint8_t small[320];
  // The fill value marks untouched bytes: after a read of 100 bytes, byte 100 must still hold it.
  // A negative length delivers nothing.
  std::memset(small, 0x55, sizeof(small));
  EXPECT_EQ(player->Read(small, 100), 100);
  EXPECT_EQ(small[100], 0x55);
  EXPECT_EQ(player->Read(small, -1), 0);
}

TEST_F(ViEFilePlayerTest, RefusesWhatItCannotStart) {
  const std::string path = Make(test::AviVideo::I420, /*with_audio=*/false);
  struct Case {
    const char* what;
    std::string name;
    const char* trace;
  };
  // The limit of 1024 includes the terminator. 1024 characters need 1025 bytes and are refused for
  // their length; 1023 characters just fit, so that name gets as far as opening the file and fails
  // there.
  const Case cases[] = {
      {"a name of 1024 characters", std::string(1024, 'x'),
       "ViEFilePlayer::StartPlay() Too long filename"},
      {"a name of 1023 characters that names no file", std::string(1023, 'x'),
       "ViEFilePlayer::StartPlay() failed to Start play video file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTraceCallback trace;
    // Declared after the trace it refers to, so it is destroyed first, and each case counts only
    // its own messages.
    EarlyTraceCallbackScope scope(trace);
    EXPECT_EQ(ViEFilePlayer::Create(8192, 0, c.name.c_str(), false, MediaFileFormat::Avi, nullptr),
              nullptr);
    EXPECT_EQ(trace.CountEndingWith(c.trace), 1);
  }
  // A file without audio plays its video; its audio operations are refused.
  test::DrivenEngine voice;
  ASSERT_EQ(voice.Init(), 0);
  const int channel = voice.base->CreateChannel();
  std::unique_ptr<ViEFilePlayer> player =
      ViEFilePlayer::Create(8192, 0, path.c_str(), false, MediaFileFormat::Avi, voice.engine);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->SendAudioOnChannel(channel, false, 1.0f), -1);
  EXPECT_EQ(player->PlayAudioLocally(channel, 1.0f), -1);
  EXPECT_EQ(player->StopSendAudioOnChannel(channel), -1);
  EXPECT_EQ(player->StopPlayAudioLocally(channel), -1);
}

TEST_F(ViEFilePlayerTest, CountsOnlyTheVoiceChannelsThatTakeTheAudio) {
  const std::string path = Make(test::AviVideo::I420);
  test::DrivenEngine voice;
  ASSERT_EQ(voice.Init(), 0);
  const int playing = voice.base->CreateChannel();
  const int other = voice.base->CreateChannel();
  std::unique_ptr<ViEFilePlayer> player =
      ViEFilePlayer::Create(8192, 0, path.c_str(), false, MediaFileFormat::Avi, voice.engine);
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(player->PlayAudioLocally(playing, 1.0f), 0);
  ASSERT_EQ(player->SendAudioOnChannel(playing, false, 1.0f), 0);
  // Local playout and sending count separately, so one channel that does both makes two clients.
  EXPECT_EQ(player->AudioClientsForTest(), 2);
  // The voice engine stops a channel that plays no file without complaint; it was not counted.
  EXPECT_EQ(player->StopPlayAudioLocally(other), 0);
  EXPECT_EQ(player->AudioClientsForTest(), 2);
  // Unlike stopping local playout, stopping a channel that is not sending is an error; neither
  // changes the count.
  EXPECT_EQ(player->StopSendAudioOnChannel(other), -1);
  EXPECT_EQ(player->AudioClientsForTest(), 2);
  EXPECT_EQ(player->StopPlayAudioLocally(playing), 0);
  // The repeated stop succeeds but must not be subtracted again: the count goes from 2 to 1, not
  // to 0.
  EXPECT_EQ(player->StopPlayAudioLocally(playing), 0);
  EXPECT_EQ(player->AudioClientsForTest(), 1);
  EXPECT_EQ(player->StopSendAudioOnChannel(playing), 0);
  EXPECT_EQ(player->AudioClientsForTest(), 0);
}

TEST_F(ViEFilePlayerTest, TheFilesAudioAsMicrophoneReachesTheFarEndAtItsPitch) {
  const std::string path = folder.file("tone.avi");
  // "made" is echoed only if ffmpeg succeeds, so empty output means failure. The tone is 1000 Hz,
  // mono at the player's own 16 kHz, and its 4 seconds cover the 2.5 seconds of settling and
  // measuring.
  ASSERT_FALSE(test::RunCommand("ffmpeg -y -v error -f lavfi -i testsrc2=size=160x120:rate=10 -f "
                                "lavfi -i sine=frequency=1000:sample_rate=16000 -t 4 " +
                                std::string(test::OptionsOf(test::AviVideo::I420).ffmpeg) +
                                " -c:a pcm_s16le -ac 1 " + path + " && echo made")
                   .empty());
  test::DrivenEngine a;
  test::DrivenEngine b;
  ASSERT_EQ(a.Init(), 0);
  ASSERT_EQ(b.Init(), 0);
  int port_a = 0;
  int port_b = 0;
  const int channel_a = a.ReceivingChannel(port_a);
  const int channel_b = b.ReceivingChannel(port_b);
  ASSERT_GE(channel_a, 0);
  ASSERT_GE(channel_b, 0);
  // Engine a sends over the loopback interface to the port on which b receives; only b's playout
  // is examined.
  ASSERT_EQ(a.base->SetSendDestination(channel_a, static_cast<uint16_t>(port_b), "127.0.0.1"), 0);
  ASSERT_EQ(b.base->StartPlayout(channel_b), 0);
  ASSERT_EQ(a.base->StartSend(channel_a), 0);
  std::unique_ptr<ViEFilePlayer> player =
      ViEFilePlayer::Create(8192, 0, path.c_str(), false, MediaFileFormat::Avi, a.engine);
  ASSERT_NE(player, nullptr);
  // Without mixing, the file takes the microphone's place, so the tone is not overlaid with
  // captured sound. Pacing starts only after this, once the whole path is set up.
  ASSERT_EQ(player->SendAudioOnChannel(channel_a, /*mix_microphone=*/false, 1.0f), 0);
  a.device.StartPacing();
  b.device.StartPacing();
  // Two seconds of the far end's playout, after half a second of settling.
  const uint64_t start = b.device.PlayedBlocks().size() + 50;
  ASSERT_TRUE(b.device.WaitForPlayedBlocks(start + 200, std::chrono::seconds(20)));
  a.device.StopPacing();
  b.device.StopPacing();
  const std::vector<int16_t> played = b.device.Played();
  ASSERT_GE(played.size(), (start + 200) * 160);
  // 200 blocks of 160 samples, 32000 in all, beginning at the first block after settling.
  const std::vector<int16_t> window(played.begin() + static_cast<long>(start * 160),
                                    played.begin() + static_cast<long>((start + 200) * 160));
  double best_power = 0;
  double best_hz = 0;
  // Two seconds of signal resolve about 0.5 Hz, which is the step used. With pure silence no power
  // exceeds 0, so best_hz stays 0 and the pitch check fails.
  for (double hz = 980; hz <= 1020; hz += 0.5) {
    const double power = test::GoertzelPower(window, hz, 16000);
    if (power > best_power) {
      best_power = power;
      best_hz = hz;
    }
  }
  EXPECT_NEAR(best_hz, 1000.0, 5.0);
  // Some frequency wins the scan even in noise, so the peak must also be strong enough to be the
  // tone.
  EXPECT_GT(best_power, 1e5);
  EXPECT_EQ(player->StopSendAudioOnChannel(channel_a), 0);
}

}  // namespace
}  // namespace tessaromedia
