/*
 * Checks the return values and last errors of the video engine's file operations: playing files,
 * feeding them into channels, recording channels, reading a file's codecs and releasing pictures.
 * The fixture makes an AVI clip with ffmpeg and owns the engine, and the longer checks are tables
 * of cases that a helper runs in order against that one engine. Later cases build on the players,
 * observers, connections and recordings that earlier ones left, so moving a case can change the
 * code it should expect. The last test makes an engine of its own, which is not initialised.
 */
#include "video_engine/source/ViEFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFileImpl.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

class FileTestObserver : public FilePlayObserver {
 public:
  void PlayFileEnded(int32_t) override {}
};

VideoCodec FileTestI420() {
  // The braces zero the codec, so copying at most size - 1 characters leaves plName terminated and
  // the fields not set below stay 0.
  VideoCodec codec{};
  codec.codecType = kVideoCodecI420;
  std::strncpy(codec.plName, "I420", sizeof(codec.plName) - 1);
  codec.width = 160;
  codec.height = 120;
  codec.maxFramerate = 10;
  return codec;
}

// L16 is uncompressed 16-bit audio: 16000 samples a second on one channel make 16000 * 16 = 256000
// bits a second, the last value here.
const CodecInst kFileTestL16{96, "L16", 16000, 160, 1, 256000};

// The engine's file part, reached through the engine object (no getter hands it out), and the
// last error each operation leaves.
class ViEFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The shell prints something only when it finds ffmpeg, so empty output skips the test body
    // instead of failing it.
    if (test::RunCommand("command -v ffmpeg").empty()) GTEST_SKIP() << "needs ffmpeg";
    avi_ = folder_.file("clip.avi");
    ASSERT_TRUE(test::MakeAviWithFfmpeg(avi_, test::AviVideo::VP8, 320, 240, 15, 1));
  }
  // The static_cast is not checked at run time: it holds only while the pointer really refers to a
  // VideoEngineImpl, which converts to its ViEFile base.
  ViEFile& file() { return *static_cast<VideoEngineImpl*>(engine_.vie()); }
  int LastError() { return engine_.base().LastError(); }

  struct Case {
    const char* what;
    std::function<int()> call;
    int error;  // 0: succeeds
  };
  // The calls run here, one after another, and not while the table is built, so each lambda sees
  // the engine and the captured variables as the cases before it left them. A failed expectation
  // does not stop the loop, so one wrong case can make later ones fail too; the trace names the
  // case.
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Drops an error left by an earlier call. A success case that follows a failing one expects
      // 0 and must not read the old code.
      LastError();
      EXPECT_EQ(c.call(), c.error == 0 ? 0 : -1);
      EXPECT_EQ(LastError(), c.error);
    }
  }

  // Declared before the engine and therefore destroyed after it: files still open when a test ends
  // are in a folder that outlives the engine.
  platform::test::TemporaryFolder folder_;
  vietest::Engine engine_;
  std::string avi_;
};

TEST_F(ViEFileTest, PlayingFilesAnswersTheFileCodes) {
  int channel = -1;
  ASSERT_EQ(engine_.base().CreateChannel(channel), 0);
  int other = -1;
  ASSERT_EQ(engine_.base().CreateChannel(other), 0);
  FileTestObserver observer;
  std::vector<int> ids(3, -1);
  int fourth = -1;
  const std::string missing = folder_.file("missing.avi");
  Expect({
      {"a file that cannot be played",
       [&] { return file().StartPlayFile(missing.c_str(), ids[0]); }, kViEFileUnknownError},
      {"first player", [&] { return file().StartPlayFile(avi_.c_str(), ids[0]); }, 0},
      {"second player", [&] { return file().StartPlayFile(avi_.c_str(), ids[1]); }, 0},
      {"third player", [&] { return file().StartPlayFile(avi_.c_str(), ids[2]); }, 0},
      {"fourth player", [&] { return file().StartPlayFile(avi_.c_str(), fourth); },
       kViEFileMaxNoOfFilesOpened},
  });
  // The unplayable file was started first, yet the first working player got 8192: a failed start
  // uses up no id. The three ids run upwards from there, and the fourth start was refused.
  EXPECT_EQ(ids, (std::vector<int>{8192, 8193, 8194}));
  // With 8192 and 8194 still taken, the next start must hand out the freed 8193 again.
  ASSERT_EQ(file().StopPlayFile(8193), 0);
  ASSERT_EQ(file().StartPlayFile(avi_.c_str(), ids[1]), 0);
  EXPECT_EQ(ids[1], 8193);
  // Leaves 8194 without a player for the cases below, while 8192 and 8193 stay open.
  ASSERT_EQ(file().StopPlayFile(8194), 0);

  // The observer and send cases each walk through a cycle: set, refused when set again, removed,
  // refused when removed again. Channel 31 is never created. The observer is a local that dies
  // before the fixture's engine, so the case that deregisters it has to stay.
  Expect({
      {"stop of no player", [&] { return file().StopPlayFile(8194); }, kViEFileNotPlaying},
      {"observer of no player", [&] { return file().RegisterObserver(8194, observer); },
       kViEFileNotPlaying},
      {"microphone of no player", [&] { return file().StartPlayFileAsMicrophone(8194, 0); },
       kViEFileNotPlaying},
      {"microphone stop of no player", [&] { return file().StopPlayFileAsMicrophone(8194, 0); },
       kViEFileNotPlaying},
      {"local audio of no player", [&] { return file().StartPlayAudioLocally(8194, 0); },
       kViEFileNotPlaying},
      {"local audio stop of no player", [&] { return file().StopPlayAudioLocally(8194, 0); },
       kViEFileNotPlaying},
      {"send of no player", [&] { return file().SendFileOnChannel(8194, channel); },
       kViEFileNotPlaying},
      {"observer", [&] { return file().RegisterObserver(8192, observer); }, 0},
      {"observer again", [&] { return file().RegisterObserver(8192, observer); },
       kViEFileObserverAlreadyRegistered},
      {"observer gone", [&] { return file().DeregisterObserver(8192, observer); }, 0},
      {"no observer", [&] { return file().DeregisterObserver(8192, observer); },
       kViEFileObserverNotRegistered},
      {"send to no channel", [&] { return file().SendFileOnChannel(8192, 31); },
       kViEFileInvalidChannelId},
      {"send", [&] { return file().SendFileOnChannel(8192, channel); }, 0},
      {"a second file into a fed channel", [&] { return file().SendFileOnChannel(8193, channel); },
       kViEFileInputAlreadyConnected},
      {"stop sending", [&] { return file().StopSendFileOnChannel(channel); }, 0},
      {"stop sending again", [&] { return file().StopSendFileOnChannel(channel); },
       kViEFileNotConnected},
      {"stop sending on no channel", [&] { return file().StopSendFileOnChannel(31); },
       kViEFileInvalidChannelId},
      {"microphone without a voice engine",
       [&] { return file().StartPlayFileAsMicrophone(8192, 0); }, kViEFileVoEFailure},
      {"local audio without a voice engine", [&] { return file().StartPlayAudioLocally(8192, 0); },
       kViEFileVoEFailure},
  });
  // A deleted channel lets its file go; the player feeds another channel.
  ASSERT_EQ(file().SendFileOnChannel(8192, other), 0);
  ASSERT_EQ(engine_.base().DeleteChannel(other), 0);
  // The table ended with `channel` fed by no file, so the link to the deleted channel is the one
  // leftover that could make this call fail.
  EXPECT_EQ(file().SendFileOnChannel(8192, channel), 0);
}

TEST_F(ViEFileTest, RecordingAnswersTheFileCodes) {
  int channel = -1;
  ASSERT_EQ(engine_.base().CreateChannel(channel), 0);
  const std::string out = folder_.file("out.avi");
  const std::string in = folder_.file("in.avi");
  VideoCodec no_size = FileTestI420();
  // Only the width differs from the codec that records successfully below, so the refusal comes
  // from the missing size.
  no_size.width = 0;
  // Three starts are refused before the first stop, and that stop still answers
  // kViEFileNotRecording: a refused start leaves no recording behind. A microphone recording
  // without a voice engine answers kViEFileVoENotSet, whereas the playing operations answer
  // kViEFileVoEFailure.
  Expect({
      {"outgoing on no channel",
       [&] {
         return file().StartRecordOutgoingVideo(31, out.c_str(), kNoAudio, kFileTestL16,
                                                FileTestI420());
       },
       kViEFileInvalidChannelId},
      {"outgoing with the microphone but no voice engine",
       [&] {
         return file().StartRecordOutgoingVideo(channel, out.c_str(), kMicrophone, kFileTestL16,
                                                FileTestI420());
       },
       kViEFileVoENotSet},
      {"outgoing with a codec that cannot be recorded",
       [&] {
         return file().StartRecordOutgoingVideo(channel, out.c_str(), kNoAudio, kFileTestL16,
                                                no_size);
       },
       kViEFileUnknownError},
      {"stop of no outgoing recording", [&] { return file().StopRecordOutgoingVideo(channel); },
       kViEFileNotRecording},
      {"outgoing",
       [&] {
         return file().StartRecordOutgoingVideo(channel, out.c_str(), kNoAudio, kFileTestL16,
                                                FileTestI420());
       },
       0},
      {"outgoing again",
       [&] {
         return file().StartRecordOutgoingVideo(channel, out.c_str(), kNoAudio, kFileTestL16,
                                                FileTestI420());
       },
       kViEFileAlreadyRecording},
      {"incoming",
       [&] {
         // Starts while the outgoing recording is still running: the two directions are tracked
         // apart on one channel, each with its own file.
         return file().StartRecordIncomingVideo(channel, in.c_str(), kNoAudio, kFileTestL16,
                                                FileTestI420());
       },
       0},
      {"incoming again",
       [&] {
         return file().StartRecordIncomingVideo(channel, in.c_str(), kNoAudio, kFileTestL16,
                                                FileTestI420());
       },
       kViEFileAlreadyRecording},
      {"stop outgoing", [&] { return file().StopRecordOutgoingVideo(channel); }, 0},
      {"stop incoming", [&] { return file().StopRecordIncomingVideo(channel); }, 0},
      {"stop incoming again", [&] { return file().StopRecordIncomingVideo(channel); },
       kViEFileNotRecording},
      {"incoming on no channel",
       [&] {
         return file().StartRecordIncomingVideo(31, in.c_str(), kNoAudio, kFileTestL16,
                                                FileTestI420());
       },
       kViEFileInvalidChannelId},
      {"frame storage on no channel",
       [&] { return file().RegisterVideoFrameStorageCallBack(31, nullptr); },
       kViEFileInvalidChannelId},
      {"frame storage removed", [&] { return file().RegisterVideoFrameStorageCallBack(channel, nullptr); },
       0},
  });
}

TEST_F(ViEFileTest, GivesAFilesCodecsAndReleasesPictures) {
  VideoCodec video{};
  CodecInst audio{};
  // Works from the path alone; no player has been started in this test.
  ASSERT_EQ(file().GetFileInformation(avi_.c_str(), video, audio), 0);
  EXPECT_STREQ(video.plName, "VP8");
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 240);
  EXPECT_STREQ(audio.plname, "L16");
  EXPECT_EQ(audio.plfreq, 16000);
  // A file that cannot be read fails without a last error.
  EXPECT_EQ(file().GetFileInformation(folder_.file("none.avi").c_str(), video, audio), -1);
  EXPECT_EQ(LastError(), 0);

  VideoPicture picture;
  // The test does not free this block itself and relies on ReleasePicture to take it. A 4x2 I420
  // picture needs 8 + 2 + 2 = 12 bytes, so 16 are enough.
  picture.data = static_cast<uint8_t*>(std::malloc(16));
  picture.size = 16;
  picture.width = 4;
  picture.height = 2;
  picture.type = kVideoI420;
  EXPECT_EQ(file().ReleasePicture(picture), 0);
  EXPECT_EQ(picture.data, nullptr);
  EXPECT_EQ(picture.size, 0u);
  EXPECT_EQ(picture.width, 0u);
  EXPECT_EQ(picture.height, 0u);
  EXPECT_EQ(picture.type, kVideoUnknown);
  // Releasing the emptied picture again, now with null data, must succeed and change nothing.
  EXPECT_EQ(file().ReleasePicture(picture), 0);
  EXPECT_EQ(picture.type, kVideoUnknown);
}

// Stays outside the fixture, so it runs without ffmpeg too. The file need not exist, because the
// missing initialisation is what must be reported and not a file error.
TEST(ViEFile, StartPlayFileBeforeInitIsRefused) {
  vietest::Engine engine(/*init=*/false);
  int file_id = -1;
  ViEFile& file = *static_cast<VideoEngineImpl*>(engine.vie());
  EXPECT_EQ(file.StartPlayFile("any.avi", file_id), -1);
  EXPECT_EQ(engine.base().LastError(), kViENotInitialized);
}

}  // namespace
}  // namespace tessaromedia
