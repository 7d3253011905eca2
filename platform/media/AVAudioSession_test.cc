/*
 * Checks that a permission request is answered with the stored decision, and on a thread other
 * than the caller's.
 */
#include "platform/media/AVAudioSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// The answer arrives on another thread, after the request returned.
bool askAndWait(std::thread::id* answeredOn) {
  // -1 stands for no answer yet, which the wait below tells apart from a refusal (0).
  std::atomic<int> answer{-1};
  AVAudioSession::sharedInstance().requestRecordPermission([&](bool granted) {
    *answeredOn = std::this_thread::get_id();
    // Stored after the thread id, so whoever sees the answer also sees the id.
    answer = granted ? 1 : 0;
  });
  EXPECT_TRUE(
      RunLoop::main().runUntil([&] { return answer.load() >= 0; }, std::chrono::seconds(10)));
  return answer.load() == 1;
}

TEST(AVAudioSession, RecordPermissionIsWhatTheProgramDecided) {
  AVAudioSession& session = AVAudioSession::sharedInstance();
  EXPECT_TRUE(session.respondsToRequestRecordPermission());
  std::thread::id thread;
  session.setRecordPermission(AVAudioSession::kGranted);
  EXPECT_TRUE(askAndWait(&thread));
  EXPECT_NE(thread, std::this_thread::get_id());
  session.setRecordPermission(AVAudioSession::kDenied);
  EXPECT_EQ(session.recordPermission(), AVAudioSession::kDenied);
  EXPECT_FALSE(askAndWait(&thread));
  // The session is shared by the whole process, so the default is put back for later tests.
  session.setRecordPermission(AVAudioSession::kGranted);
}

}  // namespace
}  // namespace platform
