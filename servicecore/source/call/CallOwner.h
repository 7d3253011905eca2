#pragma once

#include <cstdint>

class CoreClock;
class CoreWaits;
class ReqMessage;

// What the call state machine needs of the engine core: the up-calls that report calls to the
// client library, the service manager's client numbers and request queue, the core's clock and
// the wake-up of the call thread. The core's adapter forwards to its callback table (entries 58 to
// 68), its service manager and its clock; tests join two machines through a relay of their own.
// Called on the call thread, the callers' threads and the media engine's threads.
class CallOwner {
 public:
  virtual ~CallOwner() = default;

  virtual void onIncomingCallReceived(int mediaType, const char* callid, const char* caller) = 0;
  virtual void onCallProceeding(const char* callid) = 0;
  virtual void onCallAlerting(const char* callid) = 0;
  virtual void onCallAnswered(const char* callid) = 0;
  virtual void onCallReleased(const char* callid, int reason) = 0;
  virtual void onDtmfReceived(const char* callid, int digit) = 0;
  virtual void onSwitchCallMediaTypeRequest(const char* callid, int mediaType) = 0;
  virtual void onSwitchCallMediaTypeResponse(const char* callid, int mediaType) = 0;
  virtual void onRequestConferenceMemberVideo(const char* conferenceNo, const char* member,
                                              int status) = 0;
  virtual void onCancelConferenceMemberVideo(const char* conferenceNo, const char* member,
                                             int status, void* window) = 0;
  virtual void onRemoteVideoRatio(const char* callidOrConferenceNo, int width, int height,
                                  bool isVideoConference, const char* member) = 0;

  // The next request client number; 0 when there is no service manager.
  virtual uint32_t NewProtoClientNo() = 0;
  // Hands a filled request to the request queue (nothing without a service manager).
  virtual void PutReqMessage(const ReqMessage& request) = 0;

  virtual CoreClock& clock() = 0;
  // The call thread sleeps and is woken on WakeupPipe::kCall here.
  virtual CoreWaits& waits() = 0;
};
