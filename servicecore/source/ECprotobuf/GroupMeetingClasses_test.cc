// Group creation, membership, query and member-card messages; meeting list, member, chat-room
// invitation, video publishing, member state and intercom requests.

#include <gtest/gtest.h>

#include "servicecore/source/ECprotobuf/WireCases.h"
#include "servicecore/source/ECprotobuf/group/ConfirmInviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ConfirmJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/CreateGroupResp.pb.h"
#include "servicecore/source/ECprotobuf/group/DeleteGroupMember.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetailResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/JoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCard.pb.h"
#include "servicecore/source/ECprotobuf/group/QueryGroupMemberCardResp.pb.h"
#include "servicecore/source/ECprotobuf/group/QuitGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroups.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMic.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeetingResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingList.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingListResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/InviteJoinChatRoom.pb.h"
#include "servicecore/source/ECprotobuf/meeting/PublishVideo.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SetConfUserState.pb.h"

namespace {

// The flag goes into both speak and listen, so the two always match in these cases, and the member
// type is the same for both accounts. The display number is left to the caller. Each member
// encodes to five bytes, for example 0A 01 61 10 02, which explains the repeated 2A 05. Members
// are appended, so the message should start out empty.
void FillInvitation(InviteJoinChatRoomInner& m, uint32_t flag, uint32_t memberType) {
  m.set_meetingtype(1);
  m.set_roomid("r1");
  m.set_speak(flag);
  m.set_listen(flag);
  for (const char* account : {"a", "b"}) {
    InviteMemberInner* member = m.add_members();
    member->set_member(account);
    member->set_type(memberType);
  }
}

// Several messages here accept empty input, so their fields are all optional and callers have to
// test presence before they trust a value. Field numbers are not shared between related messages:
// the group type, for instance, is field 3 on creation but field 4 on modification. A number must
// therefore be checked per message.
TEST(GroupMeetingClasses, MatchTheirWireBytes) {
  RunWireCases({
      Golden<CreateGroupInner>(
          "create with name, type 0, scope, join mode and mode",
          [](auto& m) {
            m.set_creator("u");
            m.set_groupname("n");
            // Type 0 is written as 18 00 because the setter marks it present. The tags then jump
            // from field 3 to 6 (30), since province and city are not set. Declared, field 7, is
            // skipped the same way.
            m.set_type(0);
            m.set_scope(1);
            m.set_permission(2);
            m.set_mode(1);
          },
          "0A 01 75 12 01 6E 18 00 30 01 40 02 48 01"),
      Golden<CreateGroupInner>(
          "create with every text and a discussion target",
          [](auto& m) {
            // Fills the numbers the case above leaves open: 4, 5, 7, 10 and 11. Together the two
            // cases pin fields 1 to 11, so a renumbered field fails in one of them.
            m.set_province("p");
            m.set_city("c");
            m.set_declared("d");
            m.set_groupdomain("r");
            m.set_target(1);
          },
          "22 01 70 2A 01 63 3A 01 64 52 01 72 58 01"),
      Golden<CreateGroupRespInner>(
          "created group id", [](auto& m) { m.set_groupid("g1"); }, "0A 02 67 31"),
      Golden<ModifyGroupInner>(
          "modify with shifted numbers",
          [](auto& m) {
            // The modifier takes field 1, which pushes the group id to 2 and the name to 3.
            // Province is field 5 here but 4 on creation, while groupdomain is 10 in both. Code
            // copied from the creation request would still compile, but its numbers would be
            // wrong.
            m.set_groupid("g1");
            // The empty name is sent as 1A 00, which differs from leaving the name out of the
            // request.
            m.set_groupname("");
            m.set_type(4);
            m.set_province("p");
            m.set_city("c");
            m.set_scope(2);
            m.set_declared("d");
            m.set_permission(1);
            m.set_groupdomain("r");
          },
          "12 02 67 31 1A 00 20 04 2A 01 70 32 01 63 38 02 42 01 64 48 01 52 "
          "01 72"),
      Golden<ModifyGroupInner>(
          "modifier is field 1", [](auto& m) { m.set_modifier("u"); }, "0A 01 75"),
      Golden<QuitGroupInner>(
          "quit",
          [](auto& m) {
            m.set_quitor("u1");
            m.set_groupid("g1");
          },
          "0A 02 75 31 12 02 67 31"),
      Golden<JoinGroupInner>(
          "join without a reason",
          [](auto& m) {
            m.set_joiner("u1");
            m.set_groupid("g1");
          },
          "0A 02 75 31 12 02 67 31"),
      Golden<JoinGroupInner>(
          "join with a reason",
          [](auto& m) {
            m.set_joiner("u1");
            m.set_groupid("g1");
            // The reason is field 3 and adds 1A 02 68 69 at the end. The case above omits it, so
            // its message stops after the group id.
            m.set_declared("hi");
          },
          "0A 02 75 31 12 02 67 31 1A 02 68 69"),
      Golden<ConfirmJoinGroupInner>(
          "join answer with confirm 0",
          [](auto& m) {
            m.set_acker("u1");
            m.set_groupid("g1");
            m.set_memberid("m1");
            // A zero answer is still sent, as 20 00. Without it the receiver would see no answer
            // at all, since an unset field leaves no bytes.
            m.set_confirm(0);
          },
          "0A 02 75 31 12 02 67 31 1A 02 6D 31 20 00"),
      Golden<ConfirmInviteJoinGroupInner>(
          "invitation answer",
          [](auto& m) {
            // The group id is field 1 and the inviter field 2. The join answer above puts the
            // answering account first and the group id second, so the two answers need separate
            // parsers.
            m.set_groupid("g1");
            m.set_invitor("u1");
            m.set_confirm(2);
          },
          "0A 02 67 31 12 02 75 31 18 02"),
      Golden<DeleteGroupMemberInner>(
          "remove one member",
          [](auto& m) {
            m.set_deletor("u1");
            m.set_groupid("g1");
            // Despite its singular name, member is a repeated field, so it is filled with add_ and
            // not set_. One account gives a single 1A entry.
            m.add_member("m1");
          },
          "0A 02 75 31 12 02 67 31 1A 02 6D 31"),
      Golden<DeleteGroupMemberInner>(
          "remove two members in order",
          [](auto& m) {
            m.add_member("a");
            m.add_member("b");
          },
          "1A 01 61 1A 01 62"),
      Golden<SearchGroupsInner>(
          "fuzzy search",
          [](auto& m) {
            m.set_asker("u1");
            // The search type sits between the asker and the keywords as field 2. The two search
            // cases differ in this value: 2 for the fuzzy one and 1 for the exact one.
            m.set_searchtype(2);
            m.set_keywords("abc");
          },
          "0A 02 75 31 10 02 1A 03 61 62 63"),
      Golden<SearchGroupsInner>(
          "exact search",
          [](auto& m) {
            m.set_asker("u1");
            m.set_searchtype(1);
            m.set_keywords("g1");
          },
          "0A 02 75 31 10 01 1A 02 67 31"),
      Golden<GroupSimpleInfo>(
          "own group with target 1",
          [](auto& m) {
            m.set_groupid("g1");
            m.set_target(1);
          },
          "0A 02 67 31 48 01"),
      Golden<GroupSimpleInfo>(
          "own group with 300 members", [](auto& m) { m.set_membercount(300); }, "30 AC 02"),
      Golden<GroupSimpleInfo>(
          "own group with every other field",
          [](auto& m) {
            m.set_name("n");
            m.set_owner("o");
            m.set_permission(1);
            // Field 5 is a number here (tag 28), but the search result record uses field 5 for the
            // declared text (tag 2A). The records overlap in most other fields, which makes them
            // easy to confuse. Field 6, the member count, is covered by the case above.
            m.set_isnotice(2);
            m.set_scope(3);
            m.set_datecreated("d");
          },
          "12 01 6E 1A 01 6F 20 01 28 02 38 03 42 01 64"),
      Golden<GetOwnerGroupsRespInner>(
          "page of two groups",
          [](auto& m) {
            auto* first = m.add_groups();
            first->set_groupid("g1");
            first->set_target(1);
            // The second group has just its id, so its length is 4, while the first has 6 because
            // of the two target bytes 48 01. Records of different length can share one list
            // because each carries its own length prefix.
            m.add_groups()->set_groupid("g2");
          },
          "0A 06 0A 02 67 31 48 01 0A 04 0A 02 67 32"),
      Golden<GetGroupDetailRespInner>(
          "group detail remark", [](auto& m) { m.set_groupdomain("abc"); }, "62 03 61 62 63"),
      Golden<GetGroupDetailRespInner>(
          "group detail with every field",
          [](auto& m) {
            m.set_creator("c");
            m.set_groupname("n");
            m.set_type(1);
            m.set_province("p");
            m.set_city("y");
            m.set_scope(2);
            m.set_declared("d");
            m.set_datecreated("t");
            m.set_numbers(3);
            // From here on the numbers part from the creation request: isnotice is 10, permission
            // 11 and groupdomain 12, where creation has permission at 8 and groupdomain at 10.
            // Field 14, the target, still has a one-byte tag (70).
            m.set_isnotice(1);
            m.set_permission(2);
            m.set_groupdomain("r");
            m.set_isapplepush(2);
            m.set_target(1);
          },
          "0A 01 63 12 01 6E 18 01 22 01 70 2A 01 79 30 02 3A 01 64 42 "
          "01 74 48 03 50 01 58 02 62 01 72 68 02 70 01"),
      Golden<QueryGroupMemberCardInner>(
          "card query, memberid first",
          [](auto& m) {
            // The group is set first but encoded second, because the member id is field 1. The
            // card modification request has these the other way round, with belong as field 1.
            m.set_belong("g1");
            m.set_memberid("m1");
          },
          "0A 02 6D 31 12 02 67 31"),
      Golden<QueryGroupMemberCardRespInner>(
          "speakstate 1 set is written", [](auto& m) { m.set_speakstate(1); }, "38 01"),
      Golden<QueryGroupMemberCardRespInner>(
          "card with every text",
          [](auto& m) {
            m.set_member("m");
            m.set_groupid("g");
            m.set_display("d");
            m.set_phone("p");
            m.set_mail("e");
            m.set_remark("r");
          },
          "0A 01 6D 12 01 67 1A 01 64 22 01 70 2A 01 65 32 01 72"),
      Golden<GetMeetingListInner>(
          "voice rooms", [](auto& m) { m.set_meetingtype(1); }, "08 01"),
      Golden<GetMeetingListInner>(
          "video rooms with keywords",
          [](auto& m) {
            m.set_meetingtype(2);
            m.set_keywords("abc");
          },
          "08 02 12 03 61 62 63"),
      Golden<GetMeetingListInner>(
          "meeting type 0 is sent", [](auto& m) { m.set_meetingtype(0); }, "08 00"),
      Golden<MeetingRoomInner>(
          "room with every field",
          [](auto& m) {
            m.set_roomid("r1");
            m.set_roomname("n");
            m.set_creator("c");
            m.set_square(30);
            m.set_validate(2);
            m.set_keywords("k");
            m.set_joined(3);
          },
          "0A 02 72 31 12 01 6E 1A 01 63 20 1E 28 02 32 01 6B 38 03"),
      Golden<GetMeetingMembersRespInner>(
          "member list",
          [](auto& m) {
            // The prefix is field 2, so it follows the member list although it is set first. The
            // member is 20 bytes long (14), including 18 00 for the video state that is explicitly
            // zero.
            m.set_voipprefix("p");
            auto* member = m.add_memberinner();
            member->set_member("a");
            member->set_type(1);
            member->set_videostate(0);
            member->set_videosource("h:1");
            member->set_state("s");
            member->set_datastate(2);
            member->set_datasource("d");
          },
          "0A 14 0A 01 61 10 01 18 00 22 03 68 3A 31 2A 01 73 30 "
          "02 3A 01 64 12 01 70"),
      Golden<InviteJoinChatRoomInner>(
          "invite VoIP accounts with both flags set", [](auto& m) { FillInvitation(m, 2, 2); },
          "08 01 12 02 72 31 18 02 20 02 2A 05 0A 01 61 10 02 2A 05 "
          "0A 01 62 10 02"),
      Golden<InviteJoinChatRoomInner>(
          "invite as a landing call", [](auto& m) { FillInvitation(m, 2, 1); },
          "08 01 12 02 72 31 18 02 20 02 2A 05 0A 01 61 10 01 2A 05 "
          "0A 01 62 10 01"),
      Golden<InviteJoinChatRoomInner>(
          "invite with both flags clear", [](auto& m) { FillInvitation(m, 1, 2); },
          "08 01 12 02 72 31 18 01 20 01 2A 05 0A 01 61 10 02 2A 05 "
          "0A 01 62 10 02"),
      Golden<InviteJoinChatRoomInner>(
          "display number after the members",
          [](auto& m) {
            // Set before the members but written last, since it is field 6. The value is text, so
            // "5" appears as the character 35 and not as the number 05.
            m.set_disnumber("5");
            FillInvitation(m, 2, 2);
          },
          "08 01 12 02 72 31 18 02 20 02 2A 05 0A 01 61 10 02 2A 05 "
          "0A 01 62 10 02 32 01 35"),
      Golden<CreateMultimediaMeetingRespInner>(
          "created room id", [](auto& m) { m.set_meetingid("r1"); }, "0A 02 72 31"),
      Golden<PublishVideoInner>(
          "publish in room abc", [](auto& m) { m.set_roomid("abc"); }, "0A 03 61 62 63"),
      Golden<SetConfUserStateInner>(
          "member state with all six fields",
          [](auto& m) {
            m.set_meetingtype(2);
            m.set_roomid("r");
            // The type is field 3 and belongs between the room id and the account. Its tag 18 is
            // the one number tag among the text tags 12, 22, 2A and 32.
            m.set_type(1);
            m.set_useracc("u");
            m.set_state("s");
            m.set_userdata("d");
          },
          "08 02 12 01 72 18 01 22 01 75 2A 01 73 32 01 64"),
      Golden<ControlInterphoneMicInner>(
          "take the microphone",
          [](auto& m) {
            m.set_interphoneid("abc");
            m.set_iscontrol(1);
          },
          "0A 03 61 62 63 10 01"),
      Golden<ControlInterphoneMicInner>(
          "release the microphone",
          [](auto& m) {
            m.set_interphoneid("abc");
            // Releasing is sent as an explicit 2 and not by leaving the field out. The decoding
            // cases further down keep a received 0 and a missing field apart as well.
            m.set_iscontrol(2);
          },
          "0A 03 61 62 63 10 02"),
      Golden<GetInterphoneMembersInner>(
          "intercom members of abc", [](auto& m) { m.set_roomid("abc"); }, "0A 03 61 62 63"),

      Decoded<GetOwnerGroupsRespInner>(
          "empty page", "", [](const auto& m) { EXPECT_EQ(m.groups_size(), 0); }, ""),
      Decoded<GetGroupDetailRespInner>(
          "detail with push flag and target only", "68 02 70 01",
          [](const auto& m) {
            EXPECT_EQ(m.isapplepush(), 2u);
            EXPECT_EQ(m.target(), 1u);
            // The absent checks guard the default path: a reply with two of its fields parses
            // without error, and the others must not look as if they had been received.
            EXPECT_FALSE(m.has_creator());
            EXPECT_FALSE(m.has_isnotice());
          },
          "68 02 70 01"),
      Decoded<QueryGroupMemberCardRespInner>(
          "card with no field reads speakstate 1", "",
          [](const auto& m) {
            // Empty input is a valid card. The speaking state reads 1 from its default, yet
            // encoding gives no bytes. By contrast, a state explicitly set to 1 is written as 38
            // 01.
            EXPECT_FALSE(m.has_speakstate());
            EXPECT_EQ(m.speakstate(), 1u);
            EXPECT_FALSE(m.has_member());
          },
          ""),
      Decoded<QueryGroupMemberCardRespInner>(
          "card with role and sex", "40 02 48 01",
          [](const auto& m) {
            // Role and sex are fields 8 and 9 on the card (tags 40 and 48), whereas the member
            // list entry carries them as fields 4 and 5.
            EXPECT_EQ(m.role(), 2u);
            EXPECT_EQ(m.sex(), 1u);
            EXPECT_FALSE(m.has_speakstate());
          },
          "40 02 48 01"),
      Decoded<MeetingRoomInner>(
          "room with three fields", "0A 02 72 31 28 02 38 03",
          [](const auto& m) {
            EXPECT_EQ(m.roomid(), "r1");
            EXPECT_EQ(m.validate(), 2u);
            EXPECT_EQ(m.joined(), 3u);
            EXPECT_FALSE(m.has_roomname());
            EXPECT_FALSE(m.has_square());
          },
          "0A 02 72 31 28 02 38 03"),
      Decoded<GetMeetingListRespInner>(
          "empty room list", "", [](const auto& m) { EXPECT_EQ(m.roomsinner_size(), 0); }, ""),
      Decoded<MeetingMemberInner>(
          "state sent as a varint stays unknown", "0A 01 61 28 07",
          [](const auto& m) {
            // State is a string field with tag 2A, but the input holds tag 28, the same field
            // number with a varint. The mismatch is kept as unknown bytes and written back, and
            // the rest of the member still parses.
            EXPECT_FALSE(m.has_state());
            EXPECT_EQ(m.member(), "a");
          },
          "0A 01 61 28 07"),
      Decoded<CreateMultimediaMeetingRespInner>(
          "created room with an unknown field", "0A 02 72 31 12 01 78",
          [](const auto& m) { EXPECT_EQ(m.meetingid(), "r1"); }, "0A 02 72 31 12 01 78"),
      Decoded<CreateMultimediaMeetingRespInner>(
          "created room without id", "", [](const auto& m) { EXPECT_FALSE(m.has_meetingid()); },
          ""),
      Decoded<ControlInterphoneMicInner>(
          "release sent as 0 is present", "0A 01 61 10 00",
          [](const auto& m) {
            // A received 0 counts as present, so it must be told from a missing field through
            // has_iscontrol. The next case has no 10 tag and expects the check to be false.
            EXPECT_TRUE(m.has_iscontrol());
            EXPECT_EQ(m.iscontrol(), 0u);
          },
          "0A 01 61 10 00"),
      Decoded<ControlInterphoneMicInner>(
          "release missing is absent", "0A 01 61",
          [](const auto& m) { EXPECT_FALSE(m.has_iscontrol()); }, "0A 01 61"),
      Decoded<SearchGroupsInner>(
          "a string twice keeps the second", "1A 01 61 1A 01 62",
          [](const auto& m) { EXPECT_EQ(m.keywords(), "b"); }, "1A 01 62"),
      Decoded<DeleteGroupMemberInner>(
          "a repeated field twice keeps both", "1A 01 61 12 01 67 1A 01 62",
          [](const auto& m) {
            // Both entries survive although the group id stands between them, whereas the single
            // string in the case above keeps just its last value. On output the group id, field 2,
            // moves to the front.
            ASSERT_EQ(m.member_size(), 2);
            EXPECT_EQ(m.member(0), "a");
            EXPECT_EQ(m.member(1), "b");
          },
          "12 01 67 1A 01 61 1A 01 62"),
  });
}

// Follows bytes the message does not know through parsing, merging, encoding and clearing. Known
// and unknown fields behave differently on a repeated merge, which is the main point of the
// expected hex.
TEST(GroupMeetingClasses, ClearDropsUnknownBytesAndMergeAppendsThem) {
  QueryGroupMemberCardRespInner card;
  // 38 02 sets the speaking state to 2. 50 09 is field 10 with the varint 9, a number the card
  // does not define. The fields are passed through Delimited before the parse call.
  const Bytes body = Delimited(Hex("38 02 50 09"));
  // Stops the test on failure, because the checks below all rely on the parsed card. The size is
  // cast because size() returns an unsigned type wider than int on common platforms.
  ASSERT_EQ(ParseFromProtoBuffer(nullptr, &card, body.data(), static_cast<int>(body.size())), 0);
  EXPECT_EQ(card.speakstate(), 2u);
  // The unknown bytes are stored raw, tag included, so they can be written out again unchanged.
  EXPECT_EQ(ToHex(card.unknown_fields()), "50 09");

  QueryGroupMemberCardRespInner merged;
  // Set before the merge to show that merging leaves a field alone when the source does not have
  // it: 40 03 is still in the result.
  merged.set_role(3);
  merged.MergeFrom(card);
  // The second merge overwrites the speaking state with the same 2, so 38 02 appears once, but
  // appends the unknown bytes again, giving 50 09 50 09. Merging one source twice is therefore not
  // the same as merging it once.
  merged.MergeFrom(card);
  EXPECT_EQ(ToHex(merged.SerializeAsString()), "38 02 40 03 50 09 50 09");

  card.Clear();
  EXPECT_FALSE(card.has_speakstate());
  // Clearing restores the declared default of 1 and not zero, so a reused card reads the same as a
  // new one.
  EXPECT_EQ(card.speakstate(), 1u);
  // Unknown bytes must go too. If they stayed, the next message encoded from a reused object would
  // carry leftovers of the previous one.
  EXPECT_EQ(card.unknown_fields(), "");
  EXPECT_EQ(card.SerializeAsString(), "");
}

}  // namespace
