// The envelope and the login, transfer, speed-test, sync, confirmation, presence and desk
// messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "servicecore/source/ECprotobuf/ProtobufErrors.h"
#include "servicecore/source/ECprotobuf/WireCases.h"
#include "servicecore/source/ECprotobuf/login/ConfirmMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/DeleteReadMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserState.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedTest.pb.h"
#include "servicecore/source/ECprotobuf/login/IpTransfer.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresence.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuth.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"

namespace {

// Adds number 13, a varint here, and number 14, a text, to the shared fields. The result is 38
// bytes, which is the 0A 26 that opens the sync answer below.
void FillInstantMessage(InstantMessage& m) {
  FillSharedMessageFields(m);
  m.set_mcmevent(53);
  m.set_msgfilesize("9");
}

// Gives the three numbers different values, so a swap of type, subtype and network would change
// the bytes.
void FillFriend(Friend& f, const char* account) {
  f.set_useracc(account);
  f.set_nickname("n");
  f.set_type(1);
  f.set_subtype(2);
  f.set_network(3);
  f.set_timestamp("t");
  f.set_userdata("d");
}

// The hex in each row is the body alone; the helpers add a one-byte prefix, so a body must stay
// below 128 bytes. A tag is the field number times 8 plus the wire type: 12 is field 2 with a
// length, 18 is field 3 as a varint. Golden rows check both directions, Decoded rows check input
// whose re-encoding may differ, and Refused rows check the result code. In the refused desk rows
// the outer event is mostly present, so the failure comes from a required field inside a nested
// record.
TEST(LinkMessages, MatchTheirWireBytes) {
  RunWireCases({
      Golden<MsgLiteInner>(
          "confirmation request of client number 7",
          [](auto& m) {
            // The payload is itself length-delimited: 02 is the size of the confirmation body 08
            // 01. The envelope then adds the field's own length, 03, in front of it.
            m.set_prototype(15);
            m.set_protodata(std::string("\x02\x08\x01", 3));
            m.set_protoclientno(7);
          },
          "08 0F 12 03 02 08 01 18 07"),
      Golden<MsgLiteInner>(
          "envelope with every field",
          [](auto& m) {
            // The setters run out of number order with the type last, yet 08 1D comes first,
            // because fields are written by number and not by the order they were set.
            m.set_prototoken("k");
            m.set_protoencrypt(13);
            m.set_protoerrorcode(200);
            m.set_protosource("s");
            m.set_protobackexp("b");
            m.set_protoclientno(1);
            // Setting an empty value still makes the field present, so it is written as 12 00.
            m.set_protodata("");
            m.set_prototype(29);
          },
          "08 1D 12 00 18 01 22 01 62 2A 01 73 30 C8 01 38 0D 42 01 6B"),
      Golden<UserAuthInner>(
          "login with every field",
          [](auto& m) {
            // Fills fields 1 to 11, so a renumbered field shows up as a changed tag. 22 0E
            // announces the 14 characters of the timestamp, and 3A 06 the 6 characters of the SDK
            // version.
            m.set_authtype(1);
            m.set_appid("a");
            m.set_username("u");
            m.set_timestamp("20240102030405");
            m.set_device(2);
            m.set_sig("S");
            m.set_sdkversion("5.1.8r");
            m.set_imei("I");
            m.set_mode(1);
            m.set_network(6);
            m.set_pwd("p");
          },
          "08 01 12 01 61 1A 01 75 22 0E 32 30 32 34 30 31 30 32 30 33 30 34 30 "
          "35 28 02 32 01 53 3A 06 35 2E 31 2E 38 72 42 01 49 48 01 50 06 5A 01 "
          "70"),
      Golden<UserAuthInner>(
          "token relogin",
          [](auto& m) {
            // Fields that were not set take no bytes, so the output goes from field 1 straight to
            // field 10.
            m.set_authtype(2);
            m.set_network(6);
          },
          "08 02 50 06"),
      Golden<UserAuthRespInner>(
          "kick-off",
          [](auto& m) {
            m.set_authstate(1);
            m.set_kickofftext("k");
          },
          "08 01 12 01 6B"),
      Golden<UserAuthRespInner>(
          "login answer with its policies",
          [](auto& m) {
            m.set_connectorid("c");
            // The largest 64-bit value needs ten varint bytes: nine FF bytes carry 63 bits and the
            // final 01 carries the last one.
            m.set_version(std::numeric_limits<uint64_t>::max());
            m.set_collect(1);
            // Nested sizes count from the inside out. The address is 0A 01 68 10 01, 5 bytes; with
            // its tag and length that is 7, and the policy's type adds 2, which gives 32 09.
            auto* transfer = m.mutable_transferpolicy();
            auto* addr = transfer->add_addr();
            addr->set_ip("h");
            addr->set_port(1);
            transfer->set_type(1);
            m.set_pversion(2);
            m.set_softversion("v");
            m.set_updatemode(2);
            m.set_historyver(3);
            m.set_authtoken("t");
            auto* speed = m.mutable_ipspeedtestpolicy();
            // The count is set before the address but is field 3, while the address list is field
            // 2, so 12 03 0A 01 68 comes before 18 03.
            speed->set_count(3);
            speed->add_serveraddr()->set_ip("h");
            auto* log = m.mutable_loguploadpolicy();
            log->set_enablelog(1);
            log->set_timeout(30);
            m.set_appledevicetoken(1);
            // An explicit 0 is written, so the record is 7A 02 08 00 and not an empty 7A 00.
            m.mutable_configparams()->set_lots(0);
            // From field 16 on a tag takes two bytes: 16 * 8 + 2 = 130 is 82 01, and field 17 as a
            // varint is 136, or 88 01.
            m.set_updatedesc("d");
            m.set_offlinecall(1);
          },
          "1A 01 63 20 FF FF FF FF FF FF FF FF FF 01 28 01 32 09 0A 05 0A 01 68 10 01 10 01 "
          "38 02 42 01 76 48 02 50 03 5A 01 74 62 07 12 03 0A 01 68 18 03 6A 04 08 01 20 1E "
          "70 01 7A 02 08 00 82 01 01 64 88 01 01"),
      Golden<ServerAddr>(
          "server address",
          [](auto& m) {
            m.set_ip("h");
            // 8085 is 63 * 128 + 21. The low seven bits go first with the continuation bit set,
            // 95, and then 3F.
            m.set_port(8085);
            m.set_type(3);
          },
          "0A 01 68 10 95 3F 18 03"),
      Golden<LogUploadPolicy>(
          "log policy field order",
          [](auto& m) {
            // Set from the highest number to the lowest, with each value equal to its field
            // number, so the output 1, 2, 3, 4 shows the order directly.
            m.set_timeout(4);
            m.set_policy(3);
            m.set_level(2);
            m.set_enablelog(1);
          },
          "08 01 10 02 18 03 20 04"),
      Golden<IpSpeedTestPolicy>(
          "speed policy field order",
          [](auto& m) {
            // 1000 is 7 * 128 + 104, written E8 07, and 500 is 3 * 128 + 116, written F4 03.
            // Fields 2 and 3 are left unset, so the tags go from 08 to 20.
            m.set_remotehost("r");
            m.set_uploadpolicy(1);
            m.set_timeout(500);
            m.set_interval(1000);
            m.set_policytype(2);
          },
          "08 02 20 E8 07 28 F4 03 30 01 3A 01 72"),
      Golden<IpTransferInner>(
          "transfer push",
          [](auto& m) {
            m.set_ipaddr("h");
            m.set_ipport(80);
            m.set_policy(1);
            m.set_type(2);
          },
          "0A 01 68 10 50 18 01 20 02"),
      Golden<IpSpeedTestInner>(
          "speed-test push",
          [](auto& m) {
            // The body uses the same numbers as the policy in the login answer, 1 for the policy
            // type up to 7 for the remote host. Here the address record also has a type, which
            // makes it 7 bytes: 12 07.
            m.set_policytype(2);
            auto* addr = m.add_serveraddr();
            addr->set_ip("h");
            addr->set_port(1);
            addr->set_type(3);
            m.set_count(3);
            m.set_interval(1000);
            m.set_timeout(100);
            m.set_uploadpolicy(2);
            m.set_remotehost("r");
          },
          "08 02 12 07 0A 01 68 10 01 18 03 18 03 20 E8 07 28 64 30 02 3A 01 "
          "72"),
      Golden<InstantMessage>("synced message tag bytes", FillInstantMessage,
                             "08 01 10 02 1A 01 69 22 01 63 2A 01 73 32 01 72 3A 01 64 42 01 66 "
                             "4A 01 75 52 01 74 58 01 62 01 78 68 35 72 01 39"),
      Golden<SyncMsgRespInner>(
          "sync answer", [](auto& m) { FillInstantMessage(*m.add_syncmessages()); },
          "0A 26 08 01 10 02 1A 01 69 22 01 63 2A 01 73 32 01 72 3A 01 64 42 "
          "01 66 4A 01 75 52 01 74 58 01 62 01 78 68 35 72 01 39"),
      Golden<ConfirmMsgInner>(
          "confirmation of version 0", [](auto& m) { m.set_version(0); }, "08 00"),
      Golden<ConfirmMsgInner>(
          "confirmation of version 1", [](auto& m) { m.set_version(1); }, "08 01"),
      Golden<ConfirmMsgInner>(
          "confirmation of the largest version",
          [](auto& m) { m.set_version(std::numeric_limits<uint64_t>::max()); },
          "08 FF FF FF FF FF FF FF FF FF 01"),
      Golden<DeleteReadMsgInner>(
          "deletion by version only", [](auto& m) { m.set_version("1234"); }, "0A 04 31 32 33 34"),
      Golden<DeleteReadMsgInner>(
          "deletion with a server id",
          [](auto& m) {
            // The version is a text in this message, so 5 travels as the character 35. In the
            // confirmation above it is a varint, and the two encodings are not interchangeable.
            m.set_version("5");
            m.set_msgid("m");
          },
          "0A 01 35 12 01 6D"),
      Golden<GetUserStateInner>(
          "user state of abc", [](auto& m) { m.set_useracc("abc"); }, "0A 03 61 62 63"),
      Golden<Friend>(
          "friend with all seven fields", [](auto& m) { FillFriend(m, "a"); },
          "0A 01 61 12 01 6E 18 01 20 02 28 03 32 01 74 3A 01 64"),
      Golden<PublishPresenceRespInner>(
          "three friends keep their order",
          [](auto& m) {
            // The accessor ends in an underscore because friend is a C++ keyword and the generator
            // renames it. Each entry gets its own 0A 03 header, and repeated entries keep the
            // order in which they were added.
            m.add_friend_()->set_useracc("a");
            m.add_friend_()->set_useracc("b");
            m.add_friend_()->set_useracc("c");
          },
          "0A 03 0A 01 61 0A 03 0A 01 62 0A 03 0A 01 63"),
      Golden<PublishPresenceInner>(
          "own presence",
          [](auto& m) {
            m.set_type(1);
            m.set_subtype(2);
            m.set_network(3);
            m.set_userdata("d");
          },
          "08 01 10 02 18 03 22 01 64"),
      Golden<MCMDataInner>(
          "desk text request",
          [](auto& m) {
            // The entry is added first but is field 6, so it follows the event and the account.
            // Its body 08 01 12 02 68 69 is 6 bytes, hence 32 06.
            auto* entry = m.add_msgdata();
            entry->set_msgtype(1);
            entry->set_msgcontent("hi");
            m.set_osunityaccount("k");
            m.set_mcmevent(3);
          },
          "08 03 2A 01 6B 32 06 08 01 12 02 68 69"),
      Golden<MCMDataInner>(
          "desk consultation start",
          [](auto& m) {
            // A repeated field with no entries writes nothing, so no 32 tag appears.
            m.set_osunityaccount("k");
            m.set_mcmevent(1);
          },
          "08 01 2A 01 6B"),
      Golden<MCMDataInner>(
          "desk push with every record",
          [](auto& m) {
            // Fills fields 1 to 15 of the desk message, so all its tags still fit in one byte; 7A,
            // the last, is field 15. The nested records have numbering of their own that starts
            // again at 1.
            m.set_mcmevent(53);
            m.set_version(9);
            m.set_msgdatecreated("t");
            m.set_useraccount("u");
            m.set_osunityaccount("k");
            // The entry's fields 1, 3, 4 and 5 take 2 + 3 + 3 + 3 = 11 bytes, which gives 32 0B.
            // Its text, field 2, is left out, and the kind is set because an entry without it is
            // refused.
            auto* entry = m.add_msgdata();
            entry->set_msgtype(1);
            entry->set_msgfileurl("l");
            entry->set_msgfilename("f");
            entry->set_mailtitle("m");
            auto* ircn = m.mutable_userircn();
            ircn->set_notifydes("n");
            ircn->set_userrespret("r");
            // Both calls return the same nested record, so key and value land in one 1A 06. With
            // the two texts before it the outer record is 3 + 3 + 8 = 14 bytes, 3A 0E.
            ircn->mutable_selectitems()->set_key("a");
            ircn->mutable_selectitems()->set_value("b");
            m.set_chantype("c");
            m.set_agentaccount("g");
            m.set_agentid(7);
            m.set_transagentid(8);
            m.set_userphone("p");
            auto* agent = m.mutable_agentinfo();
            agent->set_agentid(1);
            agent->set_answertimeout(5);
            auto* opt = m.mutable_agentstateopt();
            // The result is a required field, so it must be set even when it is 0; without it the
            // whole desk message would fail to serialise.
            opt->set_optresult(0);
            opt->set_optretdes("o");
            m.set_appid("i");
          },
          "08 35 10 09 1A 01 74 22 01 75 2A 01 6B 32 0B 08 01 1A 01 6C 22 01 66 2A 01 6D "
          "3A 0E 0A 01 6E 12 01 72 1A 06 0A 01 61 12 01 62 42 01 63 4A 01 67 50 07 58 08 "
          "62 01 70 6A 04 08 01 50 05 72 05 08 00 12 01 6F 7A 01 69"),
      Golden<AgentInfoInner>(
          "agent record field order",
          [](auto& m) {
            // Numbers 1 to 10 are all set, so the tags rise in steps of 8 apart from the wire
            // type, from 08 to 50.
            m.set_agentid(1);
            m.set_imstate(2);
            m.set_telstate(3);
            m.set_number("n");
            m.set_pushvoipacc("p");
            m.set_telqueuetype("t");
            m.set_imqueuetype("i");
            m.set_userinfocallbackurl("u");
            m.set_delaycall(4);
            m.set_answertimeout(5);
          },
          "08 01 10 02 18 03 22 01 6E 2A 01 70 32 01 74 3A 01 69 42 01 75 48 "
          "04 50 05"),

      Decoded<MsgLiteInner>(
          "client number 0 is present", "08 13 18 00",
          [](const auto& m) {
            // A client number of 0 that was sent differs from one that was not, and it must
            // survive re-encoding as 18 00. Code that tells answers from pushes by this field has
            // to ask for presence, not compare with 0.
            EXPECT_TRUE(m.has_protoclientno());
            EXPECT_EQ(m.protoclientno(), 0u);
          },
          "08 13 18 00"),
      Decoded<MsgLiteInner>(
          "a push has no client number", "08 13 12 00 30 C8 01",
          [](const auto& m) {
            // Here field 3 is missing altogether, while 12 00 makes the payload present although
            // it is empty.
            EXPECT_FALSE(m.has_protoclientno());
            EXPECT_TRUE(m.has_protodata());
            EXPECT_EQ(m.protoerrorcode(), 200u);
          },
          "08 13 12 00 30 C8 01"),
      Decoded<UserAuthInner>(
          "absent authtype reads 1", "50 06",
          [](const auto& m) {
            // The getter supplies the default of 1 without marking the field as present, so the
            // default is not written back.
            EXPECT_FALSE(m.has_authtype());
            EXPECT_EQ(m.authtype(), 1u);
          },
          "50 06"),
      Decoded<UserAuthRespInner>(
          "undefined fields and wrong wire types are held and written back",
          "0A 01 61 20 07 90 01 05 5A 02 08 01",
          [](const auto& m) {
            // 0A 01 61 has the number of the login state but is a length-delimited value, so the
            // state stays absent. 90 01 is 144 = 18 * 8, a field number the message does not
            // define. Both are kept as unknown bytes and move behind the known fields 4 and 11.
            EXPECT_FALSE(m.has_authstate());
            EXPECT_EQ(m.version(), 7u);
            // The token is compared with an explicit length because the field is treated as raw
            // bytes, not as readable text.
            EXPECT_EQ(m.authtoken(), std::string("\x08\x01", 2));
          },
          "20 07 5A 02 08 01 0A 01 61 90 01 05"),
      Decoded<UserAuthRespInner>(
          "absent policies read their defaults", "08 00",
          [](const auto& m) {
            // Reading through an absent nested record gives its default instance and does not
            // create it, so these checks leave the output at 08 00.
            EXPECT_FALSE(m.has_transferpolicy());
            EXPECT_EQ(m.transferpolicy().addr_size(), 0);
            EXPECT_FALSE(m.configparams().has_lots());
          },
          "08 00"),
      Decoded<IpSpeedTestInner>(
          "listed address without ip", "08 02 12 02 10 01 12 03 0A 01 68",
          [](const auto& m) {
            // An assertion, since the indexed reads below need both entries. The first entry holds
            // only a port and still parses, so a caller has to check for the address itself.
            ASSERT_EQ(m.serveraddr_size(), 2);
            EXPECT_FALSE(m.serveraddr(0).has_ip());
            EXPECT_EQ(m.serveraddr(1).ip(), "h");
          },
          "08 02 12 02 10 01 12 03 0A 01 68"),
      Decoded<SyncMsgRespInner>(
          "three entries with unknown fields re-serialise unchanged",
          "0A 04 08 01 78 01 0A 05 08 02 12 01 61 0A 04 08 03 78 03 10 09",
          [](const auto& m) {
            // The first entry carries an undefined field 15, and the second sends the message type
            // as a text, which does not count as that field. The last 10 09 lies outside the third
            // entry's 4 bytes and so is an unknown field of the answer itself. The bytes come back
            // unchanged because at each level the unknown fields already follow the known ones.
            ASSERT_EQ(m.syncmessages_size(), 3);
            EXPECT_EQ(m.syncmessages(2).version(), 3u);
            EXPECT_FALSE(m.syncmessages(0).has_msgtype());
            EXPECT_FALSE(m.syncmessages(1).has_msgtype());
          },
          "0A 04 08 01 78 01 0A 05 08 02 12 01 61 0A 04 08 03 78 03 10 09"),
      Decoded<SyncMsgRespInner>(
          "answer with no entries", "", [](const auto& m) { EXPECT_EQ(m.syncmessages_size(), 0); },
          ""),
      Decoded<PublishPresenceRespInner>(
          "entry without a field stays absent", "0A 00",
          [](const auto& m) {
            // A zero-length entry still counts as one friend. The doubled underscore is the
            // renamed field followed by the generator's size suffix.
            ASSERT_EQ(m.friend__size(), 1);
            EXPECT_FALSE(m.friend_(0).has_type());
          },
          "0A 00"),
      Decoded<MCMDataInner>(
          "desk push with an undefined field", "08 07 A0 01 01",
          [](const auto& m) {
            // A0 01 is 160 = 20 * 8, field 20, which is undefined here. It does not make the push
            // fail and is written back.
            EXPECT_EQ(m.mcmevent(), 7u);
            EXPECT_EQ(m.msgdata_size(), 0);
          },
          "08 07 A0 01 01"),

      Refused<MCMDataInner>("desk push without event", "10 01", kErrProtoBufferParse),
      Refused<MCMDataInner>("desk entry without kind", "08 03 32 02 12 00", kErrProtoBufferParse),
      Refused<MCMDataInner>("selection without key", "08 07 3A 04 1A 02 12 00",
                            kErrProtoBufferParse),
      Refused<MCMDataInner>("agent without id", "08 07 6A 02 10 01", kErrProtoBufferParse),
      Refused<MCMDataInner>("agent state without result", "08 07 72 02 12 00",
                            kErrProtoBufferParse),
      Refused<UserAuthRespInner>("field running past the body", "12 05 61", kErrProtoBufferParse),
      Refused<UserAuthRespInner>("ends on an end-group tag", "08 01 0C",
                                 kErrProtoBufferLengthNotUsedUp),
  });
}

// Follows one confirmation through both layers, as a frame is built and read on the link: body,
// envelope, frame, and back.
TEST(LinkMessages, EnvelopeFrameCarriesALengthDelimitedBody) {
  ConfirmMsgInner confirm;
  confirm.set_version(1);
  ProtoBuffer body;
  ASSERT_EQ(SerializeToProtoBuffer(&body, &confirm), 0);
  EXPECT_EQ(ToHex(body.data.get(), body.length), "02 08 01");

  MsgLiteInner envelope;
  envelope.set_prototype(15);
  // Takes exactly the written length, prefix included, and leaves out the spare zero bytes that
  // follow it in the block.
  envelope.set_protodata(body.data.get(), body.length);
  envelope.set_protoclientno(7);
  ProtoBuffer frame;
  ASSERT_EQ(SerializeToProtoBuffer(&frame, &envelope), 0);
  // The fields take 2 + 5 + 2 = 9 bytes, which is the leading 09. Inside them 03 is the length of
  // the payload field and 02 is the body's own prefix.
  EXPECT_EQ(ToHex(frame.data.get(), frame.length), "09 08 0F 12 03 02 08 01 18 07");

  MsgLiteInner received;
  ASSERT_EQ(ParseFromProtoBuffer(nullptr, &received, frame.data.get(), frame.length), 0);
  EXPECT_EQ(received.prototype(), 15u);
  EXPECT_EQ(received.protoclientno(), 7u);
  ConfirmMsgInner receivedBody;
  // The payload still starts with its own prefix, so it goes through the same length-delimited
  // parser and not through a plain message parse.
  ASSERT_EQ(ParseFromProtoBuffer(nullptr, &receivedBody, received.protodata().data(),
                                 static_cast<int>(received.protodata().size())),
            0);
  EXPECT_EQ(receivedBody.version(), 1u);
}

TEST(LinkMessages, ClearingALoginPutsAuthtypeBackTo1) {
  UserAuthInner login;
  // Any value other than the default would do; 3 shows that clearing restores 1 and does not leave
  // the old value or fall to 0.
  login.set_authtype(3);
  login.Clear();
  EXPECT_FALSE(login.has_authtype());
  EXPECT_EQ(login.authtype(), 1u);
}

}  // namespace
