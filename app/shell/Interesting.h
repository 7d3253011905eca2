#pragma once

#include <array>

#include "app/shell/BaseObject.h"

// An interest tag, from "interests/queryPage.do" rows and a user record's "interests".
class Interesting : public BaseObjectModel<Interesting> {
 public:
  nlohmann::json interestId;      // number
  nlohmann::json interestLabel;   // text shown
  nlohmann::json interestLabelA;  // second text, not shown
  nlohmann::json interestIcon;    // picture address

  static constexpr std::array kProperties = {
      Property{"interestId", &Interesting::interestId},
      Property{"interestLabel", &Interesting::interestLabel},
      Property{"interestLabelA", &Interesting::interestLabelA},
      Property{"interestIcon", &Interesting::interestIcon},
  };
};
