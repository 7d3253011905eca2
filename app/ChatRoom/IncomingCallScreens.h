#pragma once

#include <memory>
#include <string>

class UIViewController;

// The screens of the call and conference screens that the chat module presents: for an incoming
// call the video call screen and the incoming voice call screen (the call receiver), for an
// outgoing one the voice and video call screens (the contact detail screen). Those screens live
// in this folder once they are built; the program installs their maker, tests install recorders.
// Until one is installed a call screen is not shown (the caller logs it).
//
// Main thread only.
class IncomingCallScreens {
 public:
  // The video call screen's call status for an incoming call, and the voice screen's status.
  static constexpr int kVideoCallIncoming = 1;
  static constexpr int kVoipIncomingStatus = 20;
  // The video call screen's status for an outgoing call; the voice call screen's call types.
  static constexpr int kVideoCallOutgoing = 0;
  static constexpr int kCallTypeLanding = 0;
  static constexpr int kCallTypeVoip = 1;
  static constexpr int kCallTypeCallBack = 2;

  virtual ~IncomingCallScreens() = default;

  // VideoViewController initWithCallerName:andVoipNo:andCallstatus:, then setCallID:.
  virtual std::shared_ptr<UIViewController> makeVideoViewController(const std::string& callerName,
                                                                    const std::string& voipNo,
                                                                    int callstatus,
                                                                    const std::string& callID) = 0;
  // VoipIncomingViewController initWithName:andPhoneNO:andCallID:, then setContactVoip: and
  // setStatus:.
  virtual std::shared_ptr<UIViewController> makeVoipIncomingViewController(
      const std::string& name, const std::string& phoneNO, const std::string& callID,
      const std::string& contactVoip, int status) = 0;
  // VoipCallController initWithCallerName:andCallerNo:andVoipNo:andCallType:.
  virtual std::shared_ptr<UIViewController> makeVoipCallController(const std::string& callerName,
                                                                   const std::string& callerNo,
                                                                   const std::string& voipNo,
                                                                   int callType) = 0;

  static void install(std::shared_ptr<IncomingCallScreens> screens);
  static std::shared_ptr<IncomingCallScreens> installed();
};
