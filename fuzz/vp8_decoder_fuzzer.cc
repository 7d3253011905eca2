// VP8 frames from outside into the decoder: feedback mode on or off, frames marked key or delta,
// complete or not, with the missing-frames flag, and copies of the decoder (for the dual decoder)
// taken between frames and decoding on. Each frame is a flags byte, a two-byte length and bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Decoder.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"

namespace {

using namespace tessaromedia;

class DiscardPictures : public DecodedImageCallback {
 public:
  int32_t Decoded(RawImage& image) override {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < image.length; ++i) sum += image.buffer[i];
    return sum == 0xFFFFFFFFu ? 1 : 0;
  }
  int32_t ReceivedDecodedReferenceFrame(uint64_t) override { return 0; }
  int32_t ReceivedDecodedFrame(uint64_t) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  DiscardPictures sink;
  VideoCodec settings{};
  settings.codecType = kVideoCodecVP8;
  settings.width = 176;
  settings.height = 144;
  settings.codecSpecific.VP8.feedbackModeOn = (reader.Byte() & 1) != 0;
  auto decoder = std::make_unique<VP8Decoder>();
  decoder->RegisterDecodeCompleteCallback(&sink);
  if (decoder->InitDecode(&settings, 1) != 0) return 0;
  std::unique_ptr<VideoDecoder> copy;
  CodecSpecificInfo info{};
  info.codecType = kVideoCodecVP8;
  uint32_t timestamp = 0;
  while (!reader.Done()) {
    const uint8_t flags = reader.Byte();
    const uint16_t length = static_cast<uint16_t>(reader.Word() % 16384);
    std::vector<uint8_t> frame = reader.Bytes(length);
    EncodedImage image(frame.empty() ? nullptr : frame.data(), static_cast<uint32_t>(frame.size()),
                       static_cast<uint32_t>(frame.size()));
    image.frameType = (flags & 1) != 0 ? kKeyFrame : kDeltaFrame;
    image.completeFrame = (flags & 2) != 0;
    image.timeStamp = timestamp;
    timestamp += 3000;
    info.codecSpecific.VP8.pictureId = static_cast<int16_t>(timestamp & 0x7FFF);
    VideoDecoder& target = (copy != nullptr && (flags & 16) != 0) ? *copy : *decoder;
    target.Decode(image, (flags & 4) != 0, nullptr, (flags & 32) != 0 ? &info : nullptr, 0);
    if ((flags & 8) != 0) {
      copy.reset(decoder->Copy());
      if (copy != nullptr) copy->RegisterDecodeCompleteCallback(&sink);
    }
    if ((flags & 0xC0) == 0xC0) decoder->Reset();
  }
  return 0;
}
