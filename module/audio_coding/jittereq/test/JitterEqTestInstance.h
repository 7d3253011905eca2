#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

// One jitter-buffer instance with its memory, set up as its owner does (Assign, Init, buffer of
// the recommended size), for tests, the fuzz target and the benchmark. Not thread-safe.
namespace testbed {

class JitterEqTestInstance {
 public:
  // Kinds sized for; network type 3 as the glue uses.
  explicit JitterEqTestInstance(uint16_t rate = 8000, std::vector<int32_t> kinds = {1, 5, 21, 41},
                                int networkType = 3);

  tessaromedia::JitterEqInstance* get() { return instance_; }
  int Add(const tessaromedia::JitterEqCodecDef& def);
  // RecInRTPStruct with the fields given.
  int Insert(uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp, uint32_t ssrc,
             const std::vector<uint8_t>& payload, uint32_t arrivalTime = 0);
  // One output block; the result of RecOut. `block` holds the samples produced.
  int RecOut(std::vector<int16_t>& block);
  int ErrorCode() const { return tessaromedia::TessaroJitterEQ_GetErrorCode(instance_); }

  JitterEqTestInstance(const JitterEqTestInstance&) = delete;
  JitterEqTestInstance& operator=(const JitterEqTestInstance&) = delete;

 private:
  std::unique_ptr<uint64_t[]> instanceMemory_;
  std::unique_ptr<uint64_t[]> bufferMemory_;
  tessaromedia::JitterEqInstance* instance_ = nullptr;
};

}  // namespace testbed
