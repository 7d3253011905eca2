/*
 * Runs the G.729 wrapper in step with bcg729 itself and expects identical bytes and samples, then
 * checks the calls that must be refused. Both encoders and both decoders carry state from frame to
 * frame, so each pair must see the same sequence of frames and losses to stay equal. The owning
 * pointers free the wrapper instances, while the bare channels are closed by hand.
 */
#include "module/audio_codecs/g729/G729Interface.h"

// bcg729's headers declare C functions without a C++ guard.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"

namespace tessaromedia {
namespace {

struct EncoderDeleter {
  void operator()(TessaroG729EncInst* instance) const { TessaroG729_FreeEnc(instance); }
};
struct DecoderDeleter {
  void operator()(TessaroG729DecInst* instance) const { TessaroG729_FreeDec(instance); }
};
using Encoder = std::unique_ptr<TessaroG729EncInst, EncoderDeleter>;
using Decoder = std::unique_ptr<TessaroG729DecInst, DecoderDeleter>;

Encoder NewEncoder() {
  TessaroG729EncInst* instance = nullptr;
  EXPECT_EQ(TessaroG729_CreateEnc(&instance), 0);
  // Passes 1 as the DTX flag on purpose: the flag is ignored, so the comparison below must still
  // see ten bytes for every frame.
  EXPECT_EQ(TessaroG729_EncoderInit(instance, 1), 0);
  return Encoder(instance);
}

Decoder NewDecoder() {
  TessaroG729DecInst* instance = nullptr;
  EXPECT_EQ(TessaroG729_CreateDec(&instance), 0);
  EXPECT_EQ(TessaroG729_DecoderInit(instance), 0);
  return Decoder(instance);
}

TEST(G729, MatchesTheBareLibraryAndConcealsMissingFrames) {
  const auto speech = test::MakeSpeechLike(8000, 2.0, 3);
  Encoder encoder = NewEncoder();
  Decoder decoder = NewDecoder();
  bcg729EncoderChannelContextStruct* bareEncoder = initBcg729EncoderChannel(0);
  bcg729DecoderChannelContextStruct* bareDecoder = initBcg729DecoderChannel();
  // 200 frames of 80 samples cover the 2 seconds of speech at 8000 Hz.
  for (int f = 0; f < 200; ++f) {
    SCOPED_TRACE(f);
    const int16_t* samples = speech.samples.data() + f * 80;
    uint8_t ours[10], theirs[10];
    uint8_t bareLength = 0;
    ASSERT_EQ(TessaroG729_Encode(encoder.get(), samples, 80, ours), 10);
    bcg729Encoder(bareEncoder, samples, theirs, &bareLength);
    ASSERT_EQ(bareLength, 10);
    ASSERT_EQ(std::vector<uint8_t>(ours, ours + 10), std::vector<uint8_t>(theirs, theirs + 10));
    // Every fifth frame is lost: as nothing, or as a piece shorter than a frame.
    const bool lost = f % 5 == 4;
    std::vector<uint8_t> piece(ours, ours + (lost ? 2 : 10));  // exactly the bytes given
    int16_t decoded[80], bare[80], speechType = 0;
    // The two kinds of loss alternate: frames 4, 14, 24 arrive as null, frames 9, 19, 29 as a
    // two-byte piece.
    const uint8_t* given = lost && f % 10 == 4 ? nullptr : piece.data();
    ASSERT_EQ(TessaroG729_Decode(decoder.get(), given, static_cast<int16_t>(piece.size()), decoded,
                                 80, &speechType),
              80);
    EXPECT_EQ(speechType, 1);
    // The bare decoder is given the full frame even when it is flagged as erased. Equal output
    // therefore shows that the wrapper's substitute bytes have no influence, and later frames show
    // that both decoders recover alike.
    bcg729Decoder(bareDecoder, theirs, 10, lost ? 1 : 0, 0, 0, bare);
    ASSERT_EQ(std::vector<int16_t>(decoded, decoded + 80), std::vector<int16_t>(bare, bare + 80));
  }
  closeBcg729EncoderChannel(bareEncoder);
  closeBcg729DecoderChannel(bareDecoder);
}

TEST(G729, RefusesWhatItCannotServe) {
  uint8_t frame[10] = {};
  int16_t out[80] = {}, speechType = 0;
  Decoder decoder = NewDecoder();
  // One sample less than a frame needs.
  EXPECT_EQ(TessaroG729_Decode(decoder.get(), frame, 10, out, 79, &speechType), -1);
  EXPECT_EQ(TessaroG729_DecodePlc(decoder.get(), out, 1), 0);

  TessaroG729EncInst* encoder = nullptr;
  TessaroG729DecInst* bare = nullptr;
  ASSERT_EQ(TessaroG729_CreateEnc(&encoder), 0);
  ASSERT_EQ(TessaroG729_CreateDec(&bare), 0);
  // Owned without an Init, so these also take the Free functions through the case of a null
  // channel.
  Encoder encoderOwner(encoder);
  Decoder bareOwner(bare);
  EXPECT_EQ(TessaroG729_Encode(encoder, out, 80, frame), -1);
  EXPECT_EQ(TessaroG729_Decode(bare, frame, 10, out, 80, &speechType), -1);
  EXPECT_EQ(TessaroG729_EncoderInit(nullptr, 0), -1);
  EXPECT_EQ(TessaroG729_DecoderInit(nullptr), -1);
}

}  // namespace
}  // namespace tessaromedia
