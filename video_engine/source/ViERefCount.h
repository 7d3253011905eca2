#pragma once

#include <memory>

namespace tessaromedia {

class CriticalSectionWrapper;
class ViESharedData;

// The reference count of one sub-interface of the video engine. Changes take the count's own
// lock; GetCount reads without it. Any thread.
class ViERefCount {
 public:
  // The texts of one interface's Release lines.
  struct ReleaseTexts {
    const char* called;
    const char* tooMany;
    const char* count;
  };

  ViERefCount();
  ~ViERefCount();

  ViERefCount& operator++(int);
  // Never takes the count below 0.
  ViERefCount& operator--(int);
  int GetCount() const;

  // The Release of a sub-interface: -1 when the count is 0 already (with 12004 stored unless
  // `setsLastError` is false), else the count after giving one back.
  int ReleaseReference(ViESharedData& shared, const ReleaseTexts& texts, bool setsLastError = true);

  ViERefCount(const ViERefCount&) = delete;
  ViERefCount& operator=(const ViERefCount&) = delete;

 private:
  int count_ = 0;  // Guarded by crit_.
  std::unique_ptr<CriticalSectionWrapper> crit_;
};

}  // namespace tessaromedia
