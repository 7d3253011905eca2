#include "testing/media/DrivenAudioDevice.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "module/audio_device/main/source/AudioTransport.h"

namespace testbed {
namespace {

using namespace std::chrono_literals;

// Plays silence and notes the scheduling policy of the thread that asks for it. The block
// numbered `slowBlock` (from 1) takes 50 ms, as a cycle that a busy machine holds back.
class PolicyTransport : public tessaromedia::AudioTransport {
 public:
  explicit PolicyTransport(int slowBlock) : slowBlock_(slowBlock) {}
  int32_t RecordedDataIsAvailable(const void*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t,
                                  int32_t, uint32_t, uint32_t&) override {
    return 0;
  }
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t, uint32_t, void*,
                           uint32_t& nSamplesOut) override {
    int policy = -1;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    policy_ = policy;
    if (++blocks_ == slowBlock_) std::this_thread::sleep_for(50ms);
    nSamplesOut = nSamples;
    return 0;
  }
  int policy() const { return policy_; }

 private:
  const int slowBlock_;
  std::atomic<int> policy_{-1};
  std::atomic<int> blocks_{0};
};

// Whether this process may run a thread at real-time priority (root, CAP_SYS_NICE or a
// non-zero RLIMIT_RTPRIO).
bool RealTimePermitted() {
  bool permitted = false;
  std::thread probe([&permitted] {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_RR);
    permitted = pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
  });
  probe.join();
  return permitted;
}

// As a sound card's I/O thread: real-time where the process may, else at the priority it
// inherits; and a tick held back is kept as how far the audio fell behind.
TEST(DrivenAudioDevice, PacedTicksRunAtRealTimePriorityWherePermittedAndKeepHowLateTheyRan) {
  DrivenAudioDevice device;
  PolicyTransport transport(/*slowBlock=*/3);
  ASSERT_EQ(device.Init(), 0);
  ASSERT_EQ(device.RegisterAudioCallback(&transport), 0);
  ASSERT_EQ(device.InitPlayout(), 0);
  ASSERT_EQ(device.StartPlayout(), 0);
  EXPECT_EQ(device.LongestLateTick(), 0us);
  device.StartPacing();
  ASSERT_TRUE(device.WaitForPlayedBlocks(6, 10s));
  device.StopPacing();
  EXPECT_EQ(transport.policy(), RealTimePermitted() ? SCHED_RR : SCHED_OTHER);
  // The tick after the slow one was due 10 ms after it began, and began 50 ms after.
  EXPECT_GE(device.LongestLateTick(), 40ms);
  ASSERT_EQ(device.RegisterAudioCallback(nullptr), 0);
}

}  // namespace
}  // namespace testbed
