#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>

namespace tessaromedia {

class CriticalSectionWrapper;

// The process-wide registry of the SSRCs the RTP senders of all channels use: it hands out random
// SSRCs that no other sender holds and records those set from outside. Every sender takes one
// reference (GetSSRCDatabase) and gives it back (ReturnSSRCDatabase); the last one deletes the
// registry, and a later one starts an empty one. Any thread.
class SSRCDatabase {
 public:
  // Draws 32 random bits.
  using RandomSource = std::function<uint32_t()>;

  static SSRCDatabase* GetSSRCDatabase();
  static void ReturnSSRCDatabase();

  // A random SSRC, neither 0 nor 0xFFFFFFFF nor one in use, recorded as in use.
  uint32_t CreateSSRC();
  // 0; the SSRC is in use (again).
  int32_t RegisterSSRC(uint32_t ssrc);
  // 0; the SSRC is free.
  int32_t ReturnSSRC(uint32_t ssrc);

  // Replaces the random source, which by default is the system's (tests hand in a seeded one).
  void SetRandomSource(RandomSource source);

  virtual ~SSRCDatabase();

  SSRCDatabase(const SSRCDatabase&) = delete;
  SSRCDatabase& operator=(const SSRCDatabase&) = delete;

 protected:
  SSRCDatabase();

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  std::set<uint32_t> ssrcMap_;  // Guarded by critSect_.
  // Its own generator, never the process-wide rand, whose seed other users share.
  std::random_device systemRandom_;  // Guarded by critSect_.
  RandomSource random_;              // Guarded by critSect_.
};

}  // namespace tessaromedia
