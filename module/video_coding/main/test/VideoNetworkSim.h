#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "module/audio_coding/jittereq/test/NetworkModel.h"
#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "module/video_coding/main/source/VCMReceiver.h"
#include "module/video_coding/main/source/VCMTiming.h"
#include "module/video_coding/main/test/VcmTestSupport.h"
#include "module/video_coding/main/test/VideoStreamSource.h"

// The video network simulator: a synthetic sender, the seeded network model on a 90 kHz sender
// clock, an RTP layer that rebuilds H.264 FU-A units, a NACK responder that resends listed packets
// a round trip later (they may be lost again), and the receive side driven on virtual time: each
// millisecond the arrivals are inserted; each 10 ms a frame is asked for with no wait, its decode
// time reported and the frame released, and the NACK list is taken. Key-frame needs (a flush, a
// NACK key-frame answer, a frame not to be decoded) reach the sender half a round trip later. A
// ledger keeps the truth and prints each run's figures. Deterministic; one thread.
namespace testbed {

struct VideoSimConfig {
  StreamConfig stream;
  std::vector<NetworkConditions> network = {NetworkConditions{0, 40}};
  tessaromedia::VCMNackMode nackMode = tessaromedia::VCMNackMode::kNackOff;
  bool dualReceiver = false;  // primary NACK off, dual always
  int rttMs = 40;
  int decodeTimeMs = 5;
  int64_t durationMs = 60000;
  uint32_t seed = 7;
};

// What happened to one frame the receiver handed out.
struct HandedOutFrame {
  int64_t atMs = 0;
  uint32_t frame = 0;  // the sender's index
  bool complete = false;
  bool key = false;
  bool decodeFlag = false;
  bool missingFrame = false;
  bool bytesAsSent = false;
  int64_t renderTimeMs = -1;
  int64_t lastPacketMs = -1;
  uint32_t currentDelayMs = 0;
  uint32_t targetDelayMs = 0;
};

struct NackRequest {
  int64_t atMs = 0;
  std::vector<uint16_t> numbers;
};

struct VideoSimLedger {
  uint32_t framesSent = 0;
  uint32_t packetsSent = 0;
  uint32_t packetsLost = 0;
  uint32_t duplicatesDelivered = 0;
  uint32_t reordered = 0;
  uint32_t resent = 0;
  uint32_t resendsLost = 0;
  std::vector<HandedOutFrame> handedOut;
  std::vector<NackRequest> nackLists;
  uint32_t keyNeedsNack = 0;      // kNackListKeyFrameRequest
  uint32_t keyNeedsFlush = 0;     // insert answered VCM_FLUSH_INDICATOR
  uint32_t keyNeedsDecodeFlag = 0;
  uint32_t startupKeyNeeds = 0;   // before the first frame was handed out
  uint32_t dualCopies = 0;        // the dual receiver left passive
  uint32_t dualCaughtUp = 0;
  uint32_t dualBackToPassive = 0;
  uint32_t dualFramesDecoded = 0;
  uint32_t estimatedJitterMs = 0;
  uint32_t targetDelayMs = 0;
  // Per sequence number: when it first arrived at the receiver (-1 never).
  std::map<uint16_t, int64_t> firstArrivalMs;
  std::set<uint16_t> lostOnTheWay;  // the network's first delivery lost it

  uint32_t KeyNeeds() const { return keyNeedsNack + keyNeedsFlush + keyNeedsDecodeFlag; }
  std::string Figures(const std::string& name) const;
};

class VideoNetworkSim {
 public:
  explicit VideoNetworkSim(VideoSimConfig config);
  ~VideoNetworkSim();

  VideoNetworkSim(const VideoNetworkSim&) = delete;
  VideoNetworkSim& operator=(const VideoNetworkSim&) = delete;

  // Runs until `untilMs` of virtual time (the config's duration when negative).
  void Run(int64_t untilMs = -1);

  const VideoSimLedger& ledger() const { return ledger_; }
  const VideoStreamSource& source() const { return source_; }
  tessaromedia::VCMReceiver& receiver() { return *primary_; }
  tessaromedia::VCMTiming& timing() { return *timing_; }
  const std::vector<SentVideoPacket>& sentPackets() const { return sent_; }
  int64_t NowMs() const { return nowMs_; }

 private:
  struct PendingArrival {
    int64_t atUs;
    size_t packet;
    bool duplicate;
    bool resend;
    bool operator>(const PendingArrival& other) const { return atUs > other.atUs; }
  };

  void SendFrame(int64_t captureMs);
  void Deliver(const PendingArrival& arrival);
  void InsertIntoReceivers(const tessaromedia::VCMPacket& packet, uint16_t width, uint16_t height);
  void DecodeStep();
  void DualDecodeStep();
  void NoteDualState();
  void NackStep();
  void NeedKeyFrame(uint32_t& counter);
  void RecordHandOut(tessaromedia::VCMEncodedFrame& frame);

  VideoSimConfig config_;
  VideoSimLedger ledger_;
  SettableClock clock_;
  VideoStreamSource source_;
  NetworkModel network_;
  std::mt19937 resendRandom_;
  std::unique_ptr<tessaromedia::VCMTiming> timing_;
  std::unique_ptr<tessaromedia::VCMTiming> dualTiming_;
  tessaromedia::VCMDecodeErrorFlag decodeErrorFlag_{false};
  std::unique_ptr<tessaromedia::VCMReceiver> primary_;
  std::unique_ptr<tessaromedia::VCMReceiver> dual_;
  std::vector<SentVideoPacket> sent_;
  std::map<uint16_t, size_t> packetBySeq_;  // latest send of each number
  std::map<uint32_t, uint32_t> frameByTimestamp_;
  std::vector<PendingArrival> pending_;  // a min-heap by time
  // H.264 units being rebuilt: first fragment number -> fragments arrived.
  std::map<uint16_t, std::set<uint16_t>> unitFragments_;
  int64_t nowMs_ = 0;
  int64_t nextFrameMs_ = 0;
  int64_t keyRequestAtMs_ = -1;
  int64_t lastKeyRequestServedMs_ = -100000;
  int64_t lastRttUpdateMs_ = -1000;
  int32_t highestDelivered_ = -1;
  tessaromedia::VCMReceiverState lastDualState_ = tessaromedia::kPassive;
};

}  // namespace testbed
