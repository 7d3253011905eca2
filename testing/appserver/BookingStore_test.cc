/*
 * Runs booking requests through a ScenarioStore, as the app server would receive them, and
 * compares the JSON replies with the state that store.booking() reports. A manual clock and GMT as
 * the default zone fix the dates, so expected times can be written out as text. Each test builds
 * its own store from the same scenario, so orders and clock moves do not carry over. Some tests
 * also query the booking clock's route, which BookingStore does not answer itself, to see that its
 * hooks pass orders, cancellations and clock moves on.
 */
#include "testing/appserver/BookingStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/TimeZone.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServerReply;
using testbed::AppServerRequest;
using testbed::ScenarioStore;

// 2026-03-04 (a Wednesday) 12:00:00 UTC.
const auto kStart = std::chrono::system_clock::time_point(std::chrono::seconds(1772625600));

// Returns the parsed reply body, or a null value when the store has no answer for the path.
json bookingStoreAsk(ScenarioStore& store, const std::string& path,
                     std::vector<std::pair<std::string, std::string>> fields) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  std::optional<AppServerReply> reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

// Slot ids follow from the order here: 1 is free at 20:00, 2 is not active, 3 is already taken,
// and 4 is the "startsIn" slot of the third day. The second day is empty on purpose. Inserting a
// slot before another shifts the ids the tests use.
json scenario() {
  return {{"accounts",
           {{{"userId", 1001}, {"mobile", "13800138001"}, {"password", "p"}, {"nickName", "Lin"}},
            {{"userId", 2001},
             {"mobile", "anna@palvor.test"},
             {"password", "host"},
             {"qqKey", "qq-anna"},
             {"nickName", "Anna"},
             {"headPic", "h.png"}}}},
          {"follows", {{{"attentioner", 1001}, {"attentioneder", 2001}}}},
          {"hosts",
           {{{"userId", 2001},
             {"backGroudPic", "bg.png"},
             {"introduction", "Hi"},
             {"attentionCount", 12},
             {"interests", {{{"interestId", 1}, {"interestLabel", "Jazz"}}}},
             {"days",
              {{{"opensAt", "09:30"},
                {"slots",
                 {{{"startTime", "20:00"}, {"price", 30}, {"oldPrice", 50}},
                  {{"startTime", "20:30"}, {"isActive", 1}},
                  {{"startTime", "21:00"}, {"orderFlg", 2}}}}},
               {{"slots", json::array()}},
               {{"slots", {{{"startsIn", 3 * 86400 + 60}}}}}}}}}}};
}

class BookingStoreTest : public ::testing::Test {
 protected:
  // Loading turns "20:00" into a moment through the default zone, so the zone must be set before a
  // test builds its store.
  void SetUp() override { platform::TimeZone::setDefaultTimeZone(platform::TimeZone::GMT()); }
  // The default zone is shared by the whole process; without the reset it would leak into tests
  // that run later.
  void TearDown() override { platform::TimeZone::resetDefaultTimeZone(); }

  // Not named in the tests, yet needed: as a member it is in place before the test body builds a
  // store, which reads its start date from the clock.
  platform::test::ScopedManualClock clock{kStart};
};

TEST_F(BookingStoreTest, ProfileCarriesTheHostsFieldsAndTheAskersFollowButNoSecrets) {
  ScenarioStore store(scenario());
  const json followed =
      bookingStoreAsk(store, "user/queryById.do", {{"nowUserId", "1001"}, {"userId", "2001"}});
  ASSERT_EQ(followed["success"], true);
  const json& rows = followed["rows"];
  EXPECT_EQ(rows["nickName"], "Anna");
  EXPECT_EQ(rows["backGroudPic"], "bg.png");
  EXPECT_EQ(rows["introduction"], "Hi");
  EXPECT_EQ(rows["attentionCount"], 12);
  EXPECT_EQ(rows["interests"][0]["interestLabel"], "Jazz");
  EXPECT_EQ(rows["isAttention"], 1);
  // The scenario gives this host a password and a qqKey, so they would show up here if the reply
  // passed the account record on unfiltered.
  for (const char* secret : {"password", "passWord", "qqKey"}) EXPECT_FALSE(rows.contains(secret));
  // Signed out (0) and a user who does not follow: 0. An unknown user: refused.
  for (const char* asker : {"0", "2001", ""}) {
    // The empty asker does not parse as a number and is treated like one who is signed out, not
    // refused.
    EXPECT_EQ(bookingStoreAsk(store, "user/queryById.do",
                              {{"nowUserId", asker}, {"userId", "2001"}})["rows"]["isAttention"],
              0)
        << asker;
  }
  EXPECT_EQ(
      bookingStoreAsk(store, "user/queryById.do", {{"nowUserId", "0"}, {"userId", "9"}})["success"],
      false);
  // A user who is no host still has a record, without profile fields.
  const json user =
      bookingStoreAsk(store, "user/queryById.do", {{"nowUserId", "0"}, {"userId", "1001"}});
  EXPECT_EQ(user["rows"]["nickName"], "Lin");
  EXPECT_FALSE(user["rows"].contains("password"));
}

TEST_F(BookingStoreTest, DaysListEverySlotOnTheStoresDatesWithTheirOpenings) {
  ScenarioStore store(scenario());
  const json reply = bookingStoreAsk(store, "st/queryByUser.do", {{"userId", "2001"}});
  ASSERT_EQ(reply["success"], true);
  const json& days = reply["rows"];
  ASSERT_EQ(days.size(), 3u);
  ASSERT_EQ(days[0]["slt"].size(), 3u);
  const json& first = days[0]["slt"][0];
  EXPECT_EQ(first["stId"], 1);
  EXPECT_EQ(first["weeky"], 4);  // Wednesday
  EXPECT_EQ(first["startTime"], "20:00");
  // The scenario has no end time; this is the start plus the 30-minute slot length.
  EXPECT_EQ(first["endTime"], "20:30");
  EXPECT_EQ(first["orderFlg"], 0);
  EXPECT_EQ(first["isActive"], 0);
  EXPECT_EQ(first["price"], 30);
  EXPECT_EQ(first["oldPrice"], 50);
  EXPECT_EQ(days[0]["slt"][1]["isActive"], 1);
  // The scenario's 2 comes back as it is and is not reduced to 1.
  EXPECT_EQ(days[0]["slt"][2]["orderFlg"], 2);
  // Day 0 opens the day before at its "opensAt"; the others at 10:00.
  EXPECT_EQ(days[0]["scs"]["scTime"], "2026-03-03 09:30");
  // The weekday belongs to the opening, Tuesday the 3rd, and not to the day it opens, which is
  // Wednesday.
  EXPECT_EQ(days[0]["scs"]["scName"], 3);
  EXPECT_TRUE(days[1]["slt"].empty());
  EXPECT_EQ(days[1]["scs"]["scTime"], "2026-03-04 10:00");
  // "startsIn": three days and a minute after the start, on Saturday.
  EXPECT_EQ(days[2]["slt"][0]["startTime"], "12:01");
  // The third day is Friday the 6th, but the slot starts on Saturday the 7th: "startsIn" sets the
  // moment while the slot stays in its day's list.
  EXPECT_EQ(days[2]["slt"][0]["weeky"], 7);
  // User 1001 has an account but is no host, so the day list is refused although the profile route
  // would answer.
  EXPECT_EQ(bookingStoreAsk(store, "st/queryByUser.do", {{"userId", "1001"}})["success"], false);
}

TEST_F(BookingStoreTest, SaveOrderTakesTheSlotOnceAndRefusesTheRestWithTheirFlg) {
  ScenarioStore store(scenario());
  const json made =
      bookingStoreAsk(store, "order/saveOrder.do", {{"stutiId", "1"}, {"userId", "1001"}});
  ASSERT_EQ(made["success"], true);
  EXPECT_EQ(made["rows"]["stutiId"], 1);
  EXPECT_EQ(made["rows"]["userId"], 1001);
  EXPECT_EQ(made["rows"]["orderederId"], 2001);
  EXPECT_EQ(made["rows"]["startTime"], "2026-03-04 20:00");
  EXPECT_EQ(made["rows"]["orderState"], 0);
  // slot() returns a copy, so the state after the order has to be fetched anew.
  EXPECT_EQ(store.booking().slot(1)->orderFlg, 1);
  ASSERT_EQ(store.booking().orders().size(), 1u);

  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    int64_t flg;
  };
  // Slot 4 is free, active and still ahead, so the rows that use it fail because of the user
  // alone. Slot 3 carries flag 2, which shows that any nonzero value means taken.
  const Case cases[] = {
      {{{"stutiId", "1"}, {"userId", "1001"}}, 5},   // taken by the order above
      {{{"stutiId", "3"}, {"userId", "1001"}}, 5},   // taken in the scenario
      {{{"stutiId", "2"}, {"userId", "1001"}}, 1},   // not open
      {{{"stutiId", "99"}, {"userId", "1001"}}, 1},  // no such slot
      {{{"stutiId", "4"}}, 1},                       // signed out
      {{{"stutiId", "4"}, {"userId", "0"}}, 1},
      {{{"stutiId", "4"}, {"userId", "2001"}}, 1},  // the host itself
      {{{"stutiId", "x"}, {"userId", "1001"}}, 1},
  };
  for (const Case& c : cases) {
    const json refused = bookingStoreAsk(store, "order/saveOrder.do", c.fields);
    // The first field is the slot id, printed to tell which row failed.
    EXPECT_EQ(refused["success"], false) << c.fields[0].second;
    EXPECT_EQ(refused["flg"], c.flg) << c.fields[0].second;
    EXPECT_FALSE(refused["message"].get<std::string>().empty());
  }
  // No refusal may leave an order behind; the one made at the top is still the only one.
  EXPECT_EQ(store.booking().orders().size(), 1u);
  EXPECT_EQ(bookingStoreAsk(store, "st/queryByUser.do",
                            {{"userId", "2001"}})["rows"][0]["slt"][0]["orderFlg"],
            1);
}

TEST_F(BookingStoreTest, NewOrderAnswersTheBookingClockAndTheClockRouteBringsItNear) {
  ScenarioStore store(scenario());
  ASSERT_EQ(bookingStoreAsk(store, "order/saveOrder.do",
                            {{"stutiId", "4"}, {"userId", "1001"}})["success"],
            true);
  // Slot 4's "startsIn", 259260 seconds. With the manual clock standing still, the time left must
  // match it exactly.
  const int64_t startsIn = 3 * 86400 + 60;
  const json booked = bookingStoreAsk(store, "order/queryFistByChinaUser.do", {{"userId", "1001"}});
  ASSERT_EQ(booked["success"], true);
  EXPECT_EQ(booked["rows"]["startTimeLen"], startsIn);
  EXPECT_EQ(booked["rows"]["ordereder"]["userId"], 2001);
  // The host hears of it too, with the user as the partner.
  const json hosted = bookingStoreAsk(store, "order/queryFistByChinaUser.do", {{"userId", "2001"}});
  // One order serves both sides: the id is the same and just the partner differs.
  EXPECT_EQ(hosted["rows"]["orderId"], booked["rows"]["orderId"]);
  EXPECT_EQ(hosted["rows"]["ordereder"]["userId"], 1001);
  EXPECT_EQ(hosted["rows"]["ordereder"]["nickName"], "Lin");
  // The store's clock moves to ten seconds before the slot.
  const json moved =
      bookingStoreAsk(store, "testbed/moveClock.do", {{"seconds", std::to_string(startsIn - 10)}});
  EXPECT_EQ(moved["success"], true);
  // The move is 259250 seconds, three days and 50 seconds, so the store's clock shows 12:00:50;
  // the text drops the seconds.
  EXPECT_EQ(moved["rows"], "2026-03-07 12:00");
  EXPECT_EQ(bookingStoreAsk(store, "order/queryFistByChinaUser.do",
                            {{"userId", "1001"}})["rows"]["startTimeLen"],
            10);
  // Past its start the slot can no longer be booked, taken or not.
  bookingStoreAsk(store, "testbed/moveClock.do", {{"seconds", "20"}});
  // Cancelling sets the slot's flag back to 0. Without this the late order below would be refused
  // as taken, with 5, before its start time is even looked at.
  EXPECT_EQ(store.booking().cancelOrder(store.booking().orders()[0].orderId), true);
  EXPECT_EQ(
      bookingStoreAsk(store, "order/queryFistByChinaUser.do", {{"userId", "1001"}})["success"],
      false);
  const json late =
      bookingStoreAsk(store, "order/saveOrder.do", {{"stutiId", "4"}, {"userId", "1001"}});
  // The slot is free again, so this 1 comes from the start time that has passed.
  EXPECT_EQ(late["flg"], 1);
  // Text that is not a number is refused before the clock is touched.
  EXPECT_EQ(bookingStoreAsk(store, "testbed/moveClock.do", {{"seconds", "soon"}})["success"],
            false);
}

TEST_F(BookingStoreTest, CancelFreesTheSlotAndThemeIsKeptOnTheOrder) {
  ScenarioStore store(scenario());
  const int64_t orderId = bookingStoreAsk(
      store, "order/saveOrder.do", {{"stutiId", "1"}, {"userId", "1001"}})["rows"]["orderId"];
  // Sets the topic while the order is live; the same call after the cancellation has to fail.
  EXPECT_TRUE(store.booking().setOrderTheme(orderId, 3, "Travel"));
  EXPECT_EQ(store.booking().orderRow(*store.booking().order(orderId))["themeId"], 3);
  EXPECT_TRUE(store.booking().cancelOrder(orderId));
  // A second cancellation reports false and changes nothing.
  EXPECT_FALSE(store.booking().cancelOrder(orderId));
  EXPECT_FALSE(store.booking().setOrderTheme(orderId, 4, "Food"));
  EXPECT_EQ(store.booking().slot(1)->orderFlg, 0);
  // The cancelled order can still be looked up, now as a record (1).
  EXPECT_EQ(store.booking().order(orderId)->orderState, 1);
  // A full booking of the same slot shows that it is really free, beyond its flag reading 0.
  EXPECT_EQ(bookingStoreAsk(store, "order/saveOrder.do",
                            {{"stutiId", "1"}, {"userId", "1001"}})["success"],
            true);
}

}  // namespace
