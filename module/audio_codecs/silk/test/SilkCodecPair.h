#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "module/audio_codecs/silk/SilkCodec.h"

// A SILK encoder and decoder through the codec interface for the tests: one whole packet of
// input per encode call, every frame of a packet decoded, the codes expected to be 0.
namespace tessaromedia::test {

struct SilkCodecSettings {
  int32_t apiRateHz = 16000;
  int32_t maxInternalRateHz = 16000;
  int32_t packetMs = 20;
  int32_t targetBps = 20000;
  int32_t complexity = 2;
  int32_t dtx = 0;
};

// An encoder and a decoder at the caller's rate, one packet of input per call.
class SilkCodecPair {
 public:
  explicit SilkCodecPair(const SilkCodecSettings& settings)
      : encoder_(std::make_unique<SilkEncoderState>()),
        decoder_(std::make_unique<SilkDecoderState>()) {
    EXPECT_EQ(SilkInitEncoder(encoder_.get(), &control_), 0);
    EXPECT_EQ(SilkInitDecoder(decoder_.get()), 0);
    control_.apiRateHz = settings.apiRateHz;
    control_.maxInternalRateHz = settings.maxInternalRateHz;
    control_.packetSamples = settings.apiRateHz * settings.packetMs / 1000;
    control_.targetRateBps = settings.targetBps;
    control_.complexity = settings.complexity;
    control_.dtxEnabled = settings.dtx;
    control_.fecEnabled = 1;
    decoding_.apiRateHz = settings.apiRateHz;
  }

  SilkEncoderControl& control() { return control_; }
  SilkDecoderControl& decoding() { return decoding_; }
  const SilkEncoderState& encoder() const { return *encoder_; }

  // Encodes one packet of input; the packet's bytes (empty while DTX suppresses it).
  std::vector<uint8_t> Encode(const int16_t* samples) {
    uint8_t out[kSilkMaxPacketBytes];
    int32_t bytes = kSilkEncodeByteBudget;
    EXPECT_EQ(SilkEncode(encoder_.get(), control_, samples, control_.packetSamples, out, &bytes),
              0);
    return std::vector<uint8_t>(out, out + bytes);
  }

  // Decodes a packet frame by frame (an empty one is concealed as one frame); the codes must be
  // 0.
  std::vector<int16_t> Decode(const std::vector<uint8_t>& packet) {
    std::vector<int16_t> output;
    do {
      int16_t frame[960];
      int32_t count = 0;
      EXPECT_EQ(SilkDecode(decoder_.get(), &decoding_, packet.empty() ? 1 : 0, packet.data(),
                           static_cast<int32_t>(packet.size()), frame, &count),
                0);
      output.insert(output.end(), frame, frame + count);
    } while (decoding_.moreFrames == 1);
    return output;
  }

  // Every whole packet of the input through both; *bytes adds up the packets' bytes, and
  // *packetBytes receives each packet's.
  std::vector<int16_t> RoundTrip(const std::vector<int16_t>& input, size_t* bytes = nullptr,
                                 std::vector<size_t>* packetBytes = nullptr) {
    std::vector<int16_t> output;
    const size_t packet = static_cast<size_t>(control_.packetSamples);
    for (size_t at = 0; at + packet <= input.size(); at += packet) {
      const auto payload = Encode(input.data() + at);
      if (bytes != nullptr) *bytes += payload.size();
      if (packetBytes != nullptr) packetBytes->push_back(payload.size());
      const auto decoded = Decode(payload);
      output.insert(output.end(), decoded.begin(), decoded.end());
    }
    return output;
  }

 private:
  SilkEncoderControl control_;
  SilkDecoderControl decoding_;
  std::unique_ptr<SilkEncoderState> encoder_;
  std::unique_ptr<SilkDecoderState> decoder_;
};

}  // namespace tessaromedia::test
