/*
 * Builds a lock that its holder may take again: each Enter needs its own Leave, and other threads
 * get in after the last one.
 */
#include "system_wrappers/source/CriticalSectionPosix.h"

#include <memory>

namespace tessaromedia {

CriticalSectionWrapper* CriticalSectionWrapper::CreateCriticalSection() {
  return CriticalSectionPosix::Create();
}

CriticalSectionPosix* CriticalSectionPosix::Create() {
  std::unique_ptr<CriticalSectionPosix> section(new CriticalSectionPosix());
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return nullptr;
  // The && skips pthread_mutex_init when the type is refused, so ready_ is true only for a mutex
  // that the destructor has to destroy.
  section->ready_ = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(&section->mutex_, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return section->ready_ ? section.release() : nullptr;
}

CriticalSectionPosix::~CriticalSectionPosix() {
  if (ready_) pthread_mutex_destroy(&mutex_);
}

void CriticalSectionPosix::Enter() { pthread_mutex_lock(&mutex_); }

void CriticalSectionPosix::Leave() { pthread_mutex_unlock(&mutex_); }

}  // namespace tessaromedia
