/*
 * Keeps the waiting tones in three parallel arrays whose index 0 is the oldest event, with
 * pendingCount_ telling how many entries are in use. AddDtmf writes just behind the last used
 * entry; NextDtmf takes index 0 and closes the gap. The count is atomic, so PendingDtmf can poll
 * it without taking the lock.
 */
#include "voice_engine/main/source/DtmfInbandQueue.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

DtmfInbandQueue::DtmfInbandQueue(int32_t id)
    : id_(id), critSect_(CriticalSectionWrapper::CreateCriticalSection()) {}

DtmfInbandQueue::~DtmfInbandQueue() = default;

int32_t DtmfInbandQueue::AddDtmf(uint8_t key, uint16_t len, uint8_t level) {
  CriticalSectionScoped lock(*critSect_);
  const uint8_t count = pendingCount_;
  if (count >= kDtmfInbandMax) {
    Trace::Add(kLevelWarning, kModuleVoice, VoEId(id_, -1),
               "DtmfInbandQueue::AddDtmf() unable to add Dtmf tone");
    return -1;
  }
  keys_[count] = key;
  lengths_[count] = len;
  levels_[count] = level;
  pendingCount_ = count + 1;
  return 0;
}

int8_t DtmfInbandQueue::NextDtmf(uint16_t* len, uint8_t* level) {
  CriticalSectionScoped lock(*critSect_);
  const uint8_t count = pendingCount_;
  if (count == 0) return -1;
  const int8_t nextDtmf = static_cast<int8_t>(keys_[0]);
  *len = lengths_[0];
  *level = levels_[0];
  // With three events waiting, entries 1 and 2 move to 0 and 1 and the count drops to 2; entry 2
  // keeps its old values until a later AddDtmf overwrites them.
  for (int i = 1; i < count; ++i) {
    keys_[i - 1] = keys_[i];
    lengths_[i - 1] = lengths_[i];
    levels_[i - 1] = levels_[i];
  }
  pendingCount_ = count - 1;
  return nextDtmf;
}

bool DtmfInbandQueue::PendingDtmf() const { return pendingCount_ > 0; }

void DtmfInbandQueue::ResetDtmf() { pendingCount_ = 0; }

}  // namespace tessaromedia
