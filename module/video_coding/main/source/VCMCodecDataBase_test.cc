/*
 * Checks what the codec registry answers to registrations and when it makes, keeps or releases
 * encoders and decoders. The send tests register a codec, call SetEncoder and read the outcome
 * back through SendCodec. The receive tests start from a rig with one fake decoder per payload
 * type and use the init and release counts of these fakes to tell a kept decoder from a new one.
 * Where a test holds a registry, later steps depend on the state left by earlier ones, so their
 * order matters.
 */
#include "module/video_coding/main/source/VCMCodecDataBase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMDecodedFrameCallback.h"
#include "module/video_coding/main/source/VCMEncodedFrameCallback.h"
#include "module/video_coding/main/source/VCMGenericDecoder.h"
#include "module/video_coding/main/source/VCMTiming.h"
#include "module/video_coding/main/test/CodingTestSupport.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

// Hands back a separate copy, so a test can change fields without affecting later calls. A failed
// lookup is recorded but does not stop the test.
VideoCodec CodecDataBaseDefault(uint8_t listId) {
  VideoCodec codec{};
  EXPECT_EQ(0, VCMCodecDataBase::Codec(listId, &codec));
  return codec;
}

TEST(VCMCodecDataBase, BuiltInCodecs) {
  EXPECT_EQ(2, VCMCodecDataBase::NumberOfCodecs());
  VideoCodec codec{};
  // The list ids are 0 and 1, so 2 is the first one out of range; a null target gives the same
  // error.
  EXPECT_EQ(-4, VCMCodecDataBase::Codec(2, &codec));
  EXPECT_EQ(-4, VCMCodecDataBase::Codec(0, nullptr));
  struct Case {
    uint8_t listId;
    const char* name;
    VideoCodecType type;
    uint8_t payloadType;
    uint32_t startBitrate;
  };
  for (const Case& c : {Case{0, "VP8", kVideoCodecVP8, 120, 200},
                        Case{1, "H264", kVideoCodecH264, 96, 150}}) {
    codec = CodecDataBaseDefault(c.listId);
    EXPECT_STREQ(c.name, codec.plName);
    EXPECT_EQ(c.type, codec.codecType);
    EXPECT_EQ(c.payloadType, codec.plType);
    EXPECT_EQ(c.startBitrate, codec.startBitrate);
    EXPECT_EQ(30u, codec.minBitrate);
    EXPECT_EQ(0u, codec.maxBitrate);
    EXPECT_EQ(30, codec.maxFramerate);
    EXPECT_EQ(240, codec.width);
    EXPECT_EQ(320, codec.height);
  }
  EXPECT_EQ(1, CodecDataBaseDefault(0).codecSpecific.VP8.resilience);
  EXPECT_EQ(1, CodecDataBaseDefault(0).codecSpecific.VP8.numberOfTemporalLayers);
}

TEST(VCMCodecDataBase, SendCodecValidationAndDerivedRates) {
  VCMCodecDataBase db;
  EXPECT_EQ(-7, db.RegisterSendCodec(nullptr, 1, 0));
  struct Case {
    const char* name;
    uint32_t cores;
    void (*change)(VideoCodec&);
    int32_t result;
  };
  const Case cases[] = {
      {"33 cores", 33, [](VideoCodec&) {}, -4},
      {"32 cores", 32, [](VideoCodec&) {}, 0},
      {"payload type 0", 1, [](VideoCodec& c) { c.plType = 0; }, -4},
      {"start over 1000000", 1, [](VideoCodec& c) { c.startBitrate = 1000001; }, -4},
      {"unknown type", 1, [](VideoCodec& c) { c.codecType = kVideoCodecUnknown; }, -4},
  };
  // The cases share one registry, so those after the accepted 32-core case are refused even though
  // a registration has already succeeded.
  for (const Case& c : cases) {
    VideoCodec codec = CodecDataBaseDefault(0);
    c.change(codec);
    EXPECT_EQ(c.result, db.RegisterSendCodec(&codec, c.cores, 0)) << c.name;
  }
  // A payload size of 0 in the accepted registration leaves kDefaultPayloadSize in force.
  EXPECT_EQ(1440u, db.MaxPayloadSize());

  VCMEncodedFrameCallback callback;
  // The default codec has a maxBitrate of 0, so the maximum read back is a derived one. At 30
  // frames a second, 320 * 240 * 30 / 1000 is 2304, and a start rate of 150 stays below that; a
  // start rate of 3000 exceeds it and becomes the maximum itself.
  for (const auto& [start, max] : {std::pair<uint32_t, uint32_t>{150, 2304}, {3000, 3000}}) {
    VideoCodec codec = CodecDataBaseDefault(0);
    codec.width = 320;
    codec.height = 240;
    codec.startBitrate = start;
    ASSERT_EQ(0, db.RegisterSendCodec(&codec, 1, 0));
    ASSERT_NE(nullptr, db.SetEncoder(&codec, &callback));
    VideoCodec stored{};
    ASSERT_EQ(0, db.SendCodec(&stored));
    EXPECT_EQ(max, stored.maxBitrate) << "start " << start;
  }
  // An unknown type keeps the encoder there is.
  VideoCodec unknown = CodecDataBaseDefault(0);
  unknown.codecType = kVideoCodecUnknown;
  EXPECT_EQ(-4, db.RegisterSendCodec(&unknown, 1, 0));
  EXPECT_EQ(kVideoCodecVP8, db.SendCodec());
}

TEST(VCMCodecDataBase, ExternalEncoder) {
  // Declared before the registry so that it outlives it: the registry holds only a plain pointer
  // to an external encoder.
  testbed::FakeVideoEncoder external;
  VCMEncodedFrameCallback callback;
  VCMCodecDataBase db;
  VideoCodec codec = CodecDataBaseDefault(0);
  ASSERT_EQ(0, db.RegisterExternalEncoder(&external, codec.plType, false));
  ASSERT_EQ(0, db.RegisterSendCodec(&codec, 1, 0));
  ASSERT_NE(nullptr, db.SetEncoder(&codec, &callback));
  EXPECT_EQ(1, external.initCalls);
  // Starts as true, so that the false after the failed call shows that the call wrote it.
  bool wasSendCodec = true;
  EXPECT_EQ(-4, db.DeRegisterExternalEncoder(99, wasSendCodec));
  EXPECT_FALSE(wasSendCodec);
  EXPECT_EQ(kVideoCodecVP8, db.SendCodec());
  // This external encoder is behind the current send codec, so removing it must also release it
  // and leave no send codec.
  EXPECT_EQ(0, db.DeRegisterExternalEncoder(codec.plType, wasSendCodec));
  EXPECT_TRUE(wasSendCodec);
  EXPECT_EQ(1, external.releaseCalls);
  EXPECT_EQ(kVideoCodecUnknown, db.SendCodec());
  // An encoder that refuses its settings leaves none.
  external.initResult = -1;
  db.RegisterExternalEncoder(&external, codec.plType, false);
  EXPECT_EQ(nullptr, db.SetEncoder(&codec, &callback));
  EXPECT_EQ(kVideoCodecUnknown, db.SendCodec());
}

// Registers payload types 120 (VP8) and 96 (H.264), each with its own fake decoder, so the counts
// show which type's decoder was made or released. Render timing is on for both.
struct CodecDataBaseReceiveRig {
  CodecDataBaseReceiveRig() : timing(&clock), callback(timing, &clock) {
    for (auto [payloadType, decoder] : {std::pair{uint8_t{120}, &first}, {uint8_t{96}, &second}}) {
      VideoCodec codec = CodecDataBaseDefault(payloadType == 120 ? 0 : 1);
      EXPECT_EQ(0, db.RegisterReceiveCodec(&codec, 1, false));
      EXPECT_EQ(0, db.RegisterExternalDecoder(decoder, payloadType, true));
      // Registered a second time because registering an external decoder can drop the type's
      // receive codec, as ReceiveCodecRegistrations shows.
      EXPECT_EQ(0, db.RegisterReceiveCodec(&codec, 1, false));
    }
  }
  // Members are initialised in this order: the timing takes the clock, and the callback takes
  // both. The registry comes last so that it is destroyed first, while the decoders and the
  // callback it was given still exist.
  testbed::SettableClock clock;
  VCMTiming timing;
  VCMDecodedFrameCallback callback;
  testbed::FakeVideoDecoder first;
  testbed::FakeVideoDecoder second;
  VCMCodecDataBase db;
};

TEST(VCMCodecDataBase, DecoderFollowsThePayloadType) {
  CodecDataBaseReceiveRig rig;
  // Codecs are registered but SetDecoder has not run yet, so there is no current decoder, and
  // payload type 0 has nothing to return.
  EXPECT_EQ(kVideoCodecUnknown, rig.db.ReceiveCodec());
  VideoCodec current{};
  EXPECT_EQ(-11, rig.db.ReceiveCodec(&current));
  EXPECT_EQ(nullptr, rig.db.SetDecoder(0, rig.callback));
  EXPECT_EQ(nullptr, rig.db.SetDecoder(77, rig.callback));  // unknown payload type

  // Traced: 120 inits first; 96 releases first and inits second; 120 releases second and inits
  // first; 0 keeps it; 96 releases first and inits second; the last 96 keeps it. Second is still
  // current at the end, hence its one release against two inits.
  const uint8_t sequence[] = {120, 96, 120, 0, 96, 96};
  for (uint8_t payloadType : sequence) ASSERT_NE(nullptr, rig.db.SetDecoder(payloadType, rig.callback));
  // Each switch made a new decoder and released the one before; type 0 and repeats kept it.
  EXPECT_EQ(2, rig.first.initCalls);
  EXPECT_EQ(2, rig.first.releaseCalls);
  EXPECT_EQ(2, rig.second.initCalls);
  EXPECT_EQ(1, rig.second.releaseCalls);
  EXPECT_EQ(kVideoCodecH264, rig.db.ReceiveCodec());
  EXPECT_EQ(0, rig.db.ReceiveCodec(&current));
  EXPECT_EQ(96, current.plType);
  EXPECT_TRUE(rig.db.RenderTiming());
}

// A call sets the receive codec again with each new picture size: the decoder of a stream that
// is being decoded must keep its references, or the delta frames up to the next key frame fail.
// Settings it would decode otherwise with make a new one.
TEST(VCMCodecDataBase, TheCodecBeingDecodedRegisteredAgainKeepsADecoderThatDecodesAlike) {
  CodecDataBaseReceiveRig rig;
  // Decoded without the module's render timing, which a kept decoder keeps.
  ASSERT_EQ(0, rig.db.RegisterExternalDecoder(&rig.first, 120, false));
  VideoCodec vp8 = CodecDataBaseDefault(0);
  ASSERT_EQ(0, rig.db.RegisterReceiveCodec(&vp8, 1, false));
  ASSERT_NE(nullptr, rig.db.SetDecoder(120, rig.callback));
  // Each row builds on the state left by the rows before it. The first five keep the decoder made
  // above, and the other four replace it, so first ends with 5 inits and 4 releases. Going back to
  // 640x480 also replaces it, although that size is within the bound, because the row before went
  // beyond it.
  const struct {
    const char* change;
    uint8_t payloadType;
    VideoCodecType type;
    uint16_t width, height;
    uint32_t startBitrate;
    bool feedback;
    bool kept;
  } kChanges[] = {
      {"a new size", 120, kVideoCodecVP8, 352, 288, 200, false, true},
      {"the same settings", 120, kVideoCodecVP8, 352, 288, 200, false, true},
      {"new rates", 120, kVideoCodecVP8, 352, 288, 900, false, true},
      {"the largest size within the least bound", 120, kVideoCodecVP8, 1920, 1088, 900, false,
       true},
      {"another payload type's codec", 96, kVideoCodecH264, 640, 480, 150, false, true},
      {"a size beyond the least bound", 120, kVideoCodecVP8, 2560, 1440, 900, false, false},
      {"a small size again", 120, kVideoCodecVP8, 640, 480, 900, false, false},
      {"the feedback mode", 120, kVideoCodecVP8, 640, 480, 900, true, false},
      {"another codec", 120, kVideoCodecH264, 640, 480, 900, true, false},
  };
  int decoders = 1;
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.change);
    VideoCodec again = CodecDataBaseDefault(change.type == kVideoCodecVP8 ? 0 : 1);
    // Overrides the default's own type, since the last row puts H.264 on 120 instead of 96.
    again.plType = change.payloadType;
    again.width = change.width;
    again.height = change.height;
    again.startBitrate = change.startBitrate;
    if (change.type == kVideoCodecVP8) again.codecSpecific.VP8.feedbackModeOn = change.feedback;
    ASSERT_EQ(0, rig.db.RegisterReceiveCodec(&again, 1, false));
    // The counts are read after this call, so a replacement made by either the registration or
    // SetDecoder is seen.
    ASSERT_NE(nullptr, rig.db.SetDecoder(120, rig.callback));
    decoders += change.kept ? 0 : 1;
    EXPECT_EQ(decoders, rig.first.initCalls);
    EXPECT_EQ(decoders - 1, rig.first.releaseCalls);
    EXPECT_FALSE(rig.db.RenderTiming());
    VideoCodec current{};
    ASSERT_EQ(0, rig.db.ReceiveCodec(&current));
    EXPECT_EQ(120, current.plType);
    // The row for type 96 must leave the current codec alone, so its settings are not expected
    // here.
    if (change.payloadType == 120) {
      EXPECT_EQ(change.type, current.codecType);
      EXPECT_EQ(change.width, current.width);
      // The new rate must be reported even when the decoder is kept, as in the row that goes from
      // 200 to 900.
      EXPECT_EQ(change.startBitrate, current.startBitrate);
    }
  }
}

TEST(VCMCodecDataBase, ReceiveCodecRegistrations) {
  CodecDataBaseReceiveRig rig;
  // An unknown type for a registered payload type leaves it unregistered.
  VideoCodec unknown = CodecDataBaseDefault(0);
  unknown.codecType = kVideoCodecUnknown;
  EXPECT_EQ(-4, rig.db.RegisterReceiveCodec(&unknown, 1, false));
  EXPECT_EQ(nullptr, rig.db.SetDecoder(120, rig.callback));
  // A second external decoder for a type drops that type's receive codec.
  EXPECT_NE(nullptr, rig.db.SetDecoder(96, rig.callback));
  EXPECT_EQ(0, rig.db.RegisterExternalDecoder(&rig.first, 96, false));
  EXPECT_EQ(-4, rig.db.DeRegisterReceiveCodec(96));
  // Type 120 went with the refused registration and type 96 with the new external decoder, so no
  // receive codec is left.
  EXPECT_FALSE(rig.db.DecoderRegistered());
  EXPECT_EQ(-4, rig.db.DeRegisterExternalDecoder(77));
}

}  // namespace
}  // namespace tessaromedia
