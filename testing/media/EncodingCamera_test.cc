#include "testing/media/EncodingCamera.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/interface/EncodedImage.h"
#include "module/video_capture/test/CaptureTestSupport.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"
#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"

namespace testbed {
namespace {

using tessaromedia::kVideoCodecUnknown;
using tessaromedia::kVideoCodecVP8;

constexpr uint16_t kWidth = 176;
constexpr uint16_t kHeight = 144;

// A VP8 picture's frame tag: bit 0 of the first byte is clear on key pictures.
bool IsKeyPicture(const std::vector<uint8_t>& bytes) {
  return !bytes.empty() && (bytes[0] & 1) == 0;
}

TEST(EncodingCamera, FilmsRawUntilItsEncoderIsConfiguredAndThenVp8) {
  EncodingCamera* camera = EncodingCamera::Create(7);
  camera->AddRef();
  tessaromedia::test::RecordingCapture sink;
  camera->RegisterCaptureDataCallback(sink);
  const SyntheticPictureSource pictures(kWidth, kHeight);
  tessaromedia::VideoCodec vp8 = CodecSettings(kVideoCodecVP8, kWidth, kHeight);
  tessaromedia::VideoCodec h264 = CodecSettings(tessaromedia::kVideoCodecH264, kWidth, kHeight);
  EXPECT_EQ(camera->GetEncodeInterface(h264), nullptr);
  tessaromedia::CaptureEncoder* encoder = camera->GetEncodeInterface(vp8);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->SetRates(500, 30), -7);

  int64_t time_ms = 1000;
  auto film = [&](uint32_t index) {
    time_ms += 33;
    return camera->Film(pictures.Picture(index).data(), kWidth, kHeight, time_ms);
  };
  ASSERT_EQ(film(0), 0);
  ASSERT_EQ(encoder->ConfigureEncoder(vp8, 1400), 0);
  for (uint32_t index = 1; index <= 3; ++index) ASSERT_EQ(film(index), 0);
  ASSERT_EQ(encoder->EncodeFrameType(tessaromedia::kVideoFrameKey), 0);
  ASSERT_EQ(film(4), 0);
  ASSERT_EQ(encoder->SetRates(400, 30), 0);
  tessaromedia::VideoCodec raw = vp8;
  raw.codecType = kVideoCodecUnknown;
  ASSERT_EQ(encoder->ConfigureEncoder(raw, 0), 0);
  ASSERT_EQ(film(5), 0);

  const auto frames = sink.frames();
  ASSERT_EQ(frames.size(), 6u);
  const std::vector<tessaromedia::VideoCodecType> types = {kVideoCodecUnknown, kVideoCodecVP8,
                                                           kVideoCodecVP8,     kVideoCodecVP8,
                                                           kVideoCodecVP8,     kVideoCodecUnknown};
  const std::vector<bool> keys = {false, true, false, false, true, false};
  tessaromedia::VP8Decoder decoder;
  RecordingDecodedCallback decoded;
  ASSERT_EQ(decoder.InitDecode(&vp8, 1), 0);
  ASSERT_EQ(decoder.RegisterDecodeCompleteCallback(&decoded), 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].codecType, types[i]);
    EXPECT_EQ(frames[i].width, kWidth);
    EXPECT_EQ(frames[i].height, kHeight);
    if (types[i] == kVideoCodecUnknown) {
      EXPECT_EQ(frames[i].bytes, pictures.Picture(static_cast<uint32_t>(i)));
      continue;
    }
    EXPECT_EQ(IsKeyPicture(frames[i].bytes), keys[i]);
    // Each encoded picture decodes to the picture filmed.
    std::vector<uint8_t> bytes = frames[i].bytes;
    tessaromedia::EncodedImage image(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     static_cast<uint32_t>(bytes.size()));
    image.completeFrame = true;
    image.frameType = keys[i] ? tessaromedia::kKeyFrame : tessaromedia::kDeltaFrame;
    ASSERT_EQ(decoder.Decode(image, false, nullptr, nullptr, 0), 0);
    ASSERT_FALSE(decoded.pictures.empty());
    EXPECT_EQ(SyntheticPictureSource::FrameNumberOf(decoded.pictures.back().bytes.data(), kWidth,
                                                    kHeight),
              static_cast<int>(i));
  }
  const EncodingCamera::EncoderRecord record = camera->Record();
  EXPECT_EQ(record.configurations, 2u);
  EXPECT_EQ(record.codec.codecType, kVideoCodecUnknown);
  EXPECT_EQ(record.bitRateKbit, 400u);
  EXPECT_EQ(record.keyPicturesAsked, 1u);
  EXPECT_EQ(record.encodedPictures, 4u);
  EXPECT_EQ(record.keyPictures, 2u);
  camera->DeRegisterCaptureDataCallback();
  EXPECT_EQ(camera->Release(), 0);
}

}  // namespace
}  // namespace testbed
