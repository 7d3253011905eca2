#pragma once

#include <memory>

class ECInterphoneMeetingMsg;
class ECMultiVideoMeetingMsg;
class ECMultiVoiceMeetingMsg;

// The application's receiver of meeting notices (one of the device delegate's parts). Each
// method is optional: the default drops the notice. Main thread, in the order of the notices.
class ECMeetingDelegate {
 public:
  virtual ~ECMeetingDelegate() = default;

  virtual void onReceiveInterphoneMeetingMsg(const std::shared_ptr<ECInterphoneMeetingMsg>&) {}
  virtual void onReceiveMultiVoiceMeetingMsg(const std::shared_ptr<ECMultiVoiceMeetingMsg>&) {}
  virtual void onReceiveMultiVideoMeetingMsg(const std::shared_ptr<ECMultiVideoMeetingMsg>&) {}
};
