/*
 * Describes one decoder as a record of function pointers plus the state they work on, together
 * with its payload type and sample rate. The typed functions take that state as their first
 * argument, so a caller passes codec_state along with whichever function it picks.
 */
#pragma once

// Provisional decoder description until the codec table's record lands; removed by that merge.
#include <cstdint>

namespace tessaromedia {

using JitterEqDecodeFunction = int16_t (*)(void* state, const uint8_t* payload, int16_t lengthBytes,
                                           int16_t* output, int16_t room, int16_t* speechType);
using JitterEqConcealFunction = int16_t (*)(void* state, int16_t* output, int16_t frames);
using JitterEqInitFunction = int16_t (*)(void* state);
using JitterEqAddLatePacketFunction = int16_t (*)(void* state, const uint8_t* payload,
                                                  int16_t lengthBytes);
using JitterEqMultipleDescriptionFunction = int16_t (*)(void* state, int16_t* output,
                                                        int16_t* length, int16_t noDecode);
using JitterEqBandwidthUpdateFunction = int16_t (*)(void* state, const uint8_t* payload,
                                                    int32_t lengthBytes, uint16_t sequenceNumber,
                                                    uint32_t timestamp, uint32_t arrivalTime);
using JitterEqErrorCodeFunction = int16_t (*)(void* state);

// The defaults leave a new record with null functions and null state. Copying a record copies the
// state pointer alone, so both copies then refer to the same decoder state.
struct JitterEqCodecDef {
  int32_t codec = 0;
  int16_t payloadType = 0;
  JitterEqDecodeFunction funcDecode = nullptr;
  JitterEqDecodeFunction funcDecodeRCU = nullptr;
  JitterEqConcealFunction funcDecodePLC = nullptr;
  JitterEqInitFunction funcDecodeInit = nullptr;
  JitterEqAddLatePacketFunction funcAddLatePkt = nullptr;
  JitterEqMultipleDescriptionFunction funcGetMDinfo = nullptr;
  // Untyped, unlike its neighbours, so it has to be cast to a function type before a call.
  void* funcGetPitch = nullptr;
  JitterEqBandwidthUpdateFunction funcUpdBWEst = nullptr;
  JitterEqErrorCodeFunction funcGetErrorCode = nullptr;
  void* codec_state = nullptr;
  int16_t codec_fs = 0;
};

}  // namespace tessaromedia
