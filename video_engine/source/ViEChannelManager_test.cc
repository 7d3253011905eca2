/*
 * Tests the channel manager through a real engine: id allocation, lookups during a slow creation,
 * and the order in which objects are destroyed. Destruction order is read from recorded trace
 * lines, so those tests depend on the exact trace texts and first wait for the last line
 * DeleteChannel writes. The creation test parks the process thread in a module of its own to make
 * another creation wait.
 */
#include "video_engine/source/ViEChannelManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/module.h"
#include "module/utility/source/ProcessThread.h"

#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// Reduces the recorded trace to the destruction messages of interest, kept in recorded order, so a
// whole teardown can be compared with one expected list.
std::vector<std::string> ChannelManagerDeletionLines(const RecordingTraceCallback& traces) {
  std::vector<std::string> found;
  for (const RecordingTraceCallback::Line& line : traces.Lines()) {
    for (const char* text :
         {"ViEChannel Destructor", "ViEEncoder Destructor", "ChannelGroup deleted for channel",
          "ViEEncoder deleted for channel"}) {
      if (line.text.find(text) != std::string::npos) found.push_back(text);
    }
  }
  return found;
}

TEST(ViEChannelManager, IdsAreTheLowestFreeAndTheThirtyThirdIsRefused) {
  vietest::TraceLines traces;
  vietest::Engine engine;
  ViEChannelManager& channels = engine.manager();
  std::vector<int> ids;
  for (int i = 0; i < kViEMaxNumberOfChannels; ++i) {
    int id = -1;
    ASSERT_EQ(channels.CreateChannel(&id), 0);
    ids.push_back(id);
  }
  EXPECT_EQ(ids.front(), 0);
  EXPECT_EQ(ids.back(), 31);
  // Starts at -1 and must still be -1 afterwards, showing that a refused creation leaves the
  // output alone.
  int refused = -1;
  EXPECT_EQ(channels.CreateChannel(&refused), -1);
  EXPECT_EQ(refused, -1);
  EXPECT_TRUE(traces.WaitForEnding("Max number of channels reached: 32"));
  // The second delete of the same id must fail, and the freed 5 must then be the next id handed
  // out, as every other one is taken.
  EXPECT_EQ(channels.DeleteChannel(5), 0);
  EXPECT_EQ(channels.DeleteChannel(5), -1);
  int reused = -1;
  ASSERT_EQ(channels.CreateChannel(&reused), 0);
  EXPECT_EQ(reused, 5);
  // Id 40 was never handed out, so no group contains it.
  EXPECT_FALSE(channels.SetRembStatus(40, true, true));
  EXPECT_EQ(channels.ConnectVoiceChannel(0, 0), -1);
  EXPECT_TRUE(traces.WaitForEnding("No VoE set"));
}

// A module whose round waits until it is let go, holding the process thread's round.
class ChannelManagerHeldRound : public Module {
 public:
  // Asks for an immediate round until released, then for one in 1000 ms, which leaves the test
  // time to deregister the module.
  int32_t TimeUntilNextProcess() override { return released_ ? 1000 : 0; }
  int32_t Process() override {
    // A promise accepts a value only once, so this module is meant for a single round.
    entered_.set_value();
    released_future_.wait();
    released_ = true;
    return 0;
  }
  void Release() { released_promise_.set_value(); }
  std::future<void> Entered() { return entered_.get_future(); }

 private:
  std::promise<void> entered_;
  std::promise<void> released_promise_;
  std::shared_future<void> released_future_ = released_promise_.get_future().share();
  std::atomic<bool> released_{false};
};

// A channel being made waits for the process thread's round to register its modules; meanwhile
// the other channels stay reachable (a picture's callbacks look them up from within that round's
// wait on a decoder).
TEST(ViEChannelManager, ChannelsStayReachableWhileANewOneWaitsForTheProcessThread) {
  vietest::Engine engine;
  ViEChannelManager& channels = engine.manager();
  int first = -1;
  ASSERT_EQ(channels.CreateChannel(&first), 0);
  ProcessThread* process = engine.shared().module_process_thread();
  ASSERT_NE(process, nullptr);
  ChannelManagerHeldRound round;
  // Fetched before registering, so the test can wait until the round has really begun.
  std::future<void> entered = round.Entered();
  ASSERT_EQ(process->RegisterModule(&round), 0);
  ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  int second = -1;
  std::thread making([&] { EXPECT_EQ(channels.CreateChannel(&second), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it reach the process thread
  // The lookup runs on its own thread so that, if it blocks, the test sees a timeout after three
  // seconds instead of hanging.
  std::future<bool> reached = std::async(std::launch::async, [&] {
    return channels.SetRembStatus(first, true, true);
  });
  const bool unblocked = reached.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  // The round is released and the creating thread joined before the results are checked, so a
  // failed expectation leaves no thread stuck.
  round.Release();
  making.join();
  EXPECT_TRUE(unblocked) << "a lookup waited for the channel being made";
  EXPECT_TRUE(reached.get());
  EXPECT_EQ(second, 1);
  // The module lives on this stack frame, so it has to be deregistered before the test returns.
  EXPECT_EQ(process->DeRegisterModule(&round), 0);
}

TEST(ViEChannelManager, SharedEncoderGoesWithItsLastChannelThenTheGroup) {
  vietest::TraceLines traces;
  vietest::Engine engine;
  ViEChannelManager& channels = engine.manager();
  int original = -1;
  ASSERT_EQ(channels.CreateChannel(&original), 0);
  int missing = -1;
  // No channel 9 exists, so there is no group to join.
  EXPECT_EQ(channels.CreateChannel(&missing, 9, false), -1);
  int receive_only = -1;
  ASSERT_EQ(channels.CreateChannel(&receive_only, original, false), 0);
  EXPECT_EQ(receive_only, 1);  // the failed creation took no id
  {
    ViEChannelManagerScoped cs(channels);
    // A channel created with `sender` false must report the very same encoder object as its
    // original.
    EXPECT_EQ(cs.Encoder(receive_only), cs.Encoder(original));
    EXPECT_TRUE(cs.ChannelUsingViEEncoder(original));
  }
  ASSERT_EQ(channels.DeleteChannel(receive_only), 0);
  ASSERT_TRUE(traces.WaitForEnding("DeleteChannel Channel 1 deleted"));
  // Only the channel itself goes: the encoder and the group are still used by channel 0.
  EXPECT_EQ(ChannelManagerDeletionLines(traces.callback()),
            std::vector<std::string>{"ViEChannel Destructor"});

  ASSERT_EQ(channels.DeleteChannel(original), 0);
  ASSERT_TRUE(traces.WaitForEnding("DeleteChannel Channel 0 deleted"));
  // The trace is cumulative, so the first entry belongs to the receive-only channel deleted
  // earlier. The remaining four are the original channel, its encoder and finally the group.
  const std::vector<std::string> expected = {
      "ViEChannel Destructor", "ViEChannel Destructor", "ViEEncoder deleted for channel",
      "ViEEncoder Destructor", "ChannelGroup deleted for channel"};
  EXPECT_EQ(ChannelManagerDeletionLines(traces.callback()), expected);
}

TEST(ViEChannelManager, DestructionDeletesRemainingChannelsInIdOrder) {
  vietest::TraceLines traces;
  {
    // The inner scope ends the engine while channels 0 to 2 still exist, which leaves their
    // deletion to the manager's destructor.
    vietest::Engine engine;
    int id = -1;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine.manager().CreateChannel(&id), 0);
  }
  // Channel 2 is expected last, so once its line has arrived the lines for 0 and 1 should have
  // been recorded too.
  ASSERT_TRUE(traces.WaitForEnding("DeleteChannel Channel 2 deleted"));
  std::vector<int> order;
  for (const RecordingTraceCallback::Line& line : traces.callback().Lines()) {
    for (int id = 0; id < 3; ++id) {
      if (line.text.size() > 10 && line.text.find("DeleteChannel Channel " + std::to_string(id) +
                                                  " deleted") != std::string::npos) {
        order.push_back(id);
      }
    }
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace tessaromedia
