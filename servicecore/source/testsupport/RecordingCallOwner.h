#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/call/CallOwner.h"
#include "servicecore/source/testsupport/CallLog.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"

class CallActionInterface;

// A stand-in engine core for tests of the call state machine: records every report as one line
// ("incoming(1,<callid>,1001)", "released(<callid>,175486)", ...), numbers requests from 1 and
// keeps every sent call event decoded; a manual clock of its own drives the timers and the call
// thread's waits. Joined to a second machine with relayTo, it hands each sent event to that
// machine as the server would push it (no client number). Any thread.
class RecordingCallOwner final : public CallOwner {
 public:
  struct Sent {
    uint32_t clientNo = 0;
    std::string callid;  // the request's call id
    std::string frame;   // the envelope, length-delimited
    CallEventDataInner event;
  };

  RecordingCallOwner() = default;

  ManualCoreClock& manualClock() { return clock_; }

  std::vector<std::string> reports() { return reports_.calls(); }
  std::vector<std::string> reportsStartingWith(const std::string& prefix) {
    return reports_.callsStartingWith(prefix);
  }
  bool awaitReport(const std::string& prefix, size_t count = 1) {
    return reports_.awaitCalls(prefix, count);
  }

  std::vector<Sent> sent();
  // The events with `callevent`, in order.
  std::vector<Sent> sentEvents(uint32_t callevent);
  bool awaitSent(uint32_t callevent, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Each later sent event is pushed to `peer` as well.
  void relayTo(CallActionInterface* peer);

  // CallOwner
  void onIncomingCallReceived(int mediaType, const char* callid, const char* caller) override;
  void onCallProceeding(const char* callid) override;
  void onCallAlerting(const char* callid) override;
  void onCallAnswered(const char* callid) override;
  void onCallReleased(const char* callid, int reason) override;
  void onDtmfReceived(const char* callid, int digit) override;
  void onSwitchCallMediaTypeRequest(const char* callid, int mediaType) override;
  void onSwitchCallMediaTypeResponse(const char* callid, int mediaType) override;
  void onRequestConferenceMemberVideo(const char* conferenceNo, const char* member,
                                      int status) override;
  void onCancelConferenceMemberVideo(const char* conferenceNo, const char* member, int status,
                                     void* window) override;
  void onRemoteVideoRatio(const char* callidOrConferenceNo, int width, int height,
                          bool isVideoConference, const char* member) override;
  uint32_t NewProtoClientNo() override;
  void PutReqMessage(const ReqMessage& request) override;
  CoreClock& clock() override { return clock_; }
  CoreWaits& waits() override { return clock_; }

  // A pushed call event as the server sends it: the envelope without client number,
  // length-delimited.
  static std::string PushFrame(const CallEventDataInner& event);

 private:
  ManualCoreClock clock_;
  CallLog reports_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  uint32_t lastClientNo_ = 0;
  std::vector<Sent> sent_;
  CallActionInterface* peer_ = nullptr;
};
