/*
 * Drives the client-level calling API from text commands and writes what comes back as records.
 * RunClientPeer reads commands on one thread and posts them to the main run loop, where
 * ClientPeer::run offers each to groups of commands in a fixed order until one claims it. The
 * outcome of a command is its "done" record; the delegate writes events and notices whenever the
 * engine raises them, so they can fall between a command and its answer. Process-wide settings
 * must be in place before the ECDevice singleton is taken, and commands that need the call manager
 * are refused until a login has completed.
 */
#include "tests/calls/ClientPeer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECShareData.h"
#include "engine/client/CallStatisticsInfo.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "engine/client/VoIPCall.h"
#include "engine/client/VoIPCallUserInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVCaptureVideoDataOutput.h"
#include "platform/media/VirtualAudioDevice.h"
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
#include "tests/calls/CallAudio.h"
#include "tests/calls/CallEngine.h"
#include "tests/calls/ClientPeerConference.h"
#include "tests/calls/ClientPeerMeetings.h"
#include "tests/calls/ConferenceViews.h"
#include "tests/calls/MeetingLines.h"
#include "tests/calls/VideoCallViews.h"
#include "tests/calls/VideoEngineHeld.h"
#include "tests/engineclient/ConnectorAddressFile.h"

namespace {

namespace PeerRecords = testbed::PeerRecords;

// Each call event as an "event" record: "incoming <id> <caller> <tel> <name> <type>",
// "meetingCall <id> <type> <data>", "status <id> <status> <reason>", "dtmf <id> <digits>",
// "switchRequest <id> <type>", "switchResponse <id> <type>", "offlineCallId"; each meeting notice
// as a "notice" record (MeetingLines.h).
class RecordingCallDelegate : public ECDeviceDelegate {
 public:
  std::optional<std::string> onIncomingCallReceived(const std::string& callid,
                                                    const std::string& caller,
                                                    const std::string& phone,
                                                    const std::string& name,
                                                    int64_t callType) override {
    // The fields are joined by single spaces with no escaping, so a name that holds a space adds
    // tokens. The type is the last token in any case.
    add("incoming " + callid + " " + caller + " " + phone + " " + name + " " +
        std::to_string(callType));
    if (onIncoming) onIncoming(callid, callType);
    return std::nullopt;
  }
  std::optional<std::string> onMeetingCallReceived(const std::string& callid, int64_t callType,
                                                   const nlohmann::json& data) override {
    add("meetingCall " + callid + " " + std::to_string(callType) + " " + data.dump());
    return std::nullopt;
  }
  void onReceiveMultiVoiceMeetingMsg(
      const std::shared_ptr<ECMultiVoiceMeetingMsg>& notice) override {
    // A null notice leaves no record; the intercom and video notices below follow the same rule.
    if (notice) PeerRecords::write("notice", meetinglines::VoiceLine(*notice));
  }
  void onReceiveInterphoneMeetingMsg(
      const std::shared_ptr<ECInterphoneMeetingMsg>& notice) override {
    if (notice) PeerRecords::write("notice", meetinglines::IntercomLine(*notice));
  }
  void onReceiveMultiVideoMeetingMsg(
      const std::shared_ptr<ECMultiVideoMeetingMsg>& notice) override {
    if (notice) PeerRecords::write("notice", meetinglines::VideoLine(*notice));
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
  // Gives nullopt until setOfflineCallId has run. The record is written before the lock is taken,
  // so the lock covers only the copy of the id and not the output.
  std::optional<std::string> onGetOfflineCallId() override {
    add("offlineCallId");
    std::lock_guard<std::mutex> hold(lock_);
    return offlineCallId_;
  }
  void setOfflineCallId(std::string callid) {
    std::lock_guard<std::mutex> hold(lock_);
    offlineCallId_ = std::move(callid);
  }

  // Told of each incoming call after its record, on the main thread.
  std::function<void(const std::string& callid, int64_t callType)> onIncoming;

 private:
  // Lets the engine ask for the offline id on a different thread from the one that runs the
  // "offline" command.
  std::mutex lock_;
  std::optional<std::string> offlineCallId_;  // Guarded by lock_.

  static void add(const std::string& line) { PeerRecords::write("event", line); }
};

// Joins with commas. The separator depends on the text built so far and not on the position, so
// empty entries at the front leave no comma: {"", "a"} gives "a", while {"a", "", "b"} gives
// "a,,b".
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : ",") + line;
  return out;
}

constexpr int kEchoControl = 1;  // the call manager's audio configuration type
constexpr uint64_t kCaptureNotRotated = 1;
constexpr int kNoiseSuppression = 2;

// The media commands that need no call manager: the microphone and the played samples.
std::optional<bool> runDeviceCommand(const std::string& command, std::istringstream& arguments) {
  // The result has three states: nullopt means the command belongs to another group, false means
  // it was claimed but refused, true means it ran. Arguments are read only after the name has
  // matched, so the next group finds the stream untouched.
  platform::media::VirtualAudioDevice& device = platform::media::VirtualAudioDevice::shared();
  if (command == "mic") {
    std::string source;
    arguments >> source;
    if (source == "tone") {
      double hz = 0;
      arguments >> hz;
      device.setSine(hz, callaudio::kToneAmplitude);
    } else if (source == "speech") {
      std::string path;
      arguments >> path;
      std::vector<int16_t> speech = callaudio::ReadWave(path);
      // Refused before the device is touched, so the microphone keeps its earlier source when the
      // file yields no samples.
      if (speech.empty()) return false;
      device.setSourceSamples(std::move(speech));
    } else if (source == "silence") {
      // A sine of zero amplitude takes the place of whatever source was set before.
      device.setSine(0, 0);
    } else if (source == "clicks") {
      int clicks = 0;
      arguments >> clicks;
      device.setSourceSamples(callaudio::ClickTrain(clicks));
    } else if (source == "reflect") {
      device.setLoopback();
    } else {
      return false;
    }
    return true;
  }
  if (command == "played") {
    std::string path;
    arguments >> path;
    // The window and the count of one moment: played() holds the newest samples.
    uint64_t total = device.playedCount();
    std::vector<int16_t> played = device.played();
    // Equal counts before and after the copy mean that nothing was played in between, so samples
    // and count match. If the count was 1600 before the copy and reads 1760 after it, both are
    // taken again, starting from 1760. After ten retries the last pair is used even if the count
    // has moved again.
    for (int attempt = 0; attempt < 10 && device.playedCount() != total; ++attempt) {
      total = device.playedCount();
      played = device.played();
    }
    tessaromedia::test::WriteSamples(path, played);
    // The first number is the length of the window in the file, the second the count since the
    // start, so their difference places the window: "16000 48000" means the file begins at sample
    // 32000.
    PeerRecords::write("played", std::to_string(played.size()) + " " + std::to_string(total));
    return true;
  }
  if (command == "playedcount") {
    PeerRecords::write("playedcount", std::to_string(device.playedCount()));
    return true;
  }
  if (command == "late") {
    PeerRecords::write("late", std::to_string(device.longestLateCycle().count()));
    return true;
  }
  if (command == "cameralate") {
    PeerRecords::write(
        "cameralate",
        std::to_string(platform::AVCaptureVideoDataOutput::takeLongestLateFrameForTest().count()));
    return true;
  }
  if (command == "cycle") {
    PeerRecords::write("cycle", std::to_string(callaudio::DeviceCycleFrames()));
    return true;
  }
  return std::nullopt;
}

// The video call commands: "codec <number> <0|1>" (the call manager's codec switch), "videoheld"
// (record "videoheld <channels> <captures> <renderers>", what the video engine still holds),
// "videoviews" (the calls draw into `views` from now on) and "videolook remote|local" (record
// "videolook" with VideoCallViews::lookLine).
std::optional<bool> runVideoCallCommand(ECVoIPManagerImplement& calls,
                                        std::unique_ptr<videocall::VideoCallViews>& views,
                                        const std::string& command, std::istringstream& arguments) {
  if (command == "videoviews") {
    // Made once and then reused, so a repeated "videoviews" hands over the same pair. The call
    // manager gets bare pointers; the objects stay owned by the caller's `views`.
    if (!views) views = std::make_unique<videocall::VideoCallViews>();
    return calls.setVideoView(views->remote.get(), views->local.get()) == 0;
  }
  if (command == "videolook") {
    std::string which;
    arguments >> which;
    // There is nothing to look at until "videoviews" has made the views, so an earlier "videolook"
    // is refused, as is any side other than the two named.
    if (!views || (which != "remote" && which != "local")) return false;
    PeerRecords::write("videolook", views->lookLine(which == "remote"));
    return true;
  }
  if (command == "codec") {
    // A missing codec number leaves -1 and a missing switch means off. The command answers ok
    // whatever the numbers were, since no result is looked at.
    int64_t codec = -1;
    int on = 0;
    arguments >> codec >> on;
    calls.setCodecEnabledWithCodec(codec, on != 0);
    return true;
  }
  if (command == "videoheld") {
    PeerRecords::write("videoheld", videocall::HeldByVideoEngine().text());
    return true;
  }
  return std::nullopt;
}

// Owns the device under test and the settings it runs on. These settings are process-wide and the
// constructor and destructor overwrite them, so two peers must not live at once in one process.
class ClientPeer {
 public:
  ClientPeer(int port, std::string account, bool manualClock, bool media)
      : account_(std::move(account)) {
    // Process values, connector address, reachability and core environment are all set before
    // sharedInstance() below, so that whatever the device builds from then on finds them. Moving
    // the device up would let it start on the defaults.
    CoreProcessValues& values = CoreProcessValues::shared();
    values.g_bLoginWanted = false;
    values.g_NetworkType = CoreProcessValues::kNetworkInitial;
    writeConnectorAddressFile(port);
    // Reports WiFi at all times, so a run does not depend on the network state of the machine.
    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    SerphoneCoreEnvironment& environment = serphone_core_environment();
    // Starts from the defaults, so that no clock or layer maker set earlier in the process
    // remains.
    environment = SerphoneCoreEnvironment{};
    if (manualClock) {
      // One object serves as both clock and waits, so "advance" moves the core's time and its
      // waits together. The environment holds bare pointers to it.
      clock_ = std::make_unique<ManualCoreClock>();
      environment.clock = clock_.get();
      environment.waits = clock_.get();
    }
    // With media the core keeps its default call layer over the voice engine.
    if (!media) {
      environment.makeCallLayer = [this](SerphoneCore& core) {
        auto recording = std::make_unique<RecordingMediaInterface>();
        // The pointer is kept before ownership moves into the call layer, as "fire" needs it
        // later. It is valid only while that layer lives, and a further call of this maker
        // replaces it.
        media_ = recording.get();
        media_->setListener([](const std::string& line) { PeerRecords::write("media", line); });
        return MakeCoreCallLayer(core, std::move(recording));
      };
    }
    device_ = ECDevice::sharedInstance();
    device_->setDelegate(delegate_);
    delegate_->onIncoming = [this](const std::string& callid, int64_t callType) {
      if (!autoAccept_) return;
      // Posted instead of called here, so that the delegate callback returns before the call is
      // accepted. The switch is read when the call comes in, calls_ when the posted task runs. The
      // result is dropped, so a failed accept gives no "done" record.
      platform::RunLoop::main().post([this, callid, callType] {
        if (calls_) (void)calls_->acceptCall(callid, callType);
      });
    };
  }
  ~ClientPeer() {
    // The peer's own reference goes first, then the shared instance, and only then the settings
    // they ran on. Resetting the environment also removes the layer maker that captured `this` and
    // the pointers to clock_, while both still exist.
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
      // Runs after run() may have returned, hence the copy of `done`. The manager is taken
      // whatever the error code, so the calls_ check further down asks for a completed login, not
      // a successful one; the answer here is ok only with code 200 and a manager.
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
    if (const std::optional<bool> ran = runDeviceCommand(command, arguments)) return done(*ran);
    if (command == "autoaccept") {
      arguments >> number;
      autoAccept_ = number != 0;
      return done(true);
    }
    // Login, offline, autoaccept and the device commands above work before login. Everything below
    // is refused until then, even commands such as "sounds" and "state" that do not use the
    // manager.
    if (!calls_) return done(false);
    if (const std::optional<bool> ran =
            runVideoCallCommand(*calls_, videoViews_, command, arguments)) {
      return done(*ran);
    }
    // These two groups receive `done` itself: true means only that the command was claimed, and
    // the group must answer it, now or later. Calling `done` here as well would answer twice.
    if (RunMeetingCommand(*device_, command, arguments, done)) return;
    if (RunConferenceCommand(*device_, views_, command, arguments, done)) return;
    if (command == "echo" || command == "ns" || command == "mute" || command == "speaker") {
      int on = 0;
      arguments >> on;
      // The four switches share one form, and a missing argument counts as off. The last branch is
      // "speaker", so a name added to the condition above needs its own branch here or it would
      // switch the loudspeaker.
      const int64_t result =
          command == "echo" ? calls_->setAudioConfigEnabledWithType(kEchoControl, on != 0, 0)
          : command == "ns" ? calls_->setAudioConfigEnabledWithType(kNoiseSuppression, on != 0, 0)
          : command == "mute" ? calls_->setMute(on != 0)
                              : calls_->enableLoudsSpeaker(on != 0);
      return done(result == 0);
    }
    if (command == "camera") {  // the camera (0 back, 1 front), its capability and frame rate
      int64_t capability = 0;
      int64_t fps = 0;
      arguments >> number >> capability >> fps;
      return done(calls_->selectCamera(number, capability, fps, kCaptureNotRotated) == 0);
    }
    if (command == "videostats") {  // what the call's video channel sent and received
      arguments >> callid;
      const std::shared_ptr<CallStatisticsInfo> figures =
          calls_->getCallStatisticsWithCallid(callid, 1);
      if (!figures) return done(false);
      PeerRecords::write("videostats", std::to_string(figures->rlPacketsSent) + " " +
                                           std::to_string(figures->rlPacketsReceived));
      return done(true);
    }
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
      // Written before the check, so a call that could not be made still gives a "callid" record,
      // with an empty id, followed by "refused".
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
      // Without the manual clock there is nothing to advance: the test of clock_ comes first,
      // refuses the command and keeps the null pointer from being dereferenced.
      return done(clock_ && AdvanceCoreClock(*clock_, std::chrono::milliseconds(number)));
    }
    if (command == "fire") {  // a DTMF digit the media engine heard
      // Null when the peer runs with real media, and also until the core has had its call layer
      // made.
      if (media_ == nullptr) return done(false);
      std::string digit;
      arguments >> digit;
      bool fired = false;
      // The command names no call, so channels are tried from 0 upwards and the first that takes
      // the digit ends the search. Only the first character counts: "fire 12" sends '1'.
      for (int channel = 0; channel < RecordingMediaInterface::kMaxVoiceChannels && !fired;
           ++channel) {
        fired = media_->fireDtmf(channel, digit.empty() ? '\0' : digit[0]);
      }
      return done(fired);
    }
    std::string text;
    arguments >> callid >> text;
    // The remaining commands share the form "<id> <value>". The value is kept as text because
    // "dtmf" needs the digits as written: "007" must not become 7. The others use the number,
    // which is 0 when the value is missing or not numeric.
    number = std::atoll(text.c_str());
    // Stays -1 when no name below matches, so an unknown command is answered as refused.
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
  // Members are destroyed in reverse order, so the clock outlasts the device and call manager
  // declared after it. Keep it above them.
  std::unique_ptr<ManualCoreClock> clock_;
  RecordingMediaInterface* media_ = nullptr;  // owned by the core's call layer
  std::shared_ptr<RecordingCallDelegate> delegate_ = std::make_shared<RecordingCallDelegate>();
  std::shared_ptr<ECDevice> device_;
  // Null until a login completes; run() uses it as the sign that call commands can be served.
  std::shared_ptr<ECVoIPManagerImplement> calls_;
  bool autoAccept_ = false;  // main thread
  std::unique_ptr<videocall::VideoCallViews> videoViews_;  // once asked for
  std::unique_ptr<conferenceviews::MemberViews> views_;  // member video; main thread
};

}  // namespace

int RunClientPeer(int connectorPort, const std::string& account, bool manualClock, bool media) {
  platform::RunLoop& main = platform::RunLoop::main();
  // Declared before the peer so that it is in place when the peer's constructor writes its files
  // and is removed only after the peer has gone.
  platform::test::ScopedTemporaryHome home;
  ClientPeer peer(connectorPort, account, manualClock, media);
  // Written once the peer is fully built, so the parent can wait for it before sending commands.
  PeerRecords::write("ready");
  // Commands come on a reader thread and run on the main thread, as the application's calls do.
  std::thread reader([&main, &peer] {
    // An empty string ends the loop, so a blank command line stops the peer just as the end of
    // input does.
    for (std::string line = PeerRecords::readCommand(); !line.empty();
         line = PeerRecords::readCommand()) {
      // The line is copied into the task because the loop overwrites its own variable while
      // earlier tasks may still be waiting.
      main.post([&peer, line] {
        std::istringstream arguments(line);
        std::string sequence;
        // The first word is the parent's sequence number and the rest is the command: "7 call 0
        // 1001" runs "call 0 1001" and is answered "7;ok" or "7;refused". The number is needed
        // because a login can be answered after commands that were sent later.
        arguments >> sequence;
        std::string rest;
        std::getline(arguments >> std::ws, rest);
        peer.run(rest, [sequence](bool ok) {
          PeerRecords::write("done", sequence + (ok ? ";ok" : ";refused"));
        });
      });
    }
    // Posted instead of called directly, so that the stop queues behind the commands already
    // posted and they still run.
    main.post([&main] { main.stop(); });
  });
  main.run();
  // The thread must be joined before `reader` and `peer` go out of scope: destroying a joinable
  // std::thread ends the process. The wait is short, since posting the stop is the reader's last
  // act.
  reader.join();
  return 0;
}
