/*
 * Checks the AVI reader and writer by exact byte offsets in a written file, by exchange with
 * ffmpeg and ffprobe, and by refusal of damaged input. Files are built in one order: describe the
 * streams, create the file, write chunks, close; the bytes are examined after the close, when
 * lengths and index are expected to be complete. The ffmpeg tests share a fixture that can skip
 * them, and the one that reads ffmpeg's files goes through ModuleFileUtility. The helpers describe
 * a 64x48 I420 stream at 10 frames a second, from which the expected sizes and durations follow.
 */
#include "module/media_file/source/AviFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/media_file/source/ModuleFileUtility.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

// Reads a little-endian 32-bit value; the caller makes sure that at + 4 stays within the vector.
// The top byte is cast before its shift because a byte of 128 or more would otherwise overflow a
// signed int.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The length is given as 4 because chunk ids in the file carry no terminating zero.
std::string At4(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

// I420 takes 12 bits a pixel, so a frame is 64 * 48 * 3 / 2 = 4608 bytes.
constexpr int kWidth = 64, kHeight = 48,
              kFrameBytes = static_cast<int>(platform::media::I420Size(kWidth, kHeight));

// The handler must have at least four characters. Rate over scale is the frame rate, here 10 / 1,
// so a frame lasts 100 ms.
AviFile::AviStreamHeader VideoHeader(const char* handler) {
  AviFile::AviStreamHeader h;
  h.fccType = AviFile::MakeFourCc('v', 'i', 'd', 's');
  h.fccHandler = AviFile::MakeFourCc(handler[0], handler[1], handler[2], handler[3]);
  h.scale = 1;
  h.rate = 10;
  h.suggestedBufferSize = kFrameBytes;
  h.right = kWidth;
  h.bottom = kHeight;
  return h;
}

AviFile::BitmapInfoHeader I420Info() {
  AviFile::BitmapInfoHeader b;
  b.width = kWidth;
  b.height = kHeight;
  b.planes = 1;
  b.bitCount = 12;
  b.compression = AviFile::MakeFourCc('I', '4', '2', '0');
  b.sizeImage = kFrameBytes;
  return b;
}

// Pins the layout by hand-computed offsets. A write returns the bytes it put in the file: 8 of
// chunk header plus the data, so 100 gives 108, and 51 gives 8 + 51 + 1 pad byte = 60.
TEST(AviFile, WrittenLayoutHasItsFixedOffsets) {
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("two.avi");
  AviFile writer;
  ASSERT_EQ(writer.CreateVideoStream(VideoHeader("VP80"), I420Info()), 0);
  ASSERT_EQ(writer.Create(path.c_str()), 0);
  const std::vector<uint8_t> frame(100, 7);
  EXPECT_EQ(writer.WriteVideo(frame.data(), 100), 108);
  EXPECT_EQ(writer.WriteVideo(frame.data(), 51), 60);  // padded
  EXPECT_EQ(writer.WriteAudio(frame.data(), 10), -1);  // no audio stream described
  ASSERT_EQ(writer.Close(), 0);

  const std::vector<uint8_t> b = ReadFileBytes(path);
  ASSERT_GT(b.size(), 2216u);
  EXPECT_EQ(At4(b, 0), "RIFF");
  // A RIFF length leaves out the id and the length field themselves, hence the 8.
  EXPECT_EQ(At32(b, 4), b.size() - 8);
  // The main header chunk starts at 24 and its data 8 bytes later; the flags lie 12 bytes into
  // that data.
  EXPECT_EQ(At32(b, 24 + 8 + 12), 0x10810u);  // flags
  EXPECT_EQ(At32(b, 24 + 8 + 16), 2u);        // total frames
  const uint32_t hdrlLength = At32(b, 16);
  // The list length at 16 counts from offset 20, so adding it gives the first byte after the
  // header list.
  const size_t junk = 20 + hdrlLength;
  EXPECT_EQ(At4(b, junk), "JUNK");
  // The JUNK chunk fills whatever the headers leave free up to 2036, which keeps the movie data at
  // one offset for headers of different length.
  EXPECT_EQ(junk + 8 + At32(b, junk + 4), 2036u);
  EXPECT_EQ(At4(b, 2036), "LIST");
  EXPECT_EQ(At4(b, 2044), "movi");
  EXPECT_EQ(At4(b, 2048), "00dc");
  EXPECT_EQ(At32(b, 2052), 100u);
  EXPECT_EQ(At4(b, 2156), "00dc");
  EXPECT_EQ(At32(b, 2160), 51u);
  EXPECT_EQ(At4(b, 2216), "idx1");
  // The list length counts from its type at 2044: 4 + 108 + 60 = 172 bytes.
  EXPECT_EQ(At32(b, 2040), 2216u - 2044u);
  // Index entries are 16 bytes long with the chunk offset 8 bytes in, counted from the movi type
  // at 2044: 2048 - 2044 = 4, and for the second 2156 - 2044 = 112.
  EXPECT_EQ(At32(b, 2216 + 8 + 8), 4u);
  EXPECT_EQ(At32(b, 2216 + 8 + 16 + 8), 112u);

  // Read back: the odd chunk comes without its pad byte, the next read after it.
  AviFile reader;
  // With looping on, the third read wraps round to the 100-byte frame instead of reporting the
  // end.
  ASSERT_EQ(reader.OpenAVIFile(AviFile::AviStreamKind::Video, path.c_str(), /*loop=*/true), 0);
  std::vector<uint8_t> buffer(200);
  for (int expected : {100, 51, 100}) {
    // The length goes in as the buffer's capacity and comes back as the frame's size, so it is set
    // anew for each read.
    int32_t length = 200;
    ASSERT_EQ(reader.ReadVideo(buffer.data(), length), 0);
    EXPECT_EQ(length, expected);
  }
  int32_t small = 50;
  EXPECT_EQ(reader.ReadVideo(buffer.data(), small), -1);  // the 51-byte frame does not fit
}

TEST(AviFile, HeaderListThatDoesNotFitIsRefused) {
  platform::test::TemporaryFolder folder;
  AviFile writer;
  std::vector<uint8_t> config(2000, 1);
  // Describing the stream succeeds with 2000 bytes of codec data; it is Create that refuses, since
  // these plus the other headers pass the fixed start of the movie data at 2036.
  ASSERT_EQ(writer.CreateVideoStream(VideoHeader("VP80"), I420Info(), config.data(), 2000), 0);
  EXPECT_EQ(writer.Create(folder.file("big.avi").c_str()), -1);
}

class AviInterop : public testing::Test {
 protected:
  void SetUp() override {
    // The shell prints nothing for commands it cannot find. A skip raised in SetUp also keeps the
    // test body from running.
    if (RunCommand("command -v ffmpeg ffprobe").empty()) GTEST_SKIP() << "ffmpeg is needed";
  }
  platform::test::TemporaryFolder folder;
};

TEST_F(AviInterop, FfprobeReadsAFileWrittenHere) {
  const std::string path = folder.file("call.avi");
  AviFile writer;
  ASSERT_EQ(writer.CreateVideoStream(VideoHeader("I420"), I420Info()), 0);
  AviFile::AviStreamHeader audio;
  audio.fccType = AviFile::MakeFourCc('a', 'u', 'd', 's');
  // One unit of the stream's length is one chunk of 100 ms.
  audio.scale = 1600;
  audio.rate = 16000;
  audio.sampleSize = 0;
  audio.suggestedBufferSize = 3200;
  // The byte rate is 16000 samples * 2 bytes = 32000, and the block size is 2 for one 16-bit
  // channel.
  AviFile::WaveFormat wave{1, 1, 16000, 32000, 2, 16, 0};
  ASSERT_EQ(writer.CreateAudioStream(audio, wave), 0);
  ASSERT_EQ(writer.Create(path.c_str()), 0);
  std::vector<uint8_t> frame(kFrameBytes, 128);
  std::vector<uint8_t> pcm(3200, 0);  // 100 ms of 16 kHz mono
  // Twenty rounds of 100 ms give both streams 2 seconds, the duration expected from ffprobe below.
  for (int i = 0; i < 20; ++i) {
    ASSERT_GT(writer.WriteVideo(frame.data(), kFrameBytes), 0);
    ASSERT_GT(writer.WriteAudio(pcm.data(), 3200), 0);
  }
  ASSERT_EQ(writer.Close(), 0);
  const std::string streams = RunCommand(
      "ffprobe -v error -count_frames -show_entries "
      "stream=codec_type,width,height,nb_read_frames,sample_rate,channels,duration -of csv=p=0 " +
      path);
  EXPECT_NE(streams.find("video,64,48,2.000000,20"), std::string::npos) << streams;
  EXPECT_NE(streams.find("audio,16000,1,2.000000"), std::string::npos) << streams;
}

struct Made {
  const char* what;
  std::string codec;
  const char* compression;
};

TEST_F(AviInterop, FilesMadeByFfmpegGiveTheirFramesAndSamples) {
  const Made cases[] = {{"I420", "-c:v rawvideo -pix_fmt yuv420p", "I420"},
                        {"VP8", "-c:v libvpx -b:v 200k", "VP8"}};
  for (const Made& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.file("made.avi");
    // The echo runs only if ffmpeg succeeded, so empty output means failure. The -y option lets
    // the second case overwrite the files of the first.
    ASSERT_FALSE(RunCommand("ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                            "sine=frequency=440:sample_rate=16000 -t 1 " +
                            c.codec + " -c:a pcm_s16le -ac 1 " + path + " && echo made")
                     .empty());
    // The video is copied without decoding, so the raw file holds the chunk payloads end to end
    // and can be compared byte for byte, even for VP8.
    RunCommand("ffmpeg -y -i " + path + " -map 0:v -c:v copy -f rawvideo " + folder.file("v.raw"));
    RunCommand("ffmpeg -y -i " + path + " -map 0:a -f s16le " + folder.file("a.raw"));
    const std::vector<uint8_t> videoBytes = ReadFileBytes(folder.file("v.raw"));
    const std::vector<uint8_t> audioBytes = ReadFileBytes(folder.file("a.raw"));

    ModuleFileUtility utility(1);
    ASSERT_EQ(utility.InitAviReading(path.c_str(), /*videoOnly=*/false, /*loop=*/false), 0);
    VideoCodec video{};
    ASSERT_EQ(utility.VideoCodecInst(video), 0);
    EXPECT_STREQ(video.plName, c.compression);
    EXPECT_EQ(video.width, 64);
    EXPECT_EQ(video.height, 48);
    CodecInst audio;
    ASSERT_EQ(utility.codec_info(audio), 0);
    EXPECT_STREQ(audio.plname, "L16");
    EXPECT_EQ(audio.plfreq, 16000);

    std::vector<uint8_t> frames;
    std::vector<int8_t> buffer(200000);
    int32_t got;
    int count = 0;
    // Looping is off, so the end shows up as a result that is not positive. One second at 10
    // frames a second must give 10 chunks.
    while ((got = utility.ReadAviVideoData(buffer.data(), static_cast<uint32_t>(buffer.size()))) >
           0) {
      frames.insert(frames.end(), buffer.begin(), buffer.begin() + got);
      ++count;
    }
    EXPECT_EQ(count, 10);
    EXPECT_EQ(frames, videoBytes);
    std::vector<uint8_t> samples;
    // The audio is read after the video has run out and must still be complete, so the two streams
    // need separate read positions.
    while ((got = utility.ReadAviAudioData(buffer.data(), static_cast<uint32_t>(buffer.size()))) >
           0) {
      samples.insert(samples.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(samples, audioBytes);
  }
}

TEST(AviFile, RefusesMalformedFiles) {
  platform::test::TemporaryFolder folder;
  const std::string good = folder.file("good.avi");
  {
    AviFile writer;
    ASSERT_EQ(writer.CreateVideoStream(VideoHeader("I420"), I420Info()), 0);
    ASSERT_EQ(writer.Create(good.c_str()), 0);
    std::vector<uint8_t> frame(kFrameBytes, 1);
    writer.WriteVideo(frame.data(), kFrameBytes);
    ASSERT_EQ(writer.Close(), 0);
  }
  const std::vector<uint8_t> bytes = ReadFileBytes(good);
  // Each case is a whole file made from one good one, with the text that ends the expected trace
  // message.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* trace;
  };
  std::vector<uint8_t> mustUseIndex = bytes;
  // The flags are little-endian, so bit 0x20 belongs in their first byte.
  mustUseIndex[24 + 8 + 12] |= 0x20;
  std::vector<uint8_t> wave = bytes;
  std::memcpy(&wave[8], "WAVE", 4);
  std::vector<uint8_t> notRiff = bytes;
  std::memcpy(&notRiff[0], "RIFX", 4);
  std::vector<uint8_t> hugeStrf = bytes;
  // The stream format chunk starts at 24 + 64 + 12 + 64 = 164. Its length follows 4 bytes later,
  // and 3 more reach the top byte, giving a length above two billion.
  hugeStrf[24 + 64 + 12 + 64 + 4 + 3] = 0x7F;  // strf length far past the end
  // The stream header chunk spans offsets 100 to 164, so 150 bytes end inside it.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 150);
  const Case cases[] = {
      {"must-use-index flag", mustUseIndex, "Unsupported or corrupt AVI format"},
      {"a WAVE file", wave, "Not an AVI file!"},
      {"not RIFF", notRiff, "Not a RIFF file!"},
      {"a stream format past the end", hugeStrf, "Unsupported or corrupt AVI format"},
      {"cut in its headers", cut, "Unsupported or corrupt AVI format"},
      {"empty", {}, "Not a RIFF file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh recorder for each case keeps earlier messages out of the count, which must be
    // exactly one.
    RecordingTraceCallback trace;
    EarlyTraceCallbackScope scope(trace);
    const std::string path = folder.file("bad.avi");
    WriteFileBytes(path, c.file);
    AviFile reader;
    EXPECT_EQ(reader.OpenAVIFile(AviFile::AviStreamKind::Video, path.c_str()), -1);
    EXPECT_EQ(trace.CountEndingWith(c.trace), 1);
  }
}

}  // namespace
}  // namespace tessaromedia
