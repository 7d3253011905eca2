#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The user defaults as the application's screens read and write them: the standard user defaults
// of the current application home, except the signed-in user's "passWord", which rests in the
// keychain store (service kPasswordService, account "passWord") and never in the defaults file.
// Writers call synchronize after a group of changes; the password is stored at once.
//
// The keys of the application shell and the photo feed are named here once. Main thread.
class AppUserDefaults {
 public:
  static constexpr std::string_view kUserId = "userId";    // number; present while signed in
  static constexpr std::string_view kSignIn = "SignIn";    // number 1 or 0
  static constexpr std::string_view kNickName = "nickName";
  static constexpr std::string_view kMobile = "mobile";
  static constexpr std::string_view kSex = "sex";
  static constexpr std::string_view kHeadPic = "headPic";
  static constexpr std::string_view kPassWord = "passWord";  // kept in the keychain store
  static constexpr std::string_view kQqKey = "qqKey";
  static constexpr std::string_view kWeChatKey = "weChatKey";
  static constexpr std::string_view kSina = "sina";  // from the user record's twitterKey
  static constexpr std::string_view kPicCommentCount = "picCommentCount";
  static constexpr std::string_view kPaperCount = "paperCount";
  static constexpr std::string_view kMessCount = "messCount";
  static constexpr std::string_view kHavePB = "havePB";  // text "1"
  static constexpr std::string_view kPbDict = "pbDict";  // the blacklist
  static constexpr std::string_view kShake = "shake";
  static constexpr std::string_view kLongpress = "longpress";
  static constexpr std::string_view kChatPeopleHeadPic = "ChatPeopleHeadPic";

  static constexpr std::string_view kPasswordService = "palvor.signedInUser";

  // The value under `key`; JSON null when there is none.
  static nlohmann::json objectForKey(std::string_view key);
  // Whether `test` holds for objectForKey(key), read without a copy where the store allows.
  // `test` must not use the user defaults.
  static bool testObjectForKey(std::string_view key, bool (*test)(const nlohmann::json& value));
  // Stores `value` under `key`; JSON null removes it. A "passWord" that is not text is kept as
  // its "%@" text.
  static void setObject(const nlohmann::json& value, std::string_view key);
  static void removeObjectForKey(std::string_view key);
  // Writes the defaults file; false when it could not be written.
  static bool synchronize();

  // A user is signed in exactly while "userId" is present.
  static bool isSignedIn();
  // The signed-in user's "userId"; null while no one is signed in.
  static nlohmann::json signedInUserId();
};
