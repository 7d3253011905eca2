// Deleting channels and terminating while the device runs in real time and a peer floods the
// channels with packets: every call returns.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/media/RtpPeer.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using test::DrivenEngine;
using test::WaitUntil;
using testbed::RtpFields;
using testbed::RtpPeer;

// Tears channels down while audio and network threads are busy with them, to show that neither
// DeleteChannel nor Terminate hangs. A flood thread sends RTP and RTCP to whatever ports stand in
// the shared atomic targets, where 0 means "skip". Each round publishes a port once its channel
// runs and clears it only after deletion, so packets keep coming during the teardown. The last
// round leaves both channels to Terminate, and the flood is stopped and joined after that.
TEST(VoETeardown, DeletionAndTerminateUnderLoadReturn) {
  RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  engine.device.SetSource(std::vector<int16_t>(16000, 3000), /*loop=*/true);
  engine.device.StartPacing();

  std::atomic<int> targets[2] = {0, 0};
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    RtpFields fields;
    fields.payloadType = 0;
    fields.ssrc = 77;
    fields.payload.assign(160, 0x90);
    // The counter wraps from 65535 to 0, as RTP sequence numbers do.
    for (uint16_t sequenceNumber = 0; flooding; ++sequenceNumber) {
      fields.sequenceNumber = sequenceNumber;
      fields.timestamp = 160u * sequenceNumber;
      for (const std::atomic<int>& target : targets) {
        const int port = target;
        if (port == 0) continue;
        peer.SendRtp(static_cast<uint16_t>(port), fields);
        peer.SendRaw(static_cast<uint16_t>(port + 1),
                     testbed::BuildRtcpReceiverReport(fields.ssrc));
      }
      std::this_thread::yield();
    }
  });

  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    int ids[2];
    for (int i = 0; i < 2; ++i) {
      int port = 0;
      ids[i] = engine.ReceivingChannel(port);
      ASSERT_GE(ids[i], 0);
      ASSERT_EQ(engine.base->SetSendDestination(ids[i], peer.port(RtpPeer::kRtp), "127.0.0.1"), 0);
      ASSERT_EQ(engine.base->StartPlayout(ids[i]), 0);
      ASSERT_EQ(engine.base->StartSend(ids[i]), 0);
      targets[i] = port;
    }
    // Waiting for five blocks beyond the current count proves that playout still runs with this
    // round's channels, not just that it ran earlier.
    const size_t played = engine.device.PlayedBlocks().size();
    ASSERT_TRUE(engine.device.WaitForPlayedBlocks(played + 5, std::chrono::seconds(10)));
    if (round == 7) break;  // the last round ends in Terminate, with both channels running
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(engine.base->DeleteChannel(ids[i]), 0);
      targets[i] = 0;
    }
  }
  EXPECT_EQ(engine.base->Terminate(), 0);
  flooding = false;
  // The thread uses the peer and the targets by reference, so it must end before they go out of
  // scope.
  flood.join();
  EXPECT_EQ(engine.shared().channel_manager().NumOfChannels(), 0);
}

}  // namespace
}  // namespace tessaromedia
