// The voice-file conversions: frame counting and skipping in AMR streams, containers and CAF
// layouts (well-formed and cut or lying about their sizes), PCM layouts, the WAV headers, and
// interop with ffprobe and ffmpeg's own AMR decoding.

#include "engine/client/AmrVoiceFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace {

using AmrFilesBytes = std::vector<uint8_t>;

// The top byte is widened first, as a value of 0x80 or more shifted by 24 would not fit an int.
// The vector must hold four bytes from `at`.
uint32_t AmrFilesLittle32(const AmrFilesBytes& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t{bytes[at + 3]} << 24);
}

uint16_t AmrFilesLittle16(const AmrFilesBytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Low byte first, the order readPcmFrame expects of 16-bit input. The cast to unsigned makes the
// shift yield the plain high byte: -2 becomes 0xFE, 0xFF.
AmrFilesBytes AmrFilesPcm(const std::vector<int16_t>& samples) {
  AmrFilesBytes bytes;
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint16_t>(s) & 0xff);
    bytes.push_back(static_cast<uint16_t>(s) >> 8);
  }
  return bytes;
}

// An AMR file of `frames` mode-0 frames of a tone.
AmrFilesBytes AmrFilesTone(int frames) {
  // Whole frames of 160 samples, so that pcmToAmr drops no tail: 3 frames are 480 samples, 960
  // bytes of PCM and 6 + 3 * 13 = 45 bytes of AMR.
  const auto tone = tessaromedia::test::Sine(440, 8000, frames * 160, 8000);
  return *pcmToAmr(AmrFilesPcm(tone), 1, 16);
}

// The decoded frame count of a WAV result, checking its sizes agree.
int AmrFilesWavFrames(const std::optional<AmrFilesBytes>& wav) {
  // -1 keeps a refused input apart from any frame count.
  if (!wav) return -1;
  EXPECT_EQ(wav->size(), 48 + AmrFilesLittle32(*wav, 44));
  // The RIFF size leaves out the first 8 bytes of the file, hence 40 for a 48-byte header.
  EXPECT_EQ(AmrFilesLittle32(*wav, 4), 40 + AmrFilesLittle32(*wav, 44));
  // One frame is 160 samples of two bytes, 320 in all.
  return static_cast<int>(AmrFilesLittle32(*wav, 44) / 320);
}

// Writes `size` as given, whatever the body's length, so that a test can build a box that lies
// about itself. In a truthful box it is the body plus the 8 bytes of size and type.
AmrFilesBytes AmrFilesBox(uint32_t size, const char* type, const AmrFilesBytes& body) {
  AmrFilesBytes box = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                       static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), body.begin(), body.end());
  return box;
}

// A CAF chunk's size is 64 bits, big-endian, and counts the body without the 12-byte head. Here
// too it may disagree with `body`.
AmrFilesBytes AmrFilesCafChunk(const char* type, uint64_t size, const AmrFilesBytes& body) {
  AmrFilesBytes chunk(type, type + 4);
  for (int i = 7; i >= 0; --i) chunk.push_back(static_cast<uint8_t>(size >> (8 * i)));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

AmrFilesBytes AmrFilesConcat(std::initializer_list<AmrFilesBytes> parts) {
  AmrFilesBytes all;
  for (const AmrFilesBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

TEST(AmrVoiceFiles, FrameSizesFollowTheRateTable) {
  const size_t expected[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
  // The type sits in bits 3 to 6. 0x04 and 0x83 between them set each of the other four bits, so
  // the two checks show that those bits do not change the size.
  for (uint8_t type = 0; type < 16; ++type) {
    EXPECT_EQ(amrFrameSize(static_cast<uint8_t>(type << 3 | 0x04)), expected[type]) << int{type};
    EXPECT_EQ(amrFrameSize(static_cast<uint8_t>(type << 3 | 0x83)), expected[type]) << int{type};
  }
  // Eight different bytes, so that a swapped pair or half would show.
  const uint8_t big[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(readBigEndian16(big), 0x0102);
  EXPECT_EQ(readBigEndian32(big), 0x01020304u);
  EXPECT_EQ(readBigEndian64(big), 0x0102030405060708ull);
}

TEST(AmrVoiceFiles, DecodesEveryWholeFrame) {
  const AmrFilesBytes three = AmrFilesTone(3);
  const AmrFilesBytes ten = AmrFilesTone(10);
  // The cases below cut and insert at offsets that count on 13 bytes per frame.
  ASSERT_EQ(ten.size(), 6u + 10 * 13);
  AmrFilesBytes stray = ten;
  // Goes in at offset 19, between the first two frames. 0xAA is not their header 0x04, so the
  // search steps over it and still finds all ten.
  stray.insert(stray.begin() + 6 + 13, 0xAA);
  // A 12.2 kbit/s frame between two mode-0 frames, no byte of it equal to their header.
  AmrFilesBytes otherMode = ten;
  AmrFilesBytes loud(32, 0x00);
  // 0x3C is type 7, a 32-byte frame. The reader does not use that size: it passes the frame one
  // byte at a time, which works here because the rest is zeros.
  loud[0] = 0x3C;
  otherMode.insert(otherMode.begin() + 6 + 13 * 2, loud.begin(), loud.end());
  // The tenth frame keeps 12 of its 13 bytes, so nine are decoded.
  AmrFilesBytes truncated(ten.begin(), ten.end() - 1);
  // 0x44 is type 8, a header and 5 bytes. The payload 1 to 5 never equals the header, so exactly
  // two frames match.
  AmrFilesBytes comfortNoise = {'#', '!', 'A', 'M',  'R', '\n', 0x44, 1, 2,
                                3,   4,   5,   0x44, 1,   2,    3,    4, 5};
  const AmrFilesBytes magic(kAmrMagic, kAmrMagic + 6);
  AmrFilesBytes noData = magic;
  // 0x7C is type 15, whose size of 1 readFirstAmrFrame refuses.
  noData.insert(noData.end(), {0x7C, 0x7C, 0x7C});
  AmrFilesBytes headerOnly = magic;
  // The header calls for 13 bytes and one is there.
  headerOnly.push_back(0x04);

  struct Case {
    const char* name;
    AmrFilesBytes data;
    int frames;  // -1: no result
  } cases[] = {
      {"one frame", AmrFilesTone(1), 1},
      {"three frames", three, 3},
      {"ten frames", ten, 10},
      {"stray byte skipped", stray, 10},
      {"other mode skipped", otherMode, 10},
      {"truncated last frame dropped", truncated, 9},
      {"comfort noise frames", comfortNoise, 2},
      {"empty", {}, -1},
      {"magic only", magic, -1},
      {"no-data frames only", noData, -1},
      {"header byte only", headerOnly, -1},
      {"not AMR", AmrFilesBytes(100, 0x55), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AmrFilesWavFrames(amrToWav(c.data)), c.frames) << c.name;
  }
  const AmrFilesBytes wav = *amrToWav(three);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // 20 rather than the usual 16: the longer "fmt " chunk is what moves "data" to offset 40.
  EXPECT_EQ(AmrFilesLittle32(wav, 16), 20u);
  EXPECT_EQ(AmrFilesLittle16(wav, 22), 1);
  EXPECT_EQ(AmrFilesLittle32(wav, 24), 8000u);
  EXPECT_EQ(AmrFilesLittle32(wav, 28), 16000u);
  EXPECT_EQ(std::string(wav.begin() + 40, wav.begin() + 44), "data");
}

TEST(AmrVoiceFiles, ContainerBoxesAreReadWithinTheData) {
  const AmrFilesBytes file = AmrFilesTone(4);
  const AmrFilesBytes frames(file.begin() + 6, file.end());
  const AmrFilesBytes brands = {'i', 's', 'o', 'm', 0,   0,   0,   1,
                                '3', 'g', 'p', '4', 'a', 'm', 'r', ' '};
  // 24 is the 8-byte head plus 16 bytes of brands, so the next box starts at 24.
  const AmrFilesBytes ftyp = AmrFilesBox(24, "ftyp", brands);
  const AmrFilesBytes mdat = AmrFilesBox(static_cast<uint32_t>(8 + frames.size()), "mdat", frames);
  const AmrFilesBytes container = AmrFilesConcat({ftyp, mdat});
  AmrFilesBytes expected(kAmrMagic, kAmrMagic + 6);
  expected.insert(expected.end(), frames.begin(), frames.end());
  EXPECT_EQ(amrStreamFromContainer(container), expected);
  // The same container given straight to amrToWav, which has to unwrap it by itself.
  EXPECT_EQ(AmrFilesWavFrames(amrToWav(container)), 4);

  // A box cut short keeps what is there; sizes below a box head or past the data are refused.
  const AmrFilesBytes cut = AmrFilesConcat({ftyp, AmrFilesBox(8 + 1000, "mdat", frames)});
  // The box claims 1008 bytes and has 60, so its contents end where the data ends and all four
  // frames survive.
  EXPECT_EQ(amrStreamFromContainer(cut), expected);
  // Each entry stops at a different check: 49 bytes, one below the minimum; an "ftyp" size of 4,
  // below its 16-byte head; one far past the data; a second box of size 3, below the 8-byte head;
  // and a first box that is not "ftyp".
  const AmrFilesBytes unchanged[] = {
      AmrFilesBytes(container.begin(), container.begin() + 49),
      AmrFilesConcat({AmrFilesBox(4, "ftyp", brands), mdat}),
      AmrFilesConcat({AmrFilesBox(0xFFFFFFF0u, "ftyp", brands), mdat}),
      AmrFilesConcat({ftyp, AmrFilesBox(3, "mdat", frames)}),
      AmrFilesConcat({AmrFilesBox(24, "moov", brands), mdat}),
  };
  for (size_t i = 0; i < std::size(unchanged); ++i) {
    EXPECT_EQ(amrStreamFromContainer(unchanged[i]), unchanged[i]) << i;
    // Unchanged data has no magic in front, so there is nothing to decode either.
    EXPECT_FALSE(amrToWav(unchanged[i])) << i;
  }
  // Brands up to the end of the data, with no room left for the next box's head.
  const AmrFilesBytes allBrands = AmrFilesBox(64, "ftyp", AmrFilesBytes(56, 'a'));
  // The position after the brands is 64, the end of the data, and 64 + 8 is past it.
  EXPECT_EQ(amrStreamFromContainer(allBrands), allBrands);
}

TEST(AmrVoiceFiles, PcmLayoutsEncodeWholeFrames) {
  const auto tone = tessaromedia::test::Sine(300, 8000, 1600, 12000);
  const AmrFilesBytes pcm = AmrFilesPcm(tone);
  // 1600 samples are ten frames of 320 bytes.
  ASSERT_EQ(pcm.size(), 3200u);
  EXPECT_EQ(pcmToAmr(pcm, 1, 16)->size(), 136u);
  // One byte less leaves nine whole frames and a tail of 319 bytes, which is dropped.
  EXPECT_EQ(pcmToAmr(AmrFilesBytes(pcm.begin(), pcm.end() - 1), 1, 16)->size(), 6u + 9 * 13);
  const AmrFilesBytes encoded = *pcmToAmr(pcm, 1, 16);
  // Steps from header to header: each frame is mode 0 and 13 bytes long, the tone's start and end
  // included.
  for (size_t at = 6; at < encoded.size(); at += 13) EXPECT_EQ(encoded[at], 0x04) << at;

  // Stereo of two equal loud channels and centred 8-bit PCM give what their mono 16-bit
  // equivalents give.
  const std::vector<int16_t> loud(1600, 30000);
  AmrFilesBytes stereo;
  for (int16_t s : loud) {
    const AmrFilesBytes one = AmrFilesPcm({s});
    stereo.insert(stereo.end(), {one[0], one[1], one[0], one[1]});
  }
  // The channels add up to 60000, more than 16 bits hold, so a sum that wrapped would break the
  // equality.
  EXPECT_EQ(pcmToAmr(stereo, 2, 16), pcmToAmr(AmrFilesPcm(loud), 1, 16));
  AmrFilesBytes eightBit;
  std::vector<int16_t> eightBitAsSixteen;
  for (int16_t s : tone) {
    // Division cuts toward zero: 12000 gives 46 and the byte 174, which readPcmFrame turns into
    // (174 - 128) * 256 = 11776. The 16-bit copy below holds the same 46 * 256, so both encoders
    // see equal samples.
    eightBit.push_back(static_cast<uint8_t>(s / 256 + 128));
    eightBitAsSixteen.push_back(static_cast<int16_t>((s / 256) * 256));
  }
  EXPECT_EQ(pcmToAmr(eightBit, 1, 8), pcmToAmr(AmrFilesPcm(eightBitAsSixteen), 1, 16));
  // 1919 bytes hold two stereo frames of 640 bytes; the third lacks one byte.
  EXPECT_EQ(pcmToAmr(AmrFilesBytes(640 * 3 - 1, 0), 2, 16)->size(), 6u + 2 * 13);

  EXPECT_FALSE(pcmToAmr(std::nullopt, 1, 16));
  EXPECT_FALSE(pcmToAmr(AmrFilesBytes{}, 1, 16));
  EXPECT_FALSE(pcmToAmr(pcm, 3, 16));
  EXPECT_FALSE(pcmToAmr(pcm, 1, 24));
  // Zero channels must be refused before the encoding, where they would make the frame size, a
  // divisor, 0.
  EXPECT_FALSE(pcmToAmr(pcm, 0, 16));
}

TEST(AmrVoiceFiles, CafAudioStartsAfterTheDataChunkHead) {
  const AmrFilesBytes head = {'c', 'a', 'f', 'f', 0, 1, 0, 0};
  const AmrFilesBytes desc = AmrFilesCafChunk("desc", 32, AmrFilesBytes(32, 0));
  const AmrFilesBytes free = AmrFilesCafChunk("free", 4, AmrFilesBytes(4, 0));
  const AmrFilesBytes pcm = AmrFilesPcm(tessaromedia::test::Sine(300, 8000, 1600, 12000));
  const AmrFilesBytes data = AmrFilesCafChunk("data", pcm.size(), pcm);
  const AmrFilesBytes caf = AmrFilesConcat({head, desc, free, data});
  // The audio starts at 8 + 44 + 16 + 12 = 80, and the PCM fills the rest of the file.
  EXPECT_EQ(cafAudioDataOffset(caf.data(), caf.size()), caf.size() - pcm.size());
  EXPECT_EQ(pcmToAmr(caf, 1, 16), pcmToAmr(pcm, 1, 16));

  // Layouts that cafAudioDataOffset turns down. The "desc" size of 2^64 - 5 is the telling one:
  // added to position 20 it would wrap round to 15, inside the buffer. In the last, 5 of the 12
  // head bytes are there.
  struct Case {
    const char* name;
    AmrFilesBytes data;
  } raw[] = {
      {"no free chunk", AmrFilesConcat({head, desc, data})},
      {"desc size past the data",
       AmrFilesConcat({head, AmrFilesCafChunk("desc", ~0ull - 4, {}), free, data})},
      {"free size zero", AmrFilesConcat({head, desc, AmrFilesCafChunk("free", 0, {}), data})},
      {"data head cut", AmrFilesConcat({head, desc, free, AmrFilesBytes{'d', 'a', 't', 'a', 0}})},
  };
  for (const Case& c : raw) {
    EXPECT_EQ(cafAudioDataOffset(c.data.data(), c.data.size()), 0u) << c.name;
  }
  // Encoded from the first byte, header included.
  EXPECT_EQ(pcmToAmr(raw[0].data, 1, 16)->size(), 6 + raw[0].data.size() / 320 * 13);
  // A CAF file with nothing after the data chunk's head holds no audio.
  EXPECT_FALSE(
      pcmToAmr(AmrFilesConcat({head, desc, free, AmrFilesCafChunk("data", 1, {})}), 1, 16));
}

TEST(AmrVoiceFiles, PlainWavHeader) {
  struct Case {
    int32_t dataSize;
    int channels, rate, bits;
    uint32_t byteRate;
    uint16_t block;
  } cases[] = {
      {1000, 1, 8000, 16, 16000, 2}, {0, 2, 44100, 16, 176400, 4}, {7, 1, 8000, 8, 8000, 1}};
  // The three layouts have blocks of 2, 4 and 1 bytes, and the byte rate is the sample rate times
  // the block. No data at all still gives a full header, with a RIFF size of 36.
  for (const Case& c : cases) {
    const AmrFilesBytes h = makeWavHeader(c.dataSize, c.channels, c.rate, c.bits);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    // The form type and the first chunk's name are neighbours, so one string covers both.
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(AmrFilesLittle32(h, 4), static_cast<uint32_t>(c.dataSize) + 36);
    EXPECT_EQ(AmrFilesLittle32(h, 16), 16u);
    EXPECT_EQ(AmrFilesLittle16(h, 20), 1);
    EXPECT_EQ(AmrFilesLittle16(h, 22), c.channels);
    EXPECT_EQ(AmrFilesLittle32(h, 24), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(AmrFilesLittle32(h, 28), c.byteRate);
    EXPECT_EQ(AmrFilesLittle16(h, 32), c.block);
    EXPECT_EQ(AmrFilesLittle16(h, 34), c.bits);
    EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
    EXPECT_EQ(AmrFilesLittle32(h, 40), static_cast<uint32_t>(c.dataSize));
  }
}

TEST(AmrVoiceFiles, FfmpegReadsTheFilesAndAgreesWithTheDecoding) {
  namespace test = tessaromedia::test;
  const auto speech = test::MakeSpeechLike(8000, 3.0, 9);
  const AmrFilesBytes amr = *pcmToAmr(AmrFilesPcm(speech.samples), 1, 16);
  // 3 s at 8000 Hz are 24000 samples, or 150 frames of 160.
  ASSERT_EQ(amr.size(), 6u + 150 * 13);
  platform::test::TemporaryFolder folder;
  test::WriteBytes(folder.file("voice.amr"), amr);
  const auto probe = test::RunTool(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration "
      "-of default=noprint_wrappers=1 " +
      folder.file("voice.amr"));
  ASSERT_EQ(probe.status, 0) << probe.output;
  EXPECT_NE(probe.output.find("codec_name=amr_nb"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("sample_rate=8000"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("channels=1"), std::string::npos) << probe.output;
  const size_t duration = probe.output.find("duration=");
  ASSERT_NE(duration, std::string::npos) << probe.output;
  // The 9 skips "duration=" itself. 150 frames of 20 ms are 3 s.
  EXPECT_NEAR(std::stod(probe.output.substr(duration + 9)), 150 * 0.02, 0.001) << probe.output;

  const auto ffmpeg = test::RunTool("ffmpeg -v error -i " + folder.file("voice.amr") +
                                    " -f s16le -ac 1 -ar 8000 " + folder.file("ffmpeg.raw"));
  ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.output;
  const auto reference = test::ReadSamples(folder.file("ffmpeg.raw"));
  const AmrFilesBytes wav = *amrToWav(amr);
  // Leaves out the 48-byte header and counts two bytes per sample.
  std::vector<int16_t> ours((wav.size() - 48) / 2);
  // Takes the file's little-endian samples as they lie, so the test needs a little-endian host.
  std::memcpy(ours.data(), wav.data() + 48, ours.size() * 2);
  // The loop below reads both vectors by one index, so their lengths have to agree first.
  ASSERT_EQ(ours.size(), reference.size());
  EXPECT_NEAR(test::LevelDb(ours), test::LevelDb(reference), 0.5);
  double cross = 0, a2 = 0, b2 = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    cross += static_cast<double>(ours[i]) * reference[i];
    a2 += static_cast<double>(ours[i]) * ours[i];
    b2 += static_cast<double>(reference[i]) * reference[i];
  }
  // The normalized correlation is 1 for equal waveforms whatever their scale, which is why the
  // level is compared separately above. The 0.95 leaves room for two decoders that do not agree
  // bit for bit.
  EXPECT_GE(cross / std::sqrt(a2 * b2), 0.95);

  // Both WAV layouts are read as 8 kHz mono 16-bit PCM.
  test::WriteBytes(folder.file("decoded.wav"), wav);
  // The same samples behind the 44-byte header, so the two files differ in their headers alone.
  AmrFilesBytes plain = makeWavHeader(static_cast<int32_t>(wav.size() - 48), 1, 8000, 16);
  plain.insert(plain.end(), wav.begin() + 48, wav.end());
  test::WriteBytes(folder.file("plain.wav"), plain);
  for (const char* name : {"decoded.wav", "plain.wav"}) {
    const auto wavProbe = test::RunTool(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
        "-of default=noprint_wrappers=1 " +
        folder.file(name));
    ASSERT_EQ(wavProbe.status, 0) << name << wavProbe.output;
    EXPECT_NE(wavProbe.output.find("codec_name=pcm_s16le"), std::string::npos) << name;
    EXPECT_NE(wavProbe.output.find("sample_rate=8000"), std::string::npos) << name;
    EXPECT_NE(wavProbe.output.find("channels=1"), std::string::npos) << name;
    // For PCM in a WAV file ffprobe counts duration_ts in samples, so a header size that was off
    // would show here as a number other than 24000.
    EXPECT_NE(wavProbe.output.find("duration_ts=" + std::to_string(ours.size())), std::string::npos)
        << name << wavProbe.output;
  }
}
