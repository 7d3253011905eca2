/*
 * Plays both ends of a group request: a test calls an operation, reads back the arguments and
 * client number the fake core recorded, then fires an answer with that number into the callback
 * table. Refusals take another path, surfacing when the test clock has moved half a second.
 * Completions write into captured locals or a list of strings, so a test can check that nothing
 * ran too early as well as what arrived. A client number must be read before the same function is
 * called again, because the helpers look at the last call alone. The final test leaves the manager
 * aside and hands group commands straight to the device.
 */
#include "engine/client/ECGroupManagerImpl.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMatch.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECGroupOption.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Text.h"

// Covers the group operations against the fake core: the name and place rules, the shortening and
// defaults a creation writes back, the wire forms of flags and choices, every refusal with its
// description and values, the core's refusals, and the answers that complete the records (the
// created group's id, the detail's and card's ids, the all-pages listings: 45 groups in pages of
// 20, 20, 5 and an empty one, a failed page, a border that does not move).

namespace {

using namespace std::chrono_literals;
using GroupList = std::optional<std::vector<std::shared_ptr<ECGroup>>>;
using MemberList = std::optional<std::vector<std::shared_ptr<ECGroupMember>>>;

class ECGroupManagerTest : public FakeCoreDeviceTest {
 protected:
  // The base fixture is set up first, so that device() is asked for on a prepared fake core.
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    started_ = device();
  }

  // Lets the delayed completions of refusals run.
  void afterHalfASecond() { clock_.advanceAndRun(500ms); }

  // Gives the number an answer must carry to find its pending record. A function that was not
  // called gives 0 instead of failing the test here.
  unsigned int clientNoOf(const std::string& function) {
    std::optional<FakeCore::Call> call = core_.lastCall(function);
    return call ? call->clientNo : 0;
  }
  // Arguments come back as text in the order of the call: numbers in decimal, an unset text as
  // "(null)". Without a recorded call the list is empty, so a comparison fails cleanly instead of
  // reading a missing value.
  std::vector<std::string> argumentsOf(const std::string& function) {
    std::optional<FakeCore::Call> call = core_.lastCall(function);
    return call ? call->arguments : std::vector<std::string>();
  }

  // Builds a page with consecutive ids: groupsPage(21, 20) holds g21 to g40. The last id matters
  // most, as the listing sends it as the border of its next request.
  static std::string groupsPage(int first, int count) {
    nlohmann::json groups = nlohmann::json::array();
    for (int i = first; i < first + count; ++i) {
      // The doubled braces make an object with one key; single braces would append an array of two
      // strings.
      groups.push_back({{"groupId", "g" + std::to_string(i)}});
    }
    return nlohmann::json{{"groups", groups}}.dump();
  }
  // The member counterpart of groupsPage, with ids counted from 1000: membersPage(1, 20) holds
  // 1001 to 1020, so the next border is 1020.
  static std::string membersPage(int first, int count) {
    nlohmann::json members = nlohmann::json::array();
    for (int i = first; i < first + count; ++i) {
      members.push_back({{"member", std::to_string(1000 + i)}});
    }
    return nlohmann::json{{"members", members}}.dump();
  }

  // Answers the latest own-groups request. Handling a page may itself send the next request, so
  // calling this repeatedly walks through a listing; once the listing has ended, it answers the
  // old number again.
  void answerOwnGroups(int reason, const std::string& json) {
    const unsigned int clientNo = clientNoOf("queryOwnGroups");
    // The number and the text are captured by value, so the callback works on its own copies.
    fireAndDeliver([=](const ClientCallbackInterface& table) {
      table.onQueryOwnGroup(clientNo, reason, json.c_str());
    });
  }

  std::shared_ptr<ECDevice> started_;
  ECGroupManagerImpl groups_;
};

// Runs a table of groups through createGroup: an accepted row must add one core call and stay
// pending, a refused row must add none and complete with its code and description.
TEST_F(ECGroupManagerTest, NamesAnnouncementsAndPlacesFollowTheirRules) {
  struct Case {
    const char* what;
    std::string name, declared, province, city;
    int64_t code;  // 0: accepted
    const char* description;
  };
  // The rows sit close to the limits of the rules. The ideographic comma U+3001 passes, while its
  // neighbour U+3002 and the full-width comma do not. Places are stricter than names: the space
  // and digits that "Team 1 ok" may have are refused there. The row with a zero character gives
  // its length of 3, because a plain literal would end at the zero and become the valid name "a".
  const Case cases[] = {
      {"letters, digits and spaces", "Team 1 ok", "", "", "", 0, ""},
      {"ideographs and the ideographic comma", "我们、你们", "公告 1", "广东", "Shenzhen", 0, ""},
      {"empty name", "", "", "", "", kECErrMissingArgument, "群组名称为空"},
      {"full-width comma", "a，b", "", "", "", kECErrWrongArgument, "名称有非法字符"},
      {"emoji", "fun 😀", "", "", "", kECErrWrongArgument, "名称有非法字符"},
      {"a zero character", std::string("a\0b", 3), "", "", "", kECErrWrongArgument,
       "名称有非法字符"},
      {"ideographic full stop in the announcement", "ok", "好。", "", "", kECErrWrongArgument,
       "公告有非法字符"},
      {"a space in the province", "ok", "", "Guang dong", "", kECErrWrongArgument,
       "省份或城市有非法字符"},
      {"a digit in the city", "ok", "", "", "3city", kECErrWrongArgument, "省份或城市有非法字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto group = std::make_shared<ECGroup>();
    group->name = c.name;
    // Empty cells leave the optional fields unset, which is accepted. The name is set in every
    // row, so the "empty name" row tests an empty text and not an absent one.
    if (!c.declared.empty()) group->declared = c.declared;
    if (!c.province.empty()) group->province = c.province;
    if (!c.city.empty()) group->city = c.city;
    // The fake core keeps the calls of earlier rows, so each row compares with the count before
    // its own request.
    const size_t before = core_.callsOf("createGroup").size();
    std::optional<ECError> error;
    std::shared_ptr<ECGroup> given;
    groups_.createGroup(group, [&](const ECError& e, const std::shared_ptr<ECGroup>& g) {
      error = e;
      given = g;
    });
    EXPECT_FALSE(error);  // never inside the call
    // Accepted rows wait too, which shows that no late refusal follows a request that reached the
    // core.
    afterHalfASecond();
    if (c.code == 0) {
      EXPECT_EQ(core_.callsOf("createGroup").size(), before + 1);
      EXPECT_FALSE(error);  // pending until its answer
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCode, c.code);
    EXPECT_EQ(error->errorDescription, c.description);
    // The pointers are compared: a refusal hands back the caller's own object, not a copy.
    EXPECT_EQ(given, group);
    EXPECT_EQ(core_.callsOf("createGroup").size(), before);
  }
}

// Checks that what is sent and what is left in the caller's object agree: 60 units of name become
// 50, 250 of announcement become 200, and the unset type, scope and mode become 1.
TEST_F(ECGroupManagerTest, CreationShortensWritesDefaultsAndGetsTheNewId) {
  auto group = std::make_shared<ECGroup>();
  group->name = std::string(60, 'n');
  group->declared = std::string(250, 'd');
  group->remark = "domain";
  group->isDismiss = true;
  group->isDiscuss = true;
  std::optional<ECError> error;
  std::shared_ptr<ECGroup> created;
  groups_.createGroup(group, [&](const ECError& e, const std::shared_ptr<ECGroup>& g) {
    error = e;
    created = g;
  });
  // The two flags travel differently. With both true, isDismiss goes as "2" in the eighth place
  // and isDiscuss as "1" in the last. Province and city were not set and go as "(null)".
  EXPECT_EQ(argumentsOf("createGroup"),
            (std::vector<std::string>{std::string(50, 'n'), "1", "(null)", "(null)", "1",
                                      std::string(200, 'd'), "1", "2", "domain", "1"}));
  EXPECT_EQ(group->name, std::string(50, 'n'));
  EXPECT_EQ(group->declared, std::string(200, 'd'));
  EXPECT_EQ(group->type, 1);
  EXPECT_EQ(group->scope, 1u);
  EXPECT_EQ(group->mode, 1u);

  const unsigned int clientNo = clientNoOf("createGroup");
  fireAndDeliver(
      [=](const ClientCallbackInterface& table) { table.onCreateGroup(clientNo, 200, "g9"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCode, 200);
  // The answer completes with the same object the caller passed in, now carrying the id from the
  // server.
  EXPECT_EQ(created, group);
  EXPECT_EQ(group->groupId, "g9");

  // A failed creation leaves the caller's object with an empty id.
  group->isDismiss = false;
  // The object still holds "g9" from the first creation, so the empty id expected below shows that
  // an old id does not survive a failure.
  groups_.createGroup(group, [&](const ECError& e, const std::shared_ptr<ECGroup>&) { error = e; });
  // Index 7 is the isDismiss flag: false goes as "1", where true went as "2" above.
  EXPECT_EQ(argumentsOf("createGroup")[7], "1");
  const unsigned int failed = clientNoOf("createGroup");
  fireAndDeliver(
      [=](const ClientCallbackInterface& table) { table.onCreateGroup(failed, 560011, ""); });
  EXPECT_EQ(error->errorCode, 560011);
  EXPECT_EQ(group->groupId, "");
}

// Only the sent arguments matter here, so the requests pass no completion, which the operations
// must accept.
TEST_F(ECGroupManagerTest, FlagsAndChoicesTravelInTheirWireForms) {
  // A confirm value of 2 is kept, while the values 0 and 5, which are neither 1 nor 2, are sent as
  // "1".
  for (const auto& [confirm, sent] :
       std::vector<std::pair<int64_t, std::string>>{{0, "1"}, {5, "1"}, {2, "2"}}) {
    // The members travel as one text joined by commas, followed by their count: {"a", "b"} becomes
    // "a,b" and "2".
    groups_.inviteJoinGroup("g1", std::nullopt, {"a", "b"}, confirm, nullptr);
    EXPECT_EQ(argumentsOf("inviteJoinGroup"),
              (std::vector<std::string>{"g1", "(null)", "a,b", "2", sent}));
  }
  // A new option has both flags on. Here true goes as "1" and false as "2", the reverse of
  // isDismiss in a creation.
  auto option = std::make_shared<ECGroupOption>();
  option->groupId = "g1";
  groups_.setGroupMessageOption(option, nullptr);
  EXPECT_EQ(argumentsOf("setGroupMessageOption"), (std::vector<std::string>{"g1", "1", "1"}));
  option->isNotice = false;
  option->isPushAPNS = false;
  groups_.setGroupMessageOption(option, nullptr);
  EXPECT_EQ(argumentsOf("setGroupMessageOption"), (std::vector<std::string>{"g1", "2", "2"}));

  auto group = std::make_shared<ECGroup>("g1");
  group->name = std::string(60, 'm');
  group->type = 0;
  groups_.modifyGroup(group, nullptr);
  // The name is shortened as in a creation, 60 units to 50, but numbers that are 0 go out as "0"
  // and are not replaced by 1.
  EXPECT_EQ(argumentsOf("modifyGroup"),
            (std::vector<std::string>{"g1", std::string(50, 'm'), "0", "(null)", "(null)", "0",
                                      "(null)", "0", "(null)"}));
  EXPECT_EQ(group->type, 0);  // a modification writes no defaults

  // The search type is not chosen here; it is sent as "2" and written back into the caller's
  // match.
  auto match = std::make_shared<ECGroupMatch>();
  match->keywords = "team";
  groups_.searchPublicGroups(match, nullptr);
  EXPECT_EQ(argumentsOf("searchPublicGroups"), (std::vector<std::string>{"2", "team"}));
  EXPECT_EQ(match->searchType, 2u);

  // An all-pages listing starts without a border and with the page size 20. Both calls that name
  // no group type send "2" for it.
  groups_.queryOwnGroups(nullptr);
  EXPECT_EQ(argumentsOf("queryOwnGroups"), (std::vector<std::string>{"(null)", "20", "2"}));
  groups_.queryOwnGroupsWithBoarder(std::string("g4"), 7, nullptr);
  EXPECT_EQ(argumentsOf("queryOwnGroups"), (std::vector<std::string>{"g4", "7", "2"}));
  groups_.queryGroupMembers("g1", nullptr);
  EXPECT_EQ(argumentsOf("queryGroupMembers"), (std::vector<std::string>{"g1", "(null)", "20"}));
}

// Issues fifteen requests that fail their argument checks and compares all the results at once, so
// a wrong code, text, value or order shows up in one comparison.
TEST_F(ECGroupManagerTest, EveryRefusalCarriesItsDescriptionAndValues) {
  std::vector<std::string> seen;
  auto note = [&](const ECError& error, const std::string& values) {
    seen.push_back(std::to_string(error.errorCode) + " " + error.errorDescription + " " + values);
  };
  // Shows an unset value as "(none)", so that it cannot be mistaken for an empty text; ids that
  // may be empty are put in brackets for the same reason.
  auto text = [](const std::optional<std::string>& value) { return value.value_or("(none)"); };
  auto match = std::make_shared<ECGroupMatch>();
  groups_.searchPublicGroups(match, [&](const ECError& e, const GroupList& list) {
    note(e, list ? "list" : "(none)");
  });
  EXPECT_EQ(match->searchType, 2u);  // written even though the search is refused
  // The id is given but the name is missing, which is enough for the refusal; the id still comes
  // back through the group.
  groups_.modifyGroup(std::make_shared<ECGroup>("g1"),
                      [&](const ECError& e, const std::shared_ptr<ECGroup>& g) {
                        note(e, text(g->groupId));
                      });
  groups_.deleteGroup("", [&](const ECError& e, const std::string& id) { note(e, "[" + id + "]"); });
  groups_.getGroupDetail("", [&](const ECError& e, const std::shared_ptr<ECGroup>& g) {
    note(e, g ? "group" : "(none)");
  });
  groups_.joinGroup("", std::string("r"),
                    [&](const ECError& e, const std::string& id) { note(e, "[" + id + "]"); });
  // An empty member list is refused even though the group id is valid, and is handed back with
  // size 0.
  groups_.inviteJoinGroup("g1", std::nullopt, {}, 1,
                          [&](const ECError& e, const std::string& id,
                              const std::vector<std::string>& members) {
                            note(e, id + " " + std::to_string(members.size()));
                          });
  groups_.deleteGroupMember("g1", "", [&](const ECError& e, const std::string& id,
                                          const std::string& member) { note(e, id + "/" + member); });
  groups_.quitGroup("", [&](const ECError& e, const std::string& id) { note(e, "[" + id + "]"); });
  auto card = std::make_shared<ECGroupMember>();
  card->memberId = "1001";
  // The card has a member id but no group id. The completion must get this very object back.
  groups_.modifyMemberCard(card, [&](const ECError& e, const std::shared_ptr<ECGroupMember>& m) {
    note(e, m == card ? "card" : "other");
  });
  groups_.queryMemberCard("", "", [&](const ECError& e, const std::shared_ptr<ECGroupMember>& m) {
    note(e, m ? "member" : "(none)");
  });
  groups_.queryGroupMembers("", [&](const ECError& e, const std::string& id, const MemberList& l) {
    note(e, "[" + id + "] " + (l ? "list" : "(none)"));
  });
  groups_.forbidMemberSpeakStatus("", "m", 1, [&](const ECError& e, const std::string& id,
                                                  const std::string& m) { note(e, id + "/" + m); });
  groups_.ackJoinGroupRequest("g1", "", 2, [&](const ECError& e, const std::string& id,
                                               const std::string& m) { note(e, id + "/" + m); });
  groups_.ackInviteJoinGroupRequest(
      "g1", "", 2, [&](const ECError& e, const std::string& id) { note(e, id); });
  groups_.setGroupMessageOption(std::make_shared<ECGroupOption>(),
                                [&](const ECError& e, const std::optional<std::string>& id) {
                                  note(e, text(id));
                                });
  // Nothing may have run yet, since a refusal does not complete inside the call.
  EXPECT_TRUE(seen.empty());
  afterHalfASecond();
  // The refusals all fall due at the same clock step, and the comparison also requires them to
  // arrive in the order of the calls.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "170002 检索内容为空 (none)",
                      "170002 群组ID或名字为空 g1",
                      "170002 群组ID为空 []",
                      "170002 群组ID为空 (none)",
                      "170002 群组ID为空 []",
                      "170002 群组ID或成员为空 g1 0",
                      "170002 群组ID或成员为空 g1/",
                      "170002 群组ID为空 []",
                      "170002 群组ID或成员为空 card",
                      "170002 群组ID或成员为空 (none)",
                      "170002 群组ID为空 [] (none)",
                      "170002 群组ID或成员为空 /m",
                      "170002 群组ID或成员为空 g1/",
                      "170002 群组ID或邀请者为空 g1",
                      "170002 群组ID为空 (none)",
                  }));
  // The fake core has recorded some calls, so the empty results below mean that these functions
  // were not reached, not that nothing is recorded.
  EXPECT_TRUE(core_.calls().size() > 0);
  for (const char* function : {"searchPublicGroups", "modifyGroup", "deleteGroup", "queryMemberCard"}) {
    EXPECT_TRUE(core_.callsOf(function).empty()) << function;
  }
}

TEST_F(ECGroupManagerTest, ACoreRefusalCompletesLaterWithItsCode) {
  // Makes the core's own call return an error, so the request fails without a server answer.
  core_.setResult("deleteGroup", 171003);
  std::optional<ECError> error;
  std::string id;
  groups_.deleteGroup("g1", [&](const ECError& e, const std::string& g) {
    error = e;
    id = g;
  });
  // A refusal by the core keeps the same rule as a failed argument check: the completion does not
  // run inside the call.
  EXPECT_FALSE(error);
  afterHalfASecond();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCode, 171003);
  EXPECT_EQ(id, "g1");
  // Without a completion a refused request leaves nothing behind.
  groups_.deleteGroup("g1", nullptr);
  // There is nothing to compare: the test passes if moving the clock runs without trouble although
  // no completion was given.
  afterHalfASecond();
}

// The answers carry little more than a number, a code and a text, so the ids expected at the end
// must come from the pending records.
TEST_F(ECGroupManagerTest, AnswersHandBackTheRequestsValues) {
  std::vector<std::string> seen;
  groups_.getGroupDetail("g1", [&](const ECError& e, const std::shared_ptr<ECGroup>& group) {
    seen.push_back(std::to_string(e.errorCode) + " " + group->groupId.value_or("") + " " +
                   group->name.value_or(""));
  });
  const unsigned int detail = clientNoOf("getGroupDetail");
  groups_.queryMemberCard("1002", "g1",
                          [&](const ECError& e, const std::shared_ptr<ECGroupMember>& member) {
                            seen.push_back(std::to_string(e.errorCode) + " " +
                                           member->groupId.value_or("") + "/" +
                                           member->memberId.value_or("") + " " +
                                           std::to_string(member->role));
                          });
  const unsigned int card = clientNoOf("queryMemberCard");
  groups_.ackJoinGroupRequest("g1", "1003", 2,
                              [&](const ECError& e, const std::string& id, const std::string& m) {
                                seen.push_back(std::to_string(e.errorCode) + " " + id + "/" + m);
                              });
  const unsigned int ack = clientNoOf("ackJoinGroupRequest");
  groups_.ackInviteJoinGroupRequest("g1", "1001", 2, [&](const ECError& e, const std::string& id) {
    seen.push_back(std::to_string(e.errorCode) + " " + id);
  });
  const unsigned int invite = clientNoOf("ackInviteJoinGroupRequest");
  // The answers go out in one batch, and the expected list follows their order. The detail's JSON
  // has no id, yet "g1" is delivered. The card's text cannot be parsed, yet the member arrives
  // with both ids from the request and role 0. The failed invitation reply still names its group.
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onQueryGroupDetail(detail, 200, R"({"name":"team","isDiscuss":false})");
    table.onQueryGroupMemberCard(card, 200, "not json");
    table.onReplyRequestJoinGroup(ack, 200);
    table.onReplyInviteJoinGroup(invite, 560013);
    table.onReplyInviteJoinGroup(invite, 200);  // its record is gone
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"200 g1 team", "200 g1/1002 0", "200 g1/1003",
                                            "560013 g1"}));
}

// Follows one listing to its end: pages of 20, 20 and 5 groups each cause another request, the
// empty page ends it, and the completion runs once with all 45.
TEST_F(ECGroupManagerTest, AllOwnGroupsArriveInOneCompletionPageByPage) {
  std::optional<ECError> error;
  GroupList all;
  int completions = 0;
  groups_.queryOwnGroupsWith(1, [&](const ECError& e, const GroupList& list) {
    error = e;
    all = list;
    ++completions;
  });
  answerOwnGroups(200, groupsPage(1, 20));
  // The border is the last id of the page just received, while the page size and the group type 1
  // are repeated unchanged.
  EXPECT_EQ(argumentsOf("queryOwnGroups"), (std::vector<std::string>{"g20", "20", "1"}));
  answerOwnGroups(200, groupsPage(21, 20));
  EXPECT_EQ(argumentsOf("queryOwnGroups"), (std::vector<std::string>{"g40", "20", "1"}));
  answerOwnGroups(200, groupsPage(41, 5));
  // A page with fewer than 20 groups does not end the listing; it asks once more from g45.
  EXPECT_EQ(argumentsOf("queryOwnGroups"), (std::vector<std::string>{"g45", "20", "1"}));
  EXPECT_EQ(completions, 0);
  // An object without a "groups" key counts as an empty page.
  answerOwnGroups(200, R"({})");
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(error->errorCode, 200);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 45u);
  EXPECT_EQ(all->front()->groupId, "g1");
  EXPECT_EQ(all->back()->groupId, "g45");
  // Four requests match the four answers, so nothing is asked after the empty page.
  EXPECT_EQ(core_.callsOf("queryOwnGroups").size(), 4u);
}

// When a later page fails, the completion gets the code of that failure together with the entries
// already collected, so a caller may receive a list along with an error.
TEST_F(ECGroupManagerTest, AFailedPageEndsTheListingWithWhatCameBefore) {
  std::optional<ECError> error;
  std::string groupId;
  MemberList all;
  groups_.queryGroupMembers("g1", [&](const ECError& e, const std::string& id, const MemberList& l) {
    error = e;
    groupId = id;
    all = l;
  });
  unsigned int clientNo = clientNoOf("queryGroupMembers");
  const std::string first = membersPage(1, 20);
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onQueryGroupMember(clientNo, 200, first.c_str());
  });
  EXPECT_EQ(argumentsOf("queryGroupMembers"), (std::vector<std::string>{"g1", "1020", "20"}));
  // The number is read again because the next page is a new request with its own pending record.
  clientNo = clientNoOf("queryGroupMembers");
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onQueryGroupMember(clientNo, 171137, "");
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCode, 171137);
  EXPECT_EQ(groupId, "g1");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 20u);
  // The page gave no speak status, so this is the value a member has without one.
  EXPECT_EQ(all->front()->speakStatus, 1);

  // A next page the core refuses ends it the same way, with the core's code.
  groups_.queryOwnGroups([&](const ECError& e, const GroupList&) { error = e; });
  // The result is set after the first request and before its answer. That way the first page is
  // accepted, and the request sent while its answer is handled is the one refused.
  core_.setResult("queryOwnGroups", 171003);
  answerOwnGroups(200, groupsPage(1, 20));
  // The variable still held 171137 from the part above, so 171003 must come from this completion.
  // It arrives with the answer, without the half-second wait.
  EXPECT_EQ(error->errorCode, 171003);
}

// Guards against endless paging: the second page ends with g20, the border it was asked with, so
// another request would only repeat itself.
TEST_F(ECGroupManagerTest, ABorderThatDoesNotMoveEndsTheListing) {
  int completions = 0;
  GroupList all;
  groups_.queryOwnGroups([&](const ECError&, const GroupList& list) {
    ++completions;
    all = list;
  });
  answerOwnGroups(200, groupsPage(1, 20));
  // A server that ignores the border sends the same page again.
  answerOwnGroups(200, groupsPage(1, 20));
  EXPECT_EQ(completions, 1);
  // The repeated page is kept as it came, 20 and 20 making 40; duplicates are not removed.
  EXPECT_EQ(all->size(), 40u);
  EXPECT_EQ(core_.callsOf("queryOwnGroups").size(), 2u);
}

TEST_F(ECGroupManagerTest, ASinglePageRequestAsksForNothingMore) {
  GroupList page;
  // An unset border asks from the beginning. The page is full with 20 groups, yet the version with
  // a border completes at once and leaves further paging to its caller.
  groups_.queryOwnGroupsWithBoarder(std::nullopt, 20, 2,
                                    [&](const ECError&, const GroupList& list) { page = list; });
  answerOwnGroups(200, groupsPage(1, 20));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), 20u);
  EXPECT_EQ(core_.callsOf("queryOwnGroups").size(), 1u);
  // An answer whose record is gone changes nothing.
  answerOwnGroups(200, groupsPage(1, 20));
  EXPECT_EQ(core_.callsOf("queryOwnGroups").size(), 1u);
}

// Adds to the recording delegate a list of group notices and, at the same index, the thread on
// which each one arrived.
class NoticeDelegate : public RecordingDeviceDelegate {
 public:
  std::vector<std::shared_ptr<ECGroupNoticeMessage>> notices;  // main thread
  std::vector<std::thread::id> threads;
  void onReceiveGroupNoticeMessage(const std::shared_ptr<ECGroupNoticeMessage>& notice) override {
    notices.push_back(notice);
    threads.push_back(std::this_thread::get_id());
  }
};

// Sends three commands from another thread. Only the first gives a notice: auditType 5 becomes an
// ECQuitGroupMsg, while auditType 9 and a text that is not Base64 give none.
TEST_F(ECGroupManagerTest, AGroupCommandReachesTheDelegateOnTheMainThread) {
  auto receiver = std::make_shared<NoticeDelegate>();
  started_->setDelegate(receiver);
  std::thread parse([&] {
    // The decoded text uses single quotes, which the parsing must accept. The last argument, "7",
    // comes back as the notice's dateCreated.
    started_->onReceiverGroupCommandMessage(
        "g1", platform::Base64::encode("{'auditType':5,'groupId':'g1','member':'1003'}"), "7");
    started_->onReceiverGroupCommandMessage("g1", platform::Base64::encode("{'auditType':9}"), "8");
    started_->onReceiverGroupCommandMessage("g1", "not base64", "9");
  });
  // Joining before settling ensures that all three commands have been handed over before the main
  // loop is run and the notices are counted.
  parse.join();
  settle();
  ASSERT_EQ(receiver->notices.size(), 1u);
  auto quit = std::dynamic_pointer_cast<ECQuitGroupMsg>(receiver->notices[0]);
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->member, "1003");
  EXPECT_EQ(quit->dateCreated, "7");
  // The test's own thread plays the main thread, so the notice must have changed threads on its
  // way to the delegate.
  EXPECT_EQ(receiver->threads[0], std::this_thread::get_id());
  pump();
  const std::vector<std::string> logs = receiver->logs();
  // The line is searched for and not expected at a fixed position, so other log lines may stand
  // around it.
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Decoded object=(null)"), logs.end());
}

}  // namespace
