#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VoIPCall;

// The application's receiver of call events (one of the device delegate's parts). Every method is
// optional: the default drops the event. Main thread, unless said.
class ECVoIPCallDelegate {
 public:
  virtual ~ECVoIPCallDelegate() = default;
  // A new incoming call; answers the path of the ring sound, std::nullopt for the engine's ring.
  // A path where no file is (the default, empty) rings nothing.
  virtual std::optional<std::string> onIncomingCallReceived(const std::string& /*callid*/,
                                                            const std::string& /*callerAccount*/,
                                                            const std::string& /*callerPhone*/,
                                                            const std::string& /*callerName*/,
                                                            int64_t /*callType*/) {
    return std::string();
  }
  // A call's status changed (refusals of a call being placed: on the placing thread).
  virtual void onCallEvents(const std::shared_ptr<VoIPCall>& /*call*/) {}
  virtual void onReceiveFrom(const std::string& /*callid*/, const std::string& /*dtmf*/) {}
  // Media type 1 video, 0 voice.
  virtual void onSwitchCallMediaTypeRequest(const std::string& /*callid*/, int64_t /*mediaType*/) {}
  virtual void onSwitchCallMediaTypeResponse(const std::string& /*callid*/, int64_t /*mediaType*/) {
  }
  virtual void onCallVideoRatioChanged(const std::string& /*callid*/, const std::string& /*voip*/,
                                       bool /*isConference*/, int64_t /*width*/,
                                       int64_t /*height*/) {}
  // The id of a call missed while offline, or none. On the parse queue.
  virtual std::optional<std::string> onGetOfflineCallId() { return std::nullopt; }
};
