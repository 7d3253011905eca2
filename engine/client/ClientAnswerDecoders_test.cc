/*
 * Feeds short JSON texts to the decoders and compares the resulting fields, covering the choice of
 * defaults, exact key spelling and numbers written as text. The tests share no state and can run
 * in any order.
 */
#include "engine/client/ClientAnswerDecoders.h"

#include <gtest/gtest.h>

#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECUserState.h"

namespace {

TEST(ClientAnswerDecoders, ProfileSexIsTwoOnlyForTwo) {
  struct Case {
    const char* json;
    int64_t sex;
  };
  // Other numbers and a missing member fall back to 1, and the text "2" counts like the number.
  const Case cases[] = {{R"({"sex":2})", 2}, {R"({"sex":1})", 1}, {R"({"sex":0})", 1},
                        {R"({"sex":3})", 1}, {R"({})", 1},        {R"({"sex":"2"})", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ClientAnswerDecoders::personInfo(c.json)->sex, c.sex);
  }
}

TEST(ClientAnswerDecoders, ProfileReadsItsKeysAsTheCoreWritesThem) {
  std::shared_ptr<ECPersonInfo> info = ClientAnswerDecoders::personInfo(
      R"({"nickname":"Mei","nickName":"other","birth":"1990-01-01","sign":"hi","version":18446744073709551615})");
  EXPECT_EQ(info->nickName, "Mei");
  EXPECT_EQ(info->birth, "1990-01-01");
  EXPECT_EQ(info->sign, "hi");
  // The largest uint64_t: reading it as a double would put it outside integerOf's range and give
  // 0.
  EXPECT_EQ(info->version, 18446744073709551615u);
  // Keys are case-sensitive, so "nickName" alone leaves the field empty.
  EXPECT_EQ(ClientAnswerDecoders::personInfo(R"({"nickName":"x"})")->nickName, "");
}

TEST(ClientAnswerDecoders, TextsThatAreNotObjectsLeaveTheValuesEmpty) {
  // The third and fourth texts parse as JSON but are not objects; the last is cut off after its
  // key.
  for (const char* text : {"", "not json", "[1,2]", "\"text\"", "{\"nickname\":"}) {
    SCOPED_TRACE(text);
    std::shared_ptr<ECPersonInfo> info = ClientAnswerDecoders::personInfo(text);
    // 0, not the 1 that "{}" gives, shows that decoding stopped before sex was chosen.
    EXPECT_EQ(info->sex, 0);
    EXPECT_EQ(info->nickName, "");
    EXPECT_FALSE(ClientAnswerDecoders::userState(text)->isOnline);
    EXPECT_FALSE(ClientAnswerDecoders::loginAnswer(text).has_value());
  }
}

TEST(ClientAnswerDecoders, PresenceIsOnlineOnlyForStateOne) {
  std::shared_ptr<ECUserState> state =
      ClientAnswerDecoders::userState(R"({"useracc":"1002","network":3,"state":1,"device":10})");
  EXPECT_EQ(state->userAcc, "1002");
  EXPECT_TRUE(state->isOnline);
  EXPECT_EQ(state->network, 3);
  EXPECT_EQ(state->deviceType, 10);
  for (const char* json : {R"({"state":0})", R"({"state":2})", R"({})"}) {
    EXPECT_FALSE(ClientAnswerDecoders::userState(json)->isOnline) << json;
  }
}

TEST(ClientAnswerDecoders, LoginAnswerMembers) {
  std::optional<nlohmann::json> answer = ClientAnswerDecoders::loginAnswer(
      R"({"authState":1,"kickoffText":"bye","pversion":7,"apple":"1","linkid":5})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(ClientAnswerDecoders::integerMember(*answer, "authState"), 1);
  EXPECT_EQ(ClientAnswerDecoders::textMember(*answer, "kickoffText"), "bye");
  EXPECT_EQ(ClientAnswerDecoders::unsignedMember(*answer, "pversion"), 7u);
  // The text "1" is read as a number.
  EXPECT_EQ(ClientAnswerDecoders::integerMember(*answer, "apple"), 1);
  EXPECT_EQ(ClientAnswerDecoders::textMember(*answer, "linkid"), "");  // not a text
  EXPECT_EQ(ClientAnswerDecoders::unsignedMember(*answer, "missing"), 0u);
}

}  // namespace
