/*
 * Wraps a pair of G.711 encode and decode functions that need no codec state. Creating and
 * initialising therefore just succeed, and freeing only clears the flags. Encoding takes one
 * packet from the base class's audio buffer, and CodeDef hands the decode function to the jitter
 * buffer.
 */
#include "module/audio_coding/main/source/ACMG711.h"

#include <vector>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

namespace tessaromedia {

ACMG711::ACMG711(int16_t tableIndex, EncodeFunction encode, DecodeFunction decode, int32_t monoKind,
                 int32_t stereoKind)
    : ACMGenericCodec(tableIndex),
      encode_(encode),
      decode_(decode),
      monoKind_(monoKind),
      stereoKind_(stereoKind) {}

// Even positions go to the front and odd ones behind them, in place. With 5 bytes the second part
// starts at (5 + 1) / 2 = 3, so byte 3 lands at 3 + 1 = 4. Up to two bytes are already in order.
void ACMG711::SplitStereoPacket(uint8_t* payload, int32_t* payloadLength) {
  if (payload == nullptr || payloadLength == nullptr || *payloadLength <= 2) return;
  const int32_t length = *payloadLength;
  std::vector<uint8_t> reordered(length);
  const int32_t firstChannel = (length + 1) / 2;
  for (int32_t i = 0; i < length; ++i) {
    reordered[i % 2 == 0 ? i / 2 : firstChannel + i / 2] = payload[i];
  }
  std::copy(reordered.begin(), reordered.end(), payload);
}

int16_t ACMG711::CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) {
  definition = JitterEqCodecDef{};
  definition.codecKind = codec.channels == 1 ? monoKind_ : stereoKind_;
  definition.payloadType = static_cast<int16_t>(codec.pltype);
  definition.decode = decode_;
  definition.sampleRate = 8000;
  return 0;
}

void ACMG711::FreeEncoderSafe() {
  _encoderCreated = false;
  _encoderReady = false;
}

void ACMG711::FreeDecoderSafe() {
  _decoderCreated = false;
  _decoderReady = false;
}

int16_t ACMG711::InternalEncode(uint8_t* payload, int16_t* payloadLength) {
  const int16_t samples = static_cast<int16_t>(_frameLength * _channelCount);
  *payloadLength = encode_(nullptr, &_audioBuffer[_audioReadIx], samples, payload);
  // Moves past the samples of all channels, 320 for a 160-sample stereo packet, so the next packet
  // starts at fresh audio.
  _audioReadIx = static_cast<int16_t>(_audioReadIx + samples);
  return *payloadLength;
}

int16_t ACMG711::InternalInitEncoder(const CodecParams&) { return 0; }
int16_t ACMG711::InternalInitDecoder(const CodecParams&) { return 0; }
int16_t ACMG711::InternalCreateEncoder() { return 0; }
int16_t ACMG711::InternalCreateDecoder() { return 0; }
void ACMG711::InternalFreeEncoderInstance(void*) {}

}  // namespace tessaromedia
