/*
 * Connects the call state machine to the engine core by forwarding and keeps no call state of its
 * own. Call events go through report() to the client's event table, while request numbers and
 * outgoing requests go to the core's service manager. Clock and waits are the core's own, so the
 * state machine and the core share one notion of time. MakeCoreCallLayer builds the adapter and
 * hands it to the state machine together with the media interface.
 */
#include "servicecore/source/CoreCallOwner.h"

#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/SerphoneCoreCallbacks.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/media/ECMediaInterface.h"

namespace {

// Calls a slot of the core's event table when it is set.
template <class Slot, class... Args>
void report(SerphoneCore& core, Slot SerphoneCoreCallbacks::*slot, Args... args) {
  // Both tests are needed: the core may have no table, and a client may leave single entries null.
  // The arguments are passed on by value, so strings travel as bare pointers and are not copied
  // here.
  const SerphoneCoreCallbacks* table = core.callbacks();
  if (table && table->*slot) (table->*slot)(&core, args...);
}

}  // namespace

void CoreCallOwner::onIncomingCallReceived(int mediaType, const char* callid, const char* caller) {
  report(core_, &SerphoneCoreCallbacks::onIncomingCallReceived, mediaType, callid, caller);
}
void CoreCallOwner::onCallProceeding(const char* callid) {
  report(core_, &SerphoneCoreCallbacks::onCallProceeding, callid);
}
void CoreCallOwner::onCallAlerting(const char* callid) {
  report(core_, &SerphoneCoreCallbacks::onCallAlerting, callid);
}
void CoreCallOwner::onCallAnswered(const char* callid) {
  report(core_, &SerphoneCoreCallbacks::onCallAnswered, callid);
}
// The reason reaches the client unchanged: 171504 from the state machine arrives as 171504.
void CoreCallOwner::onCallReleased(const char* callid, int reason) {
  report(core_, &SerphoneCoreCallbacks::onCallReleased, callid, reason);
}
void CoreCallOwner::onDtmfReceived(const char* callid, int digit) {
  report(core_, &SerphoneCoreCallbacks::onDtmfReceived, callid, digit);
}
void CoreCallOwner::onSwitchCallMediaTypeRequest(const char* callid, int mediaType) {
  report(core_, &SerphoneCoreCallbacks::onSwitchCallMediaTypeRequest, callid, mediaType);
}
void CoreCallOwner::onSwitchCallMediaTypeResponse(const char* callid, int mediaType) {
  report(core_, &SerphoneCoreCallbacks::onSwitchCallMediaTypeResponse, callid, mediaType);
}
void CoreCallOwner::onRequestConferenceMemberVideo(const char* conferenceNo, const char* member,
                                                   int status) {
  report(core_, &SerphoneCoreCallbacks::onRequestConferenceMemberVideo, conferenceNo, member,
         status);
}
void CoreCallOwner::onCancelConferenceMemberVideo(const char* conferenceNo, const char* member,
                                                  int status, void* window) {
  report(core_, &SerphoneCoreCallbacks::onCancelConferenceMemberVideo, conferenceNo, member, status,
         window);
}
// The first argument holds either a call id or a conference number. It is passed on as it came,
// next to isVideoConference, with no lookup here.
void CoreCallOwner::onRemoteVideoRatio(const char* callidOrConferenceNo, int width, int height,
                                       bool isVideoConference, const char* member) {
  report(core_, &SerphoneCoreCallbacks::onRemoteVideoRatio, callidOrConferenceNo, width, height,
         isVideoConference, member);
}

uint32_t CoreCallOwner::NewProtoClientNo() { return core_.serviceManage().NewProtoClientNo(); }

// Returns nothing, so the state machine learns of no outcome from this call. The request goes to
// the same service manager that hands out the numbers of NewProtoClientNo.
void CoreCallOwner::PutReqMessage(const ReqMessage& request) {
  core_.serviceManage().PutReqMessage(request);
}

CoreClock& CoreCallOwner::clock() { return core_.clock(); }
CoreWaits& CoreCallOwner::waits() { return core_.waits(); }

// The returned layer owns both the adapter and `media`. The adapter holds `core` only by
// reference, so the core must outlive the layer.
std::unique_ptr<CallLayer> MakeCoreCallLayer(SerphoneCore& core,
                                             std::unique_ptr<ECMediaInterface> media) {
  return std::make_unique<ECCallStateMachine>(std::make_unique<CoreCallOwner>(core),
                                              std::move(media));
}
