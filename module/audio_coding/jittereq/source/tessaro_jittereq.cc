/*
 * Exposes one instance, a control half for packets and timing plus a signal half for decoding and
 * playout, through plain functions. Callers place the instance in their own memory, assign a
 * packet buffer, initialise, then insert packets and pull blocks of audio. Initialising reads the
 * buffer's slot count, so the buffer comes first, while settings that initialising clears come
 * after. Failures on a valid instance mostly return −1 and leave a code in the instance for the
 * error getters. Rate statistics accumulate in both halves until they are read, which also clears
 * them.
 */
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/jittereq_instance.h"
#include "module/audio_coding/jittereq/source/recout.h"

namespace tessaromedia {

// Callers allocate this record by the size reported below and hand it to both stereo instances, so
// a changed layout has to stop the build.
static_assert(sizeof(JitterEqMasterSlaveInfo) == 24, "the shared stereo record is 24 bytes");

namespace {

constexpr int kMaxExtraDelayMs = 1000;
constexpr int kBytesPerSlot = 24;
// Indexed by network type; the factor multiplies both the slots and the bytes of the recommended
// buffer.
constexpr int kNetworkFactors[kJitterEqNetworkTypes] = {1, 4, 4, 8, 20};
constexpr int kDtmfMaxOverrun8k = 560;
constexpr int kMsPerBlock = 10;
constexpr int kWaitingTimeUnitMs = 10;

// Both ends of the range are inclusive, so neighbouring codes can share a text, as 4002 to 4006
// do.
struct ErrorName {
  int first;
  int last;
  const char* text;
};

// The lookup takes the first match. The ranges do not overlap, and new entries must keep it so or
// one would hide another.
constexpr ErrorName kErrorNames[] = {
    {1, 1, "OTHER_ERROR"},
    {1001, 1001, "FAULTY_INSTRUCTION"},
    {1002, 1002, "FAULTY_NETWORK_TYPE"},
    {1003, 1003, "FAULTY_DELAYVALUE"},
    {1004, 1004, "FAULTY_PLAYOUTMODE"},
    {1005, 1005, "CORRUPT_INSTANCE"},
    {1006, 1006, "ILLEGAL_MASTER_SLAVE_SWITCH"},
    {1007, 1007, "MASTER_SLAVE_ERROR"},
    {2001, 2001, "UNKNOWN_BUFSTAT_DECISION"},
    {2002, 2002, "RECOUT_ERROR_DECODING"},
    {2003, 2003, "RECOUT_ERROR_SAMPLEUNDERRUN"},
    {2004, 2004, "RECOUT_ERROR_DECODED_TOO_MUCH"},
    {3001, 3001, "RECIN_CNG_ERROR"},
    {3002, 3002, "RECIN_UNKNOWNPAYLOAD"},
    {3003, 3003, "RECIN_BUFFERINSERT_ERROR"},
    {4001, 4001, "PBUFFER_INIT_ERROR"},
    {4002, 4006, "PBUFFER_INSERT_ERROR1"},
    {4007, 4007, "UNKNOWN_G723_HEADER"},
    {4008, 4008, "PBUFFER_NONEXISTING_PACKET"},
    {4009, 4009, "PBUFFER_NOT_INITIALIZED"},
    {4010, 4010, "AMBIGUOUS_ILBC_FRAME_SIZE"},
    {5001, 5001, "CODEC_DB_FULL"},
    {5002, 5005, "CODEC_DB_NOT_EXIST"},
    {5006, 5006, "CODEC_DB_UNKNOWN_CODEC"},
    {5007, 5007, "CODEC_DB_PAYLOAD_TAKEN"},
    {5008, 5008, "CODEC_DB_UNSUPPORTED_CODEC"},
    {5009, 5009, "CODEC_DB_UNSUPPORTED_FS"},
    {6001, 6001, "DTMF_DEC_PARAMETER_ERROR"},
    {6002, 6002, "DTMF_INSERT_ERROR"},
    {6003, 6003, "DTMF_GEN_UNKNOWN_SAMP_FREQ"},
    {6004, 6004, "DTMF_NOT_SUPPORTED"},
    {6010, 6810, "iSAC ERROR"},
    {7001, 7002, "RED_SPLIT_ERROR"},
    {7003, 7003, "RTP_TOO_SHORT_PACKET"},
    {7004, 7004, "RTP_CORRUPT_PACKET"},
};

// Sub-operations answer negative codes; the instance keeps them positive.
int Fail(JitterEqInstance* instance, int code) {
  // Accepts either sign, so −4008 and 4008 are both stored as 4008. The return value is −1 in each
  // case and callers can pass it straight on.
  instance->errorCode = static_cast<int16_t>(code < 0 ? -code : code);
  return -1;
}

// Link faults and stereo-role faults are kept negative.
int FailNegative(JitterEqInstance* instance, int code) {
  // Takes the positive constant and stores it negated, for example −1005 for a broken link. The
  // name lookup uses the magnitude and still finds the text.
  instance->errorCode = static_cast<int16_t>(-code);
  return -1;
}

// The share of `value` in `window` as Q14, held at 1.0 (16384). An empty window gives 0, which
// avoids the division. The shift is done in 64 bits because 32 would overflow from 262144 upwards.
// For 480 of 16000 samples the result is 491.
uint16_t RateQ14(uint32_t value, uint32_t window) {
  if (value == 0 || window == 0) return 0;
  if (value >= window) return 16384;
  return static_cast<uint16_t>((static_cast<uint64_t>(value) << 14) / window);
}

// Samples kept back for cross-fades are not counted as playable. With an end of 600, a position of
// 500 and an overlap of 5, 95 remain; a position inside the overlap gives 0.
int DecodedButUnplayed(const JitterEqSignalState& s) {
  const int left = s.endIndex - s.currentPosition - s.overlap;
  return left < 0 ? 0 : left;
}

// Runs one output cycle with the record linked only for its duration. The mono caller passes a
// local record, so the pointer must not outlive the call.
int OutputCycle(JitterEqInstance* instance, int16_t* out, int16_t* length,
                JitterEqMasterSlaveInfo* info) {
  JitterEqSignalState& s = instance->signal;
  s.msInfo = info;
  int16_t produced = 0;
  const int result = TessaroJitterEQ_RecOutInternal(*instance, out, produced, 0);
  s.msInfo = nullptr;
  // The caller's length changes only if samples were produced; otherwise its old value stays,
  // whatever the result.
  if (produced > 0) *length = produced;
  return result;
}

}  // namespace

int TessaroJitterEQ_AssignSize(int* sizeBytes) {
  if (sizeBytes == nullptr) return -1;
  *sizeBytes = static_cast<int>(sizeof(JitterEqInstance));
  return 0;
}

// Constructs the instance inside the caller's memory, which must have the size reported above and
// suitable alignment. Nothing here allocates or frees, so the caller keeps ownership.
int TessaroJitterEQ_Assign(JitterEqInstance** instance, void* memory) {
  if (instance == nullptr || memory == nullptr) return -1;
  JitterEqInstance* created = new (memory) JitterEqInstance{};
  JitterEqControl_Reset(created->control);
  *instance = created;
  return 0;
}

int TessaroJitterEQ_Init(JitterEqInstance* instance, uint16_t rate) {
  if (instance == nullptr) return -1;
  JitterEqSignalState& s = instance->signal;
  JitterEqControlState& c = instance->control;
  // This drops an attached voice activity detector, so it has to be attached again after each
  // initialisation.
  s.vad = JitterEqVadHook{};
  // Both halves point back to the instance. Later calls compare these links with the handle they
  // get, which exposes overwritten memory or an instance copied elsewhere.
  s.instance = instance;
  c.instance = instance;
  s.blockMs = kMsPerBlock;
  const int status = JitterEqSignal_Init(s, rate);
  // Only an unsupported rate keeps its own code. Returning here leaves the control half's earlier
  // settings in place, apart from its link.
  if (status == -CODEC_DB_UNSUPPORTED_FS) return Fail(instance, CODEC_DB_UNSUPPORTED_FS);
  if (status != 0) return Fail(instance, JITTEREQ_INTERNAL_FAULT);
  s.bgnMode = 0;
  s.statExpanded = s.statPreemptive = s.statAccelerated = 0;

  JitterEqPacketBuffer_Flush(c.buffer);
  c.buffer.discardedCount = 0;
  // −1 marks that no codec or payload type has been chosen yet.
  c.currentCodec = -1;
  c.currentPayloadType = -1;
  c.firstPacket = 1;
  c.resync = 0;
  c.consecutiveExpands = 0;
  c.rate = rate;
  // The block grows with the rate, so 16000 Hz gives twice the 8 kHz count.
  c.blockSamples = static_cast<int16_t>(kBlockSamples8k * (rate / 8000));
  JitterEqDtmf_Init(c.dtmf, rate, kDtmfMaxOverrun8k);
  c.ssrc = 0;
  c.currentTimestamp = 0;
  c.scaling = JitterEqTimestampScaling{};
  // Clears the whole decision state, including the extra delay, so a delay set earlier is lost.
  // The arrival statistics lie inside it and must be reset after this line. The codec database,
  // playout mode and AVT setting are not assigned here.
  c.decision = JitterEqDecisionState{};
  JitterEqArrival_Reset(c.decision.arrival, c.buffer.slotCount);
  c.outputWindow = 0;
  c.lostTimestamps = 0;
  c.waitingTimeCount = 0;
  c.next_waiting_time_index = 0;
  instance->errorCode = 0;
  // Role 0 is undecided, so after initialising the instance can become either master or slave.
  instance->masterSlaveRole = 0;
  return 0;
}

// Reading does not clear the code; it stays until another failure or an initialisation replaces
// it.
int TessaroJitterEQ_GetErrorCode(const JitterEqInstance* instance) {
  return instance == nullptr ? -1 : instance->errorCode;
}

int TessaroJitterEQ_GetErrorName(int code, char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return -1;
  // Stored codes can have either sign, and the table lists magnitudes.
  const int magnitude = std::abs(code);
  // An unknown code still fills the buffer with this text, while the return value stays −1.
  const char* text = "UNKNOWN_ERROR";
  int result = -1;
  for (const ErrorName& name : kErrorNames) {
    if (magnitude >= name.first && magnitude <= name.last) {
      text = name.text;
      result = 0;
      break;
    }
  }
  // NUL-padded and cut to the buffer: a text as long as the buffer has no terminator.
  std::strncpy(buffer, text, static_cast<size_t>(length));
  return result;
}

// Takes the largest slot count and, separately, the largest byte count over the codecs, adds 24
// bytes per slot and multiplies both by the network factor. For 10 slots and 1000 bytes that is
// 1240 bytes, and with network type 1 it becomes 40 slots and 4960 bytes.
int TessaroJitterEQ_GetRecommendedBufferSize(JitterEqInstance* instance, const int32_t* kinds,
                                             int count, int networkType, int* slots, int* bytes) {
  if (instance == nullptr) return -1;
  if (slots == nullptr || bytes == nullptr || (kinds == nullptr && count > 0)) {
    return Fail(instance, OTHER_ERROR);
  }
  *slots = 0;
  *bytes = 0;
  bool unknown = false;
  for (int i = 0; i < count; ++i) {
    int kindSlots = 0;
    int kindBytes = 0;
    if (JitterEqCodecDB_BufferSizing(kinds[i], kindSlots, kindBytes) < 0) {
      // An unknown codec does not end the loop. The others are still sized and the outputs filled,
      // and the error is reported last.
      unknown = true;
      continue;
    }
    if (kindSlots > *slots) *slots = kindSlots;
    if (kindBytes > *bytes) *bytes = kindBytes;
  }
  *bytes += kBytesPerSlot * *slots;
  // Checked before the factor table is indexed. On this error the outputs hold the sizes without a
  // factor.
  if (networkType < 0 || networkType >= kJitterEqNetworkTypes) {
    return Fail(instance, FAULTY_NETWORK_TYPE);
  }
  *slots *= kNetworkFactors[networkType];
  *bytes *= kNetworkFactors[networkType];
  if (unknown) return Fail(instance, CODEC_DB_UNKNOWN_CODEC);
  return 0;
}

int TessaroJitterEQ_AssignBuffer(JitterEqInstance* instance, int slots, void* memory, int bytes) {
  if (instance == nullptr) return -1;
  // The packet buffer counts 16-bit words, so the bytes are halved and an odd last byte is unused.
  // The memory must be aligned for int16_t.
  const int result = JitterEqPacketBuffer_Init(instance->control.buffer, slots,
                                               static_cast<int16_t*>(memory), bytes / 2);
  if (result != 0) return Fail(instance, result);
  return 0;
}

// Empties both halves and marks the next packet as the first.
int TessaroJitterEQ_FlushBuffers(JitterEqInstance* instance) {
  if (instance == nullptr) return -1;
  JitterEqPacketBuffer_Flush(instance->control.buffer);
  instance->control.firstPacket = 1;
  JitterEqSignal_Flush(instance->signal);
  return 0;
}

int TessaroJitterEQ_SetAVTPlayout(JitterEqInstance* instance, int on) {
  if (instance == nullptr) return -1;
  instance->control.avtPlayout = on ? 1 : 0;
  return 0;
}

int TessaroJitterEQ_SetExtraDelay(JitterEqInstance* instance, int ms) {
  if (instance == nullptr) return -1;
  // Both limits are allowed, 0 and 1000 ms; a refused value leaves the previous delay in force.
  if (ms < 0 || ms > kMaxExtraDelayMs) return Fail(instance, FAULTY_DELAYVALUE);
  instance->control.decision.arrival.extraDelayMs = static_cast<int16_t>(ms);
  return 0;
}

int TessaroJitterEQ_SetPlayoutMode(JitterEqInstance* instance, int mode) {
  if (instance == nullptr) return -1;
  if (mode < kPlayoutOn || mode > kPlayoutStreaming) return Fail(instance, FAULTY_PLAYOUTMODE);
  instance->control.playoutMode = mode;
  return 0;
}

int TessaroJitterEQ_SetBGNMode(JitterEqInstance* instance, int mode) {
  if (instance == nullptr) return -1;
  // The link is compared before anything is written, so a damaged instance is not changed further,
  // except for its error code.
  if (instance->control.instance != instance) return FailNegative(instance, CORRUPT_INSTANCE);
  instance->signal.bgnMode = mode;
  return 0;
}

int TessaroJitterEQ_GetBGNMode(JitterEqInstance* instance, int* mode) {
  if (instance == nullptr || mode == nullptr) return -1;
  *mode = instance->signal.bgnMode;
  return 0;
}

int TessaroJitterEQ_CodecDB_Add(JitterEqInstance* instance, const JitterEqCodecDef* def) {
  if (instance == nullptr) return -1;
  if (def == nullptr) return Fail(instance, OTHER_ERROR);
  const int result = JitterEqCodecDB_Add(instance->control.db, *def);
  if (result < 0) return Fail(instance, result);
  return 0;
}

// Also uninstalls the codec from the signal half if it is the one in use. That happens before the
// database is asked, so it holds even when the removal fails.
int TessaroJitterEQ_CodecDB_Remove(JitterEqInstance* instance, int kind) {
  if (instance == nullptr) return -1;
  JitterEqSignalState& s = instance->signal;
  // An empty definition has kind 0, so the test for a positive kind keeps it from matching.
  if (s.codec.codecKind == kind && kind > 0) {
    // The next cycle reports that no decoder is installed; the control half starts afresh.
    s.codec = JitterEqCodecDef{};
  }
  const int result = JitterEqCodecDB_Remove(instance->control.db, kind);
  if (result < 0) return Fail(instance, result);
  return 0;
}

int TessaroJitterEQ_RecInRTPStruct(JitterEqInstance* instance, const JitterEqRtpInfo* info,
                                   const uint8_t* payload, int16_t lengthBytes,
                                   uint32_t arrivalTime) {
  if (instance == nullptr) return -1;
  if (instance->control.instance != instance) return FailNegative(instance, CORRUPT_INSTANCE);
  if (info == nullptr || payload == nullptr) return Fail(instance, OTHER_ERROR);
  // Fields not copied below start at zero. The record is local and refers to the caller's payload
  // bytes, which are not copied at this level.
  JitterEqPacketRecord record{};
  record.sequenceNumber = info->sequenceNumber;
  record.timestamp = info->timeStamp;
  record.ssrc = info->SSRC;
  record.payloadType = info->payloadType;
  record.payload = payload;
  record.lengthBytes = lengthBytes;
  const int result = JitterEqControl_RecIn(instance->control, record, arrivalTime);
  if (result < 0) return Fail(instance, result);
  return 0;
}

int TessaroJitterEQ_RecOut(JitterEqInstance* instance, int16_t* out, int16_t* length) {
  if (instance == nullptr) return -1;
  if (out == nullptr || length == nullptr) return Fail(instance, OTHER_ERROR);
  if (instance->signal.instance != instance) return FailNegative(instance, CORRUPT_INSTANCE);
  // A fresh zeroed record with role 0 makes the cycle run as mono and carries nothing from one
  // call to the next.
  JitterEqMasterSlaveInfo mono{};
  const int result = OutputCycle(instance, out, length, &mono);
  if (result < 0) return Fail(instance, result);
  return 0;
}

// The master has to run first with the same record, because the slave takes over the lags and
// decisions the master leaves in it.
int TessaroJitterEQ_RecOutMasterSlave(JitterEqInstance* instance, int16_t* out, int16_t* length,
                                      JitterEqMasterSlaveInfo* info, int16_t isMaster) {
  if (instance == nullptr) return -1;
  if (out == nullptr || length == nullptr) return Fail(instance, OTHER_ERROR);
  if (instance->signal.instance != instance) return FailNegative(instance, CORRUPT_INSTANCE);
  if (info == nullptr) return FailNegative(instance, JITTEREQ_INTERNAL_FAULT);
  // An instance that has taken one role refuses the other until it is initialised again.
  if ((isMaster && instance->masterSlaveRole == 2) ||
      (!isMaster && instance->masterSlaveRole == 1)) {
    return FailNegative(instance, ILLEGAL_MASTER_SLAVE_SWITCH);
  }
  // The slave role is fixed before the cycle, the master role only after a successful one. A
  // failed first call as master therefore leaves the role open, whereas a failed first call as
  // slave does not.
  if (!isMaster) instance->masterSlaveRole = 2;
  info->role = isMaster ? 1 : 2;
  const int result = OutputCycle(instance, out, length, info);
  if (result < 0) return Fail(instance, result);
  if (isMaster) instance->masterSlaveRole = 1;
  return 0;
}

int TessaroJitterEQ_GetMasterSlaveInfoSize() {
  return static_cast<int>(sizeof(JitterEqMasterSlaveInfo));
}

// The signal half's timestamp passes through the control half's conversion before it is handed
// out.
int TessaroJitterEQ_GetSpeechTimeStamp(JitterEqInstance* instance, uint32_t* timestamp) {
  if (instance == nullptr || timestamp == nullptr) return -1;
  *timestamp =
      JitterEqControl_ExternalTimestamp(instance->control, instance->signal.speechTimestamp);
  return 0;
}

int TessaroJitterEQ_GetSpeechOutputType(JitterEqInstance* instance, int* type) {
  if (instance == nullptr || type == nullptr) return -1;
  const JitterEqSignalState& s = instance->signal;
  // The order of the tests sets the priority: comfort noise (2) wins over a passive voice detector
  // (4), which wins over concealment. Concealment reports 3 once its gain has reached zero and 1
  // before that; everything else is 0.
  if (s.mode == kModeRfc3389Cng || s.mode == kModeCodecInternalCng || s.lastSpeechType == 2) {
    *type = 2;
  } else if (s.vad.enabled && !s.vad.active) {
    *type = 4;
  } else if (s.mode == kModeExpand || s.mode == kModeNoiseFill) {
    *type = s.expand.expandMuteFactor == 0 ? 3 : 1;
  } else {
    *type = 0;
  }
  return 0;
}

int TessaroJitterEQ_getNetworkStatistics(JitterEqInstance* instance, JitterEqNetworkStats* stats) {
  if (instance == nullptr) return -1;
  if (stats == nullptr) return Fail(instance, OTHER_ERROR);
  JitterEqControlState& c = instance->control;
  JitterEqSignalState& s = instance->signal;
  const JitterEqArrivalStats& arrival = c.decision.arrival;
  *stats = JitterEqNetworkStats{};
  if (c.rate > 0) {
    // Packets waiting in the buffer and samples already decoded are added, in 64 bits so that the
    // multiplication by 1000 cannot overflow. At 8000 Hz, 800 waiting and 80 decoded samples give
    // 110 ms.
    const int64_t held = static_cast<int64_t>(JitterEqPacketBuffer_BufferedSamples(c.buffer)) +
                         DecodedButUnplayed(s);
    stats->bufferSizeMs = static_cast<uint16_t>(held * 1000 / c.rate);
  }
  if (c.rate > 0 && c.rate <= 32767) {
    // Until a packet length has been measured from arrivals, the buffer's own value is used.
    const int packetLength =
        arrival.packetLength > 0 ? arrival.packetLength : c.buffer.packetLength;
    const int packetMs = packetLength / (c.rate / 1000);
    // The target level counts packets with 8 fractional bits, which the shift drops. A level of
    // 640, or 2.5 packets, counts as 2, so 20 ms packets give 40 ms before the extra delay is
    // added.
    int preferred = (arrival.targetLevel >> 8) * packetMs;
    if (arrival.extraDelayMs > 0) preferred += arrival.extraDelayMs;
    stats->preferredBufferSizeMs = static_cast<uint16_t>(preferred);
  }
  stats->peaksFound = static_cast<uint16_t>(arrival.peakFound ? 1 : 0);
  const uint32_t window = c.outputWindow;
  stats->lossRate = RateQ14(c.lostTimestamps, window);
  // Discards are counted in packets, whereas the window is in samples, so the packet length
  // converts them.
  const int64_t discarded = static_cast<int64_t>(c.buffer.discardedCount) * c.buffer.packetLength;
  stats->discardRate = RateQ14(static_cast<uint32_t>(discarded > 0 ? discarded : 0), window);
  stats->expandRate = RateQ14(static_cast<uint32_t>(s.statExpanded), window);
  stats->preemptiveRate = RateQ14(static_cast<uint32_t>(s.statPreemptive), window);
  stats->accelerateRate = RateQ14(static_cast<uint32_t>(s.statAccelerated), window);
  stats->driftPpm = TessaroJitterEQ_AverageIAT(&arrival);

  // The counters and the window are cleared together, so the next rates again cover one common
  // interval, starting now. Two readers of the same instance would take counts from each other.
  c.lostTimestamps = 0;
  c.buffer.discardedCount = 0;
  c.outputWindow = 0;
  s.statExpanded = s.statPreemptive = s.statAccelerated = 0;
  return 0;
}

// Writes at most `maximum` entries and returns the number written; a negative maximum gives 0. The
// list is then emptied as a whole: with 5 stored and a maximum of 3, the other 2 are dropped.
int TessaroJitterEQ_GetRawFrameWaitingTimes(JitterEqInstance* instance, int maximum,
                                            int32_t* waitingTimesMs) {
  if (instance == nullptr || waitingTimesMs == nullptr) return -1;
  JitterEqControlState& c = instance->control;
  int count = c.waitingTimeCount;
  if (count > maximum) count = maximum;
  if (count < 0) count = 0;
  // Times are stored in units of 10 ms, so a stored 3 is reported as 30.
  for (int i = 0; i < count; ++i) waitingTimesMs[i] = c.waitingTimes[i] * kWaitingTimeUnitMs;
  c.waitingTimeCount = 0;
  c.next_waiting_time_index = 0;
  return count;
}

int TessaroJitterEQ_setVADinstance(JitterEqInstance* instance, void* vad,
                                   JitterEqVadInitFunction init, JitterEqVadSetModeFunction setMode,
                                   JitterEqVadProcessFunction process) {
  if (instance == nullptr) return -1;
  JitterEqVadHook& hook = instance->signal.vad;
  hook.instance = vad;
  hook.init = init;
  hook.setMode = setMode;
  hook.process = process;
  // The fields are filled in first because this call works on the hook in the state. If it fails,
  // the hook stays as set.
  if (JitterEqSignal_VadInit(instance->signal) != 0) return Fail(instance, JITTEREQ_INTERNAL_FAULT);
  return 0;
}

int TessaroJitterEQ_SetVADmode(JitterEqInstance* instance, int mode) {
  if (instance == nullptr) return -1;
  JitterEqVadHook& hook = instance->signal.vad;
  // The mode is kept even when no detector is attached. It is passed on at once only if both a
  // detector and its setter exist, and a nonzero answer counts as failure.
  hook.mode = mode;
  if (hook.instance != nullptr && hook.setMode != nullptr &&
      hook.setMode(hook.instance, mode) != 0) {
    return Fail(instance, JITTEREQ_INTERNAL_FAULT);
  }
  return 0;
}

}  // namespace tessaromedia
