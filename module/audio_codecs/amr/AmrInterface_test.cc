/*
 * Tests the AMR wrapper from three sides: which payloads and arguments it accepts, whether its
 * output equals that of opencore-amrnb called directly, and whether voice messages can be read by
 * ffprobe and ffmpeg with their noise reduced. EncodedSpeech makes storage frames, Payload turns
 * one into an octet-aligned payload, and Decode runs it through the wrapper while watching for
 * unwanted writes. Per-instance handles are owned by smart pointers. The voice-message tests share
 * the process-wide encoder instead, and each frees it again before it ends.
 */
#include "module/audio_codecs/amr/AmrInterface.h"

#include <gtest/gtest.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace tessaromedia {
namespace {

// The instance struct is only declared in the header, so a default deleter could not compile here;
// the wrapper's free function also releases the codec state.
struct EncoderDeleter {
  void operator()(TessaroAmrEncInst* instance) const { TessaroAmr_FreeEnc(instance); }
};
struct DecoderDeleter {
  void operator()(TessaroAmrDecInst* instance) const { TessaroAmr_FreeDec(instance); }
};
using Encoder = std::unique_ptr<TessaroAmrEncInst, EncoderDeleter>;
using Decoder = std::unique_ptr<TessaroAmrDecInst, DecoderDeleter>;

Encoder NewEncoder(int16_t dtx) {
  TessaroAmrEncInst* instance = nullptr;
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_EQ(TessaroAmr_CreateEnc(&instance), 0);
  EXPECT_EQ(TessaroAmr_EncoderInit(instance, dtx), 0);
  return Encoder(instance);
}

Decoder NewDecoder() {
  TessaroAmrDecInst* instance = nullptr;
  EXPECT_EQ(TessaroAmr_CreateDec(&instance), 0);
  EXPECT_EQ(TessaroAmr_DecoderInit(instance), 0);
  return Decoder(instance);
}

// A one-frame octet-aligned payload from a storage frame: CMR, the header as the table of
// contents, the data.
std::vector<uint8_t> Payload(const uint8_t* storage, int length, uint8_t cmr = 0xF0) {
  // Fills every byte with the CMR value, then overwrites all but the first. A storage header can
  // serve as the table of contents unchanged because its top bit is clear, which marks the last
  // entry. A 32-byte frame gives a 33-byte payload.
  std::vector<uint8_t> payload(length + 1, cmr);
  for (int i = 0; i < length; ++i) payload[i + 1] = storage[i];
  return payload;
}

// Storage frames of the speech-like signal at a mode.
std::vector<std::vector<uint8_t>> EncodedSpeech(int16_t mode, int frames) {
  // Fifty frames make one second; the extra 0.1 s keeps the last frame inside the signal. Two
  // frames ask for 0.14 s, 1120 samples, of which 320 are read.
  const auto speech = test::MakeSpeechLike(8000, frames / 50.0 + 0.1, 5);
  // One encoder serves all the frames, since it carries state from each frame to the next.
  Encoder encoder = NewEncoder(0);
  std::vector<std::vector<uint8_t>> out;
  for (int f = 0; f < frames; ++f) {
    uint8_t frame[kAmrMaxStorageFrameBytes];
    const int16_t length =
        TessaroAmr_Encode(encoder.get(), speech.samples.data() + f * 160, 160, frame, mode);
    out.emplace_back(frame, frame + length);
  }
  return out;
}

int16_t Decode(TessaroAmrDecInst* decoder, const std::vector<uint8_t>& payload,
               std::vector<int16_t>& out, int room) {
  // Zeroed first, so a caller can tell that a refused payload left the output untouched.
  out.assign(room, 0);
  // An arbitrary marker: the wrapper promises not to write the speech type, so it must still be 77
  // afterwards.
  int16_t speechType = 77;
  const int16_t result =
      TessaroAmr_Decode(decoder, payload.data(), static_cast<int16_t>(payload.size()), out.data(),
                        static_cast<int16_t>(room), &speechType);
  EXPECT_EQ(speechType, 77);
  return result;
}

TEST(AmrNb, DecodeTakesOnlyWholePayloadsThatFit) {
  const auto frames = EncodedSpeech(7, 2);
  const auto mode0 = EncodedSpeech(0, 1);
  // The payloads built below depend on these sizes: 31 and 12 data bytes behind the header bytes.
  ASSERT_EQ(frames[0].size(), 32u);
  ASSERT_EQ(mode0[0].size(), 13u);
  std::vector<uint8_t> one = Payload(frames[0].data(), 32);
  // Setting the top bit turns the first header, 0x3C, into 0xBC, which says another entry follows;
  // the second, 0x04, ends the table. With both frames' data the payload is 3 + 31 + 12 = 46 bytes
  // long.
  std::vector<uint8_t> two{0xF0, static_cast<uint8_t>(frames[0][0] | 0x80), mode0[0][0]};
  two.insert(two.end(), frames[0].begin() + 1, frames[0].end());
  two.insert(two.end(), mode0[0].begin() + 1, mode0[0].end());
  // 1500 bytes of SID entries announce 249 frames, 39840 samples.
  std::vector<uint8_t> sids(1500, 0);
  sids[0] = 0xF0;
  // 0xC4 is the follow bit, type 8 and the quality bit; the last entry, 0x44, lacks the follow
  // bit. The table and data take 1 + 249 + 249 * 5 = 1495 of the 1500 bytes, so the payload itself
  // is well formed and only the room can refuse it.
  for (int e = 1; e <= 249; ++e) sids[e] = 0xC4;
  sids[249] = 0x44;

  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int room;
    int16_t result;
  };
  // Each refusal has its own cause: 0xBC promises an entry that is not there, 319 is one sample
  // short of two frames, and 0x7C and 0x4C carry types 15 and 9. The last case guards the width of
  // the room check: 39840 narrowed to 16 bits would become -25696 and seem to fit.
  const std::vector<Case> cases = {
      {"one byte", {0xF0}, 160, -1},
      {"a table of contents that never ends", {0xF0, 0xBC}, 160, -1},
      {"one 12.2 kbit/s frame", one, 160, 160},
      {"one byte short", std::vector<uint8_t>(one.begin(), one.end() - 1), 160, -1},
      {"two frames", two, 320, 320},
      {"two frames, room for one", two, 319, -1},
      {"no-data frame", {0xF0, 0x7C}, 160, -1},
      {"frame type 9", {0xF0, 0x4C, 1, 2, 3, 4, 5, 6, 7, 8}, 160, -1},
      {"SID entries beyond any room", sids, 1920, -1},
      {"SID entries beyond the 16-bit range", sids, 32767, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new decoder for each case, so that no state from an earlier payload can affect the result.
    Decoder decoder = NewDecoder();
    std::vector<int16_t> out;
    EXPECT_EQ(Decode(decoder.get(), c.payload, out, c.room), c.result);
    if (c.result < 0) {
      EXPECT_EQ(out, std::vector<int16_t>(c.room, 0));  // nothing written
    }
  }
}

TEST(AmrNb, CodecModeRequestAndQualityBitChangeNothing) {
  const auto frames = EncodedSpeech(5, 10);
  std::vector<int16_t> reference, other, out;
  Decoder a = NewDecoder(), b = NewDecoder();
  for (const auto& frame : frames) {
    ASSERT_EQ(Decode(a.get(), Payload(frame.data(), static_cast<int>(frame.size())), out, 160),
              160);
    reference.insert(reference.end(), out.begin(), out.end());
    auto changed = Payload(frame.data(), static_cast<int>(frame.size()), 0x30);
    // Byte 1 is the table-of-contents entry. For mode 5 it goes from 0x2C to 0x28, which clears
    // the quality bit and leaves the type alone.
    changed[1] ^= 0x04;
    ASSERT_EQ(Decode(b.get(), changed, out, 160), 160);
    other.insert(other.end(), out.begin(), out.end());
  }
  // Comparing all ten frames also catches a difference that only shows through the state the
  // decoders carry along.
  EXPECT_EQ(reference, other);
}

TEST(AmrNb, EncodesStorageFramesOfEachMode) {
  const std::vector<int16_t> silence(160, 0);
  // Storage lengths including the header byte, hence the minus one in the comparison with the data
  // sizes.
  const int lengths[8] = {13, 14, 16, 18, 20, 21, 27, 32};
  for (int16_t mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    Encoder encoder = NewEncoder(0);
    uint8_t frame[kAmrMaxStorageFrameBytes];
    EXPECT_EQ(TessaroAmr_Encode(encoder.get(), silence.data(), 160, frame, mode), lengths[mode]);
    // The type sits in bits 6..3 beside the quality bit: mode 7 gives 0x3C.
    EXPECT_EQ(frame[0], (mode << 3) | 0x04);
    EXPECT_EQ(TessaroAmr_FrameDataBytes(mode), lengths[mode] - 1);
  }
  // Initialised, so the two refusals that follow can only come from the mode.
  Encoder encoder = NewEncoder(0);
  uint8_t frame[kAmrMaxStorageFrameBytes];
  EXPECT_EQ(TessaroAmr_Encode(encoder.get(), silence.data(), 160, frame, 8), -1);
  EXPECT_EQ(TessaroAmr_Encode(encoder.get(), silence.data(), 160, frame, -1), -1);
  TessaroAmrEncInst* bare = nullptr;
  ASSERT_EQ(TessaroAmr_CreateEnc(&bare), 0);
  // Takes ownership of an instance that has no codec state, so freeing such an instance is
  // exercised too.
  Encoder owner(bare);
  EXPECT_EQ(TessaroAmr_Encode(bare, silence.data(), 160, frame, 7), -1);  // not initialised

  // The caller's samples stay as they were.
  const auto speech = test::Sine(300, 8000, 160, 12345);
  // The library writes into the samples it is handed; this comparison fails if the wrapper stops
  // encoding from its own copy.
  auto input = speech;
  ASSERT_GT(TessaroAmr_Encode(encoder.get(), input.data(), 160, frame, 7), 0);
  EXPECT_EQ(input, speech);
}

TEST(AmrNb, DtxTurnsLongSilenceIntoSidAndNoDataFrames) {
  Encoder encoder = NewEncoder(1);
  const std::vector<int16_t> silence(160, 0);
  int sid = 0, noData = 0;
  for (int f = 0; f < 100; ++f) {
    uint8_t frame[kAmrMaxStorageFrameBytes];
    const int16_t length = TessaroAmr_Encode(encoder.get(), silence.data(), 160, frame, 7);
    if (f < 20) continue;  // past the hangover
    if (length == 6) {
      EXPECT_EQ(frame[0], 0x44);
      ++sid;
      continue;
    }
    {
      // From frame 20 on, whatever is not a 6-byte SID frame must be a lone header byte; a speech
      // frame fails here.
      EXPECT_EQ(length, 1);
      // Type 15, no data, with the quality bit set. The wrapper's decoder refuses such a frame.
      EXPECT_EQ(frame[0], 0x7C);
      ++noData;
    }
  }
  // Eighty frames are counted. With one SID update in every eight frames that is about 10 SID and
  // 70 no-data frames, so both bounds leave slack.
  EXPECT_GT(sid, 5);
  EXPECT_GT(noData, 50);
}

TEST(AmrNb, MatchesTheBareLibraryInEveryMode) {
  const auto speech = test::MakeSpeechLike(8000, 2.0, 9);
  // 100 frames of 160 samples use up the 2 seconds exactly.
  const int frames = 100;
  for (int16_t mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    Encoder encoder = NewEncoder(0);
    Decoder decoder = NewDecoder();
    // Both sides start from new codec states with DTX off and see the same samples in the same
    // order; otherwise the outputs could not match bit for bit.
    void* bareEncoder = Encoder_Interface_init(0);
    void* bareDecoder = Decoder_Interface_init();
    for (int f = 0; f < frames; ++f) {
      const int16_t* samples = speech.samples.data() + f * 160;
      uint8_t ours[kAmrMaxStorageFrameBytes], theirs[kAmrMaxStorageFrameBytes];
      const int16_t length = TessaroAmr_Encode(encoder.get(), samples, 160, ours, mode);
      std::vector<int16_t> copy(samples, samples + 160);  // the library writes into its input
      const int bareLength =
          Encoder_Interface_Encode(bareEncoder, static_cast<Mode>(mode), copy.data(), theirs, 0);
      ASSERT_EQ(length, bareLength);
      ASSERT_EQ(std::vector<uint8_t>(ours, ours + length),
                std::vector<uint8_t>(theirs, theirs + bareLength));
      std::vector<int16_t> decoded;
      ASSERT_EQ(Decode(decoder.get(), Payload(ours, length), decoded, 160), 160);
      int16_t bareDecoded[160];
      // The library takes the storage frame as it is, whereas the wrapper gets the same frame
      // behind a CMR byte.
      Decoder_Interface_Decode(bareDecoder, theirs, bareDecoded, 0);
      ASSERT_EQ(decoded, std::vector<int16_t>(bareDecoded, bareDecoded + 160));
    }
    Encoder_Interface_exit(bareEncoder);
    Decoder_Interface_exit(bareDecoder);
  }
}

TEST(AmrNbVoiceMessage, EncoderExistsOnceAndRefusesWhenAbsent) {
  const std::vector<int16_t> silence(160, 0);
  uint8_t frame[kAmrMaxStorageFrameBytes];
  // Freeing succeeds with or without an encoder, so the test starts from a known state.
  EXPECT_EQ(TessaroAmr_GlobalEncoderFree(), 0);
  EXPECT_EQ(TessaroAmr_GlobalEncoderInit(0), -1);
  EXPECT_EQ(TessaroAmr_GlobalEncode(silence.data(), 160, frame, 0), -1);
  EXPECT_EQ(TessaroAmr_GlobalEncoderCreate(), 0);
  // The second creation must succeed without adding a claim: the single free below is enough to
  // make encoding fail again.
  EXPECT_EQ(TessaroAmr_GlobalEncoderCreate(), 0);
  EXPECT_EQ(TessaroAmr_GlobalEncoderInit(0), 0);
  EXPECT_EQ(TessaroAmr_GlobalEncode(silence.data(), 160, frame, 0), 13);
  EXPECT_EQ(TessaroAmr_GlobalEncoderFree(), 0);
  EXPECT_EQ(TessaroAmr_GlobalEncode(silence.data(), 160, frame, 0), -1);
}

// Encodes a recording as a voice message: "#!AMR\n" and one 4.75 kbit/s frame per 160 samples.
std::vector<uint8_t> VoiceMessage(const std::vector<int16_t>& recording) {
  // The six-byte magic that opens a single-channel AMR-NB file; the storage frames follow it
  // directly.
  std::vector<uint8_t> file{'#', '!', 'A', 'M', 'R', '\n'};
  EXPECT_EQ(TessaroAmr_GlobalEncoderCreate(), 0);
  EXPECT_EQ(TessaroAmr_GlobalEncoderInit(0), 0);
  // Fewer than 160 samples at the end are dropped, as the encoder takes whole frames only.
  for (size_t at = 0; at + 160 <= recording.size(); at += 160) {
    uint8_t frame[640];
    const int16_t length = TessaroAmr_GlobalEncode(recording.data() + at, 160, frame, 0);
    EXPECT_EQ(length, 13);
    file.insert(file.end(), frame, frame + length);
  }
  EXPECT_EQ(TessaroAmr_GlobalEncoderFree(), 0);
  return file;
}

TEST(AmrNbVoiceMessage, FileIsReadAsAmrNbByFfprobeAndDecodedByFfmpeg) {
  const auto speech = test::MakeSpeechLike(8000, 3.0, 4);
  const auto file = VoiceMessage(speech.samples);
  // Three seconds are 150 frames of 13 bytes, so the file has 6 + 1950 = 1956 bytes.
  EXPECT_EQ(file.size(), 6u + 150 * 13);
  platform::test::TemporaryFolder folder;
  test::WriteBytes(folder.file("message.amr"), file);
  const auto probe = test::RunTool(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration "
      "-of default=noprint_wrappers=1 " +
      folder.file("message.amr"));
  ASSERT_EQ(probe.status, 0) << probe.output;
  EXPECT_NE(probe.output.find("codec_name=amr_nb"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("sample_rate=8000"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("channels=1"), std::string::npos) << probe.output;
  const size_t duration = probe.output.find("duration=");
  ASSERT_NE(duration, std::string::npos) << probe.output;
  // Skips the nine characters of "duration="; the conversion stops by itself at the end of the
  // number.
  EXPECT_NEAR(std::stod(probe.output.substr(duration + 9)), 3.0, 0.05) << probe.output;

  const auto decode = test::RunTool("ffmpeg -v error -i " + folder.file("message.amr") +
                                    " -f s16le -ac 1 -ar 8000 " + folder.file("decoded.raw"));
  ASSERT_EQ(decode.status, 0) << decode.output;
  const auto decoded = test::ReadSamples(folder.file("decoded.raw"));
  EXPECT_EQ(decoded.size(), 150u * 160);
  // Levels are compared, not samples, because both the suppressor and the lossy codec alter the
  // waveform.
  EXPECT_NEAR(test::LevelDb(decoded), test::LevelDb(speech.samples), 3.0);
}

TEST(AmrNbVoiceMessage, NoiseSuppressorQuietensNoiseOnlyStretches) {
  const auto speech = test::MakeSpeechLike(8000, 8.0, 6);
  // White noise 20 dB below the speech level, so it is what remains in the pauses.
  const auto noise =
      test::WhiteNoise(static_cast<int>(speech.samples.size()), speech.speechLevelDb - 20, 2);
  const auto recording = test::Mixed(speech.samples, noise);
  const auto suppressed = VoiceMessage(recording);
  // The same recording through a plain channel encoder.
  Encoder plain = NewEncoder(0);
  std::vector<uint8_t> unsuppressed;
  for (size_t at = 0; at + 160 <= recording.size(); at += 160) {
    uint8_t frame[kAmrMaxStorageFrameBytes];
    const int16_t length = TessaroAmr_Encode(plain.get(), recording.data() + at, 160, frame, 0);
    unsuppressed.insert(unsuppressed.end(), frame, frame + length);
  }
  // Uses the bare library for both streams, so they differ only in what happened before encoding.
  // Fixed steps of 13 bytes work because mode 0 without DTX gives every frame that length.
  auto decodeAll = [](const uint8_t* frames, size_t bytes) {
    void* decoder = Decoder_Interface_init();
    std::vector<int16_t> out;
    for (size_t at = 0; at + 13 <= bytes; at += 13) {
      int16_t block[160];
      Decoder_Interface_Decode(decoder, frames + at, block, 0);
      out.insert(out.end(), block, block + 160);
    }
    Decoder_Interface_exit(decoder);
    return out;
  };
  // Steps over the file magic; the unsuppressed stream was collected without one.
  const auto quiet = decodeAll(suppressed.data() + 6, suppressed.size() - 6);
  const auto loud = decodeAll(unsuppressed.data(), unsuppressed.size());
  const auto settled = test::SettledPauses(speech, 20);
  double quietEnergy = 0, loudEnergy = 0;
  // Blocks are 80 samples, so starting at 200 skips the first 16000 samples: the suppressor has
  // had 2 seconds of input by then.
  for (size_t b = 200; b < speech.blocks.size(); ++b) {
    if (!settled[b]) continue;
    for (size_t n = b * 80; n < b * 80 + 80; ++n) {
      quietEnergy += double(quiet[n]) * quiet[n];
      loudEnergy += double(loud[n]) * loud[n];
    }
  }
  // Both sums cover the same samples, so their ratio is the ratio of mean powers; 6 dB means the
  // suppressed pauses hold about a quarter of the energy or less.
  EXPECT_GE(10 * std::log10(loudEnergy / quietEnergy), 6.0);
}

}  // namespace
}  // namespace tessaromedia
