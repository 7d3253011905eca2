/*
 * Runs the generic encoder and decoder wrappers against fake codecs, with a settable clock in
 * place of real time. On the sending side a picture goes through VCMGenericEncoder to the fake
 * encoder, whose payloads return through VCMEncodedFrameCallback to a recording packetizer and are
 * counted in the media optimization. On the receiving side a built frame goes through
 * VCMGenericDecoder to the fake decoder, whose pictures return through VCMDecodedFrameCallback to
 * a recording renderer. Each test builds its own rig, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/RTPVideoHeader.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/source/VCMDecodedFrameCallback.h"
#include "module/video_coding/main/source/VCMEncodedFrameCallback.h"
#include "module/video_coding/main/source/VCMFrameBuffer.h"
#include "module/video_coding/main/source/VCMGenericDecoder.h"
#include "module/video_coding/main/source/VCMGenericEncoder.h"
#include "module/video_coding/main/source/VCMMediaOptimization.h"
#include "module/video_coding/main/source/VCMTiming.h"
#include "module/video_coding/main/test/CodingTestSupport.h"
#include "module/video_coding/main/test/VcmTestSupport.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {
namespace {

// Records what the packetizer is handed.
class GenericCodersPacketizer : public VCMPacketizationCallback {
 public:
  int32_t SendData(PayloadFrameType frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t*, uint32_t payloadSize, const RTPFragmentationHeader&,
                   const RTPVideoHeader* header) override {
    Sent sent{frameType, payloadType, timeStamp, payloadSize, header != nullptr, {}};
    // The header is copied by value so that a test can read it after Encode has returned; a
    // missing header is recorded through hasHeader.
    if (header != nullptr) sent.header = *header;
    sends.push_back(sent);
    return 0;
  }
  struct Sent {
    PayloadFrameType frameType;
    uint8_t payloadType;
    uint32_t timeStamp;
    uint32_t size;
    bool hasHeader;
    RTPVideoHeader header;
  };
  std::vector<Sent> sends;
};

// Wires up an H.264 encoder that starts at bit rate 300 and 30 frames per second. The clock is
// declared before mediaOpt and the fake before the generic encoder, because members are built in
// that order and the later ones are given the earlier ones. The packetizer is left unconnected so
// that a test can try the callback without it.
struct GenericEncoderRig {
  GenericEncoderRig() : mediaOpt(0, &clock), generic(fake, true) {
    mediaOpt.SetEncodingData(kVideoCodecH264, 0, 30, 300, 176, 144, 1);
    callback.SetMediaOpt(&mediaOpt);
    callback.SetPayloadType(96);
    VideoCodec codec{};
    codec.codecType = kVideoCodecH264;
    codec.startBitrate = 300;
    codec.maxFramerate = 30;
    generic.InitEncode(&codec, 1, 1440);
    generic.RegisterEncodeCallback(&callback);
    // A 176x144 I420 picture takes 38016 bytes: 25344 of luma and two chroma planes of 6336.
    const auto bytes = static_cast<uint32_t>(platform::media::I420Size(176, 144));
    frame.VerifyAndAllocate(bytes);
    frame.SetLength(bytes);
    frame.SetWidth(176);
    frame.SetHeight(144);
  }
  testbed::SettableClock clock{1000};
  VCMMediaOptimization mediaOpt;
  testbed::FakeVideoEncoder fake;
  VCMGenericEncoder generic;
  VCMEncodedFrameCallback callback;
  GenericCodersPacketizer packetizer;
  VideoFrame frame;
};

TEST(VCMGenericEncoder, PassesOnlyBitRateChanges) {
  GenericEncoderRig rig;
  // The bit rate equals the one from InitEncode, so the encoder is not called and the new frame
  // rate is dropped too: FrameRate() still answers 30.
  EXPECT_EQ(0, rig.generic.SetRates(300, 15));
  EXPECT_EQ(0, rig.fake.setRatesCalls);
  EXPECT_EQ(30u, rig.generic.FrameRate());
  // A changed bit rate passes both values on, so the frame rate of 15 takes effect only now.
  EXPECT_EQ(0, rig.generic.SetRates(400, 15));
  EXPECT_EQ(1, rig.fake.setRatesCalls);
  EXPECT_EQ(400u, rig.generic.BitRate());
  EXPECT_EQ(15u, rig.generic.FrameRate());
  // Asking for a picture without an image fails at the encoder: the key frame comes later.
  EXPECT_LT(rig.generic.RequestFrame(kVideoFrameKey), 0);
}

TEST(VCMEncodedFrameCallback, HeadersAndPacketizer) {
  GenericEncoderRig rig;
  // Without a packetizer the payload is refused and not counted.
  EXPECT_EQ(0, rig.generic.Encode(rig.frame, nullptr, kVideoFrameKey));
  // Encode answered 0 although the payload went nowhere, so the counts are what shows the refusal.
  VCMFrameCount counts;
  rig.mediaOpt.SentFrameCount(counts);
  EXPECT_EQ(0u, counts.numKeyFrames + counts.numDeltaFrames);

  rig.callback.SetTransportCallback(&rig.packetizer);
  EXPECT_EQ(0, rig.generic.Encode(rig.frame, nullptr, kVideoFrameDelta));
  ASSERT_EQ(1u, rig.packetizer.sends.size());
  // The fake gave no codec information with this payload, so the packetizer gets a null header.
  EXPECT_FALSE(rig.packetizer.sends[0].hasHeader);
  EXPECT_EQ(96, rig.packetizer.sends[0].payloadType);

  rig.fake.withInfo = true;
  rig.fake.info.codecType = kVideoCodecH264;
  // These three values must arrive in the RTP header as the marker, picture id 1234 and the second
  // flag.
  rig.fake.info.codecSpecific.H264 = {true, 1234, false};
  EXPECT_EQ(0, rig.generic.Encode(rig.frame, nullptr, kVideoFrameDelta));
  ASSERT_EQ(2u, rig.packetizer.sends.size());
  const GenericCodersPacketizer::Sent& sent = rig.packetizer.sends[1];
  ASSERT_TRUE(sent.hasHeader);
  EXPECT_EQ(kRTPVideoH264, sent.header.codec);
  EXPECT_EQ(1234, sent.header.codecHeader.H264.pictureId);
  EXPECT_TRUE(sent.header.codecHeader.H264.marker);
  EXPECT_FALSE(sent.header.codecHeader.H264.secondFlag);
}

// Two pictures of five payloads each make ten sends, but the media optimization must count one key
// frame and one delta frame, not ten.
TEST(VCMEncodedFrameCallback, ReportsOnePicturePerEncode) {
  GenericEncoderRig rig;
  rig.callback.SetTransportCallback(&rig.packetizer);
  rig.fake.payloadsPerPicture = 5;
  rig.fake.payloadBytes = 1000;
  EXPECT_EQ(0, rig.generic.Encode(rig.frame, nullptr, kVideoFrameKey));
  // 33 ms is about one frame interval at 30 frames per second.
  rig.clock.AdvanceMs(33);
  EXPECT_EQ(0, rig.generic.Encode(rig.frame, nullptr, kVideoFrameDelta));
  EXPECT_EQ(10u, rig.packetizer.sends.size());
  EXPECT_EQ(kVideoFrameKey, rig.packetizer.sends[0].frameType);
  VCMFrameCount counts;
  rig.mediaOpt.SentFrameCount(counts);
  EXPECT_EQ(1u, counts.numKeyFrames);
  EXPECT_EQ(1u, counts.numDeltaFrames);
}

// Wires a fake decoder to a recording renderer. The clock and timing are declared before the
// callback, whose constructor is given both.
struct GenericDecoderRig {
  GenericDecoderRig() : timing(&clock), callback(timing, &clock), generic(fake) {
    generic.RegisterDecodeCompleteCallback(&callback);
    callback.SetUserReceiveCallback(&renderer);
  }
  // A complete one-packet frame of `timestamp` and kind, due at `renderTimeMs`.
  VCMFrameBuffer& Frame(uint32_t timestamp, PayloadFrameType type, int64_t renderTimeMs) {
    // This destroys the frame of the previous call, so a returned reference is good only until
    // Frame is called again.
    frame = std::make_unique<VCMFrameBuffer>();
    frame->SetState(kStateEmpty);
    testbed::PacketBuilder builder;
    builder.Seq(static_cast<uint16_t>(timestamp)).Timestamp(timestamp).First().Marker().Type(type);
    frame->InsertPacket(builder.Build(), clock.NowMs());
    // Besides marking the frame, this move copies the frame type from the packets into the encoded
    // frame, where VCMGenericDecoder::Decode reads it.
    frame->SetState(kStateDecoding);
    frame->SetRenderTime(renderTimeMs);
    return *frame;
  }
  class Renderer : public VCMReceiveCallback {
   public:
    int32_t FrameToRender(VideoFrame& videoFrame) override {
      // The picture is recorded before the answer is given, so refused pictures count as well.
      rendered.push_back({videoFrame.TimeStamp(), videoFrame.RenderTimeMs()});
      return answer;
    }
    std::vector<std::pair<uint32_t, int64_t>> rendered;
    int32_t answer = 0;
  };
  testbed::SettableClock clock{1000};
  VCMTiming timing;
  VCMDecodedFrameCallback callback;
  testbed::FakeVideoDecoder fake;
  VCMGenericDecoder generic;
  Renderer renderer;
  std::unique_ptr<VCMFrameBuffer> frame;
};

TEST(VCMGenericDecoder, WaitsForAKeyFrameWhenAsked) {
  GenericDecoderRig rig;
  VideoCodec codec{};
  codec.codecType = kVideoCodecVP8;
  ASSERT_EQ(0, rig.generic.InitDecode(&codec, 1, true));
  // -6 is the codec error that Decode returns before it reaches the decoder, hence no decode call
  // below.
  EXPECT_EQ(-6, rig.generic.Decode(rig.Frame(100, kVideoFrameDelta, 5), 0));
  EXPECT_EQ(0, rig.fake.decodeCalls);
  EXPECT_EQ(0, rig.generic.Decode(rig.Frame(200, kVideoFrameKey, 6), 0));
  EXPECT_EQ(0, rig.generic.Decode(rig.Frame(300, kVideoFrameDelta, 7), 0));
  // The refused delta frame leaves no trace: the first picture rendered is the key frame 200, with
  // the render time 6 given to its encoded frame.
  ASSERT_EQ(2u, rig.renderer.rendered.size());
  EXPECT_EQ((std::pair<uint32_t, int64_t>{200, 6}), rig.renderer.rendered[0]);
}

TEST(VCMGenericDecoder, FrameInformationSlots) {
  GenericDecoderRig rig;
  VideoCodec codec{};
  codec.codecType = kVideoCodecVP8;
  // No key frame is required here, so the delta frames below get through.
  ASSERT_EQ(0, rig.generic.InitDecode(&codec, 1, false));
  // Eleven frames in flight (no picture yet): the eleventh takes the first slot, and the map
  // keeps the ten newest.
  rig.fake.deliver = false;
  // The timestamps run from 1000 to 1010 and the render times from 500 to 1010 minus 500, that is
  // 510, so each picture can be matched to its frame.
  for (uint32_t i = 0; i < 11; ++i) {
    ASSERT_EQ(0, rig.generic.Decode(rig.Frame(1000 + i, kVideoFrameDelta, 500 + i), 0));
  }
  RawImage picture;
  std::vector<uint8_t> bytes(platform::media::I420Size(16, 16));
  picture.buffer = new uint8_t[bytes.size()];
  picture.size = picture.length = static_cast<uint32_t>(bytes.size());
  picture.timeStamp = 1000;  // dropped from the map: not rendered
  EXPECT_EQ(-1, rig.callback.Decoded(picture));
  picture.timeStamp = 1010;
  EXPECT_EQ(0, rig.callback.Decoded(picture));
  ASSERT_EQ(1u, rig.renderer.rendered.size());
  // 510 is the render time of the eleventh frame, which shows that reusing the first slot stored
  // the new values.
  EXPECT_EQ(510, rig.renderer.rendered[0].second);
  delete[] picture.buffer;

  // A decoder answering "no picture" leaves no entry; a renderer's refusal is not an error.
  rig.fake.decodeResult = 1;
  // The entry is mapped before the decoder runs and removed again when it answers 1, so the Pop
  // below finds nothing.
  EXPECT_EQ(1, rig.generic.Decode(rig.Frame(2000, kVideoFrameDelta, 9), 0));
  EXPECT_EQ(-1, rig.callback.Pop(2000));
  rig.fake.decodeResult = 0;
  rig.fake.deliver = true;
  rig.renderer.answer = -1;
  // The renderer's -1 does not come back through Decode, and the picture still counts as the
  // second one rendered.
  EXPECT_EQ(0, rig.generic.Decode(rig.Frame(3000, kVideoFrameDelta, 9), 0));
  EXPECT_EQ(2u, rig.renderer.rendered.size());
}

}  // namespace
}  // namespace tessaromedia
