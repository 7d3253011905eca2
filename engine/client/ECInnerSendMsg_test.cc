/*
 * Checks that a record gives back what was set, that a newer completion replaces the older one,
 * and that a completion's captures are destroyed on the main thread wherever the record dies. The
 * release test compares thread ids noted by a capture's destructor and pumps the main run loop
 * itself, because a hand-off from another thread is only queued.
 */
#include "engine/client/ECInnerSendMsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/client/ECMessageBody.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace std::chrono_literals;

// Notes the thread on which the last copy of a completion's capture goes.
struct Capture {
  explicit Capture(std::atomic<std::thread::id>& released) : released(released) {}
  ~Capture() { released = std::this_thread::get_id(); }
  std::atomic<std::thread::id>& released;
};

TEST(ECInnerSendMsg, KeepsTheRecordingAndItsCompletions) {
  auto body = std::make_shared<ECVoiceMessageBody>("/tmp/voice.amr", "voice");
  ECInnerSendMsg record;
  record.setData(body);
  int ended = 0;
  record.setIDCompletionBlock([&](const ECError&, const std::shared_ptr<ECVoiceMessageBody>& done) {
    // The replaced completion would add 1 or 100, so the expected total of 10 shows that it never
    // ran.
    ended += done == body ? 1 : 100;
  });
  record.setIDCompletionBlock(
      [&](const ECError&, const std::shared_ptr<ECVoiceMessageBody>&) { ended += 10; });
  EXPECT_EQ(std::any_cast<std::shared_ptr<ECVoiceMessageBody>>(record.data()), body);
  record.getIDCompletionBlock()(ECError::errorWithCode(200), body);
  EXPECT_EQ(ended, 10) << "the second completion replaced the first";
  EXPECT_FALSE(record.getErrorBlock());
}

// A record that dies on another thread lets its completions go on the main thread; one that
// dies there, at once.
TEST(ECInnerSendMsg, CompletionsOfADyingRecordGoOnTheMainThread) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<std::thread::id> idReleased{};
  std::atomic<std::thread::id> errorReleased{};
  std::thread::id worker;
  {
    auto record = std::make_unique<ECInnerSendMsg>();
    auto recording = std::make_shared<Capture>(idReleased);
    auto playback = std::make_shared<Capture>(errorReleased);
    record->setIDCompletionBlock(
        [recording](const ECError&, const std::shared_ptr<ECVoiceMessageBody>&) {});
    record->setErrorBlock([playback](const ECError&) {});
    // From here the lambdas hold the last references, so the captures end with the completions and
    // not with these locals.
    recording.reset();
    playback.reset();
    std::thread dying([&] {
      worker = std::this_thread::get_id();
      record.reset();
    });
    dying.join();
  }
  // A default id means that no capture has gone yet: the main loop has not been pumped since the
  // worker posted.
  EXPECT_EQ(idReleased.load(), std::thread::id()) << "released on the dying thread";
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return idReleased.load() != std::thread::id(); }, 10s));
  EXPECT_EQ(idReleased.load(), mainThread);
  EXPECT_EQ(errorReleased.load(), mainThread);
  EXPECT_NE(worker, mainThread);

  std::atomic<std::thread::id> here{};
  {
    ECInnerSendMsg record;
    auto capture = std::make_shared<Capture>(here);
    record.setErrorBlock([capture](const ECError&) {});
  }
  // No pumping is needed: on the main thread the block runs inside the record's destructor.
  EXPECT_EQ(here.load(), mainThread);
}

}  // namespace
