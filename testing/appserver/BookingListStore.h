#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

struct AppServerRequest;

// The booking lists of the scenario store: the hosts of the two weekly openings, the countdown
// to the next opening, the chat topics, and the user's orders with their topic and cancellation.
//
// The scenario may give "openings" ([{"userId", "state": 1 or 2, "place"}]: a host's free places
// in the Monday (1) or Friday (2) 22:00 opening; without it every host is in both with 2 places)
// and "themes" ([{"themeId", "themeName", "themeName1", "fatherId"}], "fatherId" 0 for a
// first-level topic; without it a built-in set).
//
// Paths: "st/queryAllTime.do" ("state", "sex" 0/1/2, "isPlace" 0/1 give {"isOk", "isNo"}: hosts
// with free places, then those without, each with "followCount" and "place"),
// "st/queryFistClassTime.do" ({"scTimeLen"}: seconds to the next Monday or Friday 22:00 in the
// default time zone on the store's clock), "theme/queryAll.do", "theme/queryByFather.do"
// ("没有查到" for a topic without children), "order/updateOrderTheme.do",
// "order/queryByChinaUser.do" ("orderState" 0: orders not yet over; 1: over or cancelled; each row
// with the host's record as "ordereder") and "order/cancelOrder.do" (frees the slot). Any thread.
class BookingListStore {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  struct Order {
    int64_t orderId = 0;
    int64_t user = 0;
    int64_t host = 0;
    TimePoint startsAt;
    nlohmann::json themeId;  // null until a topic is chosen
    bool cancelled = false;
    nlohmann::json row;  // the reply form (the order's keys)
  };

  // What the store needs of the accounts and, when another store keeps the orders, of those.
  // Called outside the store's lock.
  struct Hooks {
    std::function<std::vector<nlohmann::json>()> hostRecords;  // public records of the hosts
    std::function<int64_t(int64_t host)> followers;
    std::function<nlohmann::json(int64_t userId)> userRecord;  // public; null when none
    std::function<TimePoint()> now;                            // the store's clock
    // The orders another store keeps, besides the store's own (addOrder).
    std::function<std::vector<Order>()> orders;
    std::function<bool(int64_t orderId, const nlohmann::json& themeId, const nlohmann::json& theme)>
        setOrderTheme;
    std::function<bool(int64_t orderId)> cancelOrder;
    // Told when one of the store's own orders is cancelled.
    std::function<void(int64_t orderId)> ownOrderCancelled;
  };

  static constexpr int64_t kChatSeconds = 1800;
  static constexpr const char* kNoChildren = "没有查到";

  BookingListStore(const nlohmann::json& scenario, Hooks hooks);

  // The reply envelope of `request`, or none when the path is not the store's.
  std::optional<nlohmann::json> answer(const AppServerRequest& request);

  // An order of the store's own, its start on the store's clock; and every order, own first.
  void addOrder(Order order);
  std::vector<Order> orders() const;
  // Seconds from `now` to the next Monday or Friday 22:00 in the default time zone.
  static int64_t secondsToNextOpening(TimePoint now);
  // "yyyy-MM-dd HH:mm" of `when` in the default time zone.
  static std::string dateText(TimePoint when);

 private:
  struct Opening {
    int64_t host = 0;
    int64_t state = 0;
    int64_t place = 0;
  };

  nlohmann::json hostsAnswer(const AppServerRequest& request);
  nlohmann::json ordersAnswer(const AppServerRequest& request);
  nlohmann::json themeAnswer(const AppServerRequest& request);
  nlohmann::json cancelAnswer(const AppServerRequest& request);
  std::vector<Order> currentOrders() const;
  TimePoint now() const;

  const Hooks hooks_;
  std::vector<nlohmann::json> themes_;            // constant after construction
  std::optional<std::vector<Opening>> openings_;  // constant after construction; none: default
  mutable std::mutex lock_;
  std::vector<Order> orders_;  // Guarded by lock_.
};

}  // namespace testbed
