/*
 * Checks the login data rules at their edges: the longest name, the values one login type needs,
 * the accepted name shapes and the mode sent on. Where a test sets no type, it relies on the
 * default one being satisfied by a token.
 */
#include "engine/client/LoginInfoCheck.h"

#include <gtest/gtest.h>

#include "engine/client/ECLoginInfo.h"

namespace {

TEST(LoginInfoCheck, NameLengthCountsUtf16Units) {
  ECLoginInfo info;
  info.appKey = "k";
  info.appToken = "t";
  info.username = std::string(64, '1');
  EXPECT_FALSE(LoginInfoCheck::refusalOf(info).has_value());
  info.username = std::string(65, '1');
  // One digit is one unit, so 65 is the first length refused.
  EXPECT_EQ(LoginInfoCheck::refusalOf(info)->errorCode, 170012);
}

TEST(LoginInfoCheck, TypeFourNeedsTimestampAndMD5Token) {
  ECLoginInfo info;
  info.authType = kLoginAuthTypeTimestampMD5;
  info.username = "1001";
  info.appKey = "k";
  info.timestamp = "20160301";
  // All but the MD5 token is set, so only its absence can cause this refusal.
  EXPECT_EQ(LoginInfoCheck::refusalOf(info)->errorCode, 170002);
  info.MD5Token = "md5";
  EXPECT_FALSE(LoginInfoCheck::refusalOf(info).has_value());
}

TEST(LoginInfoCheck, NamesWithUnderscoreAndAtPass) {
  ECLoginInfo info;
  info.appKey = "k";
  info.appToken = "t";
  for (const char* name : {"user_1", "a@b", "ABC123"}) {
    info.username = name;
    EXPECT_FALSE(LoginInfoCheck::refusalOf(info).has_value()) << name;
  }
  info.username = "a@b\\.cn";  // the mail pattern as written wants a backslash
  EXPECT_FALSE(LoginInfoCheck::refusalOf(info).has_value());
}

TEST(LoginInfoCheck, ModeTwoStaysOthersBecomeOne) {
  EXPECT_EQ(LoginInfoCheck::modeToSend(2), 2u);
  // Values above and below the two known modes both fall back to 1.
  EXPECT_EQ(LoginInfoCheck::modeToSend(5), 1u);
  EXPECT_EQ(LoginInfoCheck::modeToSend(0), 1u);
}

}  // namespace
