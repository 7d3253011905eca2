#pragma once

#include <memory>

#include "servicecore/source/call/CallOwner.h"

class CallLayer;
class ECMediaInterface;
class SerphoneCore;

// The engine core as the call state machine's owner: up-calls go to the core's event table
// (entries 58 to 68; empty entries are skipped), requests to its service manager, time and waits
// to the core's clock and wake-ups. Any thread.
class CoreCallOwner final : public CallOwner {
 public:
  explicit CoreCallOwner(SerphoneCore& core) : core_(core) {}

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
  CoreClock& clock() override;
  CoreWaits& waits() override;

 private:
  SerphoneCore& core_;
};

// The core's call layer: the call state machine over `media`, owned by the core.
std::unique_ptr<CallLayer> MakeCoreCallLayer(SerphoneCore& core,
                                             std::unique_ptr<ECMediaInterface> media);
