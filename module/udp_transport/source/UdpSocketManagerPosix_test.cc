/*
 * Drives the socket manager mostly through whole transports on the loopback address: Receiving
 * binds a transport to two free ports, RtpPeer sends raw bytes to them, and the recording callback
 * keeps the bytes and the delivering thread of a packet. Deliveries come on the socket threads, so
 * the tests wait for packet counts or promises, and use OnDelivery to act inside a delivery. The
 * manager is shared by the whole process and its first creator sets the thread count, so a test
 * must leave no reference behind for the next one.
 */
#include "module/udp_transport/source/UdpSocketManagerPosix.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "module/udp_transport/source/UdpSocketPosix.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using test::CountOpenDescriptors;
using test::CountThreadsNamed;
using test::FreePorts;
using test::kSocketThreadName;
using test::RecordingTransportData;
using testbed::RtpPeer;

// A transport receiving on two free ports, destroyed with the test.
struct Receiving {
  // `threads` counts only when this transport is the one that makes the manager; otherwise it
  // shares the workers already running.
  explicit Receiving(uint8_t threads = 1) {
    transport = UdpTransport::Create(1, threads);
    const std::vector<uint16_t> ports = FreePorts(2);
    rtpPort = ports[0];
    rtcpPort = ports[1];
    EXPECT_EQ(transport->InitializeReceiveSockets(&data, rtpPort, "127.0.0.1", nullptr, rtcpPort),
              0);
  }
  // The body runs before the members are destroyed, so `data`, the callback object, outlives the
  // transport that points to it.
  ~Receiving() { UdpTransport::Destroy(transport); }
  UdpTransport* transport;
  RecordingTransportData data;
  uint16_t rtpPort = 0;
  uint16_t rtcpPort = 0;
};

TEST(UdpSocketManagerPosix, MakesAtMostEightWorkersForTheFirstCreatorOnly) {
  ASSERT_EQ(CountThreadsNamed(kSocketThreadName), 0);
  uint8_t nine = 9;
  UdpSocketManager* manager = UdpSocketManager::Create(1, nine);
  // The number asked for is reported as it was, while the threads counted next are capped at 8.
  EXPECT_EQ(manager->WorkThreads(), 9);
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 8);
  uint8_t two = 2;
  EXPECT_EQ(UdpSocketManager::Create(2, two), manager);
  EXPECT_EQ(manager->WorkThreads(), 9);
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 8);
  // Two Creates were made, so this Return leaves one reference and all 8 threads; the next one
  // ends them.
  UdpSocketManager::Return();
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 8);
  UdpSocketManager::Return();
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 0);

  uint8_t one = 1;
  UdpSocketManager::Create(3, one);
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 1) << "a new manager after the last Return";
  UdpSocketManager::Return();
  EXPECT_EQ(CountThreadsNamed(kSocketThreadName), 0);

  // Built directly, outside the reference count. Init makes workers but starts no thread, and a
  // refused Init with 0 threads leaves the manager uninitialised, so the next call with 1
  // succeeds.
  UdpSocketManagerPosix unstarted;
  uint8_t none = 0;
  EXPECT_FALSE(unstarted.Init(1, none));
  EXPECT_TRUE(unstarted.Init(1, one));
  EXPECT_FALSE(unstarted.Init(1, one)) << "initialised once";
}

TEST(UdpSocketManagerPosix, PairsOfSocketsGoToTheWorkersInTurn) {
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  // The first creator asks for two workers; each transport's RTP and RTCP socket come in a row.
  Receiving first(2);
  // `first` still holds the manager, so the thread counts passed here and for `third` have no
  // effect.
  Receiving second(2);
  Receiving third(2);
  ASSERT_EQ(CountThreadsNamed(kSocketThreadName), 2);
  for (Receiving* receiving : {&first, &second, &third}) {
    ASSERT_EQ(receiving->transport->StartReceiving(0), 0);
    ASSERT_TRUE(peer.SendRaw(receiving->rtpPort, {1}));
    ASSERT_TRUE(peer.SendRaw(receiving->rtcpPort, {2}));
    ASSERT_TRUE(receiving->data.WaitForCount(2));
  }
  // Which of the two sockets delivered first does not matter, as only the threads are compared.
  auto thread = [](const Receiving& r, size_t i) { return r.data.Packets()[i].thread; };
  EXPECT_EQ(thread(first, 0), thread(first, 1));
  EXPECT_EQ(thread(second, 0), thread(second, 1));
  // The pairs go to workers 0, 1 and 0: `first` and `second` differ, and `third` is back on the
  // thread of `first`.
  EXPECT_NE(thread(first, 0), thread(second, 0));
  EXPECT_EQ(thread(first, 0), thread(third, 0));
}

TEST(UdpSocketManagerPosix, EmptyLongAndEarlyDatagramsNeverReachTheCallback) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope traceScope(trace);
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  Receiving early;
  // The default of one thread puts both transports on the same worker, which the sync datagrams
  // below rely on.
  Receiving sync;
  ASSERT_EQ(sync.transport->StartReceiving(0), 0);
  // Read while not receiving: dropped, not kept for later. Two sync datagrams on the same worker,
  // the second sent once the first arrived, show that the step which read the early one has ended.
  ASSERT_TRUE(peer.SendRaw(early.rtpPort, {0xEE}));
  ASSERT_TRUE(peer.SendRaw(sync.rtpPort, {1}));
  ASSERT_TRUE(sync.data.WaitForCount(1));
  // The first sync datagram alone would prove too little: ready sockets are served in ascending
  // descriptor order, so it could be delivered before the early one is read in the same step.
  ASSERT_TRUE(peer.SendRaw(sync.rtpPort, {2}));
  ASSERT_TRUE(sync.data.WaitForCount(2));
  ASSERT_EQ(early.transport->StartReceiving(0), 0);

  const std::vector<uint8_t> exact(UdpSocketPosix::kMaxPacketSize, 0x22);
  const std::vector<uint8_t> tooLong(3000, 0x33);
  // Four datagrams are sent and two must arrive: the empty one and the one of 3000 bytes are
  // dropped, 2048 bytes just fit, and the single byte shows that reading goes on after the drops.
  ASSERT_TRUE(peer.SendRaw(early.rtpPort, {}));
  ASSERT_TRUE(peer.SendRaw(early.rtpPort, tooLong));
  ASSERT_TRUE(peer.SendRaw(early.rtpPort, exact));
  ASSERT_TRUE(peer.SendRaw(early.rtpPort, {0x44}));
  ASSERT_TRUE(early.data.WaitForCount(2));
  const auto packets = early.data.Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].bytes, exact) << "2048 bytes arrive whole";
  EXPECT_EQ(packets[1].bytes, std::vector<uint8_t>{0x44});
  EXPECT_EQ(trace.CountEndingWith(
                "UdpSocketPosix::HasIncoming() dropped a datagram of 3000 bytes, longer than "
                "2048 (1 so far)"),
            1);
}

TEST(UdpSocketManagerPosix, SocketsItCannotTakeAreClosedAndCloseOfAnUnheldSocketReturns) {
  UdpSocketManagerPosix uninitialised;  // no worker: every socket is refused
  const int before = CountOpenDescriptors();
  // The manager has no worker, so its AddSocket answers false. The unchanged descriptor count
  // shows that the refused socket was closed and not leaked.
  EXPECT_EQ(UdpSocketWrapper::CreateSocket(1, &uninitialised, nullptr, nullptr, false, false),
            nullptr);
  EXPECT_EQ(CountOpenDescriptors(), before);

  uint8_t one = 1;
  UdpSocketManager* manager = UdpSocketManager::Create(1, one);
  // Counted after Create, since a worker opens descriptors of its own, one for epoll and one for
  // the wake-up.
  const int withManager = CountOpenDescriptors();
  // Constructed directly and never added, so no worker will delete it and the unique_ptr keeps
  // ownership.
  auto unheld = std::make_unique<UdpSocketPosix>(1, manager, false);
  EXPECT_TRUE(unheld->ValidHandle());
  EXPECT_FALSE(unheld->CloseBlocking()) << "no worker holds it: at once, still the caller's";
  unheld.reset();
  EXPECT_EQ(CountOpenDescriptors(), withManager);
  UdpSocketManager::Return();
  EXPECT_EQ(CountOpenDescriptors(), before);
}

TEST(UdpSocketManagerPosix, ClosesAskedForInsideADeliveryDoNotWaitForTheirOwnThread) {
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  Receiving keeper;  // keeps the manager when the other transport goes
  ASSERT_EQ(keeper.transport->StartReceiving(0), 0);
  Receiving reopened;
  ASSERT_EQ(reopened.transport->StartReceiving(0), 0);

  // Rebinding the same ports from inside a delivery closes the old sockets there.
  std::promise<int32_t> reopen;
  // Acts on byte 1 only: the {2} sent later would otherwise rebind again and set the promise
  // twice, which throws.
  reopened.data.OnDelivery([&](const RecordingTransportData::Packet& packet) {
    if (packet.bytes[0] != 1) return;
    const int32_t result = reopened.transport->InitializeReceiveSockets(
        &reopened.data, reopened.rtpPort, "127.0.0.1", nullptr, reopened.rtcpPort);
    reopened.transport->StartReceiving(0);
    reopen.set_value(result);
  });
  std::future<int32_t> reopenResult = reopen.get_future();
  ASSERT_TRUE(peer.SendRaw(reopened.rtpPort, {1}));
  ASSERT_EQ(reopenResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reopenResult.get(), 0);
  ASSERT_TRUE(peer.SendRaw(reopened.rtpPort, {2}));
  ASSERT_TRUE(reopened.data.WaitForCount(2)) << "through the new sockets";

  // Another transport on the same socket thread destroyed from inside a delivery.
  uint8_t one = 1;
  // Joins the manager that `keeper` holds; with its single worker, these sockets are read by the
  // thread that also delivers to `keeper`.
  UdpTransport* doomed = UdpTransport::Create(1, one);
  RecordingTransportData doomedData;
  const std::vector<uint16_t> ports = FreePorts(2);
  ASSERT_EQ(doomed->InitializeReceiveSockets(&doomedData, ports[0], "127.0.0.1", nullptr, ports[1]),
            0);
  ASSERT_EQ(doomed->StartReceiving(0), 0);
  ASSERT_TRUE(peer.SendRaw(ports[0], {3}));
  ASSERT_TRUE(doomedData.WaitForCount(1));
  std::promise<void> destroyed;
  keeper.data.OnDelivery([&](const RecordingTransportData::Packet& packet) {
    if (packet.bytes[0] != 4) return;
    // This runs on the very thread that has to delete the sockets of `doomed` in its next step, so
    // waiting for that here would never end.
    UdpTransport::Destroy(doomed);
    destroyed.set_value();
  });
  ASSERT_TRUE(peer.SendRaw(keeper.rtpPort, {4}));
  ASSERT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Sent to a port of the destroyed transport, so it must not reach `doomedData`, which keeps just
  // the {3} from before.
  ASSERT_TRUE(peer.SendRaw(ports[1], {5}));
  ASSERT_TRUE(peer.SendRaw(keeper.rtpPort, {6}));
  ASSERT_TRUE(peer.SendRaw(keeper.rtpPort, {7}));
  // The three are {4}, {6} and {7}; the last two arrive after the destruction.
  ASSERT_TRUE(keeper.data.WaitForCount(3)) << "the socket thread goes on";
  EXPECT_EQ(doomedData.Packets().size(), 1u);
}

}  // namespace
TEST(UdpSocketManagerPosix, QueuedDatagramsArriveInOrderAndNoneAfterTheirSocketCloses) {
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  Receiving blocker;
  ASSERT_EQ(blocker.transport->StartReceiving(0), 0);
  Receiving burst;
  ASSERT_EQ(burst.transport->StartReceiving(0), 0);
  // The socket thread is held inside a delivery while the datagrams queue up, so that its next
  // step finds more than one read takes.
  std::promise<void> held;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Captures by reference, so the second round below can renew the promises without setting a new
  // callback. The blocker gets one datagram a round, as `held` can be set only once.
  blocker.data.OnDelivery([&](const RecordingTransportData::Packet&) {
    held.set_value();
    released.wait();
  });
  // Starts a delivery to the blocker, waits until the thread is inside it, queues `count`
  // datagrams numbered from `first`, then lets the thread go.
  auto queueWhileHeld = [&](uint8_t first, int count) {
    ASSERT_TRUE(peer.SendRaw(blocker.rtpPort, {0}));
    held.get_future().wait();
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(peer.SendRaw(burst.rtpPort, {static_cast<uint8_t>(first + i)}));
    }
    release.set_value();
  };
  queueWhileHeld(0, 100);
  ASSERT_TRUE(burst.data.WaitForCount(100));
  // One byte numbers each datagram, 0 to 99, so a lost, doubled or swapped one shows up at its
  // index.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(burst.data.Packets()[i].bytes[0], i);

  // Rebinding inside the first delivery of a read closes the socket the rest was read from: none
  // of the rest is delivered, as none is once a socket has closed.
  held = {};
  // The callback of the first round has returned by now, since the same thread delivered the burst
  // after it; replacing what it refers to is therefore no race.
  release = {};
  released = release.get_future().share();
  std::promise<int32_t> rebound;
  burst.data.OnDelivery([&](const RecordingTransportData::Packet& packet) {
    // Only the first of the five rebinds; the {99} sent to the new socket must pass through
    // without doing so again.
    if (packet.bytes[0] != 200) return;
    const int32_t result = burst.transport->InitializeReceiveSockets(
        &burst.data, burst.rtpPort, "127.0.0.1", nullptr, burst.rtcpPort);
    burst.transport->StartReceiving(0);
    rebound.set_value(result);
  });
  // Queues 200 to 204; the delivery of 200 closes the socket, so 201 to 204 must be lost.
  queueWhileHeld(200, 5);
  std::future<int32_t> reboundResult = rebound.get_future();
  ASSERT_EQ(reboundResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reboundResult.get(), 0);
  ASSERT_TRUE(peer.SendRaw(burst.rtpPort, {99}));
  // 102 is the 100 of the first round, then 200 and 99.
  ASSERT_TRUE(burst.data.WaitForCount(102)) << "through the new socket";
  const auto packets = burst.data.Packets();
  ASSERT_EQ(packets.size(), 102u);
  EXPECT_EQ(packets[100].bytes[0], 200);
  EXPECT_EQ(packets[101].bytes[0], 99);
}

TEST(UdpSocketManagerPosix, ASocketJoiningWhileTheThreadSleepsIsReadAtOnce) {
  // The thread sleeps until a datagram, a list change or a stop: each must end its wait.
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  Receiving first;
  ASSERT_EQ(first.transport->StartReceiving(0), 0);
  ASSERT_TRUE(peer.SendRaw(first.rtpPort, {1}));
  ASSERT_TRUE(first.data.WaitForCount(1));
  // A round changes the socket lists twice, once when `joining` comes and once when it goes, and
  // checks after both that the thread still reads.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto joining = std::make_unique<Receiving>();
    ASSERT_EQ(joining->transport->StartReceiving(0), 0);
    ASSERT_TRUE(peer.SendRaw(joining->rtpPort, {2}));
    ASSERT_TRUE(joining->data.WaitForCount(1));
    joining.reset();
    ASSERT_TRUE(peer.SendRaw(first.rtpPort, {3}));
    // `first` has had {1} and one {3} for each round so far: 2 packets in round 0, 6 in round 4.
    ASSERT_TRUE(first.data.WaitForCount(static_cast<size_t>(round) + 2));
  }
}

}  // namespace tessaromedia
