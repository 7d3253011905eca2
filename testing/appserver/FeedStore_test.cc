/*
 * Exercises the feed store through ScenarioStore requests and, where a reply cannot show the
 * state, through direct calls on store.feed(). The first tests cover paging by poster group, liked
 * photos, follows and picture files. The fixture tests follow photo 88 through likes, comment
 * threads and deletion, and the last ones post multipart uploads and check the activity counts.
 * Each test seeds its own store from a JSON scenario, so no state passes between them. Inside a
 * test the requests are cumulative, so moving one changes the counts expected after it.
 */
#include "testing/appserver/FeedStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServerReply;
using testbed::AppServerRequest;
using testbed::ScenarioStore;

// Goes through the same entry point as a client request, so routing by path is tested together
// with the handler. The reply body is parsed back from text, which means the expectations see what
// was really serialized.
json feedStoreAsk(ScenarioStore& store, const std::string& path,
                  std::vector<std::pair<std::string, std::string>> fields) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  std::optional<AppServerReply> reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

// Keeps the order of the rows, so comparing with a vector checks sorting and paging at once.
std::vector<int64_t> picIds(const json& reply) {
  std::vector<int64_t> ids;
  for (const json& row : reply["rows"]) ids.push_back(row["picId"].get<int64_t>());
  return ids;
}

TEST(FeedStore, GridsPageEachGroupNewestFirstAndAUserIdNarrowsToThatPoster) {
  json scenario = {{"accounts",
                    {{{"userId", 1001}, {"mobile", "13800138001"}, {"password", "p"}},
                     {{"userId", 2001}, {"mobile", "anna@palvor.test"}, {"password", "p"}},
                     {{"userId", 2002}, {"mobile", "john@palvor.test"}, {"password", "p"}}}},
                   {"photos", json::array()}};
  // Multiples of 3 go to 1001, other odd ids to 2001 and other even ids to 2002, ten photos each.
  // Only 1001 has a phone number as mobile; the other two have mail addresses, and that splits the
  // posters into the two groups queried below.
  for (int i = 1; i <= 30; ++i) {
    scenario["photos"].push_back({{"picId", i},
                                  {"userId", i % 3 == 0 ? 1001 : (i % 2 ? 2001 : 2002)},
                                  {"picUrl", "p" + std::to_string(i) + ".png"}});
  }
  ScenarioStore store(scenario);
  const json first = feedStoreAsk(store, "userPic/queryPage.do",
                                  {{"userId", "0"}, {"page", "1"}, {"pageSize", "12"}});
  EXPECT_EQ(first["success"], true);
  EXPECT_EQ(first["total"], 20);
  // Photo 30 belongs to 1001 and is left out, so the newest row is 29. Of the twenty photos in
  // this group, page 1 takes twelve and page 2 the remaining eight.
  EXPECT_EQ(picIds(first), (std::vector<int64_t>{29, 28, 26, 25, 23, 22, 20, 19, 17, 16, 14, 13}));
  EXPECT_EQ(first["rows"][0]["picUrl"], "p29.png");
  EXPECT_EQ(first["rows"][0]["userId"], 2001);
  // A photo without a voice caption still carries the field, as an empty string.
  EXPECT_EQ(first["rows"][0]["voiceUrl"], "");
  const json second = feedStoreAsk(store, "userPic/queryPage.do",
                                   {{"userId", "0"}, {"page", "2"}, {"pageSize", "12"}});
  EXPECT_EQ(picIds(second), (std::vector<int64_t>{11, 10, 8, 7, 5, 4, 2, 1}));
  EXPECT_TRUE(feedStoreAsk(store, "userPic/queryPage.do",
                           {{"userId", "0"}, {"page", "3"}, {"pageSize", "12"}})["rows"]
                  .empty());
  // With 24 rows a page, this page's first index is about 2.4e13, which fits in 64 bits but not in
  // 32. It must come back as an empty page, not wrap round to real rows.
  EXPECT_TRUE(feedStoreAsk(store, "userPic/queryPage.do",
                           {{"userId", "0"}, {"page", "999999999999"}, {"pageSize", "24"}})["rows"]
                  .empty());

  const json china = feedStoreAsk(store, "userPic/queryPageCN.do",
                                  {{"userId", "0"}, {"page", "1"}, {"pageSize", "24"}});
  EXPECT_EQ(china["total"], 10);
  // The ten ids run from 30 down to 3 in steps of 3, so the last row is photo 3.
  EXPECT_EQ(china["rows"][9]["picId"], 3);

  // A nonzero userId limits the list to that poster, where 0 above meant the whole group.
  const json anna = feedStoreAsk(store, "userPic/queryPage.do",
                                 {{"userId", "2001"}, {"page", "1"}, {"pageSize", "24"}});
  EXPECT_EQ(anna["total"], 10);
  for (const json& row : anna["rows"]) EXPECT_EQ(row["userId"], 2001);

  // A photo added without a picId gets the next one, 31 after the seeded 30, and so comes first in
  // its group.
  EXPECT_EQ(store.feed().addPhoto({{"userId", 2002}}), 31);
  EXPECT_EQ(feedStoreAsk(store, "userPic/queryPage.do",
                         {{"userId", "0"}, {"page", "1"}, {"pageSize", "1"}})["rows"][0]["picId"],
            31);
}

}  // namespace

TEST(FeedStore, LikedPhotosRingAndFollowsComeFromTheStoreWithoutPrivateKeys) {
  // User 1001 likes photos 3 and 2 and follows only 2001. Photo 2 brings its own picUrl and photo
  // 3 has none, which separates the two ways a picture address is made.
  const json scenario = {
      {"accounts",
       {{{"userId", 1001}, {"mobile", "13800138001"}, {"password", "p"}, {"qqKey", "q"}},
        {{"userId", 2001},
         {"mobile", "anna@palvor.test"},
         {"password", "secret"},
         {"weChatKey", "wx"},
         {"nickName", "Anna"}},
        {{"userId", 2002}, {"mobile", "john@palvor.test"}, {"password", "p"}}}},
      {"photos",
       {{{"picId", 1}, {"userId", 2001}},
        {{"picId", 2}, {"userId", 2002}, {"picUrl", "own.png"}},
        {{"picId", 3}, {"userId", 2001}, {"colour", "#FF0000"}},
        {{"picId", 4}, {"userId", 1001}}}},
      {"likes",
       {{{"userId", 1001}, {"picId", 3}},
        {{"userId", 1001}, {"picId", 2}},
        {{"userId", 2002}, {"picId", 3}}}},
      {"follows", {{{"attentioner", 1001}, {"attentioneder", 2001}}}}};
  ScenarioStore store(scenario);
  // Picture addresses built by the store start with this base, so it has to be set before the
  // lists are queried.
  store.feed().setFileBase("http://127.0.0.1:9");

  const json liked = feedStoreAsk(store, "userPic/queryLikePage.do",
                                  {{"userId", "1001"}, {"page", "1"}, {"pageSize", "24"}});
  EXPECT_EQ(picIds(liked), (std::vector<int64_t>{3, 2}));
  EXPECT_EQ(liked["rows"][1]["picUrl"], "own.png");
  // Photo 3 has no picUrl in the scenario, so its address is built from the file base and its id.
  EXPECT_EQ(liked["rows"][0]["picUrl"], "http://127.0.0.1:9/testbed/photos/3.jpg");
  // Both 1001 and 2002 like photo 3, so the count covers everyone's likes and not just those of
  // the user asking.
  EXPECT_EQ(liked["rows"][0]["likeCount"], 2);
  EXPECT_TRUE(feedStoreAsk(store, "userPic/queryLikePage.do",
                           {{"userId", "1001"}, {"page", "2"}, {"pageSize", "24"}})["rows"]
                  .empty());

  const json ring = feedStoreAsk(store, "userPic/queryRingPage.do",
                                 {{"userId", "1001"}, {"page", "1"}, {"pageSize", "8"}});
  // Only the followed user's photos appear: 3 and 1 belong to 2001, while the viewer's own photo 4
  // and photo 2 by 2002 are absent.
  EXPECT_EQ(picIds(ring), (std::vector<int64_t>{3, 1}));
  EXPECT_EQ(ring["rows"][0]["isLike"], 1);
  EXPECT_EQ(ring["rows"][1]["isLike"], 0);
  EXPECT_EQ(ring["rows"][0]["user"]["nickName"], "Anna");
  for (const char* key : {"password", "passWord", "weChatKey", "qqKey"}) {
    // Searching the whole serialized reply catches a private key at any depth, not only in the
    // user object.
    EXPECT_FALSE(ring.dump().find(key) != std::string::npos) << key;
  }

  // The follow toggle flips the relation; the ring follows it.
  const std::vector<std::pair<std::string, std::string>> follow = {{"attentioneder", "2002"},
                                                                   {"attentioner", "1001"}};
  EXPECT_EQ(feedStoreAsk(store, "attention/attentionUser.do", follow)["success"], true);
  EXPECT_TRUE(store.feed().follows(1001, 2002));
  // Following 2002 adds photo 2 to the two already listed. The request leaves out page and
  // pageSize and must still be answered.
  EXPECT_EQ(feedStoreAsk(store, "userPic/queryRingPage.do", {{"userId", "1001"}})["total"], 3);
  // The same request again undoes the follow, so a repeated send is not harmless.
  feedStoreAsk(store, "attention/attentionUser.do", follow);
  EXPECT_FALSE(store.feed().follows(1001, 2002));
  // A user cannot follow themselves.
  EXPECT_EQ(feedStoreAsk(store, "attention/attentionUser.do",
                         {{"attentioneder", "1001"}, {"attentioner", "1001"}})["success"],
            false);

  // Picture files, only for photos the store holds: two of one colour differ by the id drawn
  // on them.
  std::optional<std::string> red = store.feed().file("3.jpg");
  // This must be an ASSERT, since the optional is dereferenced on the next line.
  ASSERT_TRUE(red);
  EXPECT_EQ(red->substr(0, 2), "\xFF\xD8");
  // An explicit picId is kept, so the file can be asked for as 5.jpg.
  store.feed().addPhoto(json{{"picId", 5}, {"userId", 2001}, {"colour", "#FF0000"}});
  std::optional<std::string> otherRed = store.feed().file("5.jpg");
  ASSERT_TRUE(otherRed);
  EXPECT_NE(*otherRed, *red);
  // The name must be exactly the id of a held photo plus .jpg. Photo 99 does not exist, and the
  // rest have a wrong extension, a path in front, nothing at all or a path behind.
  for (const char* name : {"99.jpg", "3.png", "../3.jpg", "", "3.jpg/x"}) {
    EXPECT_FALSE(store.feed().file(name)) << name;
  }
}

// One photo: likes, reactions and comment threads.
class FeedStorePhoto : public ::testing::Test {
 protected:
  // User 2001 owns the only photo and carries most of the private keys, so replies that embed the
  // owner are the ones to check for leaks. Lin has a weChatKey for the same check on a comment's
  // writer.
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
    // The like is toggled before the reaction is sent. Calling this with a nonzero kind for
    // someone who already likes the photo would therefore take the like away first.
    json reply = feedStoreAsk(store, "userPicLike/save.do",
                              {{"userId", std::to_string(user)}, {"pcId", "88"}});
    if (kind == 0) return reply;
    return feedStoreAsk(
        store, "userPicLike/update.do",
        {{"userId", std::to_string(user)}, {"pcId", "88"}, {"likeState", std::to_string(kind)}});
  }
  int64_t comment(int64_t writer, int64_t father, int64_t answered, const std::string& text) {
    json reply = feedStoreAsk(store, "userPicComment/save.do",
                              {{"commentContent", text},
                               {"commenterId", std::to_string(writer)},
                               {"pcId", "88"},
                               {"fatherCommentId", std::to_string(father)},
                               {"commentederId", std::to_string(answered)}});
    // A refused comment has null or no rows to read an id from, so -1 stands in for it; the ids of
    // stored comments feed later calls as fathers.
    return reply["success"] == true ? reply["rows"]["commentId"].get<int64_t>() : -1;
  }
  // The viewer decides isLike and emojiState, while the counts are the same for whoever asks.
  json photo(int64_t viewer) {
    return feedStoreAsk(store, "userPic/queryById.do",
                        {{"picId", "88"}, {"nowUserId", std::to_string(viewer)}})["rows"];
  }
};

TEST_F(FeedStorePhoto, LikesToggleAndTakeTheReactionAlongCountsComeFromTheData) {
  like(1001, 3);
  // At this point there are two likes, both with reaction 3. The next two calls remove and restore
  // the like of 1002, but not its reaction.
  like(1002, 3);
  like(1002);  // taken back, with its reaction
  like(1002, 0);
  const json seen = photo(1001);
  EXPECT_EQ(seen["likeCount"], 2);
  EXPECT_EQ(seen["isLike"], 1);
  EXPECT_EQ(seen["emojiState"], 3);
  // One and not two: the reaction of 1002 went with the withdrawn like and did not return with the
  // new one.
  EXPECT_EQ(seen["emojiCount3"], 1);
  EXPECT_EQ(photo(1002)["emojiState"], 0);
  EXPECT_EQ(photo(0)["isLike"], 0);
  EXPECT_EQ(seen["user"]["nickName"], "Anna");
  for (const char* secret : {"passWord", "password", "qqKey", "twitterKey", "chatKey"}) {
    EXPECT_FALSE(seen["user"].contains(secret)) << secret;
  }
  // Photo 99 and user 777 are unknown, and a likeState of 6 or x is not accepted. The refusals
  // must also carry a message.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
      refused = {
          {"userPic/queryById.do", {{"picId", "99"}}},
          {"userPicLike/save.do", {{"userId", "1001"}, {"pcId", "99"}}},
          {"userPicLike/save.do", {{"userId", "777"}, {"pcId", "88"}}},
          {"userPicLike/update.do", {{"userId", "1001"}, {"pcId", "88"}, {"likeState", "6"}}},
          {"userPicLike/update.do", {{"userId", "1001"}, {"pcId", "88"}, {"likeState", "x"}}},
      };
  for (const auto& [path, fields] : refused) {
    const json reply = feedStoreAsk(store, path, fields);
    EXPECT_EQ(reply["success"], false) << path;
    EXPECT_FALSE(reply["message"].get<std::string>().empty());
  }
  const json card =
      feedStoreAsk(store, "userLike/queryLike.do", {{"userId", "1001"}, {"lookUId", "2001"}});
  // The two likes on photo 88 count as received for its owner, 2001, who has given none.
  EXPECT_EQ(card["rows"]["bdzCount"], 2);
  EXPECT_EQ(card["rows"]["dzCount"], 0);
  EXPECT_FALSE(card["rows"].contains("qqKey"));
  EXPECT_EQ(feedStoreAsk(store, "userLike/queryLike.do",
                         {{"userId", "2001"}, {"lookUId", "1001"}})["rows"]["dzCount"],
            1);
}

TEST_F(FeedStorePhoto, CommentsPageNewestFirstWithTheirWholeThread) {
  const int64_t first = comment(1001, 0, 2001, "first");
  // The third argument is the user being answered, here 1001, who wrote the first comment.
  const int64_t reply = comment(2001, first, 1001, "reply");
  comment(1002, reply, 2001, "reply to the reply");
  const int64_t second = comment(1002, 0, 2001, "second");
  // None of these three may be stored: an unknown father, an empty text and an unknown writer. The
  // count of 4 below would show it if one were.
  EXPECT_EQ(comment(1002, 999, 2001, "no such father"), -1);
  EXPECT_EQ(comment(1002, 0, 2001, ""), -1);
  EXPECT_EQ(comment(777, 0, 2001, "nobody"), -1);

  const json page = feedStoreAsk(store, "userPicComment/queryPageByPicId.do",
                                 {{"picId", "88"}, {"page", "1"}, {"pageSize", "10"}});
  EXPECT_EQ(page["total"], 2);
  // An ASSERT because the rows are indexed right after.
  ASSERT_EQ(page["rows"].size(), 2u);
  EXPECT_EQ(page["rows"][0]["commentId"], second);
  // Threads are ordered by their root, newest first, so the first comment's thread is the second
  // row.
  const json& thread = page["rows"][1];
  EXPECT_EQ(thread["commenterNickName"], "Lin");
  ASSERT_EQ(thread["tuserPicComments"].size(), 2u);
  EXPECT_EQ(thread["tuserPicComments"][1]["fatherCommentId"], reply);
  // The reply to the reply answered 2001, so the name shown is Anna and not the thread's starter.
  EXPECT_EQ(thread["tuserPicComments"][1]["commentedNickName"], "Anna");
  EXPECT_FALSE(thread["user"].contains("weChatKey"));
  EXPECT_EQ(photo(0)["commentCount"], 4);
  EXPECT_EQ(
      feedStoreAsk(store, "userLike/queryLike.do", {{"lookUId", "1002"}})["rows"]["commentCount"],
      2);

  EXPECT_EQ(
      feedStoreAsk(store, "userPicComment/deleteByCommentId.do", {{"commentId", "999"}})["success"],
      false);
  EXPECT_EQ(feedStoreAsk(store, "userPicComment/deleteByCommentId.do",
                         {{"commentId", std::to_string(first)}})["success"],
            1);
  // Three comments leave together, the root and the two below it.
  EXPECT_EQ(store.feed().comments(88).size(), 1u);
  EXPECT_EQ(feedStoreAsk(store, "userPic/deletePic.do", {{"picId", "88"}})["success"], 1);
  EXPECT_FALSE(store.feed().hasPhoto(88));
  // Deleting the photo also drops the comment that was still left on it.
  EXPECT_TRUE(store.feed().comments(88).empty());
  // A second delete finds no photo and reports failure.
  EXPECT_EQ(feedStoreAsk(store, "userPic/deletePic.do", {{"picId", "88"}})["success"], false);
}

namespace {

json post(ScenarioStore& store, std::vector<std::pair<std::string, std::string>> fields,
          std::vector<testbed::AppServerPart> parts) {
  AppServerRequest request;
  request.path = "userPic/savePic1.do";
  // savePicLocked refuses a request without this flag before it looks at the fields or parts.
  request.multipart = true;
  request.fields = std::move(fields);
  request.parts = std::move(parts);
  std::optional<AppServerReply> reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

// Only the leading signature is examined, so plain text can stand in for the picture data.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "rest of a picture";
// The explicit length of 12 is needed because the header contains zero bytes; without it the
// string would end after five characters and no longer be a WAV header.
const std::string kWave = std::string("RIFF\x24\0\0\0WAVE", 12) + "fmt data";

// One poster has a phone number and the other a mail address, so each post must show up in a
// different group. The first post carries a voice caption, the second a text caption.
TEST(FeedStorePost, APostedPhotoJoinsItsPostersGroupWithItsPictureAndVoice) {
  ScenarioStore store(json::parse(R"({"accounts": [
      {"userId": 1001, "mobile": "13800138001", "password": "p", "nickName": "Lin Wei"},
      {"userId": 2001, "mobile": "anna@palvor.test", "password": "p"}]})"));
  store.feed().setFileBase("http://127.0.0.1:9");
  const json voiced = post(store, {{"userId", "1001"}, {"voiceLen", "60.000000"}},
                           {{"myPic", "2016-03-01 08:00:00.png", "image/png", kJpeg},
                            {"myPic1", "2016-03-01 08:00:00.wav", "wav", kWave}});
  // On a refusal rows is null and reading the id would throw, so the test stops here instead.
  ASSERT_EQ(voiced["success"], true);
  const int64_t picId = voiced["rows"].get<int64_t>();
  const json texted = post(store, {{"picDesc", "Sea"}, {"userId", "2001"}},
                           {{"myPic", "x.png", "image/png", kJpeg}});
  ASSERT_EQ(texted["success"], true);

  const json china =
      feedStoreAsk(store, "userPic/queryPageCN.do", {{"userId", "0"}, {"page", "1"}});
  ASSERT_EQ(china["rows"].size(), 1u);
  const json row = china["rows"][0];
  EXPECT_EQ(row["picId"], picId);
  // The text "60.000000" from the form has become a number in the record.
  EXPECT_EQ(row["voiceLen"], 60.0);
  // The voice address starts at the server root, without the photo route that picture addresses
  // have.
  EXPECT_EQ(row["voiceUrl"], "http://127.0.0.1:9/palvor/voice/" + std::to_string(picId));
  EXPECT_EQ(row["picDesc"], "");
  // The posted bytes come back unchanged, instead of a drawn picture.
  EXPECT_EQ(store.feed().file(std::to_string(picId) + ".jpg"), kJpeg);
  ASSERT_TRUE(store.feed().voiceFile(picId));
  EXPECT_EQ(store.feed().voiceFile(picId)->bytes, kWave);

  const json hosts = feedStoreAsk(store, "userPic/queryPage.do", {{"userId", "0"}, {"page", "1"}});
  ASSERT_EQ(hosts["rows"].size(), 1u);
  EXPECT_EQ(hosts["rows"][0]["picDesc"], "Sea");
  EXPECT_EQ(hosts["rows"][0]["voiceUrl"], "");
}

// Each case fails for one reason, named by its label. The other inputs in a case are valid, so
// dropping one check in the handler makes just the matching case fail.
TEST(FeedStorePost, RefusesWhatIsNoPhotoPostAndStoresNothing) {
  ScenarioStore store(json::parse(R"({"accounts": [
      {"userId": 1001, "mobile": "13800138001", "password": "p"}]})"));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<testbed::AppServerPart> parts;
  };
  // A picture that passes on its own, shared by the cases whose fault lies elsewhere.
  const testbed::AppServerPart picture{"myPic", "x.png", "image/png", kJpeg};
  const Case cases[] = {
      {"unknown poster", {{"userId", "7"}}, {picture}},
      {"signed out", {{"userId", "0"}}, {picture}},
      {"no picture", {{"userId", "1001"}, {"picDesc", "Sea"}}, {}},
      {"text labelled png", {{"userId", "1001"}}, {{"myPic", "x.png", "image/png", "GIF89a"}}},
      {"voice that is no WAV",
       {{"userId", "1001"}, {"voiceLen", "3.0"}},
       {picture, {"myPic1", "x.wav", "wav", "ID3 an mp3"}}},
      {"voice without its length",
       {{"userId", "1001"}},
       {picture, {"myPic1", "x.wav", "wav", kWave}}},
  };
  for (const Case& c : cases) {
    // Adds the label to a failure message, since the cases all fail on the same lines.
    SCOPED_TRACE(c.what);
    const json reply = post(store, c.fields, c.parts);
    EXPECT_EQ(reply["success"], false);
    EXPECT_NE(reply["message"], "");
  }
  // Account 1001 has a phone number, so a wrongly stored post of theirs would be listed in this
  // group.
  const json china =
      feedStoreAsk(store, "userPic/queryPageCN.do", {{"userId", "0"}, {"page", "1"}});
  EXPECT_TRUE(china["rows"].empty());
}

}  // namespace

namespace {

TEST(FeedStorePost, CountsAddTheScenariosEarlierActivity) {
  ScenarioStore store(json::parse(R"({
      "accounts": [{"userId": 1003, "mobile": "13800138003", "password": "p"}],
      "photos": [{"picId": 1, "userId": 1003}],
      "likes": [{"userId": 1003, "picId": 1}],
      "activity": [{"userId": 1003, "dzCount": 100, "bdzCount": 66, "commentCount": 100}]})"));
  // User 1003 likes their own photo, so the one like counts as both given and received: 100 + 1
  // and 66 + 1. No comment was seeded, so that figure stays at 100.
  EXPECT_EQ(store.feed().userCounts(1003),
            json({{"dzCount", 101}, {"bdzCount", 67}, {"commentCount", 100}}));
  // A user without an account or activity gets zeros and not an error.
  EXPECT_EQ(store.feed().userCounts(1001),
            json({{"dzCount", 0}, {"bdzCount", 0}, {"commentCount", 0}}));
}

}  // namespace
