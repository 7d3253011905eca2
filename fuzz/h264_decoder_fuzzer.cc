// H.264 from outside: the sequence-parameter-set parser on raw bytes, and the decoder on frames
// cut from the input (each behind a two-byte length), with parameter sets of any size, truncated
// sets and damaged slices. Neither may read outside its bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Decoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/SequenceParameterSet.h"

namespace {

using namespace tessaromedia;

class DiscardPictures : public DecodedImageCallback {
 public:
  int32_t Decoded(RawImage& image) override {
    // Touch every byte the image claims.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < image.length; ++i) sum += image.buffer[i];
    return sum == 0xFFFFFFFFu ? 1 : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  const uint8_t mode = reader.Byte();
  if (mode % 4 == 0) {
    const std::vector<uint8_t> bytes = reader.Bytes(size);
    SequenceParameterSet sps;
    if (sps.Parse(bytes.data(), static_cast<uint16_t>(bytes.size()))) {
      int64_t width = 0;
      int64_t height = 0;
      sps.PictureSize(width, height);
    }
    return 0;
  }
  DiscardPictures sink;
  H264Decoder decoder;
  decoder.RegisterDecodeCompleteCallback(&sink);
  VideoCodec settings{};
  settings.codecType = kVideoCodecH264;
  settings.width = static_cast<uint16_t>(16 + reader.Byte());
  settings.height = static_cast<uint16_t>(16 + reader.Byte());
  if (decoder.InitDecode(&settings, 1) != 0) return 0;
  uint32_t timestamp = 0;
  while (!reader.Done()) {
    const uint16_t length = static_cast<uint16_t>(reader.Word() % 8192);
    std::vector<uint8_t> frame = reader.Bytes(length);
    EncodedImage image(frame.empty() ? nullptr : frame.data(), static_cast<uint32_t>(frame.size()),
                       static_cast<uint32_t>(frame.size()));
    image.timeStamp = timestamp;
    timestamp += 3000;
    decoder.Decode(image, false, nullptr, nullptr, 0);
  }
  return 0;
}
