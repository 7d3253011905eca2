#pragma once

#include <cstdint>

#include "module/audio_coding/main/source/AudioPacketizationCallback.h"
#include "module/interface/CodecInst.h"

namespace tessaromedia {

class AudioCodingModule;
class AudioFrame;

// Speech coding for the file player and recorder without a voice channel: a private audio coding
// module driven one 10 ms frame at a time, whose encoded payloads come back to this object as its
// packetization callback. Failures of the module answer -1 (the module traces them). No lock: the
// owning player or recorder calls it from one thread at a time.
class AudioCoder : public AudioPacketizationCallback {
 public:
  // The largest payload Encode delivers; larger ones are refused.
  static constexpr uint32_t kMaxPayloadBytes = 3840;

  explicit AudioCoder(uint32_t instanceId);
  ~AudioCoder() override;

  AudioCoder(const AudioCoder&) = delete;
  AudioCoder& operator=(const AudioCoder&) = delete;

  // `packing` (an AMR packing format) is not used.
  int32_t SetSendCodec(const CodecInst& codec, int32_t packing);
  // The codec is kept only when the module takes it.
  int32_t SetReceiveCodec(const CodecInst& codec, int32_t packing);

  // Buffers 10 ms and encodes once a codec frame is complete: `payloadBytes` receives the payload
  // length written to `payload` (room for kMaxPayloadBytes), 0 while the frame is incomplete.
  int32_t Encode(const AudioFrame& audio, int8_t* payload, uint32_t& payloadBytes);
  // Feeds one payload (none when `payloadBytes` is 0) and takes the next 10 ms at frequencyHz.
  int32_t Decode(AudioFrame& audio, uint32_t frequencyHz, const int8_t* payload,
                 int32_t payloadBytes);

  // AudioPacketizationCallback: copies the payload to the destination Encode gave.
  int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint16_t payloadSize,
                   const RTPFragmentationHeader* fragmentation) override;

 private:
  [[maybe_unused]] uint32_t instanceId_;  // the id given at creation
  AudioCodingModule* acm_;
  CodecInst receiveCodec_;
  uint32_t encodeTimestamp_ = 0;
  int8_t* encodedData_ = nullptr;
  uint32_t encodedLength_ = 0;
  uint32_t decodeTimestamp_ = 0;
};

}  // namespace tessaromedia
