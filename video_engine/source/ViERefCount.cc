/*
 * Counts the holders of an interface and implements the release call built on that count. Changes
 * are made under the object's own lock and stop at 0, while tracing and storing the last error
 * happen after it is released.
 */
#include "video_engine/source/ViERefCount.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViESharedData.h"

namespace tessaromedia {

ViERefCount::ViERefCount() : crit_(CriticalSectionWrapper::CreateCriticalSection()) {}

ViERefCount::~ViERefCount() = default;

ViERefCount& ViERefCount::operator++(int) {
  // Although written as a postfix operator, it returns the object itself after the change, not a
  // copy of the old value.
  CriticalSectionScoped lock(crit_.get());
  ++count_;
  return *this;
}

ViERefCount& ViERefCount::operator--(int) {
  CriticalSectionScoped lock(crit_.get());
  if (count_ > 0) --count_;
  return *this;
}

int ViERefCount::GetCount() const { return count_; }

int ViERefCount::ReleaseReference(ViESharedData& shared, const ReleaseTexts& texts,
                                  bool setsLastError) {
  Trace::Add(kLevelApiCall, kModuleVideo, shared.instance_id(), "%s", texts.called);
  bool released = false;
  int count = 0;
  {
    CriticalSectionScoped lock(crit_.get());
    // A count that went below 0 would let a later holder's GetInterface reach 0 while it still
    // holds the interface, and Delete would destroy the engine under it.
    if (count_ > 0) {
      --count_;
      released = true;
    }
    // Copied under the lock, so the traced and returned number is this call's own result: 2 gives
    // 1, and 1 gives 0.
    count = count_;
  }
  if (!released) {
    Trace::Add(kLevelWarning, kModuleVideo, shared.instance_id(), "%s", texts.tooMany);
    if (setsLastError) shared.SetLastError(kViEAPIDoesNotExist);
    return -1;
  }
  // Here the text is itself the format string and must take exactly one int.
  Trace::Add(kLevelInfo, kModuleVideo, shared.instance_id(), texts.count, count);
  return count;
}

}  // namespace tessaromedia
