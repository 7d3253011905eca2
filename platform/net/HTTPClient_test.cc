#include "platform/net/HTTPClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "testing/appserver/ServerThread.h"

namespace {

constexpr auto kWait = std::chrono::seconds(20);

// A loopback HTTP server whose replies a test scripts; it can hold replies until released.
class ScriptedServer {
 public:
  ScriptedServer() {
    server_.Post("/form", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body, "text/html");
    });
    server_.Get("/voice/caption.wav", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("RIFF....WAVE", "audio/wav");
    });
    server_.Get("/attachment", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", R"(attachment; filename="../../escape.wav")");
      response.set_content("RIFF", "audio/wav");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("gone", "text/html");
    });
    server_.Post("/held", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock<std::mutex> hold(lock_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait(hold, [&] { return released_; });
      response.set_content("late", "text/html");
    });
    thread_ = std::make_unique<testbed::ServerThread>(server_);
    port_ = thread_->port();
  }
  ~ScriptedServer() {
    release();
    thread_.reset();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  bool waitForHeld(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kWait, [&] { return arrived_ >= count; });
  }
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

class HTTPClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("http-client-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    platform::RunLoop::main().resetForTest();
    std::filesystem::remove_all(folder);
  }
  bool pumpUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main().runUntil(predicate, kWait);
  }

  platform::test::ScopedTemporaryHome home;  // downloads go through its tmp folder
  ScriptedServer server;
  std::filesystem::path folder;
};

TEST_F(HTTPClientTest, FormBodyIsEscapedInOrderAndCompletesOnTheMainThread) {
  platform::HTTPClient client;
  std::optional<std::string> body;
  bool onMainThread = false;
  client.POST(server.url("/form"), {{"b", "x y&z"}, {"a", "中"}},
              [&](const std::string& bytes) {
                onMainThread = platform::RunLoop::isMainThread();
                body = bytes;
              },
              nullptr);
  EXPECT_EQ(client.operationCount(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return body.has_value(); }));
  EXPECT_EQ(*body, "b=x%20y%26z&a=%E4%B8%AD");
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(client.operationCount(), 0u);
}

TEST_F(HTTPClientTest, ContentTypeIsCheckedOnlyWhenASetIsGiven) {
  platform::HTTPClient client;
  std::optional<platform::HTTPError> error;
  bool succeeded = false;
  client.download(
      server.url("/voice/caption.wav"), [&](const std::string& name) { return folder / name; },
      [&](const std::filesystem::path&) { succeeded = true; }, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return succeeded; }));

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
  EXPECT_FALSE(askedForDestination);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(std::filesystem::is_empty(platform::Folders::temporary()));
}

TEST_F(HTTPClientTest, RefusedConnectionIsATransportFailure) {
  // A port the kernel just handed out and nobody listens on.
  int closedPort = 0;
  {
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
  ASSERT_TRUE(server.waitForHeld(3));
  client.cancelAllOperations();
  EXPECT_EQ(client.operationCount(), 0u);
  server.release();
  ASSERT_TRUE(pumpUntil([&] { return cancelled == 3; }));
  // A request after the cancel completes, so late replies of the others had their chance.
  bool after = false;
  client.POST(server.url("/form"), {}, [&](const std::string&) { after = true; }, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return after; }));
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(cancelled, 3);
}

TEST_F(HTTPClientTest, ReplyArrivedButNotDeliveredIsCancelledToo) {
  // Completions wait in this queue instead of the main loop, so the test decides when they run.
  std::mutex lock;
  std::condition_variable delivered;
  std::vector<std::function<void()>> blocks;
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
    ASSERT_TRUE(delivered.wait_for(hold, kWait, [&] { return blocks.size() == 1; }));
  }
  client.cancelAllOperations();
  std::vector<std::function<void()>> pending;
  {
    std::lock_guard<std::mutex> hold(lock);
    pending.swap(blocks);
  }
  for (auto& block : pending) block();
  EXPECT_EQ(successes, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, platform::HTTPError::Kind::Cancelled);
}

TEST_F(HTTPClientTest, DestroyedClientCallsNoBlock) {
  int calls = 0;
  {
    platform::HTTPClient client;
    client.POST(server.url("/held"), {}, [&](const std::string&) { ++calls; },
                [&](const platform::HTTPError&) { ++calls; });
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
    std::thread::id* diedOn;
    ~Probe() { *diedOn = std::this_thread::get_id(); }
  };
  std::thread::id diedOn;
  {
    platform::HTTPClient client;
    auto probe = std::shared_ptr<Probe>(new Probe{&diedOn});
    client.POST(
        server.url("/held"), {}, [probe](const std::string&) {},
        [probe](const platform::HTTPError&) {});
    probe.reset();
    ASSERT_TRUE(server.waitForHeld(1));
  }
  EXPECT_EQ(diedOn, std::this_thread::get_id());
}

}  // namespace
