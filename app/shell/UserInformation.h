#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// The server's user record, filled by key from a reply dictionary. Every property holds the
// reply's JSON value as received (null while absent).
class UserInformation : public BaseObjectModel<UserInformation> {
 public:
  nlohmann::json userId;          // number
  nlohmann::json mobile;          // text
  nlohmann::json nickName;        // text
  nlohmann::json sex;             // text, the server's sex code
  nlohmann::json headPic;         // text, address of the head picture
  nlohmann::json passWord;        // text
  nlohmann::json introduction;    // text
  nlohmann::json registTime;      // text
  nlohmann::json userType;        // number
  nlohmann::json chatKey;         // text
  nlohmann::json twitterKey;      // text, the bound Sina Weibo account
  nlohmann::json weChatKey;       // text
  nlohmann::json qqKey;           // text
  nlohmann::json attentionCount;  // number
  nlohmann::json isAttention;     // number, 1 when the signed-in user follows this user
  nlohmann::json interests;       // array of interest tags
  nlohmann::json orderFlg;        // number
  nlohmann::json score;           // number
  nlohmann::json backGroudPic;    // text

  static constexpr std::array kProperties = {
      Property{"userId", &UserInformation::userId},
      Property{"mobile", &UserInformation::mobile},
      Property{"nickName", &UserInformation::nickName},
      Property{"sex", &UserInformation::sex},
      Property{"headPic", &UserInformation::headPic},
      Property{"passWord", &UserInformation::passWord},
      Property{"introduction", &UserInformation::introduction},
      Property{"registTime", &UserInformation::registTime},
      Property{"userType", &UserInformation::userType},
      Property{"chatKey", &UserInformation::chatKey},
      Property{"twitterKey", &UserInformation::twitterKey},
      Property{"weChatKey", &UserInformation::weChatKey},
      Property{"qqKey", &UserInformation::qqKey},
      Property{"attentionCount", &UserInformation::attentionCount},
      Property{"isAttention", &UserInformation::isAttention},
      Property{"interests", &UserInformation::interests},
      Property{"orderFlg", &UserInformation::orderFlg},
      Property{"score", &UserInformation::score},
      Property{"backGroudPic", &UserInformation::backGroudPic},
  };
};
