#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

class VoIPCall;

// The application's receiver of call events (one of the device delegate's parts). Every method is
// optional: the default drops the event, and a question answers std::nullopt ("not implemented").
// Main thread, except onGetOfflineCallId.
class ECVoIPCallDelegate {
 public:
  virtual ~ECVoIPCallDelegate() = default;

  // An incoming call: its id, the caller's account, the "tel" and "nickname" fields of the caller
  // data, the call type (0 voice, 1 video). The answer is the path of the ring to play in a loop:
  // none for the engine's own ring; a path where no file is (the empty text) plays none.
  virtual std::optional<std::string> onIncomingCallReceived(const std::string& /*callid*/,
                                                            const std::string& /*callerAccount*/,
                                                            const std::string& /*callerPhone*/,
                                                            const std::string& /*callerName*/,
                                                            int64_t /*callType*/) {
    return std::nullopt;
  }
  // An incoming meeting call with its data ("ECMeetingDelegate_CallerName",
  // "ECMeetingDelegate_CallerPhone", "ECMeetingDelegate_CallerConfId", ...); the answer as above.
  virtual std::optional<std::string> onMeetingCallReceived(const std::string& /*callid*/,
                                                           int64_t /*callType*/,
                                                           const nlohmann::json& /*meetingData*/) {
    return std::nullopt;
  }
  // The call's state changed (VoIPCall::callStatus).
  virtual void onCallEvents(const std::shared_ptr<VoIPCall>& /*call*/) {}
  virtual void onReceiveFrom(const std::string& /*callid*/, const std::string& /*dtmf*/) {}
  // The peer asks to switch the call to `mediaType` (0 voice, 1 video), or answered such a request.
  virtual void onSwitchCallMediaTypeRequest(const std::string& /*callid*/, int64_t /*mediaType*/) {}
  virtual void onSwitchCallMediaTypeResponse(const std::string& /*callid*/,
                                             int64_t /*mediaType*/) {}
  // The id of a call missed while offline, or none. On the parse queue.
  virtual std::optional<std::string> onGetOfflineCallId() { return std::nullopt; }
};
