#pragma once

#include <array>
#include <string_view>

#include "app/shell/BaseObject.h"

// One recommended host, filled by key from a "user/recomLaoMeiPage.do" row. Another user's
// password and account keys are never kept: those keys set nothing.
class TuiJianUSA : public BaseObjectModel<TuiJianUSA> {
 public:
  nlohmann::json userId;          // number, sent as "attentioneder"
  nlohmann::json mobile;          // text
  nlohmann::json nickName;        // text
  nlohmann::json sex;             // number
  nlohmann::json headPic;         // text
  nlohmann::json introduction;    // text
  nlohmann::json registTime;      // number
  nlohmann::json userType;        // number
  nlohmann::json attentionCount;  // number
  nlohmann::json isAttention;     // number, not read here

  static constexpr std::array kProperties = {
      Property{"userId", &TuiJianUSA::userId},
      Property{"mobile", &TuiJianUSA::mobile},
      Property{"nickName", &TuiJianUSA::nickName},
      Property{"sex", &TuiJianUSA::sex},
      Property{"headPic", &TuiJianUSA::headPic},
      Property{"introduction", &TuiJianUSA::introduction},
      Property{"registTime", &TuiJianUSA::registTime},
      Property{"userType", &TuiJianUSA::userType},
      Property{"attentionCount", &TuiJianUSA::attentionCount},
      Property{"isAttention", &TuiJianUSA::isAttention},
  };
};
