#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

namespace tessaromedia {

struct JitterEqControlState;

// Signal half → control half, at the start of every output cycle.
struct JitterEqStatusReport {
  uint32_t decodedUpTo;
  uint16_t samplesLeft;  // decoded, unplayed, without the overlap reserve
  int16_t multipleDescription;
  uint16_t previousMode;  // with the flag bits
  int16_t lastFrameLength;
};

// Payload blocks: a length word (bytes; bit 15 marks a redundant copy), the payload in whole
// words, …, and a length word 0. One payload of the largest length fits.
constexpr int kJitterEqMessagePayloadWords = 16384 + 1024;
constexpr uint16_t kRedundantPayloadBit = 0x8000;

// Control half → signal half: what to do with the next 10 ms.
struct JitterEqInstruction {
  uint16_t word;  // action nibble and header bits
  uint32_t timestampAdvance;
  int16_t toneEvent;
  int16_t toneVolume;
  JitterEqCodecDef codec;  // with the new codec bit
  uint32_t codecTimestamp;
  void* cngDecoder;
  uint16_t payloads[kJitterEqMessagePayloadWords];
};

// The message area of one output call, owned by that call.
struct JitterEqMessage {
  JitterEqStatusReport status;
  JitterEqInstruction instruction;
};

// Plans the next output cycle from the status report in `message`, writing the instruction.
// 0 or a negative code.
int TessaroJitterEQ_PlanOutput(JitterEqControlState& control, JitterEqMessage& message);

}  // namespace tessaromedia
