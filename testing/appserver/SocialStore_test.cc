/*
 * Sends requests to ScenarioStore::answer as a client would and checks the parsed reply bodies of
 * the social paths: notices, followed hosts, recommended hosts and saved interests. Each test gets
 * its own store built from the fixture's small scenario, so nothing carries over between tests.
 * Within a test the requests build on one another, since comments, seen marks and saved interests
 * stay in that store. Where a reply would not show the stored state, the test asks store.social()
 * directly.
 */
#include "testing/appserver/SocialStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServerReply;
using testbed::AppServerRequest;
using testbed::ScenarioStore;
using testbed::SocialStore;

// A path that no store answers gives a null json instead of a failure here. Its "success" is then
// null, which equals neither true nor false, so an unanswered path cannot pass for a refusal. A
// body that is not JSON throws from the parse and fails the test.
json socialStoreAsk(ScenarioStore& store, const std::string& path,
                    std::vector<std::pair<std::string, std::string>> fields) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  std::optional<AppServerReply> reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

// No reply anywhere carries a password or an account key.
void expectNoSecrets(const json& value, const std::string& path) {
  if (value.is_object()) {
    for (const char* key :
         {"passWord", "password", "chatKey", "weChatKey", "qqKey", "twitterKey"}) {
      EXPECT_FALSE(value.contains(key)) << path << " carries " << key;
    }
  }
  // Iterating a json object yields its values, so one loop walks both objects and arrays. Scalars
  // end the recursion, which makes the check reach records nested at any depth, such as "user"
  // inside a notice row.
  if (value.is_structured()) {
    for (const json& element : value) expectNoSecrets(element, path);
  }
}

class SocialStoreTest : public ::testing::Test {
 protected:
  // Each account carries a password and all four keys, so a reply that copied a record unfiltered
  // would be caught by expectNoSecrets.
  json account(int64_t userId, const std::string& mobile, const std::string& name,
               json extra = json::object()) {
    json record = {{"userId", userId},   {"mobile", mobile},          {"password", "secret"},
                   {"nickName", name},   {"weChatKey", "wx-" + name}, {"qqKey", "qq"},
                   {"twitterKey", "tw"}, {"chatKey", "ck"},           {"headPic", name + ".png"}};
    // Entries of `extra` win over the defaults of the same name, and new names are added, as with
    // Anna's "interests" and "orderFlg".
    record.update(extra);
    return record;
  }
  // Photo 88 belongs to 1001 and has two likes, one from Anna and one from its owner; photo 89
  // belongs to 1002. Account 1001 follows both hosts, and 1002 follows nobody. Only Anna has tags
  // and an "orderFlg", so John's record shows what a reply holds without them.
  ScenarioStore store{
      json{{"interests",
            {{{"interestId", 2}, {"interestLabel", "美食"}},
             {{"interestId", 7}, {"interestLabel", "旅行"}}}},
           {"accounts",
            {account(1001, "13800138001", "Lin"), account(1002, "13800138002", "Zhang"),
             account(2001, "anna@palvor.test", "Anna", {{"interests", {7, 2}}, {"orderFlg", 0}}),
             account(2002, "john@palvor.test", "John")}},
           {"photos",
            {{{"picId", 88}, {"userId", 1001}, {"picUrl", "88.jpg"}},
             {{"picId", 89}, {"userId", 1002}, {"picUrl", "89.jpg"}}}},
           {"likes", {{{"userId", 2001}, {"picId", 88}}, {{"userId", 1001}, {"picId", 88}}}},
           {"follows",
            {{{"attentioner", 1001}, {"attentioneder", 2001}},
             {{"attentioner", 1001}, {"attentioneder", 2002}}}}}};
};

TEST_F(SocialStoreTest, NoticesListOthersLikesAndCommentsOnTheAccountsPhotosWithSeenFlags) {
  // Of the three comments saved here only this one is a notice for 1001: the second is by the
  // photo's owner, the third is on the photo of 1002.
  socialStoreAsk(store, "userPicComment/save.do",
                 {{"commentContent", "Lovely"},
                  {"commenterId", "2002"},
                  {"pcId", "88"},
                  {"fatherCommentId", "0"},
                  {"commentederId", "1001"}});
  socialStoreAsk(store, "userPicComment/save.do",
                 {{"commentContent", "Mine"},
                  {"commenterId", "1001"},
                  {"pcId", "88"},
                  {"fatherCommentId", "0"},
                  {"commentederId", "1001"}});
  socialStoreAsk(store, "userPicComment/save.do",
                 {{"commentContent", "Elsewhere"},
                  {"commenterId", "2002"},
                  {"pcId", "89"},
                  {"fatherCommentId", "0"},
                  {"commentederId", "1002"}});
  const json first = socialStoreAsk(store, "userPicComment/queryCommMessPage.do",
                                    {{"userId", "1001"}, {"page", "1"}, {"pageSize", "9"}});
  ASSERT_EQ(first["success"], true);
  // Asserted, not just expected, because the lines below index rows 0 and 1 of a const json, which
  // must exist. Two likes and three comments leave two notices: Anna's like and John's comment.
  ASSERT_EQ(first["rows"].size(), 2u) << "the own like and comment are no notices";
  const json like = first["rows"][0];
  EXPECT_EQ(like["type"], SocialStore::kLike);
  EXPECT_EQ(like["pcId"], 88);
  EXPECT_EQ(like["picUrl"], "88.jpg");
  EXPECT_EQ(like["commenterName"], "Anna");
  EXPECT_EQ(like["user"]["headPic"], "Anna.png");
  EXPECT_EQ(like["seenFlg"], 0);
  const json comment = first["rows"][1];
  EXPECT_EQ(comment["type"], SocialStore::kComment);
  EXPECT_EQ(comment["commentContent"], "Lovely");
  expectNoSecrets(first, "notices");

  // The page's tap marks a notice through the path the notes use too.
  EXPECT_EQ(
      socialStoreAsk(store, "mess/seenMesss.do",
                     {{"userId", "1001"},
                      {"type", "2"},
                      {"messId", std::to_string(comment["commentId"].get<int64_t>())}})["success"],
      true);
  // The like is on a photo of 1001, so 1002 has no such notice. The "seenFlg" of 0 checked below
  // shows that the refused call marked nothing for 1001 either.
  EXPECT_FALSE(store.social().markNoticeSeen(1002, 1, like["commentId"].get<int64_t>()));
  // A second path lists the same notices, so the ids and seen flags must agree with what the first
  // path gave.
  const json again = socialStoreAsk(store, "userPicComment/queryPageByCommenteder.do",
                                    {{"userId", "1001"}, {"page", "1"}, {"pageSize", "10"}});
  EXPECT_EQ(again["rows"][0]["commentId"], like["commentId"]) << "a like keeps its id";
  EXPECT_EQ(again["rows"][0]["seenFlg"], 0);
  EXPECT_EQ(again["rows"][1]["seenFlg"], 1);
  // Two notices fill only part of page 1 at size 10, so page 2 has no rows.
  EXPECT_TRUE(socialStoreAsk(store, "userPicComment/queryPageByCommenteder.do",
                             {{"userId", "1001"}, {"page", "2"}, {"pageSize", "10"}})["rows"]
                  .empty());
}

TEST_F(SocialStoreTest, FollowedAndRecommendedHostsComeWithoutSecretsAndWithTheirTags) {
  const json followed = socialStoreAsk(store, "user/queryAttByChinaUser.do",
                                       {{"userId", "1001"}, {"page", "1"}, {"pageSize", "10"}});
  ASSERT_EQ(followed["rows"].size(), 2u);
  EXPECT_EQ(followed["rows"][0]["userId"], 2001);
  EXPECT_EQ(followed["rows"][0]["orderFlg"], 0);
  // John's record has no "orderFlg", and the reply fills in 1; Anna's own 0 is kept.
  EXPECT_EQ(followed["rows"][1]["orderFlg"], 1);
  expectNoSecrets(followed, "followed");

  // Asked by 1002, who follows nobody, so the rows cannot come from follows. The mobiles of 1001
  // and 1002 have no "@", which leaves the two hosts.
  const json recommended = socialStoreAsk(store, "user/recomLaoMeiPage.do",
                                          {{"userId", "1002"}, {"page", "1"}, {"pageSize", "10"}});
  ASSERT_EQ(recommended["rows"].size(), 2u) << "hosts only";
  // The catalogue lists 2 before 7, but Anna's tags are 7 then 2: the entries follow the account's
  // order.
  EXPECT_EQ(recommended["rows"][0]["interests"],
            (json{{{"interestId", 7}, {"interestLabel", "旅行"}},
                  {{"interestId", 2}, {"interestLabel", "美食"}}}));
  expectNoSecrets(recommended, "recommended");
  EXPECT_TRUE(socialStoreAsk(store, "user/recomLaoMeiPage.do",
                             {{"userId", "1002"}, {"page", "2"}, {"pageSize", "10"}})["rows"]
                  .empty());
}

TEST_F(SocialStoreTest, InterestsSaveInTheOrderSentAndBadRequestsAreRefused) {
  // Id 5 is not in the catalogue and is still saved, so saving does not filter by it.
  EXPECT_EQ(socialStoreAsk(store, "userInterest/saveUserInterests.do",
                           {{"userId", "1002"}, {"interestids", "7,2,5"}})["success"],
            true);
  EXPECT_EQ(store.social().interestsOf(1002), (std::vector<int64_t>{7, 2, 5}));
  // The cases cover an empty list, a gap, a trailing comma, a non-number, an unknown account,
  // pages below 1 and a missing "userId".
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      refused = {
          {"userInterest/saveUserInterests.do", {{"userId", "1002"}, {"interestids", ""}}},
          {"userInterest/saveUserInterests.do", {{"userId", "1002"}, {"interestids", "7,,2"}}},
          {"userInterest/saveUserInterests.do", {{"userId", "1002"}, {"interestids", "7,"}}},
          {"userInterest/saveUserInterests.do", {{"userId", "1002"}, {"interestids", "x"}}},
          {"userInterest/saveUserInterests.do", {{"userId", "777"}, {"interestids", "7"}}},
          {"userPicComment/queryCommMessPage.do", {{"userId", "1001"}, {"page", "0"}}},
          {"userPicComment/queryCommMessPage.do", {{"userId", "777"}, {"page", "1"}}},
          {"user/queryAttByChinaUser.do", {{"page", "1"}}},
          {"user/recomLaoMeiPage.do", {{"userId", "1001"}, {"page", "-3"}}},
      };
  for (const auto& [path, fields] : refused) {
    EXPECT_EQ(socialStoreAsk(store, path, fields)["success"], false)
        << path << " " << fields.back().second;
  }
  // Four of the refused saves were for 1002. The unchanged list shows that a bad one such as
  // "7,,2" does not store the ids before its fault.
  EXPECT_EQ(store.social().interestsOf(1002), (std::vector<int64_t>{7, 2, 5}));
}

}  // namespace
