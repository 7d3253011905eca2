/*
 * Checks how a comment dictionary becomes a comment with its replies and writer, first with a full
 * sample and then with parts missing, null or of the wrong type.
 */
#include "app/feed/CommentModel.h"

#include <gtest/gtest.h>

#include "app/feed/CommentDetailModel.h"
#include "app/shell/UserInformation.h"

namespace {

using nlohmann::json;

// Besides the known keys, the sample holds traps: "likes" and "secret" match no property, one list
// entry is a plain string, and the first reply carries a nested list of its own.
const json kComment = json::parse(R"({
  "commentId": 501, "commentContent": "nice", "commenterId": 7, "commentederId": 9,
  "pcId": 88, "fatherCommentId": 0, "createTime": "2016-05-01 08:00",
  "commenterNickName": "Lin", "commentedNickName": "Amy", "commentCount": 2,
  "dateTime": "5分钟前", "likes": 4,
  "user": {"userId": 7, "nickName": "Lin", "headPic": "h.png", "secret": 1},
  "tuserPicComments": [
    {"commentId": 502, "fatherCommentId": 501, "commentContent": "thanks", "dateTime": "now",
     "user": {"userId": 9}, "tuserPicComments": [{"commentId": 999}]},
    "not a reply",
    {"commentId": 503, "fatherCommentId": 502}
  ]
})");

TEST(CommentModel, ParsesTheThreadTwoLevelsDeep) {
  auto comment = CommentModel::parseCommentWidthDictionary(kComment);
  EXPECT_EQ(comment->commentId, 501);
  EXPECT_EQ(comment->commentContent, "nice");
  EXPECT_EQ(comment->dateTime, "5分钟前");
  EXPECT_EQ(comment->fatherCommentId, 0);
  // A key outside kProperties is dropped while parsing and reads back as null.
  EXPECT_TRUE(comment->valueForKey("likes").is_null());
  ASSERT_NE(comment->user, nullptr);
  EXPECT_EQ(comment->user->nickName, "Lin");
  EXPECT_TRUE(comment->user->valueForKey("secret").is_null());

  // Three entries give two replies because the string is skipped. The nested comment 999 is not
  // lifted into this list either.
  ASSERT_EQ(comment->tuserPicComments.size(), 2u);
  const auto& reply = *comment->tuserPicComments[0];
  EXPECT_EQ(reply.commentId, 502);
  EXPECT_EQ(reply.fatherCommentId, 501);
  EXPECT_TRUE(reply.valueForKey("dateTime").is_null());  // replies carry no display time
  EXPECT_EQ(reply.user->userId, 9);
  EXPECT_EQ(comment->tuserPicComments[1]->commentId, 503);
  // The second reply had no "user": it still gets an empty one.
  ASSERT_NE(comment->tuserPicComments[1]->user, nullptr);
  EXPECT_TRUE(comment->tuserPicComments[1]->user->userId.is_null());
}

TEST(CommentModel, MissingOrNullPartsGiveEmptyValues) {
  struct Case {
    const char* what;
    json dictionary;
  };
  // In the third case the inner braces form a JSON object, since nlohmann turns a list of
  // string-keyed pairs into one, so the value is present but no array. The last case passes a bare
  // string as the whole dictionary.
  const Case cases[] = {
      {"assembled after a send", {{"commentId", 7}, {"commentContent", "hi"}}},
      {"null replies and user", {{"commentId", 7}, {"tuserPicComments", nullptr}, {"user", nullptr}}},
      {"replies not a list", {{"commentId", 7}, {"tuserPicComments", {{"commentId", 8}}}}},
      {"no dictionary at all", json("oops")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto comment = CommentModel::parseCommentWidthDictionary(c.dictionary);
    EXPECT_TRUE(comment->tuserPicComments.empty());
    // Checked with ASSERT because the next line dereferences the writer.
    ASSERT_NE(comment->user, nullptr);
    EXPECT_TRUE(comment->user->nickName.is_null());
    EXPECT_TRUE(comment->dateTime.is_null());
  }
  // The empty list takes a reply at once.
  auto comment = CommentModel::parseCommentWidthDictionary({{"commentId", 7}});
  // A comment parsed without replies has a usable vector, so a new reply can be appended without
  // any set-up.
  comment->tuserPicComments.push_back(
      CommentDetailModel::parseDetailCommentWidthDictionary({{"commentId", 8}}));
  EXPECT_EQ(comment->tuserPicComments.size(), 1u);
}

}  // namespace
