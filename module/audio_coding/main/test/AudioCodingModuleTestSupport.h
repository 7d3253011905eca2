/*
 * Gives the module tests their building blocks: an owned module, inputs built from a few
 * arguments, and callbacks that store what the module reports so that a test can compare it
 * afterwards. A test makes a module, registers a recorder on it, feeds it frames or packets with
 * headers, and reads the recorder's vector. The recorders hold no lock, so they are to be read
 * when no other thread is driving the module.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/audio_coding/main/source/ACMVADCallback.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/AudioPacketizationCallback.h"
#include "module/interface/AudioFrame.h"
#include "module/interface/CodecInst.h"
#include "module/interface/ParsedRtpHeader.h"

// What the module tests share: the module owned for a test, table codecs by name, frames, RTP
// headers, and recording callbacks.
namespace tessaromedia::acm_test {

// Releases the module through Destroy, the counterpart of the Create call in NewModule.
struct ModuleDeleter {
  void operator()(AudioCodingModule* module) const { AudioCodingModule::Destroy(module); }
};
using ModulePtr = std::unique_ptr<AudioCodingModule, ModuleDeleter>;

inline ModulePtr NewModule(int32_t id = 5, Clock* clock = nullptr) {
  return ModulePtr(AudioCodingModule::Create(id, clock));
}

// The table's entry (pltype -1 when there is none).
inline CodecInst TableCodec(const char* name, int channels = 1, int frequency = -1) {
  CodecInst codec;
  AudioCodingModule::Codec(name, codec, frequency, channels);
  return codec;
}

// Takes rateHz / 100 samples per channel, which is 10 ms: at 16000 Hz that is 160, so a stereo
// frame needs 320 values in samples.
inline AudioFrame Frame(int rateHz, int channels, uint32_t timestamp,
                        const std::vector<int16_t>& samples) {
  AudioFrame frame;
  frame.UpdateFrame(-1, timestamp, samples.data(), rateHz / 100, rateHz, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown, channels);
  return frame;
}

inline ParsedRtpHeader RtpHeader(uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                                 uint8_t channels = 1) {
  ParsedRtpHeader header;
  header.payloadType = payloadType;
  header.sequenceNumber = sequenceNumber;
  header.timestamp = timestamp;
  // One fixed source for all headers, so that the packets built here belong to a single stream.
  header.ssrc = 0x5EED;
  header.type.Audio.channel = channels;
  return header;
}

// Keeps every payload handed to it.
class RecordingTransport : public AudioPacketizationCallback {
 public:
  struct Payload {
    int32_t frameType;
    uint8_t payloadType;
    uint32_t timestamp;
    std::vector<uint8_t> bytes;
    const RTPFragmentationHeader* fragmentation;
  };

  int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint16_t payloadSize,
                   const RTPFragmentationHeader* fragmentation) override {
    // The bytes are copied, while fragmentation is kept as a bare pointer and must not be followed
    // once its owner has released it.
    payloads.push_back({frameType, payloadType, timeStamp,
                        {payloadData, payloadData + payloadSize}, fragmentation});
    return 0;
  }

  std::vector<Payload> payloads;
};

class RecordingVad : public ACMVADCallback {
 public:
  int32_t InFrameType(int16_t frameType) override {
    types.push_back(frameType);
    return 0;
  }

  std::vector<int16_t> types;
};

}  // namespace tessaromedia::acm_test
