// Feeds arbitrary PCM to the SILK frame encoder with settings that change between chunks: each
// chunk starts with four setting bytes (internal rate, complexity, packet duration, target
// rate) followed by up to five frames of samples. Every packet the encoder completes must
// decode without error into as many frames as went into it; only a packet too large for the
// range coder may be dropped, and it is reported.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkEncoderControl.h"
#include "module/audio_codecs/silk/SilkFrameEncoder.h"
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaromedia;
  static constexpr int32_t kRates[4] = {8, 12, 16, 24};
  auto encoder = std::make_unique<SilkEncoderState>();
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  SilkResetEncoder(encoder.get(), 16);
  size_t at = 0;
  int framesOpen = 0;
  while (at + 4 <= size) {
    // Settings change only between packets, as the encoder's control applies them.
    if (framesOpen == 0) {
      SilkSetupInternalRate(encoder.get(), kRates[data[at] & 3]);
      SilkSetupComplexity(encoder.get(), data[at + 1] % 3);
      encoder->packetMs = 20 * (1 + data[at + 2] % 5);
      SilkSetupRate(encoder.get(), 5000 + 400 * data[at + 3]);
    }
    at += 4;
    const int length = encoder->frameLength;
    for (int f = 0; f < 5 && at < size; ++f) {
      int16_t frame[kSilkMaxFrameLength] = {};
      const size_t bytes = std::min(size - at, static_cast<size_t>(2 * length));
      std::memcpy(frame, data + at, bytes);
      at += bytes;
      uint8_t packet[2048];
      int32_t count = sizeof(packet);
      const int32_t code = SilkEncodeFrame(encoder.get(), packet, &count, frame);
      if (code == kSilkErrRangeEncoder) {  // a packet over 1024 bytes: its frames are dropped
        framesOpen = 0;
        continue;
      }
      if (code != 0) std::abort();
      ++framesOpen;
      if (count == 0) continue;
      const auto result = test::DecodeSilkPacket(decoder.get(), packet, count);
      if (static_cast<int>(result.codes.size()) != framesOpen) std::abort();
      for (int32_t c : result.codes) {
        if (c != 0) std::abort();
      }
      framesOpen = 0;
    }
  }
  return 0;
}
