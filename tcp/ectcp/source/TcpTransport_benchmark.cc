// Receiving through the transport against a plain recv loop on a loopback connection of the same
// kind, both fed by the loopback connector.
//
// Budgets (one core, loopback):
// - a 1 MiB frame is received whole in under 2 ms, at most twice the plain recv loop's time;
// - a stream of 100-byte frames is received at 200000 frames per second or more, at most three
//   times the plain loop's time for the same bytes.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tcp/ectcp/source/TcpTransport.h"
#include "testing/connector/LoopbackConnector.h"

namespace {

using testbed::LoopbackConnector;

constexpr int kSmallBody = 100;
constexpr int kSmallFramesPerBatch = 1000;

// Counts up on the receiving thread and wakes the benchmark thread only when its target is met,
// so that the harness costs the same per batch on both sides.
class Progress {
 public:
  void add(int64_t amount) {
    const int64_t total = total_.fetch_add(amount, std::memory_order_acq_rel) + amount;
    if (total < target_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(lock_);
    changed_.notify_one();
  }
  void waitUntil(int64_t target) {
    std::unique_lock<std::mutex> hold(lock_);
    target_.store(target, std::memory_order_release);
    changed_.wait(hold, [&] { return total_.load(std::memory_order_acquire) >= target; });
  }
  int64_t total() const { return total_.load(std::memory_order_acquire); }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<int64_t> total_{0};
  std::atomic<int64_t> target_{INT64_MAX};
};

std::string batchOfSmallFrames() {
  std::string batch;
  const std::string frame = LoopbackConnector::frame(std::string(kSmallBody, 's'));
  for (int i = 0; i < kSmallFramesPerBatch; ++i) batch += frame;
  return batch;
}

// The transport connected to a connector; counts delivered frames.
class TransportReceiver {
 public:
  TransportReceiver() {
    TcpTransportCallbacks callbacks;
    callbacks.on_message = [this](const uint8_t*, int, const char*, int) { frames_.add(1); };
    if (transport_.init_transport(callbacks) != 0) std::abort();
    const std::string login = LoopbackConnector::frame("login");
    if (transport_.transport_send_message(reinterpret_cast<const uint8_t*>(login.data()),
                                          static_cast<int>(login.size()), "127.0.0.1",
                                          connector_.port(), -2) != 0) {
      std::abort();
    }
    id_ = connector_.waitForConnection(1, std::chrono::seconds(30));
    if (id_ == 0) std::abort();
  }
  ~TransportReceiver() { transport_.stop_transport(); }

  // Sends `bytes` holding `frames` frames and waits until all are delivered.
  void receive(const std::string& bytes, int frames) {
    const int64_t target = frames_.total() + frames;
    connector_.sendRaw(id_, bytes);
    frames_.waitUntil(target);
  }

 private:
  LoopbackConnector connector_;
  Progress frames_;
  TcpTransport transport_;
  LoopbackConnector::ConnectionId id_ = 0;
};

// A plain socket connected to a connector, read by a thread in a plain recv loop.
class PlainReceiver {
 public:
  PlainReceiver() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(connector_.port()));
    if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    id_ = connector_.waitForConnection(1, std::chrono::seconds(30));
    if (id_ == 0) std::abort();
    reader_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
        if (count <= 0) return;
        bytes_.add(count);
      }
    });
  }
  ~PlainReceiver() {
    shutdown(socket_, SHUT_RDWR);
    reader_.join();
    close(socket_);
  }

  void receive(const std::string& bytes) {
    const int64_t target = bytes_.total() + static_cast<int64_t>(bytes.size());
    connector_.sendRaw(id_, bytes);
    bytes_.waitUntil(target);
  }

 private:
  LoopbackConnector connector_;
  Progress bytes_;
  int socket_ = -1;
  LoopbackConnector::ConnectionId id_ = 0;
  std::thread reader_;
};

void BM_TransportReceivesOneMebibyteFrames(benchmark::State& state) {
  TransportReceiver receiver;
  const std::string frame = LoopbackConnector::frame(std::string(kMaxFrameBody, 'm'));
  for (auto _ : state) receiver.receive(frame, 1);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransportReceivesOneMebibyteFrames)->UseRealTime();

void BM_PlainRecvLoopOneMebibyte(benchmark::State& state) {
  PlainReceiver receiver;
  const std::string frame = LoopbackConnector::frame(std::string(kMaxFrameBody, 'm'));
  for (auto _ : state) receiver.receive(frame);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRecvLoopOneMebibyte)->UseRealTime();

void BM_TransportReceivesSmallFrames(benchmark::State& state) {
  TransportReceiver receiver;
  const std::string batch = batchOfSmallFrames();
  for (auto _ : state) receiver.receive(batch, kSmallFramesPerBatch);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
  state.SetItemsProcessed(state.iterations() * kSmallFramesPerBatch);
}
BENCHMARK(BM_TransportReceivesSmallFrames)->UseRealTime();

void BM_PlainRecvLoopSmallFrames(benchmark::State& state) {
  PlainReceiver receiver;
  const std::string batch = batchOfSmallFrames();
  for (auto _ : state) receiver.receive(batch);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
  state.SetItemsProcessed(state.iterations() * kSmallFramesPerBatch);
}
BENCHMARK(BM_PlainRecvLoopSmallFrames)->UseRealTime();

}  // namespace
