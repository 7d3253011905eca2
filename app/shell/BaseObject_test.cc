/*
 * Checks how models are filled from server replies, with UserInformation as the sample model. The
 * cases go from a full record through unknown and missing keys, access through the base class and
 * arrays of records to input that is no dictionary.
 */
#include "app/shell/BaseObject.h"

#include <gtest/gtest.h>

#include "app/shell/UserInformation.h"

namespace {

using nlohmann::json;

// Holds a value for each of the 19 properties of UserInformation, plus two keys it does not have,
// "token" and "extra". The null introduction, the fractional score and the nested array cover
// values that a conversion to text would change.
const json kSignInRow = json::parse(R"({
  "userId": 1024, "mobile": "13912345678", "nickName": "Lin", "sex": 1,
  "headPic": "http://img/h.png", "passWord": "secret", "introduction": null,
  "registTime": "2016-03-01 10:00:00", "userType": 0, "chatKey": "ck",
  "twitterKey": "tw", "weChatKey": "wx", "qqKey": "qq", "attentionCount": 12,
  "isAttention": 1, "interests": [{"interestId": 3}], "orderFlg": 0, "score": 4.5,
  "backGroudPic": "http://img/b.png", "token": "unknown key", "extra": {"deep": true}
})");

TEST(UserInformation, FillsEveryPropertyWithTheReplyValueAsReceived) {
  auto user = UserInformation::objectWithDictionary(kSignInRow);
  static_assert(std::is_same_v<decltype(user), std::shared_ptr<UserInformation>>);
  EXPECT_EQ(user->userId, 1024);
  EXPECT_TRUE(user->userId.is_number_integer());
  EXPECT_EQ(user->nickName, "Lin");
  // A number stays a number even where the server usually sends text.
  EXPECT_TRUE(user->sex.is_number());
  EXPECT_TRUE(user->introduction.is_null());
  EXPECT_EQ(user->score, 4.5);
  ASSERT_TRUE(user->interests.is_array());
  EXPECT_EQ(user->interests[0]["interestId"], 3);
  // Every property of the table took the reply's value.
  for (const auto& property : UserInformation::kProperties) {
    SCOPED_TRACE(std::string(property.key));
    // The row is const, and operator[] on a const JSON object requires the key to exist, so a
    // property added to the table needs an entry in kSignInRow too.
    EXPECT_EQ(user->valueForKey(property.key), kSignInRow[std::string(property.key)]);
  }
  // Fails when the table grows or shrinks, as a property missing from the table would otherwise go
  // unnoticed by the loop above.
  EXPECT_EQ(UserInformation::kProperties.size(), 19u);
}

TEST(UserInformation, UnknownAndMissingKeysAreHarmless) {
  auto user = UserInformation::objectWithDictionary({{"nickName", "A"}, {"token", "x"}});
  EXPECT_EQ(user->nickName, "A");
  EXPECT_TRUE(user->userId.is_null());
  EXPECT_TRUE(user->valueForKey("token").is_null());
  EXPECT_TRUE(user->valueForKey("nickname").is_null());  // names are case-sensitive
  user->setValue("ignored", "noSuchProperty");
  // Null is a value like any other here: it replaces "A" and so empties the property.
  user->setValue(nullptr, "nickName");
  EXPECT_TRUE(user->nickName.is_null());
}

TEST(BaseObject, ThroughTheBaseEveryKeyIsIgnored) {
  BaseObject plain;
  // The fill itself is not virtual but calls the virtual setValue, which in a plain BaseObject
  // drops the entry.
  plain.setValuesForKeysWithDictionary({{"userId", 1}});
  EXPECT_TRUE(plain.valueForKey("userId").is_null());
  // A model reached through a BaseObject reference keeps its own properties.
  UserInformation user;
  BaseObject& base = user;
  base.setValue(7, "userId");
  EXPECT_EQ(base.valueForKey("userId"), 7);
}

TEST(BaseObject, ModelArrayTakesOnlyDictionariesInOrder) {
  // Of the five elements two are dictionaries, so two models result, and the text between them
  // leaves no gap.
  auto models = UserInformation::modelArrWithDics(
      json::array({{{"userId", 1}}, "text", {{"userId", 2}}, nullptr, 5}));
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0]->userId, 1);
  EXPECT_EQ(models[1]->userId, 2);
  EXPECT_TRUE(UserInformation::modelArrWithDics({{"userId", 1}}).empty());  // an object
  EXPECT_TRUE(UserInformation::modelArrWithDics(nullptr).empty());
}

TEST(BaseObject, NonDictionaryFillsNothing) {
  for (const json& wrong : {json(nullptr), json("rows"), json(3), json::array({1})}) {
    SCOPED_TRACE(wrong.dump());
    auto user = UserInformation::objectWithDictionary(wrong);
    // Wrong input still gives a model, never a null pointer, so callers can read its properties
    // without a check.
    ASSERT_NE(user, nullptr);
    for (const auto& property : UserInformation::kProperties) {
      EXPECT_TRUE(user->valueForKey(property.key).is_null());
    }
  }
}

}  // namespace
