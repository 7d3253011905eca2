#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/client/ECVoIPManagerImplement.h"
#include "engine/client/VoIPCall.h"
#include "engine/client/VoIPCallUserInfo.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/uikit/UIDevice.h"
#include "servicecore/source/CoreCallOwner.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

// Calls at the client level over real sockets: 1001 is the device in this process (the real core
// with the recording media stand-in), 1002 the core-level engine in a child process (call_peer),
// both at the loopback connector. Covers placing (ring-back, ringing, answer, the peer's
// release), answering and hanging up an incoming call (ring until answered), rejecting with the
// reason the peer then receives. Not covered here: a second device
// at the client level in the child.

namespace {

using testbed::PeerProcess;
using Journal = std::vector<std::string>;

// Call events as lines, main thread.
class CallDelegate : public ECDeviceDelegate {
 public:
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& caller,
                                                    const std::string& phone,
                                                    const std::string& name,
                                                    int64_t callType) override {
    lines.push_back("incoming " + callid + " " + caller + " " + phone + " " + name + " " +
                    std::to_string(callType));
    return std::nullopt;
  }
  void onCallEvents(const std::shared_ptr<VoIPCall>& call) override {
    lines.push_back("event " + call->callID + " " + std::to_string(call->callStatus) + " " +
                    std::to_string(call->reason));
  }
  void onReceiveFrom(const std::string& callid, const std::string& dtmf) override {
    lines.push_back("dtmf " + callid + " " + dtmf);
  }
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> lines;
};

class ClientCallEndToEnd : public EngineClientEndToEnd {
 protected:
  void prepareCore() override {
    server_.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
    serphone_core_environment().makeCallLayer = [this](SerphoneCore& core) {
      auto media = std::make_unique<RecordingMediaInterface>();
      media_ = media.get();
      return MakeCoreCallLayer(core, std::move(media));
    };
  }

  void start() {
    platform::AVAudioPlayer::clearJournal();
    device_->setDelegate(delegate_);
    ASSERT_EQ(login("1001"), 200);
    calls_ = device_->VoIPManagerImp;
    ASSERT_TRUE(calls_);
    peer_ = std::make_unique<PeerProcess>(CALL_PEER_PROGRAM, server_.port(), nullptr,
                                          std::vector<std::string>{"1002"});
    ASSERT_TRUE(peer_->started() && peer_->awaitStep("ready"));
    ASSERT_TRUE(run("login"));
  }
  void TearDown() override {
    peer_.reset();
    EngineClientEndToEnd::TearDown();
  }

  bool run(const std::string& command) {
    const std::string sequence = std::to_string(++sequence_);
    return peer_->command(sequence + " " + command) && peer_->awaitRecord("done", sequence + ";");
  }
  bool heard(const std::string& line) {
    return pumpUntil([&] { return delegate_->has(line); });
  }
  bool peerEvent(const std::string& prefix) { return peer_->awaitRecord("event", prefix); }
  bool proximity() { return UIDevice::currentDevice()->proximityMonitoringEnabled; }

  // 1002 calls 1001; the call id once the device rang.
  std::string incomingCall(int type) {
    if (!run("call " + std::to_string(type) + " 1001")) return "";
    const std::string callid = peer_->texts("callid").back();
    EXPECT_TRUE(pumpUntil([&] {
      for (const std::string& line : delegate_->lines) {
        if (line.rfind("incoming " + callid + " 1002", 0) == 0) return true;
      }
      return false;
    }));
    return callid;
  }

  std::shared_ptr<CallDelegate> delegate_ = std::make_shared<CallDelegate>();
  std::shared_ptr<ECVoIPManagerImplement> calls_;
  RecordingMediaInterface* media_ = nullptr;
  std::unique_ptr<PeerProcess> peer_;
  int sequence_ = 0;
};

TEST_F(ClientCallEndToEnd, APlacedCallRingsBackIsAnsweredAndReleasedByThePeer) {
  start();
  VoIPCallUserInfo info;
  info.phoneNum = "13800000000";
  info.nickName = "Ann";
  calls_->setVoipCallUserInfo(info);
  const std::string callid = calls_->makeCallWithType(0, "1002");
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(peerEvent("incoming(0," + callid + ",1001)"));
  ASSERT_TRUE(run("alert " + callid));
  ASSERT_TRUE(heard("event " + callid + " 1 0"));
  EXPECT_TRUE(delegate_->has("event " + callid + " 0 0"));
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ringback.wav", "loops -1", "play ringback.wav"}));
  ASSERT_TRUE(run("accept " + callid + " 0"));
  ASSERT_TRUE(heard("event " + callid + " 4 0"));
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ringback.wav");
  EXPECT_TRUE(proximity());

  ASSERT_TRUE(run("release " + callid + " 0"));
  ASSERT_TRUE(heard("event " + callid + " 11 0"));
  EXPECT_FALSE(proximity());
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
}

TEST_F(ClientCallEndToEnd, AnIncomingCallRingsUntilAnsweredAndIsHungUpHere) {
  start();
  const std::string callid = incomingCall(0);
  ASSERT_FALSE(callid.empty());
  EXPECT_EQ(platform::AVAudioPlayer::journal(),
            (Journal{"open ring.wav", "loops -1", "play ring.wav"}));
  ASSERT_EQ(calls_->acceptCall(callid, 0), 0);
  EXPECT_EQ(platform::AVAudioPlayer::journal().back(), "stop ring.wav");
  EXPECT_EQ(ECShareData::sharedInstance().runningType, 1u);
  ASSERT_TRUE(peerEvent("answered(" + callid + ")"));
  ASSERT_TRUE(heard("event " + callid + " 4 0"));

  EXPECT_EQ(calls_->sendDTMF(callid, "12"), 0);

  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
  ASSERT_TRUE(peerEvent("released(" + callid + ",0)"));
  EXPECT_FALSE(proximity());
  const size_t heardBefore = delegate_->lines.size();
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(delegate_->lines.size(), heardBefore);  // the releasing side hears nothing more
}

TEST_F(ClientCallEndToEnd, ARejectionReachesThePeerWithItsCause) {
  start();
  for (const auto& [given, cause] : {std::pair<int, const char*>{486, "486"}, {0, "603"}}) {
    SCOPED_TRACE(given);
    const std::string callid = incomingCall(0);
    ASSERT_FALSE(callid.empty());
    EXPECT_EQ(calls_->rejectCall(callid, given), 0);
    EXPECT_EQ(ECShareData::sharedInstance().runningType, 0u);
    ASSERT_TRUE(peer_->awaitRecord("event", "released(" + callid + ","));
    const std::vector<std::string> events = peer_->texts("event");
    std::string released;
    for (const std::string& line : events) {
      if (line.rfind("released(" + callid + ",", 0) == 0) released = line;
    }
    EXPECT_NE(released.find(cause), std::string::npos) << released;
  }
}

}  // namespace
