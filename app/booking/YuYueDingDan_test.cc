/*
 * Checks that an order built from a server dictionary takes its values by key, leaves keys that
 * were not sent null and ignores a key it has no property for.
 */
#include "app/booking/YuYueDingDan.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(YuYueDingDan, OnlyOrderIdLeavesTheRestEmpty) {
  auto order = YuYueDingDan::objectWithDictionary({{"orderId", 31}});
  EXPECT_EQ(order->orderId, 31);
  for (const auto& property : YuYueDingDan::kProperties) {
    if (property.key == "orderId") continue;
    EXPECT_TRUE(order->valueForKey(property.key).is_null()) << property.key;
  }
}

TEST(YuYueDingDan, ListRowsIgnoreTheHostRecord) {
  json rows = json::parse(R"([
    {"orderId": 1, "startTime": "2016-06-01 20:00", "endTime": "20:30", "orderNo": "A1",
     "stutiId": 4, "createTime": "c", "userId": 7, "orderederId": 9, "theme": 2, "score": 5,
     "themeId": 3, "orderState": 0, "ordereder": {"userId": 9, "nickName": "Amy"}},
    {"orderId": 2, "orderState": 1}
  ])");
  auto orders = YuYueDingDan::modelArrWithDics(rows);
  ASSERT_EQ(orders.size(), 2u);
  for (const auto& property : YuYueDingDan::kProperties) {
    // Compares JSON with JSON, so a number turned into text on the way would fail too.
    EXPECT_EQ(orders[0]->valueForKey(property.key), rows[0][std::string(property.key)])
        << property.key;
  }
  EXPECT_TRUE(orders[0]->valueForKey("ordereder").is_null());
  EXPECT_EQ(orders[1]->orderState, 1);
  // A thirteenth property fails here, a reminder to add it to the full sample row above.
  EXPECT_EQ(YuYueDingDan::kProperties.size(), 12u);
}

}  // namespace
