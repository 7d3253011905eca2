/*
 * Keeps one reference-counted registry for the process and, inside it, the set of SSRCs in use.
 * InstanceLock covers the count and the pointer, while the registry's own critical section covers
 * its set and random source. The ReturnSSRCDatabase that brings the count to zero deletes the
 * registry, so a pointer must not be used after its reference is given back.
 */
#include "module/rtp_rtcp/source/SSRCDatabase.h"

#include <mutex>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kNoSsrc = 0;
constexpr uint32_t kAllBitsSsrc = 0xFFFFFFFF;

std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}

int referenceCount = 0;            // Guarded by InstanceLock().
SSRCDatabase* instance = nullptr;  // Guarded by InstanceLock().

// Only this file may make the registry.
class SSRCDatabaseInstance final : public SSRCDatabase {};

}  // namespace

SSRCDatabase* SSRCDatabase::GetSSRCDatabase() {
  std::lock_guard<std::mutex> hold(InstanceLock());
  if (referenceCount++ == 0) instance = new SSRCDatabaseInstance();
  return instance;
}

void SSRCDatabase::ReturnSSRCDatabase() {
  // Declared outside the locked block, so the registry is destroyed after InstanceLock is
  // released.
  std::unique_ptr<SSRCDatabase> doomed;
  {
    std::lock_guard<std::mutex> hold(InstanceLock());
    // A return without a matching get leaves the count at 0 instead of making it negative.
    if (referenceCount == 0 || --referenceCount > 0) return;
    doomed.reset(instance);
    instance = nullptr;
  }
}

SSRCDatabase::SSRCDatabase() : critSect_(CriticalSectionWrapper::CreateCriticalSection()) {
  random_ = [this] { return static_cast<uint32_t>(systemRandom_()); };
  Trace::Add(kLevelMemory, kModuleRtpRtcp, -1, "%s created", "SSRCDatabase");
}

SSRCDatabase::~SSRCDatabase() {
  ssrcMap_.clear();
  Trace::Add(kLevelMemory, kModuleRtpRtcp, -1, "%s deleted", "~SSRCDatabase");
}

uint32_t SSRCDatabase::CreateSSRC() {
  CriticalSectionScoped hold(critSect_.get());
  uint32_t ssrc = kNoSsrc;
  // Runs until a value is accepted, so a replaced source must eventually give a usable one.
  do {
    ssrc = random_();
  } while (ssrc == kNoSsrc || ssrc == kAllBitsSsrc || ssrcMap_.count(ssrc) != 0);
  ssrcMap_.insert(ssrc);
  return ssrc;
}

int32_t SSRCDatabase::RegisterSSRC(uint32_t ssrc) {
  CriticalSectionScoped hold(critSect_.get());
  // The set holds a value once, so an SSRC registered twice is free after one ReturnSSRC.
  ssrcMap_.insert(ssrc);
  return 0;
}

int32_t SSRCDatabase::ReturnSSRC(uint32_t ssrc) {
  CriticalSectionScoped hold(critSect_.get());
  ssrcMap_.erase(ssrc);
  return 0;
}

void SSRCDatabase::SetRandomSource(RandomSource source) {
  CriticalSectionScoped hold(critSect_.get());
  random_ = std::move(source);
}

}  // namespace tessaromedia
