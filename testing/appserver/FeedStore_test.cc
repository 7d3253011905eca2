#include "testing/appserver/FeedStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/appserver/AppServer.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServerReply;
using testbed::AppServerRequest;
using testbed::ScenarioStore;

json ask(ScenarioStore& store, const std::string& path,
         std::vector<std::pair<std::string, std::string>> fields) {
  AppServerRequest request;
  request.path = path;
  request.fields = std::move(fields);
  std::optional<AppServerReply> reply = store.answer(request);
  return reply ? json::parse(reply->body) : json();
}

std::vector<int64_t> picIds(const json& reply) {
  std::vector<int64_t> ids;
  for (const json& row : reply["rows"]) ids.push_back(row["picId"].get<int64_t>());
  return ids;
}

TEST(FeedStore, GridsPageEachGroupNewestFirstAndAUserIdNarrowsToThatPoster) {
  json scenario = {{"accounts",
                    {{{"userId", 1001}, {"mobile", "13800138001"}, {"password", "p"}},
                     {{"userId", 2001}, {"mobile", "anna@palvor.test"}, {"password", "p"}},
                     {{"userId", 2002}, {"mobile", "john@palvor.test"}, {"password", "p"}}}},
                   {"photos", json::array()}};
  for (int i = 1; i <= 30; ++i) {
    scenario["photos"].push_back({{"picId", i},
                                  {"userId", i % 3 == 0 ? 1001 : (i % 2 ? 2001 : 2002)},
                                  {"picUrl", "p" + std::to_string(i) + ".png"}});
  }
  ScenarioStore store(scenario);
  const json first =
      ask(store, "userPic/queryPage.do", {{"userId", "0"}, {"page", "1"}, {"pageSize", "12"}});
  EXPECT_EQ(first["success"], true);
  EXPECT_EQ(first["total"], 20);
  EXPECT_EQ(picIds(first), (std::vector<int64_t>{29, 28, 26, 25, 23, 22, 20, 19, 17, 16, 14, 13}));
  EXPECT_EQ(first["rows"][0]["picUrl"], "p29.png");
  EXPECT_EQ(first["rows"][0]["userId"], 2001);
  EXPECT_EQ(first["rows"][0]["voiceUrl"], "");
  const json second =
      ask(store, "userPic/queryPage.do", {{"userId", "0"}, {"page", "2"}, {"pageSize", "12"}});
  EXPECT_EQ(picIds(second), (std::vector<int64_t>{11, 10, 8, 7, 5, 4, 2, 1}));
  EXPECT_TRUE(ask(store, "userPic/queryPage.do",
                  {{"userId", "0"}, {"page", "3"}, {"pageSize", "12"}})["rows"]
                  .empty());
  EXPECT_TRUE(ask(store, "userPic/queryPage.do",
                  {{"userId", "0"}, {"page", "999999999999"}, {"pageSize", "24"}})["rows"]
                  .empty());

  const json china =
      ask(store, "userPic/queryPageCN.do", {{"userId", "0"}, {"page", "1"}, {"pageSize", "24"}});
  EXPECT_EQ(china["total"], 10);
  EXPECT_EQ(china["rows"][9]["picId"], 3);

  const json anna =
      ask(store, "userPic/queryPage.do", {{"userId", "2001"}, {"page", "1"}, {"pageSize", "24"}});
  EXPECT_EQ(anna["total"], 10);
  for (const json& row : anna["rows"]) EXPECT_EQ(row["userId"], 2001);

  EXPECT_EQ(store.feed().addPhoto({{"userId", 2002}}), 31);
  EXPECT_EQ(ask(store, "userPic/queryPage.do",
                {{"userId", "0"}, {"page", "1"}, {"pageSize", "1"}})["rows"][0]["picId"],
            31);
}

}  // namespace
