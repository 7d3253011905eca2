/*
 * Checks the comfort noise encoder and decoder through their public functions, first apart and
 * then chained. The early tests pin exact results: error codes, frame bytes, frame timing and
 * silence. The later ones compare generated noise with a second decoder, with the level named in
 * the frame, or with the level and spectral tilt of the encoder's input. Instances are held in
 * owning pointers, so a test that stops at a failed assertion still frees them.
 */
#include "module/audio_codecs/cng/CngInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"

namespace tessaromedia {
namespace {

struct EncoderDeleter {
  void operator()(TessaroCngEncInst* instance) const { TessaroCng_FreeEnc(instance); }
};
struct DecoderDeleter {
  void operator()(TessaroCngDecInst* instance) const { TessaroCng_FreeDec(instance); }
};
using Encoder = std::unique_ptr<TessaroCngEncInst, EncoderDeleter>;
using Decoder = std::unique_ptr<TessaroCngDecInst, DecoderDeleter>;

// Leaves the encoder uninitialised, since each test picks its own rate and order; NewDecoder
// initialises, as InitDec takes no settings.
Encoder NewEncoder() {
  TessaroCngEncInst* instance = nullptr;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(TessaroCng_CreateEnc(&instance), 0);
  return Encoder(instance);
}

Decoder NewDecoder() {
  TessaroCngDecInst* instance = nullptr;
  EXPECT_EQ(TessaroCng_CreateDec(&instance), 0);
  EXPECT_EQ(TessaroCng_InitDec(instance), 0);
  return Decoder(instance);
}

// Generates consecutive blocks into one vector. Only the first block starts a noise period, so the
// coefficients glide faster there than in the rest.
std::vector<int16_t> Generated(TessaroCngDecInst* decoder, int blocks, int blockSamples) {
  std::vector<int16_t> out(blocks * blockSamples);
  for (int b = 0; b < blocks; ++b) {
    EXPECT_EQ(TessaroCng_Generate(decoder, out.data() + b * blockSamples,
                                  static_cast<int16_t>(blockSamples), b == 0 ? 1 : 0),
              0);
  }
  return out;
}

TEST(ComfortNoise, EncoderInitialisationChecksQualityThenRate) {
  struct Case {
    int16_t rate;
    int16_t quality;
    int16_t error;
  };
  // The first case breaks both rules, and the error it expects shows that quality is checked
  // before the rate.
  const Case cases[] = {{0, 13, kCngErrorQuality},
                        {8000, 13, kCngErrorQuality},
                        {8000, 0, kCngErrorQuality},
                        {0, 8, kCngErrorSampleRate},
                        {-8000, 8, kCngErrorSampleRate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, quality " << c.quality);
    Encoder encoder = NewEncoder();
    EXPECT_EQ(TessaroCng_InitEnc(encoder.get(), c.rate, 100, c.quality), -1);
    // Has to be read before the Encode call below, which replaces the code with its own.
    EXPECT_EQ(TessaroCng_GetErrorCodeEnc(encoder.get()), c.error);
    const int16_t block[80] = {};
    uint8_t sid[13];
    int16_t bytes = -1;
    EXPECT_EQ(TessaroCng_Encode(encoder.get(), block, 80, sid, &bytes, 1), -1);
    EXPECT_EQ(TessaroCng_GetErrorCodeEnc(encoder.get()), kCngErrorEncoderNotInitialised);
  }
}

TEST(ComfortNoise, SilenceGivesTheQuietestLevelAndNeutralCoefficients) {
  const int16_t silence[160] = {};
  struct Case {
    int16_t order;
    std::vector<uint8_t> sid;
  };
  // Both frames hold zero coefficients: a step of 0 is written as 127 below order 12 and as 0 at
  // order 12. Level 94 comes from the energy floor of 1.
  const Case cases[] = {{8, {94, 127, 127, 127, 127, 127, 127, 127, 127}},
                        {12, {94, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    Encoder encoder = NewEncoder();
    ASSERT_EQ(TessaroCng_InitEnc(encoder.get(), 8000, 100, c.order), 0);
    uint8_t sid[13];
    int16_t bytes = 0;
    // Forced, because 20 ms into a 100 ms interval no frame would be due.
    EXPECT_EQ(TessaroCng_Encode(encoder.get(), silence, 160, sid, &bytes, 1), c.order + 1);
    EXPECT_EQ(bytes, c.order + 1);
    EXPECT_EQ(std::vector<uint8_t>(sid, sid + bytes), c.sid);
  }
}

TEST(ComfortNoise, ASidFrameComesEveryIntervalAndNothingBetween) {
  Encoder encoder = NewEncoder();
  ASSERT_EQ(TessaroCng_InitEnc(encoder.get(), 8000, 100, 8), 0);
  const auto noise = test::WhiteNoise(80 * 40, -40, 1);
  std::vector<int> sidBlocks;
  for (int b = 0; b < 40; ++b) {
    uint8_t sid[13];
    // Starts at -1 so that the comparison with the result also proves Encode sets it when no frame
    // is written.
    int16_t bytes = -1;
    const int16_t result =
        TessaroCng_Encode(encoder.get(), noise.data() + 80 * b, 80, sid, &bytes, 0);
    EXPECT_EQ(result, bytes);
    if (bytes > 0) {
      EXPECT_EQ(bytes, 9);
      sidBlocks.push_back(b + 1);
    }
  }
  // Ten blocks of 10 ms must pass before the first frame. The sending block then counts towards
  // the next interval, so frames follow every ten blocks, and the next would be block 41, past the
  // loop.
  EXPECT_EQ(sidBlocks, (std::vector<int>{11, 21, 31}));

  uint8_t sid[13];
  int16_t bytes;
  std::vector<int16_t> tooLong(641);
  EXPECT_EQ(TessaroCng_Encode(encoder.get(), tooLong.data(), 641, sid, &bytes, 0), -1);
  EXPECT_EQ(TessaroCng_GetErrorCodeEnc(encoder.get()), kCngErrorTooManySamples);
  Decoder decoder = NewDecoder();
  EXPECT_EQ(TessaroCng_Generate(decoder.get(), tooLong.data(), 641, 1), -1);
  EXPECT_EQ(TessaroCng_GetErrorCodeDec(decoder.get()), kCngErrorTooManySamples);
}

TEST(ComfortNoise, DecoderReadsOnlyWhatTheFrameHolds) {
  Decoder silent = NewDecoder();
  // Without a SID frame the target energy is still 0, so the scale is 0 and the samples come out
  // as exact zeros.
  EXPECT_EQ(Generated(silent.get(), 3, 160), std::vector<int16_t>(480, 0));

  // Over 13 bytes: the first 13 count, as order 12.
  std::vector<uint8_t> long20(20, 0x10);
  long20[0] = 40;
  Decoder a = NewDecoder(), b = NewDecoder();
  ASSERT_EQ(TessaroCng_UpdateSid(a.get(), long20.data(), 20), 0);
  ASSERT_EQ(TessaroCng_UpdateSid(b.get(), long20.data(), 13), 0);
  // Exact equality works because both decoders start from the same seed.
  EXPECT_EQ(Generated(a.get(), 5, 160), Generated(b.get(), 5, 160));

  // The quietest levels give silence.
  for (uint8_t level : {93, 94, 200}) {
    Decoder quiet = NewDecoder();
    const uint8_t sid[] = {level, 127, 127};
    // Levels 94 and 200 are clamped to 93, whose table value 1 halves to a target energy of 0.
    ASSERT_EQ(TessaroCng_UpdateSid(quiet.get(), sid, 3), 0);
    EXPECT_EQ(Generated(quiet.get(), 2, 160), std::vector<int16_t>(320, 0)) << int(level);
  }

  Decoder empty = NewDecoder();
  // A null frame is allowed with a length of 0, since the length is checked before any byte is
  // read.
  EXPECT_EQ(TessaroCng_UpdateSid(empty.get(), nullptr, 0), -1);
  EXPECT_EQ(TessaroCng_GetErrorCodeDec(empty.get()), kCngErrorEmptySid);

  TessaroCngDecInst* uninitialised = nullptr;
  ASSERT_EQ(TessaroCng_CreateDec(&uninitialised), 0);
  Decoder owner(uninitialised);
  EXPECT_EQ(TessaroCng_UpdateSid(uninitialised, long20.data(), 9), -1);
  EXPECT_EQ(TessaroCng_GetErrorCodeDec(uninitialised), kCngErrorDecoderNotInitialised);
}

TEST(ComfortNoise, DecodersFedAlikeGiveTheSameNoise) {
  const uint8_t sid[] = {45, 140, 120, 127, 130, 127, 127, 127, 127};
  Decoder a = NewDecoder(), b = NewDecoder();
  ASSERT_EQ(TessaroCng_UpdateSid(a.get(), sid, 9), 0);
  ASSERT_EQ(TessaroCng_UpdateSid(b.get(), sid, 9), 0);
  const auto first = Generated(a.get(), 20, 80);
  EXPECT_EQ(first, Generated(b.get(), 20, 80));
  // Two silent decoders would also compare equal, so the noise must be shown to be non-zero.
  EXPECT_NE(first, std::vector<int16_t>(1600, 0));
}

TEST(ComfortNoise, DecodedNoiseHasTheLevelItsFrameNames) {
  for (int level = 20; level <= 70; level += 5) {
    SCOPED_TRACE(level);
    Decoder decoder = NewDecoder();
    // Bytes of 127 decode to zero coefficients, so the filter passes the excitation on unshaped
    // and only the level is tested.
    const uint8_t sid[] = {static_cast<uint8_t>(level), 127, 127, 127, 127, 127, 127, 127, 127};
    ASSERT_EQ(TessaroCng_UpdateSid(decoder.get(), sid, 9), 0);
    const auto noise = Generated(decoder.get(), 150, 160);
    // Leaves out the first 20 blocks of 160 samples, during which the energy climbs from 0; its
    // gap to the target halves with each block.
    const double measured =
        test::LevelDb(noise.data() + 3200, static_cast<int>(noise.size()) - 3200);
    std::printf("SID level %d: decoded %.2f dB\n", level, measured);
    // Index i stands for -i dB. The margin has to cover the factor 1.5 used for the square root of
    // 2, about 0.5 dB, besides the randomness of the noise.
    EXPECT_NEAR(measured, -level, 2.0);
  }
}

TEST(ComfortNoise, NoiseThroughEncoderAndDecoderKeepsItsLevelAndTilt) {
  struct Case {
    const char* what;
    double pole;
  };
  const Case kinds[] = {{"white", 0.0}, {"low-passed", 0.8}};
  for (int rate : {8000, 16000}) {
    for (double level : {-30.0, -50.0}) {
      for (const Case& kind : kinds) {
        SCOPED_TRACE(testing::Message()
                     << kind.what << " noise at " << level << " dB, " << rate << " Hz");
        const int block = rate / 100;
        const int blocks = 300;
        const auto input = test::LowPassedNoise(block * blocks, level, kind.pole, 11);
        Encoder encoder = NewEncoder();
        ASSERT_EQ(TessaroCng_InitEnc(encoder.get(), static_cast<int16_t>(rate), 100, 8), 0);
        Decoder decoder = NewDecoder();
        std::vector<int16_t> output(input.size());
        for (int b = 0; b < blocks; ++b) {
          uint8_t sid[13];
          int16_t bytes = 0;
          // Forcing the first block gives the decoder a frame at once, in step with the new noise
          // period below. After that a frame comes every tenth block.
          ASSERT_GE(TessaroCng_Encode(encoder.get(), input.data() + b * block,
                                      static_cast<int16_t>(block), sid, &bytes, b == 0 ? 1 : 0),
                    0);
          // Most blocks bring no frame; the decoder keeps generating from the last one it
          // received.
          if (bytes > 0) {
            ASSERT_EQ(TessaroCng_UpdateSid(decoder.get(), sid, bytes), 0);
          }
          ASSERT_EQ(TessaroCng_Generate(decoder.get(), output.data() + b * block,
                                        static_cast<int16_t>(block), b == 0 ? 1 : 0),
                    0);
        }
        // Skips half a second, by which time five SID frames have arrived and both smoothing
        // stages have had time to settle. The input is measured over the same span.
        const int skip = 50 * block;
        const int count = static_cast<int>(output.size()) - skip;
        const double inputTilt = test::LowToHighBandDb(input.data() + skip, count);
        const double outputTilt = test::LowToHighBandDb(output.data() + skip, count);
        const double outputLevel = test::LevelDb(output.data() + skip, count);
        std::printf("%s %.0f dB %d Hz: level %.2f dB, tilt %.2f dB (input %.2f dB)\n", kind.what,
                    level, rate, outputLevel, outputTilt, inputTilt);
        EXPECT_NEAR(outputLevel, level, 3.0);
        // The level alone would miss coefficients of the wrong sign, because the gain uses their
        // squares; the tilt would turn the other way.
        EXPECT_NEAR(outputTilt, inputTilt, 3.0);
      }
    }
  }
}

}  // namespace
}  // namespace tessaromedia
