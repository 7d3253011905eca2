// WAV, raw PCM and pre-encoded files, against sox where a file crosses to another program.
#include "module/media_file/source/ModuleFileUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "system_wrappers/interface/FileWrapper.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using test::MemoryInStream;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

// Checks the WAV, raw PCM, pre-encoded and compressed paths of ModuleFileUtility. The helpers at
// the top build WAV images byte by byte in memory, with fields that can be made wrong on purpose,
// and a patterned payload that shows when a read lands at the wrong offset. Most cases feed such
// bytes through a memory stream, whose rewind flag decides whether reading ends or loops, while
// the writing tests go through real files in a temporary folder. The last part exchanges WAV files
// with sox and ffmpeg and compares the samples with what sox decodes.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// The size field holds the body length without the pad byte. A 7-byte body is stored with size 7
// and takes up 8 + 7 + 1 = 16 bytes, which keeps the next chunk on an even offset.
void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body,
              bool pad = true) {
  out.insert(out.end(), id, id + 4);
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (pad && body.size() % 2 == 1) out.push_back(0);
}

// Describes the header that MakeWav writes. The defaults give 16 kHz mono 16-bit PCM with the
// plain 16-byte fmt chunk, so a test names only the fields it varies. Nothing is checked here,
// because the refusal tests need impossible values.
struct WavSpec {
  using Chunks = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

  WavSpec(uint16_t tag = 1, uint16_t channels = 1, uint32_t rate = 16000, uint16_t bits = 16,
          uint32_t fmtSize = 16, Chunks before = {})
      : tag(tag),
        channels(channels),
        rate(rate),
        bits(bits),
        fmtSize(fmtSize),
        before(std::move(before)) {}

  uint16_t tag;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  uint32_t fmtSize;
  Chunks before;  // chunks before "data"
};

// Without extra chunks the payload starts at byte 44: 12 bytes of RIFF header, 24 of fmt chunk and
// 8 of data chunk header. Other tests use that offset directly.
std::vector<uint8_t> MakeWav(const WavSpec& spec, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> fmt;
  Put16(fmt, spec.tag);
  Put16(fmt, spec.channels);
  Put32(fmt, spec.rate);
  // Bytes per second, then bytes per sample frame: 16 kHz stereo with 16 bits gives 64000 and 4.
  Put32(fmt, spec.rate * spec.channels * spec.bits / 8);
  Put16(fmt, static_cast<uint16_t>(spec.channels * spec.bits / 8));
  Put16(fmt, spec.bits);
  // Cuts or extends the 16 bytes written so far. A size of 14 drops the bits-per-sample field, and
  // 18 appends two zero bytes.
  fmt.resize(spec.fmtSize, 0);
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  PutChunk(body, "fmt ", fmt);
  for (const auto& [id, chunk] : spec.before) PutChunk(body, id.c_str(), chunk);
  PutChunk(body, "data", data);
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size covers everything after itself, from the WAVE tag on, which is 36 plus the
  // payload for a plain file.
  Put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Multiplying by 7 alone would repeat every 256 bytes. Adding i / 256 shifts each following run by
// one, so data read from the wrong place does not match by chance: byte 0 is 0 and byte 256 is 1.
std::vector<uint8_t> Ramp(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return data;
}

// The block is 10 ms of mono output: 16 kHz gives 160 samples, or 320 bytes, and stereo input
// gives the same count as mono because it is mixed down. The codec's rate field is for one
// channel, so 48 kHz stereo still shows 768000. At 44.1 kHz the block is 440 samples and the codec
// frequency 44000, while the rate stays 44100 * 16 = 705600.
TEST(ModuleFileUtility, WavHeadersGiveBlockAndCodec) {
  struct Case {
    const char* what;
    WavSpec spec;
    int block;  // bytes one mono read delivers
    const char* name;
    int plfreq, pacsize, pltype, rate;
  };
  const Case cases[] = {
      {"16 kHz mono L16", {1, 1, 16000, 16}, 320, "L16", 16000, 320, -1, 256000},
      {"44.1 kHz stereo L16", {1, 2, 44100, 16}, 880, "L16", 44000, 440, -1, 705600},
      {"48 kHz stereo L16", {1, 2, 48000, 16}, 960, "L16", 48000, 480, -1, 768000},
      {"8 kHz mu-law", {7, 1, 8000, 8}, 80, "PCMU", 8000, 80, 0, 64000},
      {"8 kHz A-law stereo", {6, 2, 8000, 8}, 80, "PCMA", 8000, 80, 8, 64000},
      {"a LIST chunk before the data",
       {1, 1, 8000, 16, 16, {{"LIST", Ramp(26)}}},
       160,
       "L16",
       8000,
       160,
       -1,
       128000},
      {"an odd chunk with its pad byte",
       {1, 1, 8000, 16, 16, {{"odd ", Ramp(7)}}},
       160,
       "L16",
       8000,
       160,
       -1,
       128000},
      {"an 18-byte fmt chunk", {1, 1, 32000, 16, 18}, 640, "L16", 32000, 640, -1, 512000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 4000 bytes hold at least one full block in every case; the largest is 48 kHz stereo with 480
    // * 4 = 1920 bytes in the file.
    const std::vector<uint8_t> data = Ramp(4000);
    MemoryInStream in(MakeWav(c.spec, data), /*canRewind=*/true);
    ModuleFileUtility utility(1);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    CodecInst codec;
    ASSERT_EQ(utility.codec_info(codec), 0);
    EXPECT_STREQ(codec.plname, c.name);
    EXPECT_EQ(codec.plfreq, c.plfreq);
    EXPECT_EQ(codec.pacsize, c.pacsize);
    EXPECT_EQ(codec.pltype, c.pltype);
    EXPECT_EQ(codec.rate, c.rate);
    EXPECT_EQ(codec.channels, c.spec.channels);
    int8_t out[1920];
    EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), c.block);
    // Mono blocks come out byte for byte as stored, which also proves that the reader found the
    // start of the data after any extra chunk. Stereo is mixed, so only its length is checked
    // here.
    if (c.spec.channels == 1) {
      EXPECT_EQ(std::memcmp(out, data.data(), c.block), 0);
    }
  }
}

// Every refusal returns the same -1, so each case also names the message it must leave. That
// proves the file was turned down for the intended reason and not by an earlier check.
TEST(ModuleFileUtility, RefusesMalformedWavFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* trace;
  };
  WavSpec threeChannels{1, 3, 16000, 16};
  WavSpec tag3{3, 1, 16000, 16};
  WavSpec bits24{1, 1, 16000, 24};
  WavSpec shortFmt{1, 1, 16000, 16, 14};
  // A 10 ms block would be 1000000 / 100 * 2 = 20000 bytes.
  WavSpec stereoMuLawAt1MHz{7, 2, 1000000, 8};
  // The integer division 50 / 100 gives no samples for 10 ms, so the block would be empty.
  WavSpec rate50{1, 1, 50, 16};
  std::vector<uint8_t> truncated = MakeWav(WavSpec{1, 1, 16000, 16, 16, {{"LIST", Ramp(40)}}}, {});
  // The LIST body starts at byte 44 and should run to 84, so only 6 of its 40 bytes are left.
  truncated.resize(50);  // the LIST chunk runs past the end
  std::vector<uint8_t> notWave = MakeWav(WavSpec{}, Ramp(10));
  // Byte 8 is the form type, right behind the RIFF tag and its size. The rest of the file stays
  // valid.
  std::memcpy(notWave.data() + 8, "AVI ", 4);
  const Case cases[] = {
      {"shorter than its RIFF header", {'R', 'I', 'F', 'F', 0, 0}, "Not a wave file (too short)"},
      {"not RIFF", std::vector<uint8_t>(44, 'x'), "Not a wave file (does not have RIFF)"},
      {"not WAVE", notWave, "Not a wave file (does not have WAVE)"},
      {"three channels", MakeWav(threeChannels, Ramp(10)), "nChannels value=3 not supported!"},
      {"format tag 3", MakeWav(tag3, Ramp(10)), "Coding formatTag value=3 not supported!"},
      {"24 bits", MakeWav(bits24, Ramp(10)), "nBitsPerSample value=24 not supported!"},
      {"fmt chunk under 16 bytes", MakeWav(shortFmt, Ramp(10)),
       "File corrupted, fmt chunk of 14 bytes"},
      {"stereo mu-law at 1 MHz", MakeWav(stereoMuLawAt1MHz, Ramp(10)),
       "WAV blocks of 20000 bytes are not supported!"},
      {"a rate without a 10 ms block", MakeWav(rate50, Ramp(10)),
       "WAV blocks of 0 bytes are not supported!"},
      {"a chunk running past the end", truncated, "File corrupted, reached EOF (reading other)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTraceCallback trace;
    EarlyTraceCallbackScope scope(trace);
    MemoryInStream in(c.file, /*canRewind=*/true);
    ModuleFileUtility utility(1);
    EXPECT_EQ(utility.InitWavReading(in), -1);
    EXPECT_EQ(trace.CountEndingWith(c.trace), 1);
  }
}

TEST(ModuleFileUtility, WavReadsEndOrLoopBetweenStartAndStop) {
  // Two seconds at 32000 bytes each make 200 blocks of 320 bytes, and the last 100 bytes are less
  // than a block.
  const std::vector<uint8_t> file = MakeWav(WavSpec{}, Ramp(2 * 32000 + 100));
  {
    MemoryInStream in(file, /*canRewind=*/false);
    ModuleFileUtility utility(1);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    int8_t out[320];
    for (int block = 0; block < 200; ++block) {
      ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 320) << block;
    }
    EXPECT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 0);  // the partial block is not
  }
  {
    MemoryInStream in(file, /*canRewind=*/true);
    ModuleFileUtility utility(1);
    // From 500 to 1500 ms there are 100 blocks of 10 ms in one pass.
    ASSERT_EQ(utility.InitWavReading(in, 500, 1500), 0);
    EXPECT_EQ(utility.PlayoutPosition(), 500u);
    int8_t out[320];
    for (int pass = 0; pass < 2; ++pass) {
      for (int block = 0; block < 100; ++block) {
        ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 320);
        // The position is already that of the next block. After block 0 it is 510, and after block
        // 99 it would be 1500, the stop point, so the reader has gone back to 500 within that same
        // call.
        ASSERT_EQ(utility.PlayoutPosition(), block == 99 ? 500u : 510u + 10u * block);
      }
    }
    // The first block after a restart is the block at 500 ms again.
    ASSERT_EQ(utility.ReadWavDataAsMono(in, out, sizeof(out)), 320);
    // The header takes 44 bytes, and 500 ms at 32 bytes per millisecond are 16000 more.
    EXPECT_EQ(std::memcmp(out, file.data() + 44 + 16000, 320), 0);
  }
}

// Mixing is (left + right + 1) >> 1. The pairs chosen cover negative sums, odd sums, cancelling
// channels and the largest sample, where a sum kept in 16 bits would overflow.
TEST(ModuleFileUtility, StereoWavIsMixedWithRoundingOrSplit) {
  std::vector<uint8_t> data;
  for (int16_t v : {-3, -4, 1, 2, 100, -100, 32767, 32767}) Put16(data, static_cast<uint16_t>(v));
  // 640 bytes are exactly one 10 ms block: 160 frames of two 16-bit samples.
  data.resize(640, 0);
  const std::vector<uint8_t> file = MakeWav(WavSpec{1, 2, 16000, 16}, data);
  MemoryInStream in(file, true);
  ModuleFileUtility utility(1);
  ASSERT_EQ(utility.InitWavReading(in), 0);
  int16_t mono[160];
  ASSERT_EQ(utility.ReadWavDataAsMono(in, reinterpret_cast<int8_t*>(mono), sizeof(mono)), 320);
  // The four results are (-7 + 1) >> 1 = -3, (3 + 1) >> 1 = 2, (0 + 1) >> 1 = 0 and (65534 + 1) >>
  // 1 = 32767.
  EXPECT_EQ(mono[0], -3);
  EXPECT_EQ(mono[1], 2);
  EXPECT_EQ(mono[2], 0);
  EXPECT_EQ(mono[3], 32767);

  // The first stream has already given up its only block, so the split starts from a new stream
  // and a new reader.
  MemoryInStream again(file, true);
  ModuleFileUtility splitter(1);
  ASSERT_EQ(splitter.InitWavReading(again), 0);
  int16_t left[160], right[160];
  // The size passed and the count returned are for one channel: 320 bytes go to each buffer, 640
  // in total.
  ASSERT_EQ(splitter.ReadWavDataAsStereo(again, reinterpret_cast<int8_t*>(left),
                                         reinterpret_cast<int8_t*>(right), sizeof(left)),
            320);
  EXPECT_EQ(left[2], 100);
  EXPECT_EQ(right[2], -100);
}

// UpdateWavHeader rounds the declared length down to whole 10 ms blocks, while the bytes written
// stay in the file.
TEST(ModuleFileUtility, WavHeaderDeclaresWholeBlocksAndReportsWriteFailures) {
  platform::test::TemporaryFolder folder;
  std::unique_ptr<FileWrapper> file(FileWrapper::Create());
  ASSERT_EQ(file->OpenFile(folder.file("out.wav").c_str(), false), 0);
  ModuleFileUtility utility(1);
  CodecInst l16{-1, "L16", 16000, 320, 1, 256000};
  ASSERT_EQ(utility.InitWavWriting(*file, l16), 0);
  // 805 bytes are two blocks of 320 and 165 bytes over.
  const std::vector<uint8_t> data = Ramp(805);
  ASSERT_EQ(utility.WriteWavData(*file, reinterpret_cast<const int8_t*>(data.data()), 805), 805);
  ASSERT_EQ(utility.UpdateWavHeader(*file), 0);
  file->CloseFile();
  const std::vector<uint8_t> bytes = ReadFileBytes(folder.file("out.wav"));
  ASSERT_EQ(bytes.size(), 44u + 805u);
  // The RIFF size is 640 + 36. The two low bytes are enough because both sizes are below 65536.
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 676);
  // The data chunk declares two blocks, not the 805 bytes present.
  EXPECT_EQ(bytes[40] | bytes[41] << 8, 640);

  CodecInst l16At48k{-1, "L16", 48000, 480, 1, 768000};
  CodecInst g7221{-1, "G7221", 16000, 320, 1, 32000};
  std::unique_ptr<FileWrapper> other(FileWrapper::Create());
  ASSERT_EQ(other->OpenFile(folder.file("other.wav").c_str(), false), 0);
  // Writing accepts fewer formats than reading: 48 kHz L16 is refused here, though a WAV file at
  // that rate can be read.
  EXPECT_EQ(utility.InitWavWriting(*other, l16At48k), -1);
  EXPECT_EQ(utility.InitWavWriting(*other, g7221), -1);

  // A file limited to 10 bytes cannot take the header.
  std::unique_ptr<FileWrapper> full(FileWrapper::Create());
  ASSERT_EQ(full->OpenFile(folder.file("full.wav").c_str(), false), 0);
  full->SetMaxFileSize(10);
  ModuleFileUtility writer(1);
  EXPECT_EQ(writer.InitWavWriting(*full, l16), -1);
}

// Covers the layout on disk, the end of the file with and without looping, a frame that does not
// fit, and the refusals. The two frames differ in length and fill byte, so a reader that lost its
// place would show it in either one.
TEST(ModuleFileUtility, PreEncodedFilesKeepTheirFramesInStep) {
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("voice.pre");
  CodecInst pcmu{0, "PCMU", 8000, 160, 1, 64000};
  {
    // The writer's file object goes out of scope at the end of this block, before the path is read
    // back.
    std::unique_ptr<FileWrapper> out(FileWrapper::Create());
    ASSERT_EQ(out->OpenFile(path.c_str(), false), 0);
    ModuleFileUtility writer(1);
    ASSERT_EQ(writer.InitPreEncodedWriting(*out, pcmu), 0);
    const std::vector<uint8_t> first(160, 0x11), second(80, 0x22);
    EXPECT_EQ(writer.WritePreEncodedData(*out, reinterpret_cast<const int8_t*>(first.data()), 160),
              162);
    EXPECT_EQ(writer.WritePreEncodedData(*out, reinterpret_cast<const int8_t*>(second.data()), 80),
              82);
  }
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // One codec byte, then 2 + 160 and 2 + 80 bytes.
  ASSERT_EQ(bytes.size(), 245u);
  EXPECT_EQ(bytes[0], 0x07);
  EXPECT_EQ(bytes[1], 0xA0);
  EXPECT_EQ(bytes[2], 0x00);
  // The second length field follows the codec byte and the 162 bytes of the first frame. 0x50 is
  // 80.
  EXPECT_EQ(bytes[163], 0x50);
  EXPECT_EQ(bytes[164], 0x00);

  int8_t out[160];
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "looping" : "not looping");
    MemoryInStream in(bytes, loop);
    ModuleFileUtility reader(1);
    ASSERT_EQ(reader.InitPreEncodedReading(in, pcmu), 0);
    EXPECT_EQ(reader.ReadPreEncodedData(in, out, 160), 160);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(reader.ReadPreEncodedData(in, out, 160), 80);
    // The third read meets the end of the file. With rewinding it passes the codec byte again and
    // returns the first frame, otherwise it fails.
    EXPECT_EQ(reader.ReadPreEncodedData(in, out, 160), loop ? 160 : -1);
  }
  {
    // A frame too long for the buffer is skipped whole: the next read is the next frame.
    MemoryInStream in(bytes, false);
    ModuleFileUtility reader(1);
    ASSERT_EQ(reader.InitPreEncodedReading(in, pcmu), 0);
    // The 160-byte frame exceeds the 100 bytes offered. Had its payload been left in the stream,
    // the next length would be read from the 0x11 bytes.
    EXPECT_EQ(reader.ReadPreEncodedData(in, out, 100), -1);
    EXPECT_EQ(reader.ReadPreEncodedData(in, out, 100), 80);
    EXPECT_EQ(out[0], 0x22);
  }
  CodecInst pcma{8, "PCMA", 8000, 160, 1, 64000};
  CodecInst g729{18, "G729", 8000, 80, 1, 8000};
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    CodecInst codec;
    bool canRewind;
  };
  // The PCMU file is sound in itself, so it is the codec description that causes the first two
  // refusals. The empty file may rewind, which does not help, since the init call reads its first
  // byte without a second try.
  const Case refused[] = {
      {"PCMA description of a PCMU file", bytes, pcma, false},
      {"G729 description", bytes, g729, false},
      {"an empty file", {}, pcmu, true},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    MemoryInStream in(c.file, c.canRewind);
    ModuleFileUtility reader(1);
    EXPECT_EQ(reader.InitPreEncodedReading(in, c.codec), -1);
  }
  // The read finds no length, rewinds, passes the codec byte and again finds no length. It must
  // then fail and not keep looping.
  MemoryInStream onlyCodecByte({0x07}, /*canRewind=*/true);
  ModuleFileUtility reader(1);
  ASSERT_EQ(reader.InitPreEncodedReading(onlyCodecByte, pcmu), 0);
  EXPECT_EQ(reader.ReadPreEncodedData(onlyCodecByte, out, 160), -1);
}

TEST(ModuleFileUtility, CompressedFilesAreRefused) {
  // The first line ends at its newline, while the 70 letters run into the limit of 64 characters.
  // Both ways out of the loop lead to -1.
  for (const std::string& firstLine : {std::string("#!AMR\n"), std::string(70, 'a')}) {
    std::vector<uint8_t> file(firstLine.begin(), firstLine.end());
    MemoryInStream in(file, false);
    ModuleFileUtility utility(1);
    EXPECT_EQ(utility.InitCompressedReading(in), -1);
  }
}

TEST(ModuleFileUtility, RawPcmReadsAndDurations) {
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("tone.pcm");
  WriteFileBytes(path, Ramp(16000));
  ModuleFileUtility utility(1);
  // 16-bit mono at 8 kHz takes 16 bytes per millisecond, so 16000 bytes last 1000 ms, and half as
  // long at 16 kHz. FileDurationMs gives no duration for the 32 kHz format, although
  // InitPCMReading accepts that rate below.
  EXPECT_EQ(utility.FileDurationMs(path.c_str(), MediaFileFormat::Pcm8kHz), 1000);
  EXPECT_EQ(utility.FileDurationMs(path.c_str(), MediaFileFormat::Pcm16kHz), 500);
  EXPECT_EQ(utility.FileDurationMs(path.c_str(), MediaFileFormat::Pcm32kHz), -1);

  MemoryInStream in(Ramp(16000), false);
  ASSERT_EQ(utility.InitPCMReading(in, 0, 0, 32000), 0);
  CodecInst codec;
  ASSERT_EQ(utility.codec_info(codec), 0);
  // 320 samples are 10 ms at 32 kHz, and 32000 * 16 bits give the rate.
  EXPECT_EQ(codec.pacsize, 320);
  EXPECT_EQ(codec.rate, 512000);
  int8_t out[640];
  int blocks = 0;
  int last = 0;
  while ((last = utility.ReadPCMData(in, out, sizeof(out))) == 640) ++blocks;
  // 16000 / 640 = 25 blocks with nothing left over. The end of raw PCM is reported as -1, where
  // the WAV reader returns 0.
  EXPECT_EQ(blocks, 25);
  EXPECT_EQ(last, -1);

  // A WAV file's duration counts its data chunk, not the file size less 44.
  const std::string wav = folder.file("list.wav");
  // The LIST chunk adds 1608 bytes. Counting them as audio would give about 1100 ms in place of
  // 1000.
  WriteFileBytes(wav, MakeWav(WavSpec{1, 1, 8000, 16, 16, {{"LIST", Ramp(1600)}}}, Ramp(16000)));
  EXPECT_EQ(utility.FileDurationMs(wav.c_str(), MediaFileFormat::Wav), 1000);
}

// ---- Files other programs read and write ----

class SoxInterop : public testing::Test {
 protected:
  // A skip raised in SetUp also keeps the body of the test from running.
  void SetUp() override {
    if (RunCommand("command -v sox ffmpeg").empty()) GTEST_SKIP() << "sox and ffmpeg are needed";
  }
  platform::test::TemporaryFolder folder;
};

// Samples are interleaved by channel, and count is the number of frames. Each channel has its own
// frequency, 440 Hz and then 640 Hz, so swapped channels would not compare equal. The amplitude of
// 12000 stays well inside 16 bits.
std::vector<int16_t> SineSamples(size_t count, int channels, int rate) {
  std::vector<int16_t> samples(count * static_cast<size_t>(channels));
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      samples[i * channels + c] = static_cast<int16_t>(
          std::lround(12000 * std::sin(2 * M_PI * (440.0 + 200 * c) * i / rate)));
    }
  }
  return samples;
}

// Writes one second in 10 ms blocks, then lets soxi judge the header and sox decode the data.
// Decoding to the same encoding makes a byte-for-byte comparison with the payload possible.
TEST_F(SoxInterop, WavsWrittenHereReadInSox) {
  struct Case {
    const char* name;
    int rate;
    int channels;
    const char* encoding;  // as soxi names it
    const char* soxRaw;    // sox's raw output of the same encoding
  };
  const Case cases[] = {
      {"L16", 8000, 1, "Signed Integer PCM", "-e signed -b 16"},
      {"L16", 16000, 2, "Signed Integer PCM", "-e signed -b 16"},
      {"L16", 32000, 1, "Signed Integer PCM", "-e signed -b 16"},
      {"L16", 32000, 2, "Signed Integer PCM", "-e signed -b 16"},
      {"PCMU", 8000, 1, "u-law", "-e mu-law -b 8"},
      {"PCMA", 8000, 2, "A-law", "-e a-law -b 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.rate << " " << c.channels);
    const std::string path = folder.file("written.wav");
    const bool linear = std::string(c.name) == "L16";
    const int bytesPerSample = linear ? 2 : 1;
    // 32 kHz stereo L16 gives 320 * 2 * 2 = 1280 bytes.
    const size_t blockBytes = static_cast<size_t>(c.rate / 100 * c.channels * bytesPerSample);
    std::vector<uint8_t> payload;
    if (linear) {
      for (int16_t s : SineSamples(static_cast<size_t>(c.rate), c.channels, c.rate)) {
        Put16(payload, static_cast<uint16_t>(s));
      }
    } else {
      // The ramp bytes serve directly as mu-law or A-law codes, one byte per sample, so the
      // payload again lasts one second.
      payload = Ramp(static_cast<size_t>(c.rate * c.channels));
      // mu-law has two codes for zero; sox gives back the positive one.
      for (uint8_t& code : payload) {
        if (std::string(c.name) == "PCMU" && code == 0x7F) code = 0xFF;
      }
    }
    {
      std::unique_ptr<FileWrapper> out(FileWrapper::Create());
      ASSERT_EQ(out->OpenFile(path.c_str(), false), 0);
      ModuleFileUtility writer(1);
      // Only the name, frequency, pacsize and channels carry real values; InitWavWriting accepts
      // the rest as -1 and 0.
      CodecInst codec{-1, "", c.rate, c.rate / 100, c.channels, 0};
      std::strcpy(codec.plname, c.name);
      ASSERT_EQ(writer.InitWavWriting(*out, codec), 0);
      // The payload is exactly 100 blocks long, so the last write does not run past its end.
      for (size_t at = 0; at < payload.size(); at += blockBytes) {
        ASSERT_EQ(writer.WriteWavData(*out, reinterpret_cast<const int8_t*>(&payload[at]),
                                      static_cast<uint32_t>(blockBytes)),
                  static_cast<int32_t>(blockBytes));
      }
      // The header needs its final length before other programs open the file, because soxi takes
      // the duration from it.
      ASSERT_EQ(writer.UpdateWavHeader(*out), 0);
    }
    EXPECT_EQ(RunCommand("soxi -e " + path), std::string(c.encoding) + "\n");
    EXPECT_EQ(RunCommand("soxi -r " + path), std::to_string(c.rate) + "\n");
    EXPECT_EQ(RunCommand("soxi -c " + path), std::to_string(c.channels) + "\n");
    EXPECT_EQ(RunCommand("soxi -D " + path), "1.000000\n");
    const std::string raw = folder.file("back.raw");
    RunCommand("sox " + path + " -t raw " + c.soxRaw + " " + raw);
    EXPECT_EQ(ReadFileBytes(raw), payload);
  }
}

// The opposite direction: other programs make the file, and the blocks played here are compared
// with what sox decodes from the same file.
TEST_F(SoxInterop, WavsMadeBySoxAndFfmpegPlayHere) {
  struct Case {
    const char* what;
    std::string make;  // writes {out}
    std::string soxToRaw;
    int channels;
    int bytesPerSample;
  };
  const std::string l16 = "-t raw -e signed -b 16";
  const Case cases[] = {
      {"sox 8 kHz", "sox -n -r 8000 -c 1 -b 16 {out} synth 0.5 sine 440", l16, 1, 2},
      {"sox 32 kHz stereo", "sox -n -r 32000 -c 2 -b 16 {out} synth 0.5 sine 440 sine 700", l16, 2,
       2},
      {"sox 44.1 kHz", "sox -n -r 44100 -c 1 -b 16 {out} synth 0.5 sine 440", l16, 1, 2},
      {"ffmpeg 48 kHz stereo with a LIST chunk",
       "ffmpeg -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -ac 2 -c:a pcm_s16le "
       "{out}",
       l16, 2, 2},
      {"ffmpeg 16 kHz", "ffmpeg -y -f lavfi -i sine=frequency=300:sample_rate=16000 -t 0.5 {out}",
       l16, 1, 2},
      {"sox mu-law", "sox -n -r 8000 -c 1 -e mu-law {out} synth 0.5 sine 440",
       "-t raw -e mu-law -b 8", 1, 1},
      {"ffmpeg A-law stereo",
       "ffmpeg -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.5 -ac 2 -c:a pcm_alaw {out}",
       "-t raw -e a-law -b 8", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.file("made.wav");
    std::string make = c.make;
    // 5 is the length of the placeholder, which occurs once in each command.
    make.replace(make.find("{out}"), 5, path);
    // The shell runs echo only if the tool succeeded, so a failed command prints no "made".
    ASSERT_FALSE(RunCommand(make + " && echo made").empty());
    const std::string raw = folder.file("made.raw");
    RunCommand("sox " + path + " " + c.soxToRaw + " " + raw);
    const std::vector<uint8_t> expected = ReadFileBytes(raw);
    ASSERT_FALSE(expected.empty());

    // Without rewinding the reader stops at the end of the data; with it the loop below would not
    // finish.
    test::MemoryInStream in(ReadFileBytes(path), /*canRewind=*/false);
    ModuleFileUtility utility(1);
    ASSERT_EQ(utility.InitWavReading(in), 0);
    std::vector<uint8_t> played;
    int8_t block[1920];
    int32_t got;
    while ((got = utility.ReadWavDataAsMono(in, block, sizeof(block))) > 0) {
      played.insert(played.end(), block, block + got);
    }
    if (c.bytesPerSample == 2) {
      const std::vector<int16_t> want = test::Samples(expected);
      const std::vector<int16_t> have = test::Samples(played);
      // Partial blocks are not played, so fewer samples than sox delivers are allowed. The check
      // also keeps the index into want within bounds in the loop.
      ASSERT_LE(have.size() * c.channels, want.size());
      for (size_t i = 0; i < have.size(); ++i) {
        // The expected mix is worked out in int, with halves rounded up as in the reader: 3 and 4
        // give 4.
        const int mixed = c.channels == 1 ? want[i] : (want[2 * i] + want[2 * i + 1] + 1) >> 1;
        ASSERT_EQ(have[i], mixed) << "sample " << i;
      }
    } else {
      ASSERT_LE(played.size() * c.channels, expected.size());
      for (size_t i = 0; i < played.size(); ++i) {
        const int mixed =
            c.channels == 1 ? expected[i] : (expected[2 * i] + expected[2 * i + 1] + 1) >> 1;
        ASSERT_EQ(played[i], mixed) << "sample " << i;
      }
    }
    // Every whole 10 ms block was played.
    const size_t frames = played.size() / static_cast<size_t>(c.bytesPerSample);
    const size_t soxFrames = expected.size() / static_cast<size_t>(c.bytesPerSample * c.channels);
    // The comparisons above cover only what was played and would pass after an early stop. Half a
    // second is about 50 blocks, so a lost partial block costs around 2 percent, within the 5
    // allowed.
    EXPECT_GT(frames, soxFrames * 95 / 100);
  }
}

}  // namespace
}  // namespace tessaromedia
