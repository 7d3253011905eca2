#include "tcp/ectcp/source/TcpTransport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Settings.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/WakeupPipes.h"
#include "testing/connector/LoopbackConnector.h"

namespace {

using testbed::LoopbackConnector;
using namespace std::chrono_literals;

constexpr auto kGuard = 30s;  // a failure guard, never what makes a test pass

// Whether `done` came to hold within kGuard, looked at every millisecond (for states of the
// receive thread that no callback tells of).
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}
constexpr const char* kHost = "127.0.0.1";

struct ErrorEvent {
  int code;
  std::string host;
  int port;
};

// Keeps every callback of the transport, in order, from whichever thread made it.
class Recorder {
 public:
  TcpTransportCallbacks callbacks() {
    TcpTransportCallbacks c;
    c.on_connect_err = [this](int code, const char* host, int port, int reserved) {
      EXPECT_EQ(reserved, 0);
      record([&] { errors.push_back({code, host ? host : "(none)", port}); });
    };
    c.on_message = [this](const uint8_t* frame, int length, const char* host, int port) {
      EXPECT_STREQ(host, hostSeen.c_str());
      (void)port;
      record([&] { frames.emplace_back(reinterpret_cast<const char*>(frame), length); });
    };
    c.on_log = [this](const char*, int, int, const char* format, va_list args) {
      char line[8192];
      std::vsnprintf(line, sizeof line, format, args);
      int socket = 0, count = 0;
      const bool isRead =
          std::sscanf(line, "_tcp_tl_recv,m_socket=%d,rev=%d", &socket, &count) == 2;
      record([&] {
        traces.emplace_back(line);
        if (isRead) bytesRead += count;
      });
    };
    c.on_keep_alive_relogin = [this](int reserved) {
      EXPECT_EQ(reserved, 0);
      record([&] { ++relogins; });
    };
    c.on_connect_ok = [this](const char* host, int port, const char* localIp) {
      record([&] {
        connects.push_back(std::string(host) + ":" + std::to_string(port) + " from " + localIp);
      });
    };
    return c;
  }

  template <typename Predicate>
  bool waitFor(Predicate predicate) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kGuard, predicate);
  }
  template <typename Read>
  auto read(Read reader) {
    std::lock_guard<std::mutex> hold(lock);
    return reader();
  }
  bool traced(const std::string& text) {
    return read([&] { return tracedLocked(text); });
  }
  // For what another thread traces after the event a test waited for.
  bool waitForTrace(const std::string& text) {
    return waitFor([&] { return tracedLocked(text); });
  }
  std::string hostSeen = kHost;
  std::mutex lock;
  std::condition_variable changed;
  // Guarded by lock.
  std::vector<ErrorEvent> errors;
  std::vector<std::string> frames;
  std::vector<std::string> traces;
  std::vector<std::string> connects;
  int relogins = 0;
  int bytesRead = 0;  // by the receive thread, from its per-read trace (dumps on)

 private:
  bool tracedLocked(const std::string& text) const {
    for (const std::string& line : traces)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  template <typename Change>
  void record(Change change) {
    {
      std::lock_guard<std::mutex> hold(lock);
      change();
    }
    changed.notify_all();
  }
};

// Collects the bodies the connector receives.
class BodyLog {
 public:
  void attach(LoopbackConnector& connector) {
    connector.setFrameHandler([this](LoopbackConnector::ConnectionId, const std::string& body) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        bodies_.push_back(body);
      }
      changed_.notify_all();
    });
  }
  bool waitForCount(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kGuard, [&] { return bodies_.size() >= count; });
  }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> hold(lock_);
    return bodies_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> bodies_;  // Guarded by lock_.
};

std::string patterned(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('A' + i * 7 % 53);
  return body;
}

int sendFrame(TcpTransport& transport, const std::string& body, int port, int mode,
              const char* host = kHost) {
  const std::string frame = LoopbackConnector::frame(body);
  return transport.transport_send_message(reinterpret_cast<const uint8_t*>(frame.data()),
                                          static_cast<int>(frame.size()), host, port, mode);
}

class TcpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bodies_.attach(connector_);
    ASSERT_EQ(transport_.init_transport(recorder_.callbacks()), 0);
  }
  void TearDown() override { transport_.stop_transport(); }

  // Connects with a login frame; returns the connector's id of the new connection.
  LoopbackConnector::ConnectionId login(const std::string& body = "login") {
    EXPECT_EQ(sendFrame(transport_, body, connector_.port(), -2), 0);
    return connector_.waitForConnection(++logins_, kGuard);
  }
  // The same with the errors reported so far forgotten.
  LoopbackConnector::ConnectionId loginAgain() {
    recorder_.read([&] {
      recorder_.errors.clear();
      return 0;
    });
    return login();
  }
  // Logs in with "pwd" (70 77 64) and gets its answer "tok" (74 6f 6b), then sends "abc"
  // (61 62 63) and receives "xyz" (78 79 7a).
  void exchangeAfterLogin() {
    const auto id = login("pwd");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(connector_.sendFrame(id, "tok"));
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.frames.size() == 1; }));
    ASSERT_EQ(sendFrame(transport_, "abc", connector_.port(), -1), 0);
    ASSERT_TRUE(connector_.sendFrame(id, "xyz"));
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.frames.size() == 2; }));
    ASSERT_TRUE(bodies_.waitForCount(2));
  }
  std::vector<ErrorEvent> errors() {
    return recorder_.read([&] { return recorder_.errors; });
  }
  std::vector<std::string> frames() {
    return recorder_.read([&] { return recorder_.frames; });
  }

  // Each is destroyed, and its threads stopped, before what those threads report into.
  BodyLog bodies_;
  Recorder recorder_;
  LoopbackConnector connector_;
  TcpTransport transport_;
  int logins_ = 0;
};

TEST_F(TcpTransportTest, LoginConnectsAndReportsBothAddresses) {
  ASSERT_NE(login("hello"), 0);
  ASSERT_TRUE(bodies_.waitForCount(1));
  EXPECT_EQ(bodies_.bodies()[0], "hello");
  const std::string expected =
      std::string(kHost) + ":" + std::to_string(connector_.port()) + " from 127.0.0.1";
  EXPECT_EQ(recorder_.read([&] { return recorder_.connects; }), std::vector<std::string>{expected});
  EXPECT_TRUE(errors().empty());
}

TEST_F(TcpTransportTest, ExchangesFramesAroundTheVarintEdgesAndTheLimit) {
  const auto id = login();
  ASSERT_NE(id, 0);
  ASSERT_TRUE(bodies_.waitForCount(1));
  const size_t sizes[] = {1, 127, 128, 16383, 16384, static_cast<size_t>(kMaxFrameBody)};
  size_t count = 1;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string body = patterned(size);
    ASSERT_EQ(sendFrame(transport_, body, connector_.port(), -1), 0);
    ASSERT_TRUE(bodies_.waitForCount(++count));
    EXPECT_TRUE(bodies_.bodies().back() == body);

    ASSERT_TRUE(connector_.sendFrame(id, body));
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.frames.size() == count - 1; }));
    EXPECT_TRUE(frames().back() == LoopbackConnector::frame(body));
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(TcpTransportTest, EmptyFrameIsAHeartbeatInBothDirections) {
  const auto id = login();
  ASSERT_NE(id, 0);
  ASSERT_EQ(sendFrame(transport_, "", connector_.port(), -1), 0);
  EXPECT_TRUE(connector_.waitForHeartbeats(1, kGuard));

  ASSERT_TRUE(connector_.sendFrame(id, ""));
  ASSERT_TRUE(connector_.sendHeartbeat(id));
  ASSERT_TRUE(connector_.sendFrame(id, "after"));
  ASSERT_TRUE(recorder_.waitFor([&] { return !recorder_.frames.empty(); }));
  EXPECT_EQ(frames(), std::vector<std::string>{LoopbackConnector::frame("after")});
}

TEST_F(TcpTransportTest, SeveralFramesInOneWriteAreDeliveredInOrder) {
  const auto id = login();
  ASSERT_NE(id, 0);
  const std::string one = LoopbackConnector::frame("one");
  const std::string two = LoopbackConnector::frame(patterned(200));
  const std::string three = LoopbackConnector::frame("three");
  ASSERT_TRUE(connector_.sendRaw(id, one + two + std::string(1, '\0') + three));
  ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.frames.size() == 3; }));
  EXPECT_TRUE(frames() == (std::vector<std::string>{one, two, three}));
}

TEST_F(TcpTransportTest, HeartbeatRoundIsAnsweredWithOneOrTwoZeroBytes) {
  struct Case {
    const char* what;
    LoopbackConnector::HeartbeatAnswer answer;
  };
  const Case cases[] = {{"one byte", LoopbackConnector::HeartbeatAnswer::kOneByte},
                        {"two bytes", LoopbackConnector::HeartbeatAnswer::kTwoBytes}};
  ASSERT_NE(login(), 0);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connector_.setHeartbeatAnswer(c.answer);
    EXPECT_EQ(transport_.transport_keep_alive(0), 15);
    ++round;
    EXPECT_TRUE(connector_.waitForHeartbeats(round, kGuard));
    EXPECT_EQ(recorder_.read([&] { return recorder_.relogins; }), round);
  }
  EXPECT_TRUE(recorder_.waitForTrace("standard keep alive received heart(0)"));
  EXPECT_TRUE(recorder_.waitForTrace("standard keep alive received heart(00)"));
  EXPECT_TRUE(errors().empty());
}

TEST_F(TcpTransportTest, ServerClosingOrResettingReports171307) {
  struct Case {
    const char* what;
    void (LoopbackConnector::*end)(LoopbackConnector::ConnectionId);
  };
  const Case cases[] = {{"closed", &LoopbackConnector::close},
                        {"reset", &LoopbackConnector::reset}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = loginAgain();
    ASSERT_NE(id, 0);
    (connector_.*c.end)(id);
    ASSERT_TRUE(recorder_.waitFor([&] { return !recorder_.errors.empty(); }));
    const ErrorEvent error = errors()[0];
    EXPECT_EQ(error.code, kErrTcpReadFailed);
    EXPECT_EQ(error.host, kHost);
    EXPECT_EQ(error.port, connector_.port());
    EXPECT_EQ(transport_.transport_close_connection(kHost, connector_.port()), -6)
        << "the entry is cleared";
  }
}

TEST_F(TcpTransportTest, BadLengthHeadDropsTheConnectionWith171309) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"over the limit: 1048577", "\x81\x80\x40"},
      {"negative as int32: 2147483648", std::string("\x80\x80\x80\x80\x08", 5)},
      {"ten high-bit bytes", std::string(10, '\xFF')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = loginAgain();
    ASSERT_NE(id, 0);
    ASSERT_TRUE(connector_.sendRaw(id, c.bytes + std::string(64, 'x')));
    ASSERT_TRUE(recorder_.waitFor([&] { return !recorder_.errors.empty(); }));
    EXPECT_EQ(errors()[0].code, kErrTcpReadMessageProtobufHead);
    EXPECT_EQ(errors()[0].port, connector_.port());
    EXPECT_TRUE(connector_.waitForPeerClose(id, kGuard));
  }
  EXPECT_TRUE(frames().empty());
}

TEST_F(TcpTransportTest, RefusesWhatItCannotSend) {
  const std::string frame = LoopbackConnector::frame("x");
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
  EXPECT_EQ(sendFrame(transport_, "x", connector_.port(), -1), -1) << "no entry, no connect";
  EXPECT_EQ(sendFrame(transport_, "x", connector_.port(), 0), -1);
  EXPECT_EQ(sendFrame(transport_, "x", connector_.port(), 1), -1);
  EXPECT_EQ(transport_.transport_send_message(bytes, 0, kHost, connector_.port(), -2), -1)
      << "a write of nothing is not a frame sent";
  EXPECT_EQ(connector_.waitForConnection(1, 0ms), 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(TcpTransportTest, ConnectToAClosedPortFailsWithoutAnEntry) {
  int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int port = ntohs(address.sin_port);
  close(closed);

  // A refusal right after the connect counts as "not connected in time", which the caller
  // retries; the trace tells the cause.
  EXPECT_EQ(sendFrame(transport_, "login", port, -2), 1);
  EXPECT_TRUE(recorder_.traced("Connection refused"));
  EXPECT_EQ(transport_.transport_close_connection(kHost, port), -6);
  EXPECT_TRUE(recorder_.read([&] { return recorder_.connects.empty(); }));
  EXPECT_TRUE(errors().empty());
}

TEST_F(TcpTransportTest, ConnectTimesOutWhenTheServerNeverAnswers) {
  // A listener with a backlog of 0 and one connection queued drops further handshakes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int filler = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  transport_.set_tcp_connect_time_out(300);
  EXPECT_EQ(sendFrame(transport_, "login", ntohs(address.sin_port), -2), 1);
  EXPECT_TRUE(recorder_.traced("select timeout (300 ms)"));
  EXPECT_TRUE(recorder_.read([&] { return recorder_.connects.empty(); }));
  close(filler);
  close(listener);
}

TEST_F(TcpTransportTest, HeartbeatRoundWithoutConnectionReports171303) {
  transport_.transport_keep_alive(0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].code, kErrTcpKeepAliveNoConnection);
  EXPECT_EQ(errors()[0].host, "");
  EXPECT_EQ(errors()[0].port, 0);
  EXPECT_EQ(recorder_.read([&] { return recorder_.relogins; }), 0);
}

TEST_F(TcpTransportTest, StalledServerWithBytesQueuedReports171310) {
  LoopbackConnector stalled(LoopbackConnector::Options{.receiveBufferBytes = 1024});
  ASSERT_EQ(sendFrame(transport_, "login", stalled.port(), -2), 0);
  const auto id = stalled.waitForConnection(1, kGuard);
  ASSERT_NE(id, 0);
  stalled.stall(id);
  // Bigger than what the stalled peer can take in, small enough for the local send queue.
  ASSERT_EQ(sendFrame(transport_, patterned(8 * 1024), stalled.port(), -1), 0);

  transport_.set_tcp_connect_time_out(300);
  transport_.transport_keep_alive(0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].code, kErrTcpKeepAliveStalled);
  EXPECT_EQ(errors()[0].port, stalled.port());
  EXPECT_EQ(recorder_.read([&] { return recorder_.relogins; }), 0);
}

TEST_F(TcpTransportTest, UnansweredHeartbeatThatLeftTheSocketIsNoFailure) {
  connector_.setHeartbeatAnswer(LoopbackConnector::HeartbeatAnswer::kNone);
  ASSERT_NE(login(), 0);
  transport_.set_tcp_connect_time_out(200);
  transport_.transport_keep_alive(0);
  EXPECT_TRUE(connector_.waitForHeartbeats(1, kGuard));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(recorder_.read([&] { return recorder_.relogins; }), 1);
}

TEST_F(TcpTransportTest, OnlyTheConnectorsAnswerAnswersAHeartbeat) {
  connector_.setHeartbeatAnswer(LoopbackConnector::HeartbeatAnswer::kNone);
  const auto id = login();
  ASSERT_NE(id, 0);
  transport_.set_tcp_connect_time_out(100);
  for (size_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // Traffic between the rounds: a frame is no answer.
    ASSERT_TRUE(connector_.sendFrame(id, "busy"));
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.frames.size() == round; }));
    transport_.transport_keep_alive(0);
    EXPECT_TRUE(errors().empty());
  }
  transport_.transport_keep_alive(0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].code, kErrTcpKeepAliveNoAnswer);
  EXPECT_TRUE(connector_.waitForPeerClose(id, kGuard));
}

TEST_F(TcpTransportTest, LoginToAnotherServerClosesTheFirstQuietly) {
  ASSERT_NE(login(), 0);
  LoopbackConnector other;
  ASSERT_EQ(sendFrame(transport_, "login", other.port(), -2), 0);
  ASSERT_NE(other.waitForConnection(1, kGuard), 0);
  EXPECT_TRUE(connector_.waitForPeerClose(1, kGuard));
  EXPECT_EQ(transport_.transport_close_connection(kHost, connector_.port()), -6);
  EXPECT_TRUE(errors().empty());
}

TEST_F(TcpTransportTest, HostTextIsComparedWithoutLetterCase) {
  recorder_.hostSeen = "localhost";
  ASSERT_EQ(sendFrame(transport_, "login", connector_.port(), -2, "localhost"), 0);
  ASSERT_NE(connector_.waitForConnection(1, kGuard), 0);
  EXPECT_EQ(sendFrame(transport_, "again", connector_.port(), -2, "LocalHost"), 0);
  EXPECT_TRUE(recorder_.traced("reusing connection"));
  ASSERT_TRUE(bodies_.waitForCount(2));
  EXPECT_EQ(connector_.waitForConnection(2, 0ms), 0) << "no second connection";
}

TEST_F(TcpTransportTest, CloseConnectionClosesQuietly) {
  const auto id = login();
  ASSERT_NE(id, 0);
  EXPECT_EQ(transport_.transport_close_connection("127.0.0.2", connector_.port()), -6);
  EXPECT_EQ(transport_.transport_close_connection(kHost, connector_.port()), 0);
  EXPECT_TRUE(connector_.waitForPeerClose(id, kGuard));
  EXPECT_EQ(sendFrame(transport_, "x", connector_.port(), -1), -1);
  EXPECT_TRUE(errors().empty());
}

TEST_F(TcpTransportTest, StopClosesThePipesAndASecondStopOnlyTraces) {
  EXPECT_EQ(tool_wakeup(), 4);
  transport_.stop_transport();
  EXPECT_EQ(tool_wakeup(), -2);
  EXPECT_EQ(tool_select(0, 0), -2);
  transport_.stop_transport();
  EXPECT_TRUE(recorder_.traced("ectcp: already stopped!"));
  ASSERT_EQ(transport_.init_transport(recorder_.callbacks()), 0) << "starts again";
  EXPECT_EQ(tool_1_wakeup(), 6);
}

class TcpTransportHexDumpTest : public TcpTransportTest {
 protected:
  void SetUp() override {
    platform::Settings::set("ectcp.hex_dump", "1");
    TcpTransportTest::SetUp();
  }
  void TearDown() override {
    TcpTransportTest::TearDown();
    platform::Settings::clear("ectcp.hex_dump");
  }
};

TEST_F(TcpTransportHexDumpTest, DumpsFramesButMasksTheLoginAndItsAnswer) {
  exchangeAfterLogin();
  EXPECT_TRUE(recorder_.traced("sendData[03 61 62 63 ]"));
  EXPECT_TRUE(recorder_.traced("RecData[03 78 79 7a ]"));
  EXPECT_FALSE(recorder_.traced("70 77 64"));
  EXPECT_FALSE(recorder_.traced("74 6f 6b"));
  EXPECT_TRUE(recorder_.traced("masked 4 bytes"));
}

TEST_F(TcpTransportTest, DumpsAreOffByDefault) {
  exchangeAfterLogin();
  EXPECT_FALSE(recorder_.traced("sendData"));
  EXPECT_FALSE(recorder_.traced("RecData"));
  for (const char* hex : {"70 77 64", "74 6f 6b", "61 62 63", "78 79 7a"}) {
    EXPECT_FALSE(recorder_.traced(hex)) << hex;
  }
}

// The per-read trace shows when the first part has been read.
TEST_F(TcpTransportHexDumpTest, FrameSplitAcrossReadsIsDeliveredOnceWhole) {
  const auto id = login();
  ASSERT_NE(id, 0);
  const std::string frame = LoopbackConnector::frame(patterned(300));  // head AC 02
  size_t delivered = 0;
  for (size_t cut : {size_t{1}, size_t{2}, size_t{150}}) {
    SCOPED_TRACE(cut);
    const int readBefore = recorder_.read([&] { return recorder_.bytesRead; });
    ASSERT_TRUE(connector_.sendRaw(id, frame.substr(0, cut)));
    ASSERT_TRUE(recorder_.waitFor(
        [&] { return recorder_.bytesRead >= readBefore + static_cast<int>(cut); }));
    EXPECT_EQ(frames().size(), delivered) << "nothing before the last byte";
    ASSERT_TRUE(connector_.sendRaw(id, frame.substr(cut)));
    ASSERT_TRUE(recorder_.waitFor([&] { return recorder_.frames.size() == delivered + 1; }));
    EXPECT_TRUE(frames().back() == frame);
    ++delivered;
  }
}

// A frame still incomplete half a minute after it began was cut short (or was never a frame): the
// link ends rather than swallow every later frame, whether more bytes come (answers swallowed into
// the frame) or none do (the connector stalled). A slow frame that completes within the half
// minute is delivered.
TEST(TcpTransportFrames, AFrameStillIncompleteHalfAMinuteAfterItBeganEndsTheLink) {
  struct Case {
    const char* what;
    bool moreBytes;
    int64_t start;  // the clock at the start
  };
  // The last case has the frame cut short begin when the clock reads 0 (a monotonic clock may
  // start there).
  for (const Case c : {Case{"answers swallowed", true, 1000}, Case{"nothing more", false, 1000},
                       Case{"begun at 0", false, -29}}) {
    SCOPED_TRACE(c.what);
    std::atomic<int64_t> now{c.start};
    Recorder recorder;
    LoopbackConnector connector;
    connector.setHeartbeatAnswer(LoopbackConnector::HeartbeatAnswer::kNone);
    TcpTransport transport([&] { return now.load(); });
    ASSERT_EQ(transport.init_transport(recorder.callbacks()), 0);
    transport.set_tcp_connect_time_out(100);
    ASSERT_EQ(sendFrame(transport, "login", connector.port(), -2), 0);
    const auto id = connector.waitForConnection(1, kGuard);
    ASSERT_NE(id, 0);
    const std::string slow = LoopbackConnector::frame(patterned(100));
    ASSERT_TRUE(connector.sendRaw(id, slow.substr(0, 10)));
    now += 29;
    ASSERT_TRUE(connector.sendRaw(id, slow.substr(10)));
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() == 1; }));

    // 1000 bytes announced, 9 sent. The receive thread reads and wakes on its own time: the
    // clock moves half a minute at each step, and each step either sends a frame, swallowed
    // into the cut one, or runs a heartbeat round, which only wakes the receive thread (the
    // connector answers no heartbeat here), until the link ends.
    const uint64_t begun = transport.framesBegunIncomplete();
    ASSERT_TRUE(connector.sendRaw(id, std::string("\xE8\x07", 2) + "cut short"));
    ASSERT_TRUE(eventually([&] { return transport.framesBegunIncomplete() > begun; }));
    for (int step = 0; step < 20; ++step) {
      now += 31;
      if (c.moreBytes) {
        ASSERT_TRUE(connector.sendFrame(id, "answer"));
      } else {
        transport.transport_keep_alive(0);
      }
      std::unique_lock<std::mutex> hold(recorder.lock);
      if (recorder.changed.wait_for(hold, 200ms, [&] { return !recorder.errors.empty(); })) break;
    }
    ASSERT_EQ(recorder.read([&] { return recorder.errors.size(); }), 1u);
    EXPECT_EQ(recorder.read([&] { return recorder.errors[0].code; }),
              kErrTcpReadMessageProtobufHead);
    EXPECT_TRUE(connector.waitForPeerClose(id, kGuard));
    EXPECT_EQ(recorder.read([&] { return recorder.frames.size(); }), 1u);
    transport.stop_transport();
  }
}

// The receive thread takes a lost link out of the table before it reports the loss. Whoever
// finds the link gone meanwhile can wait for that report before going on, so that a login sent
// next is never overtaken by the report of the link lost before it.
TEST(TcpTransportReports, ALossIsReportedBeforeAWaiterForReportsGoesOn) {
  std::mutex lock;
  std::condition_variable changed;
  bool reporting = false;  // Guarded by lock.
  bool release = false;    // Guarded by lock.
  bool reported = false;   // Guarded by lock.
  TcpTransportCallbacks callbacks;
  callbacks.on_connect_err = [&](int code, const char*, int, int) {
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_EQ(code, kErrTcpReadFailed);
    reporting = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
    reported = true;
  };
  LoopbackConnector connector;
  TcpTransport transport;
  ASSERT_EQ(transport.init_transport(callbacks), 0);
  ASSERT_EQ(sendFrame(transport, "login", connector.port(), -2), 0);
  const auto id = connector.waitForConnection(1, kGuard);
  ASSERT_NE(id, 0);
  connector.close(id);
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, kGuard, [&] { return reporting; }));
  }
  // The link is gone from the table while its loss is still being reported.
  EXPECT_EQ(sendFrame(transport, "x", connector.port(), -1), -1);
  bool waiting = false;       // Guarded by lock.
  bool sawTheReport = false;  // Guarded by lock.
  std::thread waiter([&] {
    {
      std::lock_guard<std::mutex> hold(lock);
      waiting = true;
    }
    changed.notify_all();
    transport.awaitFailureReports();
    std::lock_guard<std::mutex> hold(lock);
    sawTheReport = reported;
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return waiting; });
    release = true;
  }
  changed.notify_all();
  waiter.join();
  EXPECT_TRUE(sawTheReport);
  transport.awaitFailureReports();  // nothing in flight: at once
  transport.stop_transport();
}

// Heartbeat rounds are timed by the injected clock, whatever it reads at the start (a monotonic
// clock may start at 0).
TEST(TcpTransportKeepAlive, RoundRunsWhenDueOrWhenTheClockWentBack) {
  struct Step {
    int64_t at;  // from the start
    int flag;
    int returned;
    size_t roundsSoFar;
  };
  const Step steps[] = {
      {0, 1, 10, 0},   // just started
      {1, 0, 10, 1},   // flag 0 forces a round, even within the first interval
      {10, 1, 1, 1},   // one second early
      {11, 1, 10, 2},  // due
      {11, 1, 10, 2},  // the round restarted the interval
      {12, 0, 10, 3},  // flag 0 forces a round
      {-9, 1, 10, 4},  // the clock went back by more than the interval
  };
  for (const int64_t start : {int64_t{0}, int64_t{1000}}) {
    SCOPED_TRACE(start);
    std::atomic<int64_t> now{start};
    Recorder recorder;
    TcpTransport transport([&] { return now.load(); });
    transport.set_keep_alive_interval(10000);
    ASSERT_EQ(transport.init_transport(recorder.callbacks()), 0);
    // With no connection open, every round that runs reports 171303.
    auto rounds = [&] { return recorder.read([&] { return recorder.errors.size(); }); };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.at);
      now = start + step.at;
      EXPECT_EQ(transport.transport_keep_alive(step.flag), step.returned);
      EXPECT_EQ(rounds(), step.roundsSoFar);
    }
    transport.stop_transport();
  }
}

}  // namespace
