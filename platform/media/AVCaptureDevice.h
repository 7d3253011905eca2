#pragma once

#include <functional>

namespace platform {

// The camera authorisation of the program. There is no user to ask here: the status is what a
// test or the program set (authorised until then), and a request for access answers with it,
// turning an undecided status into the answer `setAccessAnswer` chose (granted by default). Every
// status read and request is counted, so a test can see that the camera was asked about.
//
// `requestAccessForMediaType` answers on the shared background queue, never inside the call, as
// a system that asks its user would. Any thread.
class AVCaptureDevice {
 public:
  enum AuthorizationStatus { kNotDetermined, kRestricted, kDenied, kAuthorized };

  static AuthorizationStatus authorizationStatusForMediaType();
  static void requestAccessForMediaType(std::function<void(bool granted)> handler);

  // For tests and the demo.
  static void setAuthorizationStatus(AuthorizationStatus status);
  static void setAccessAnswer(bool granted);
  static int statusAsks();
  static int accessRequests();
  // Authorised, granted, no asks counted.
  static void resetForTest();
};

}  // namespace platform
