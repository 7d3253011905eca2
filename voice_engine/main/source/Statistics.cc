/*
 * Keeps one engine's latest error code and its initialised flag behind a single lock, and traces
 * under the engine's id with no channel. A code is stored and traced under the same lock, so the
 * traces come out in the order the codes were stored. Reading the code leaves it in place.
 */
#include "voice_engine/main/source/Statistics.h"

#include <cstdio>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia::voe {

namespace {
// Counts the terminator, so snprintf cuts a longer text to 255 characters, and the error number at
// its end is lost first.
constexpr size_t kTraceTextSize = 256;
}  // namespace

Statistics::Statistics(uint32_t instanceId)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()), instanceId_(instanceId) {}

Statistics::~Statistics() = default;

int32_t Statistics::SetInitialized() {
  CriticalSectionScoped lock(*critSect_);
  initialized_ = true;
  return 0;
}

int32_t Statistics::SetUnInitialized() {
  CriticalSectionScoped lock(*critSect_);
  initialized_ = false;
  return 0;
}

bool Statistics::Initialized() const {
  CriticalSectionScoped lock(*critSect_);
  return initialized_;
}

int32_t Statistics::SetLastError(int32_t error) const {
  CriticalSectionScoped lock(*critSect_);
  lastError_ = error;
  return 0;
}

int32_t Statistics::SetLastError(int32_t error, TraceLevel level) const {
  CriticalSectionScoped lock(*critSect_);
  lastError_ = error;
  Trace::Add(level, kModuleVoice, VoEId(instanceId_, -1), "error code is set to %d", lastError_);
  return 0;
}

int32_t Statistics::SetLastError(int32_t error, TraceLevel level, const char* msg) const {
  CriticalSectionScoped lock(*critSect_);
  char traceMessage[kTraceTextSize];
  // The text is formatted before the call returns, so a caller may pass a temporary string.
  snprintf(traceMessage, sizeof(traceMessage), "%s (error=%d)", msg, error);
  lastError_ = error;
  Trace::Add(level, kModuleVoice, VoEId(instanceId_, -1), "%s", traceMessage);
  return 0;
}

int32_t Statistics::LastError() const {
  CriticalSectionScoped lock(*critSect_);
  Trace::Add(kLevelStateInfo, kModuleVoice, VoEId(instanceId_, -1), "LastError() => %d",
             lastError_);
  return lastError_;
}

}  // namespace tessaromedia::voe
