#pragma once

namespace tessaromedia {

// A recursive lock: the thread that holds it may Enter again and must Leave as many times.
// Any thread. Made by CreateCriticalSection; the caller owns it and deletes it through this
// interface.
class CriticalSectionWrapper {
 public:
  // A new critical section, or null when the system refuses to make the mutex.
  static CriticalSectionWrapper* CreateCriticalSection();

  virtual ~CriticalSectionWrapper() = default;

  // Blocks until the section is held; re-entry by the holder returns at once.
  virtual void Enter() = 0;
  // Releases one Enter.
  virtual void Leave() = 0;
};

}  // namespace tessaromedia
