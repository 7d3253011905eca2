#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECError.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageNotifyMsg.h"
#include "engine/client/ECShareData.h"
#include "engine/client/VoIPCall.h"
#include "engine/client/testing/FakeCore.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"

// A delegate that writes each event as a line ("onConnectState 0", ...), in order, with the
// thread it came on.
class RecordingDeviceDelegate : public ECDeviceDelegate {
 public:
  struct Event {
    std::string line;
    std::thread::id thread;
  };

  std::vector<std::string> lines(const std::string& prefix = "") const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> found;
    for (const Event& event : events_) {
      if (event.line.rfind(prefix, 0) == 0) found.push_back(event.line);
    }
    return found;
  }
  std::vector<Event> events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  bool has(const std::string& line) const {
    for (const std::string& seen : lines()) {
      if (seen == line) return true;
    }
    return false;
  }

  void onLogInfo(const std::string& text) override {
    std::lock_guard<std::mutex> hold(lock_);
    logs_.push_back(text);
  }
  std::vector<std::string> logs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return logs_;
  }
  void onSystemEvents(int event) override { add("onSystemEvents " + std::to_string(event)); }
  void onConnected(const ECError& error) override {
    add("onConnected " + std::to_string(error.errorCode));
  }
  void onConnectState(uint64_t state, const std::optional<ECError>& error) override {
    add("onConnectState " + std::to_string(state) +
        (error ? " " + std::to_string(error->errorCode) + " " + error->errorDescription : ""));
  }
  void onServicePersonVersion(uint64_t version) override {
    add("onServicePersonVersion " + std::to_string(version));
  }
  void onSoftVersion(const std::string& version, int64_t mode, const std::string& desc) override {
    add("onSoftVersion " + version + " " + std::to_string(mode) + " " + desc);
  }
  void onReachbilityChanged(int64_t type) override {
    add("onReachbilityChanged " + std::to_string(type));
  }

  // Messages: "onReceiveMessage <id>", kept in `messages()` too.
  void onReceiveMessage(const std::shared_ptr<ECMessage>& message) override {
    addMessage("onReceiveMessage", message);
  }
  void onReceiveOfflineMessage(const std::shared_ptr<ECMessage>& message) override {
    addMessage("onReceiveOfflineMessage", message);
  }
  void onReceiveDeskMessage(const std::shared_ptr<ECMessage>& message) override {
    addMessage("onReceiveDeskMessage", message);
  }
  void onOfflineMessageCount(uint64_t count) override {
    add("onOfflineMessageCount " + std::to_string(count));
  }
  std::optional<int64_t> onGetOfflineMessage() override {
    add("onGetOfflineMessage");
    std::lock_guard<std::mutex> hold(lock_);
    return wanted_;
  }
  void onReceiveOfflineCompletion(bool done) override {
    add(std::string("onReceiveOfflineCompletion ") + (done ? "1" : "0"));
  }
  void onReceiveMessageNotify(const std::shared_ptr<ECMessageNotifyMsg>& notice) override {
    const auto* deleted = dynamic_cast<const ECMessageDeleteNotifyMsg*>(notice.get());
    add("onReceiveMessageNotify " +
        (deleted ? deleted->messageId + " " + deleted->sender + " " + deleted->dateCreated : ""));
  }
  // Group notices: "onReceiveGroupNoticeMessage <type> <group> <date>".
  void onReceiveGroupNoticeMessage(const std::shared_ptr<ECGroupNoticeMessage>& notice) override {
    add("onReceiveGroupNoticeMessage " + std::to_string(notice->messageType) + " " +
        notice->groupId + " " + notice->dateCreated);
  }
  // Calls: "onIncomingCallReceived <id> <caller> <tel> <name> <type>", "onMeetingCallReceived
  // <id> <type> <data>", "onCallEvents <id> <status> <reason>", "onReceiveFrom <id> <digit>",
  // "onSwitchCallMediaTypeRequest <id> <type>", "onSwitchCallMediaTypeResponse <id> <type>",
  // "onCallVideoRatioChanged <id> <member> <conf> <width> <height>", "onGetOfflineCallId".
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& caller,
                                                    const std::string& phone,
                                                    const std::string& name,
                                                    int64_t callType) override {
    add("onIncomingCallReceived " + callid + " " + caller + " " + phone + " " + name + " " +
        std::to_string(callType));
    std::lock_guard<std::mutex> hold(lock_);
    return ring_;
  }
  std::optional<std::string> onMeetingCallReceived(const std::string& callid, int64_t callType,
                                                   const nlohmann::json& data) override {
    add("onMeetingCallReceived " + callid + " " + std::to_string(callType) + " " + data.dump());
    std::lock_guard<std::mutex> hold(lock_);
    return ring_;
  }
  void onCallEvents(const std::shared_ptr<VoIPCall>& call) override {
    add("onCallEvents " + call->callID + " " + std::to_string(call->callStatus) + " " +
        std::to_string(call->reason));
  }
  void onReceiveFrom(const std::string& callid, const std::string& dtmf) override {
    add("onReceiveFrom " + callid + " " + dtmf);
  }
  void onSwitchCallMediaTypeRequest(const std::string& callid, int64_t type) override {
    add("onSwitchCallMediaTypeRequest " + callid + " " + std::to_string(type));
  }
  void onSwitchCallMediaTypeResponse(const std::string& callid, int64_t type) override {
    add("onSwitchCallMediaTypeResponse " + callid + " " + std::to_string(type));
  }
  void onCallVideoRatioChanged(const std::string& callid, const std::string& voip, bool conference,
                               int64_t width, int64_t height) override {
    add("onCallVideoRatioChanged " + callid + " " + voip + " " + (conference ? "1" : "0") + " " +
        std::to_string(width) + " " + std::to_string(height));
  }
  std::optional<std::string> onGetOfflineCallId() override {
    add("onGetOfflineCallId");
    std::lock_guard<std::mutex> hold(lock_);
    return offlineCallId_;
  }
  // What the incoming-call methods answer (none: the engine's ring) and onGetOfflineCallId.
  void setRing(std::optional<std::string> ring) {
    std::lock_guard<std::mutex> hold(lock_);
    ring_ = std::move(ring);
  }
  void setOfflineCallId(std::optional<std::string> callid) {
    std::lock_guard<std::mutex> hold(lock_);
    offlineCallId_ = std::move(callid);
  }

  // What onGetOfflineMessage answers (none: not implemented).
  void setWanted(std::optional<int64_t> wanted) {
    std::lock_guard<std::mutex> hold(lock_);
    wanted_ = wanted;
  }
  std::vector<std::shared_ptr<ECMessage>> messages() const {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
  }

 private:
  void add(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back({std::move(line), std::this_thread::get_id()});
  }
  void addMessage(const char* method, const std::shared_ptr<ECMessage>& message) {
    add(std::string(method) + " " + message->messageId);
    std::lock_guard<std::mutex> hold(lock_);
    messages_.push_back(message);
  }

  mutable std::mutex lock_;
  std::vector<Event> events_;
  std::vector<std::string> logs_;
  std::vector<std::shared_ptr<ECMessage>> messages_;
  std::optional<int64_t> wanted_;
  std::optional<std::string> ring_;
  std::optional<std::string> offlineCallId_;
};

// Each test: a home of its own, a manual clock, the fake core in force, a reachability monitor
// on a probe the test sets, and a device started by the test (`device()`) and torn down after.
class FakeCoreDeviceTest : public ::testing::Test {
 protected:
  using Status = platform::Reachability::NetworkStatus;

  void SetUp() override {
    ECShareData::sharedInstance().resetForTest();
    ECError::reloadDescriptionsForTest();
    ECDevice::setReachabilityMakerForTest([this] {
      return platform::Reachability::reachabilityWithProbe([this] { return status_.load(); });
    });
  }

  void TearDown() override {
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    ECShareData::sharedInstance().resetForTest();
  }

  std::shared_ptr<ECDevice> device() {
    std::shared_ptr<ECDevice> started = ECDevice::sharedInstance();
    started->setDelegate(delegate_);
    return started;
  }

  // Pumps the main run loop until `done` holds (a guard of real time, not of the manual clock).
  bool pumpUntil(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, std::chrono::seconds(10));
  }
  void pump() {
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(20));
  }

  // Fires slot `slotCall` from the fake core's thread, then lets the parse queue and the main
  // thread run it through.
  void fireAndDeliver(std::function<void(const ClientCallbackInterface&)> slotCall) {
    core_.fire(std::move(slotCall));
    core_.waitUntilFired();
    settle();
  }
  // Settles until the hand-offs between the parse queue and the main thread have run out.
  void settleAll() {
    for (int round = 0; round < 4; ++round) settle();
  }
  // Waits until the parse queue has run what it has and the main thread what the queue handed
  // over before (a marker goes the same road), then runs the main loop's posted blocks.
  void settle() {
    std::atomic<bool> drained{false};
    if (ECDevice* current = ECDevice::currentDevice()) {
      current->executeParseLocked(
          [&] { ECMainThread::performBlockOnMainThread([&] { drained = true; }); });
      pumpUntil([&] { return drained.load(); });
    }
    while (platform::RunLoop::main().runOnce()) {
    }
  }

  platform::test::ScopedTemporaryHome home_;
  platform::test::ScopedManualClock clock_;
  FakeCore core_;
  std::atomic<Status> status_{platform::Reachability::ReachableViaWiFi};
  std::shared_ptr<RecordingDeviceDelegate> delegate_ = std::make_shared<RecordingDeviceDelegate>();
};
