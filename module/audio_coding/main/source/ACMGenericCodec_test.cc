/*
 * Drives a codec wrapper through its cycle of InitEncoder, Add10MsData and Encode, and checks
 * return values, timestamps, payloads and frame types. Audio goes in as 10 ms blocks and comes out
 * as whole frames, so the tests hinge on how many blocks are buffered when Encode runs. An Encode
 * result of 0 means no frame was ready, while a coded frame answers with its byte count. Where
 * payload content matters, it is compared with a direct mu-law encoding of the expected samples.
 */
#include "module/audio_coding/main/source/ACMGenericCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// The database check is an EXPECT because gtest's ASSERT macros need a function returning void.
// pacsize counts samples per frame, so 160 at 8 kHz is 20 ms, or two blocks.
CodecParams Params(int index, int pacsize, bool dtx = false, bool vad = false, int mode = 0) {
  CodecParams params;
  EXPECT_EQ(ACMCodecDB::Codec(index, params.codecInst), 0);
  params.codecInst.pacsize = pacsize;
  params.enable_dtx = dtx;
  params.enable_vad = vad;
  params.vad_mode = mode;
  return params;
}

// The caller owns the wrapper the database creates; unique_ptr frees it when a test ends early on
// a failed ASSERT.
std::unique_ptr<ACMGenericCodec> Wrapper(const CodecParams& params) {
  return std::unique_ptr<ACMGenericCodec>(ACMCodecDB::CreateCodecInstance(params.codecInst));
}

struct Encoded {
  int16_t result;
  std::vector<uint8_t> payload;
  uint32_t timestamp;
  EncodingType type;
};

Encoded EncodeOnce(ACMGenericCodec& wrapper) {
  std::vector<uint8_t> buffer(2048);
  // Starts negative so that a length Encode leaves untouched is clamped to 0 below and gives an
  // empty payload.
  int16_t length = -7;
  Encoded encoded{};
  encoded.result = wrapper.Encode(buffer.data(), &length, &encoded.timestamp, &encoded.type);
  encoded.payload.assign(buffer.begin(), buffer.begin() + std::max<int16_t>(length, 0));
  return encoded;
}

// Gives the reference payload: mu-law makes one byte per sample, so the buffer is cut back to
// count after encoding. The count must fit in int16_t.
std::vector<uint8_t> MuLaw(const int16_t* samples, int count) {
  std::vector<uint8_t> codes(count + 1);
  TessaroG711_EncodeU(nullptr, samples, static_cast<int16_t>(count), codes.data());
  codes.resize(count);
  return codes;
}

TEST(ACMGenericCodec, TakesOnlyTenMillisecondBlocksOnceTheEncoderIsReady) {
  const CodecParams params = Params(0, 160);
  auto wrapper = Wrapper(params);
  std::vector<int16_t> block(320, 5);
  EXPECT_EQ(wrapper->Add10MsData(0, block.data(), 80, 1), -1);  // no encoder yet
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  EXPECT_EQ(wrapper->Add10MsData(0, block.data(), 160, 1), -1);  // 20 ms at 8 kHz
  // The block length is right here; three channels alone cause the refusal.
  EXPECT_EQ(wrapper->Add10MsData(0, block.data(), 80, 3), -1);
  EXPECT_EQ(EncodeOnce(*wrapper).result, 0);  // nothing was stored
  EXPECT_EQ(wrapper->Add10MsData(0, block.data(), 80, 1), 0);
}

// Adds 33 blocks to a buffer that holds 32, then drains it and checks which block was lost.
TEST(ACMGenericCodec, AFullBufferKeepsTheNewestThirtyTwoBlocks) {
  const CodecParams params = Params(0, 160);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  const auto signal = test::Sine(440, 8000, 80 * 33, 10000);
  for (int b = 0; b < 33; ++b) {
    const int32_t result = wrapper->Add10MsData(1000 + 80 * b, signal.data() + 80 * b, 80, 1);
    // The last add, b = 32, still stores its block but answers -80, the 80 samples of block 0 that
    // were pushed out.
    EXPECT_EQ(result, b < 32 ? 0 : -80) << b;
  }
  // Blocks 1..32 remain: sixteen frames, each with its first block's timestamp.
  for (int frame = 0; frame < 16; ++frame) {
    SCOPED_TRACE(frame);
    const Encoded encoded = EncodeOnce(*wrapper);
    ASSERT_EQ(encoded.result, 160);
    EXPECT_EQ(encoded.type, kSpeechEncoded);
    // Frame 0 starts at block 1, so its timestamp is 1000 + 80 = 1080; frame 15 starts at block
    // 31, giving 1000 + 2480 = 3480, and takes block 32 as well.
    EXPECT_EQ(encoded.timestamp, 1000u + 80 * (1 + 2 * frame));
    // Comparing samples as well as timestamps shows that the audio and timestamp queues dropped
    // the same block.
    EXPECT_EQ(encoded.payload, MuLaw(signal.data() + 80 * (1 + 2 * frame), 160));
  }
  EXPECT_EQ(EncodeOnce(*wrapper).result, 0);
}

TEST(ACMGenericCodec, ABlockWithThePreviousTimestampReplacesItWhileBuffered) {
  // Declared before the scope that refers to it, so it is destroyed after that scope ends.
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  const CodecParams params = Params(0, 160);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  const std::vector<int16_t> first(80, 1000), second(80, 2000), third(80, 3000);
  ASSERT_EQ(wrapper->Add10MsData(100, first.data(), 80, 1), 0);
  ASSERT_EQ(wrapper->Add10MsData(100, second.data(), 80, 1), 0);
  EXPECT_EQ(
      traces.CountEndingWith("Adding 10ms with previous timestamp, overwriting the previous 10ms"),
      1);
  ASSERT_EQ(wrapper->Add10MsData(180, third.data(), 80, 1), 0);
  Encoded encoded = EncodeOnce(*wrapper);
  ASSERT_EQ(encoded.result, 160);
  EXPECT_EQ(encoded.timestamp, 100u);
  // The block of 1000s was overwritten, so the frame is the 2000s followed by the 3000s.
  std::vector<int16_t> expected(second);
  expected.insert(expected.end(), third.begin(), third.end());
  EXPECT_EQ(encoded.payload, MuLaw(expected.data(), 160));

  // Once an encode took it, the block is stored in addition.
  ASSERT_EQ(wrapper->Add10MsData(180, first.data(), 80, 1), 0);
  EXPECT_EQ(traces.CountEndingWith("Adding 10ms with previous timestamp, this will sound bad"), 1);
  // The repeated 180 block counts as the first half of a new frame, and this one completes it.
  // That is why the next frame carries 180 although the previous frame already contained a block
  // with that timestamp.
  ASSERT_EQ(wrapper->Add10MsData(260, second.data(), 80, 1), 0);
  encoded = EncodeOnce(*wrapper);
  EXPECT_EQ(encoded.result, 160);
  EXPECT_EQ(encoded.timestamp, 180u);
}

// One 80-sample block is half of the 160-sample frame, so the first Encode yields nothing and must
// leave the block buffered for the second.
TEST(ACMGenericCodec, ATwentyMillisecondCodecWaitsForItsSecondBlock) {
  const CodecParams params = Params(1, 160);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  const std::vector<int16_t> block(80, 300);
  ASSERT_EQ(wrapper->Add10MsData(4000, block.data(), 80, 1), 0);
  Encoded encoded = EncodeOnce(*wrapper);
  EXPECT_EQ(encoded.result, 0);
  EXPECT_EQ(encoded.type, kNothingToSend);
  // The frame's timestamp of 4000 is not reported until the frame is actually sent.
  EXPECT_EQ(encoded.timestamp, 0u);
  ASSERT_EQ(wrapper->Add10MsData(4080, block.data(), 80, 1), 0);
  encoded = EncodeOnce(*wrapper);
  EXPECT_EQ(encoded.result, 160);
  EXPECT_EQ(encoded.timestamp, 4000u);
}

TEST(ACMGenericCodec, InitialisationWithoutForceKeepsTheEncoder) {
  const CodecParams params = Params(0, 160);
  auto wrapper = Wrapper(params);
  CodecParams out;
  EXPECT_EQ(wrapper->EncoderParams(&out), -1);
  EXPECT_EQ(out.codecInst.pltype, -1);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  // Returns success although the 320-sample setting is not applied, as the 160 read back below
  // shows.
  EXPECT_EQ(wrapper->InitEncoder(Params(0, 320), false), 0);
  ASSERT_EQ(wrapper->EncoderParams(&out), 0);
  EXPECT_EQ(out.codecInst.pacsize, 160);
  EXPECT_EQ(wrapper->InitEncoder(Params(0, 320), true), 0);
  ASSERT_EQ(wrapper->EncoderParams(&out), 0);
  EXPECT_EQ(out.codecInst.pacsize, 320);
  EXPECT_EQ(wrapper->InitEncoder(Params(1, 160), true), -1);  // another codec's entry
  EXPECT_EQ(wrapper->SetBitRate(64000), 0);
  // Mu-law at 8000 samples per second and 8 bits each is fixed at 64000 bit/s.
  EXPECT_EQ(wrapper->SetBitRate(32000), -1);

  EXPECT_FALSE(wrapper->DecoderParams(&out, 0));
  ASSERT_EQ(wrapper->InitDecoder(params, false), 0);
  EXPECT_TRUE(wrapper->DecoderInitialized());
  EXPECT_TRUE(wrapper->DecoderParams(&out, 0));
  // The decoder was set up for payload type 0, so asking for 8 fails and also resets the output's
  // payload type to -1.
  EXPECT_FALSE(wrapper->DecoderParams(&out, 8));
  EXPECT_EQ(out.codecInst.pltype, -1);
  wrapper->FreeDecoder();
  EXPECT_FALSE(wrapper->DecoderInitialized());
}

TEST(ACMGenericCodec, DtxSwitchesTheDetectorOnAndAnswersOne) {
  const CodecParams params = Params(0, 160);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  // DTX is requested without the detector it depends on; the answer 1 tells the caller that the
  // detector was switched on too.
  EXPECT_EQ(wrapper->SetVAD(true, false, 2), 1);
  EXPECT_EQ(wrapper->SetVAD(true, true, 4), -1);  // no such mode
  EXPECT_EQ(wrapper->SetVAD(false, true, 3), 0);
  // Silence with the detector on but no DTX: coded as non-speech, sent as a codec payload.
  const std::vector<int16_t> silence(80, 0);
  ASSERT_EQ(wrapper->Add10MsData(0, silence.data(), 80, 1), 0);
  ASSERT_EQ(wrapper->Add10MsData(80, silence.data(), 80, 1), 0);
  const Encoded encoded = EncodeOnce(*wrapper);
  EXPECT_EQ(encoded.result, 160);
  EXPECT_EQ(encoded.type, kNonSpeechEncoded);
}

// Feeds 4 s of quiet noise as 200 frames of 20 ms and judges the second half only.
TEST(ACMGenericCodec, APauseGivesOneSidFramePerHundredMillisecondsAndNothingBetween) {
  const CodecParams params = Params(0, 160, /*dtx=*/true, /*vad=*/true, 0);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  const auto pause = test::WhiteNoise(8000 * 4, -55, 8);
  std::vector<int> sidFrames;
  int speechFrames = 0;
  for (int frame = 0; frame < 200; ++frame) {
    for (int b = 0; b < 2; ++b) {
      const int block = 2 * frame + b;
      ASSERT_EQ(wrapper->Add10MsData(80 * block, pause.data() + 80 * block, 80, 1), 0);
    }
    const Encoded encoded = EncodeOnce(*wrapper);
    if (frame < 100) continue;  // the detector learns the noise first
    if (encoded.type == kComfortNoise8k) {
      EXPECT_EQ(encoded.result, 9);
      EXPECT_EQ(encoded.payload.size(), 9u);
      sidFrames.push_back(frame);
    } else if (encoded.type == kNothingToSend) {
      // Unlike the 0 for a missing block, 1 means a frame was consumed but nothing needs sending.
      EXPECT_EQ(encoded.result, 1);  // this frame yields no payload
    } else {
      ++speechFrames;
    }
  }
  EXPECT_EQ(speechFrames, 0);
  // The 100 judged frames span 2 s, which holds 20 SID frames at one per five frames; the bound
  // allows one fewer.
  ASSERT_GE(sidFrames.size(), 19u);
  for (size_t i = 1; i < sidFrames.size(); ++i) EXPECT_EQ(sidFrames[i] - sidFrames[i - 1], 5);
}

// A 60 ms frame needs six blocks, but comfort noise uses up just three of them per Encode.
TEST(ACMGenericCodec, ComfortNoiseTakesOnlyTheFirstThirtyMillisecondsOfALongFrame) {
  const CodecParams params = Params(0, 480, /*dtx=*/true, /*vad=*/true, 0);
  auto wrapper = Wrapper(params);
  ASSERT_EQ(wrapper->InitEncoder(params, false), 0);
  const std::vector<int16_t> silence(80, 0);
  for (int b = 0; b < 6; ++b) ASSERT_EQ(wrapper->Add10MsData(80 * b, silence.data(), 80, 1), 0);
  Encoded encoded = EncodeOnce(*wrapper);
  EXPECT_EQ(encoded.type, kComfortNoise8k);
  EXPECT_EQ(encoded.timestamp, 0u);
  // 30 ms remain: not a whole frame.
  encoded = EncodeOnce(*wrapper);
  EXPECT_EQ(encoded.result, 0);
  // Blocks 3 to 5 are still waiting, so blocks 6 to 8 complete six again and the frame starts at 3
  // * 80 = 240.
  for (int b = 6; b < 9; ++b) ASSERT_EQ(wrapper->Add10MsData(80 * b, silence.data(), 80, 1), 0);
  encoded = EncodeOnce(*wrapper);
  EXPECT_EQ(encoded.timestamp, 240u);
  EXPECT_EQ(encoded.type, kNothingToSend);  // comfort noise again, no SID due yet
  EXPECT_EQ(encoded.result, 1);
}

}  // namespace
}  // namespace tessaromedia
