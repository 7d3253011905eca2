/*
 * Checks that the feed's models copy the server keys they list as properties and drop the rest,
 * keeping each value in its JSON type.
 */
#include <gtest/gtest.h>

#include "app/feed/SearchUserModel.h"
#include "app/feed/ShouYe.h"

namespace {

using nlohmann::json;

TEST(ShouYe, FillsTheTenPropertiesAndIgnoresReactionCounts) {
  json photo = json::parse(R"({
    "picId": 88, "picUrl": "http://img/p.png", "voiceUrl": "", "picDesc": "sea",
    "userId": 7, "createTime": "2016-05-01 08:00", "likeCount": 3, "isLike": 1,
    "commentCount": 2, "voiceLen": 4.5, "smileCount": 9, "cryCount": 1, "user": {"userId": 7}
  })");
  auto model = ShouYe::objectWithDictionary(photo);
  // Walking the model's own property list covers each listed key; the trace names the one that
  // fails.
  for (const auto& property : ShouYe::kProperties) {
    SCOPED_TRACE(std::string(property.key));
    EXPECT_EQ(model->valueForKey(property.key), photo[std::string(property.key)]);
  }
  EXPECT_EQ(ShouYe::kProperties.size(), 10u);
  EXPECT_TRUE(model->valueForKey("smileCount").is_null());
  // 4.5 has to stay a JSON number with its fraction, not become a text or an integer.
  EXPECT_TRUE(model->voiceLen.is_number_float());
}

TEST(SearchUserModel, FillsKnownKeysAndIgnoresTheRest) {
  SearchUserModel model;
  model.setValuesForKeysWithDictionary(
      {{"userId", 3}, {"nickName", "Amy"}, {"interests", json::array({{{"interestId", 1}}})},
       {"orderFlg", 0}, {"distance", 12}, {"isAttention", nullptr}});
  EXPECT_EQ(model.userId, 3);
  EXPECT_EQ(model.nickName, "Amy");
  EXPECT_EQ(model.interests.size(), 1u);
  EXPECT_EQ(model.orderFlg, 0);
  EXPECT_TRUE(model.isAttention.is_null());
  EXPECT_TRUE(model.valueForKey("distance").is_null());
  EXPECT_EQ(SearchUserModel::kProperties.size(), 19u);
  // A value that is not an object leaves the earlier fill as it was.
  model.setValuesForKeysWithDictionary("not a row");
  EXPECT_EQ(model.userId, 3);
}

}  // namespace
