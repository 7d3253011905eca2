#pragma once

#include <array>
#include <memory>
#include <vector>

#include "app/shell/BaseObject.h"
#include "app/shell/Interesting.h"

// One row of a user search reply: the server's user record, filled by key
// (setValuesForKeysWithDictionary). Not a BaseObject; keys without a property are ignored all
// the same. Every property holds the reply's JSON value as received (null while absent).
class SearchUserModel {
 public:
  using Property = KeyValueProperty<SearchUserModel>;

  nlohmann::json userId;          // number
  nlohmann::json mobile;          // text
  nlohmann::json nickName;        // text
  nlohmann::json sex;             // text
  nlohmann::json headPic;         // text
  nlohmann::json backGroudPic;    // text
  nlohmann::json passWord;        // text
  nlohmann::json introduction;    // text
  nlohmann::json registTime;      // text
  nlohmann::json userType;        // number
  nlohmann::json orderFlg;        // number, the seat flag
  nlohmann::json score;           // number
  nlohmann::json chatKey;         // text
  nlohmann::json twitterKey;      // text
  nlohmann::json weChatKey;       // text
  nlohmann::json qqKey;           // text
  nlohmann::json attentionCount;  // number
  nlohmann::json isAttention;     // number
  nlohmann::json interests;       // array: the reply's tag dictionaries as received
  // The host search's tag models, one per dictionary of `interests` in order (not a key).
  std::vector<std::shared_ptr<Interesting>> interestTags;

  void setValue(const nlohmann::json& value, std::string_view key) {
    keyvalue::setValue(*this, value, key);
  }
  nlohmann::json valueForKey(std::string_view key) const {
    return keyvalue::valueForKey(*this, key);
  }
  void setValuesForKeysWithDictionary(const nlohmann::json& dictionary) {
    keyvalue::setValuesForKeysWithDictionary(*this, dictionary);
  }

  static constexpr std::array kProperties = {
      Property{"userId", &SearchUserModel::userId},
      Property{"mobile", &SearchUserModel::mobile},
      Property{"nickName", &SearchUserModel::nickName},
      Property{"sex", &SearchUserModel::sex},
      Property{"headPic", &SearchUserModel::headPic},
      Property{"backGroudPic", &SearchUserModel::backGroudPic},
      Property{"passWord", &SearchUserModel::passWord},
      Property{"introduction", &SearchUserModel::introduction},
      Property{"registTime", &SearchUserModel::registTime},
      Property{"userType", &SearchUserModel::userType},
      Property{"orderFlg", &SearchUserModel::orderFlg},
      Property{"score", &SearchUserModel::score},
      Property{"chatKey", &SearchUserModel::chatKey},
      Property{"twitterKey", &SearchUserModel::twitterKey},
      Property{"weChatKey", &SearchUserModel::weChatKey},
      Property{"qqKey", &SearchUserModel::qqKey},
      Property{"attentionCount", &SearchUserModel::attentionCount},
      Property{"isAttention", &SearchUserModel::isAttention},
      Property{"interests", &SearchUserModel::interests},
  };
};
