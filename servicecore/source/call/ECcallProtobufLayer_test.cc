/*
 * Drives ECcallProtobufLayer in memory, without a network. The receive tests build frames, feed
 * them through receive and read the outcome from filled() and m_CallMsg; the send tests hand a
 * CallMsg to SendCallMsg and unpack m_ReqMessage with sentEvent. The SDP tests call the two static
 * converters directly and compare serialized bytes. Layers are made fresh for each case, so a
 * result left by an earlier case cannot satisfy a later check.
 */
#include "servicecore/source/call/ECcallProtobufLayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/call/CallSdp.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/sdp/SdpSession.h"
#include "servicecore/source/testsupport/RecordingCallOwner.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

// Call events between CallMsg and the wire, both ways, with their errors; the SDP's wire form.

namespace {

std::string frameOf(const MsgLiteInner& envelope) {
  ProtoBuffer buffer;
  EXPECT_EQ(SerializeToProtoBuffer(&buffer, &envelope), 0);
  // The length is passed explicitly because serialized bytes may contain zeros, and the copy
  // outlives the local buffer.
  return std::string(reinterpret_cast<const char*>(buffer.data.get()),
                     static_cast<size_t>(buffer.length));
}

// Gives the form that an envelope's protodata holds: a varint length followed by the message. The
// tests put the result into set_protodata and then wrap that envelope with frameOf.
std::string bodyOf(const google::protobuf::MessageLite& message) {
  ProtoBuffer buffer;
  EXPECT_EQ(SerializeToProtoBuffer(&buffer, &message), 0);
  return std::string(reinterpret_cast<const char*>(buffer.data.get()),
                     static_cast<size_t>(buffer.length));
}

// The returned code alone does not show that an event arrived: a frame the layer passes over also
// gives 0, so callers check filled() as well.
int receive(ECcallProtobufLayer& layer, const std::string& frame) {
  return layer.OnReceivedCallEvent(reinterpret_cast<const unsigned char*>(frame.data()),
                                   static_cast<int>(frame.size()));
}

// Undoes the two layers of a built request: the envelope is parsed from m_ReqMessage.data(), then
// the event from the envelope's protodata. The checks are EXPECT because ASSERT cannot be used in
// a function that returns a value; after a failed parse the function still returns whatever event
// it has.
CallEventDataInner sentEvent(const ECcallProtobufLayer& layer, MsgLiteInner* envelope = nullptr) {
  MsgLiteInner parsed;
  const std::string& data = layer.m_ReqMessage.data();
  EXPECT_EQ(ParseFromProtoBuffer(nullptr, &parsed, data.data(), static_cast<int>(data.size())), 0);
  CallEventDataInner event;
  const std::string& body = parsed.protodata();
  EXPECT_EQ(ParseFromProtoBuffer(nullptr, &event, body.data(), static_cast<int>(body.size())), 0);
  if (envelope) *envelope = parsed;
  return event;
}

// A description as the builders make it: session connection, audio with rtpmap, value and
// direction attributes, optional video.
std::shared_ptr<SdpSession> sampleSdp(bool withVideo = true) {
  auto sdp = std::make_shared<SdpSession>();
  sdp->setVersion(0);
  sdp->setAddress("10.0.0.1");
  SdpConnection connection;
  connection.setUnicast("10.0.0.1");
  sdp->setConnection(connection);
  SdpMedia audio;
  audio.setMediaType("audio");
  audio.setPort(7078);
  // Clearing first makes the list exactly the formats added here. The order counts too: the round
  // trip test expects 113 before 106.
  audio.clearFormatList();
  audio.addFormat(113);
  audio.addFormat(106);
  MediaAttributes attributes;
  // Name and value go in as one string. On the wire this line is split into format 113, type SILK
  // and rate 16000.
  attributes.setAttribute("rtpmap:113 SILK/16000");
  attributes.setAttribute("rtpmap:106 telephone-event/8000");
  attributes.setAttribute("rtcp-fb:113 nack");
  // A direction has no value. Added after three value attributes, it is expected as the fourth
  // wire attribute, index 3, with its value field unset.
  attributes.setRecvOnly();
  audio.setMediaAttributes(attributes);
  sdp->addMedia(audio);
  if (withVideo) {
    SdpMedia video;
    video.setMediaType("video");
    // Port 0 is how SDP marks a stream as not in use. The media line must still survive the
    // conversion, so the round trip expects two media with this port kept at 0.
    video.setPort(0);
    video.clearFormatList();
    video.addFormat(96);
    sdp->addMedia(video);
  }
  return sdp;
}

TEST(ECcallProtobufLayer, ReceivedEventCodesBecomeTheirMessages) {
  struct Case {
    uint32_t code;
    fsm::uint32_f id;
  };
  const Case cases[] = {{1, CallMsg_ProtoBuf_Invite},        {2, CallMsg_ProtoBuf_180Ring},
                        {3, CallMsg_ProtoBuf_183Processing}, {4, CallMsg_ProtoBuf_200OK},
                        {6, CallMsg_ProtoBuf_ACK},           {7, CallMsg_ProtoBuf_BYE},
                        {8, CallMsg_ProtoBuf_Cancel},        {10, CallMsg_ProtoBuf_Refuse},
                        {13, CallMsg_ProtoBuf_100Try},       {15, CallMsg_ProtoBuf_Probe}};
  // The same fully filled event is sent under each code, so a field that stays empty in CallMsg
  // was left out because of the code and not because the frame lacked it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CallEventDataInner event;
    event.set_callevent(c.code);
    event.set_callid("EC1@10.0.0.1");
    event.set_calltype(1);
    event.set_caller("1001");
    event.set_called("1002");
    event.set_disnumber("555");
    event.set_userdata("conftype=0");
    ECcallProtobufLayer layer;
    EXPECT_EQ(receive(layer, RecordingCallOwner::PushFrame(event)), 0);
    ASSERT_TRUE(layer.filled());
    const CallMsg& msg = layer.m_CallMsg;
    EXPECT_EQ(msg.GetID(), c.id);
    EXPECT_EQ(msg.m_CallID, "EC1@10.0.0.1");
    EXPECT_EQ(msg.m_Caller, "1001");
    EXPECT_EQ(msg.m_Called, "1002");
    // A probe takes over the call id, caller and called, but neither the call type nor the display
    // number, although the frame carries both.
    const bool probe = c.code == 15;
    EXPECT_EQ(msg.m_CallType, probe ? 0u : 1u);
    EXPECT_EQ(msg.m_disnumber, probe ? "" : "555");
    // User data belongs to the invite alone; the other codes drop it even when it is present.
    EXPECT_EQ(msg.m_UserDataForInvite, c.code == 1 ? "conftype=0" : "");
  }
}

TEST(ECcallProtobufLayer, FramesThatFillNoEvent) {
  CallEventDataInner event;
  event.set_callevent(5);
  event.set_callid("x");
  // With the codes of the test above, these complete the range 1 to 17. Code 16 is the probe
  // reply, which this side sends but does not take in. An unhandled code is no error: the result
  // is 0 and even the call id stays empty.
  for (uint32_t code : {5u, 9u, 11u, 12u, 14u, 16u, 17u}) {
    SCOPED_TRACE(code);
    event.set_callevent(code);
    ECcallProtobufLayer layer;
    EXPECT_EQ(receive(layer, RecordingCallOwner::PushFrame(event)), 0);
    EXPECT_FALSE(layer.filled());
    EXPECT_EQ(layer.m_CallMsg.m_CallID, "");
  }
  // Code 1 with a call id would normally fill the layer. The next two frames are therefore passed
  // over for what their envelopes say, not for their bodies.
  event.set_callevent(1);
  MsgLiteInner answer;
  answer.set_prototype(kMsgTypeCallEventData);
  answer.set_protoclientno(4);
  answer.set_protodata(bodyOf(event));
  MsgLiteInner otherType;
  otherType.set_prototype(129);
  otherType.set_protodata(bodyOf(event));
  MsgLiteInner badBody;
  badBody.set_prototype(kMsgTypeCallEventData);
  // The length prefix 3 agrees with the three bytes after it, so the framing is consistent and it
  // is the parse of the message itself that has to fail.
  badBody.set_protodata(std::string("\x03\x08\x01\x12", 4));  // cut short
  CallEventDataInner noCallid;
  noCallid.set_callevent(1);
  MsgLiteInner missingField;
  missingField.set_prototype(kMsgTypeCallEventData);
  // Here too the prefix, 2, matches the bytes that follow; the refusal comes from the absent call
  // id.
  missingField.set_protodata(std::string("\x02\x08\x01", 3));
  struct Case {
    const char* what;
    std::string frame;
    int result;
  };
  // Well-formed frames that are not meant for this layer give 0, while malformed ones give the
  // codec error; neither kind fills the event. The last frame fails already at its envelope: its
  // prefix announces 5 bytes and only 2 follow.
  const Case cases[] = {
      {"an answer to a request", frameOf(answer), 0},
      {"another message type", frameOf(otherType), 0},
      {"a body cut short", frameOf(badBody), kErrCallMessageCodec},
      {"an event without its required call id", frameOf(missingField), kErrCallMessageCodec},
      {"not an envelope", std::string("\x05\xff\xff", 3), kErrCallMessageCodec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ECcallProtobufLayer layer;
    EXPECT_EQ(receive(layer, c.frame), c.result);
    EXPECT_FALSE(layer.filled());
  }
}

TEST(ECcallProtobufLayer, ReceivedFieldsEdgeCases) {
  CallEventDataInner refuse;
  refuse.set_callevent(10);
  refuse.set_callid("c");
  // The cause travels as text and becomes the numeric status: "486" gives 486, while text that is
  // no number and an absent cause both give 0.
  for (const auto& [cause, status] :
       {std::pair<const char*, fsm::uint32_f>{"486", 486}, {"busy", 0}, {"", 0}}) {
    SCOPED_TRACE(cause);
    // The empty entry stands for an absent field, not an empty one. The event is shared by the
    // loop, so without the clear it would still carry "busy" from the round before.
    if (*cause) {
      refuse.set_cause(cause);
    } else {
      refuse.clear_cause();
    }
    ECcallProtobufLayer layer;
    receive(layer, RecordingCallOwner::PushFrame(refuse));
    EXPECT_EQ(layer.m_CallMsg.GetStatus(), status);
  }
  CallEventDataInner ringing;
  ringing.set_callevent(2);
  ringing.set_callid("c");
  ECcallProtobufLayer layer;
  EXPECT_EQ(receive(layer, RecordingCallOwner::PushFrame(ringing)), 0);
  // No SDP in the event leaves the description pointer null, and no call type leaves 0, so users
  // of a received message must test m_pData before using it.
  EXPECT_EQ(layer.m_CallMsg.m_pData, nullptr);
  EXPECT_EQ(layer.m_CallMsg.m_CallType, 0u);
}

TEST(ECcallProtobufLayer, SdpThatTheModelRejectsGives171502) {
  CallEventDataInner invite;
  invite.set_callevent(1);
  invite.set_callid("c");
  // The description converts without error before the bad attribute is added, so the failure below
  // can only come from that attribute. The frame itself parses, hence the conversion error and not
  // the codec error.
  ASSERT_EQ(ECcallProtobufLayer::SdpSessionToProtobuf(sampleSdp().get(), invite.mutable_sdp()), 0);
  MediaAttrInner* bad = invite.mutable_sdp()->add_audiomediaattribute();
  bad->set_mediaattrfielname("rtpmap:96");
  ECcallProtobufLayer layer;
  EXPECT_EQ(receive(layer, RecordingCallOwner::PushFrame(invite)), kErrCallSdpConversion);
}

TEST(ECcallProtobufLayer, SentMessagesBecomeTheirEventCodesAndFields) {
  struct Case {
    fsm::uint32_f id;
    uint32_t code;  // 0: nothing is sent
    bool carriesSdp;
  };
  const Case cases[] = {{CallMsg_User_Invite, 1, true},        {CallMsg_User_180Ring, 2, true},
                        {CallMsg_User_200OK, 4, true},         {CallMsg_User_ACK, 6, true},
                        {CallMsg_User_BYE, 7, true},           {CallMsg_User_Cancel, 8, false},
                        {CallMsg_User_Refuse, 10, false},      {CallMsg_User_100Try, 13, false},
                        {CallMsg_User_ProbeReply, 16, false},  {CallMsg_User_Info, 0, false},
                        {CallMsg_User_183Processing, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The status 603 is given to all the messages, but it is checked as cause text only for the
    // refusal.
    CallMsg msg(c.id, 603);
    msg.m_CallID = "EC1@10.0.0.1";
    msg.m_CallType = 1;
    msg.m_Caller = "1001";
    msg.m_disnumber = "555";
    msg.m_UserDataForInvite = "data";
    // All the messages hold a description, so an event without one shows that the layer left it
    // out for that message type.
    msg.m_pData = sampleSdp();
    ECcallProtobufLayer layer;
    EXPECT_EQ(layer.SendCallMsg(42, msg), 0);
    // A message type with no event code is not a failure: SendCallMsg still returns 0. Only
    // requestBuilt() and the client number left at -1 show that nothing is to be sent.
    if (c.code == 0) {
      EXPECT_FALSE(layer.requestBuilt());
      EXPECT_EQ(layer.m_ReqMessage.protoclientno, -1);
      continue;
    }
    MsgLiteInner envelope;
    const CallEventDataInner event = sentEvent(layer, &envelope);
    EXPECT_EQ(envelope.prototype(), kMsgTypeCallEventData);
    EXPECT_EQ(envelope.protoclientno(), 42u);
    EXPECT_EQ(layer.m_ReqMessage.protoclientno, 42);
    EXPECT_EQ(layer.m_ReqMessage.prototype, kMsgTypeCallEventData);
    EXPECT_EQ(layer.m_ReqMessage.file(), "EC1@10.0.0.1");
    // protodata: the event's varint length, then the event.
    const std::string& data = envelope.protodata();
    // A varint holds seven bits per byte, lowest group first, and a set high bit means another
    // byte follows. A length of 300 is AC 02: 0x2C is 44, plus 2 << 7 is 256. Afterwards head is
    // the size of the prefix, so length must equal what remains.
    size_t length = 0, head = 0;
    for (int shift = 0; head < data.size(); shift += 7) {
      const auto byte = static_cast<uint8_t>(data[head++]);
      length |= static_cast<size_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
    EXPECT_EQ(length, data.size() - head);
    EXPECT_EQ(event.callevent(), c.code);
    EXPECT_EQ(event.callid(), "EC1@10.0.0.1");
    EXPECT_EQ(event.caller(), "1001");
    EXPECT_FALSE(event.has_called());  // empty strings stay unset
    // The message has call type 1, yet the field is not written for any of these events; only the
    // invite sets isvoipcall.
    EXPECT_FALSE(event.has_calltype());
    EXPECT_EQ(event.has_isvoipcall(), c.code == 1);
    EXPECT_EQ(event.has_userdata(), c.code == 1);
    EXPECT_EQ(event.has_sdp(), c.carriesSdp);
    EXPECT_EQ(event.has_disnumber(), c.code != 16);
    if (c.code == 10) {
      EXPECT_EQ(event.cause(), "603");
    }
    // The probe reply writes its cause even when it is empty, unlike the other strings, which stay
    // unset. A session fills it with "0" when it answers a probe.
    if (c.code == 16) {
      EXPECT_TRUE(event.has_cause());
      EXPECT_EQ(event.cause(), "");
    }
  }
}

TEST(ECcallProtobufLayer, SdpWithoutSessionConnectionIsNotSent) {
  CallMsg msg(CallMsg_User_Invite, 0);
  msg.m_CallID = "c";
  // A new SdpSession has no connection, so the conversion itself fails and no request is left
  // behind.
  msg.m_pData = std::make_shared<SdpSession>();
  ECcallProtobufLayer layer;
  EXPECT_EQ(layer.SendCallMsg(1, msg), kErrCallSdpConversion);
  EXPECT_FALSE(layer.requestBuilt());

  // With a connection the conversion succeeds, and the failure moves on to serialization, where
  // the required audio description is found missing. That is why the error code differs from the
  // first case.
  auto noAudio = std::make_shared<SdpSession>();
  noAudio->setConnection(SdpConnection());
  msg.m_pData = noAudio;  // the wire's audio description is required
  ECcallProtobufLayer second;
  EXPECT_EQ(second.SendCallMsg(1, msg), kErrCallMessageCodec);
  EXPECT_FALSE(second.requestBuilt());
}

TEST(ECcallProtobufLayer, SdpWireFormKeepsWhatTheWireCarries) {
  const std::shared_ptr<SdpSession> original = sampleSdp();
  SessionDesProtocolInner wire;
  ASSERT_EQ(ECcallProtobufLayer::SdpSessionToProtobuf(original.get(), &wire), 0);
  EXPECT_EQ(wire.audiomediadesnameaddr().mediaport(), "7078");
  EXPECT_EQ(wire.audiomediadesnameaddr().mediaprotocol(), "audio");
  // The four are the two rtpmaps, the rtcp-fb line and the direction, in the order sampleSdp added
  // them.
  ASSERT_EQ(wire.audiomediaattribute_size(), 4);
  EXPECT_EQ(wire.audiomediaattribute(0).mdeiaformat(), 113);
  EXPECT_EQ(wire.audiomediaattribute(0).mimetype(), "SILK");
  EXPECT_EQ(wire.audiomediaattribute(0).samplerate(), 16000u);
  EXPECT_EQ(wire.audiomediaattribute(3).mediaattrfielname(), "recvonly");
  EXPECT_FALSE(wire.audiomediaattribute(3).has_mediaattrvalue());
  EXPECT_EQ(wire.conninfo().connnettype(), "IN");
  // The sample sets a connection for the session only, so no separate one may appear for the
  // audio.
  EXPECT_FALSE(wire.has_conninfoaudio());

  SdpSession received;
  ASSERT_EQ(ECcallProtobufLayer::ProtobufToSdpSession(wire, &received), 0);
  EXPECT_EQ(received.getSessionId(), original->getSessionId());
  EXPECT_EQ(received.getAddress(), "10.0.0.1");
  // sampleSdp sets neither a session name nor a time, so these values come from defaults.
  EXPECT_EQ(received.getSessionName(), "callroutegw");
  ASSERT_EQ(received.getTimes().size(), 1u);
  EXPECT_EQ(received.getTimes().front().getStartTime(), "0");
  EXPECT_EQ(received.getConnection()->getUnicast(), "10.0.0.1");
  const std::vector<SdpMedia*> media = received.getMediaList();
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(*media[0]->getFormatList(), (std::vector<int>{113, 106}));
  EXPECT_EQ(media[0]->getMediaInfo(), "audio");
  EXPECT_EQ(media[0]->getTransportString(), "RTP/AVP");
  EXPECT_TRUE(media[0]->getMediaAttributes()->isRecvOnly());
  // The rtpmap lines are kept apart from the other value attributes, which is why rtcp-fb is the
  // first entry in the list checked next.
  EXPECT_EQ(media[0]->getMediaAttributes()->getmap().size(), 2u);
  EXPECT_EQ(media[0]->getMediaAttributes()->getValueAttributes()[0]->getValue(), "113 nack");
  EXPECT_EQ(media[1]->getPort(), 0);
  EXPECT_EQ(media[1]->getConnection(), nullptr);

  SessionDesProtocolInner again;
  // Converting back and comparing bytes also covers the wire fields that have no check of their
  // own above.
  ASSERT_EQ(ECcallProtobufLayer::SdpSessionToProtobuf(&received, &again), 0);
  EXPECT_EQ(again.SerializeAsString(), wire.SerializeAsString());
}

// Every description the builders make survives wire -> model -> wire byte for byte.
TEST(ECcallProtobufLayer, BuilderDescriptionsKeepTheirWireBytes) {
  RecordingCallOwner owner;
  ECCallStateMachine machine(owner, std::make_unique<RecordingMediaInterface>());
  machine.setLocalIP("10.0.0.1");
  machine.setSelfAccount("1001");
  machine.startCallStateMachine();
  const SdpLocalSide local = machine.sdpLocalSide();
  ECcallsession caller(&machine, 1, machine.commonTableForTest(), "c");
  caller.m_bCaller = true;
  // The ports are set by hand because no channel is created or bound in this test.
  caller.SetLocalAudioPort(7078);
  caller.SetLocalVideoPort(9078);
  ECcallsession called(&machine, 2, machine.commonTableForTest(), "c");
  called.SetLocalAudioPort(9082);
  called.SetLocalVideoPort(9084);

  // Collects five descriptions: the offer, an answer, an answer without video codecs, a switch
  // request and a switch response. The index in a failure's trace follows this order.
  std::vector<std::unique_ptr<SdpSession>> made;
  made.push_back(std::make_unique<SdpSession>());
  BuildSdpOffer(local, *made.back(), kSdpMaskAudio | kSdpMaskVideo, caller);
  SessionDesProtocolInner offerWire;
  ASSERT_EQ(ECcallProtobufLayer::SdpSessionToProtobuf(made.back().get(), &offerWire), 0);
  SdpSession offer;
  ASSERT_EQ(ECcallProtobufLayer::ProtobufToSdpSession(offerWire, &offer), 0);
  // The called session must take in the offer before it can build an answer. It gets the copy that
  // has crossed the wire, as a real peer would.
  DecodeSdpToSession(local, offer, &called);
  made.push_back(std::make_unique<SdpSession>());
  ASSERT_TRUE(BuilderSdpResponse(local, *made.back(), kSdpMaskAudio | kSdpMaskVideo, called));
  // The H263 switches are off by default, so turning these two off leaves the session no named
  // video codec for the second answer.
  called.m_Switches.m_HasVP8 = called.m_Switches.m_HasX264 = false;
  made.push_back(std::make_unique<SdpSession>());
  ASSERT_TRUE(BuilderSdpResponse(local, *made.back(), kSdpMaskAudio | kSdpMaskVideo, called));
  // This setter also turns the session's video flag on, so both switch descriptions below are
  // built for a call with video.
  called.SetRtpVideoCodec(34);
  made.push_back(std::make_unique<SdpSession>());
  BuildTalkingSwitchCallMediaSdpOffer(local, *made.back(), 1, called);
  made.push_back(std::make_unique<SdpSession>());
  ASSERT_TRUE(BuilderTalkingSwitchCallMediaSdpResponse(local, *made.back(), 0, called));

  // Wire form is compared with wire form, not model with model, because the model may hold details
  // that the wire does not carry.
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    SessionDesProtocolInner first;
    ASSERT_EQ(ECcallProtobufLayer::SdpSessionToProtobuf(made[i].get(), &first), 0);
    SdpSession model;
    ASSERT_EQ(ECcallProtobufLayer::ProtobufToSdpSession(first, &model), 0);
    SessionDesProtocolInner second;
    ASSERT_EQ(ECcallProtobufLayer::SdpSessionToProtobuf(&model, &second), 0);
    EXPECT_EQ(second.SerializeAsString(), first.SerializeAsString());
  }
}

}  // namespace
