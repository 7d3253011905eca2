/*
 * Runs PostDataRequest against an in-process AppServer over real HTTP and checks both ends: what
 * the server received and which block the client called. The fixture points the base URL setting
 * at its server. A typical test installs a handler, posts with an Outcome's two blocks, pumps the
 * main run loop until one of them has run, then reads the outcome and the server's recorded
 * requests. The tests cover signed form posts, unsigned multipart uploads, replies that must fail,
 * cancelling and posts deferred to the next loop turn. Cancel tests hold the server's replies
 * first, so that the posts are still running when they are cancelled.
 */
#include "app/shell/PostDataRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataSignature.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HTTPClient.h"
#include "testing/appserver/AppServer.h"

namespace {

using nlohmann::json;
using testbed::AppServer;
using testbed::AppServerReply;
using testbed::AppServerRequest;

// Upper bound for one wait, used both for pumping the loop and for waiting on the server's request
// count. A passing test ends its waits as soon as the condition holds, so the length matters only
// when something never arrives.
constexpr auto kWait = std::chrono::seconds(20);

// One request's outcome, as its blocks saw it.
struct Outcome {
  // Counts instead of flags, so that a block called twice, or both blocks called for one request,
  // shows up in the assertions.
  int successes = 0;
  int failures = 0;
  std::string bytes;
  std::optional<platform::HTTPError> error;

  // The block keeps a plain pointer to this Outcome, so the Outcome must stay in place and outlive
  // the request. Tests pump until done() before it leaves scope.
  PostDataRequest::Success success() {
    return [this](const std::string& body) {
      ++successes;
      bytes = body;
    };
  }
  PostDataRequest::Failed failed() {
    return [this](const platform::HTTPError& e) {
      ++failures;
      error = e;
    };
  }
  // True after the first block of either kind. A wait on it therefore also ends when a request
  // fails, and the counts checked afterwards tell the two endings apart.
  bool done() const { return successes + failures > 0; }
};

class PostDataRequestTest : public ::testing::Test {
 protected:
  // The client member is already constructed when this runs, so the tests depend on the client
  // looking the setting up after its construction. PathOutsideTheServerBaseEndsInFailed changes
  // the setting once more on the same ground.
  void SetUp() override {
    platform::Settings::set(PostDataRequest::kBaseURLSetting, server.baseURL());
  }
  // The setting and the main loop are shared by the whole process. Without this, the next test
  // could find this test's URL or work still queued by it.
  void TearDown() override {
    platform::Settings::clear(PostDataRequest::kBaseURLSetting);
    platform::RunLoop::main().resetForTest();
  }

  // Runs the main loop on the test's own thread until the predicate holds or kWait has passed.
  // Callers assert the result, because reading an outcome after a timed-out wait would say nothing
  // about the request.
  bool pumpUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main().runUntil(predicate, kWait);
  }

  // Declared before the client, so it is destroyed after it: the server is still there while the
  // client goes away.
  AppServer server;
  PostDataRequest client;
};

TEST_F(PostDataRequestTest, SignedRequestIsAcceptedAndItsBytesReachSuccess) {
  // Handlers are registered by the same relative path that is posted, with no leading slash.
  server.setHandler("userPic/queryPage.do", [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}, {"rows", json::array()}, {"total", 0}});
  });
  Outcome outcome;
  // The nested braces become a JSON object because each inner pair starts with a string. Its keys
  // are then read in sorted order, so the order written here has no effect on the signature.
  client.postDataRequest("userPic/queryPage.do", {{"userId", 0}, {"page", 1}, {"pageSize", 24}},
                         outcome.success(), outcome.failed());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  ASSERT_EQ(outcome.successes, 1);
  auto reply = PostDataReply::parse(outcome.bytes);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->success);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const AppServerRequest& request = requests[0];
  EXPECT_EQ(request.path, "userPic/queryPage.do");
  EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
  // An optional with three states: true for a signature that matches, false for a form post whose
  // signature is wrong or absent, and no value for the multipart uploads further down, which are
  // not signed.
  EXPECT_EQ(request.signatureValid, std::optional<bool>(true));
  EXPECT_EQ(request.field("userId"), "0");
  EXPECT_EQ(request.field("page"), "1");
  EXPECT_EQ(request.field("pageSize"), "24");
  // The digest is the MD5 of "userPic/queryPage.do?page=1&pageSize=24&userId=0&taoken=" followed
  // by the salt. The salt is then appended once more in clear after the 32 digits. A fixed digest
  // catches a change that client and server would otherwise make together.
  EXPECT_EQ(request.field("taoken"),
            "2f449a3ec6dbd2d06a242f7f26e12c2e" + std::string(PostDataRequest::kDefaultSalt));
}

// Lets the server recompute the signature from the fields it received, so a difference between the
// signed text and the posted text shows as a refusal. A refusal still arrives through the success
// block, as a readable reply whose success is false.
TEST_F(PostDataRequestTest, ServerAcceptsTheSignatureOfEveryEdgeCase) {
  struct Case {
    const char* what;
    json parameter;
  };
  // In the one-space case the signed text is "user/queryByIdInfo.do?&userId=7" plus the salt part:
  // "comment" sorts first and is skipped as blank, yet "userId" keeps its "&" because it is second
  // in the list. In the page case "page" sorts before "pageSize", being its prefix, although it is
  // written second.
  const Case cases[] = {
      {"empty dictionary", json::object()},
      {"blank first key", {{"a", ""}, {"b", "x"}}},
      {"one space is posted but not signed", {{"comment", " "}, {"userId", 7}}},
      {"page before pageSize", {{"pageSize", 10}, {"page", 2}}},
      {"characters that need escaping", {{"text", "a&b=c +%/?中文"}}},
      {"caller's own taoken is replaced", {{"taoken", "forged"}, {"userId", 1}}},
  };
  server.setHandler("user/queryByIdInfo.do", [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}});
  });
  size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome;
    client.postDataRequest("user/queryByIdInfo.do", c.parameter, outcome.success(),
                           outcome.failed());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    // One more request per case, no retry and no loss, which is what makes back() on the next line
    // the request of this very case.
    ASSERT_EQ(server.requests().size(), ++count);
    const AppServerRequest request = server.requests().back();
    auto reply = PostDataReply::parse(outcome.bytes);
    ASSERT_TRUE(reply.has_value());
    // The caller's "taoken" enters the signature like any key, as the server computes it over
    // what it receives, so only the replaced-taoken case is refused.
    bool ownTaoken = c.parameter.contains("taoken");
    // For the forged case the client signs a text containing "taoken=forged&userId=1". The server
    // receives the computed signature in that field instead, so it cannot arrive at the same text.
    EXPECT_EQ(request.signatureValid, std::optional<bool>(!ownTaoken));
    EXPECT_EQ(reply->success, !ownTaoken);
    // Checks the posted fields against the same text form that was signed. Blank values are
    // included: they are left out of the signature but must still be posted.
    for (const auto& [key, value] : c.parameter.items()) {
      // The posted field holds the signature, not the caller's value, so comparing it with the
      // parameter would fail.
      if (key == "taoken") continue;
      EXPECT_EQ(request.field(key), PostDataSignature::parameterText(value)) << key;
    }
  }
}

// Posts through HTTPClient directly, since PostDataRequest would sign whatever it was given and
// could not produce these bodies. The handler's counter shows that a refused request stops before
// it reaches the handler.
TEST_F(PostDataRequestTest, ServerRefusesTamperedAndUnsignedRequests) {
  int handled = 0;
  server.setHandler("user/updateMobile.do", [&](const AppServerRequest&) {
    ++handled;
    return AppServerReply::json({{"success", true}});
  });
  json parameter = {{"userId", 5}, {"mobile", "13900000000"}};
  // Signed once over "mobile=13900000000&userId=5" and reused below, so that the signature is
  // genuine and only the fields around it differ.
  std::string signature = PostDataSignature::signatureValue(
      "user/updateMobile.do", parameter, std::string(PostDataRequest::kDefaultSalt));
  struct Case {
    const char* what;
    platform::HTTPClient::FormFields fields;
  };
  // The first case makes the server digest "userId=6" where 5 was signed; the second adds "&x=1"
  // to the end of the pairs. The third sends no "taoken" at all and must count as invalid, not as
  // a request without a verdict.
  const Case cases[] = {
      {"value changed after signing",
       {{"mobile", "13900000000"}, {"userId", "6"}, {"taoken", signature}}},
      {"field added after signing",
       {{"mobile", "13900000000"}, {"userId", "5"}, {"x", "1"}, {"taoken", signature}}},
      {"no signature", {{"mobile", "13900000000"}, {"userId", "5"}}},
  };
  platform::HTTPClient http;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An optional, so that even an empty body would count as an arrived reply and end the wait.
    std::optional<std::string> body;
    // A refusal is an ordinary reply, so only the success block is given. A transport or status
    // failure would leave body empty and show up as a timed-out wait.
    http.POST(server.baseURL() + "user/updateMobile.do", c.fields,
              [&](const std::string& bytes) { body = bytes; }, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return body.has_value(); }));
    auto reply = PostDataReply::parse(*body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->success);
    EXPECT_EQ(reply->message, AppServer::kRefusalMessage);
    EXPECT_EQ(server.requests().back().signatureValid, std::optional<bool>(false));
  }
  EXPECT_EQ(handled, 0);
}

// "yyyy-MM-dd HH:mm:ss.<extension>"
void expectUploadName(const std::string& fileName, const std::string& extension) {
  // The raw string ends in an escaped dot, and the extension is appended to the pattern as it
  // stands, so it must not contain characters that mean something in a regular expression.
  // regex_match requires the whole name to fit, which rules out a directory or a suffix.
  std::regex dateName(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.)" + extension);
  EXPECT_TRUE(std::regex_match(fileName, dateName)) << fileName;
}

// Covers the three upload calls: several pictures under the default part name, pictures under a
// name chosen by the caller, and one picture with a sound. They share a path and handler, because
// what differs is the parts.
TEST_F(PostDataRequestTest, PictureUploadsCarryTheirPartsUnsigned) {
  server.setHandler("userPic/savePic1.do", [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}});
  });
  Outcome pictures, named, voiced;
  // Each upload is waited for before the next one starts, which fixes the order of the server's
  // list and lets the checks below use the indexes 0, 1 and 2.
  client.postDataAndImageRequest("userPic/savePic1.do", {{"userId", 9}, {"picDesc", "hi"}},
                                 {"PNG-1", "PNG-2"}, pictures.success(), pictures.failed());
  ASSERT_TRUE(pumpUntil([&] { return pictures.done(); }));
  client.postDataAndImageRequestImageStr("userPic/savePic1.do", {{"userId", 9}}, {"PNG-3"},
                                         "headPic", named.success(), named.failed());
  ASSERT_TRUE(pumpUntil([&] { return named.done(); }));
  client.postDataVideoAndImageRequest("userPic/savePic1.do", {{"userId", 9}}, "PNG-4", "RIFF-5",
                                      voiced.success(), voiced.failed());
  ASSERT_TRUE(pumpUntil([&] { return voiced.done(); }));
  EXPECT_EQ(pictures.successes + named.successes + voiced.successes, 3);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Uploads carry no "taoken", so the server has nothing to judge: the verdict must be absent
  // here, which is different from false.
  for (const AppServerRequest& request : requests) {
    EXPECT_TRUE(request.multipart);
    EXPECT_FALSE(request.signatureValid.has_value());
    EXPECT_FALSE(request.hasField("taoken"));
    EXPECT_EQ(request.field("userId"), "9");
  }
  EXPECT_EQ(requests[0].field("picDesc"), "hi");

  // parts holds the files; the text parameters are read through field(). That is why two pictures
  // sent with userId and picDesc still give a size of 2.
  const auto& twoPictures = requests[0].parts;
  ASSERT_EQ(twoPictures.size(), 2u);
  // Both pictures use the same part name, so they can be told apart only by their order, which
  // must be that of the caller's list.
  EXPECT_EQ(twoPictures[0].name, "myPic");
  EXPECT_EQ(twoPictures[1].name, "myPic");
  EXPECT_EQ(twoPictures[0].data, "PNG-1");
  EXPECT_EQ(twoPictures[1].data, "PNG-2");
  for (const auto& part : twoPictures) {
    EXPECT_EQ(part.contentType, "image/png");
    expectUploadName(part.fileName, "png");
  }

  ASSERT_EQ(requests[1].parts.size(), 1u);
  // The caller's name takes the place of "myPic"; content type and file naming stay the same.
  EXPECT_EQ(requests[1].parts[0].name, "headPic");
  EXPECT_EQ(requests[1].parts[0].contentType, "image/png");
  expectUploadName(requests[1].parts[0].fileName, "png");

  // The picture comes first and the sound second, under a part name of its own. The sound's
  // content type is the bare word "wav", without a "type/" prefix, and is compared exactly so.
  const auto& voice = requests[2].parts;
  ASSERT_EQ(voice.size(), 2u);
  EXPECT_EQ(voice[0].name, "myPic");
  EXPECT_EQ(voice[0].contentType, "image/png");
  EXPECT_EQ(voice[0].data, "PNG-4");
  EXPECT_EQ(voice[1].name, "myPic1");
  EXPECT_EQ(voice[1].contentType, "wav");
  EXPECT_EQ(voice[1].data, "RIFF-5");
  expectUploadName(voice[1].fileName, "wav");
  // One date text for both parts of the voiced upload.
  EXPECT_EQ(voice[0].fileName.substr(0, 19), voice[1].fileName.substr(0, 19));
}

// The status and the content type are checked apart from the body: the first two cases send a body
// that would parse as a success, and must fail nevertheless.
TEST_F(PostDataRequestTest, WrongContentTypeOrStatusEndsInFailed) {
  struct Case {
    const char* what;
    AppServerReply reply;
    platform::HTTPError::Kind kind;
  };
  // The 200 case can fail only on its type. The 500 and 404 cases use the accepted "text/html", so
  // only their status can be the cause, and the expected kind shows which check fired.
  const Case cases[] = {
      {"JSON content type", {200, "application/json", R"({"success":true})"},
       platform::HTTPError::Kind::ContentType},
      {"server error", {500, "text/html", R"({"success":true})"},
       platform::HTTPError::Kind::Status},
      {"not found", {404, "text/html", ""}, platform::HTTPError::Kind::Status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the handler of the previous case. It refers to the loop's current case, which works
    // because the reply is awaited before the iteration ends.
    server.setHandler("paper/queryPCSCount.do", [&](const AppServerRequest&) { return c.reply; });
    Outcome outcome;
    client.postDataRequest("paper/queryPCSCount.do", {{"userId", 1}, {"type", 0}},
                           outcome.success(), outcome.failed());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.successes, 0);
    // An assertion that stops the test, as error has a value only after the failed block has run.
    ASSERT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.error->kind, c.kind);
  }
}

// The content type is matched without its parameters: "text/html; charset=UTF-8" must pass just as
// "text/html" does. The body plays no part here, since this call hands over the bytes unparsed.
TEST_F(PostDataRequestTest, HtmlWithCharsetIsAccepted) {
  server.setHandler("paper/queryPCSCount.do", [](const AppServerRequest&) {
    return AppServerReply{200, "text/html; charset=UTF-8", R"({"success":1})"};
  });
  Outcome outcome;
  client.postDataRequest("paper/queryPCSCount.do", {{"userId", 1}}, outcome.success(),
                         outcome.failed());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(outcome.successes, 1);
}

// Cancels two running posts at once and shows that each ends in exactly one failure, even though
// the server answers both afterwards.
TEST_F(PostDataRequestTest, NoSuccessBlockRunsAfterColseRequst) {
  server.setHandler("order/noEndOrder.do", [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}});
  });
  // Must come before the posts: with replies flowing, either post could finish before the cancel
  // and the test would depend on timing.
  server.holdReplies();
  Outcome first, second;
  client.postDataRequest("order/noEndOrder.do", {{"userId", 1}}, first.success(), first.failed());
  client.postDataRequest("order/noEndOrder.do", {{"userId", 2}}, second.success(),
                         second.failed());
  // Both requests have to be at the server before the cancel, so that it meets running posts and
  // not ones still to be sent.
  ASSERT_TRUE(server.waitForRequests(2, kWait));
  // Cancels what is running without closing the client, as the later post through the same client
  // shows.
  client.colseRequst();
  server.releaseReplies();
  ASSERT_TRUE(pumpUntil([&] { return first.done() && second.done(); }));
  // Give late replies every chance to arrive: a request made after the cancel completes.
  Outcome later;
  client.postDataRequest("order/noEndOrder.do", {{"userId", 3}}, later.success(), later.failed());
  ASSERT_TRUE(pumpUntil([&] { return later.done(); }));
  EXPECT_EQ(later.successes, 1);
  // Walks over pointers, because listing the outcomes themselves would copy them. The counts are
  // read after the later post has completed, so a late success or a second failure would have had
  // time to show.
  for (Outcome* cancelled : {&first, &second}) {
    EXPECT_EQ(cancelled->successes, 0);
    EXPECT_EQ(cancelled->failures, 1);
    EXPECT_EQ(cancelled->error->kind, platform::HTTPError::Kind::Cancelled);
  }
}

// Two posts to the same path differ only in their handles, so a cancel that worked by path, or
// that hit everything, would be noticed on the second one.
TEST_F(PostDataRequestTest, CancelRequestStopsOnlyItsOwnPost) {
  server.setHandler("st/queryFistClassTime.do", [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}});
  });
  server.holdReplies();
  Outcome mine, other;
  PostDataRequest::RequestHandle handle = client.postDataRequest(
      "st/queryFistClassTime.do", {{"userId", 1}}, mine.success(), mine.failed());
  PostDataRequest::RequestHandle otherHandle = client.postDataRequest(
      "st/queryFistClassTime.do", {{"userId", 2}}, other.success(), other.failed());
  // Zero is never the handle of a real post, which leaves it free to mean "no request":
  // cancelRequest(0) below must change nothing.
  EXPECT_NE(handle, 0u);
  EXPECT_NE(handle, otherHandle);
  ASSERT_TRUE(server.waitForRequests(2, kWait));
  client.cancelRequest(handle);
  client.cancelRequest(handle);  // a second cancel of the same post changes nothing
  client.cancelRequest(0);
  server.releaseReplies();
  ASSERT_TRUE(pumpUntil([&] { return mine.done() && other.done(); }));
  EXPECT_EQ(mine.successes, 0);
  // Exactly one failure although the handle was cancelled twice.
  EXPECT_EQ(mine.failures, 1);
  EXPECT_EQ(mine.error->kind, platform::HTTPError::Kind::Cancelled);
  EXPECT_EQ(other.successes, 1);
  EXPECT_EQ(other.failures, 0);
  // A finished post's handle cancels nothing that comes later.
  Outcome later;
  client.postDataRequest("st/queryFistClassTime.do", {{"userId", 3}}, later.success(),
                         later.failed());
  // Sent while the later post is pending: if a finished post's handle were given out again, this
  // would cancel the new post.
  client.cancelRequest(otherHandle);
  ASSERT_TRUE(pumpUntil([&] { return later.done(); }));
  EXPECT_EQ(later.successes, 1);
}

// Follows a deferred post through its three possible ends: sent on its turn, cancelled before it,
// and discarded together with the loop's queue.
TEST_F(PostDataRequestTest, NextTurnPostsWaitForTheLoopAndAreCancelledAsRunningOnes) {
  server.setHandler("message/queryCount.do", [](const AppServerRequest&) {
    return AppServerReply::json({{"success", true}, {"rows", {{"sumCount", 2}}}});
  });
  Outcome sent;
  // The parameters come from a function instead of a value, so they can be built when the turn
  // comes and not when the post is asked for.
  client.postDataRequestNextTurn(
      "message/queryCount.do",
      [] {
        return nlohmann::json{{"userId", 1}};
      },
      sent.success(), sent.failed());
  // The post counts as soon as it is asked for, before the loop has run, so that cancelling
  // everything can find it.
  EXPECT_EQ(client.requestCount(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return sent.done(); }));
  EXPECT_EQ(sent.successes, 1);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].signatureValid, std::optional<bool>(true));
  EXPECT_EQ(server.requests()[0].field("userId"), "1");

  // Cancelled before its turn: it fails as a running post does and never reaches the server.
  Outcome dropped;
  // Two flags for what must not happen: read is set if the reply block runs, made if the
  // parameters are ever built.
  bool read = false;
  bool made = false;
  client.postDataRequestForReplyNextTurn(
      "message/queryCount.do",
      [&] {
        made = true;
        return nlohmann::json{{"userId", 2}};
      },
      [&](const PostDataReply&) { read = true; }, dropped.failed());
  // The count falls to zero at once, while the failed block may still need the loop, hence the
  // pump after it.
  client.colseRequst();
  EXPECT_EQ(client.requestCount(), 0u);
  ASSERT_TRUE(pumpUntil([&] { return dropped.done(); }));
  EXPECT_EQ(dropped.failures, 1);
  EXPECT_EQ(dropped.error->kind, platform::HTTPError::Kind::Cancelled);
  Outcome later;
  client.postDataRequest("message/queryCount.do", {{"userId", 3}}, later.success(),
                         later.failed());
  ASSERT_TRUE(pumpUntil([&] { return later.done(); }));
  EXPECT_FALSE(read);
  EXPECT_FALSE(made);
  // Two requests in total, the first one and the later one. The dropped post would have been a
  // third, with userId 2.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].field("userId"), "3");

  // A turn dropped with the loop's queue leaves nothing waiting.
  client.postDataRequestNextTurn("message/queryCount.do",
                                 [] {
                                   return nlohmann::json{{"userId", 4}};
                                 },
                                 {}, {});
  // The turn is thrown away without being run, so the count must fall without the help of either
  // block or of the turn itself.
  platform::RunLoop::main().resetForTest();
  EXPECT_EQ(client.requestCount(), 0u);
}

// Status and content type are good in every case here, so the body alone decides between the reply
// block and UnreadableReply.
TEST_F(PostDataRequestTest, ReplyThatIsNoEnvelopeEndsInFailed) {
  struct Case {
    const char* what;
    const char* body;
    bool readable;
  };
  // The list case contains a valid envelope, but the outermost value has to be the object itself.
  // An empty body is unreadable too, not a reply with default values.
  const Case cases[] = {
      {"an error page", "<html><body>Internal error</body></html>", false},
      {"a JSON list", R"([{"success":true}])", false},
      {"cut short", R"({"success":true,"rows":{)", false},
      {"empty body", "", false},
      {"an envelope", R"({"success":true,"rows":{"userId":1024}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.setHandler("user/loginforChina.do", [&](const AppServerRequest&) {
      return AppServerReply{200, "text/html", c.body};
    });
    // At once and on the next turn: both read the reply alike.
    for (bool nextTurn : {false, true}) {
      SCOPED_TRACE(nextTurn ? "next turn" : "at once");
      // Fresh for each round, so that a result of the first way of posting cannot end the wait of
      // the second.
      std::optional<PostDataReply> reply;
      std::optional<platform::HTTPError> error;
      const nlohmann::json parameter = {{"mobile", "13912345678"}, {"passWord", "secret12"}};
      auto read = [&](const PostDataReply& r) { reply = r; };
      auto failed = [&](const platform::HTTPError& e) { error = e; };
      if (nextTurn) {
        client.postDataRequestForReplyNextTurn(
            "user/loginforChina.do", [&] { return parameter; }, read, failed);
      } else {
        client.postDataRequestForReply("user/loginforChina.do", parameter, read, failed);
      }
      // Waits for either block, so an unexpected ending fails the checks below instead of using up
      // the whole wait.
      ASSERT_TRUE(pumpUntil([&] { return reply.has_value() || error.has_value(); }));
      EXPECT_EQ(reply.has_value(), c.readable);
      if (!c.readable) {
        EXPECT_EQ(error->kind, platform::HTTPError::Kind::UnreadableReply);
      }
    }
  }
}

TEST_F(PostDataRequestTest, PathOutsideTheServerBaseEndsInFailed) {
  // Replaces the URL set in SetUp while the client already exists; TearDown clears it. The base
  // ends in a slash because the request paths start without one. The port is the running server's,
  // so the failure is an HTTP answer and not a refused connection.
  platform::Settings::set(PostDataRequest::kBaseURLSetting,
                          "http://127.0.0.1:" + std::to_string(server.port()) + "/nowhere/");
  Outcome outcome;
  client.postDataRequest("user/loginforChina.do", {{"mobile", "13900000000"}}, outcome.success(),
                         outcome.failed());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  ASSERT_EQ(outcome.failures, 1);
  EXPECT_EQ(outcome.error->kind, platform::HTTPError::Kind::Status);  // the server's 404
}

}  // namespace
