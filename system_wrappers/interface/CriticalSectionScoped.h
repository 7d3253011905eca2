#pragma once

#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

// Holds a critical section for a scope: enters it on construction and leaves it once at the end.
class CriticalSectionScoped {
 public:
  explicit CriticalSectionScoped(CriticalSectionWrapper* critsec) : critsec_(critsec) {
    critsec_->Enter();
  }
  explicit CriticalSectionScoped(CriticalSectionWrapper& critsec)
      : CriticalSectionScoped(&critsec) {}
  ~CriticalSectionScoped() {
    if (critsec_ != nullptr) {
      critsec_->Leave();
      critsec_ = nullptr;
    }
  }

  CriticalSectionScoped(const CriticalSectionScoped&) = delete;
  CriticalSectionScoped& operator=(const CriticalSectionScoped&) = delete;

 private:
  CriticalSectionWrapper* critsec_;  // null once left
};

}  // namespace tessaromedia
