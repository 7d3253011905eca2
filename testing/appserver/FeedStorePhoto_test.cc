/*
 * Drives one photo's likes, reactions and comments through a ScenarioStore, sending requests by
 * path and checking the JSON replies. The fixture seeds three accounts and photo 88, owned by user
 * 2001, and its helpers wrap the like, comment and photo requests for that photo. gtest builds a
 * new fixture for each test, so the tests share no state. Within a test the requests build on each
 * other, and later counts hold only if the earlier calls keep their order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/appserver/AppServer.h"
#include "testing/appserver/FeedStore.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServerRequest;
using testbed::ScenarioStore;

json ask(ScenarioStore& store, const std::string& path,
         std::vector<std::pair<std::string, std::string>> fields) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  auto reply = store.answer(request);
  // An unanswered path becomes null JSON, which stays distinct from a reply that reports success
  // as false.
  return reply ? json::parse(reply->body) : json();
}

class FeedStorePhoto : public ::testing::Test {
 protected:
  // The extra brace level around the photo makes an array of one object, the same shape as the
  // accounts list. The seeded passwords and keys give the later absence checks something to catch.
  ScenarioStore store{json{
      {"accounts",
       {{{"userId", 1001},
         {"mobile", "13800138001"},
         {"password", "p1"},
         {"nickName", "Lin"},
         {"weChatKey", "wx"}},
        {{"userId", 1002}, {"mobile", "13800138002"}, {"password", "p2"}, {"nickName", "Chen"}},
        {{"userId", 2001},
         {"mobile", "anna@palvor.test"},
         {"password", "p3"},
         {"nickName", "Anna"},
         {"qqKey", "qq"},
         {"twitterKey", "tw"},
         {"chatKey", "ck"}}}},
      {"photos", {{{"picId", 88}, {"userId", 2001}, {"picUrl", "p.png"}}}}}};

  json like(int64_t user, int64_t kind = 0) {
    // This request toggles, so a second call for the same user takes the like back. A nonzero kind
    // follows it with update.do: like(1001, 3) leaves a like carrying reaction 3.
    json reply =
        ask(store, "userPicLike/save.do", {{"userId", std::to_string(user)}, {"pcId", "88"}});
    if (kind == 0) return reply;
    return ask(
        store, "userPicLike/update.do",
        {{"userId", std::to_string(user)}, {"pcId", "88"}, {"likeState", std::to_string(kind)}});
  }
  int64_t comment(int64_t writer, int64_t father, int64_t answered, const std::string& text) {
    json reply = ask(store, "userPicComment/save.do",
                     {{"commentContent", text},
                      {"commenterId", std::to_string(writer)},
                      {"pcId", "88"},
                      {"fatherCommentId", std::to_string(father)},
                      {"commentederId", std::to_string(answered)}});
    // JSON equality also compares types, so the reply must hold the boolean true; a numeric 1
    // would yield -1 here.
    return reply["success"] == true ? reply["rows"]["commentId"].get<int64_t>() : -1;
  }
  json photo(int64_t viewer) {
    return ask(store, "userPic/queryById.do",
               {{"picId", "88"}, {"nowUserId", std::to_string(viewer)}})["rows"];
  }
};

TEST_F(FeedStorePhoto, LikesToggleAndTakeTheReactionAlongCountsComeFromTheData) {
  like(1001, 3);
  like(1002, 3);
  like(1002);  // taken back, with its reaction
  // Kind 0 sends only the toggle, so 1002 likes the photo again without a reaction. That leaves
  // two likes but a single reaction of kind 3.
  like(1002, 0);
  const json seen = photo(1001);
  EXPECT_EQ(seen["likeCount"], 2);
  EXPECT_EQ(seen["isLike"], 1);
  EXPECT_EQ(seen["emojiState"], 3);
  EXPECT_EQ(seen["emojiCount3"], 1);
  EXPECT_EQ(photo(1002)["emojiState"], 0);
  // Viewer 0 matches no account, so no like can be theirs.
  EXPECT_EQ(photo(0)["isLike"], 0);
  EXPECT_EQ(seen["user"]["nickName"], "Anna");
  for (const char* secret : {"passWord", "password", "qqKey", "twitterKey", "chatKey"}) {
    EXPECT_FALSE(seen["user"].contains(secret)) << secret;
  }
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      refused = {
          {"userPic/queryById.do", {{"picId", "99"}}},
          {"userPicLike/save.do", {{"userId", "1001"}, {"pcId", "99"}}},
          {"userPicLike/save.do", {{"userId", "777"}, {"pcId", "88"}}},
          {"userPicLike/update.do", {{"userId", "1001"}, {"pcId", "88"}, {"likeState", "6"}}},
          {"userPicLike/update.do", {{"userId", "1001"}, {"pcId", "88"}, {"likeState", "x"}}},
      };
  for (const auto& [path, fields] : refused) {
    const json reply = ask(store, path, fields);
    EXPECT_EQ(reply["success"], false) << path;
    EXPECT_FALSE(reply["message"].get<std::string>().empty());
  }
  const json card = ask(store, "userLike/queryLike.do", {{"userId", "1001"}, {"lookUId", "2001"}});
  // User 2001 owns the photo and has received two likes while giving none. User 1001 gave one,
  // hence the dzCount of 1 below.
  EXPECT_EQ(card["rows"]["bdzCount"], 2);
  EXPECT_EQ(card["rows"]["dzCount"], 0);
  EXPECT_FALSE(card["rows"].contains("qqKey"));
  EXPECT_EQ(ask(store, "userLike/queryLike.do",
                {{"userId", "2001"}, {"lookUId", "1001"}})["rows"]["dzCount"],
            1);
}

TEST_F(FeedStorePhoto, CommentsPageNewestFirstWithTheirWholeThread) {
  const int64_t first = comment(1001, 0, 2001, "first");
  const int64_t reply = comment(2001, first, 1001, "reply");
  // Its father is itself a reply, which puts this comment two levels below the first one.
  comment(1002, reply, 2001, "reply to the reply");
  const int64_t second = comment(1002, 0, 2001, "second");
  EXPECT_EQ(comment(1002, 999, 2001, "no such father"), -1);
  EXPECT_EQ(comment(1002, 0, 2001, ""), -1);
  EXPECT_EQ(comment(777, 0, 2001, "nobody"), -1);

  const json page = ask(store, "userPicComment/queryPageByPicId.do",
                        {{"picId", "88"}, {"page", "1"}, {"pageSize", "10"}});
  // The total counts threads, not comments: four comments were stored, but only two have father 0.
  EXPECT_EQ(page["total"], 2);
  ASSERT_EQ(page["rows"].size(), 2u);
  EXPECT_EQ(page["rows"][0]["commentId"], second);
  const json& thread = page["rows"][1];
  EXPECT_EQ(thread["commenterNickName"], "Lin");
  ASSERT_EQ(thread["tuserPicComments"].size(), 2u);
  // Replies of any depth sit in one flat list under the root, and fatherCommentId keeps the link
  // to the comment answered.
  EXPECT_EQ(thread["tuserPicComments"][1]["fatherCommentId"], reply);
  EXPECT_EQ(thread["tuserPicComments"][1]["commentedNickName"], "Anna");
  EXPECT_FALSE(thread["user"].contains("weChatKey"));
  EXPECT_EQ(photo(0)["commentCount"], 4);
  EXPECT_EQ(ask(store, "userLike/queryLike.do", {{"lookUId", "1002"}})["rows"]["commentCount"], 2);

  EXPECT_EQ(ask(store, "userPicComment/deleteByCommentId.do", {{"commentId", "999"}})["success"],
            false);
  EXPECT_EQ(ask(store, "userPicComment/deleteByCommentId.do",
                {{"commentId", std::to_string(first)}})["success"],
            1);
  // Deleting the first comment takes its reply and the reply to that along, so of four comments
  // only the second thread remains.
  EXPECT_EQ(store.feed().comments(88).size(), 1u);
  EXPECT_EQ(ask(store, "userPic/deletePic.do", {{"picId", "88"}})["success"], 1);
  EXPECT_FALSE(store.feed().hasPhoto(88));
  EXPECT_TRUE(store.feed().comments(88).empty());
  EXPECT_EQ(ask(store, "userPic/deletePic.do", {{"picId", "88"}})["success"], false);
}

}  // namespace
