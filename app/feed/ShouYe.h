#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// The server's record of one posted photo, filled by key from a photo dictionary. Every property
// holds the reply's JSON value as received (null while absent).
class ShouYe : public BaseObjectModel<ShouYe> {
 public:
  nlohmann::json picId;         // number, the key of every photo request
  nlohmann::json picUrl;        // text, address of the picture
  nlohmann::json voiceUrl;      // text, address of the voice caption; blank when none
  nlohmann::json picDesc;       // text, may be blank
  nlohmann::json userId;        // number, the poster
  nlohmann::json createTime;    // text
  nlohmann::json likeCount;     // number
  nlohmann::json isLike;        // number, non-zero when the signed-in user liked the photo
  nlohmann::json commentCount;  // number
  nlohmann::json voiceLen;      // number, seconds (may have a fraction)

  static constexpr std::array kProperties = {
      Property{"picId", &ShouYe::picId},
      Property{"picUrl", &ShouYe::picUrl},
      Property{"voiceUrl", &ShouYe::voiceUrl},
      Property{"picDesc", &ShouYe::picDesc},
      Property{"userId", &ShouYe::userId},
      Property{"createTime", &ShouYe::createTime},
      Property{"likeCount", &ShouYe::likeCount},
      Property{"isLike", &ShouYe::isLike},
      Property{"commentCount", &ShouYe::commentCount},
      Property{"voiceLen", &ShouYe::voiceLen},
  };
};
