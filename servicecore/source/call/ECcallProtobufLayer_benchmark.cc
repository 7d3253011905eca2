#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/call/CallSdp.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECcallProtobufLayer.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/sdp/SdpSession.h"
#include "servicecore/source/testsupport/RecordingCallOwner.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

// An invite with a two-media offer through the call message layer and back (SendCallMsg, then
// OnReceivedCallEvent of the same bytes as a push), beside protobuf alone on those bytes (parse
// the envelope and the event, serialise them again). Budget: a call event costs well under 1 ms
// of the call thread; the layer's share over protobuf is the SDP model and the text form logged.

namespace {

// The offer of a video call as this engine builds it.
std::shared_ptr<SdpSession> videoOffer() {
  static RecordingCallOwner owner;
  static ECCallStateMachine machine(owner, std::make_unique<RecordingMediaInterface>());
  static const bool started = [] {
    machine.setLocalIP("10.0.0.1");
    machine.setSelfAccount("1001");
    machine.startCallStateMachine();
    return true;
  }();
  (void)started;
  ECcallsession session(&machine, 1, machine.commonTableForTest(), "c");
  session.SetLocalAudioPort(7078);
  session.SetLocalVideoPort(9078);
  auto offer = std::make_shared<SdpSession>();
  BuildSdpOffer(machine.sdpLocalSide(), *offer, kSdpMaskAudio | kSdpMaskVideo, session);
  return offer;
}

CallMsg invite() {
  CallMsg msg(CallMsg_User_Invite, 0);
  msg.m_CallID = "EC1123456@10.0.0.1";
  msg.m_CallType = 1;
  msg.m_Caller = "1001";
  msg.m_Called = "1002";
  msg.m_pData = videoOffer();
  return msg;
}

void BM_InviteThroughTheCallMessageLayer(benchmark::State& state) {
  const CallMsg msg = invite();
  for (auto _ : state) {
    ECcallProtobufLayer sender;
    if (sender.SendCallMsg(7, msg) != 0) state.SkipWithError("not sent");
    MsgLiteInner envelope;
    const std::string& data = sender.m_ReqMessage.data();
    (void)ParseFromProtoBuffer(nullptr, &envelope, data.data(), static_cast<int>(data.size()));
    envelope.clear_protoclientno();
    ProtoBuffer frame;
    (void)SerializeToProtoBuffer(&frame, &envelope);
    ECcallProtobufLayer receiver;
    if (receiver.OnReceivedCallEvent(frame.data.get(), frame.length) != 0) {
      state.SkipWithError("not received");
    }
    benchmark::DoNotOptimize(receiver.m_CallMsg.m_pData);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InviteThroughTheCallMessageLayer);

void BM_InviteProtobufAlone(benchmark::State& state) {
  ECcallProtobufLayer sender;
  (void)sender.SendCallMsg(7, invite());
  const std::string bytes = sender.m_ReqMessage.data();
  for (auto _ : state) {
    MsgLiteInner envelope;
    (void)ParseFromProtoBuffer(nullptr, &envelope, bytes.data(), static_cast<int>(bytes.size()));
    CallEventDataInner event;
    const std::string& body = envelope.protodata();
    (void)ParseFromProtoBuffer(nullptr, &event, body.data(), static_cast<int>(body.size()));
    ProtoBuffer eventBytes;
    (void)SerializeToProtoBuffer(&eventBytes, &event);
    ProtoBuffer envelopeBytes;
    (void)SerializeToProtoBuffer(&envelopeBytes, &envelope);
    benchmark::DoNotOptimize(envelopeBytes.length);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InviteProtobufAlone);

}  // namespace
