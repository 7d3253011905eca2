// Session, account, instant-messaging and server-control messages.

#include <gtest/gtest.h>

#include <string>

#include "servicecore/source/ECprotobuf/WireCases.h"
#include "servicecore/source/ECprotobuf/login/AppleDeviceToken.pb.h"
#include "servicecore/source/ECprotobuf/login/DeviceDetail.pb.h"
#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/HistoryMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedResult.pb.h"
#include "servicecore/source/ECprotobuf/login/IpUpdate.pb.h"
#include "servicecore/source/ECprotobuf/login/LogUpload.pb.h"
#include "servicecore/source/ECprotobuf/login/Logout.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsgNotify.pb.h"
#include "servicecore/source/ECprotobuf/login/QueryPersonInfo.pb.h"
#include "servicecore/source/ECprotobuf/login/SendMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"

namespace {

// The hex is again the body without its prefix. Version 300 is 2 * 128 + 44, written AC 02. A
// message with no field has an empty body, and that is valid for these classes. Among the decoded
// rows, a singular field sent twice keeps only the later value and is written once.
TEST(SessionMessages, MatchTheirWireBytes) {
  RunWireCases({
      Golden<LogoutInner>(
          "logout with device abc", [](auto& m) { m.set_deviceno("abc"); }, "0A 03 61 62 63"),
      Golden<LogoutInner>(
          "message with no field", [](auto&) {}, ""),
      Golden<PushMsgNotifyInner>(
          "version 300", [](auto& m) { m.set_version(300); }, "08 AC 02"),
      Golden<PersonInfoInner>(
          "sex 0 is present", [](auto& m) { m.set_sex(0); }, "10 00"),
      Golden<PersonInfoInner>(
          "whole profile",
          [](auto& m) {
            // Set in reverse to show that the output follows the field numbers: nickname 1, sex 2,
            // birth 3, sign 4.
            m.set_sign("s");
            m.set_nickname("n");
            m.set_birth("b");
            m.set_sex(1);
          },
          "0A 01 6E 10 01 1A 01 62 22 01 73"),
      Golden<PersonInfoRespInner>(
          "answer numbered one higher",
          [](auto& m) {
            // The version takes number 1 here, which moves each profile field up by one: the
            // nickname is 12 in the answer and 0A in the request. Bytes of one message therefore
            // cannot be parsed as the other.
            m.set_version(9);
            m.set_nickname("n");
            m.set_sex(2);
            m.set_birth("b");
            m.set_sign("s");
          },
          "08 09 12 01 6E 18 02 22 01 62 2A 01 73"),
      Golden<QueryPersonInfoInner>(
          "profile query", [](auto& m) { m.set_useracc("u"); }, "0A 01 75"),
      Golden<AppleDeviceTokenInner>(
          "push token", [](auto& m) { m.set_devicetoken("t"); }, "0A 01 74"),
      Golden<DeviceDetailInner>(
          "device report with only the push token",
          [](auto& m) {
            // Fields 3 to 6 are not set and leave no trace, so the tag 3A follows the device type
            // directly.
            m.set_imei("I");
            m.set_devicetype(2);
            m.set_devicetoken("t");
          },
          "0A 01 49 10 02 3A 01 74"),
      Golden<DeviceDetailInner>(
          "device report with every field",
          [](auto& m) {
            m.set_imei("I");
            m.set_devicetype(10);
            m.set_deviceagent("a");
            m.set_macaddr("m");
            m.set_imsi("s");
            m.set_phonenum("p");
            m.set_devicetoken("t");
            // Latitude and longitude are varints, as the tags 40 and 48 show, so they carry whole
            // numbers only.
            m.set_latitude(3);
            m.set_longitude(4);
          },
          "0A 01 49 10 0A 1A 01 61 22 01 6D 2A 01 73 32 01 70 3A 01 74 40 03 "
          "48 04"),
      Golden<GetUserStateRespInner>(
          "user state",
          [](auto& m) {
            // The last 0A is the value 10 of the device field and not a tag.
            m.set_useracc("u");
            m.set_network(1);
            m.set_state(2);
            m.set_device(10);
          },
          "0A 01 75 10 01 18 02 20 0A"),
      Golden<SendMsgInner>(
          "compressed text with a zero byte",
          [](auto& m) {
            // The explicit length keeps the zero byte; built from the literal alone, the string
            // would end after x. The field's own length, 03, carries it through the wire intact.
            // 201 is 1 * 128 + 73, written C9 01.
            m.set_msgcontent(std::string("x\0y", 3));
            m.set_msgreceiver("r");
            m.set_msgdomain("d");
            m.set_msgcompresslen(201);
          },
          "1A 03 78 00 79 2A 01 72 32 01 64 40 C9 01"),
      Golden<SendMsgInner>(
          "fields the engine never sets",
          [](auto& m) {
            // Covers the numbers the row above leaves out, so the two rows together check fields 1
            // to 9.
            m.set_msgtype(2);
            m.set_msgid("i");
            m.set_msgsender("s");
            m.set_msgfilename("f");
            m.set_msgdata("d");
          },
          "08 02 12 01 69 22 01 73 3A 01 66 4A 01 64"),
      Golden<PushMsgInner>(
          "pushed message with every field",
          [](auto& m) {
            // After the twelve shared fields come number 13, the sender's nickname as a text, and
            // number 14, the file size. A synced message has a number in 13, so the two differ in
            // that tag: 6A here, 68 there.
            FillSharedMessageFields(m);
            m.set_sendernickname("n");
            m.set_msgfilesize("9");
          },
          "08 01 10 02 1A 01 69 22 01 63 2A 01 73 32 01 72 3A 01 64 42 01 66 "
          "4A 01 75 52 01 74 58 01 62 01 78 6A 01 6E 72 01 39"),
      Golden<SyncMsgInner>(
          "versions as one text", [](auto& m) { m.set_version("7,8,9"); }, "0A 05 37 2C 38 2C 39"),
      Golden<HistoryMsgInner>(
          "history query",
          [](auto& m) {
            m.set_talker("t");
            m.set_pagesize(20);
            // The version is a text in this query, written as the character 31, unlike the numeric
            // version of a pushed message.
            m.set_version("1");
            m.set_msgid("i");
            m.set_order(1);
          },
          "0A 01 74 10 14 1A 01 31 22 01 69 28 01"),
      Golden<LogUploadInner>(
          "log order",
          [](auto& m) {
            // Uses the same numbers 1 to 4 as the log policy inside a login answer.
            m.set_enablelog(1);
            m.set_level(2);
            m.set_policy(2);
            m.set_timeout(30);
          },
          "08 01 10 02 18 02 20 1E"),
      Golden<IpUpdateInner>(
          "address file update",
          [](auto& m) {
            m.set_policy(1);
            m.set_version(5);
            m.set_url("u");
          },
          "08 01 10 05 1A 01 75"),
      Golden<IpSpeedResultInner>(
          "speed result without answer",
          [](auto& m) {
            // The network is set last but is field 1, so it comes first. The average delay of 0 is
            // set explicitly and is therefore written as 30 00.
            m.set_ip("h");
            m.set_port(80);
            m.set_lost(100);
            m.set_averagedelay(0);
            m.set_network(1);
          },
          "08 01 1A 01 68 20 50 28 64 30 00"),
      Golden<IpSpeedResultInner>(
          "speed result fields the engine never sets",
          [](auto& m) {
            // Fills the numbers the row above leaves out, 2 and 7 to 10, so the two rows together
            // check fields 1 to 10.
            m.set_subnet(1);
            m.set_mindelay(2);
            m.set_maxdelay(3);
            m.set_costtime(4);
            m.set_flow(5);
          },
          "10 01 38 02 40 03 48 04 50 05"),

      Decoded<PushMsgNotifyInner>(
          "no field reads as absent", "",
          [](const auto& m) {
            // The getter returns 0 for an absent version, so only the presence check tells it from
            // a version of 0.
            EXPECT_FALSE(m.has_version());
            EXPECT_EQ(m.version(), 0u);
          },
          ""),
      Decoded<PersonInfoInner>(
          "a zero is present after parsing", "10 00",
          [](const auto& m) { EXPECT_TRUE(m.has_sex()); }, "10 00"),
      Decoded<LogoutInner>(
          "unknown field written back after the known ones", "10 05 0A 01 61",
          [](const auto& m) { EXPECT_EQ(m.deviceno(), "a"); }, "0A 01 61 10 05"),
      Decoded<SyncMsgInner>(
          "string field sent as a varint stays absent", "08 05",
          [](const auto& m) { EXPECT_FALSE(m.has_version()); }, "08 05"),
      Decoded<LogoutInner>(
          "a singular field twice keeps the second", "0A 01 61 0A 01 62",
          [](const auto& m) { EXPECT_EQ(m.deviceno(), "b"); }, "0A 01 62"),
      Decoded<PushMsgInner>(
          "message kind absent", "08 05 22 01 63",
          [](const auto& m) {
            // An absent kind reads as 0, and the re-encoded bytes show that this 0 is not written.
            EXPECT_FALSE(m.has_msgtype());
            EXPECT_EQ(m.msgtype(), 0u);
            EXPECT_EQ(m.msgcontent(), "c");
          },
          "08 05 22 01 63"),
      // Field 13 is a text in a pushed message and a number in a synced one.
      Decoded<InstantMessage>(
          "pushed message read as a synced one", "08 01 3A 01 64 6A 01 6E 72 01 39",
          [](const auto& m) {
            // 6A 01 6E is field 13 with a length, while this class expects a varint there. The
            // field stays absent and its bytes are held as unknown, which moves them behind field
            // 14 in the output. The other fields read normally because both messages share their
            // numbers and types.
            EXPECT_EQ(m.version(), 1u);
            EXPECT_EQ(m.msgdomain(), "d");
            EXPECT_EQ(m.msgfilesize(), "9");
            EXPECT_FALSE(m.has_mcmevent());
          },
          "08 01 3A 01 64 72 01 39 6A 01 6E"),
  });
}

// Checks the body with its prefix, the form the tables above strip off before comparing.
TEST(SessionMessages, BodiesTravelLengthDelimited) {
  LogoutInner logout;
  logout.set_deviceno("abc");
  ProtoBuffer buffer;
  ASSERT_EQ(SerializeToProtoBuffer(&buffer, &logout), 0);
  // The body 0A 03 61 62 63 is 5 bytes, which is the leading 05.
  EXPECT_EQ(ToHex(buffer.data.get(), buffer.length), "05 0A 03 61 62 63");

  LogoutInner empty;
  // Reuses the buffer that held the longer message; the write replaces it, so nothing of the old 6
  // bytes counts towards the new length.
  ASSERT_EQ(SerializeToProtoBuffer(&buffer, &empty), 0);
  EXPECT_EQ(ToHex(buffer.data.get(), buffer.length), "00");
  LogoutInner parsed;
  // An empty message still takes one byte, its prefix 00, so the length passed is 1. A length of 0
  // would be refused as no input.
  ASSERT_EQ(ParseFromProtoBuffer(&buffer, &parsed, buffer.data.get(), buffer.length), 0);
  EXPECT_FALSE(parsed.has_deviceno());
}

}  // namespace
