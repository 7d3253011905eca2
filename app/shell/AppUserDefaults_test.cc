/*
 * Checks how the signed-in user is kept, against a temporary home directory. One test stores a
 * user and looks at three places: AppUserDefaults itself, the defaults file as read by a second
 * UserDefaults object, and the permissions of the keychain file. The other sends a sign-in request
 * to a local test server and stores the reply as a screen would, first with a full record and then
 * with three replies that must leave nothing behind. Both go through storeUser, so the fields and
 * the final synchronize are the same.
 */
#include "app/shell/AppUserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/Keychain.h"
#include "testing/appserver/AppServer.h"

namespace {

using nlohmann::json;

// A file that cannot be opened gives an empty string, so a search that finds nothing proves
// something only once other checks have shown that the file was written.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Stores the signed-in user's fields the way the sign-in screens do.
void storeUser(const UserInformation& user) {
  // The number or text from the reply goes in with its JSON type unchanged, and a null field
  // removes its key instead of storing a null.
  AppUserDefaults::setObject(user.userId, AppUserDefaults::kUserId);
  AppUserDefaults::setObject(user.nickName, AppUserDefaults::kNickName);
  AppUserDefaults::setObject(user.mobile, AppUserDefaults::kMobile);
  AppUserDefaults::setObject(user.sex, AppUserDefaults::kSex);
  AppUserDefaults::setObject(user.headPic, AppUserDefaults::kHeadPic);
  AppUserDefaults::setObject(user.passWord, AppUserDefaults::kPassWord);
  AppUserDefaults::setObject(user.weChatKey, AppUserDefaults::kWeChatKey);
  AppUserDefaults::setObject(user.twitterKey, AppUserDefaults::kSina);
  AppUserDefaults::setObject(1, AppUserDefaults::kSignIn);
  // The password is stored at once, but the other fields need this call before a fresh read of the
  // file can see them. A failed ASSERT here leaves this helper but does not stop the calling test.
  ASSERT_TRUE(AppUserDefaults::synchronize());
}

TEST(AppUserDefaults, SignedInUserRoundTripsWithThePasswordInTheKeychain) {
  platform::test::ScopedTemporaryHome home;
  EXPECT_FALSE(AppUserDefaults::isSignedIn());
  auto user = UserInformation::objectWithDictionary(
      {{"userId", 1024}, {"nickName", "Lin"}, {"mobile", "13912345678"}, {"sex", 0},
       {"headPic", "h.png"}, {"passWord", "secret12"}, {"weChatKey", "wx"}, {"twitterKey", nullptr}});
  storeUser(*user);

  EXPECT_TRUE(AppUserDefaults::isSignedIn());
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPassWord), "secret12");
  // The defaults file, read afresh, holds the user but not the password.
  std::string file = platform::UserDefaults::standardPath();
  platform::UserDefaults reread(file);
  EXPECT_EQ(reread.objectForKey("userId"), 1024);
  EXPECT_TRUE(reread.objectForKey("userId").is_number());
  EXPECT_EQ(reread.objectForKey("nickName"), "Lin");
  EXPECT_EQ(reread.objectForKey("sex"), 0);
  EXPECT_EQ(reread.objectForKey("SignIn"), 1);
  EXPECT_TRUE(reread.objectForKey("sina").is_null());
  EXPECT_TRUE(reread.objectForKey("passWord").is_null());
  EXPECT_EQ(contentOf(file).find("secret12"), std::string::npos);
  // The keychain file is the owner's alone.
  struct stat info {};
  ASSERT_EQ(::stat(platform::Keychain::standard().file().c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries; 0600 is read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A password that arrives as a number must come back as text: 123456 is read as "123456".
  // Storing null then removes it from the keychain.
  AppUserDefaults::setObject(123456, AppUserDefaults::kPassWord);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPassWord), "123456");
  AppUserDefaults::setObject(nullptr, AppUserDefaults::kPassWord);
  EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kPassWord).is_null());
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  EXPECT_FALSE(AppUserDefaults::isSignedIn());
}

TEST(AppUserDefaults, SignInReplyFromTheServerIsStoredOnlyWhenReadable) {
  platform::test::ScopedTemporaryHome home;
  testbed::AppServer server;
  platform::Settings::set(PostDataRequest::kBaseURLSetting, server.baseURL());
  PostDataRequest client;
  auto signIn = [&]() {
    bool done = false;
    client.postDataRequestForReply(
        "user/loginforChina.do", {{"mobile", "13912345678"}, {"passWord", "secret12"}},
        [&](const PostDataReply& reply) {
          done = true;
          if (!reply.success || !reply.rows.is_object()) return;
          storeUser(*UserInformation::objectWithDictionary(reply.rows));
        },
        [&](const platform::HTTPError&) { done = true; });
    // The reply arrives through the main run loop, so the test has to run that loop until either
    // callback sets done. The limit of 20 seconds turns a lost reply into a failure instead of a
    // hang.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(20)));
  };

  // The fixture's reply: a full user record.
  signIn();
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kUserId), 1024);
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kPassWord), "secret12");
  // Without these removals the user from the first sign-in would still be present, and the checks
  // in the loop below would fail whatever the reply did.
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kPassWord);

  // The first body is not JSON; the other two report success, but their rows are an array and a
  // text, so the is_object check has to stop them before storeUser.
  for (const char* body : {"<html>busy</html>", R"({"success":true,"rows":[1024]})",
                           R"({"success":true,"rows":"1024"})"}) {
    SCOPED_TRACE(body);
    server.setHandler("user/loginforChina.do", [&](const testbed::AppServerRequest&) {
      return testbed::AppServerReply{200, "text/html", body};
    });
    signIn();
    EXPECT_FALSE(AppUserDefaults::isSignedIn());
    EXPECT_TRUE(AppUserDefaults::objectForKey(AppUserDefaults::kPassWord).is_null());
  }
  // The setting and the main run loop outlive this test, so both are put back before the server
  // goes away.
  platform::Settings::clear(PostDataRequest::kBaseURLSetting);
  platform::RunLoop::main().resetForTest();
}

}  // namespace
