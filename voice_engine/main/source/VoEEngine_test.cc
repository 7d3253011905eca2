// The engine object, its reference count and ids, the last-error convention and the channel
// registry.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "system_wrappers/test/RecordingTraceCallback.h"
#include "voice_engine/main/source/Channel.h"
#include "voice_engine/main/source/ChannelManager.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/VoEBase.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEIds.h"
#include "voice_engine/main/source/VoiceEngine.h"
#include "voice_engine/main/source/VoiceEngineImpl.h"

namespace tessaromedia {
namespace {

// Marks the deletion of an engine: the tests count the trace lines holding this text. It must
// match what the engine writes, or the counts of 1 expected below turn to 0.
constexpr char kSelfDeleting[] = "VoiceEngineImpl self deleting";

// Counts lines, not occurrences, so a line that holds the text twice adds one. The match is a
// case-sensitive substring search, which lets callers leave out whatever stands around the text.
int CountContaining(const std::vector<RecordingTraceCallback::Line>& lines, const char* text) {
  int count = 0;
  for (const auto& line : lines) {
    if (line.text.find(text) != std::string::npos) ++count;
  }
  return count;
}

TEST(VoEEngine, DeleteWithoutInterfacesDeletesTheEngine) {
  RecordingTraceCallback traces;
  // Declared after the callback on purpose: locals are destroyed in reverse order, so the scope
  // ends before the callback it was given. It must also stand before Create for the engine's
  // traces to be caught.
  EarlyTraceCallbackScope scope(traces);
  VoiceEngine* engine = VoiceEngine::Create();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(VoiceEngine::Delete(engine));
  // Delete takes the caller's pointer by reference and clears it, here and also when references
  // remain, as the next test shows.
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(CountContaining(traces.Lines(), kSelfDeleting), 1);
}

TEST(VoEEngine, HeldInterfaceKeepsTheEngineUntilItsRelease) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  VoiceEngine* engine = VoiceEngine::Create();
  // GetInterface adds a second reference to the one from Create. Delete then gives one back, 2 - 1
  // = 1, which is the number in the expected trace text.
  VoEBase* base = VoEBase::GetInterface(engine);
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(VoiceEngine::Delete(engine));
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(CountContaining(traces.Lines(),
                            "VoiceEngine::Delete did not release the very last reference.  1 "
                            "references remain."),
            1);
  EXPECT_EQ(CountContaining(traces.Lines(), kSelfDeleting), 0);
  // The interface still answers although the engine pointer is already null, because the held
  // reference keeps the object alive.
  EXPECT_EQ(base->MaxNumOfChannels(), 2);
  // This release takes the count from 1 to 0 and deletes the engine, so `base` dangles from here
  // on and must not be used again.
  EXPECT_EQ(base->Release(), 0);
  EXPECT_EQ(CountContaining(traces.Lines(), kSelfDeleting), 1);
}

TEST(VoEEngine, NullEngineGivesNoInterfaceAndNoDeletion) {
  VoiceEngine* engine = nullptr;
  EXPECT_EQ(VoEBase::GetInterface(engine), nullptr);
  EXPECT_FALSE(VoiceEngine::Delete(engine));
}

TEST(VoEEngine, InstanceIdsFollowEachOtherAndAreNeverReused) {
  VoiceEngine* first = VoiceEngine::Create();
  VoiceEngine* second = VoiceEngine::Create();
  const uint32_t firstId = static_cast<VoiceEngineImpl*>(first)->instance_id();
  const uint32_t secondId = static_cast<VoiceEngineImpl*>(second)->instance_id();
  // Holds as long as nothing else in the process creates an engine between the two Create calls.
  EXPECT_EQ(secondId, firstId + 1);
  // The instance sits above the low 16 bits, so shifting by 16 drops the channel part and leaves
  // two different instance numbers.
  EXPECT_NE(VoEId(firstId, -1) >> 16, VoEId(secondId, -1) >> 16);
  VoiceEngine::Delete(first);
  VoiceEngine::Delete(second);
  VoiceEngine* third = VoiceEngine::Create();
  // Both earlier engines are gone by now, yet the third takes the next number instead of a freed
  // one.
  EXPECT_EQ(static_cast<VoiceEngineImpl*>(third)->instance_id(), secondId + 1);
  VoiceEngine::Delete(third);
}

// The id is instance * 65536 + channel, with channel -1 written as 99: instance 3 without a
// channel gives 196608 + 99 = 196707. VoEChannelId takes the low part back out, so 7 * 65536 + 1 =
// 458753 gives 1.
TEST(VoEIds, PackInstanceAndChannel) {
  EXPECT_EQ(VoEId(3, -1), 3 * 65536 + 99);
  EXPECT_EQ(VoEId(3, 1), 3 * 65536 + 1);
  EXPECT_EQ(VoEModuleId(3, 1), 3 * 65536 + 1);
  EXPECT_EQ(VoEChannelId(VoEModuleId(7, 1)), 1);
}

TEST(VoEStatistics, KeepsTheFailureAcrossLaterSuccesses) {
  VoiceEngine* engine = VoiceEngine::Create();
  VoEBase* base = VoEBase::GetInterface(engine);
  // Init has not been called, so both this and StartSend are refused with 8026.
  EXPECT_EQ(base->CreateChannel(), -1);
  EXPECT_EQ(base->LastError(), kVeNotInitialized);
  EXPECT_EQ(base->StartSend(0), -1);
  EXPECT_EQ(base->LastError(), kVeNotInitialized);
  char version[1024];
  EXPECT_EQ(base->GetVersion(version), 0);
  // GetVersion succeeded and left the stored code alone, so a caller must look at the return value
  // first and at LastError only after a failure.
  EXPECT_EQ(base->LastError(), kVeNotInitialized);
  base->Release();
  VoiceEngine::Delete(engine);
}

TEST(VoEStatistics, TracesTheTextWithItsCode) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  voe::Statistics statistics(4);
  statistics.SetLastError(kVeChannelNotValid, kLevelError, "StartReceive() failed to locate channel");
  statistics.SetLastError(kVeNotInitialized, kLevelError);
  // With a text, the code is appended to it in brackets; without one, as in the second call, a
  // fixed sentence carries the number.
  EXPECT_EQ(CountContaining(traces.Lines(), "StartReceive() failed to locate channel (error=8002)"),
            1);
  EXPECT_EQ(CountContaining(traces.Lines(), "error code is set to 8026"), 1);
  // The later code replaces the earlier one: the store keeps a single value, not a list.
  EXPECT_EQ(statistics.LastError(), kVeNotInitialized);
}

TEST(VoEChannelManager, HandsOutTwoIdsAndReusesTheLowest) {
  voe::ChannelManager registry(42);
  // Starts at a value no call hands out, so the 0 expected below must have been written by
  // CreateChannel.
  int32_t id = -5;
  ASSERT_TRUE(registry.CreateChannel(id));
  EXPECT_EQ(id, 0);
  ASSERT_TRUE(registry.CreateChannel(id));
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(registry.CreateChannel(id));
  // A refused creation overwrites the id with -1, so the previous channel number in the variable
  // is lost.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(registry.NumOfChannels(), 2);

  EXPECT_EQ(registry.DeleteChannel(0), 0);
  // Deleting the same id twice fails the second time, just as an id that was never created does.
  EXPECT_EQ(registry.DeleteChannel(0), -1);
  EXPECT_EQ(registry.DeleteChannel(7), -1);
  int32_t ids[5] = {-1, -1, -1, -1, -1};
  // Goes in as the room in the array and comes back as the number of ids written, here 5 in and 1
  // out.
  int32_t count = 5;
  registry.GetChannelIds(ids, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ids[0], 1);

  {
    // A hold on an id that is not registered is allowed and yields null, so users must test Get().
    voe::ChannelScoped absent(registry, 0);
    EXPECT_EQ(absent.Get(), nullptr);
  }
  ASSERT_TRUE(registry.CreateChannel(id));
  // Channel 1 is still registered, but 0 is free and lower, so 0 is handed out again.
  EXPECT_EQ(id, 0);
}

TEST(VoEChannelManager, EmptyWalkYieldsNothing) {
  voe::ChannelManager registry(43);
  // Without a channel number the hold covers the whole registry, and First and Next walk it with a
  // caller-owned cursor.
  voe::ChannelScoped all(registry);
  void* iterator = nullptr;
  EXPECT_EQ(all.First(iterator), nullptr);
  EXPECT_EQ(all.Next(iterator), nullptr);
}

TEST(VoEChannelManager, DeletionWaitsForEveryHolder) {
  voe::ChannelManager registry(44);
  int32_t id = -1;
  ASSERT_TRUE(registry.CreateChannel(id));
  ASSERT_TRUE(registry.CreateChannel(id));
  // Declared outside the block because the future of std::async waits for its task when destroyed.
  // Inside, it would go before `holder` and wait for a deletion that itself waits for that hold.
  std::future<int32_t> deletion;
  {
    // A hold on channel 1 keeps channel 0's deletion waiting too.
    voe::ChannelScoped holder(registry, 1);
    ASSERT_NE(holder.Get(), nullptr);
    deletion = std::async(std::launch::async, [&] { return registry.DeleteChannel(0); });
    // A timeout is the wanted outcome: after 200 ms the deletion must still be blocked.
    EXPECT_EQ(deletion.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  }
  // Leaving the block released the hold, so the deletion can finish; the 10 s are an upper limit,
  // not an expected duration.
  ASSERT_EQ(deletion.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(deletion.get(), 0);
  EXPECT_EQ(registry.NumOfChannels(), 1);
}

TEST(VoEChannelManager, HolderLooksChannelsUpWhileADeletionWaitsForIt) {
  voe::ChannelManager registry(45);
  int32_t id = -1;
  ASSERT_TRUE(registry.CreateChannel(id));
  ASSERT_TRUE(registry.CreateChannel(id));
  // Two signals fix the order of the threads: `held` says that the hold exists, `lookUp` lets the
  // holder go on once the deletion is waiting.
  std::promise<void> held;
  std::promise<void> lookUp;
  std::future<bool> holder = std::async(std::launch::async, [&] {
    voe::ChannelScoped first(registry, 1);
    held.set_value();
    lookUp.get_future().wait();
    // What an operation does while it holds its channel: counts the sending channels.
    voe::ChannelScoped all(registry);
    // A second hold taken by a thread that has one already, while a deletion waits. A lock that
    // turned new readers away for a waiting writer would hang here.
    void* iterator = nullptr;
    return first.Get() != nullptr && all.First(iterator) != nullptr;
  });
  held.get_future().wait();
  std::future<int32_t> deletion =
      std::async(std::launch::async, [&] { return registry.DeleteChannel(0); });
  EXPECT_EQ(deletion.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  lookUp.set_value();
  if (holder.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fputs("the holder and the waiting deletion block each other\n", stderr);
    // Returning from the test would not help, since the destructors of both futures would wait for
    // the stuck threads.
    std::abort();  // the two threads would never return
  }
  EXPECT_TRUE(holder.get());
  ASSERT_EQ(deletion.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(deletion.get(), 0);
  EXPECT_EQ(registry.NumOfChannels(), 1);
}

}  // namespace
}  // namespace tessaromedia
