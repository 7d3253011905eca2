/*
 * Encodes and decodes audio through an AudioCodingModule that lives as long as the object. Encode
 * adds a frame and runs the module, which hands a finished payload to SendData during that call;
 * the encodedData_ and encodedLength_ members link the two. Decode needs the codec kept by
 * SetReceiveCodec for its payload type and timestamp step.
 */
#include "module/utility/source/AudioCoder.h"

#include <cstring>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/interface/AudioFrame.h"

namespace tessaromedia {

AudioCoder::AudioCoder(uint32_t instanceId)
    : instanceId_(instanceId),
      acm_(AudioCodingModule::Create(static_cast<int32_t>(instanceId))),
      receiveCodec_{0, {}, 0, 0, 0, 0} {
  acm_->InitializeSender();
  acm_->InitializeReceiver();
  acm_->RegisterTransportCallback(this);
}

AudioCoder::~AudioCoder() { AudioCodingModule::Destroy(acm_); }

int32_t AudioCoder::SetSendCodec(const CodecInst& codec, int32_t /*packing*/) {
  return acm_->RegisterSendCodec(codec) == -1 ? -1 : 0;
}

int32_t AudioCoder::SetReceiveCodec(const CodecInst& codec, int32_t /*packing*/) {
  if (acm_->RegisterReceiveCodec(codec) == -1) return -1;
  receiveCodec_ = codec;
  return 0;
}

int32_t AudioCoder::Encode(const AudioFrame& audio, int8_t* payload, uint32_t& payloadBytes) {
  payloadBytes = 0;
  // The frame is const and its own timestamp is not used, so a copy carries the coder's running
  // count.
  AudioFrame stamped(audio);
  stamped.timestamp_ = encodeTimestamp_;
  encodeTimestamp_ += static_cast<uint32_t>(audio.samples_per_channel_);
  // Cleared so that a call completing no codec frame reports 0, not the previous payload's length.
  encodedLength_ = 0;
  if (acm_->Add10MsData(stamped) == -1) return -1;
  // The destination is set only around ProcessEncode, so SendData at another time finds null and
  // refuses.
  encodedData_ = payload;
  const int32_t result = acm_->ProcessEncode();
  encodedData_ = nullptr;
  if (result < 0) return -1;
  payloadBytes = encodedLength_;
  return 0;
}

int32_t AudioCoder::Decode(AudioFrame& audio, uint32_t frequencyHz, const int8_t* payload,
                           int32_t payloadBytes) {
  if (payloadBytes > 0) {
    // The step is a whole packet: with pacsize 160 the payloads are stamped 160, 320 and so on. A
    // refused payload still advances it.
    decodeTimestamp_ += static_cast<uint32_t>(receiveCodec_.pacsize);
    if (acm_->IncomingPayload(reinterpret_cast<const uint8_t*>(payload), payloadBytes,
                              static_cast<uint8_t>(receiveCodec_.pltype), decodeTimestamp_) == -1) {
      return -1;
    }
  }
  return acm_->PlayoutData10Ms(static_cast<int32_t>(frequencyHz), audio);
}

int32_t AudioCoder::SendData(int32_t /*frameType*/, uint8_t /*payloadType*/, uint32_t /*timeStamp*/,
                             const uint8_t* payloadData, uint16_t payloadSize,
                             const RTPFragmentationHeader* /*fragmentation*/) {
  if (encodedData_ == nullptr || payloadSize > kMaxPayloadBytes) return -1;
  std::memcpy(encodedData_, payloadData, payloadSize);
  encodedLength_ = payloadSize;
  return 0;
}

}  // namespace tessaromedia
