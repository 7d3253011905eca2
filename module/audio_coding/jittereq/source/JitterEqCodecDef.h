#pragma once

#include <cstdint>

namespace tessaromedia {

// The codec kinds of the jitter buffer's codec database that this system's decoders register.
enum JitterEqCodecKind : int32_t {
  kJitterEqPCMU = 1,
  kJitterEqPCMA = 2,
  kJitterEqPCMUStereo = 3,
  kJitterEqPCMAStereo = 4,
  kJitterEqILBC = 5,
  kJitterEqRED = 17,
  kJitterEqAVT = 18,  // telephone events
  kJitterEqCNG = 19,
  kJitterEqG729 = 21,
  kJitterEqSILK8 = 23,
  kJitterEqSILK12 = 24,
  kJitterEqSILK16 = 25,
  kJitterEqAMR = 41,
  kJitterEqReserved = 43,  // the codec table's end entry
};

// Decodes one payload into `decoded`, which holds `decodedRoom` samples, and returns the
// samples written, negative on failure (a payload whose samples would not fit is refused);
// *speechType 2 means the decoder produced comfort noise.
using JitterEqDecodeFunction = int16_t (*)(void* state, const uint8_t* payload,
                                           int16_t payloadBytes, int16_t* decoded,
                                           int16_t decodedRoom, int16_t* speechType);
// Conceals one lost frame; the samples written.
using JitterEqConcealFunction = int16_t (*)(void* state, int16_t* decoded, int16_t frames);
// (Re)starts the decoder; a status.
using JitterEqInitFunction = int16_t (*)(void* state);
using JitterEqAddLatePacketFunction = int16_t (*)(void* state, const uint8_t* payload,
                                                  int16_t payloadBytes);
// A value of 1 or more sets the multiple-description flag of the jitter buffer's status report.
using JitterEqMultipleDescriptionFunction = int16_t (*)(void* state, int16_t* decoded,
                                                        int16_t* length, int16_t flag);
using JitterEqSpareFunction = void (*)();
using JitterEqBandwidthUpdateFunction = int16_t (*)(void* state, const uint8_t* payload,
                                                    int32_t payloadBytes, uint16_t sequenceNumber,
                                                    uint32_t timestamp, uint32_t arrivalTime);
// The decoder's own error code, read when a decode fails.
using JitterEqErrorCodeFunction = int16_t (*)(void* state);

// One decoder as a codec wrapper hands it to the jitter buffer's codec database. Any function
// may be absent. The codec state is owned by the wrapper and outlives the registration.
struct JitterEqCodecDef {
  int32_t codecKind = 0;  // JitterEqCodecKind
  int16_t payloadType = -1;
  JitterEqDecodeFunction decode = nullptr;
  JitterEqDecodeFunction decodeRedundant = nullptr;  // for payloads marked redundant
  JitterEqConcealFunction conceal = nullptr;
  JitterEqInitFunction decoderInit = nullptr;
  JitterEqAddLatePacketFunction addLatePacket = nullptr;  // carried, never called
  JitterEqMultipleDescriptionFunction multipleDescription = nullptr;
  JitterEqSpareFunction spare = nullptr;  // stored, never read
  JitterEqBandwidthUpdateFunction bandwidthUpdate = nullptr;
  JitterEqErrorCodeFunction errorCode = nullptr;
  void* codecState = nullptr;  // for comfort noise, the comfort-noise decoder instance
  int16_t sampleRate = 0;
};

}  // namespace tessaromedia
