/*
 * Feeds literal JSON texts to the decoders and compares the resulting fields, without a server or
 * fixtures. The answer tests pass their texts directly, while the notice tests first write a
 * document with single quotes and mostly encode it through userdata, as groupNotice expects
 * Base64. Failure cases check both the missing result and what is left behind, such as unfilled
 * fields or a cleared decodedObject.
 */
#include "engine/client/GroupDecoders.h"

#include <gtest/gtest.h>

#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "platform/foundation/Base64.h"

// Covers the decoding of the group answers (flags, defaults, Base64 remark, texts that do not
// parse) and of the group command documents (every audit type, the confirm rules, quotes, "ext").

namespace {

TEST(GroupDecoders, OwnGroupsReadFlagsAndNumbers) {
  const auto groups = GroupDecoders::ownGroups(
      R"({"groups":[{"groupId":"g1","name":"n","owner":"o","permission":2,"isNotice":2,)"
      R"("scope":3,"numbers":4,"createdate":"2024","isDiscuss":true},)"
      R"({"groupId":"g2","isNotice":1},{"isNotice":0,"isDiscuss":false},{}]})");
  // The empty object at the end counts as a group too, so a sparse element is not dropped.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0]->groupId, "g1");
  EXPECT_EQ(groups[0]->owner, "o");
  EXPECT_EQ(groups[0]->createdTime, "2024");
  EXPECT_EQ(groups[0]->mode, 2u);
  EXPECT_EQ(groups[0]->scope, 3u);
  EXPECT_EQ(groups[0]->memberCount, 4);
  EXPECT_FALSE(groups[0]->isNotice);  // 2 says no
  EXPECT_TRUE(groups[0]->isDiscuss);
  EXPECT_TRUE(groups[1]->isNotice);
  // 0 reads as yes, which shows that the flag is "not 2" and not a usual truth value.
  EXPECT_TRUE(groups[2]->isNotice);
  EXPECT_TRUE(groups[3]->isNotice);  // a missing flag reads yes
  EXPECT_FALSE(groups[3]->isDiscuss);
  EXPECT_FALSE(groups[3]->groupId);
}

TEST(GroupDecoders, DetailDecodesTheRemarkAndItsFlags) {
  const std::string remark = platform::Base64::encode("备注 r");
  auto group = GroupDecoders::groupDetail(
      R"({"name":"n","remark":")" + remark +
      R"(","apple":2,"isNotice":1,"type":"5","isDiscuss":1,"numbers":7})");
  EXPECT_EQ(group->remark, "备注 r");
  EXPECT_FALSE(group->isPushAPNS);
  EXPECT_TRUE(group->isNotice);
  EXPECT_EQ(group->type, 5);  // a text of digits reads as its number
  // Sent as the number 1 here and as true in the list test; both forms must read as true.
  EXPECT_TRUE(group->isDiscuss);
  EXPECT_EQ(group->memberCount, 7);
  EXPECT_FALSE(group->groupId);  // the request's id is set by the answer

  EXPECT_FALSE(GroupDecoders::groupDetail(R"({"remark":""})")->remark);
  EXPECT_FALSE(GroupDecoders::groupDetail(R"({"remark":"not base64!"})")->remark);
  // "/w==" is valid Base64 for the single byte 0xFF. Converted to UTF-16 and back, it becomes the
  // three bytes of U+FFFD, so the comparison fails and the remark stays unset.
  EXPECT_FALSE(GroupDecoders::groupDetail(R"({"remark":"/w=="})")->remark);  // not UTF-8
}

TEST(GroupDecoders, MembersTakeTheirDefaultsOnlyFromAParsedText) {
  const auto members = GroupDecoders::groupMembers(
      R"({"groupid":"g1","members":[{"member":"a","nickName":"A"},)"
      R"({"member":"b","speakState":2,"role":1,"sex":2}]})");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->memberId, "a");
  EXPECT_EQ(members[0]->display, "A");
  EXPECT_EQ(members[0]->speakStatus, 1);
  EXPECT_EQ(members[0]->role, 3);
  EXPECT_EQ(members[0]->sex, 1);
  EXPECT_FALSE(members[0]->groupId);  // the list's "groupid" is not read
  EXPECT_EQ(members[1]->speakStatus, 2);
  EXPECT_EQ(members[1]->role, 1);
  EXPECT_EQ(members[1]->sex, 2);

  auto card = GroupDecoders::memberCard(R"({"display":"d","phone":"138","remark":"YWJj"})");
  EXPECT_EQ(card->tel, "138");
  EXPECT_EQ(card->remark, "YWJj");  // a card's remark is plain text
  EXPECT_EQ(card->speakStatus, 1);
  EXPECT_EQ(card->role, 3);
  EXPECT_EQ(card->sex, 1);

  // The four texts fail at different points: the first two do not parse, the third parses to an
  // array, and the last is an object whose "members" is not a list and which has no "groups".
  for (const char* broken : {"", "not json", "[1,2]", R"({"members":"x"})"}) {
    SCOPED_TRACE(broken);
    EXPECT_TRUE(GroupDecoders::groupMembers(broken).empty());
    EXPECT_TRUE(GroupDecoders::ownGroups(broken).empty());
    EXPECT_TRUE(GroupDecoders::searchGroups(broken).empty());
  }
  // The defaults 1, 3 and 1 belong to a parsed object, so the zeros below show that a broken text
  // leaves the card unfilled.
  auto unparsed = GroupDecoders::memberCard("{");
  EXPECT_EQ(unparsed->speakStatus, 0);
  EXPECT_EQ(unparsed->role, 0);
  EXPECT_EQ(unparsed->sex, 0);
}

// Encodes the document with its quotes untouched, leaving their turning to the decoder under test.
std::string userdata(const std::string& singleQuoted) {
  return platform::Base64::encode(singleQuoted);
}

TEST(GroupDecoders, EachAuditTypeGivesItsNoticeKind) {
  struct Case {
    const char* document;
    uint64_t messageType;
  };
  const Case cases[] = {
      {"{'auditType':1,'member':'p','confirm':2}", kECGroupNoticeProposer},
      {"{'auditType':2,'member':'i'}", kECGroupNoticeInviter},
      {"{'auditType':3,'member':'m'}", kECGroupNoticeJoin},
      {"{'auditType':4}", kECGroupNoticeDismiss},
      {"{'auditType':5,'member':'m'}", kECGroupNoticeQuit},
      {"{'auditType':6,'member':'m'}", kECGroupNoticeRemoveMember},
      {"{'auditType':7,'admin':'a','confirm':2}", kECGroupNoticeReplyJoin},
      {"{'auditType':8,'admin':'a','confirm':1}", kECGroupNoticeReplyInvite},
      {"{'auditType':10,'member':'m'}", kECGroupNoticeModify},
      {"{'auditType':'12','member':'m'}", kECGroupNoticeChangeAdmin},
  };
  // The last case gives its type as the text '12', so the table also covers an "auditType" written
  // in digits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto notice = GroupDecoders::groupNotice("g1", userdata(c.document), "2024");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->messageType, c.messageType);
    EXPECT_EQ(notice->sender, "g1");
    EXPECT_EQ(notice->dateCreated, "2024");
  }
  // 9 and 11 are gaps between known types, 13 lies past the last one, and {} reads as type 0
  // because the key is missing.
  for (const char* ignored :
       {"{'auditType':9}", "{'auditType':11}", "{'auditType':13}", "{'auditType':0}", "{}"}) {
    SCOPED_TRACE(ignored);
    // Starts as null, so is_object() below can hold only if the decoder stored the document.
    nlohmann::json decoded;
    EXPECT_EQ(GroupDecoders::groupNotice("g1", userdata(ignored), "", &decoded), nullptr);
    EXPECT_TRUE(decoded.is_object());  // decoded, then ignored
  }
}

TEST(GroupDecoders, NoticeFieldsFollowTheirKind) {
  // The cast gives null for any other notice type, so the check after it also proves which
  // concrete kind was built.
  auto invited = std::dynamic_pointer_cast<ECInviterMsg>(GroupDecoders::groupNotice(
      "g1",
      userdata("{'auditType':2,'groupId':'g1','groupName':'team','member':'1001',"
               "'nickName':'Ann','declared':'come','confirm':2,'target':1}"),
      ""));
  ASSERT_TRUE(invited);
  EXPECT_EQ(invited->admin, "1001");
  EXPECT_EQ(invited->nickName, "Ann");
  EXPECT_EQ(invited->declared, "come");
  EXPECT_EQ(invited->confirm, 1);
  EXPECT_EQ(invited->groupId, "g1");
  EXPECT_EQ(invited->groupName, "team");
  EXPECT_TRUE(invited->isDiscuss);
  EXPECT_EQ(invited->dateCreated, "");
  // A "confirm" of 1 and a missing one both have to give 0, as only 2 maps to 1.
  for (const char* other : {"{'auditType':2,'confirm':1}", "{'auditType':2}"}) {
    auto notice = std::dynamic_pointer_cast<ECInviterMsg>(
        GroupDecoders::groupNotice("g", userdata(other), ""));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->confirm, 0);
    EXPECT_FALSE(notice->isDiscuss);
  }

  auto proposer = std::dynamic_pointer_cast<ECProposerMsg>(
      GroupDecoders::groupNotice("g", userdata("{'auditType':1,'member':'p','confirm':0}"), ""));
  ASSERT_TRUE(proposer);
  EXPECT_EQ(proposer->proposer, "p");
  // The document says 0, so the 1 can only come from the decoder's fixed value.
  EXPECT_EQ(proposer->confirm, 1);

  auto replied = std::dynamic_pointer_cast<ECReplyJoinGroupMsg>(GroupDecoders::groupNotice(
      "g", userdata("{'auditType':7,'admin':'a','confirm':2,'member':'m','target':2}"), ""));
  ASSERT_TRUE(replied);
  EXPECT_EQ(replied->admin, "a");
  EXPECT_EQ(replied->confirm, 2);
  EXPECT_FALSE(replied->isDiscuss);

  // After C++ unescaping, the inner quotes reach the document as \' and quote turning makes them
  // \", which JSON reads as quotes inside the text of "ext". That text is then parsed a second
  // time.
  auto modified = std::dynamic_pointer_cast<ECModifyGroupMsg>(GroupDecoders::groupNotice(
      "g", userdata("{'auditType':10,'member':'m','ext':'{\\'name\\':\\'crew\\'}'}"), ""));
  ASSERT_TRUE(modified);
  EXPECT_EQ(modified->modifyDic, nlohmann::json({{"name", "crew"}}));
  // An empty, an unparsable and a missing "ext" each still give a notice, just with nothing in
  // modifyDic.
  for (const char* ext : {"{'auditType':10,'ext':''}", "{'auditType':10,'ext':'nope'}",
                          "{'auditType':10}"}) {
    auto empty = std::dynamic_pointer_cast<ECModifyGroupMsg>(
        GroupDecoders::groupNotice("g", userdata(ext), ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->modifyDic.empty());
  }
}

TEST(GroupDecoders, DocumentsThatDoNotDecodeGiveNoNotice) {
  // Starts at 1 so that the null check proves the decoder cleared it, even though it failed at the
  // first step.
  nlohmann::json decoded = 1;
  EXPECT_EQ(GroupDecoders::groupNotice("g", "***", "", &decoded), nullptr);  // not Base64
  EXPECT_TRUE(decoded.is_null());
  // The Base64 is valid here, so the refusal comes from the 0xFF byte, which is not UTF-8.
  EXPECT_EQ(GroupDecoders::groupNotice("g", platform::Base64::encode("\xff{}"), ""), nullptr);
  // A single quote inside a text breaks the document once quotes are turned.
  EXPECT_EQ(GroupDecoders::groupNotice("g", userdata("{'auditType':3,'member':'O'Brien'}"), ""),
            nullptr);
}

}  // namespace
