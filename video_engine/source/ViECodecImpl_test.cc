/*
 * Tests the codec interface against a real engine from the test support, so that calls run through
 * the channel manager to real channels and encoders. The first tests check answers and last
 * errors: the codec list, validation, missing channels, the derived maximum, receive-only channels
 * and observers. The last two feed synthetic pictures straight to a channel's encoder and look at
 * what it makes of them. For those, the helpers create a channel with a destination, deliver
 * pictures with rising render times and wait until enough frames were encoded.
 */
#include "video_engine/source/ViECodecImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/interface/VideoEncoder.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// Builds a zeroed record and fills in just the fields these tests vary. A maximum of 0 asks
// SetSendCodec to derive one.
VideoCodec CodecTestCodec(VideoCodecType type, const char* name, uint16_t width, uint16_t height,
                          uint8_t fps, uint32_t start, uint32_t min, uint32_t max) {
  VideoCodec codec{};
  codec.codecType = type;
  strncpy(codec.plName, name, sizeof(codec.plName) - 1);
  // 120 is the type of the list's VP8 row and the one under which the recording encoder is
  // registered further down; the two must stay equal.
  codec.plType = type == kVideoCodecVP8 ? 120 : 96;
  codec.width = width;
  codec.height = height;
  codec.maxFramerate = fps;
  codec.startBitrate = start;
  codec.minBitrate = min;
  codec.maxBitrate = max;
  return codec;
}

TEST(ViECodecImpl, ListsVp8H264RedAndUlpfecThenRefusesTheFifth) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  ASSERT_EQ(codec->NumberOfCodecs(), 4);
  struct Row {
    VideoCodecType type;
    const char* name;
    uint8_t payload_type;
  };
  // The order matters, as the index is the list number: the module's two codecs first, then the
  // two protection rows.
  const Row rows[] = {{kVideoCodecVP8, "VP8", 120},
                      {kVideoCodecH264, "H264", 96},
                      {kVideoCodecRED, "red", 96},
                      {kVideoCodecULPFEC, "ulpfec", 97}};
  for (unsigned char n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    VideoCodec listed{};
    ASSERT_EQ(codec->GetCodec(n, listed), 0);
    EXPECT_EQ(listed.codecType, rows[n].type);
    EXPECT_STREQ(listed.plName, rows[n].name);
    EXPECT_EQ(listed.plType, rows[n].payload_type);
  }
  VideoCodec none{};
  // 4 is the first number past the list and 255 the largest an unsigned char can hold; neither
  // matches a protection row, so both end in the module's refusal.
  EXPECT_EQ(codec->GetCodec(4, none), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecInvalidArgument);
  EXPECT_EQ(codec->GetCodec(255, none), -1);
}

TEST(ViECodecImpl, ValidationComesBeforeTheChannelLookup) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  // No channel is ever created here, so both setters fail in every case. The error tells how far
  // the call got: kViECodecInvalidCodec means validation stopped it, kViECodecInvalidChannelId
  // means the record passed.
  constexpr int kNoChannel = 9;
  struct Case {
    const char* what;
    VideoCodec codec;
    int error;
  };
  // Has no rates at all, which shows that the bitrate minimum is not applied to RED.
  VideoCodec red_capitals{};
  red_capitals.codecType = kVideoCodecRED;
  strcpy(red_capitals.plName, "RED");
  // The name is valid for ULPFEC but not for the type given, so it is the pairing that gets
  // refused.
  VideoCodec fec_as_red{};
  fec_as_red.codecType = kVideoCodecRED;
  strcpy(fec_as_red.plName, "ulpfec");
  const Case cases[] = {
      {"VP8 in lower case", CodecTestCodec(kVideoCodecVP8, "vp8", 176, 144, 15, 100, 30, 0),
       kViECodecInvalidCodec},
      {"VP8 with a suffix", CodecTestCodec(kVideoCodecVP8, "VP80", 176, 144, 15, 100, 30, 0),
       kViECodecInvalidCodec},
      {"H.264 named h264", CodecTestCodec(kVideoCodecH264, "h264", 176, 144, 15, 100, 30, 0),
       kViECodecInvalidCodec},
      {"minimum 29 kbit/s", CodecTestCodec(kVideoCodecVP8, "VP8", 176, 144, 15, 100, 29, 0),
       kViECodecInvalidCodec},
      {"start 29 kbit/s", CodecTestCodec(kVideoCodecVP8, "VP8", 176, 144, 15, 29, 30, 0),
       kViECodecInvalidCodec},
      {"unknown type", CodecTestCodec(kVideoCodecUnknown, "VP8", 176, 144, 15, 100, 30, 0),
       kViECodecInvalidCodec},
      {"FEC named for RED", fec_as_red, kViECodecInvalidCodec},
      // Valid records reach the lookup.
      {"RED in capitals", red_capitals, kViECodecInvalidChannelId},
      {"H.264 with a suffix", CodecTestCodec(kVideoCodecH264, "H264-SVC", 176, 144, 15, 100, 30, 0),
       kViECodecInvalidChannelId},
      {"I420", CodecTestCodec(kVideoCodecI420, "I420", 176, 144, 15, 100, 30, 0),
       kViECodecInvalidChannelId},
      {"minimum 30 kbit/s", CodecTestCodec(kVideoCodecVP8, "VP8", 176, 144, 15, 30, 30, 0),
       kViECodecInvalidChannelId},
  };
  // Both setters share one validation, so each record must give the same error for sending and
  // receiving.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codec->SetSendCodec(kNoChannel, c.codec), -1);
    EXPECT_EQ(engine.base().LastError(), c.error);
    EXPECT_EQ(codec->SetReceiveCodec(kNoChannel, c.codec), -1);
    EXPECT_EQ(engine.base().LastError(), c.error);
  }
}

TEST(ViECodecImpl, MissingChannelOrEncoderGives12104) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  VideoCodec out{};
  unsigned int a = 0, b = 0;
  unsigned char config[128];
  unsigned char config_size = 0;
  // The calls are stored as lambdas so that one loop can check them all. They capture the output
  // variables by reference, which therefore have to be declared before the table and outlive it.
  // Channel 3 does not exist in this engine.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"GetSendCodec", [&] { return codec->GetSendCodec(3, out); }},
      {"GetReceiveCodec", [&] { return codec->GetReceiveCodec(3, out); }},
      {"GetCodecConfigParameters",
       [&] { return codec->GetCodecConfigParameters(3, config, config_size); }},
      {"SetImageScaleStatus", [&] { return codec->SetImageScaleStatus(3, false); }},
      {"GetSendCodecStastistics", [&] { return codec->GetSendCodecStastistics(3, a, b); }},
      {"GetReceiveCodecStastistics", [&] { return codec->GetReceiveCodecStastistics(3, a, b); }},
      {"GetCodecTargetBitrate", [&] { return codec->GetCodecTargetBitrate(3, &a); }},
      {"GetDiscardedPackets", [&] { return codec->GetDiscardedPackets(3); }},
      {"SetKeyFrameRequestCallbackStatus",
       [&] { return codec->SetKeyFrameRequestCallbackStatus(3, true); }},
      {"SetSignalKeyPacketLossStatus",
       [&] { return codec->SetSignalKeyPacketLossStatus(3, true, false); }},
      {"DeregisterEncoderObserver", [&] { return codec->DeregisterEncoderObserver(3); }},
      {"DeregisterDecoderObserver", [&] { return codec->DeregisterDecoderObserver(3); }},
      {"SendKeyFrame", [&] { return codec->SendKeyFrame(3); }},
      {"WaitForFirstKeyFrame", [&] { return codec->WaitForFirstKeyFrame(3, true); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(engine.base().LastError(), kViECodecInvalidChannelId);
  }
}

TEST(ViECodecImpl, MaximumBitrateIsDerivedFromSizeAndRateButNotBelowTheStart) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  struct Case {
    uint16_t width, height;
    uint8_t fps;
    uint32_t expected_max;
  };
  // Both cases leave the maximum at 0 and start at 150. 352 * 288 * 15 / 1000 gives 1520, above
  // the start; 176 * 144 * 5 / 1000 gives 126, so the start of 150 is expected instead.
  for (const Case& c : {Case{352, 288, 15, 1520}, Case{176, 144, 5, 150}}) {
    SCOPED_TRACE(c.expected_max);
    ASSERT_EQ(codec->SetSendCodec(channel, CodecTestCodec(kVideoCodecH264, "H264", c.width,
                                                          c.height, c.fps, 150, 30, 0)),
              0);
    VideoCodec sent{};
    ASSERT_EQ(codec->GetSendCodec(channel, sent), 0);
    EXPECT_EQ(sent.maxBitrate, c.expected_max);
    EXPECT_EQ(sent.width, c.width);
  }
  // The same formula would give 380 for this size and rate, so reading back 700 shows that a given
  // maximum is kept.
  VideoCodec explicit_max = CodecTestCodec(kVideoCodecVP8, "VP8", 176, 144, 15, 150, 30, 700);
  ASSERT_EQ(codec->SetSendCodec(channel, explicit_max), 0);
  VideoCodec sent{};
  ASSERT_EQ(codec->GetSendCodec(channel, sent), 0);
  EXPECT_EQ(sent.maxBitrate, 700u);
  EXPECT_EQ(sent.codecType, kVideoCodecVP8);
}

TEST(ViECodecImpl, AReceiveOnlyChannelTakesNoSendCodec) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  int channel = -1;
  int receive_only = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  // The new channel is created against the first one, whose encoder it does not own; that makes
  // SetSendCodec refuse it.
  ASSERT_EQ(engine.base().CreateReceiveChannel(receive_only, channel), 0);
  const VideoCodec vp8 = CodecTestCodec(kVideoCodecVP8, "VP8", 176, 144, 15, 150, 30, 0);
  EXPECT_EQ(codec->SetSendCodec(receive_only, vp8), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecReceiveOnlyChannel);
  // The same record is accepted for receiving, so the refusal above came from the channel's role
  // and not from the codec.
  EXPECT_EQ(codec->SetReceiveCodec(receive_only, vp8), 0);
  // The receive codec is the decoder's, which exists once a picture was decoded.
  VideoCodec received{};
  EXPECT_EQ(codec->GetReceiveCodec(receive_only, received), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecUnknownError);
  EXPECT_EQ(codec->SetImageScaleStatus(channel, true), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecUnknownError);
  EXPECT_EQ(codec->SetImageScaleStatus(channel, false), 0);
}

// The observer tests only register and deregister, so the callbacks can stay empty.
class CodecTestEncoderObserver : public ViEEncoderObserver {
 public:
  void OutgoingRate(int, unsigned int, unsigned int) override {}
};

class CodecTestDecoderObserver : public ViEDecoderObserver {
 public:
  void IncomingCodecChanged(int, const VideoCodec&) override {}
  void IncomingRate(int, unsigned int, unsigned int) override {}
  void RequestNewKeyFrame(int) override {}
};

TEST(ViECodecImpl, ObserversRegisterOnceAndDeregisterOnce) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  CodecTestEncoderObserver encoder_observer;
  CodecTestDecoderObserver decoder_observer;
  // Nothing is registered yet, so the first removal must fail. The steps then go through register,
  // a refused second register and a removal that succeeds.
  EXPECT_EQ(codec->DeregisterEncoderObserver(channel), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecObserverNotRegistered);
  EXPECT_EQ(codec->RegisterEncoderObserver(channel, encoder_observer), 0);
  // Even the same observer is refused a second time; registering is not treated as a replacement.
  EXPECT_EQ(codec->RegisterEncoderObserver(channel, encoder_observer), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecObserverAlreadyRegistered);
  EXPECT_EQ(codec->DeregisterEncoderObserver(channel), 0);

  EXPECT_EQ(codec->DeregisterDecoderObserver(channel), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecObserverNotRegistered);
  EXPECT_EQ(codec->RegisterDecoderObserver(channel, decoder_observer), 0);
  EXPECT_EQ(codec->RegisterDecoderObserver(channel, decoder_observer), -1);
  EXPECT_EQ(engine.base().LastError(), kViECodecObserverAlreadyRegistered);
  EXPECT_EQ(codec->DeregisterDecoderObserver(channel), 0);
}

// A channel whose destination is set, so that it can send.
int CodecTestSendingChannel(vietest::Engine& engine) {
  // EXPECT is used in this helper because the ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  int channel = -1;
  EXPECT_EQ(engine.base().CreateChannel(channel), 0);
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  EXPECT_EQ(ports.size(), 2u);
  EXPECT_TRUE(engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    EXPECT_EQ(vie_channel.SetSendDestination("127.0.0.2", ports[0], ports[1], 0, 0), 0);
  }));
  return channel;
}

// Hands the channel's encoder picture `next` (then counts on), due 33 ms after the one before.
void CodecTestDeliver(vietest::Engine& engine, int channel,
                      const testbed::SyntheticPictureSource& pictures, uint32_t& next) {
  const std::vector<uint8_t> picture = pictures.Picture(next);
  VideoFrame frame;
  frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
  frame.SetWidth(pictures.width());
  frame.SetHeight(pictures.height());
  // Times depend on the running picture number: picture 0 is due at 1000 and picture 3 at 1099.
  // The caller keeps the counter across calls, so time goes on rising even when the picture size
  // changes.
  frame.SetRenderTime(1000 + 33 * static_cast<int64_t>(next));
  ++next;
  engine.WithChannel(channel,
                     [&](ViEChannel&, ViEEncoder& encoder) { encoder.DeliverFrame(0, frame); });
}

// Feeds pictures to the channel's encoder at 30 per second until `frames` more were encoded.
bool CodecTestEncode(vietest::Engine& engine, ViECodec& codec, int channel,
                     const testbed::SyntheticPictureSource& pictures, uint32_t& next,
                     unsigned int frames) {
  unsigned int key = 0, delta = 0;
  if (codec.GetSendCodecStastistics(channel, key, delta) != 0) return false;
  // The goal is relative to the frames counted so far, so the helper can be called again on the
  // same channel. With 1 key and 2 delta frames counted and 2 more asked for, it waits for a total
  // of 5.
  const unsigned int wanted = key + delta + frames;
  // Gives up after 300 pictures, about ten seconds at 33 ms each, so an encoder that produces
  // nothing fails the test instead of hanging it. More pictures than frames may be needed, as not
  // every picture has to be counted at once.
  for (int attempts = 0; attempts < 300; ++attempts) {
    CodecTestDeliver(engine, channel, pictures, next);
    if (codec.GetSendCodecStastistics(channel, key, delta) != 0) return false;
    if (key + delta >= wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(33));  // the camera's pace
  }
  return false;
}

// An encoder that keeps the kind of each picture it is asked for and encodes nothing.
class CodecTestKindRecorder : public VideoEncoder {
 public:
  int32_t InitEncode(const VideoCodec*, int32_t, uint32_t) override { return 0; }
  // Reports success but never hands back an encoded image. The test using it therefore reads the
  // recorded kinds and not the send statistics.
  int32_t Encode(const RawImage&, const CodecSpecificInfo*, EncodedFrameType kind) override {
    kinds.push_back(kind);
    return 0;
  }
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback*) override { return 0; }
  int32_t Release() override { return 0; }
  int32_t SetChannelParameters(uint32_t, int32_t) override { return 0; }
  int32_t SetRates(uint32_t, uint32_t) override { return 0; }
  std::vector<EncodedFrameType> kinds;  // on the delivering thread
};

TEST(ViECodecImpl, ANewStreamAsksForAKeyFrameAndTheSameCodecAgainDoesNot) {
  CodecTestKindRecorder recorder;  // the engine's coding module releases it at the end
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  const int channel = CodecTestSendingChannel(engine);
  // Registered before the codec is set, under payload type 120, so that the VP8 codec set below is
  // served by the recorder.
  ASSERT_TRUE(engine.WithChannel(channel, [&](ViEChannel&, ViEEncoder& encoder) {
    EXPECT_EQ(encoder.RegisterExternalEncoder(&recorder, 120), 0);
  }));
  // The kind of the next picture the encoder is asked for, fed at a camera's pace.
  uint32_t next = 0;
  // Returns the kind as an int, so that -1 can stand for no request at all. The counter is
  // captured by reference and runs on through all steps, which keeps render times rising.
  const auto next_kind = [&](uint16_t width, uint16_t height) {
    const testbed::SyntheticPictureSource pictures(width, height);
    // Remembers how many requests there were, so that only one caused by the pictures delivered
    // below is reported.
    const size_t asked = recorder.kinds.size();
    // Stops at the first new request, and after at most 100 pictures, roughly three seconds. The
    // list can be read right after a delivery because Encode runs on the delivering thread.
    for (int attempts = 0; attempts < 100 && recorder.kinds.size() == asked; ++attempts) {
      CodecTestDeliver(engine, channel, pictures, next);
      if (recorder.kinds.size() == asked) {
        std::this_thread::sleep_for(std::chrono::milliseconds(33));  // the camera's pace
      }
    }
    return recorder.kinds.size() > asked ? static_cast<int>(recorder.kinds.back()) : -1;
  };
  ASSERT_EQ(codec->SetSendCodec(channel,
                                CodecTestCodec(kVideoCodecVP8, "VP8", 176, 144, 30, 300, 30, 600)),
            0);
  ASSERT_EQ(engine.base().StartSend(channel), 0);
  // Sets the starting point: the first picture of a stream is a key frame and the next a delta
  // frame. If this failed, the kinds seen in the steps would prove nothing.
  ASSERT_EQ(next_kind(176, 144), kKeyFrame);
  ASSERT_EQ(next_kind(176, 144), kDeltaFrame);
  struct Step {
    const char* what;
    uint16_t width;
    uint16_t height;
    uint32_t start_kbit;
    int kind;
  };
  // A new stream is another codec type or size; the external encoder stands for VP8 only.
  const Step steps[] = {
      {"the same type and size at another rate", 176, 144, 400, kDeltaFrame},
      {"another size", 352, 288, 400, kKeyFrame},
      {"the same again", 352, 288, 400, kDeltaFrame},
      {"back to the first size", 176, 144, 300, kKeyFrame},
  };
  // Each step is compared with the codec left by the step before, so their order matters. The
  // first changes only the start bitrate from 300 to 400 and must not restart the stream; the last
  // changes size and rate together, and the size alone is reason enough for a key frame.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(
        codec->SetSendCodec(channel, CodecTestCodec(kVideoCodecVP8, "VP8", step.width, step.height,
                                                    30, step.start_kbit, 30, 600)),
        0);
    EXPECT_EQ(next_kind(step.width, step.height), step.kind);
  }
  EXPECT_EQ(engine.base().StopSend(channel), 0);
}

TEST(ViECodecImpl, SendStatisticsCountKeyFramesAskedFor) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  const int channel = CodecTestSendingChannel(engine);
  // The maximum is given, so no derivation takes part. No external encoder is registered here, so
  // the frames come from the engine's own VP8 encoder.
  const VideoCodec vp8 = CodecTestCodec(kVideoCodecVP8, "VP8", 176, 144, 30, 300, 30, 600);
  ASSERT_EQ(codec->SetSendCodec(channel, vp8), 0);
  ASSERT_EQ(engine.base().StartSend(channel), 0);
  const testbed::SyntheticPictureSource pictures(176, 144);
  uint32_t next = 0;
  unsigned int key = 0, delta = 0;

  ASSERT_TRUE(CodecTestEncode(engine, *codec, channel, pictures, next, 3));
  ASSERT_EQ(codec->GetSendCodecStastistics(channel, key, delta), 0);
  // Only the first frame of the stream should be a key frame. At least three frames were counted,
  // which leaves two or more delta frames; the exact number is open, as the count may pass the
  // goal.
  EXPECT_EQ(key, 1u);
  EXPECT_GE(delta, 2u);

  ASSERT_EQ(codec->SendKeyFrame(channel), 0);
  // Two more frames leave room for the requested key frame and one after it. The total of exactly
  // 2 shows that one request gives one key frame, not a run of them.
  ASSERT_TRUE(CodecTestEncode(engine, *codec, channel, pictures, next, 2));
  ASSERT_EQ(codec->GetSendCodecStastistics(channel, key, delta), 0);
  EXPECT_EQ(key, 2u);
  unsigned int target_kbit = 0;
  EXPECT_EQ(codec->GetCodecTargetBitrate(channel, &target_kbit), 0);
  // Checks only that a target exists, as its exact value is up to the encoder's rate control.
  EXPECT_GT(target_kbit, 0u);
  EXPECT_EQ(engine.base().StopSend(channel), 0);
}

}  // namespace
}  // namespace tessaromedia
