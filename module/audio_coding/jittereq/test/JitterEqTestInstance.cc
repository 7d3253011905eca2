/*
 * Builds a working jitter buffer in memory the object owns and forwards packets and output
 * requests to it. The constructor's order matters: the instance is assigned and initialised first
 * because the recommended buffer size is asked of it, and only then can the packet buffer be
 * allocated and handed over. An error from one of the checked steps aborts the process.
 */
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"

#include <cstdlib>

namespace testbed {

using namespace tessaromedia;

JitterEqTestInstance::JitterEqTestInstance(uint16_t rate, std::vector<int32_t> kinds,
                                           int networkType) {
  int size = 0;
  TessaroJitterEQ_AssignSize(&size);
  // Whole 64-bit words keep the block 8-byte aligned, and the extra word covers the remainder: 100
  // bytes take 13 words, 104 bytes.
  instanceMemory_ = std::make_unique<uint64_t[]>(static_cast<size_t>(size) / 8 + 1);
  if (TessaroJitterEQ_Assign(&instance_, instanceMemory_.get()) != 0 ||
      TessaroJitterEQ_Init(instance_, rate) != 0) {
    std::abort();
  }
  int slots = 0;
  int bytes = 0;
  if (TessaroJitterEQ_GetRecommendedBufferSize(instance_, kinds.data(),
                                               static_cast<int>(kinds.size()), networkType, &slots,
                                               &bytes) != 0) {
    std::abort();
  }
  bufferMemory_ = std::make_unique<uint64_t[]>(static_cast<size_t>(bytes) / 8 + 1);
  if (TessaroJitterEQ_AssignBuffer(instance_, slots, bufferMemory_.get(), bytes) != 0) {
    std::abort();
  }
}

int JitterEqTestInstance::Add(const JitterEqCodecDef& def) {
  return TessaroJitterEQ_CodecDB_Add(instance_, &def);
}

int JitterEqTestInstance::Insert(uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                                 uint32_t ssrc, const std::vector<uint8_t>& payload,
                                 uint32_t arrivalTime) {
  const JitterEqRtpInfo info{payloadType, sequenceNumber, timestamp, ssrc};
  // An empty vector's data() may be null, so an empty payload passes a valid address with length
  // 0.
  static const uint8_t kNothing = 0;
  return TessaroJitterEQ_RecInRTPStruct(instance_, &info,
                                        payload.empty() ? &kNothing : payload.data(),
                                        static_cast<int16_t>(payload.size()), arrivalTime);
}

int JitterEqTestInstance::RecOut(std::vector<int16_t>& block) {
  int16_t samples[320];
  int16_t length = 0;
  const int result = TessaroJitterEQ_RecOut(instance_, samples, &length);
  // The length starts at 0, so a call that does not set it yields an empty block.
  block.assign(samples, samples + length);
  return result;
}

}  // namespace testbed
