/*
 * Checks how notes, notices, pushes and seen marks behave, first in process and then over HTTP.
 * The fixture tests send form fields through ScenarioStore::answer() and read back the JSON
 * envelope, while store.notes() lets them add notes and collect pushes directly. Each fixture test
 * builds its own store from the same scenario, which holds no notes, so paper ids start at 1. The
 * last test puts a shared store behind a running AppServer to check the push route and the
 * injected faults.
 */
#include "testing/appserver/NoteStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "platform/net/HTTPText.h"
#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServer;
using testbed::AppServerRequest;
using testbed::NoteStore;
using testbed::ScenarioStore;

// Both bookings have user 1001 but different hosts, so a test can use a real account on the wrong
// order. The "unread" numbers are a base that live unseen notes and notices are added to. The key
// on account 2001 is there to show that conversation rows leave it out.
const json kScenario = json::parse(R"({
  "accounts": [
    {"userId": 1001, "mobile": "13800138001", "password": "palvor01", "nickName": "Lin Wei",
     "unread": {"picCommentCount": 1, "messCount": 2}},
    {"userId": 2001, "mobile": "anna@palvor.test", "password": "host", "nickName": "Anna Smith",
     "headPic": "h.png", "weChatKey": "wx-anna"},
    {"userId": 2002, "mobile": "john@palvor.test", "password": "host", "nickName": "John"}
  ],
  "bookings": [{"orderId": 5001, "user": 1001, "host": 2001, "startsIn": 100},
               {"orderId": 5002, "user": 1001, "host": 2002, "startsIn": 100}]
})");

// The store is a member, so pushes, ids and seen marks from one test cannot reach another.
class NoteStoreTest : public ::testing::Test {
 protected:
  // A request that no store answers gives a null JSON value. Its "success" then equals neither
  // true nor false, so an unrouted path fails both kinds of check.
  json ask(const std::string& path, std::vector<std::pair<std::string, std::string>> fields) {
    AppServerRequest request;
    request.path = path;
    request.fields = std::move(fields);
    auto reply = store.answer(request);
    return reply ? json::parse(reply->body) : json();
  }
  json save(const std::string& sender, const std::string& revicer, const std::string& text,
            const std::string& orderId = "5001") {
    return ask("paper/save.do", {{"sender", sender},
                                 {"paperContent", text},
                                 {"revicer", revicer},
                                 {"orderId", orderId}});
  }
  json page(int64_t number, const std::string& orderId = "5001") {
    return ask("paper/queryPage.do",
               {{"orderId", orderId}, {"page", std::to_string(number)}, {"pageSize", "10"}});
  }
  // Type "0" matters: only for it does ScenarioStore::answer() add the unseen notes and notices to
  // the scenario's own numbers.
  json counts(const std::string& userId) {
    return ask("paper/queryPCSCount.do", {{"userId", userId}, {"type", "0"}})["rows"];
  }

  ScenarioStore store{kScenario};
};

TEST_F(NoteStoreTest, NotesPassBetweenTheTwoSidesOfTheirOrderAndPushToTheOther) {
  EXPECT_EQ(save("2001", "1001", "Hello, I am Anna")["success"], true);
  EXPECT_EQ(save("1001", "2001", "Hi Anna")["success"], true);
  // Nobody outside the order writes to it, nor one side to itself or into another order.
  for (const auto& [sender, revicer, order] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"2002", "1001", "5001"}, {"1001", "1001", "5001"}, {"2001", "1001", "5002"},
           {"2001", "1001", "9999"}, {"x", "1001", "5001"}}) {
    SCOPED_TRACE(sender + " " + order);
    EXPECT_EQ(save(sender, revicer, "nope", order)["success"], false);
  }
  EXPECT_EQ(save("1001", "2001", "")["success"], false) << "an empty note";

  // One push, although five more saves were tried after the two good ones: a refused save must
  // queue nothing.
  const auto toUser = store.notes().takePushes(1001);
  ASSERT_EQ(toUser.size(), 1u);
  // The ids come back as numbers although they were sent as form text, and the comparison covers
  // the whole payload, so an extra field would fail it too.
  EXPECT_EQ(toUser[0], (json{{"messType", 3},
                             {"paperId", 1},
                             {"sender", 2001},
                             {"paperContent", "Hello, I am Anna"},
                             {"revicer", 1001},
                             {"orderId", 5001}}));
  EXPECT_EQ(store.notes().takePushes(2001).at(0)["paperContent"], "Hi Anna");
  EXPECT_TRUE(store.notes().takePushes(1001).empty()) << "collected once";

  json last = ask("paper/queryPaperByOrderId.do", {{"orderId", "5001"}});
  EXPECT_EQ(last["total"], 2);
  EXPECT_EQ(last["rows"]["sender"], 1001);
  EXPECT_FALSE(last["rows"]["createTime"].get<std::string>().empty());
  // An order without notes has null "rows" here, because this path replies with a single note and
  // not a list.
  json none = ask("paper/queryPaperByOrderId.do", {{"orderId", "5002"}});
  EXPECT_EQ(none["total"], 0);
  EXPECT_TRUE(none["rows"].is_null());
}

// Twenty-three notes fill two pages of ten and leave three for the third, so page 4 is the first
// one past the end.
TEST_F(NoteStoreTest, PagesOfTenOldestFirstAndNoPageBelowOne) {
  for (int i = 1; i <= 23; ++i) {
    // Odd notes come from the host and even ones from the user, so the pages must mix both senders
    // in one order.
    store.notes().addNote(5001, i % 2 ? 2001 : 1001, "note " + std::to_string(i));
  }
  struct Case {
    int64_t page;
    size_t rows;
    std::string first;
  };
  for (const Case& c : {Case{1, 10, "note 1"}, Case{2, 10, "note 11"}, Case{3, 3, "note 21"},
                        Case{4, 0, ""}}) {
    SCOPED_TRACE(c.page);
    json reply = page(c.page);
    EXPECT_EQ(reply["success"], true);
    ASSERT_EQ(reply["rows"].size(), c.rows);
    // The page past the end has no first row to look at.
    if (c.rows) {
      EXPECT_EQ(reply["rows"][0]["paperContent"], c.first);
    }
  }
  // Unlike page 4, which succeeds with no rows, a page below one is an error.
  for (int64_t below : {0, -1}) EXPECT_EQ(page(below)["success"], false) << below;
  EXPECT_EQ(page(1, "9999")["success"], false) << "an unknown order";
}

TEST_F(NoteStoreTest, ConversationsCountsAndSeenMarks) {
  store.notes().addNote(5001, 2001, "Hello from Anna");
  store.notes().addNote(5002, 1001, "Hello John");
  json list = ask("paper/queryPageChinaPaperItems.do",
                  {{"userId", "1001"}, {"page", "1"}, {"pageSize", "10"}});
  ASSERT_EQ(list["rows"].size(), 2u);
  // These are references into list, which must stay unchanged while they are used.
  const json& john = list["rows"][0];  // the newest note first
  const json& anna = list["rows"][1];
  EXPECT_EQ(john["chatUserId"], 2002);
  EXPECT_EQ(john["seenFlg"], 1) << "only the user's own note";
  EXPECT_EQ(anna["chatUserId"], 2001);
  EXPECT_EQ(anna["nickName"], "Anna Smith");
  EXPECT_EQ(anna["headPic"], "h.png");
  EXPECT_EQ(anna["seenFlg"], 0);
  EXPECT_EQ(anna["lastPaper"]["paperContent"], "Hello from Anna");
  EXPECT_FALSE(list.dump().find("wx-anna") != std::string::npos) << "no account keys";
  EXPECT_EQ(ask("paper/queryPageChinaPaperItems.do", {{"userId", "1001"}, {"page", "0"}})["success"],
            false);

  const int64_t notice = store.notes().addNotice(1001, "系统通知", "Welcome");
  // The queue also holds the push of Anna's note from the start of the test, so the notice is the
  // last entry. The notice's text is not part of its push.
  EXPECT_EQ(store.notes().takePushes(1001).back(),
            (json{{"messType", 0}, {"messId", notice}, {"title", "系统通知"}}));
  // The scenario's own counts plus the unseen note and notice.
  EXPECT_EQ(counts("1001"),
            (json{{"sumCount", 5}, {"picCommentCount", 1}, {"paperCount", 1}, {"messCount", 3}}));
  // Only the added notice has a row. The other two in the count of 3 are just the scenario's
  // number, with no notices behind them.
  json notices = ask("mess/queryPage.do", {{"userId", "1001"}, {"page", "1"}, {"pageSize", "10"}});
  ASSERT_EQ(notices["rows"].size(), 1u);
  EXPECT_EQ(notices["rows"][0]["messDesc"], "Welcome");
  EXPECT_EQ(notices["rows"][0]["messType"], 0);

  EXPECT_EQ(ask("mess/seenMesss.do", {{"userId", "1001"}, {"type", "2"}, {"messId", "5001"}})
                ["success"],
            true);
  // This clears the notice and also the scenario's base of 2, which is why "messCount" falls from
  // 3 to 0 below. The picture comment count is untouched and leaves a sum of 1.
  EXPECT_EQ(ask("mess/seenAllMess.do", {{"uId", "1001"}})["success"], true);
  EXPECT_EQ(counts("1001"),
            (json{{"sumCount", 1}, {"picCommentCount", 1}, {"paperCount", 0}, {"messCount", 0}}));
  // A notice of another kind is not this store's to mark.
  AppServerRequest other;
  other.path = "mess/seenMesss.do";
  other.fields = {{"userId", "1001"}, {"type", "1"}, {"messId", "77"}};
  // The note store is asked directly, because ScenarioStore::answer() would offer a type 1 notice
  // to the social store first.
  EXPECT_FALSE(store.notes().answer(other));
}

// Runs over a real socket, since a closed connection and an HTTP status cannot be seen through
// answer().
TEST(NoteStoreServer, PushRouteAndFaultsOnEveryPath) {
  AppServer server;
  auto store = std::make_shared<ScenarioStore>(kScenario);
  server.setScenario(store);
  store->notes().addNote(5001, 2001, "Hello");
  // A stray payload waits in the same queue as the note's own push, so the route must return both.
  store->notes().queuePush(1001, {{"messType", 3}, {"orderId", 1}});
  httplib::Client http{"127.0.0.1", server.port()};
  auto pushes = http.Get("/testbed/pushes?userId=1001");
  ASSERT_TRUE(pushes);
  EXPECT_EQ(json::parse(pushes->body).size(), 2u);
  EXPECT_EQ(json::parse(http.Get("/testbed/pushes?userId=1001")->body), json::array());
  EXPECT_EQ(http.Get("/testbed/pushes?userId=x")->status, 404);

  for (const char* path :
       {"paper/queryPCSCount.do", "mess/seenAllMess.do", "mess/seenMesss.do",
        "paper/queryPageChinaPaperItems.do", "paper/queryPaperByOrderId.do",
        "paper/queryPage.do", "paper/save.do", "mess/queryPage.do"}) {
    SCOPED_TRACE(path);
    std::vector<std::pair<std::string, std::string>> fields = {{"userId", "1001"}};
    // The signature covers the fields as they stand before it is appended, so it has to be
    // computed first.
    fields.emplace_back("taoken", server.expectedSignature(path, fields));
    const std::string target = std::string("/palvor/") + path;
    const auto body = platform::httptext::formURLEncoded(fields);
    // Faults are set under the bare path, while the request goes to the path with its prefix.
    server.setFault(path, AppServer::Fault::kRefuse);
    auto refused = http.Post(target.c_str(), body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(json::parse(refused->body)["message"], AppServer::kFaultMessage);
    server.setFault(path, AppServer::Fault::kClose);
    // A closed connection leaves no response at all, so the client's result is false, unlike the
    // refusal above, which arrives as a normal envelope.
    EXPECT_FALSE(http.Post(target.c_str(), body, "application/x-www-form-urlencoded"));
    server.setFault(path, AppServer::Fault::kNone);
  }
}

}  // namespace
