#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class ECInterphoneMeetingMsg;
class ECMultiVideoMeetingMsg;
class ECMultiVoiceMeetingMsg;

inline constexpr const char* kECMeetingDelegate_CallerAccount = "ECMeetingDelegate_CallerAccount";
inline constexpr const char* kECMeetingDelegate_CallerPhone = "ECMeetingDelegate_CallerPhone";
inline constexpr const char* kECMeetingDelegate_CallerName = "ECMeetingDelegate_CallerName";
inline constexpr const char* kECMeetingDelegate_CallerConfId = "ECMeetingDelegate_CallerConfId";
inline constexpr const char* kECMeetingDelegate_CallerConfType = "ECMeetingDelegate_CallerConfType";

// The application's receiver of meeting notices (one of the device delegate's parts). Each
// method is optional: the default drops the notice. Main thread, in the order of the notices.
class ECMeetingDelegate {
 public:
  virtual ~ECMeetingDelegate() = default;

  virtual void onReceiveInterphoneMeetingMsg(const std::shared_ptr<ECInterphoneMeetingMsg>&) {}
  virtual void onReceiveMultiVoiceMeetingMsg(const std::shared_ptr<ECMultiVoiceMeetingMsg>&) {}
  virtual void onReceiveMultiVideoMeetingMsg(const std::shared_ptr<ECMultiVideoMeetingMsg>&) {}
  // An invitation into a room (the keys ECMeetingDelegate_Caller*); answers the path of the ring
  // sound, std::nullopt for the engine's ring. A path where no file is (the default) rings
  // nothing.
  virtual std::optional<std::string> onMeetingCallReceived(const std::string& /*callid*/,
                                                           int64_t /*callType*/,
                                                           const nlohmann::json& /*meetingData*/) {
    return std::string();
  }
};
