// Group management, member list and search messages; meeting notices, multimedia meeting and
// intercom messages; call event, call-back and offline-call messages.

#include <gtest/gtest.h>

#include "servicecore/source/ECprotobuf/ProtobufErrors.h"
#include "servicecore/source/ECprotobuf/WireCases.h"
#include "servicecore/source/ECprotobuf/call/CallBackAction.pb.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/call/QueryOfflineCall.pb.h"
#include "servicecore/source/ECprotobuf/group/DismissGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ForbidMemberSpeak.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupDetail.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembers.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/group/GetOwnerGroups.pb.h"
#include "servicecore/source/ECprotobuf/group/InviteJoinGroup.pb.h"
#include "servicecore/source/ECprotobuf/group/ModifyMemberCard.pb.h"
#include "servicecore/source/ECprotobuf/group/SearchGroupsResp.pb.h"
#include "servicecore/source/ECprotobuf/group/SetGroupMessagRule.pb.h"
#include "servicecore/source/ECprotobuf/meeting/ControlInterphoneMicResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphone.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateInterphoneResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/CreateMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DeleteMultimediaMeetingMember.pb.h"
#include "servicecore/source/ECprotobuf/meeting/DismissMultimediaMeeting.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetMeetingMembers.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"

namespace {

// The encoded result is 12 bytes: four for "IN", five for "IP4" and three for "h". That is why a
// nested connection in the expected hex starts with a length of 0C. A longer value here changes
// that length and the length of the description around it.
void FillConnection(ConnInfoInner& c) {
  c.set_connnettype("IN");
  c.set_connaddrtype("IP4");
  c.set_connaddr("h");
}

// Leaves the repeated format list empty, so a caller that needs formats adds them afterwards. With
// a one-character type and port the result is nine bytes, which gives the length byte 09 seen
// after tags 1A and 32. An added format makes it longer.
void FillMediaLine(MediaDesNameAddrInner& m, const char* type, const char* port) {
  m.set_mediatype(type);
  m.set_mediaport(port);
  m.set_mediaprotocol("p");
}

// Shared by the encoding case and the Clear test, so a change here affects both. The entries
// differ on purpose: the first encodes to 12 bytes (0a 0c), while the second has no type or mic
// and takes eight (0a 08). Entries are appended, so calling this on a message that already has
// members would add two more.
void FillCreatedInterphoneMembers(GetInterphoneMembersRespInner& m) {
  auto* first = m.add_memberinner();
  first->set_member("1001");
  first->set_type(1);
  first->set_mic(2);
  first->set_online(2);
  auto* second = m.add_memberinner();
  second->set_member("1002");
  second->set_online(1);
  m.set_voipprefix("p");
}

// An o= line of id 1, version 1, address h, and an audio m= line "a 1 p" without formats.
constexpr const char* kMinimalSdp = "0A 07 08 01 10 01 1A 01 68 1A 09 0A 01 61 12 01 31 1A 01 70";

// Golden cases fill a message and give the bytes it must encode to. Decoded cases give input
// bytes, checks on the parsed message and the bytes it must encode back to. Refused cases give
// input that must fail with the named error. The refused inputs also pin the mandatory fields: a
// notice needs var, a call event needs its call id, and a description needs its audio m= line.
TEST(GroupMeetingCallMessages, MatchTheirWireBytes) {
  // A std::string copy is needed because the cases below join it to literals with +, and two
  // character pointers cannot be added. Its 20 bytes are the 14 that follows tag 4A in the cases
  // that use it alone, and the base of the longer lengths elsewhere.
  const std::string minimal = kMinimalSdp;
  RunWireCases({
      Golden<DismissGroupInner>(
          "dismiss g1 by u1",
          [](auto& m) {
            // The generated setter has a trailing underscore because operator is a C++ keyword.
            // The wire carries just the field number, here 1 (tag 0A), so the spelling has no
            // effect on the bytes.
            m.set_operator_("u1");
            m.set_groupid("g1");
          },
          "0A 02 75 31 12 02 67 31"),
      Golden<InviteJoinGroupInner>(
          "invite a and b without text",
          [](auto& m) {
            m.set_invitor("u1");
            m.set_groupid("g1");
            // A repeated string field writes its tag again for each element, so a and b become 22
            // 01 61 22 01 62 in the order they were added. The text field 3 was never set, so no
            // 1A tag appears between the group id and the members.
            m.add_members("a");
            m.add_members("b");
            m.set_confirm(1);
          },
          "0A 02 75 31 12 02 67 31 22 01 61 22 01 62 28 01"),
      Golden<InviteJoinGroupInner>(
          "invite with an empty text",
          [](auto& m) {
            m.set_invitor("u1");
            m.set_groupid("g1");
            // Setting an empty string still marks the field as present, and it is written as 1A
            // 00. The case above never calls this setter and has no such bytes, so a receiver can
            // tell an empty text from no text.
            m.set_declared("");
            m.add_members("a");
            m.set_confirm(2);
          },
          "0A 02 75 31 12 02 67 31 1A 00 22 01 61 28 02"),
      Golden<GetGroupDetailInner>(
          "detail of g1",
          [](auto& m) {
            m.set_asker("u1");
            m.set_groupid("g1");
          },
          "0A 02 75 31 12 02 67 31"),
      Golden<GetOwnerGroupsInner>(
          "first page of own groups",
          [](auto& m) {
            m.set_asker("u1");
            // With no group id set, tag 12 is missing and the page size 20 (hex 14) directly
            // follows the asker. The next case differs just by the group id, which inserts 12 02
            // 67 31 between the two.
            m.set_pagesize(20);
            m.set_target(2);
          },
          "0A 02 75 31 18 14 20 02"),
      Golden<GetOwnerGroupsInner>(
          "next page after g1",
          [](auto& m) {
            m.set_asker("u1");
            m.set_groupid("g1");
            m.set_pagesize(20);
            m.set_target(2);
          },
          "0A 02 75 31 12 02 67 31 18 14 20 02"),
      Golden<GetOwnerGroupsInner>(
          "page size 0 is sent",
          [](auto& m) {
            m.set_asker("u1");
            // An explicit zero is written as 18 00. Presence is tracked apart from the value, so
            // dropping the setter call and passing 0 give different bytes.
            m.set_pagesize(0);
          },
          "0A 02 75 31 18 00"),
      Golden<ForbidMemberSpeakInner>(
          "speaking state of m1",
          [](auto& m) {
            m.set_operator_("u1");
            m.set_groupid("g1");
            m.set_member("m1");
            m.set_forbidstate(1);
          },
          "0A 02 75 31 12 02 67 31 1A 02 6D 31 20 01"),
      Golden<SetGroupMessageRuleInner>(
          "notices on, push off",
          [](auto& m) {
            // The group id is field 1 in this message (tag 0A), whereas the dismiss, invite and
            // detail requests above carry it as field 2. Bytes of one request therefore cannot be
            // read as another even where the setters look alike.
            m.set_groupid("g1");
            m.set_isnotice(1);
            m.set_isapplepush(2);
          },
          "0A 02 67 31 10 01 18 02"),
      Golden<ModifyMemberCardInner>(
          "card with an empty display name",
          [](auto& m) {
            m.set_belong("g1");
            m.set_member("m1");
            m.set_display("");
          },
          "0A 02 67 31 12 02 6D 31 1A 00"),
      Golden<ModifyMemberCardInner>(
          "card with every field",
          [](auto& m) {
            // Neither belong nor member is set, yet the message still encodes, which shows that a
            // card can carry fields 4, 5 and 6 (tags 22, 2A, 32) alone.
            m.set_phone("p");
            m.set_mail("e");
            m.set_remark("r");
          },
          "22 01 70 2A 01 65 32 01 72"),
      Golden<GetGroupMembersInner>(
          "first member page",
          [](auto& m) {
            // The asker is set first but encoded second, because fields are written by number and
            // not by call order. Here the group id is field 1 and the asker field 2, the reverse
            // of the own-groups request.
            m.set_asker("u");
            m.set_groupid("g1");
            m.set_pagesize(20);
          },
          "0a 02 67 31 12 01 75 20 14"),
      Golden<GetGroupMembersInner>(
          "member page after m9",
          [](auto& m) {
            m.set_groupid("g1");
            m.set_asker("u");
            // The account takes field 3, so 1a 02 6d 39 lands between the asker and the page size.
            // The first-page case leaves it out entirely and does not send an empty string.
            m.set_memacc("m9");
            m.set_pagesize(20);
          },
          "0a 02 67 31 12 01 75 1a 02 6d 39 20 14"),
      Golden<GetGroupMembersInner>(
          "member page size 0 is sent",
          [](auto& m) {
            m.set_groupid("g1");
            m.set_asker("u");
            m.set_pagesize(0);
          },
          "0a 02 67 31 12 01 75 20 00"),
      Golden<GroupMemberInner>(
          "member a with speakstate 2",
          [](auto& m) {
            m.set_member("a");
            m.set_speakstate(2);
          },
          "0a 01 61 18 02"),
      Golden<GetGroupMembersRespInner>(
          "member page",
          [](auto& m) {
            m.set_groupid("g1");
            // The returned pointer refers to the element inside the list, so the setters below
            // fill it in place. The nested length 0C is the sum of two three-byte strings and
            // three two-byte numbers.
            auto* member = m.add_members();
            member->set_member("a");
            member->set_nickname("n");
            member->set_speakstate(2);
            member->set_role(1);
            member->set_sex(2);
          },
          "0A 02 67 31 12 0C 0A 01 61 12 01 6E 18 02 20 01 28 02"),
      Golden<SearchGroupsRespInner>(
          "one group found",
          [](auto& m) {
            auto* group = m.add_groups();
            group->set_groupid("g1");
            group->set_name("n");
            // The count is field 6, so the record jumps from tag 12 to tag 30. Its length is 9:
            // four bytes for the id, three for the name and two for the count.
            group->set_membercount(3);
          },
          "0a 09 0a 02 67 31 12 01 6e 30 03"),
      Golden<GroupSearchInfo>(
          "found group with every field",
          [](auto& m) {
            m.set_groupid("g");
            m.set_name("n");
            m.set_owner("o");
            m.set_permission(1);
            m.set_declared("d");
            m.set_membercount(3);
            m.set_scope(2);
          },
          "0A 01 67 12 01 6E 1A 01 6F 20 01 2A 01 64 30 03 38 02"),
      Golden<SipMessageCmdDataInner>(
          "notice 202",
          [](auto& m) {
            // A varint holds seven bits per byte, lowest group first. 202 is 128 + 74, so it
            // becomes CA (74 with the continuation bit) and then 01.
            m.set_var(202);
            m.set_who("a,b");
            m.set_videostate(0);
            // Field 16 is the first number whose tag no longer fits in one byte: 16 shifted left
            // by three is 128, written as 80 01. The last 01 is the value itself.
            m.set_type(1);
          },
          "08 ca 01 3a 03 61 2c 62 58 00 80 01 01"),
      Golden<SipMessageCmdDataInner>(
          "notice with var only", [](auto& m) { m.set_var(201); }, "08 C9 01"),
      Golden<SipMessageCmdDataInner>(
          "notice with every field",
          [](auto& m) {
            // 305 is 2 * 128 + 49, which gives B1 02. The text fields below hold different
            // letters, so two fields with swapped numbers would show up in the bytes. That matters
            // for interphoneid, chatroomid and roomid, which are separate fields 4, 8 and 10.
            m.set_var(305);
            m.set_sender("s");
            m.set_receiver("r");
            m.set_interphoneid("i");
            m.set_datecreated("d");
            m.set_from("f");
            m.set_who("w");
            m.set_chatroomid("c");
            m.set_forbid(1);
            m.set_roomid("o");
            m.set_videostate(1);
            m.set_videosource("v");
            m.set_userdata("u");
            m.set_callid("l");
            m.set_agentid("a");
            m.set_type(2);
          },
          "08 B1 02 12 01 73 1A 01 72 22 01 69 2A 01 64 32 01 66 3A 01 "
          "77 42 01 63 48 01 52 01 6F 58 01 62 01 76 6A 01 75 72 01 6C "
          "7A 01 61 80 01 02"),
      Golden<CreateMultimediaMeetingInner>(
          "voice room",
          [](auto& m) {
            m.set_meetingtype(1);
            m.set_roomname("abc");
            // The size is field 4. Password (3) and keywords (5) are not set, so the tags step
            // from 12 to 20 and then to 30.
            m.set_square(30);
            m.set_voicemode(2);
            m.set_autoclose(2);
            m.set_autodelete(1);
          },
          "08 01 12 03 61 62 63 20 1e 30 02 38 02 40 01"),
      Golden<CreateMultimediaMeetingInner>(
          "video conference with keywords",
          [](auto& m) {
            m.set_meetingtype(2);
            m.set_roomname("abc");
            m.set_square(5);
            m.set_keywords("k");
            m.set_voicemode(1);
            m.set_autoclose(1);
            m.set_autodelete(2);
          },
          "08 02 12 03 61 62 63 20 05 2a 01 6b 30 01 38 01 40 02"),
      Golden<CreateMultimediaMeetingInner>(
          "room of 300",
          [](auto& m) {
            m.set_meetingtype(1);
            m.set_roomname("abc");
            // 300 needs two varint bytes: 2 * 128 + 44 is written as AC 02. The sizes 30 and 5 in
            // the cases above fit in one byte.
            m.set_square(300);
          },
          "08 01 12 03 61 62 63 20 ac 02"),
      Golden<CreateMultimediaMeetingInner>(
          "password between name and size",
          [](auto& m) {
            m.set_meetingtype(1);
            m.set_roomname("abc");
            // Field 3 is written between the name and the size, as 1A 01 78.
            m.set_pwd("x");
            m.set_square(30);
          },
          "08 01 12 03 61 62 63 1A 01 78 20 1E"),
      Golden<DeleteMultimediaMeetingMemberInner>(
          "remove member 1000",
          [](auto& m) {
            m.set_meetingtype(1);
            // Room and member numbers are text, so "8001" travels as its four ASCII characters 38
            // 30 30 31 and not as a varint. Leading zeros would survive for the same reason.
            m.set_meeting("8001");
            m.set_member("1000");
            m.set_type(2);
          },
          "08 01 12 04 38 30 30 31 1a 04 31 30 30 30 20 02"),
      Golden<DismissMultimediaMeetingInner>(
          "dismiss 8001",
          [](auto& m) {
            m.set_meetingtype(2);
            m.set_meetingid("8001");
          },
          "08 02 12 04 38 30 30 31"),
      Golden<GetMeetingMembersInner>(
          "no field set", [](auto&) {}, ""),
      Golden<GetMeetingMembersInner>(
          "empty room id is present", [](auto& m) { m.set_roomid(""); }, "12 00"),
      Golden<CreateInterphoneInner>(
          "intercom of 1001 and 1002",
          [](auto& m) {
            m.add_members("1001");
            m.add_members("1002");
          },
          "0a 04 31 30 30 31 0a 04 31 30 30 32"),
      Golden<CreateInterphoneInner>(
          "intercom without members", [](auto&) {}, ""),
      Golden<CreateInterphoneRespInner>(
          "created intercom abc", [](auto& m) { m.set_interphoneid("abc"); }, "0a 03 61 62 63"),
      Golden<ControlInterphoneMicRespInner>(
          "microphone holder", [](auto& m) { m.set_controller("c"); }, "0A 01 63"),
      Golden<GetInterphoneMembersRespInner>("intercom members", FillCreatedInterphoneMembers,
                                            "0a 0c 0a 04 31 30 30 31 10 01 18 02 20 02 0a 08 0a "
                                            "04 31 30 30 32 20 01 12 01 70"),
      Golden<CallEventDataInner>(
          "call event 1 of abc",
          [](auto& m) {
            m.set_callevent(1);
            m.set_callid("abc");
          },
          "08 01 12 03 61 62 63"),
      Golden<CallEventDataInner>(
          "two-byte tag of field 16",
          [](auto& m) {
            // The setters run in descending field order while the output ascends from field 1. The
            // tag of field 16 with a length-delimited value is 16 * 8 + 2 = 130, written as 82 01.
            m.set_protobackexp("x");
            m.set_callid("abc");
            m.set_callevent(1);
          },
          "08 01 12 03 61 62 63 82 01 01 78"),
      Golden<CallEventDataInner>(
          "empty caller is present",
          [](auto& m) {
            m.set_callevent(1);
            m.set_callid("abc");
            // An empty caller is sent as 3A 00, so has_caller can be true while the text is empty.
            m.set_caller("");
          },
          "08 01 12 03 61 62 63 3A 00"),
      Golden<CallEventDataInner>(
          "every field but the description",
          [](auto& m) {
            m.set_callevent(1);
            m.set_callid("c");
            m.set_isvoipcall(1);
            m.set_calltype(2);
            m.set_called("b");
            m.set_origcalled("o");
            m.set_caller("a");
            m.set_disnumber("d");
            // The cause is a string field, hence 52 03 followed by the characters 34 38 36. No tag
            // 4A comes before it, because the description, field 9, is left out here and covered
            // by the next case.
            m.set_cause("486");
            m.set_dtmf("1");
            m.set_protosource("s");
            m.set_userdata("u");
            m.set_vrlcustomdata("v");
            m.set_protoclientno(7);
            m.set_protobackexp("x");
          },
          "08 01 12 01 63 18 01 20 02 2A 01 62 32 01 6F 3A 01 61 42 01 64 "
          "52 03 34 38 36 5A 01 31 62 01 73 6A 01 75 72 01 76 78 07 82 01 "
          "01 78"),
      Golden<CallEventDataInner>(
          "invite with a description",
          [](auto& m) {
            m.set_callevent(1);
            m.set_callid("abc");
            // Calling mutable_sdp creates the nested message and marks it present, even before a
            // field in it is set. The message owns the object, so the pointers taken here must not
            // be deleted or used after the event is cleared or destroyed. The encoded description
            // is 44 bytes (2C): 9 for the owner, 14 for the connection, 16 for the media line and
            // 5 for the attribute.
            SessionDesProtocolInner* sdp = m.mutable_sdp();
            OwnerCreatorInner* owner = sdp->mutable_ownercre();
            owner->set_sessionid(1);
            owner->set_sessionver(2);
            owner->set_connaddr("h");
            FillConnection(*sdp->mutable_conninfo());
            MediaDesNameAddrInner* audio = sdp->mutable_audiomediadesnameaddr();
            FillMediaLine(*audio, "a", "1");
            // A format is a nested message and not a bare string, so "0" becomes 22 03 0A 01 30.
            // Those five bytes raise the media line from 9 to 14 (0E). The text is mandatory: an
            // empty format, 22 00, makes the whole call event fail to parse in a refused case
            // below.
            audio->add_mediaformat()->set_formatcontent("0");
            sdp->add_audiomediaattribute()->set_mediaattrfielname("a");
          },
          "08 01 12 03 61 62 63 4A 2C 0A 07 08 01 10 02 1A 01 68 12 0C 0A "
          "02 49 4E 12 03 49 50 34 1A 01 68 1A 0E 0A 01 61 12 01 31 1A 01 "
          "70 22 03 0A 01 30 2A 03 0A 01 61"),
      Golden<SessionDesProtocolInner>(
          "description with every part",
          [](auto& m) {
            OwnerCreatorInner* owner = m.mutable_ownercre();
            owner->set_sessionid(1);
            owner->set_sessionver(1);
            owner->set_connaddr("h");
            // The three connections hold identical content, so just their tags tell them apart: 12
            // for the session, 22 for audio and 3A for video. Each media line is followed by its
            // own connection and then its attributes, in the order of fields 3 to 5 and 6 to 8.
            FillConnection(*m.mutable_conninfo());
            FillMediaLine(*m.mutable_audiomediadesnameaddr(), "a", "1");
            FillConnection(*m.mutable_conninfoaudio());
            m.add_audiomediaattribute()->set_mediaattrfielname("a");
            FillMediaLine(*m.mutable_videomediadesnameaddr(), "v", "2");
            FillConnection(*m.mutable_conninfovideo());
            m.add_videomediaattribute()->set_mediaattrfielname("v");
          },
          "0A 07 08 01 10 01 1A 01 68 12 0C 0A 02 49 4E 12 03 49 50 34 "
          "1A 01 68 1A 09 0A 01 61 12 01 31 1A 01 70 22 0C 0A 02 49 4E "
          "12 03 49 50 34 1A 01 68 2A 03 0A 01 61 32 09 0A 01 76 12 01 "
          "32 1A 01 70 3A 0C 0A 02 49 4E 12 03 49 50 34 1A 01 68 42 03 "
          "0A 01 76"),
      Golden<OwnerCreatorInner>(
          "o= line with every field",
          [](auto& m) {
            m.set_sessionid(1);
            m.set_sessionver(2);
            // In the owner line the address is field 3 and comes before the network type (4) and
            // address type (5). A connection line numbers the same three values with the address
            // last, so the two messages are not interchangeable.
            m.set_connaddr("h");
            m.set_connnettype("IN");
            m.set_connaddrtype("IP4");
          },
          "08 01 10 02 1A 01 68 22 02 49 4E 2A 03 49 50 34"),
      Golden<MediaAttrInner>(
          "rtpmap attribute",
          [](auto& m) {
            m.set_mediaattrfielname("rtpmap");
            m.set_mdeiaformat(97);
            m.set_mimetype("iLBC");
            // 8000 is 62 * 128 + 64, which encodes as C0 3E. The payload type 97 fits in one byte,
            // 61.
            m.set_samplerate(8000);
            m.set_mediaattrvalue("v");
          },
          "0A 06 72 74 70 6D 61 70 10 61 1A 04 69 4C 42 43 20 C0 3E 2A 01 76"),
      Golden<MediaAttrInner>(
          "negative payload type takes ten bytes",
          [](auto& m) {
            m.set_mediaattrfielname("a");
            // A negative int32 is sign-extended to 64 bits before encoding. Nine FF bytes carry 63
            // one-bits and the final 01 carries the last, so -1 costs ten bytes plus the tag.
            m.set_mdeiaformat(-1);
          },
          "0A 01 61 10 FF FF FF FF FF FF FF FF FF 01"),
      Golden<CallBackActionInner>(
          "call back 1001 to 1002",
          [](auto& m) {
            // The called number is set first, but the caller is field 1, so 1001 comes first on
            // the wire. Swapping the two field numbers would reverse the direction of the call
            // without a parse error.
            m.set_called("1002");
            m.set_caller("1001");
          },
          "0A 04 31 30 30 31 12 04 31 30 30 32"),
      Golden<CallBackActionInner>(
          "call back with display numbers",
          [](auto& m) {
            m.set_called("1002");
            m.set_caller("1001");
            m.set_callerdisplay("A");
            m.set_calleddisplay("B");
          },
          "0A 04 31 30 30 31 12 04 31 30 30 32 1A 01 41 22 01 42"),
      Golden<CallBackActionInner>(
          "fields the engine never sets",
          [](auto& m) {
            m.set_userdata("u");
            m.set_maxcalltime(60);
          },
          "2A 01 75 30 3C"),
      Golden<QueryOfflineCall>(
          "offline-call query without id", [](auto&) {}, ""),
      Golden<QueryOfflineCall>(
          "offline-call query", [](auto& m) { m.set_callid("c"); }, "0A 01 63"),

      Decoded<InviteJoinGroupInner>(
          "confirm sent length-delimited stays unknown", "2A 01 78 0A 02 75 31",
          [](const auto& m) {
            // Tag 2A is field 5 with a length-delimited value, while confirm expects the varint
            // tag 28. The parser does not fail on the mismatch: it stores the bytes as unknown and
            // leaves confirm absent. On output they move behind the known invitor field.
            EXPECT_FALSE(m.has_confirm());
            EXPECT_EQ(m.invitor(), "u1");
          },
          "0A 02 75 31 2A 01 78"),
      Decoded<GroupMemberInner>(
          "absent speakstate reads 1", "0a 01 61",
          [](const auto& m) {
            // The getter returns the declared default of 1 when nothing was received, so only the
            // has_ call reveals the absence. The default is not written back, and the output is
            // the same three bytes as the input.
            EXPECT_FALSE(m.has_speakstate());
            EXPECT_EQ(m.speakstate(), 1u);
          },
          "0a 01 61"),
      Decoded<GetGroupMembersRespInner>(
          "members before the group id", "12 03 0A 01 61 0A 02 67 31",
          [](const auto& m) {
            EXPECT_EQ(m.groupid(), "g1");
            // The assertion leaves the lambda when it fails, which keeps the next line from
            // indexing an empty list. The member arrived before the group id and is written after
            // it.
            ASSERT_EQ(m.members_size(), 1);
            EXPECT_EQ(m.members(0).member(), "a");
          },
          "0A 02 67 31 12 03 0A 01 61"),
      Decoded<SearchGroupsRespInner>(
          "record without any field", "0A 00",
          [](const auto& m) {
            // A zero-length record still counts as an element of the list. Code that walks the
            // groups must therefore check has_groupid and cannot rely on the size alone.
            ASSERT_EQ(m.groups_size(), 1);
            EXPECT_FALSE(m.groups(0).has_groupid());
          },
          "0A 00"),
      Decoded<SipMessageCmdDataInner>(
          "videostate of all ones", "08 D1 04 58 FF FF FF FF 0F",
          [](const auto& m) {
            EXPECT_EQ(m.var(), 593u);
            // Four FF bytes supply 28 bits and 0F the other four, so the 32 bits are all ones. The
            // field is unsigned, which is why the value encodes back to five bytes and not to the
            // ten that a negative signed number takes.
            EXPECT_EQ(m.videostate(), 4294967295u);
          },
          "08 D1 04 58 FF FF FF FF 0F"),
      Decoded<GetMeetingMembersInner>(
          "fields out of order", "12 04 38 30 30 31 08 01",
          [](const auto& m) {
            // The input carries field 2 before field 1. Parsing accepts either order, and encoding
            // restores the ascending one.
            EXPECT_EQ(m.meetingtype(), 1u);
            EXPECT_EQ(m.roomid(), "8001");
          },
          "08 01 12 04 38 30 30 31"),
      Decoded<GetMeetingMembersInner>(
          "unknown field 9 kept", "08 01 12 04 38 30 30 31 48 05",
          [](const auto& m) { EXPECT_EQ(m.roomid(), "8001"); }, "08 01 12 04 38 30 30 31 48 05"),
      Decoded<GetInterphoneMembersRespInner>(
          "intercom members parsed",
          "0a 0c 0a 04 31 30 30 31 10 01 18 02 20 02 0a 08 0a 04 31 30 30 32 20 01 12 01 70",
          [](const auto& m) {
            ASSERT_EQ(m.memberinner_size(), 2);
            EXPECT_EQ(m.memberinner(0).mic(), 2u);
            // The second entry is eight bytes long and holds just tags 0a and 20. Reading type or
            // mic without the has_ check would return a default that looks like a received value.
            EXPECT_FALSE(m.memberinner(1).has_type());
            EXPECT_FALSE(m.memberinner(1).has_mic());
            EXPECT_EQ(m.memberinner(1).online(), 1u);
            EXPECT_EQ(m.voipprefix(), "p");
          },
          "0a 0c 0a 04 31 30 30 31 10 01 18 02 20 02 0a 08 0a 04 31 30 30 32 20 01 12 01 70"),
      Decoded<GetInterphoneMembersRespInner>(
          "prefix between two entries", "0A 06 0A 04 31 30 30 31 12 01 70 0A 06 0A 04 31 30 30 32",
          [](const auto& m) {
            // Elements of a repeated field need not be adjacent. The prefix between them does not
            // end the list, and on output both entries come before it.
            ASSERT_EQ(m.memberinner_size(), 2);
            EXPECT_EQ(m.memberinner(1).member(), "1002");
          },
          "0A 06 0A 04 31 30 30 31 0A 06 0A 04 31 30 30 32 12 01 70"),
      Decoded<CallEventDataInner>(
          "field 17 written after field 16", "08 01 12 03 61 62 63 8A 01 01 7A 82 01 01 78",
          [](const auto& m) { EXPECT_EQ(m.protobackexp(), "x"); },
          "08 01 12 03 61 62 63 82 01 01 78 8A 01 01 7A"),
      Decoded<CallEventDataInner>(
          "description without a session c= line", "08 01 12 01 61 4A 14 " + minimal,
          [](const auto& m) {
            // The session connection may be missing, unlike the owner and audio lines, so the
            // 20-byte description is accepted as it stands. A connection that is present but has
            // no address is refused further below.
            EXPECT_FALSE(m.sdp().has_conninfo());
            EXPECT_EQ(m.sdp().audiomediadesnameaddr().mediaformat_size(), 0);
          },
          "08 01 12 01 61 4A 14 " + minimal),
      Decoded<CallEventDataInner>(
          "two descriptions merge into one",
          "08 01 12 01 61 4A 19 " + minimal + " 2A 03 0A 01 78 4A 05 2A 03 0A 01 79",
          [](const auto& m) {
            // A nested message received twice is merged: its lists are joined, so x is followed by
            // y. The lengths 19 and 05 (25 and 5 bytes) become a single 1E, 30 bytes. The second
            // part has no owner or audio line, so mandatory fields must be judged on the merged
            // result and not on each part.
            ASSERT_EQ(m.sdp().audiomediaattribute_size(), 2);
            EXPECT_EQ(m.sdp().audiomediaattribute(1).mediaattrfielname(), "y");
          },
          "08 01 12 01 61 4A 1E " + minimal + " 2A 03 0A 01 78 2A 03 0A 01 79"),
      Decoded<MediaAttrInner>(
          "received payload type cut to 32 bits", "0A 01 61 10 FF FF FF FF 7F",
          [](const auto& m) { EXPECT_EQ(m.mdeiaformat(), -1); },
          "0A 01 61 10 FF FF FF FF FF FF FF FF FF 01"),

      Refused<SipMessageCmdDataInner>("notice without var", "3A 03 61 2C 62", kErrProtoBufferParse),
      Refused<CallEventDataInner>("no field", "", kErrProtoBufferParse),
      Refused<CallEventDataInner>("call id sent as a varint", "08 01 10 05", kErrProtoBufferParse),
      Refused<CallEventDataInner>("description without audio m= line",
                                  "08 01 12 01 61 4A 09 0A 07 08 01 10 01 1A 01 68",
                                  kErrProtoBufferParse),
      Refused<CallEventDataInner>(
          "audio c= line without address",
          "08 01 12 01 61 4A 1F " + minimal + " 22 09 0A 02 49 4E 12 03 49 50 34",
          kErrProtoBufferParse),
      Refused<CallEventDataInner>("format without its text",
                                  "08 01 12 01 61 4A 16 0A 07 08 01 10 01 1A 01 68 1A 0B 0A 01 61 "
                                  "12 01 31 1A 01 70 22 00",
                                  kErrProtoBufferParse),
      Refused<CallEventDataInner>("attribute without name",
                                  "08 01 12 01 61 4A 18 " + minimal + " 2A 02 10 01",
                                  kErrProtoBufferParse),
  });
}

// Covers both kinds of state in the message, the repeated entries and the single prefix string.
// The message has no mandatory field, so a cleared one encodes to zero bytes.
TEST(GroupMeetingCallMessages, ClearEmptiesTheIntercomMemberList) {
  GetInterphoneMembersRespInner members;
  FillCreatedInterphoneMembers(members);
  members.Clear();
  EXPECT_EQ(members.memberinner_size(), 0);
  EXPECT_FALSE(members.has_voipprefix());
  EXPECT_EQ(members.SerializeAsString(), "");
}

}  // namespace
