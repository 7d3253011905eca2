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

// The booking side of the scenario store: the hosts' profiles, their weekly chat slots and the
// orders that take them. Loaded from the scenario's "hosts":
//
//   {"hosts": [{"userId": 2001, "backGroudPic": "...", "introduction": "...",
//               "attentionCount": 12, "interests": [{"interestId": 1, "interestLabel": "Jazz"}],
//               "days": [{"opensAt": "10:00",
//                         "slots": [{"startTime": "20:00", "price": 30, "oldPrice": 50,
//                                    "isActive": 0, "orderFlg": 0}]}]}]}
//
// Day d of "days" is the store's date d days after its start, in the default time zone; a slot
// lasts 30 minutes from "startTime" that day ("startsIn" seconds after the store's start instead,
// when given). A slot's "orderFlg" is 0 while free; an order takes it. "opensAt" is the time of
// the day before at which the day's slots open ("scs"). Slot ids count from 1 in scenario order.
//
// The store's clock is the platform clock's date plus an offset that only moveClock changes
// (the test route "testbed/moveClock.do" with "seconds"), so that a slot starts without waiting.
//
// Paths: "user/queryById.do" (a host's profile with "isAttention" for "nowUserId"),
// "st/queryByUser.do" (the host's days), "order/saveOrder.do" (a taken slot refuses with "flg"
// 5, every other refusal has "flg" 1 and a "message"). Any thread.
class BookingStore {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  struct Slot {
    int64_t stId = 0;
    int64_t host = 0;
    size_t day = 0;  // index in the host's days
    TimePoint startsAt;
    int64_t orderFlg = 0;
    int64_t isActive = 0;
    nlohmann::json price;
    nlohmann::json oldPrice;
  };
  struct Order {
    int64_t orderId = 0;
    int64_t user = 0;
    int64_t host = 0;
    int64_t stId = 0;
    TimePoint startsAt;  // on the store's clock
    TimePoint createdAt;
    nlohmann::json themeId;  // null until a topic is chosen
    nlohmann::json theme;
    int64_t orderState = 0;  // 0 current, 1 record
    bool cancelled = false;
  };

  // What the store needs of the accounts and the follows, and how it hands its orders to the
  // bookings the application's booking clock asks about ("order/queryFistByChinaUser.do"): each
  // new order by its start on the platform clock, each cancelled one by id, and every clock move
  // as the seconds by which those starts come nearer. Called outside the store's lock.
  struct Hooks {
    std::function<nlohmann::json(int64_t userId)> userRecord;  // null when none
    std::function<bool(int64_t attentioner, int64_t attentioneder)> follows;
    std::function<void(const Order& order, TimePoint platformStart)> orderMade;
    std::function<void(int64_t orderId)> orderCancelled;
    std::function<void(std::chrono::seconds advance)> clockMoved;
  };

  BookingStore(const nlohmann::json& scenario, Hooks hooks);

  // The reply envelope of `request`, or none when the path is not the store's.
  std::optional<nlohmann::json> answer(const AppServerRequest& request);

  // The store's clock, and moving it on (or back, negative).
  TimePoint now() const;
  void moveClock(std::chrono::seconds advance);

  std::vector<int64_t> hosts() const;
  // The host's profile from the scenario (null for a host without one).
  nlohmann::json profile(int64_t host) const;
  // Slots in day, then scenario order; all hosts' for 0.
  std::vector<Slot> slots(int64_t host = 0) const;
  std::optional<Slot> slot(int64_t stId) const;
  // The day count of `host` (its "days", empty ones included).
  size_t dayCount(int64_t host) const;
  // The opening of `host`'s day `day`: when its slots can be booked.
  std::optional<TimePoint> opening(int64_t host, size_t day) const;

  std::vector<Order> orders() const;
  std::optional<Order> order(int64_t orderId) const;
  // Sets a live order's topic; false for an unknown or cancelled order.
  bool setOrderTheme(int64_t orderId, nlohmann::json themeId, nlohmann::json theme);
  // Cancels a live order and frees its slot; false for an unknown or cancelled order.
  bool cancelOrder(int64_t orderId);
  // The reply form of an order (YuYueDingDan's keys).
  nlohmann::json orderRow(const Order& order) const;

  // A slot's reply form ("slt" item) and a day's opening ("scs").
  nlohmann::json slotRow(const Slot& slot) const;
  // "yyyy-MM-dd HH:mm" of `when` in the default time zone, and the weekday 1 (Sunday) to 7.
  static std::string dateText(TimePoint when);
  static int64_t weekday(TimePoint when);

 private:
  struct Host {
    int64_t userId = 0;
    nlohmann::json profile;
    std::vector<TimePoint> openings;  // per day
  };

  nlohmann::json profileAnswer(const AppServerRequest& request);
  nlohmann::json daysAnswerLocked(const AppServerRequest& request) const;
  nlohmann::json saveOrderLocked(const AppServerRequest& request, std::optional<Order>& made);
  TimePoint nowLocked() const;
  const Host* hostLocked(int64_t userId) const;
  Slot* slotLocked(int64_t stId);
  Order* orderLocked(int64_t orderId);

  const Hooks hooks_;
  mutable std::mutex lock_;
  std::vector<Host> hosts_;         // Guarded by lock_.
  std::vector<Slot> slots_;         // Guarded by lock_.
  std::vector<Order> orders_;       // Guarded by lock_.
  std::chrono::seconds offset_{0};  // Guarded by lock_.
  int64_t nextOrderId_ = 7001;      // Guarded by lock_.
};

}  // namespace testbed
