/*
 * Provides decode functions with one common signature for a JitterEqCodecDef, so that a jitter
 * buffer can be fed payloads whose decoded samples are known beforehand. TestCodecDef ties one of
 * them, with its optional state, to a codec kind, payload type and rate. The decoders set the
 * speech type before they check anything, and then return a sample count or −1; those that produce
 * samples compare the count with the room first, so a failing call leaves the output untouched.
 */
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"

namespace testbed {

namespace {
constexpr int kIlbc20msBytes = 38;
constexpr int kIlbc30msBytes = 50;
constexpr int kIlbc20msSamples = 160;
constexpr int kIlbc30msSamples = 240;
}  // namespace

int16_t LinearPcmDecode(void*, const uint8_t* payload, int16_t lengthBytes, int16_t* output,
                        int16_t room, int16_t* speechType) {
  *speechType = 1;
  if (lengthBytes < 0 || (lengthBytes % 2) != 0 || (lengthBytes > 0 && payload == nullptr)) {
    return -1;
  }
  const int samples = lengthBytes / 2;
  if (samples > room) return -1;
  for (int i = 0; i < samples; ++i) {
    // The high byte comes first, and the cast to 16 bits brings back the sign: 0xFF 0xFE gives
    // 65534, which is stored as −2.
    output[i] = static_cast<int16_t>((payload[2 * i] << 8) | payload[2 * i + 1]);
  }
  return static_cast<int16_t>(samples);
}

void LinearPcmEncode(const int16_t* samples, int count, uint8_t* payload) {
  for (int i = 0; i < count; ++i) {
    const uint16_t value = static_cast<uint16_t>(samples[i]);
    payload[2 * i] = static_cast<uint8_t>(value >> 8);
    payload[2 * i + 1] = static_cast<uint8_t>(value & 0xFF);
  }
}

int16_t IlbcShapeDecode(void*, const uint8_t* payload, int16_t lengthBytes, int16_t* output,
                        int16_t room, int16_t* speechType) {
  *speechType = 1;
  int samples = 0;
  if (lengthBytes == kIlbc20msBytes) samples = kIlbc20msSamples;
  if (lengthBytes == kIlbc30msBytes) samples = kIlbc30msSamples;
  if (samples == 0 || payload == nullptr || samples > room) return -1;
  // The largest product, 255 × 100 = 25500, still fits 16 bits.
  for (int i = 0; i < samples; ++i) output[i] = static_cast<int16_t>(payload[0] * 100);
  return static_cast<int16_t>(samples);
}

int16_t CodecNoiseDecode(void*, const uint8_t*, int16_t lengthBytes, int16_t* output, int16_t room,
                         int16_t* speechType) {
  *speechType = 2;
  const int samples = lengthBytes / 2;
  if (samples < 0 || samples > room) return -1;
  for (int i = 0; i < samples; ++i) output[i] = 0;
  return static_cast<int16_t>(samples);
}

int16_t FailingDecode(void* state, const uint8_t*, int16_t, int16_t*, int16_t,
                      int16_t* speechType) {
  *speechType = 1;
  // Without a state the call fails just the same but goes uncounted.
  if (state != nullptr) static_cast<FailingDecoder*>(state)->calls++;
  return -1;
}

int16_t FailingDecoderErrorCode(void*) { return kFailingDecoderError; }

tessaromedia::JitterEqCodecDef TestCodecDef(int kind, int payloadType, int rate,
                                            tessaromedia::JitterEqDecodeFunction decode,
                                            void* state) {
  // Fields not set below keep their value-initialised defaults.
  tessaromedia::JitterEqCodecDef def{};
  def.codecKind = kind;
  def.payloadType = static_cast<int16_t>(payloadType);
  def.decode = decode;
  def.codecState = state;
  def.sampleRate = static_cast<int16_t>(rate);
  return def;
}

}  // namespace testbed
