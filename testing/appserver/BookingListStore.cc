/*
 * Answers the booking-list requests from two sources: the topics and openings read from the
 * scenario at construction, and the orders, which are the store's own plus those reached through
 * the hooks. `answer` picks a function by path, and that function parses the form fields, refuses
 * bad ones and wraps its rows in the reply envelope. Topics and openings don't change after
 * construction and are read without a lock; `orders_` is touched only under `lock_`. A change to
 * an order is tried on the store's own orders first and goes to the hook only when none of them
 * took it.
 */
#include "testing/appserver/BookingListStore.h"

#include <algorithm>
#include <charconv>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "testing/appserver/AppServer.h"

namespace testbed {
namespace {

constexpr int64_t kDefaultPlaces = 2;
constexpr int kOpeningHour = 22;
constexpr int kMonday = 2;  // Gregorian weekday numbers, 1 Sunday
constexpr int kFriday = 6;

// Each element is a pair that starts with a string, so the JSON library builds an object and not
// an array. Passing nullptr gives "rows": null.
nlohmann::json succeeded(nlohmann::json rows) {
  return {{"success", true}, {"message", ""}, {"rows", std::move(rows)}};
}

nlohmann::json refused(const std::string& message) {
  return {{"success", false}, {"message", message}, {"rows", nullptr}};
}

// The whole text must be a number: "12" gives 12 and "-5" gives -5, while "12x" stops early, and
// "" and values beyond 64 bits fail, all giving none. An absent field reads as "" and so counts as
// malformed.
std::optional<int64_t> integerField(const AppServerRequest& request, std::string_view name) {
  const std::string text = request.field(name);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

nlohmann::json defaultThemes() {
  return nlohmann::json::parse(R"([
    {"themeId": 1, "themeName": "日常生活", "themeName1": "Daily life", "fatherId": 0},
    {"themeId": 2, "themeName": "旅行", "themeName1": "", "fatherId": 0},
    {"themeId": 3, "themeName": "自由聊天", "themeName1": "Free talk", "fatherId": 0},
    {"themeId": 11, "themeName": "美食", "fatherId": 1},
    {"themeId": 12, "themeName": "运动", "fatherId": 1},
    {"themeId": 13, "themeName": "电影和音乐", "fatherId": 1},
    {"themeId": 21, "themeName": "美国城市", "fatherId": 2},
    {"themeId": 22, "themeName": "机场和酒店", "fatherId": 2}
  ])");
}

}  // namespace

BookingListStore::BookingListStore(const nlohmann::json& scenario, Hooks hooks)
    : hooks_(std::move(hooks)) {
  nlohmann::json themes = scenario.value("themes", nlohmann::json());
  // Only a missing or non-array "themes" brings in the built-in set; an empty array stays empty
  // and leaves the store without topics.
  if (!themes.is_array()) themes = defaultThemes();
  for (const nlohmann::json& theme : themes) {
    if (theme.is_object()) themes_.push_back(theme);
  }
  const nlohmann::json openings = scenario.value("openings", nlohmann::json());
  if (openings.is_array()) {
    // Engaged even for an empty array: "openings": [] puts no host in either opening, while a
    // missing key puts every host in both.
    openings_.emplace();
    for (const nlohmann::json& opening : openings) {
      // `value` throws on anything but an object, so other entries are passed over.
      if (!opening.is_object()) continue;
      // A missing "state" becomes 0, which no accepted request asks for, so such an entry never
      // matches.
      openings_->push_back({opening.value("userId", int64_t{0}), opening.value("state", int64_t{0}),
                            opening.value("place", int64_t{0})});
    }
  }
}

std::optional<nlohmann::json> BookingListStore::answer(const AppServerRequest& request) {
  const std::string& path = request.path;
  if (path == "st/queryAllTime.do") return hostsAnswer(request);
  if (path == "st/queryFistClassTime.do") {
    return succeeded({{"scTimeLen", secondsToNextOpening(now())}});
  }
  if (path == "theme/queryAll.do" || path == "theme/queryByFather.do" ||
      path == "order/updateOrderTheme.do") {
    return themeAnswer(request);
  }
  if (path == "order/queryByChinaUser.do") return ordersAnswer(request);
  if (path == "order/cancelOrder.do") return cancelAnswer(request);
  return std::nullopt;
}

BookingListStore::TimePoint BookingListStore::now() const {
  return hooks_.now ? hooks_.now() : platform::Clock::current().date();
}

// Tries today and the seven days after it, building 22:00 on each Monday or Friday, and takes the
// first that lies after `now`.
int64_t BookingListStore::secondsToNextOpening(TimePoint now) {
  const platform::Calendar calendar = platform::Calendar::currentCalendar();
  const platform::Date from(now);
  platform::DateComponents day = calendar.components(from);
  day.hour = kOpeningHour;
  day.minute = day.second = day.nanosecond = 0;
  const int weekday = day.weekday;
  for (int ahead = 0; ahead <= 7; ++ahead) {
    // Shifts the weekday to 0..6, adds the days and wraps. From Friday (6), 3 days ahead: (6 - 1 +
    // 3) % 7 + 1 = 2, Monday.
    const int next = (weekday - 1 + ahead) % 7 + 1;
    if (next != kMonday && next != kFriday) continue;
    platform::DateComponents opening = day;
    // May pass the end of the month (30 + 3 = 33), which the calendar has to carry into the next
    // one.
    opening.day += ahead;
    const platform::Date at = calendar.dateFromComponents(opening);
    // Strictly later: at 22:00:00 on an opening day that opening is past and the search goes on.
    // The cast drops fractions of a second.
    if (at > from) return static_cast<int64_t>(at.timeIntervalSinceDate(from));
  }
  return 0;
}

nlohmann::json BookingListStore::hostsAnswer(const AppServerRequest& request) {
  const std::optional<int64_t> state = integerField(request, "state");
  const std::optional<int64_t> sex = integerField(request, "sex");
  const std::optional<int64_t> isPlace = integerField(request, "isPlace");
  // "isPlace" may be any integer, and nonzero means free places only; "state" and "sex" are held
  // to their ranges.
  if (!state || (*state != 1 && *state != 2) || !sex || *sex < 0 || *sex > 2 || !isPlace) {
    return refused("参数错误");
  }
  const std::vector<nlohmann::json> hosts =
      hooks_.hostRecords ? hooks_.hostRecords() : std::vector<nlohmann::json>();
  nlohmann::json isOk = nlohmann::json::array();
  nlohmann::json isNo = nlohmann::json::array();
  for (const nlohmann::json& host : hosts) {
    const int64_t userId = host.value("userId", int64_t{0});
    // Stays empty when the host is not in this opening, which drops the host altogether; 0 places
    // still lists it under "isNo".
    std::optional<int64_t> place;
    if (openings_.has_value()) {
      for (const Opening& opening : *openings_) {
        // No break, so the last entry for the same host and state wins.
        if (opening.host == userId && opening.state == *state) place = opening.place;
      }
    } else {
      place = kDefaultPlaces;
    }
    if (!place) continue;
    // Records keep "sex" as text, so the number is compared as text. A host without one is listed
    // only when "sex" is 2.
    if (*sex != 2 && host.value("sex", std::string()) != std::to_string(*sex)) continue;
    if (*isPlace != 0 && *place <= 0) continue;
    nlohmann::json row = {{"userId", userId},
                          {"nickName", host.value("nickName", nlohmann::json())},
                          {"headPic", host.value("headPic", nlohmann::json())},
                          {"followCount", hooks_.followers ? hooks_.followers(userId) : 0},
                          {"place", std::max<int64_t>(*place, 0)}};
    (*place > 0 ? isOk : isNo).push_back(std::move(row));
  }
  return succeeded({{"isOk", isOk}, {"isNo", isNo}});
}

nlohmann::json BookingListStore::themeAnswer(const AppServerRequest& request) {
  if (request.path == "theme/queryAll.do") {
    nlohmann::json rows = nlohmann::json::array();
    for (const nlohmann::json& theme : themes_) {
      // A topic without "fatherId" counts as first-level.
      if (theme.value("fatherId", int64_t{0}) == 0) rows.push_back(theme);
    }
    return succeeded(rows);
  }
  if (request.path == "theme/queryByFather.do") {
    const std::optional<int64_t> father = integerField(request, "fatherId");
    nlohmann::json rows = nlohmann::json::array();
    for (const nlohmann::json& theme : themes_) {
      // 0 marks first-level topics, so asking for the children of 0 must not return them.
      if (father && *father != 0 && theme.value("fatherId", int64_t{0}) == *father) {
        rows.push_back(theme);
      }
    }
    if (rows.empty()) return refused(kNoChildren);
    return succeeded(rows);
  }
  // "order/updateOrderTheme.do": a known topic on a live order.
  const std::optional<int64_t> orderId = integerField(request, "orderId");
  const std::optional<int64_t> themeId = integerField(request, "themeId");
  // May point into `themes_` without the lock, as that vector is constant after construction.
  const nlohmann::json* theme = nullptr;
  for (const nlohmann::json& candidate : themes_) {
    if (themeId && candidate.value("themeId", int64_t{0}) == *themeId) theme = &candidate;
  }
  if (!orderId || !theme) return refused("话题不存在");
  const nlohmann::json name = theme->value("themeName", nlohmann::json());
  bool set = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (Order& order : orders_) {
      if (order.orderId != *orderId || order.cancelled) continue;
      order.themeId = *themeId;
      // The reply is built from `row`, so the topic has to be written there as well as in
      // `themeId`.
      order.row["themeId"] = *themeId;
      order.row["theme"] = name;
      set = true;
    }
  }
  if (!set && hooks_.setOrderTheme) set = hooks_.setOrderTheme(*orderId, *themeId, name);
  return set ? succeeded(nullptr) : refused("订单不存在");
}

// Copies the store's own orders under the lock and calls the hook after releasing it, so the
// result is a snapshot: changing it changes no stored order.
std::vector<BookingListStore::Order> BookingListStore::currentOrders() const {
  std::vector<Order> orders;
  {
    std::lock_guard<std::mutex> hold(lock_);
    orders = orders_;
  }
  if (hooks_.orders) {
    for (Order& order : hooks_.orders()) orders.push_back(std::move(order));
  }
  return orders;
}

nlohmann::json BookingListStore::ordersAnswer(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integerField(request, "userId");
  const std::optional<int64_t> state = integerField(request, "orderState");
  const int64_t page = std::max<int64_t>(integerField(request, "page").value_or(1), 1);
  const int64_t pageSize =
      std::clamp<int64_t>(integerField(request, "pageSize").value_or(10), 1, 100);
  if (!userId || *userId == 0 || !state || (*state != 0 && *state != 1)) {
    return refused("参数错误");
  }
  const TimePoint at = now();
  std::vector<Order> listed;
  for (const Order& order : currentOrders()) {
    if (order.user != *userId) continue;
    // An order is over from the moment its 1800 seconds are up: one that began 1799 seconds ago is
    // current, one that began 1800 seconds ago is a record.
    const bool over = order.cancelled || order.startsAt + std::chrono::seconds(kChatSeconds) <= at;
    if (over == (*state == 1)) listed.push_back(order);
  }
  // Current bookings soonest first; records newest first.
  std::sort(listed.begin(), listed.end(), [&](const Order& a, const Order& b) {
    return *state == 0 ? a.startsAt < b.startsAt : a.startsAt > b.startsAt;
  });
  nlohmann::json rows = nlohmann::json::array();
  // Page 2 of size 8 starts at index 8. A page past the end gives empty rows, not a refusal.
  const size_t first = static_cast<size_t>((page - 1) * pageSize);
  for (size_t i = first; i < listed.size() && i < first + static_cast<size_t>(pageSize); ++i) {
    nlohmann::json row = listed[i].row;
    // Overwrites whatever state the stored row held with the one just worked out from clock and
    // cancellation.
    row["orderState"] = *state;
    row["ordereder"] = hooks_.userRecord ? hooks_.userRecord(listed[i].host) : nullptr;
    rows.push_back(std::move(row));
  }
  return succeeded(rows);
}

nlohmann::json BookingListStore::cancelAnswer(const AppServerRequest& request) {
  const std::optional<int64_t> orderId = integerField(request, "orderId");
  if (!orderId) return refused("订单不存在");
  bool cancelled = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (Order& order : orders_) {
      // Skips orders already cancelled, so a repeated cancel finds nothing here and is refused
      // unless the hook accepts it.
      if (order.orderId == *orderId && !order.cancelled) cancelled = order.cancelled = true;
    }
  }
  // Runs after the lock is released: `lock_` is not recursive, so a hook that called `orders()` or
  // `addOrder` would otherwise deadlock.
  if (cancelled && hooks_.ownOrderCancelled) hooks_.ownOrderCancelled(*orderId);
  if (!cancelled && hooks_.cancelOrder) cancelled = hooks_.cancelOrder(*orderId);
  return cancelled ? succeeded(nullptr) : refused("订单不存在");
}

void BookingListStore::addOrder(Order order) {
  std::lock_guard<std::mutex> hold(lock_);
  orders_.push_back(std::move(order));
}

std::string BookingListStore::dateText(TimePoint when) {
  return platform::DateFormatter("yyyy-MM-dd HH:mm").stringFromDate(platform::Date(when));
}

std::vector<BookingListStore::Order> BookingListStore::orders() const { return currentOrders(); }

}  // namespace testbed
