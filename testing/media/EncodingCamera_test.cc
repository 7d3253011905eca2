/*
 * Checks that a filmed picture leaves the camera raw or as VP8 according to how its encoder is
 * configured, at an even and at an odd size. FilmingRig joins the camera to a sink that keeps the
 * frames and to a decoder that reads them back. The synthetic pictures carry a number that can be
 * read from the decoded image, which ties each lossy VP8 frame to the picture filmed. Encoded
 * frames must be decoded in the order filmed, as delta pictures build on earlier ones.
 */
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

// A camera filming the synthetic source at one size, its frames kept, and a VP8 decoder.
struct FilmingRig {
  // The checks here are EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  FilmingRig(int id, uint16_t width, uint16_t height)
      : camera(EncodingCamera::Create(id)),
        pictures(width, height),
        vp8(CodecSettings(kVideoCodecVP8, width, height)) {
    // Create hands the camera over with a count of 0, so this reference is the one that keeps it
    // alive.
    camera->AddRef();
    camera->RegisterCaptureDataCallback(sink);
    EXPECT_EQ(decoder.InitDecode(&vp8, 1), 0);
    EXPECT_EQ(decoder.RegisterDecodeCompleteCallback(&decoded), 0);
  }
  ~FilmingRig() {
    // The sink is a member of the rig, so it is detached before the camera is let go.
    camera->DeRegisterCaptureDataCallback();
    // A count of 0 shows that nothing else still holds the camera, and deletes it.
    EXPECT_EQ(camera->Release(), 0);
  }
  // The number of the synthetic picture that `bytes` decode to, -1 when they do not decode.
  int DecodedNumber(std::vector<uint8_t> bytes, bool key) {
    tessaromedia::EncodedImage image(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     static_cast<uint32_t>(bytes.size()));
    image.completeFrame = true;
    image.frameType = key ? tessaromedia::kKeyFrame : tessaromedia::kDeltaFrame;
    const size_t before = decoded.pictures.size();
    // Success alone is not enough: without a newly delivered picture, back() would be an earlier
    // one and its number would mislead.
    if (decoder.Decode(image, false, nullptr, nullptr, 0) != 0 ||
        decoded.pictures.size() == before) {
      return -1;
    }
    return SyntheticPictureSource::FrameNumberOf(decoded.pictures.back().bytes.data(), vp8.width,
                                                 vp8.height);
  }
  EncodingCamera* camera;
  tessaromedia::test::RecordingCapture sink;
  const SyntheticPictureSource pictures;
  tessaromedia::VideoCodec vp8;
  tessaromedia::VP8Decoder decoder;
  RecordingDecodedCallback decoded;
};

TEST(EncodingCamera, FilmsRawUntilItsEncoderIsConfiguredAndThenVp8) {
  FilmingRig rig(7, kWidth, kHeight);
  EncodingCamera* camera = rig.camera;
  const SyntheticPictureSource& pictures = rig.pictures;
  tessaromedia::VideoCodec& vp8 = rig.vp8;
  tessaromedia::VideoCodec h264 = CodecSettings(tessaromedia::kVideoCodecH264, kWidth, kHeight);
  EXPECT_EQ(camera->GetEncodeInterface(h264), nullptr);
  tessaromedia::CaptureEncoder* encoder = camera->GetEncodeInterface(vp8);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->SetRates(500, 30), -7);

  // Starts above 0 because Film takes 0 as the present time. Each picture adds 33 ms, so the first
  // is at 1033 and the sixth at 1198.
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
  // Only the codec type matters for going raw: ConfigureEncoder returns before it uses the payload
  // size, hence the 0 below.
  tessaromedia::VideoCodec raw = vp8;
  raw.codecType = kVideoCodecUnknown;
  ASSERT_EQ(encoder->ConfigureEncoder(raw, 0), 0);
  ASSERT_EQ(film(5), 0);

  const auto frames = rig.sink.frames();
  ASSERT_EQ(frames.size(), 6u);
  const std::vector<tessaromedia::VideoCodecType> types = {kVideoCodecUnknown, kVideoCodecVP8,
                                                           kVideoCodecVP8,     kVideoCodecVP8,
                                                           kVideoCodecVP8,     kVideoCodecUnknown};
  // Picture 1 is a key picture as the first from a new encoder, picture 4 because one was asked
  // for just before it. The entries for the raw pictures 0 and 5 are not read.
  const std::vector<bool> keys = {false, true, false, false, true, false};
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].codecType, types[i]);
    EXPECT_EQ(frames[i].width, kWidth);
    EXPECT_EQ(frames[i].height, kHeight);
    if (types[i] == kVideoCodecUnknown) {
      // Raw frames must match byte for byte; VP8 is lossy, so those are compared by picture number
      // instead.
      EXPECT_EQ(frames[i].bytes, pictures.Picture(static_cast<uint32_t>(i)));
      continue;
    }
    EXPECT_EQ(IsKeyPicture(frames[i].bytes), keys[i]);
    // Each encoded picture decodes to the picture filmed.
    EXPECT_EQ(rig.DecodedNumber(frames[i].bytes, keys[i]), static_cast<int>(i));
  }
  const EncodingCamera::EncoderRecord record = camera->Record();
  // One configuration for VP8 and one for raw. Going raw leaves the bit rate alone, so the 400 set
  // before it is still there.
  EXPECT_EQ(record.configurations, 2u);
  EXPECT_EQ(record.codec.codecType, kVideoCodecUnknown);
  EXPECT_EQ(record.bitRateKbit, 400u);
  EXPECT_EQ(record.keyPicturesAsked, 1u);
  // Pictures 1 to 4; of these, 1 and 4 are the key pictures counted below.
  EXPECT_EQ(record.encodedPictures, 4u);
  EXPECT_EQ(record.keyPictures, 2u);
}

TEST(EncodingCamera, FilmsOddSizesWhole) {
  // 161 x 121 is 29,363 bytes in the I420 layout, more than width x height x 3 / 2.
  constexpr uint16_t kOddWidth = 161, kOddHeight = 121;
  FilmingRig rig(8, kOddWidth, kOddHeight);
  EncodingCamera* camera = rig.camera;
  const SyntheticPictureSource& pictures = rig.pictures;
  tessaromedia::CaptureEncoder* encoder = camera->GetEncodeInterface(rig.vp8);
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(camera->Film(pictures.Picture(0).data(), kOddWidth, kOddHeight, 1000), 0);
  ASSERT_EQ(encoder->ConfigureEncoder(rig.vp8, 1400), 0);
  ASSERT_EQ(camera->Film(pictures.Picture(1).data(), kOddWidth, kOddHeight, 1033), 0);

  const auto frames = rig.sink.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].codecType, kVideoCodecUnknown);
  // Catches a length taken as width x height x 3 / 2, which gives 29,221 here and would lose the
  // last 142 bytes.
  EXPECT_EQ(frames[0].bytes, pictures.Picture(0));
  ASSERT_EQ(frames[1].codecType, kVideoCodecVP8);
  // The first picture after the configuration, so it decodes without any before it.
  EXPECT_EQ(rig.DecodedNumber(frames[1].bytes, /*key=*/true), 1);
}

}  // namespace
}  // namespace testbed
