/*
 * Loads hosts and their bookable slots from scenario JSON once, then answers requests for
 * profiles, day lists, new orders and clock moves from that state. Hosts, slots, orders and the
 * clock offset share one mutex: public methods that touch them take it, and the helpers ending in
 * Locked expect it to be held already. Making or cancelling an order changes the order and its
 * slot in one locked section, so other threads see both changes or neither. Hooks run with the
 * mutex released, which lets them call back into the store; those that report a change run after
 * it is stored.
 */
#include "testing/appserver/BookingStore.h"

#include <charconv>
#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "testing/appserver/AppServer.h"

namespace testbed {
namespace {

constexpr int64_t kDaySeconds = 86400;
// Slots and orders store just their start; both reply forms derive the end from this one length,
// so they agree.
constexpr auto kSlotLength = std::chrono::minutes(30);
constexpr int64_t kTakenFlg = 5;
constexpr int64_t kRefusedFlg = 1;
// Keys of an account record another user never sees.
const char* const kPrivateKeys[] = {"password", "passWord", "weChatKey", "qqKey", "twitterKey"};
// Copied from a host's scenario entry when present; a key not listed here is dropped from the
// profile at loading.
const char* const kProfileKeys[] = {"backGroudPic", "introduction", "attentionCount", "interests"};

nlohmann::json succeeded(nlohmann::json rows) {
  return {{"success", true}, {"message", ""}, {"rows", std::move(rows)}};
}

nlohmann::json refusedWithFlg(int64_t flg, const std::string& message) {
  return {{"success", false}, {"flg", flg}, {"message", message}, {"rows", nullptr}};
}

// Accepts a whole decimal number and nothing else: "-10" gives -10, while "", "x", "12x", "+5" and
// a value beyond 64 bits give none.
std::optional<int64_t> integer(const std::string& text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Seconds since 1970 as the default zone's wall clock counts them, using the zone's offset at that
// very moment. Dividing by kDaySeconds then yields a local day number, not a UTC one.
int64_t localSeconds(BookingStore::TimePoint when) {
  platform::Date date(when);
  return static_cast<int64_t>(date.timeIntervalSince1970()) +
         platform::TimeZone::defaultTimeZone().secondsFromGMTForDate(date);
}

// Rounds towards negative infinity where plain division rounds towards zero. One second before
// 1970 is floorDiv(-1, 86400) = 0 - 1 = -1, the day before, instead of day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The moment the default zone's clock shows `minutes` past midnight of local day `localDay`.
BookingStore::TimePoint atLocal(int64_t localDay, int64_t minutes) {
  // The zone turns wall-clock seconds back into a moment, so its offset is looked up for the
  // target day and not carried over from today.
  return platform::TimeZone::defaultTimeZone()
      .dateForLocalSeconds(localDay * kDaySeconds + minutes * 60)
      .timePoint();
}

// Minutes past midnight of "HH:mm"; none when unreadable.
std::optional<int64_t> minutesOfDay(const std::string& text) {
  int hours = 0;
  int minutes = 0;
  // Catches text after the minutes: "20:30" fills two fields and gives 1230, "20:30x" fills three
  // and is refused, "20" fills one and is refused.
  char extra = 0;
  if (std::sscanf(text.c_str(), "%d:%d%c", &hours, &minutes, &extra) != 2) return std::nullopt;
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

std::string timeOfDay(BookingStore::TimePoint when) {
  // Skips the ten characters of the date and the space, so "2026-03-04 20:00" leaves "20:00". The
  // offset depends on the pattern in dateText.
  return BookingStore::dateText(when).substr(11);
}

}  // namespace

BookingStore::BookingStore(const nlohmann::json& scenario, Hooks hooks) : hooks_(std::move(hooks)) {
  // Read once, so that all days and "startsIn" slots count from the same moment even if the clock
  // ticks during loading.
  const TimePoint start = platform::Clock::current().date();
  const int64_t today = floorDiv(localSeconds(start), kDaySeconds);
  int64_t nextStId = 1;
  for (const nlohmann::json& entry : scenario.value("hosts", nlohmann::json::array())) {
    if (!entry.is_object()) continue;
    Host host;
    host.userId = entry.value("userId", int64_t{0});
    host.profile = nlohmann::json::object();
    for (const char* key : kProfileKeys) {
      if (entry.contains(key)) host.profile[key] = entry[key];
    }
    const nlohmann::json days = entry.value("days", nlohmann::json::array());
    for (size_t d = 0; d < days.size(); ++d) {
      const nlohmann::json& day = days[d];
      const int64_t localDay = today + static_cast<int64_t>(d);
      // Added for a day without slots too, because the number of openings serves as the host's day
      // count. A missing or unreadable "opensAt" falls back to 10:00 (600 minutes).
      host.openings.push_back(
          atLocal(localDay - 1, minutesOfDay(day.value("opensAt", "10:00")).value_or(600)));
      for (const nlohmann::json& item : day.value("slots", nlohmann::json::array())) {
        Slot slot;
        // The counter runs on across days and hosts, so an id names one slot in the whole store.
        slot.stId = nextStId++;
        slot.host = host.userId;
        slot.day = d;
        // "startsIn" wins over "startTime" and leaves slot.day alone: the slot stays listed under
        // day d even when its start falls on another date.
        if (item.contains("startsIn")) {
          slot.startsAt = start + std::chrono::seconds(item.value("startsIn", int64_t{0}));
        } else {
          // A missing or unreadable "startTime" becomes midnight at the start of that local day.
          slot.startsAt = atLocal(localDay, minutesOfDay(item.value("startTime", "")).value_or(0));
        }
        slot.orderFlg = item.value("orderFlg", int64_t{0});
        slot.isActive = item.value("isActive", int64_t{0});
        slot.price = item.value("price", nlohmann::json(0));
        slot.oldPrice = item.value("oldPrice", nlohmann::json(0));
        slots_.push_back(std::move(slot));
      }
    }
    hosts_.push_back(std::move(host));
  }
}

std::optional<nlohmann::json> BookingStore::answer(const AppServerRequest& request) {
  if (request.path == "user/queryById.do") return profileAnswer(request);
  if (request.path == "testbed/moveClock.do") {
    const std::optional<int64_t> seconds = integer(request.field("seconds"));
    if (!seconds) return refusedWithFlg(kRefusedFlg, "参数错误");
    moveClock(std::chrono::seconds(*seconds));
    // The new time is the whole of "rows" here, a plain string. now() takes the mutex itself, so
    // it must not be called with lock_ held.
    return succeeded(dateText(now()));
  }
  if (request.path == "st/queryByUser.do") {
    std::lock_guard<std::mutex> hold(lock_);
    return daysAnswerLocked(request);
  }
  if (request.path != "order/saveOrder.do") return std::nullopt;
  std::optional<Order> made;
  nlohmann::json reply;
  TimePoint platformStart;
  {
    std::lock_guard<std::mutex> hold(lock_);
    reply = saveOrderLocked(request, made);
    // The order's start is on the store's clock; taking off the offset gives the platform time.
    // With the store 20 seconds ahead, a start at 12:01:00 is reached at 12:00:40 on the platform
    // clock. The offset is read under the same lock as the order, so no clock move can slip
    // between them.
    if (made) platformStart = made->startsAt - offset_;
  }
  // `made` is empty after a refusal, so the hook hears of stored orders only.
  if (made && hooks_.orderMade) hooks_.orderMade(*made, platformStart);
  return reply;
}

nlohmann::json BookingStore::profileAnswer(const AppServerRequest& request) {
  const std::optional<int64_t> userId = integer(request.field("userId"));
  // An unreadable id or an unset hook leaves the record null, which the next check refuses. Past
  // that check userId is known to hold a value.
  nlohmann::json record =
      userId && hooks_.userRecord ? hooks_.userRecord(*userId) : nlohmann::json();
  if (!record.is_object()) return refusedWithFlg(kRefusedFlg, "用户不存在");
  for (const char* key : kPrivateKeys) record.erase(key);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Scenario fields replace account fields of the same name. A user who is no host keeps the
    // bare account record.
    if (const Host* host = hostLocked(*userId)) record.update(host->profile);
  }
  const std::optional<int64_t> nowUserId = integer(request.field("nowUserId"));
  const bool following =
      nowUserId && *nowUserId != 0 && hooks_.follows && hooks_.follows(*nowUserId, *userId);
  record["isAttention"] = following ? 1 : 0;
  return succeeded(std::move(record));
}

nlohmann::json BookingStore::daysAnswerLocked(const AppServerRequest& request) const {
  const std::optional<int64_t> userId = integer(request.field("userId"));
  const Host* host = userId ? hostLocked(*userId) : nullptr;
  if (!host) return refusedWithFlg(kRefusedFlg, "用户不存在");
  nlohmann::json rows = nlohmann::json::array();
  // Goes by openings rather than slots, so a day without slots still yields a row with an empty
  // "slt". Slots keep their scenario order.
  for (size_t d = 0; d < host->openings.size(); ++d) {
    nlohmann::json slt = nlohmann::json::array();
    for (const Slot& slot : slots_) {
      if (slot.host == host->userId && slot.day == d) slt.push_back(slotRow(slot));
    }
    const TimePoint opens = host->openings[d];
    rows.push_back({{"slt", std::move(slt)},
                    {"scs",
                     {{"scId", static_cast<int64_t>(d) + 1},
                      {"scName", weekday(opens)},
                      {"scTime", dateText(opens)}}}});
  }
  return succeeded(std::move(rows));
}

// Expects lock_ to be held from the checks to the push, so two requests for one slot cannot both
// find it free. Sets `made` on success and leaves it alone on refusal.
nlohmann::json BookingStore::saveOrderLocked(const AppServerRequest& request,
                                             std::optional<Order>& made) {
  const std::optional<int64_t> stId = integer(request.field("stutiId"));
  const std::optional<int64_t> userId = integer(request.field("userId"));
  Slot* slot = stId ? slotLocked(*stId) : nullptr;
  if (!slot) return refusedWithFlg(kRefusedFlg, "时段不存在");
  if (!userId || *userId == 0) return refusedWithFlg(kRefusedFlg, "请先登录");
  // Tested before the other slot conditions, so a taken slot answers 5 even if it is also closed
  // or past. Any nonzero flag counts as taken.
  if (slot->orderFlg != 0) return refusedWithFlg(kTakenFlg, "该时段已被预约");
  if (slot->isActive != 0) return refusedWithFlg(kRefusedFlg, "该时段未开放");
  const TimePoint now = nowLocked();
  // A slot starting exactly now is already too late. The same reading of the clock becomes
  // createdAt, so an order is created strictly before its start.
  if (slot->startsAt <= now) return refusedWithFlg(kRefusedFlg, "该时段已过");
  if (*userId == slot->host) return refusedWithFlg(kRefusedFlg, "不能预约自己");
  slot->orderFlg = 1;
  Order order;
  order.orderId = nextOrderId_++;
  order.user = *userId;
  order.host = slot->host;
  order.stId = slot->stId;
  order.startsAt = slot->startsAt;
  order.createdAt = now;
  orders_.push_back(order);
  made = order;
  return succeeded(orderRow(order));
}

BookingStore::TimePoint BookingStore::now() const {
  std::lock_guard<std::mutex> hold(lock_);
  return nowLocked();
}

// Separate from now() because std::mutex is not recursive: code that already holds lock_ must call
// this one.
BookingStore::TimePoint BookingStore::nowLocked() const {
  return platform::Clock::current().date() + offset_;
}

void BookingStore::moveClock(std::chrono::seconds advance) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Adds to earlier moves, so 60 and then -10 leave the store 50 seconds ahead.
    offset_ += advance;
  }
  if (hooks_.clockMoved) hooks_.clockMoved(advance);
}

std::vector<int64_t> BookingStore::hosts() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<int64_t> ids;
  for (const Host& host : hosts_) ids.push_back(host.userId);
  return ids;
}

nlohmann::json BookingStore::profile(int64_t host) const {
  std::lock_guard<std::mutex> hold(lock_);
  const Host* found = hostLocked(host);
  return found ? found->profile : nlohmann::json();
}

// Returns copies, so a caller's list does not change when an order later takes or frees a slot.
std::vector<BookingStore::Slot> BookingStore::slots(int64_t host) const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Slot> listed;
  for (const Slot& slot : slots_) {
    if (host == 0 || slot.host == host) listed.push_back(slot);
  }
  return listed;
}

std::optional<BookingStore::Slot> BookingStore::slot(int64_t stId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Slot& slot : slots_) {
    if (slot.stId == stId) return slot;
  }
  return std::nullopt;
}

size_t BookingStore::dayCount(int64_t host) const {
  std::lock_guard<std::mutex> hold(lock_);
  const Host* found = hostLocked(host);
  return found ? found->openings.size() : 0;
}

std::optional<BookingStore::TimePoint> BookingStore::opening(int64_t host, size_t day) const {
  std::lock_guard<std::mutex> hold(lock_);
  const Host* found = hostLocked(host);
  // None for an unknown host and for a day past the last one alike.
  if (!found || day >= found->openings.size()) return std::nullopt;
  return found->openings[day];
}

std::vector<BookingStore::Order> BookingStore::orders() const {
  std::lock_guard<std::mutex> hold(lock_);
  return orders_;
}

std::optional<BookingStore::Order> BookingStore::order(int64_t orderId) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Order& order : orders_) {
    if (order.orderId == orderId) return order;
  }
  return std::nullopt;
}

bool BookingStore::setOrderTheme(int64_t orderId, nlohmann::json themeId, nlohmann::json theme) {
  std::lock_guard<std::mutex> hold(lock_);
  Order* order = orderLocked(orderId);
  if (!order || order->cancelled) return false;
  order->themeId = std::move(themeId);
  order->theme = std::move(theme);
  return true;
}

// The order stays in the list, marked as cancelled, so it can still be looked up. That mark makes
// a second call return false before it could free a slot that a newer order has taken since.
bool BookingStore::cancelOrder(int64_t orderId) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    Order* order = orderLocked(orderId);
    if (!order || order->cancelled) return false;
    order->cancelled = true;
    order->orderState = 1;
    if (Slot* slot = slotLocked(order->stId)) slot->orderFlg = 0;
  }
  if (hooks_.orderCancelled) hooks_.orderCancelled(orderId);
  return true;
}

// Reads its argument alone and no guarded state, so it works with lock_ held, as in
// saveOrderLocked, or without it.
nlohmann::json BookingStore::orderRow(const Order& order) const {
  return {{"orderId", order.orderId},
          {"startTime", dateText(order.startsAt)},
          {"endTime", dateText(order.startsAt + kSlotLength)},
          {"orderNo", "PV" + std::to_string(order.orderId)},
          {"stutiId", order.stId},
          {"createTime", dateText(order.createdAt)},
          {"userId", order.user},
          {"orderederId", order.host},
          {"theme", order.theme},
          {"score", nullptr},
          {"themeId", order.themeId},
          {"orderState", order.orderState}};
}

nlohmann::json BookingStore::slotRow(const Slot& slot) const {
  return {{"stId", slot.stId},
          {"weeky", weekday(slot.startsAt)},
          {"startTime", timeOfDay(slot.startsAt)},
          {"endTime", timeOfDay(slot.startsAt + kSlotLength)},
          {"createTime", dateText(slot.startsAt)},
          {"orderFlg", slot.orderFlg},
          {"userId", slot.host},
          {"isActive", slot.isActive},
          {"price", slot.price},
          {"oldPrice", slot.oldPrice}};
}

std::string BookingStore::dateText(TimePoint when) {
  return platform::DateFormatter("yyyy-MM-dd HH:mm").stringFromDate(platform::Date(when));
}

// Local day 0 gives (0 + 4) % 7 + 1 = 5. Day 20516, 2026-03-04, gives 20520 % 7 + 1 = 4, a
// Wednesday.
int64_t BookingStore::weekday(TimePoint when) {
  // 1970-01-01 was a Thursday (5).
  return (floorDiv(localSeconds(when), kDaySeconds) + 4) % 7 + 1;
}

// The pointer leads into hosts_, so use it under lock_ and do not keep it.
const BookingStore::Host* BookingStore::hostLocked(int64_t userId) const {
  for (const Host& host : hosts_) {
    if (host.userId == userId) return &host;
  }
  return nullptr;
}

BookingStore::Slot* BookingStore::slotLocked(int64_t stId) {
  for (Slot& slot : slots_) {
    if (slot.stId == stId) return &slot;
  }
  return nullptr;
}

// A later saveOrderLocked may move the elements of orders_ when it grows, so the pointer must not
// outlive the caller's locked section.
BookingStore::Order* BookingStore::orderLocked(int64_t orderId) {
  for (Order& order : orders_) {
    if (order.orderId == orderId) return &order;
  }
  return nullptr;
}

}  // namespace testbed
