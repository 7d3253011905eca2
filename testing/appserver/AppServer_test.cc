/*
 * Drives the loopback server with real HTTP requests through an httplib client. The fixture gives
 * each test a fresh server on its own port, so handlers, faults and recorded requests don't carry
 * over. A form post passes the signature check first and only then reaches a fault, handler or
 * fixture file, so tests of those later steps must send a matching "taoken". The photo test uses
 * GET, which needs no signature.
 */
#include "testing/appserver/AppServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/shell/PostDataRequest.h"
#include "platform/net/HTTPText.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

using nlohmann::json;
using testbed::AppServer;

const std::string kSalt(PostDataRequest::kDefaultSalt);

class AppServerTest : public ::testing::Test {
 protected:
  // Sends `fields` exactly as given and adds no signature: the caller puts in "taoken" itself. The
  // result is empty when the transfer fails, so tests check it before reading the reply.
  httplib::Result post(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& fields) {
    return http.Post(("/palvor/" + path).c_str(), platform::httptext::formURLEncoded(fields),
                     "application/x-www-form-urlencoded");
  }

  // Must stay above `http`, whose initializer reads the port of the running server.
  AppServer server;
  httplib::Client http{"127.0.0.1", server.port()};
};

TEST_F(AppServerTest, ExpectsTheSignatureOfTheWorkedExample) {
  EXPECT_EQ(server.expectedSignature("userPic/queryPage.do",
                                     {{"userId", "0"}, {"page", "1"}, {"pageSize", "24"}}),
            "2f449a3ec6dbd2d06a242f7f26e12c2e" + kSalt);
  // A "taoken" among the fields is left out, so this is the signature of the path with no fields
  // at all.
  EXPECT_EQ(server.expectedSignature("userPic/queryPage.do", {{"taoken", "x"}}),
            "0329414b5df7134e4f2e42f1b775f20f" + kSalt);
}

TEST_F(AppServerTest, LeavesOutOfTheSignatureWhatTheClientCallsBlank) {
  // Spaces of any width count as blank (an ideographic space is typed on Chinese keyboards); a
  // new line is content.
  const std::string path = "user/updateUser.do";
  const auto signedAlone = server.expectedSignature(path, {{"a", "1"}});
  for (const char* blank : {" \t", "\u3000", "\u00a0 "}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(server.expectedSignature(path, {{"a", "1"}, {"b", blank}}), signedAlone);
  }
  EXPECT_NE(server.expectedSignature(path, {{"a", "1"}, {"b", "\n"}}), signedAlone);
}

TEST_F(AppServerTest, AnswersSignedRequestsFromFixtures) {
  auto result = post("userPic/queryPage.do", {{"page", "1"},
                                              {"pageSize", "24"},
                                              {"userId", "0"},
                                              {"taoken", "2f449a3ec6dbd2d06a242f7f26e12c2e" + kSalt}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/html");
  json reply = json::parse(result->body);
  EXPECT_EQ(reply["success"], true);
  // No handler or scenario is installed here, so the rows come from the fixture file of this path.
  EXPECT_EQ(reply["rows"].size(), 2u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].signatureValid, std::optional<bool>(true));
}

TEST_F(AppServerTest, UnknownPathsAreNotFound) {
  // The second path climbs out of the fixtures directory and back in by its name, "appserver"; it
  // must not be resolved to a file.
  for (const char* path : {"no/such.do", "../appserver/user/loginforChina.do"}) {
    SCOPED_TRACE(path);
    auto fields = std::vector<std::pair<std::string, std::string>>{{"a", "1"}};
    // Signed properly, so that the 404 comes from the path lookup and not from the signature
    // check.
    fields.emplace_back("taoken", server.expectedSignature(path, fields));
    auto result = post(path, fields);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
  }
}

TEST_F(AppServerTest, RefusesBadSignaturesBeforeAnyHandler) {
  bool handled = false;
  server.setHandler("user/loginforChina.do", [&](const testbed::AppServerRequest&) {
    handled = true;
    return testbed::AppServerReply::json({{"success", true}});
  });
  auto result = post("user/loginforChina.do", {{"mobile", "13912345678"}, {"taoken", "0"}});
  ASSERT_TRUE(result);
  json reply = json::parse(result->body);
  EXPECT_EQ(reply["success"], false);
  EXPECT_EQ(reply["message"], AppServer::kRefusalMessage);
  EXPECT_FALSE(handled);
  EXPECT_EQ(server.requests().at(0).signatureValid, std::optional<bool>(false));
}

TEST_F(AppServerTest, FaultsRefuseSilenceOrCloseAPathOnCommand) {
  const std::string path = "userPic/queryPage.do";
  // The signature depends on path and fields alone, so one value serves all three posts below.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"userId", "0"}, {"taoken", server.expectedSignature(path, {{"userId", "0"}})}};
  server.setFault(path, AppServer::Fault::kRefuse);
  auto refused = post(path, fields);
  ASSERT_TRUE(refused);
  EXPECT_EQ(json::parse(refused->body)["success"], false);
  EXPECT_EQ(json::parse(refused->body)["message"], AppServer::kFaultMessage);

  server.setFault(path, AppServer::Fault::kClose);
  EXPECT_FALSE(post(path, fields)) << "the transfer ends early";

  server.setFault(path, AppServer::Fault::kSilent);
  // A silent request blocks its caller until the fault is cleared, so it needs a thread of its
  // own.
  std::thread silent([&] {
    auto late = post(path, fields);
    EXPECT_TRUE(late && json::parse(late->body)["success"] == true);
  });
  // The refused and the closed request were recorded too, which makes the silent one the third.
  // Clearing the fault before it arrives would leave the silence untested.
  ASSERT_TRUE(server.waitForRequests(3, std::chrono::seconds(5)));
  server.setFault(path, AppServer::Fault::kNone);
  silent.join();
}

TEST_F(AppServerTest, ServesTheScenarioPhotoFilesByGet) {
  server.setScenario(std::make_shared<testbed::ScenarioStore>(
      json{{"photos", {{{"picId", 7}, {"userId", 1}, {"colour", "#00FF00"}}}}}));
  auto photo = http.Get("/testbed/photos/7.jpg");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->status, 200);
  EXPECT_EQ(photo->get_header_value("Content-Type"), "image/jpeg");
  // FF D8 is the marker that opens a JPEG stream.
  EXPECT_EQ(photo->body.substr(0, 2), "\xFF\xD8");
  auto missing = http.Get("/testbed/photos/8.jpg");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

}  // namespace
