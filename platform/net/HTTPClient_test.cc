/*
 * Drives platform::HTTPClient over real loopback sockets and checks what its callers observe:
 * bodies, errors, files, counts and the thread the blocks run on. A typical test starts a request,
 * which the client performs on its network thread, then pumps the main run loop until a block has
 * stored the outcome in a local variable. Since pumping happens on the test's own thread, those
 * locals need no lock. The fixture gives every test a scripted server that can withhold a reply,
 * which fixes whether a cancel or a destruction comes before or after the answer. A second server,
 * written on raw sockets, closes kept connections in a way the scripted one does not.
 */
#include "platform/net/HTTPClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/NetworkActivityIndicatorManager.h"
#include "platform/uikit/UIApplication.h"
#include "testing/appserver/ServerThread.h"

namespace {

// Upper limit for every bounded wait here, on the servers as well as on the run loop. It has to
// stay well above the client time-outs a test sets (at most 2 s in SilentServerTimesOut), or the
// wait would give up before the client reports.
constexpr auto kHTTPClientWait = std::chrono::seconds(20);

// A loopback HTTP server whose replies a test scripts; it can hold replies until released.
class ScriptedServer {
 public:
  // Handlers are registered before the server thread starts, so no request can meet a half-built
  // table. Each handler's reply is fixed or derived from the request, except /held, which depends
  // on the shared state under lock_.
  ScriptedServer() {
    server_.Post("/form", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body, "text/html");
    });
    server_.Get("/voice/caption.wav", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("RIFF....WAVE", "audio/wav");
    });
    server_.Get("/attachment", [](const httplib::Request&, httplib::Response& response) {
      // The name climbs two folders up. The client must reduce it to "escape.wav" before passing
      // it to the destination block.
      response.set_header("Content-Disposition", R"(attachment; filename="../../escape.wav")");
      response.set_content("RIFF", "audio/wav");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("gone", "text/html");
    });
    // The request as the server saw it: method, media type, body.
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
      std::string type = request.get_header_value("Content-Type");
      // Drops parameters such as the multipart boundary, which differs between requests. Without a
      // ";" find returns npos and substr keeps the whole type; a missing header gives an empty
      // type.
      type = type.substr(0, type.find(';'));
      std::string body = request.body;
      // Multipart parts are listed as name=content, with ":" and the file name only for file
      // parts. The container is ordered by name, so the output follows the names and not the order
      // on the wire.
      for (const auto& [name, file] : request.files) {
        body +=
            name + "=" + file.content + (file.filename.empty() ? "" : ":" + file.filename) + ";";
      }
      response.set_content(request.method + " " + type + " " + body, "text/html");
    };
    server_.Post("/echo", echo);
    server_.Get("/echo", echo);
    server_.Post("/held", [this](const httplib::Request&, httplib::Response& response) {
      // Parks the handler until release(). The count is raised under the lock before waiting, so
      // waitForHeld sees a request only once the server really has it. The wait gives the mutex
      // up, which lets several held requests be parked together.
      std::unique_lock<std::mutex> hold(lock_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait(hold, [&] { return released_; });
      response.set_content("late", "text/html");
    });
    thread_ = std::make_unique<testbed::ServerThread>(server_);
    port_ = thread_->port();
  }
  // Parked handlers wait without a time limit, so they are let go first; otherwise tearing down
  // the server thread could wait on them.
  ~ScriptedServer() {
    release();
    thread_.reset();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits until `count` requests have reached /held since the server was built; false after the
  // time limit. The number is cumulative and does not fall when a handler returns.
  bool waitForHeld(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kHTTPClientWait, [&] { return arrived_ >= count; });
  }
  // Opens /held for good: nothing sets the flag back, so later requests to it are answered at
  // once.
  void release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;       // Guarded by lock_.
  bool released_ = false;  // Guarded by lock_.
  std::unique_ptr<testbed::ServerThread> thread_;
};

// A keep-alive server that answers one request per connection: a second request on the same
// connection is read and the connection closed unanswered, as a server does whose idle time-out
// ends a kept connection just as the client reuses it.
class OneRequestPerConnectionServer {
 public:
  // Port 0 from the zeroed address lets the kernel choose a free port, which getsockname then
  // reads back. Listening starts before the thread does, so a client may connect before the first
  // accept; it waits in the backlog.
  OneRequestPerConnectionServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneRequestPerConnectionServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends the waiting accept
    // The descriptor is closed only after the join, so its number cannot be reused while serve may
    // still pass it to accept. The shutdown does not end a recv on an accepted connection, so a
    // client holding one has to be destroyed before this server.
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/form"; }
  int connections() const { return connections_.load(); }
  int requests() const { return requests_.load(); }

 private:
  // Serves one connection at a time until accept fails. On each, request 0 is answered and request
  // 1 is read, counted and dropped with the connection. A client that closes first ends the inner
  // loop through readRequest.
  void serve() {
    for (;;) {
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      ++connections_;
      for (int request = 0; readRequest(connection); ++request) {
        // Counted before the reply is sent, so a test that has received the reply already sees the
        // final number.
        ++requests_;
        if (request > 0) break;  // closed unanswered
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the test process.
        if (::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
      }
      ::close(connection);
    }
  }
  // Reads one request's head and body; false when the connection ended first.
  static bool readRequest(int connection) {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t bodyLength = 0;
    for (;;) {
      // Searches for the blank line only until it is found, then reads the body length once. A
      // head without Content-Length leaves the length at 0.
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        const size_t field = data.find("Content-Length: ");
        if (field != std::string::npos && field < headEnd) {
          // Skips the 16 characters of "Content-Length: "; stoul stops at the carriage return. For
          // the body "n=0" the length is 3.
          bodyLength = std::stoul(data.substr(field + 16));
        }
      }
      // The request is complete once head, the 4 bytes of the blank line and body are buffered.
      // The test comes before recv because a further read could block while the client waits for
      // its reply.
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength) return true;
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      data.append(buffer, static_cast<size_t>(got));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  // Atomic because the server thread writes the counters while the test thread reads them.
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class HTTPClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel test processes apart. Anything left under the same
    // name is removed first, since a test may assert that the folder is empty.
    folder = std::filesystem::temp_directory_path() /
             ("http-client-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // The main run loop is shared by all tests in the process, so it is reset between them. The
    // test's own client is already gone here, being a local of the test body.
    platform::RunLoop::main().resetForTest();
    std::filesystem::remove_all(folder);
  }
  // Runs delivered blocks on the calling thread until the predicate holds; false when the time
  // limit passes first. A request started with an empty failure block therefore shows its failure
  // as a time-out here.
  bool pumpUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main().runUntil(predicate, kHTTPClientWait);
  }

  platform::test::ScopedTemporaryHome home;  // downloads go through its tmp folder
  ScriptedServer server;
  std::filesystem::path folder;
};

TEST_F(HTTPClientTest, FormBodyIsEscapedInOrderAndCompletesOnTheMainThread) {
  platform::HTTPClient client;
  std::optional<std::string> body;
  bool onMainThread = false;
  // "b" precedes "a" to show that fields keep the caller's order and are not sorted. The space
  // becomes %20, "&" becomes %26, and the three UTF-8 bytes of the Chinese character become
  // %E4%B8%AD.
  client.POST(server.url("/form"), {{"b", "x y&z"}, {"a", "中"}},
              [&](const std::string& bytes) {
                onMainThread = platform::RunLoop::isMainThread();
                body = bytes;
              },
              nullptr);
  // Still 1 even if the reply is already in, because the completion cannot run until this thread
  // pumps the loop.
  EXPECT_EQ(client.operationCount(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return body.has_value(); }));
  EXPECT_EQ(*body, "b=x%20y%26z&a=%E4%B8%AD");
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(client.operationCount(), 0u);
}

// Handles and connections are reused: each request still goes out as its own kind, with nothing
// of the one before.
TEST_F(HTTPClientTest, RequestsOfEveryKindInTurnOnOneClient) {
  platform::HTTPClient client;
  const auto multipart = [](platform::MultipartFormData& form) {
    form.appendPartWithFileData("PNG", "myPic", "a.png", "image/png");
  };
  struct Case {
    const char* what;
    std::function<void(const std::function<void(std::string)>& done)> send;
    std::string seen;
  };
  // Expected texts follow the /echo format "method type body". The download sends neither type nor
  // body, which leaves "GET" and two spaces; the last form has no fields, so its text ends after
  // the space.
  const Case cases[] = {
      {"form",
       [&](auto done) {
         client.POST(server.url("/echo"), {{"a", "1"}}, done, nullptr);
       },
       "POST application/x-www-form-urlencoded a=1"},
      {"multipart",
       [&](auto done) {
         client.POST(server.url("/echo"), {{"f", "v"}}, multipart, done, nullptr);
       },
       "POST multipart/form-data f=v;myPic=PNG:a.png;"},
      {"download",
       [&](auto done) {
         client.download(
             server.url("/echo"), [&](const std::string&) { return folder / "echo"; },
             [done](const std::filesystem::path& at) {
               std::ifstream in(at, std::ios::binary);
               done(std::string((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>()));
             },
             nullptr);
       },
       "GET  "},
      {"form again", [&](auto done) { client.POST(server.url("/echo"), {}, done, nullptr); },
       "POST application/x-www-form-urlencoded "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> seen;
    c.send([&](std::string text) { seen = std::move(text); });
    ASSERT_TRUE(pumpUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, c.seen);
  }
}

TEST_F(HTTPClientTest, AKeptConnectionTheServerClosedIsReplacedNotHung) {
  OneRequestPerConnectionServer closing;
  platform::HTTPClient client;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::optional<std::string> body;
    std::optional<platform::HTTPError> error;
    client.POST(
        closing.url(), {{"n", std::to_string(i)}}, [&](const std::string& bytes) { body = bytes; },
        [&](const platform::HTTPError& e) { error = e; });
    ASSERT_TRUE(pumpUntil([&] { return body.has_value() || error.has_value(); }));
    EXPECT_EQ(body, "ok");
  }
  // The second and third went out on the kept connection first, then again on a new one.
  EXPECT_EQ(closing.connections(), 3);
  // Request 0 is answered on connection 1. Request 1 is read there and dropped, then answered on
  // connection 2; request 2 is dropped there and answered on connection 3. That makes 2 + 2 + 1 =
  // 5 requests.
  EXPECT_EQ(closing.requests(), 5);
}

TEST_F(HTTPClientTest, ContentTypeIsCheckedOnlyWhenASetIsGiven) {
  platform::HTTPClient client;
  std::optional<platform::HTTPError> error;
  bool succeeded = false;
  client.download(
      server.url("/voice/caption.wav"), [&](const std::string& name) { return folder / name; },
      [&](const std::filesystem::path&) { succeeded = true; }, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return succeeded; }));

  // The same audio/wav reply that was just accepted must now fail, so the set alone makes the
  // difference.
  client.setAcceptableContentTypes({"text/html"});
  client.download(
      server.url("/voice/caption.wav"), [&](const std::string& name) { return folder / name; },
      nullptr, [&](const platform::HTTPError& e) { error = e; });
  ASSERT_TRUE(pumpUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error->kind, platform::HTTPError::Kind::ContentType);
}

TEST_F(HTTPClientTest, DownloadLandsUnderASafeSuggestedName) {
  platform::HTTPClient client;
  struct Case {
    const char* what;
    std::string path;
    std::string suggested;
    std::string content;
  };
  // The first name comes from the last segment of the URL path, the second from
  // Content-Disposition with its folders stripped.
  const Case cases[] = {
      {"name from the URL", "/voice/caption.wav", "caption.wav", "RIFF....WAVE"},
      {"hostile name from the header", "/attachment", "escape.wav", "RIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> suggested;
    std::optional<std::filesystem::path> location;
    client.download(
        server.url(c.path),
        [&](const std::string& name) {
          suggested = name;
          return folder / name;
        },
        [&](const std::filesystem::path& at) { location = at; }, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return location.has_value(); }));
    EXPECT_EQ(*suggested, c.suggested);
    EXPECT_EQ(*location, folder / c.suggested);
    std::ifstream in(*location, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, c.content);
  }
}

TEST_F(HTTPClientTest, FailedDownloadLeavesNoFile) {
  platform::HTTPClient client;
  std::optional<platform::HTTPError> error;
  bool askedForDestination = false;
  client.download(
      server.url("/missing"),
      [&](const std::string& name) {
        askedForDestination = true;
        return folder / name;
      },
      nullptr, [&](const platform::HTTPError& e) { error = e; });
  ASSERT_TRUE(pumpUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error->kind, platform::HTTPError::Kind::Status);
  EXPECT_EQ(error->code, 404);
  // The status is judged before a destination is requested, so an error page can never replace a
  // file the caller already has.
  EXPECT_FALSE(askedForDestination);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // Downloads pass through the temporary folder, so it must be empty too: no partial file may
  // remain by the time the failure block runs.
  EXPECT_TRUE(std::filesystem::is_empty(platform::Folders::temporary()));
}

TEST_F(HTTPClientTest, RefusedConnectionIsATransportFailure) {
  // A port the kernel just handed out and nobody listens on.
  int closedPort = 0;
  {
    // The probe is bound but never listens, and is closed before use, so a connect to its port is
    // refused.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closedPort = ntohs(address.sin_port);
    ::close(probe);
  }
  platform::HTTPClient client;
  std::optional<platform::HTTPError> error;
  client.POST("http://127.0.0.1:" + std::to_string(closedPort) + "/form", {}, nullptr,
              [&](const platform::HTTPError& e) { error = e; });
  ASSERT_TRUE(pumpUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error->kind, platform::HTTPError::Kind::Transport);
}

TEST_F(HTTPClientTest, SilentServerTimesOut) {
  platform::HTTPClient::Timeouts timeouts;
  // /held accepts the request and stays silent, so no byte moves and the 1 s idle limit should
  // act, with the 2 s total behind it. The test checks only the kind, not which limit fired.
  timeouts.idle = std::chrono::seconds(1);
  timeouts.total = std::chrono::seconds(2);
  platform::HTTPClient client(timeouts);
  std::optional<platform::HTTPError> error;
  client.POST(server.url("/held"), {}, nullptr, [&](const platform::HTTPError& e) { error = e; });
  ASSERT_TRUE(pumpUntil([&] { return error.has_value(); }));
  EXPECT_EQ(error->kind, platform::HTTPError::Kind::Transport);
}

TEST_F(HTTPClientTest, CancelAllReportsCancelledOnceAndDropsLateReplies) {
  platform::HTTPClient client;
  int successes = 0;
  int cancelled = 0;
  for (int i = 0; i < 3; ++i) {
    client.POST(server.url("/held"), {}, [&](const std::string&) { ++successes; },
                [&](const platform::HTTPError& e) {
                  if (e.kind == platform::HTTPError::Kind::Cancelled) ++cancelled;
                });
  }
  // All three requests must be inside the server before the cancel; otherwise one might be
  // cancelled before it was sent and produce no late reply.
  ASSERT_TRUE(server.waitForHeld(3));
  client.cancelAllOperations();
  // The count drops within the cancel call itself, before the loop is pumped.
  EXPECT_EQ(client.operationCount(), 0u);
  server.release();
  ASSERT_TRUE(pumpUntil([&] { return cancelled == 3; }));
  // A request after the cancel completes, so late replies of the others had their chance.
  bool after = false;
  client.POST(server.url("/form"), {}, [&](const std::string&) { after = true; }, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return after; }));
  EXPECT_EQ(successes, 0);
  // Checked again after the extra pumping, so a second report from the same request would show up
  // as 4 or more.
  EXPECT_EQ(cancelled, 3);
}

TEST_F(HTTPClientTest, ReplyArrivedButNotDeliveredIsCancelledToo) {
  // Completions wait in this queue instead of the main loop, so the test decides when they run.
  std::mutex lock;
  std::condition_variable delivered;
  std::vector<std::function<void()>> blocks;
  // The delivery function may be called on the network thread, hence the lock. The queue and its
  // lock are declared before the client, so they outlive it.
  platform::HTTPClient client(platform::HTTPClient::Timeouts(), [&](std::function<void()> block) {
    std::lock_guard<std::mutex> hold(lock);
    blocks.push_back(std::move(block));
    delivered.notify_all();
  });
  int successes = 0;
  std::vector<platform::HTTPError> errors;
  client.POST(server.url("/form"), {{"a", "1"}}, [&](const std::string&) { ++successes; },
              [&](const platform::HTTPError& e) { errors.push_back(e); });
  {
    std::unique_lock<std::mutex> hold(lock);
    // One queued block means the reply has arrived while its completion has not run, which is the
    // moment the cancel has to hit.
    ASSERT_TRUE(delivered.wait_for(hold, kHTTPClientWait, [&] { return blocks.size() == 1; }));
  }
  client.cancelAllOperations();
  std::vector<std::function<void()>> pending;
  {
    std::lock_guard<std::mutex> hold(lock);
    // The blocks are moved out and run without the lock: one that led to another delivery would
    // otherwise lock the same non-recursive mutex twice.
    pending.swap(blocks);
  }
  for (auto& block : pending) block();
  EXPECT_EQ(successes, 0);
  // However many blocks were queued, the request reports exactly once.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, platform::HTTPError::Kind::Cancelled);
}

TEST_F(HTTPClientTest, TheNetworkIndicatorShowsWhileRequestsRun) {
  auto& indicator = platform::NetworkActivityIndicatorManager::sharedManager();
  const std::shared_ptr<UIApplication> application = UIApplication::sharedApplication();
  auto shown = [&] { return application->networkActivityIndicatorVisible; };
  application->networkActivityIndicatorVisible = false;
  indicator.setEnabled(true);
  {
    platform::HTTPClient client;
    bool answered = false;
    client.POST(
        server.url("/form"), {}, [&](const std::string&) { answered = true; }, nullptr);
    // Visible as soon as POST returns, without pumping the loop.
    EXPECT_TRUE(shown());
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    EXPECT_FALSE(shown()) << "answered";

    client.POST(server.url("/held"), {}, nullptr, nullptr);
    client.POST(server.url("/held"), {}, nullptr, nullptr);
    ASSERT_TRUE(server.waitForHeld(2));
    EXPECT_TRUE(shown());
    client.cancelAllOperations();
    // Hidden within the cancel call, again without pumping, and only after both held requests are
    // given up.
    EXPECT_FALSE(shown()) << "cancelled";

    // Left running on purpose, so that the client's destructor has to give its activity back.
    client.POST(server.url("/held"), {}, nullptr, nullptr);
    EXPECT_TRUE(shown());
  }
  EXPECT_FALSE(shown()) << "dropped with its client";
  EXPECT_EQ(indicator.activityCount(), 0);

  indicator.setEnabled(false);
  {
    platform::HTTPClient client;
    client.POST(server.url("/form"), {}, nullptr, nullptr);
    EXPECT_FALSE(shown()) << "disabled: counted, not shown";
    // The loop is not pumped after the POST, so the request still counts as running.
    EXPECT_EQ(indicator.activityCount(), 1);
  }
  server.release();
}

TEST_F(HTTPClientTest, DestroyedClientCallsNoBlock) {
  int calls = 0;
  {
    platform::HTTPClient client;
    client.POST(server.url("/held"), {}, [&](const std::string&) { ++calls; },
                [&](const platform::HTTPError&) { ++calls; });
    // Makes sure the request is in flight when the client is destroyed at the end of this scope;
    // the reply is released only afterwards.
    ASSERT_TRUE(server.waitForHeld(1));
  }
  server.release();
  // The network thread is joined, so whatever it delivered is already queued.
  while (platform::RunLoop::main().runOnce()) {
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(HTTPClientTest, DestroyedClientReleasesBlocksOnItsOwnThread) {
  // What a block captures (a screen, say) is main-thread state: it must not die on the network
  // thread.
  struct Probe {
    // Points at a variable outside the probe, which stays readable after the probe has died. Its
    // initial value names no thread, so a probe that was never destroyed fails the test too.
    std::thread::id* diedOn;
    ~Probe() { *diedOn = std::this_thread::get_id(); }
  };
  std::thread::id diedOn;
  {
    platform::HTTPClient client;
    // Built in place with new: a temporary probe would run its destructor here and record this
    // thread too early, hiding a wrong release later.
    auto probe = std::shared_ptr<Probe>(new Probe{&diedOn});
    client.POST(
        server.url("/held"), {}, [probe](const std::string&) {},
        [probe](const platform::HTTPError&) {});
    // From here only the two blocks keep the probe alive, so the thread on which the client drops
    // them is the one recorded.
    probe.reset();
    ASSERT_TRUE(server.waitForHeld(1));
  }
  EXPECT_EQ(diedOn, std::this_thread::get_id());
}

}  // namespace
