#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// One short note of a booking order, filled by key from a reply or push dictionary. Every
// property holds the JSON value as received (null while absent).
class XiaoZhiTiaoChat : public BaseObjectModel<XiaoZhiTiaoChat> {
 public:
  nlohmann::json paperId;       // number
  nlohmann::json sender;        // number, the writer's user id
  nlohmann::json paperContent;  // text
  nlohmann::json revicer;       // number, the addressee's user id (the server's spelling)
  nlohmann::json createTime;    // text, as the server writes it
  nlohmann::json orderId;       // number, the booking order

  static constexpr std::array kProperties = {
      Property{"paperId", &XiaoZhiTiaoChat::paperId},
      Property{"sender", &XiaoZhiTiaoChat::sender},
      Property{"paperContent", &XiaoZhiTiaoChat::paperContent},
      Property{"revicer", &XiaoZhiTiaoChat::revicer},
      Property{"createTime", &XiaoZhiTiaoChat::createTime},
      Property{"orderId", &XiaoZhiTiaoChat::orderId},
  };
};
