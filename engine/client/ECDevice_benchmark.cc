// The road of an answer: from a core thread through the parse queue to its completion on the
// main thread. Budget: the road costs at most twice the bare hand-off it is built on (the same
// blocks through a bare serial queue and the main run loop), that is a ratio of at least 0.5.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/client/ECDevice.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECShareData.h"
#include "engine/client/testing/FakeCore.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace {

constexpr unsigned int kAnswers = 2000;
constexpr auto kGuard = std::chrono::seconds(60);

using Clock = std::chrono::steady_clock;

double perSecond(unsigned int count, Clock::duration spent) {
  return count / std::chrono::duration<double>(spent).count();
}

// Sends kAnswers profile updates, then times their answers (a reason and a version each) from
// the fake core's thread to the completions on this (the main) thread.
Clock::duration throughTheDevice(ECDevice& device, FakeCore& core, unsigned int* next) {
  unsigned int done = 0;
  const unsigned int first = *next;
  auto profile = std::make_shared<ECPersonInfo>();
  // Moved in: GCC 12 reads an inlined short literal assignment here as copies that may overlap
  // (-Wrestrict), which they cannot.
  profile->nickName = std::string(1, 'n');
  for (unsigned int i = 0; i < kAnswers; ++i) {
    device.setPersonInfo(profile,
                         [&done](const ECError&, const std::shared_ptr<ECPersonInfo>&) { ++done; });
  }
  *next += kAnswers;
  const Clock::time_point start = Clock::now();
  core.fire([first](const ClientCallbackInterface& table) {
    for (unsigned int clientNo = first; clientNo < first + kAnswers; ++clientNo) {
      table.onSetPersonInfo(clientNo, 200, clientNo);
    }
  });
  platform::RunLoop::main().runUntil([&] { return done == kAnswers; }, kGuard);
  return Clock::now() - start;
}

// The same hand-offs without the client library: a thread queues each answer to a serial queue,
// which posts a block to the main run loop.
Clock::duration throughABareQueue(platform::DispatchQueue& queue) {
  std::atomic<unsigned int> done{0};
  const Clock::time_point start = Clock::now();
  std::thread core([&] {
    for (unsigned int i = 0; i < kAnswers; ++i) {
      queue.async([&done, i] {
        platform::RunLoop::main().post([&done, i] {
          benchmark::DoNotOptimize(i);
          ++done;
        });
      });
    }
  });
  platform::RunLoop::main().runUntil([&] { return done.load() == kAnswers; }, kGuard);
  core.join();
  return Clock::now() - start;
}

void AnswerRoad(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  ECShareData::sharedInstance().resetForTest();
  FakeCore core;
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  std::shared_ptr<platform::DispatchQueue> bare = platform::DispatchQueue::createSerial("bare");
  unsigned int next = 1;
  Clock::duration road{}, plain{};
  for (auto _ : state) {
    road += throughTheDevice(*device, core, &next);
    plain += throughABareQueue(*bare);
  }
  const unsigned int total = kAnswers * static_cast<unsigned int>(state.iterations());
  state.counters["answers_per_s"] = perSecond(total, road);
  state.counters["bare_per_s"] = perSecond(total, plain);
  state.counters["ratio"] = perSecond(total, road) / perSecond(total, plain);
  state.SetItemsProcessed(total);
  device.reset();
  ECDevice::releaseSharedInstanceForTest();
  ECShareData::sharedInstance().resetForTest();
}
BENCHMARK(AnswerRoad)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
