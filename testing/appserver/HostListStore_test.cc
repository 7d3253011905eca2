/*
 * These tests put host-list requests straight to a ScenarioStore and compare the parsed reply
 * bodies, with no server or socket between. Each host-list test builds its own store from the
 * small scenario below, so a follow made in one test cannot change another. Expected ids, scores
 * and rows are worked out from the loop that makes the hosts, so a change to that loop changes the
 * expectations too. The last test loads the default scenario instead and pins the figures that
 * other users of it can build on.
 */
#include "testing/appserver/HostListStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServerRequest;
using testbed::ScenarioStore;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A path the store does not answer comes back as a null json, otherwise the reply's body is parsed
// as the client would parse it.
json hostListStoreAsk(ScenarioStore& store, const std::string& path, Fields fields) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  auto reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

// Keeps the order of the rows, so comparing the result checks the ranking as well as the
// membership.
std::vector<int64_t> userIds(const json& reply) {
  std::vector<int64_t> ids;
  for (const json& row : reply["rows"]) ids.push_back(row["userId"].get<int64_t>());
  return ids;
}

// Twelve hosts 2001-2012 (scores 10, 20, ... so 2012 leads overall; weekly scores reversed),
// one user 1001 who follows 2005.
json scenario() {
  // The double braces make an array holding one object, which is what lets the loop push the hosts
  // after it.
  json accounts = {{{"userId", 1001}, {"mobile", "13800138001"}, {"password", "p"}}};
  for (int i = 1; i <= 12; ++i) {
    // Host i gets the nickname "Anna i" when i is odd and "John i" when even, and a weekly score
    // of 100 - i, so 2001 has 99 and 2012 has 88. Tag 1 belongs to 2001-2003 only, tag 2 to every
    // host, and tag 3 to none.
    accounts.push_back(
        {{"userId", 2000 + i},
         {"mobile", "host" + std::to_string(i) + "@palvor.test"},
         {"password", "secret"},
         {"chatKey", "chat"},
         {"weChatKey", "wx"},
         {"nickName", i % 2 ? "Anna " + std::to_string(i) : "John " + std::to_string(i)},
         {"score", i * 10},
         {"weekScore", 100 - i},
         {"interestIds", i <= 3 ? json{1, 2} : json{2}}});
  }
  // User 1001 sits at index 0, so index i is host 2000 + i, and index 5 is 2005, the host that
  // 1001 also follows.
  accounts[5]["orderFlg"] = 1;
  return {{"accounts", accounts},
          {"follows", {{{"attentioner", 1001}, {"attentioneder", 2005}}}},
          {"interests",
           {{{"interestId", 1}, {"interestLabel", "旅行"}, {"interestIcon", "i1.png"}},
            {{"interestId", 2}, {"interestLabel", "美食"}, {"interestIcon", "i2.png"}},
            {{"interestId", 3}, {"interestLabel", "音乐"}, {"interestIcon", "i3.png"}}}}};
}

TEST(HostListStore, RankingsPageHostsByScoreWithTheAskersFollowsAndNoPrivateKeys) {
  ScenarioStore store(scenario());
  const Fields firstPage = {{"userId", "1001"}, {"page", "1"}, {"pageSize", "10"}};
  const json overall = hostListStoreAsk(store, "user/queryAllSortPage.do", firstPage);
  EXPECT_EQ(overall["success"], true);
  EXPECT_EQ(userIds(overall),
            (std::vector<int64_t>{2012, 2011, 2010, 2009, 2008, 2007, 2006, 2005, 2004, 2003}));
  // The list falls from 2012 by one a row, so row 7 is 2005: followed, with score 5 * 10 = 50 and
  // the only "orderFlg" the scenario sets. Row 0 shows that both flags come as 0, not absent, for
  // a host without them.
  const json& followed = overall["rows"][7];
  EXPECT_EQ(followed["isAttention"], 1);
  EXPECT_EQ(followed["score"], 50);
  EXPECT_EQ(followed["orderFlg"], 1);
  EXPECT_EQ(overall["rows"][0]["isAttention"], 0);
  EXPECT_EQ(overall["rows"][0]["orderFlg"], 0);
  // "weekScore" is checked beside the private keys because a ranking row carries its one score
  // under "score".
  for (const json& row : overall["rows"]) {
    for (const char* key : {"passWord", "password", "chatKey", "weChatKey", "weekScore"}) {
      EXPECT_FALSE(row.contains(key)) << key;
    }
  }
  // Twelve hosts in pages of ten leave two for the second page.
  EXPECT_EQ(userIds(hostListStoreAsk(store, "user/queryAllSortPage.do",
                                     {{"userId", "1001"}, {"page", "2"}, {"pageSize", "10"}})),
            (std::vector<int64_t>{2002, 2001}));
  // The weekly list reports the weekly score under the same key "score": 2001 leads with 100 - 1 =
  // 99, where its overall score is 10.
  const json weekly = hostListStoreAsk(store, "user/queryWeekSortPage.do", firstPage);
  EXPECT_EQ(userIds(weekly).front(), 2001);
  EXPECT_EQ(weekly["rows"][0]["score"], 99);
  // Signed out nobody is followed; a follow toggles what the next page says.
  EXPECT_EQ(hostListStoreAsk(
                store, "user/queryAllSortPage.do",
                {{"userId", "0"}, {"page", "1"}, {"pageSize", "10"}})["rows"][7]["isAttention"],
            0);
  // The follow goes through the same store object, so the next ranking must read the follows anew.
  // Host 2012 is in row 0, where "isAttention" was 0 above.
  EXPECT_EQ(hostListStoreAsk(store, "attention/attentionUser.do",
                             {{"attentioner", "1001"}, {"attentioneder", "2012"}})["success"],
            true);
  EXPECT_EQ(
      hostListStoreAsk(store, "user/queryAllSortPage.do", firstPage)["rows"][0]["isAttention"], 1);
}

TEST(HostListStore, SearchFiltersByNicknamePartAndTagEitherAbsent) {
  ScenarioStore store(scenario());
  struct Case {
    const char* what;
    Fields filters;
    std::vector<int64_t> expected;
  };
  // "anna 1" is found in "Anna 1" and "Anna 11", but not in "John 10" or "John 12". Of the three
  // hosts with tag 1 only 2002 is a John. Tag 3 exists in the scenario with no host carrying it,
  // so the answer is an empty page and not a refusal.
  const Case cases[] = {
      {"no filter: every host, none of the users",
       {},
       {2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012}},
      {"a nickname part in either case", {{"nickName", "anna 1"}}, {2001, 2011}},
      {"a tag", {{"interestsId", "1"}}, {2001, 2002, 2003}},
      {"a tag and a nickname", {{"interestsId", "1"}, {"nickName", "John"}}, {2002}},
      {"a tag nobody has", {{"interestsId", "3"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fields fields = {{"page", "1"}, {"pageSize", "20"}, {"userId", "1001"}};
    fields.insert(fields.end(), c.filters.begin(), c.filters.end());
    const json reply = hostListStoreAsk(store, "user/searchPage.do", fields);
    // Search and tag replies carry the number 1 where the rankings carry true. A json number and a
    // json boolean never compare equal, so the two forms cannot be swapped here.
    EXPECT_EQ(reply["success"], 1);
    EXPECT_EQ(userIds(reply), c.expected);
  }
  // Only "Anna 5" contains a 5, so the one row is host 2005. Its tag id 2 must come back as the
  // scenario's whole tag object.
  const json tagged =
      hostListStoreAsk(store, "user/searchPage.do",
                       {{"page", "1"}, {"pageSize", "20"}, {"userId", "1001"}, {"nickName", "5"}});
  ASSERT_EQ(tagged["rows"].size(), 1u);
  EXPECT_EQ(tagged["rows"][0]["isAttention"], 1);
  EXPECT_EQ(
      tagged["rows"][0]["interests"],
      json::array({{{"interestId", 2}, {"interestLabel", "美食"}, {"interestIcon", "i2.png"}}}));
  EXPECT_FALSE(tagged["rows"][0].contains("passWord"));
  // Without a ranking the hosts come by ascending id, so the second five start at 2006. The
  // request leaves out "userId", which the search must accept.
  EXPECT_EQ(
      userIds(hostListStoreAsk(store, "user/searchPage.do", {{"page", "2"}, {"pageSize", "5"}})),
      (std::vector<int64_t>{2006, 2007, 2008, 2009, 2010}));
}

TEST(HostListStore, RefusesPagesThatAreNotWholeNumbersWithAMessage) {
  ScenarioStore store(scenario());
  // The cases cover text, a tag that is not a number, a missing size, an empty page and a
  // fraction. Each must be refused rather than read as a default or cut down to a whole number.
  const struct {
    const char* path;
    Fields fields;
  } cases[] = {
      {"user/searchPage.do", {{"page", "x"}, {"pageSize", "20"}}},
      {"user/searchPage.do", {{"page", "1"}, {"pageSize", "20"}, {"interestsId", "旅行"}}},
      {"user/queryAllSortPage.do", {{"page", "1"}}},
      {"user/queryWeekSortPage.do", {{"page", ""}, {"pageSize", "10"}}},
      {"interests/queryPage.do", {{"page", "1.5"}, {"pageSize", "100"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const json reply = hostListStoreAsk(store, c.path, c.fields);
    EXPECT_EQ(reply["success"], false);
    EXPECT_FALSE(reply["message"].get<std::string>().empty());
  }
}

TEST(HostListStore, InterestTagsComePaged) {
  ScenarioStore store(scenario());
  const json all =
      hostListStoreAsk(store, "interests/queryPage.do", {{"page", "1"}, {"pageSize", "100"}});
  EXPECT_EQ(all["success"], 1);
  ASSERT_EQ(all["rows"].size(), 3u);
  EXPECT_EQ(all["rows"][2]["interestLabel"], "音乐");
  // Three tags in pages of two leave the third alone on page 2. Page 3 then lies past the end and
  // is still a normal reply with empty rows.
  const json second =
      hostListStoreAsk(store, "interests/queryPage.do", {{"page", "2"}, {"pageSize", "2"}});
  ASSERT_EQ(second["rows"].size(), 1u);
  EXPECT_EQ(second["rows"][0]["interestId"], 3);
  EXPECT_TRUE(
      hostListStoreAsk(store, "interests/queryPage.do", {{"page", "3"}, {"pageSize", "2"}})["rows"]
          .empty());
}

}  // namespace

namespace {

TEST(ScenarioStore, TheDefaultScenarioHasAnAccountActiveEnoughToPostAndRankedHosts) {
  auto store = ScenarioStore::load(ScenarioStore::defaultScenario());
  // Here "rows" is a single object with the counts of the account named in "lookUId", not a list.
  const json card =
      hostListStoreAsk(*store, "userLike/queryLike.do", {{"userId", "2001"}, {"lookUId", "1001"}});
  EXPECT_EQ(card["rows"]["dzCount"], 100);
  EXPECT_EQ(card["rows"]["bdzCount"], 66);
  EXPECT_EQ(card["rows"]["commentCount"], 100);
  const Fields firstPage = {{"userId", "1001"}, {"page", "1"}, {"pageSize", "10"}};
  EXPECT_EQ(userIds(hostListStoreAsk(*store, "user/queryAllSortPage.do", firstPage)),
            (std::vector<int64_t>{2001, 2002}));
  // The two default hosts swap places between the rankings, so mixing up the two scores would
  // show.
  EXPECT_EQ(userIds(hostListStoreAsk(*store, "user/queryWeekSortPage.do", firstPage)),
            (std::vector<int64_t>{2002, 2001}));
  EXPECT_FALSE(hostListStoreAsk(*store, "interests/queryPage.do",
                                {{"page", "1"}, {"pageSize", "100"}})["rows"]
                   .empty());
}

}  // namespace
