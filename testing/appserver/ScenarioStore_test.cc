/*
 * Checks the store's replies in two ways: by handing request objects straight to its answer
 * function, and by sending HTTP requests to a running AppServer that holds the store. The tests
 * share one scenario constant, but each makes its own store, so accounts, codes and pictures made
 * in one test do not reach another. Within a test the order of the calls matters, because later
 * expectations rest on what earlier requests left in the store.
 */
#include "testing/appserver/ScenarioStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/testing/ScopedManualClock.h"
#include "testing/appserver/AppServer.h"

namespace {

using nlohmann::json;
using testbed::AppServerReply;
using testbed::AppServerRequest;
using testbed::ScenarioStore;

// The expected numbers below follow from these values. The highest user id is 2001, so the first
// account made by a test gets 2002. The unread counts leave out "picCommentCount", so the reply
// has to supply 0 for it.
const json kScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "palvor01", "nickName": "Lin Wei",
     "sex": "0", "weChatKey": "wx-lin", "unread": {"paperCount": 2, "messCount": 1}},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "host", "nickName": "Anna Smith",
     "headPic": "h.png"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 100}]
})");

// Calls the store without a server, so no signature is needed. A path the store does not serve
// gives a null JSON; its "success" is then null, which equals neither true nor false, so an
// expectation of either value fails.
json scenarioStoreAsk(ScenarioStore& store, const std::string& path,
                      std::vector<std::pair<std::string, std::string>> fields) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  std::optional<AppServerReply> reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

TEST(ScenarioStore, SignsInByPhoneOrSocialKeyWithoutEverSendingAPassword) {
  ScenarioStore store(kScenario);
  json login = scenarioStoreAsk(store, "user/loginforChina.do",
                                {{"mobile", "13800138001"}, {"passWord", "palvor01"}});
  EXPECT_EQ(login["success"], true);
  EXPECT_EQ(login["rows"]["userId"], 1001);
  EXPECT_EQ(login["rows"]["nickName"], "Lin Wei");
  // Both spellings are checked because the scenario spells the key "password" while the requests
  // send "passWord"; a record copied from either source would show up here.
  EXPECT_FALSE(login["rows"].contains("password"));
  EXPECT_FALSE(login["rows"].contains("passWord"));
  EXPECT_EQ(scenarioStoreAsk(store, "user/loginforChina.do",
                             {{"mobile", "13800138001"}, {"passWord", "x"}})["success"],
            false);
  // The number is unknown and the password empty, so a lookup that finds no account must not pass
  // as an account whose password is empty.
  EXPECT_EQ(scenarioStoreAsk(store, "user/loginforChina.do",
                             {{"mobile", "13900000000"}, {"passWord", ""}})["success"],
            false);

  // The scenario gives this account a "weChatKey" alone, so key type 1 has to be matched against
  // that key.
  json known =
      scenarioStoreAsk(store, "user/otherSave.do", {{"otherKey", "wx-lin"}, {"keyType", "1"}});
  EXPECT_EQ(known["rows"]["userId"], 1001);
  // The same identifier on another service is another account: a new one, without a nickname.
  json fresh =
      scenarioStoreAsk(store, "user/otherSave.do", {{"otherKey", "wx-lin"}, {"keyType", "2"}});
  EXPECT_EQ(fresh["success"], true);
  EXPECT_EQ(fresh["rows"]["nickName"], "");
  EXPECT_EQ(fresh["rows"]["userId"], 2002);
  // Asking again with the same key and type must find the account just made. Its id stays 2002,
  // and the count below stays at 3: two accounts from the scenario and one new.
  EXPECT_EQ(scenarioStoreAsk(store, "user/otherSave.do",
                             {{"otherKey", "wx-lin"}, {"keyType", "2"}})["rows"]["userId"],
            2002);
  EXPECT_EQ(store.userIds().size(), 3u);
  EXPECT_EQ(scenarioStoreAsk(store, "user/otherSave.do",
                             {{"otherKey", "k"}, {"keyType", "7"}})["success"],
            false);
}

// The table sends the codes, and the steps after it use the code its first row sent, so that row
// must come before the registration part.
TEST(ScenarioStore, CodesGoOnlyWhereTheyMayAndCheckOnlyWithTheirNumber) {
  ScenarioStore store(kScenario);
  struct Case {
    const char* what;
    const char* mobile;
    const char* validType;
    bool sent;
  };
  const Case cases[] = {
      {"a new number for registration", "13911112222", "0", true},
      {"a bound number for registration", "13800138001", "0", false},
      {"an account's number for a reset", "13800138001", "1", true},
      {"an unknown number for a reset", "13933334444", "1", false},
      {"an unknown validType", "13911112222", "5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The outbox grows over the rows, so its size is taken anew for each one; a refused request
    // must leave it unchanged.
    const size_t before = store.smsOutbox().size();
    json reply = scenarioStoreAsk(store, "valid/queryByMobileCode.do",
                                  {{"mobile", c.mobile}, {"validType", c.validType}});
    EXPECT_EQ(reply["success"], c.sent);
    EXPECT_EQ(store.smsOutbox().size(), before + (c.sent ? 1 : 0));
  }
  // The last row asks again for this number and is refused, so the newest code is still the one
  // from the first row.
  const std::string code = *store.lastCode("13911112222");
  EXPECT_EQ(code.size(), 6u);

  const std::vector<std::pair<std::string, std::string>> registration = {
      {"mobile", "13911112222"}, {"nickName", "Anna Smith"}, {"passWord", "secret1"}, {"sex", "0"}};
  // A code has been sent to this number by now, but sending is not enough: registration has to
  // wait for a successful check.
  EXPECT_EQ(scenarioStoreAsk(store, "user/regist.do", registration)["success"], false)
      << "no code checked yet";
  // The code is right but the number is not the one it went to. The next check turns this round,
  // with the right number and an empty code. Neither may count as a check.
  EXPECT_EQ(scenarioStoreAsk(store, "valid/checkValidCode.do",
                             {{"mobile", "13955556666"}, {"validCode", code}})["success"],
            false);
  EXPECT_EQ(scenarioStoreAsk(store, "valid/checkValidCode.do",
                             {{"mobile", "13911112222"}, {"validCode", ""}})["success"],
            false);
  EXPECT_EQ(scenarioStoreAsk(store, "valid/checkValidCode.do",
                             {{"mobile", "13911112222"}, {"validCode", code}})["success"],
            true);
  // The fields are the same as in the refused attempt above; the checked code is what makes the
  // difference.
  json registered = scenarioStoreAsk(store, "user/regist.do", registration);
  EXPECT_EQ(registered["success"], true);
  EXPECT_EQ(registered["rows"]["mobile"], "13911112222");
  EXPECT_EQ(registered["rows"]["nickName"], "Anna Smith");
  EXPECT_EQ(scenarioStoreAsk(store, "user/regist.do", registration)["success"], false)
      << "the number is bound now";
  // Signing in with the new password shows that the registration stored it, though its reply need
  // not carry it.
  EXPECT_EQ(scenarioStoreAsk(store, "user/loginforChina.do",
                             {{"mobile", "13911112222"}, {"passWord", "secret1"}})["success"],
            true);
}

// The manual clock has to be installed before the store is made, since the booking's start is
// fixed at that moment. After 30 of the 100 seconds, 70 remain to the start and 70 + 1800 = 1870
// to the end.
TEST(ScenarioStore, BookingTimesFollowThePlatformClock) {
  platform::test::ScopedManualClock clock;
  ScenarioStore store(kScenario);
  clock.advance(std::chrono::seconds(30));
  json booking = scenarioStoreAsk(store, "order/queryFistByChinaUser.do", {{"userId", "1001"}});
  ASSERT_EQ(booking["success"], true);
  EXPECT_EQ(booking["rows"]["orderId"], 5001);
  EXPECT_EQ(booking["rows"]["startTimeLen"], 70);
  EXPECT_EQ(booking["rows"]["endTimeLen"], 1870);
  // The whole object is compared, so any further field of the partner's account, such as the
  // mobile, would fail the test.
  EXPECT_EQ(booking["rows"]["ordereder"],
            (json{{"userId", 2001}, {"nickName", "Anna Smith"}, {"headPic", "h.png"}}));
  // Account 2001 is the host of this booking, and a booking from the scenario is not reported to
  // its host.
  EXPECT_EQ(
      scenarioStoreAsk(store, "order/queryFistByChinaUser.do", {{"userId", "2001"}})["success"],
      false);
  EXPECT_EQ(scenarioStoreAsk(store, "order/querdingOrder.do", {{"orderId", "5001"}})["success"],
            true);
  EXPECT_EQ(scenarioStoreAsk(store, "order/noEndOrder.do", {{"orderId", "9"}})["success"], false);
  // Once the chat is over the booking is no more.
  clock.advance(std::chrono::seconds(1871));
  // The clock now stands at 30 + 1871 = 1901 seconds, one past the booking's end at 100 + 1800 =
  // 1900.
  EXPECT_EQ(
      scenarioStoreAsk(store, "order/queryFistByChinaUser.do", {{"userId", "1001"}})["success"],
      false);

  // The sum is 0 + 2 + 1 = 3. Type 0 also adds the note store's unseen counts, which add nothing
  // here.
  json unread =
      scenarioStoreAsk(store, "paper/queryPCSCount.do", {{"userId", "1001"}, {"type", "0"}});
  EXPECT_EQ(unread["rows"],
            (json{{"sumCount", 3}, {"picCommentCount", 0}, {"paperCount", 2}, {"messCount", 1}}));
  EXPECT_EQ(scenarioStoreAsk(store, "appRegist/save.do",
                             {{"userId", "1001"}, {"registId", "reg-1"}})["success"],
            true);
  EXPECT_EQ(store.pushRegistrations(), (std::map<int64_t, std::string>{{1001, "reg-1"}}));
  // An unknown path must give no reply at all, which differs from a reply whose "success" is
  // false.
  AppServerRequest other;
  other.path = "paper/queryUnknown.do";
  EXPECT_FALSE(store.answer(other));
}

// The login fields are correct and the store alone would accept them, so the "handler" message
// shows that the handler was asked first.
TEST(ScenarioStore, TheServerAsksItAfterHandlersAndLetsAScriptReadTheSms) {
  testbed::AppServer server;
  server.setScenario(std::make_shared<ScenarioStore>(kScenario));
  server.setHandler("user/loginforChina.do", [](const AppServerRequest&) {
    return AppServerReply::json({{"success", false}, {"message", "handler"}});
  });
  httplib::Client http("127.0.0.1", server.port());
  const std::vector<std::pair<std::string, std::string>> login = {{"mobile", "13800138001"},
                                                                  {"passWord", "palvor01"}};
  // The signature is computed over the fields before it is appended to them. The list is taken by
  // value, so the caller's copy stays unsigned. Values go into the body without percent-encoding,
  // so they must not contain characters such as '&' or '='.
  auto signedFields = [&](const std::string& path, auto fields) {
    fields.emplace_back("taoken", server.expectedSignature(path, fields));
    std::string body;
    for (const auto& [key, value] : fields) body += (body.empty() ? "" : "&") + key + "=" + value;
    return http.Post(("/palvor/" + path).c_str(), body, "application/x-www-form-urlencoded");
  };
  auto handled = signedFields("user/loginforChina.do", login);
  ASSERT_TRUE(handled);
  EXPECT_EQ(json::parse(handled->body)["message"], "handler");

  // Asked before any code is sent, so the address has to answer 404 rather than an empty code.
  EXPECT_EQ(http.Get("/testbed/sms?mobile=13911112222")->status, 404);
  auto sent = signedFields("valid/queryByMobileCode.do",
                           std::vector<std::pair<std::string, std::string>>{
                               {"mobile", "13911112222"}, {"validType", "0"}});
  ASSERT_TRUE(sent);
  EXPECT_EQ(json::parse(sent->body)["success"], true);
  auto sms = http.Get("/testbed/sms?mobile=13911112222");
  ASSERT_TRUE(sms);
  EXPECT_EQ(json::parse(sms->body)["code"], *server.scenario()->lastCode("13911112222"));
}

TEST(ScenarioStore, KeepsAnUploadedHeadPictureOnlyWhenItsBytesAreJPEG) {
  testbed::AppServer server;
  server.setScenario(std::make_shared<ScenarioStore>(kScenario));
  httplib::Client http("127.0.0.1", server.port());
  auto upload = [&](const std::string& userId, const std::string& bytes) {
    // The file name and content type both say PNG in every upload, so acceptance can depend on the
    // bytes alone.
    const httplib::MultipartFormDataItems items = {{"userId", userId, "", ""},
                                                   {"myPic", bytes, "1001.png", "image/png"}};
    auto reply = http.Post("/palvor/user/updateUserPic.do", items);
    return reply ? json::parse(reply->body) : json();
  };
  // The space after the last escape matters: a hex digit in its place would be read as part of the
  // escape.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 pretend the rest";
  // Each refusal has a single cause: first a known account with bytes that are not JPEG, then JPEG
  // bytes for an unknown account.
  EXPECT_EQ(upload("1001", "\x89PNG\r\n")["success"], false);
  EXPECT_EQ(upload("999", jpeg)["success"], false);
  json reply = upload("1001", jpeg);
  ASSERT_EQ(reply["success"], true);
  const std::string address = reply["rows"];
  EXPECT_EQ(server.scenario()->record(1001)["headPic"], address);
  // The client is already tied to this host and port and wants a bare path, so the address must
  // start with the prefix, which is then cut off.
  const std::string prefix = "http://127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
  auto served = http.Get(address.substr(prefix.size()));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, jpeg);
  EXPECT_EQ(http.Get("/testbed/pictures/none.jpg")->status, 404);
}

}  // namespace
