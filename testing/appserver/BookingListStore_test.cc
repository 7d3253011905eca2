/*
 * Tests the booking lists through `ScenarioStore::answer`, so the routing of paths and the hooks
 * between the stores are exercised along with the lists. No HTTP or signature is involved:
 * requests are built by hand and replies parsed from their bodies. A manual clock is set up before
 * each store, since bookings and slots are given as seconds from the present and must not drift
 * while a test runs. The later tests extend the shared scenario with bookable slots, to check that
 * orders made by "order/saveOrder.do" behave like those the scenario lists.
 */
#include "testing/appserver/BookingListStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServerReply;
using testbed::AppServerRequest;
using testbed::BookingListStore;
using testbed::ScenarioStore;
using namespace std::chrono_literals;

// Anna (2001) has free places on Monday, John (2002) is full on Monday, and Mia (2003) is full on
// Monday but free on Friday. Order 5001 starts in 100 seconds and is current; 5002 began 3600
// seconds ago, past its 1800 seconds of chat, and is a record.
const json kScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "p", "nickName": "Lin Wei", "sex": "0"},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "h", "nickName": "Anna",
     "sex": "0", "headPic": "a.png", "weChatKey": "wx-anna"},
    {"userId": 2002, "mobile": "john@palvor.test", "password": "h", "nickName": "John", "sex": "1"},
    {"userId": 2003, "mobile": "mia@palvor.test", "password": "h", "nickName": "Mia", "sex": "0"}
  ],
  "openings": [{"userId": 2001, "state": 1, "place": 3}, {"userId": 2002, "state": 1, "place": 0},
               {"userId": 2003, "state": 1, "place": 0}, {"userId": 2003, "state": 2, "place": 1}],
  "follows": [{"attentioner": 1001, "attentioneder": 2002}],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 100},
               {"orderId": 5002, "user": 1001, "host": 2002, "startsIn": -3600}]
})");

// Gives JSON null when the store doesn't answer the path. Null equals neither true nor false, so a
// check of "success" then fails whichever value it expects.
json bookingListStoreAsk(ScenarioStore& store, const std::string& path,
                         std::vector<std::pair<std::string, std::string>> fields = {}) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  std::optional<AppServerReply> reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

// Keeps the order of the reply, so comparing the result checks the order of the hosts too.
std::vector<int64_t> ids(const json& hosts) {
  std::vector<int64_t> out;
  for (const json& host : hosts) out.push_back(host["userId"]);
  return out;
}

TEST(BookingListStore, OpeningListsByStateSexAndFreePlaces) {
  platform::test::ScopedManualClock clock;
  ScenarioStore store(kScenario);
  struct Case {
    std::string state, sex, isPlace;
    std::vector<int64_t> isOk, isNo;
  };
  // "sex" 2 takes both sexes, and "isPlace" 1 drops full hosts, which empties "isNo" in the second
  // case. The last case asks for men with places on Friday: John is in no Friday opening, so both
  // lists are empty.
  const Case cases[] = {
      {"1", "2", "0", {2001}, {2002, 2003}}, {"1", "2", "1", {2001}, {}},
      {"1", "1", "0", {}, {2002}},           {"1", "0", "0", {2001}, {2003}},
      {"2", "2", "0", {2003}, {}},           {"2", "1", "1", {}, {}},
  };
  for (const Case& c : cases) {
    json reply = bookingListStoreAsk(store, "st/queryAllTime.do",
                                     {{"state", c.state}, {"sex", c.sex}, {"isPlace", c.isPlace}});
    SCOPED_TRACE(c.state + "/" + c.sex + "/" + c.isPlace);
    ASSERT_EQ(reply["success"], true);
    EXPECT_EQ(ids(reply["rows"]["isOk"]), c.isOk);
    EXPECT_EQ(ids(reply["rows"]["isNo"]), c.isNo);
  }
  json all = bookingListStoreAsk(store, "st/queryAllTime.do",
                                 {{"state", "1"}, {"sex", "2"}, {"isPlace", "0"}});
  EXPECT_EQ(all["rows"]["isOk"][0]["place"], 3);
  EXPECT_EQ(all["rows"]["isOk"][0]["nickName"], "Anna");
  // The account has a "weChatKey" and a "password"; neither may show up in a list that other users
  // read.
  EXPECT_FALSE(all["rows"]["isOk"][0].contains("weChatKey"));
  EXPECT_FALSE(all["rows"]["isOk"][0].contains("password"));
  // The first full host is John, whom account 1001 follows in the scenario.
  EXPECT_EQ(all["rows"]["isNo"][0]["followCount"], 1);
  EXPECT_EQ(all["rows"]["isNo"][0]["place"], 0);
  // One state out of range, one that reads like a missing field, and one that is no number.
  for (const auto& bad : {"3", "", "x"}) {
    EXPECT_EQ(bookingListStoreAsk(store, "st/queryAllTime.do",
                                  {{"state", bad}, {"sex", "2"}, {"isPlace", "0"}})["success"],
              false);
  }
}

TEST(BookingListStore, SecondsToTheNextMondayOrFridayAt22InTheDefaultZone) {
  // Set before the calendar is taken, so that the times built here and the 22:00 under test are in
  // the same zone.
  platform::TimeZone::setDefaultTimeZone(platform::TimeZone::timeZoneForSecondsFromGMT(8 * 3600));
  const platform::Calendar calendar = platform::Calendar::currentCalendar();
  auto at = [&](int day, int hour, int minute, int second) {
    // March 2016: the 7th is a Monday.
    platform::DateComponents c;
    c.year = 2016;
    c.month = 3;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return calendar.dateFromComponents(c).timePoint();
  };
  struct Case {
    int day, hour, minute, second;
    int64_t seconds;
  };
  // Saturday the 12th at 10:00 to Monday the 14th at 22:00 is 2 days and 12 hours, 216000 seconds.
  // Monday at exactly 22:00 no longer counts and leads to Friday the 11th, 4 days or 345600
  // seconds on.
  const Case cases[] = {
      {7, 21, 0, 0, 3600},                    // Monday before its opening
      {7, 22, 0, 0, 4 * 86400},               // Monday at the opening: Friday's next
      {11, 21, 59, 59, 1},                    // Friday just before
      {12, 10, 0, 0, 2 * 86400 + 12 * 3600},  // Saturday: Monday's
      {13, 23, 0, 0, 23 * 3600},              // Sunday night
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BookingListStore::secondsToNextOpening(at(c.day, c.hour, c.minute, c.second)),
              c.seconds)
        << c.day << " " << c.hour << ":" << c.minute;
  }
  // Repeats the first case through the path, which shows that the store reads its own clock: 21:00
  // on Monday leaves 3600 seconds.
  platform::test::ScopedManualClock clock(at(7, 21, 0, 0));
  ScenarioStore store(kScenario);
  EXPECT_EQ(bookingListStoreAsk(store, "st/queryFistClassTime.do")["rows"]["scTimeLen"], 3600);
  // The default zone is global to the process, so later tests would inherit it.
  platform::TimeZone::resetDefaultTimeZone();
}

TEST(BookingListStore, TopicsInTwoLevelsAndTheOrdersTopic) {
  platform::test::ScopedManualClock clock;
  ScenarioStore store(kScenario);
  json first = bookingListStoreAsk(store, "theme/queryAll.do");
  ASSERT_EQ(first["success"], true);
  ASSERT_GE(first["rows"].size(), 2u);
  for (const json& topic : first["rows"]) EXPECT_EQ(topic["fatherId"], 0);
  // The scenario gives no "themes", so the built-in set applies: the first topic is 1 and its
  // first child 11. Form fields are text, so ids are turned into strings.
  const std::string parent = std::to_string(first["rows"][0]["themeId"].get<int64_t>());
  json children = bookingListStoreAsk(store, "theme/queryByFather.do", {{"fatherId", parent}});
  ASSERT_EQ(children["success"], true);
  ASSERT_FALSE(children["rows"].empty());
  EXPECT_EQ(children["rows"][0]["fatherId"], first["rows"][0]["themeId"]);
  // Topics have two levels only, so a child has no children of its own and the answer is a
  // refusal, not empty rows.
  json leaf = bookingListStoreAsk(
      store, "theme/queryByFather.do",
      {{"fatherId", std::to_string(children["rows"][0]["themeId"].get<int64_t>())}});
  EXPECT_EQ(leaf["success"], false);
  EXPECT_EQ(leaf["message"], "没有查到");

  const std::string themeId = std::to_string(children["rows"][0]["themeId"].get<int64_t>());
  EXPECT_EQ(bookingListStoreAsk(store, "order/updateOrderTheme.do",
                                {{"orderId", "5001"}, {"themeId", themeId}})["success"],
            true);
  // The order exists but the topic doesn't; the next request has it the other way round. Both must
  // be known.
  EXPECT_EQ(bookingListStoreAsk(store, "order/updateOrderTheme.do",
                                {{"orderId", "5001"}, {"themeId", "999"}})["success"],
            false);
  EXPECT_EQ(bookingListStoreAsk(store, "order/updateOrderTheme.do",
                                {{"orderId", "404"}, {"themeId", themeId}})["success"],
            false);
  // 5001 is the user's only current order, so a page of one row is enough to find it.
  json current = bookingListStoreAsk(
      store, "order/queryByChinaUser.do",
      {{"userId", "1001"}, {"orderState", "0"}, {"page", "1"}, {"pageSize", "1"}});
  EXPECT_EQ(current["rows"][0]["themeId"], children["rows"][0]["themeId"]);
  EXPECT_EQ(current["rows"][0]["theme"], children["rows"][0]["themeName"]);
}

TEST(BookingListStore, OrdersByStateWithTheirHostsAndACancellationMovesOne) {
  platform::test::ScopedManualClock clock;
  ScenarioStore store(kScenario);
  auto orders = [&](const std::string& state, const std::string& page = "1") {
    return bookingListStoreAsk(
        store, "order/queryByChinaUser.do",
        {{"userId", "1001"}, {"orderState", state}, {"page", page}, {"pageSize", "8"}});
  };
  json current = orders("0");
  ASSERT_EQ(current["rows"].size(), 1u);
  EXPECT_EQ(current["rows"][0]["orderId"], 5001);
  EXPECT_EQ(current["rows"][0]["orderState"], 0);
  EXPECT_EQ(current["rows"][0]["ordereder"]["nickName"], "Anna");
  EXPECT_FALSE(current["rows"][0]["ordereder"].contains("weChatKey"));
  // The length of "yyyy-MM-dd HH:mm".
  EXPECT_EQ(current["rows"][0]["startTime"].get<std::string>().size(), 16u);
  json records = orders("1");
  ASSERT_EQ(records["rows"].size(), 1u);
  EXPECT_EQ(records["rows"][0]["orderId"], 5002) << "the chat that ended";
  // With 8 rows to a page, page 2 starts at index 8, past the single record.
  EXPECT_TRUE(orders("1", "2")["rows"].empty());

  EXPECT_EQ(bookingListStoreAsk(store, "order/cancelOrder.do", {{"orderId", "5001"}})["success"],
            true);
  // The order is cancelled already, so a second cancel is refused.
  EXPECT_EQ(bookingListStoreAsk(store, "order/cancelOrder.do", {{"orderId", "5001"}})["success"],
            false);
  EXPECT_EQ(bookingListStoreAsk(store, "order/cancelOrder.do", {{"orderId", "x"}})["success"],
            false);
  // The cancelled order moves to the records although its start is still ahead, so 5001 joins 5002
  // there.
  EXPECT_TRUE(orders("0")["rows"].empty());
  EXPECT_EQ(orders("1")["rows"].size(), 2u);
  // "userId" is missing; the request is refused and not answered with an empty list.
  EXPECT_EQ(
      bookingListStoreAsk(store, "order/queryByChinaUser.do", {{"orderState", "0"}})["success"],
      false);
}

}  // namespace

namespace {

TEST(BookingListStore, AnOrderBookedAtTheStoreIsListedTakesItsTopicAndItsCancelFreesTheSlot) {
  platform::test::ScopedManualClock clock;
  json scenario = kScenario;
  // One free slot for Anna, two hours ahead, which the request below books as "stutiId" 1.
  scenario["hosts"] = json::parse(R"([{"userId": 2001,
      "days": [{"slots": [{"startsIn": 7200, "price": 30}]}]}])");
  ScenarioStore store(scenario);
  json made =
      bookingListStoreAsk(store, "order/saveOrder.do", {{"stutiId", "1"}, {"userId", "1001"}});
  ASSERT_EQ(made["success"], true);
  const std::string orderId = std::to_string(made["rows"]["orderId"].get<int64_t>());
  // Asks again on each call, so every check sees the list as it stands then.
  auto current = [&] {
    return bookingListStoreAsk(
        store, "order/queryByChinaUser.do",
        {{"userId", "1001"}, {"orderState", "0"}, {"page", "1"}, {"pageSize", "8"}})["rows"];
  };
  ASSERT_EQ(current().size(), 2u);
  // 5001 starts in 100 seconds, the new order in 7200.
  EXPECT_EQ(current()[0]["orderId"], 5001) << "soonest first";
  EXPECT_EQ(std::to_string(current()[1]["orderId"].get<int64_t>()), orderId);
  EXPECT_EQ(current()[1]["ordereder"]["nickName"], "Anna");

  EXPECT_EQ(bookingListStoreAsk(store, "order/updateOrderTheme.do",
                                {{"orderId", orderId}, {"themeId", "11"}})["success"],
            true);
  // Read from the booking store itself: the topic has to reach the order kept there, not just the
  // listed row.
  EXPECT_EQ(store.booking().order(std::stoll(orderId))->themeId, 11);
  EXPECT_EQ(bookingListStoreAsk(store, "order/cancelOrder.do", {{"orderId", orderId}})["success"],
            true);
  // Cancelling through the list must also release the slot in the booking store; only 5001 then
  // remains current.
  EXPECT_EQ(store.booking().slot(1)->orderFlg, 0) << "the slot is free again";
  EXPECT_EQ(current().size(), 1u);
}

}  // namespace

namespace {

// However an order came to be, its cancel takes it out of the booking clock's answer for both
// its accounts.
TEST(BookingListStore, ACancelledOrderLeavesTheBookingClocksAnswer) {
  platform::test::ScopedManualClock clock;
  json scenario = kScenario;
  // Replaces the shared bookings, so 5001 is the only order until one is saved.
  scenario["bookings"] = json::parse(R"([{"orderId": 5001, "user": 1001, "host": 2001,
      "startsIn": 100}])");
  // The slot starts 50 seconds ahead, before 5001 at 100, so the saved order comes first while it
  // lives.
  scenario["hosts"] = json::parse(R"([{"userId": 2001,
      "days": [{"slots": [{"startsIn": 50, "price": 30}]}]}])");
  ScenarioStore store(scenario);
  // The id of the account's next order, or 0 when the store refuses because there is none; no
  // order here has id 0.
  auto next = [&](const std::string& userId) {
    const json answer =
        bookingListStoreAsk(store, "order/queryFistByChinaUser.do", {{"userId", userId}});
    return answer["success"] == true ? answer["rows"]["orderId"].get<int64_t>() : int64_t{0};
  };
  json made =
      bookingListStoreAsk(store, "order/saveOrder.do", {{"stutiId", "1"}, {"userId", "1001"}});
  ASSERT_EQ(made["success"], true);
  const int64_t saved = made["rows"]["orderId"];
  ASSERT_EQ(next("1001"), saved) << "the sooner of the two";
  ASSERT_EQ(next("2001"), saved);

  EXPECT_EQ(bookingListStoreAsk(store, "order/cancelOrder.do",
                                {{"orderId", std::to_string(saved)}})["success"],
            true);
  // With the saved order gone, the user's next one is 5001.
  EXPECT_EQ(next("1001"), 5001);
  EXPECT_EQ(next("2001"), 0) << "a scenario booking is told to its user only";
  EXPECT_EQ(bookingListStoreAsk(store, "order/cancelOrder.do", {{"orderId", "5001"}})["success"],
            true);
  // Both orders are cancelled now, the saved one and the scenario's, so nothing is left to answer
  // with.
  EXPECT_EQ(next("1001"), 0);
}

}  // namespace
