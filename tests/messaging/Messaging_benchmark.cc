#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "tests/messaging/ClientEvents.h"

// The messaging road on loopback, each number beside the bare TCP round trip of this machine
// (counter "tcp_rtt_us"), so that what the engine adds can be read off:
// - send latency, from the flat send call to the send-result slot: a user expects a sent message
//   confirmed in well under a second; the budget here is 10 ms on loopback;
// - push throughput, pushes per second reaching the message slot: the budget is 2000 pushes/s,
//   ten times a busy group chat.

namespace {

using testbed::ConnectorServer;
using testbed::WireClient;

constexpr const char* kAppId = "bench-app";
constexpr const char* kAppToken = "bench-token";
constexpr int kEchoBytes = 64;
constexpr int kBaselineRounds = 2000;
constexpr int kPushBatch = 100;
constexpr auto kGuard = std::chrono::seconds(30);
constexpr int kSendSucceeded = 200;
// The engine's rate limit lets 301 requests a minute out, the login among them: a run of sends
// stays below it, or it would time the refusals.
constexpr int kSendsPerRun = 250;

// A TCP echo on 127.0.0.1: the client writes kEchoBytes and reads them back.
class EchoPair {
 public:
  EchoPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server_ = accept(listener, nullptr, nullptr);
    setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::close(listener);
    echo_ = std::thread([this] {
      char buffer[kEchoBytes];
      for (;;) {
        const ssize_t count = recv(server_, buffer, sizeof buffer, 0);
        if (count <= 0 || send(server_, buffer, static_cast<size_t>(count), 0) != count) return;
      }
    });
  }
  ~EchoPair() {
    shutdown(client_, SHUT_RDWR);
    echo_.join();
    ::close(client_);
    ::close(server_);
  }

  bool roundTrip() {
    char buffer[kEchoBytes] = {};
    if (send(client_, buffer, sizeof buffer, 0) != kEchoBytes) return false;
    size_t got = 0;
    while (got < sizeof buffer) {
      const ssize_t count = recv(client_, buffer + got, sizeof buffer - got, 0);
      if (count <= 0) return false;
      got += static_cast<size_t>(count);
    }
    return true;
  }

 private:
  int client_ = -1;
  int server_ = -1;
  std::thread echo_;
};

// Microseconds of one bare round trip, measured once.
double baselineMicroseconds() {
  static const double measured = [] {
    EchoPair pair;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBaselineRounds; ++i) pair.roundTrip();
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / kBaselineRounds;
  }();
  return measured;
}

// One engine logged in as 1001 through the flat interface, and a bare client as 1002.
class EngineOnLoopback : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      lastSendResult_ = {};
      pushes_ = 0;
    }
    server_ = std::make_unique<ConnectorServer>();
    server_->addApplication(kAppId, kAppToken);
    server_->addAccount("1001");
    server_->addAccount("1002");
    events_ = std::make_unique<ClientEvents>();
    events_->setListener([this](const ClientEvents::Event& event) { count(event); });
    serphone_core_environment() = SerphoneCoreEnvironment{};
    const ClientCallbackInterface table = ClientEvents::table();
    unsigned int clientNo = 0;
    if (initialize(&table) != 0 ||
        setServiceIp("5.1.8r", "127.0.0.1", server_->port(), "127.0.0.1", 0) != 0 ||
        setEncryptEnabled(true) != 0 ||
        login(&clientNo, "1001", kAppToken, kAppId, 2, "IMEIBENCH000001", 1, 1, 1, "") != 0 ||
        !events_->await(ClientEvents::kOnConnect,
                        [](const ClientEvents::Event& e) { return e.reason == 200; })) {
      state.SkipWithError("the engine did not log in");
      return;
    }
    peer_ = std::make_unique<WireClient>(server_->port());
    if (!peer_->login(kAppId, kAppToken, "1002")) state.SkipWithError("the peer did not log in");
  }

  void TearDown(benchmark::State&) override {
    (void)unInitialize();
    CoreProcessValues::shared().g_bLoginWanted = false;
    peer_.reset();
    events_.reset();
    server_.reset();
  }

 protected:
  void count(const ClientEvents::Event& event) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (event.slot == ClientEvents::kOnSendMessage)
        lastSendResult_ = {event.clientNo, event.reason};
      if (event.slot == ClientEvents::kOnReceiveMessage) ++pushes_;
    }
    changed_.notify_all();
  }

  // True once the send of `clientNo` was answered with success; a refusal (the client-side rate
  // limit among them) is not a send that was measured.
  bool awaitSendResult(unsigned int clientNo) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kGuard, [&] { return lastSendResult_.first == clientNo; }) &&
           lastSendResult_.second == kSendSucceeded;
  }

  bool awaitPushes(uint64_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kGuard, [&] { return pushes_ >= count; });
  }

  std::unique_ptr<ConnectorServer> server_;
  std::unique_ptr<ClientEvents> events_;
  std::unique_ptr<WireClient> peer_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::pair<unsigned int, int> lastSendResult_;  // client number, reason. Guarded by lock_.
  uint64_t pushes_ = 0;                          // Guarded by lock_.
};

void BM_BareTcpRoundTrip(benchmark::State& state) {
  EchoPair pair;
  for (auto _ : state) benchmark::DoNotOptimize(pair.roundTrip());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTcpRoundTrip)->UseRealTime();

BENCHMARK_DEFINE_F(EngineOnLoopback, SendLatency)(benchmark::State& state) {
  const std::string text = "How are you today?";
  for (auto _ : state) {
    unsigned int clientNo = 0;
    if (sendTextMessage(&clientNo, 1, "1002", text.c_str(), "") != 0 ||
        !awaitSendResult(clientNo)) {
      state.SkipWithError("no successful send result");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["tcp_rtt_us"] = baselineMicroseconds();
}
BENCHMARK_REGISTER_F(EngineOnLoopback, SendLatency)
    ->UseRealTime()
    ->Iterations(kSendsPerRun)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_DEFINE_F(EngineOnLoopback, PushThroughput)(benchmark::State& state) {
  PushMsgInner message;
  message.set_msgsender("1002");
  message.set_msgreceiver("1001");
  message.set_msgcontent("One of many pushed messages.");
  uint64_t version = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPushBatch; ++i) {
      message.set_version(++version);
      server_->push("1001", kMsgTypePushMsg, message, /*encipher=*/true);
    }
    if (!awaitPushes(version)) {
      state.SkipWithError("pushes did not arrive");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPushBatch);
  state.counters["pushes_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPushBatch), benchmark::Counter::kIsRate);
  state.counters["tcp_rtt_us"] = baselineMicroseconds();
}
BENCHMARK_REGISTER_F(EngineOnLoopback, PushThroughput)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
