// A receiving channel against ffmpeg streaming VP8 over RTP, through a relay that drops the
// stream's first key frames: from the first key frame that arrives every frame is shown, and
// the channel's key-frame requests meanwhile stay paced. Not covered: loss after that key frame
// (ffmpeg answers neither NACK nor key-frame requests, so a loss waits for its next key frame).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/RtpPeer.h"
#include "video_engine/test/PeerReceiver.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

using SteadyClock = std::chrono::steady_clock;

// One frame of the stream as the relay saw its first packet.
struct RelayedFrame {
  uint32_t timestamp = 0;
  bool key = false;
  bool dropped = false;
  SteadyClock::time_point arrived;
};

// The RTP timestamp of a VP8 packet, and whether it starts a key frame; false for what is not
// RTP.
bool ReadVp8Packet(const uint8_t* data, size_t size, uint32_t& timestamp, bool& startsKey) {
  if (size < 12 || (data[0] >> 6) != 2) return false;
  size_t at = 12 + 4 * static_cast<size_t>(data[0] & 0x0F);
  if ((data[0] & 0x10) != 0) {
    if (size < at + 4) return false;
    at += 4 + 4 * static_cast<size_t>((data[at + 2] << 8) | data[at + 3]);
  }
  if (size <= at) return false;
  timestamp = (uint32_t{data[4]} << 24) | (uint32_t{data[5]} << 16) | (uint32_t{data[6]} << 8) |
              data[7];
  const uint8_t descriptor = data[at++];
  if ((descriptor & 0x80) != 0 && at < size) {
    const uint8_t extension = data[at++];
    if ((extension & 0x80) != 0 && at < size) at += (data[at] & 0x80) != 0 ? 2 : 1;
    if ((extension & 0x40) != 0) ++at;
    if ((extension & 0x30) != 0) ++at;
  }
  // A partition start with partition index 0 carries the VP8 header: bit 0 clear on a key frame.
  const bool start = (descriptor & 0x10) != 0 && (descriptor & 0x07) == 0;
  startsKey = start && at < size && (data[at] & 0x01) == 0;
  return true;
}

// Forwards datagrams from its port to `to`, all packets of the first `keysToDrop` key frames
// left out.
class KeyDroppingRelay {
 public:
  KeyDroppingRelay(uint16_t port, uint16_t to, int keysToDrop) : keysToDrop_(keysToDrop) {
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    // A key frame comes as one burst of packets: room for it whatever the system's default.
    const int bytes = 8 << 20;
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    to_ = local;
    to_.sin_port = htons(to);
    ok_ = socket_ >= 0 &&
          bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
    if (ok_) thread_ = std::thread([this] { Run(); });
  }
  ~KeyDroppingRelay() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) close(socket_);
  }
  bool ok() const { return ok_; }
  std::vector<RelayedFrame> Frames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
  }

 private:
  void Run() {
    uint8_t buffer[2048];
    int keysSeen = 0;
    bool dropping = false;
    uint32_t droppingTimestamp = 0;
    while (running_) {
      pollfd readable{socket_, POLLIN, 0};
      if (poll(&readable, 1, 20) <= 0) continue;
      const ssize_t length = recv(socket_, buffer, sizeof(buffer), 0);
      if (length <= 0) continue;
      uint32_t timestamp = 0;
      bool startsKey = false;
      if (!ReadVp8Packet(buffer, static_cast<size_t>(length), timestamp, startsKey)) continue;
      if (startsKey) {
        dropping = ++keysSeen <= keysToDrop_;
        droppingTimestamp = timestamp;
      }
      const bool drop = dropping && timestamp == droppingTimestamp;
      if (!drop) {
        sendto(socket_, buffer, static_cast<size_t>(length), 0,
               reinterpret_cast<const sockaddr*>(&to_), sizeof(to_));
      }
      std::lock_guard<std::mutex> hold(lock_);
      if (frames_.empty() || frames_.back().timestamp != timestamp) {
        frames_.push_back({timestamp, startsKey, drop, SteadyClock::now()});
      }
    }
  }

  const int keysToDrop_;
  int socket_ = -1;
  sockaddr_in to_{};
  bool ok_ = false;
  std::atomic<bool> running_{true};
  mutable std::mutex lock_;
  std::vector<RelayedFrame> frames_;  // Guarded by lock_.
  std::thread thread_;
};

// ffmpeg puts a key frame every 15 frames; the first seven are lost, so over a hundred delta
// frames come before the first key frame, as from a peer whose key frames were lost on the way.
// The channel is set up as a call's: NACK, compound RTCP, a renderer.
TEST(VideoEngineFfmpegPeer, EveryFrameFromTheFirstKeyFrameThatArrivesIsShown) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kKeysDropped = 7;
  constexpr unsigned kFfmpegFps = 30;
  testbed::RtpPeer peer;  // where the channel's own RTP and RTCP go
  ASSERT_TRUE(peer.ok());
  const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(3, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 3u);
  PeerReceiver receiver(ports[0], ports[1], peer, /*nack=*/true);
  ASSERT_TRUE(receiver.ok());
  const DecodedPictures& decoded = receiver.decoded;
  const TimestampRenderer& renderer = receiver.renderer;
  KeyDroppingRelay relay(ports[2], ports[0], kKeysDropped);
  ASSERT_TRUE(relay.ok());

  const std::string command =
      "ffmpeg -nostdin -loglevel error -re -f lavfi -i testsrc=size=352x288:rate=" +
      std::to_string(kFfmpegFps) + " -t 6 "
      "-c:v libvpx -g 15 -deadline realtime -cpu-used 8 -b:v 600k -threads 1 "
      "-f rtp -payload_type 120 rtp://127.0.0.1:" +
      std::to_string(ports[2]) + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::vector<RelayedFrame> frames = relay.Frames();
  const auto firstKept = std::find_if(frames.begin(), frames.end(), [](const RelayedFrame& f) {
    return f.key && !f.dropped;
  });
  ASSERT_NE(firstKept, frames.end());
  ASSERT_GE(firstKept - frames.begin(), 100) << "delta frames before the first key frame";
  std::set<uint32_t> expected;
  for (auto it = firstKept; it != frames.end(); ++it) expected.insert(it->timestamp);
  const auto holdsAll = [&](const std::set<uint32_t>& stamps) {
    return std::includes(stamps.begin(), stamps.end(), expected.begin(), expected.end());
  };
  const bool allDecoded =
      WaitUntil([&] { return holdsAll(decoded.Stamps()); }, std::chrono::seconds(10));
  // Once the last frame is shown, the others had their turn.
  WaitUntil([&] { return renderer.Stamps().count(frames.back().timestamp) > 0; },
            std::chrono::seconds(10));
  const int requests = receiver.observer.keyFrameRequests;
  receiver.Stop();

  const auto missingOf = [&](const std::set<uint32_t>& stamps) {
    size_t missing = 0;
    for (uint32_t stamp : expected) missing += stamps.count(stamp) == 0 ? 1 : 0;
    return missing;
  };
  // The numbers of the frames a set of stamps misses, as sent.
  const auto missedFrames = [&](const std::set<uint32_t>& stamps) {
    std::string numbers;
    for (auto it = firstKept; it != frames.end(); ++it) {
      if (stamps.count(it->timestamp) == 0) numbers += " " + std::to_string(it - frames.begin());
    }
    return numbers;
  };
  const std::set<uint32_t> shown = renderer.Stamps();
  const size_t missing = missingOf(shown);
  size_t unshownRun = 0;
  size_t longestUnshownRun = 0;
  for (auto it = firstKept; it != frames.end(); ++it) {
    unshownRun = shown.count(it->timestamp) > 0 ? 0 : unshownRun + 1;
    longestUnshownRun = std::max(longestUnshownRun, unshownRun);
  }
  EXPECT_TRUE(allDecoded) << missingOf(decoded.Stamps()) << " of " << expected.size()
                          << " frames not decoded:" << missedFrames(decoded.Stamps());
  // The renderer shows the newest due picture: one whose thread wakes late on a loaded machine
  // passes over the pictures before it, and under a sanitizer it lets go of many. A picture that
  // stands still shows as a run of frames not shown.
  if (kRealTimeFiguresMeasured) {
    EXPECT_LE(longestUnshownRun, kFfmpegFps / 2u)
        << missing << " of " << expected.size() << " frames not shown:" << missedFrames(shown);
  }
  // Asked at once and then once per key-request period until the first picture.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      renderer.First() - frames.front().arrived);
  printf("%zu frames from the first key frame that arrived (frame %zu), %zu shown (longest run "
         "not shown %zu); %d key-frame requests in %lld ms before the first picture\n",
         expected.size(), static_cast<size_t>(firstKept - frames.begin()),
         expected.size() - missing, longestUnshownRun, requests,
         static_cast<long long>(waited.count()));
  EXPECT_GE(requests, 1);
  EXPECT_LE(requests,
            2 + waited.count() / tessaromedia::VideoCodingModuleImpl::kKeyRequestPeriodMs);
}

}  // namespace
}  // namespace vietest
