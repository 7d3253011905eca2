#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/jittereq/source/signal_state.h"

// JitterEq, the receive side of one audio channel: RTP payloads go in as they arrive, one 10 ms
// block comes out per call, with loss concealment, time stretching toward a target delay, comfort
// noise and telephone-event tones.
//
// Procedural over caller memory: AssignSize, allocate, Assign, Init, GetRecommendedBufferSize,
// allocate, AssignBuffer, CodecDB_Add per decoder, settings, then RecInRTPStruct per packet and
// RecOut (or RecOutMasterSlave) every 10 ms. Every entry point takes the instance first and
// answers 0, or −1 with an error code stored in the instance (GetErrorCode, GetErrorName). It
// takes no lock, starts no thread and allocates nothing: the caller serialises all calls on one
// instance and frees both memory blocks when done.
namespace tessaromedia {

struct JitterEqInstance;

// One received packet's RTP fields.
struct JitterEqRtpInfo {
  uint8_t payloadType;
  uint16_t sequenceNumber;
  uint32_t timeStamp;
  uint32_t SSRC;
};

// Statistics since the last read. Rates are Q14 fractions of the output samples.
struct JitterEqNetworkStats {
  uint16_t bufferSizeMs;           // buffered and decoded-but-unplayed audio
  uint16_t preferredBufferSizeMs;  // the target level
  uint16_t peaksFound;             // delay-peak mode is on
  uint16_t lossRate;               // timestamps jumped over
  uint16_t discardRate;            // packets thrown away as too old
  uint16_t expandRate;
  uint16_t preemptiveRate;
  uint16_t accelerateRate;
  int32_t driftPpm;  // mean inter-arrival time against one packet time
};

// The record a stereo pair shares: the master (called first each 10 ms) writes it, the slave
// follows the master's choices.
struct JitterEqMasterSlaveInfo {
  int32_t role;        // 0 mono, 1 master, 2 slave
  int32_t masterNote;  // 1 accelerate found no lag, 2 pre-emptive found no lag, 3 tone playing,
                       // 4 tone block generated
  int16_t masterInstruction;
  int16_t expandDistortionLag;
  int16_t expandCorrelationLag;
  int16_t bestLag;
  uint32_t masterTimestamp;
  uint16_t masterSamplesLeft;
};

// Network types of GetRecommendedBufferSize and their buffer factors.
constexpr int kJitterEqNetworkTypes = 5;

int TessaroJitterEQ_AssignSize(int* sizeBytes);
int TessaroJitterEQ_Assign(JitterEqInstance** instance, void* memory);
int TessaroJitterEQ_Init(JitterEqInstance* instance, uint16_t rate);
int TessaroJitterEQ_GetErrorCode(const JitterEqInstance* instance);
// Copies the code's text (sign ignored), NUL-padded and cut to `length`. 0, or −1 for a code
// without a text ("UNKNOWN_ERROR"), a null buffer or a length ≤ 0.
int TessaroJitterEQ_GetErrorName(int code, char* buffer, int length);
int TessaroJitterEQ_GetRecommendedBufferSize(JitterEqInstance* instance, const int32_t* kinds,
                                             int count, int networkType, int* slots, int* bytes);
int TessaroJitterEQ_AssignBuffer(JitterEqInstance* instance, int slots, void* memory, int bytes);
int TessaroJitterEQ_FlushBuffers(JitterEqInstance* instance);
int TessaroJitterEQ_SetAVTPlayout(JitterEqInstance* instance, int on);
int TessaroJitterEQ_SetExtraDelay(JitterEqInstance* instance, int ms);
int TessaroJitterEQ_SetPlayoutMode(JitterEqInstance* instance, int mode);
int TessaroJitterEQ_SetBGNMode(JitterEqInstance* instance, int mode);
int TessaroJitterEQ_GetBGNMode(JitterEqInstance* instance, int* mode);
int TessaroJitterEQ_CodecDB_Add(JitterEqInstance* instance, const JitterEqCodecDef* def);
int TessaroJitterEQ_CodecDB_Remove(JitterEqInstance* instance, int kind);
int TessaroJitterEQ_RecInRTPStruct(JitterEqInstance* instance, const JitterEqRtpInfo* info,
                                   const uint8_t* payload, int16_t lengthBytes,
                                   uint32_t arrivalTime);
// One 10 ms block into `out` (room for 320 samples); its length in `length`.
int TessaroJitterEQ_RecOut(JitterEqInstance* instance, int16_t* out, int16_t* length);
int TessaroJitterEQ_RecOutMasterSlave(JitterEqInstance* instance, int16_t* out, int16_t* length,
                                      JitterEqMasterSlaveInfo* info, int16_t isMaster);
int TessaroJitterEQ_GetMasterSlaveInfoSize();
int TessaroJitterEQ_GetSpeechTimeStamp(JitterEqInstance* instance, uint32_t* timestamp);
// 0 normal, 1 concealment, 2 comfort noise, 3 concealment faded to silence, 4 no speech (VAD).
int TessaroJitterEQ_GetSpeechOutputType(JitterEqInstance* instance, int* type);
int TessaroJitterEQ_getNetworkStatistics(JitterEqInstance* instance, JitterEqNetworkStats* stats);
// Copies up to `maximum` stored waiting times (ms) and empties the store; returns the count, or
// −1 for a null instance or array.
int TessaroJitterEQ_GetRawFrameWaitingTimes(JitterEqInstance* instance, int maximum,
                                            int32_t* waitingTimesMs);
int TessaroJitterEQ_setVADinstance(JitterEqInstance* instance, void* vad,
                                   JitterEqVadInitFunction init, JitterEqVadSetModeFunction setMode,
                                   JitterEqVadProcessFunction process);
int TessaroJitterEQ_SetVADmode(JitterEqInstance* instance, int mode);

}  // namespace tessaromedia
