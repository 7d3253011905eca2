#include "tests/calls/ClientPeer.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "engine/client/VoIPCall.h"
#include "engine/client/VoIPCallUserInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIDevice.h"
#include "servicecore/source/CoreCallOwner.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"
#include "tests/engineclient/ConnectorAddressFile.h"

namespace {

namespace PeerRecords = testbed::PeerRecords;

// Each call event as an "event" record: "incoming <id> <caller> <tel> <name> <type>",
// "meetingCall <id> <type> <data>", "status <id> <status> <reason>", "dtmf <id> <digits>",
// "switchRequest <id> <type>", "switchResponse <id> <type>", "offlineCallId".
class RecordingCallDelegate : public ECDeviceDelegate {
 public:
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& caller,
                                                    const std::string& phone,
                                                    const std::string& name,
                                                    int64_t callType) override {
    add("incoming " + callid + " " + caller + " " + phone + " " + name + " " +
        std::to_string(callType));
    return std::nullopt;
  }
  std::optional<std::string> onMeetingCallReceived(const std::string& callid, int64_t callType,
                                                   const nlohmann::json& data) override {
    add("meetingCall " + callid + " " + std::to_string(callType) + " " + data.dump());
    return std::nullopt;
  }
  void onCallEvents(const std::shared_ptr<VoIPCall>& call) override {
    add("status " + call->callID + " " + std::to_string(call->callStatus) + " " +
        std::to_string(call->reason));
  }
  void onReceiveFrom(const std::string& callid, const std::string& dtmf) override {
    add("dtmf " + callid + " " + dtmf);
  }
  void onSwitchCallMediaTypeRequest(const std::string& callid, int64_t type) override {
    add("switchRequest " + callid + " " + std::to_string(type));
  }
  void onSwitchCallMediaTypeResponse(const std::string& callid, int64_t type) override {
    add("switchResponse " + callid + " " + std::to_string(type));
  }
  std::optional<std::string> onGetOfflineCallId() override {
    add("offlineCallId");
    std::lock_guard<std::mutex> hold(lock_);
    return offlineCallId_;
  }
  void setOfflineCallId(std::string callid) {
    std::lock_guard<std::mutex> hold(lock_);
    offlineCallId_ = std::move(callid);
  }

 private:
  std::mutex lock_;
  std::optional<std::string> offlineCallId_;  // Guarded by lock_.

  static void add(const std::string& line) { PeerRecords::write("event", line); }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : ",") + line;
  return out;
}

class ClientPeer {
 public:
  ClientPeer(int port, std::string account, bool manualClock) : account_(std::move(account)) {
    CoreProcessValues& values = CoreProcessValues::shared();
    values.g_bLoginWanted = false;
    values.g_NetworkType = CoreProcessValues::kNetworkInitial;
    writeConnectorAddressFile(port);
    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    SerphoneCoreEnvironment& environment = serphone_core_environment();
    environment = SerphoneCoreEnvironment{};
    if (manualClock) {
      clock_ = std::make_unique<ManualCoreClock>();
      environment.clock = clock_.get();
      environment.waits = clock_.get();
    }
    environment.makeCallLayer = [this](SerphoneCore& core) {
      auto media = std::make_unique<RecordingMediaInterface>();
      media_ = media.get();
      media_->setListener([](const std::string& line) { PeerRecords::write("media", line); });
      return MakeCoreCallLayer(core, std::move(media));
    };
    device_ = ECDevice::sharedInstance();
    device_->setDelegate(delegate_);
  }
  ~ClientPeer() {
    device_.reset();
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    serphone_core_environment() = SerphoneCoreEnvironment{};
  }

  // Runs one command; `done` once it has run (login: once it completed).
  void run(const std::string& line, const std::function<void(bool)>& done) {
    std::istringstream arguments(line);
    std::string command, callid;
    int64_t number = 0;
    arguments >> command;
    if (command == "login") {
      ECLoginInfo info;
      info.username = account_;
      info.appKey = CallEngine::kAppId;
      info.appToken = CallEngine::kAppToken;
      device_->login(info, [this, done](const ECError& error) {
        calls_ = device_->VoIPManagerImp;
        done(error.errorCode == 200 && calls_);
      });
      return;
    }
    if (command == "offline") {
      std::string callid;
      arguments >> callid;
      delegate_->setOfflineCallId(callid);
      return done(true);
    }
    if (!calls_) return done(false);
    if (command == "caller") {
      VoIPCallUserInfo info;
      arguments >> info.phoneNum >> info.nickName;
      calls_->setVoipCallUserInfo(info);
      return done(true);
    }
    if (command == "call") {
      std::string called;
      arguments >> number >> called;
      const std::string made = calls_->makeCallWithType(number, called);
      PeerRecords::write("callid", made);
      return done(!made.empty());
    }
    if (command == "sounds") {
      PeerRecords::write("sounds", joined(platform::AVAudioPlayer::journal()));
      return done(true);
    }
    if (command == "state") {
      PeerRecords::write("state",
                         std::to_string(ECShareData::sharedInstance().runningType) + " " +
                             (UIDevice::currentDevice()->proximityMonitoringEnabled ? "1" : "0"));
      return done(true);
    }
    if (command == "advance") {
      arguments >> number;
      return done(clock_ && AdvanceCoreClock(*clock_, std::chrono::milliseconds(number)));
    }
    if (command == "fire") {  // a DTMF digit the media engine heard
      std::string digit;
      arguments >> digit;
      bool fired = false;
      for (int channel = 0; channel < RecordingMediaInterface::kMaxVoiceChannels && !fired;
           ++channel) {
        fired = media_->fireDtmf(channel, digit.empty() ? '\0' : digit[0]);
      }
      return done(fired);
    }
    std::string text;
    arguments >> callid >> text;
    number = std::atoll(text.c_str());
    int64_t result = -1;
    if (command == "accept") result = calls_->acceptCall(callid, number);
    if (command == "reject") result = calls_->rejectCall(callid, number);
    if (command == "release") result = calls_->releaseCall(callid, number);
    if (command == "dtmf") result = calls_->sendDTMF(callid, text);
    if (command == "switch") result = calls_->requestSwitchCallMediaType(callid, number);
    if (command == "respond") result = calls_->responseSwitchCallMediaType(callid, number);
    done(result == 0);
  }

 private:
  const std::string account_;
  std::unique_ptr<ManualCoreClock> clock_;
  RecordingMediaInterface* media_ = nullptr;  // owned by the core's call layer
  std::shared_ptr<RecordingCallDelegate> delegate_ = std::make_shared<RecordingCallDelegate>();
  std::shared_ptr<ECDevice> device_;
  std::shared_ptr<ECVoIPManagerImplement> calls_;
};

}  // namespace

int RunClientPeer(int connectorPort, const std::string& account, bool manualClock) {
  platform::RunLoop& main = platform::RunLoop::main();
  platform::test::ScopedTemporaryHome home;
  ClientPeer peer(connectorPort, account, manualClock);
  PeerRecords::write("ready");
  // Commands come on a reader thread and run on the main thread, as the application's calls do.
  std::thread reader([&main, &peer] {
    for (std::string line = PeerRecords::readCommand(); !line.empty();
         line = PeerRecords::readCommand()) {
      main.post([&peer, line] {
        std::istringstream arguments(line);
        std::string sequence;
        arguments >> sequence;
        std::string rest;
        std::getline(arguments >> std::ws, rest);
        peer.run(rest, [sequence](bool ok) {
          PeerRecords::write("done", sequence + (ok ? ";ok" : ";refused"));
        });
      });
    }
    main.post([&main] { main.stop(); });
  });
  main.run();
  reader.join();
  return 0;
}
