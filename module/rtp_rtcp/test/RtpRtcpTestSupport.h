#pragma once

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/interface/Transport.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimator.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/Clock.h"

namespace tessaromedia::test {

// A clock the test moves: milliseconds and NTP time advance together, from any start.
class ManualRtpClock : public RtpClock {
 public:
  // Starts at `startMs` on the millisecond clock and at NTP second `ntpSeconds`.
  explicit ManualRtpClock(uint32_t startMs = 1000000, uint32_t ntpSeconds = 3900000000u)
      : ms_(startMs), ntpSeconds_(ntpSeconds) {}

  uint32_t TimeInMilliseconds() override { return ms_.load(); }
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override {
    std::lock_guard<std::mutex> hold(lock_);
    secs = ntpSeconds_;
    // The middle of the millisecond, so that conversions back to milliseconds truncate to it.
    frac = static_cast<uint32_t>((2 * ntpMs_ + 1) * (uint64_t{1} << 32) / 2000);
  }
  void AdvanceMs(uint32_t ms) {
    std::lock_guard<std::mutex> hold(lock_);
    ms_.fetch_add(ms);
    ntpMs_ += ms;
    ntpSeconds_ += ntpMs_ / 1000;
    ntpMs_ %= 1000;
  }

 private:
  std::atomic<uint32_t> ms_;
  std::mutex lock_;
  uint32_t ntpSeconds_;  // Guarded by lock_.
  uint64_t ntpMs_ = 0;   // Guarded by lock_.
};

// A media clock the test moves: monotonic milliseconds from `startMs`, and a wall clock that runs
// with them from NTP second `ntpSeconds` and that the test may also step, as a time sync steps a
// phone's clock. Modules take it through an RtpSystemClock. Any thread.
class WallSteppingClock : public Clock {
 public:
  explicit WallSteppingClock(int64_t startMs = 1000000, uint32_t ntpSeconds = 3900000000u)
      : monotonicMs_(startMs), wallMs_(int64_t{ntpSeconds} * 1000) {}

  void AdvanceMs(int64_t ms) {
    monotonicMs_.fetch_add(ms);
    wallMs_.fetch_add(ms);
  }
  void StepWallMs(int64_t ms) { wallMs_.fetch_add(ms); }

  int64_t MillisecondTimestamp() override { return monotonicMs_.load(); }
  int64_t MicrosecondTimestamp() override { return monotonicMs_.load() * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    const int64_t ms = wallMs_.load();
    seconds = static_cast<uint32_t>(ms / 1000);
    // The middle of the millisecond, as ManualRtpClock.
    fractions = static_cast<uint32_t>((2 * (ms % 1000) + 1) * (uint64_t{1} << 32) / 2000);
  }
  int64_t NtpTimeInMilliseconds() override { return wallMs_.load(); }

 private:
  std::atomic<int64_t> monotonicMs_;
  std::atomic<int64_t> wallMs_;  // NTP milliseconds
};

// The system's time, shifted so that the millisecond clock starts at `startMs` (for instance just
// before its wrap); NTP time is the system's own.
class OffsetRtpClock : public RtpClock {
 public:
  explicit OffsetRtpClock(uint32_t startMs) : offset_(startMs - system_.TimeInMilliseconds()) {}
  uint32_t TimeInMilliseconds() override { return system_.TimeInMilliseconds() + offset_; }
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override { system_.CurrentNtp(secs, frac); }

 private:
  RtpSystemClock system_;
  const uint32_t offset_;
};

// One packet a module handed to its Transport.
struct SentPacket {
  bool rtcp;
  std::vector<uint8_t> bytes;
};

// Keeps what a module sends, in order, and delivers it later, never inside a send; may be told
// to fail. Any thread.
class RecordingTransport : public Transport {
 public:
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    return Add(false, data, length);
  }
  int32_t SendRTCPPacket(int32_t, const void* data, int32_t length) override {
    return Add(true, data, length);
  }

  std::vector<SentPacket> Packets() const {
    std::lock_guard<std::mutex> hold(lock_);
    return packets_;
  }
  std::vector<SentPacket> Rtp() const { return Filter(false); }
  std::vector<SentPacket> Rtcp() const { return Filter(true); }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    packets_.clear();
    undelivered_ = 0;
  }
  void SetFailing(bool failing) { failing_.store(failing); }
  // Hands every packet not yet delivered to `module`; the number delivered.
  size_t DeliverTo(RtpRtcp& module) {
    std::vector<SentPacket> pending;
    {
      std::lock_guard<std::mutex> hold(lock_);
      pending.assign(packets_.begin() + static_cast<std::ptrdiff_t>(undelivered_), packets_.end());
      undelivered_ = packets_.size();
    }
    for (const SentPacket& packet : pending) {
      module.IncomingPacket(packet.bytes.data(), static_cast<uint16_t>(packet.bytes.size()));
    }
    return pending.size();
  }

 private:
  int32_t Add(bool rtcp, const void* data, int32_t length) {
    if (failing_.load()) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> hold(lock_);
    packets_.push_back({rtcp, std::vector<uint8_t>(bytes, bytes + length)});
    return length;
  }
  std::vector<SentPacket> Filter(bool rtcp) const {
    std::vector<SentPacket> out;
    for (const SentPacket& packet : Packets()) {
      if (packet.rtcp == rtcp) out.push_back(packet);
    }
    return out;
  }

  mutable std::mutex lock_;
  std::vector<SentPacket> packets_;  // Guarded by lock_.
  size_t undelivered_ = 0;           // Guarded by lock_.
  std::atomic<bool> failing_{false};
};

// Every callback of a module, kept in order as text lines ("ssrc 1234", "timeout", ...) and as
// records. Any thread.
class RecordingCallbacks : public RtpData,
                           public RtpFeedback,
                           public RtcpFeedback,
                           public RtpAudioFeedback,
                           public RtcpIntraFrameObserver,
                           public RtcpBandwidthObserver {
 public:
  struct Payload {
    std::vector<uint8_t> bytes;
    ParsedRtpHeader header;
  };
  struct ReceiverReport {
    uint32_t remoteSSRC;
    uint8_t fractionLost;
    uint16_t rtt;
    uint32_t extendedHighSeqNum;
  };

  // RtpData
  int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                const ParsedRtpHeader* rtpHeader) override {
    if (whilePayloadHandled) whilePayloadHandled();
    std::lock_guard<std::mutex> hold(lock_);
    payloads_.push_back({std::vector<uint8_t>(payloadData, payloadData + payloadSize), *rtpHeader});
    ++changes_;
    changed_.notify_all();
    return payloadResult_;
  }
  // Run inside each payload's delivery (a consumer that holds the packet, e.g. waiting for its
  // decoder). Set before packets flow.
  std::function<void()> whilePayloadHandled;
  // RtpFeedback
  int32_t OnInitializeDecoder(int32_t, int8_t payloadType, const char payloadName[32],
                              int32_t frequency, uint8_t channels, uint32_t rate) override {
    Event("decoder " + std::to_string(payloadType) + " " + std::string(payloadName) + " " +
          std::to_string(frequency) + " " + std::to_string(channels) + " " + std::to_string(rate));
    return decoderResult_;
  }
  void OnPacketTimeout(int32_t) override { Event("timeout"); }
  void OnReceivedPacket(int32_t, RtpRtcpPacketType packetType) override {
    Event("packet " + std::to_string(packetType));
  }
  void OnPeriodicDeadOrAlive(int32_t, RTPAliveType alive) override {
    Event("alive " + std::to_string(alive));
  }
  void OnIncomingSSRCChanged(int32_t, uint32_t SSRC) override {
    Event("ssrc " + std::to_string(SSRC));
  }
  void OnIncomingCSRCChanged(int32_t, uint32_t CSRC, bool added) override {
    Event(std::string(added ? "csrc+ " : "csrc- ") + std::to_string(CSRC));
  }
  // RtcpFeedback
  void OnApplicationDataReceived(int32_t, uint8_t subType, uint32_t name, uint16_t length,
                                 const uint8_t* data) override {
    std::lock_guard<std::mutex> hold(lock_);
    appData_.assign(data, data + length);
    events_.push_back("app " + std::to_string(subType) + " " + std::to_string(name) + " " +
                      std::to_string(length));
    ++changes_;
    changed_.notify_all();
  }
  void OnXRVoIPMetricReceived(int32_t, const RTCPVoIPMetricsRecord* metric) override {
    Event("xr " + std::to_string(metric->lossRate));
  }
  void OnRTCPPacketTimeout(int32_t) override { Event("rtcp timeout"); }
  void OnSendReportReceived(int32_t, uint32_t senderSSRC) override {
    Event("sr " + std::to_string(senderSSRC));
  }
  void OnReceiveReportReceived(int32_t, uint32_t senderSSRC) override {
    Event("rr " + std::to_string(senderSSRC));
  }
  // RtpAudioFeedback
  void OnReceivedTelephoneEvent(int32_t, uint8_t event, bool endOfEvent) override {
    Event(std::string(endOfEvent ? "event end " : "event ") + std::to_string(event));
  }
  void OnPlayTelephoneEvent(int32_t, uint8_t event, uint16_t lengthMs, uint8_t volume) override {
    Event("play " + std::to_string(event) + " " + std::to_string(lengthMs) + " " +
          std::to_string(volume));
  }
  // RtcpIntraFrameObserver
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override {
    Event("intra " + std::to_string(ssrc));
  }
  void OnReceivedSLI(uint32_t ssrc, uint8_t pictureId) override {
    Event("sli " + std::to_string(ssrc) + " " + std::to_string(pictureId));
  }
  void OnReceivedRPSI(uint32_t ssrc, uint64_t pictureId) override {
    Event("rpsi " + std::to_string(ssrc) + " " + std::to_string(pictureId));
  }
  // RtcpBandwidthObserver
  void OnReceivedEstimatedBitrate(uint32_t bitrate) override {
    Event("remb " + std::to_string(bitrate));
  }
  void OnReceivedRtcpReceiverReport(uint32_t remoteSSRC, uint8_t fractionLoss, uint16_t rtt,
                                    uint32_t extendedHighSeqNum, uint32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back({remoteSSRC, fractionLoss, rtt, extendedHighSeqNum});
    ++changes_;
    changed_.notify_all();
  }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  // The events that begin with `prefix`.
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& event : Events()) {
      if (event.compare(0, prefix.size(), prefix) == 0) out.push_back(event);
    }
    return out;
  }
  std::vector<Payload> Payloads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return payloads_;
  }
  std::vector<ReceiverReport> Reports() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
  }
  std::vector<uint8_t> AppData() const {
    std::lock_guard<std::mutex> hold(lock_);
    return appData_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
    payloads_.clear();
    reports_.clear();
  }
  void SetDecoderResult(int32_t result) { decoderResult_.store(result); }
  // The predicate runs without the lock; a change during it is not missed.
  bool WaitFor(const std::function<bool()>& predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
      const uint64_t seen = changes_;
      hold.unlock();
      if (predicate()) return true;
      hold.lock();
      if (!changed_.wait_until(hold, deadline, [&] { return changes_ != seen; })) {
        hold.unlock();
        return predicate();
      }
    }
  }

  // Fills every callback slot of `configuration` with this recorder.
  void Wire(RtpRtcp::Configuration& configuration) {
    configuration.incomingData = this;
    configuration.incomingMessages = this;
    configuration.rtcpFeedback = this;
    configuration.audioMessages = this;
    configuration.intraFrameCallback = this;
    configuration.bandwidthCallback = this;
  }

 private:
  void Event(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(text));
    ++changes_;
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;      // Guarded by lock_.
  std::vector<Payload> payloads_;        // Guarded by lock_.
  std::vector<ReceiverReport> reports_;  // Guarded by lock_.
  std::vector<uint8_t> appData_;         // Guarded by lock_.
  uint64_t changes_ = 0;                 // Guarded by lock_.
  int32_t payloadResult_ = 0;
  std::atomic<int32_t> decoderResult_{0};
};

// A receive-side estimator that records what the module tells it.
class RecordingBitrateEstimator : public RemoteBitrateEstimator {
 public:
  void IncomingPacket(uint32_t, int32_t, int64_t, uint32_t) override {}
  void UpdateStreamEstimate(uint32_t ssrc, int64_t) override { updated.push_back(ssrc); }
  void SetRoundTripTime(uint32_t rtt) override { rtts.push_back(rtt); }
  void RemoveStream(uint32_t) override {}
  bool LatestEstimate(uint32_t, uint32_t* bitrate) const override {
    if (estimate == 0) return false;
    *bitrate = estimate;
    return true;
  }

  std::vector<uint32_t> rtts;
  std::vector<uint32_t> updated;
  uint32_t estimate = 0;
};

// A codec record as the audio coding module passes it.
inline CodecInst Codec(const char* name, int32_t payloadType, int32_t frequency,
                       int32_t rate = 64000, int32_t channels = 1) {
  CodecInst codec;
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
  codec.pltype = payloadType;
  codec.plfreq = frequency;
  codec.pacsize = frequency / 50;
  codec.channels = channels;
  codec.rate = rate;
  return codec;
}

inline uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
  return ModuleRTPUtility::ReadUInt16BigEndian(bytes.data() + at);
}
inline uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
  return ModuleRTPUtility::ReadUInt32BigEndian(bytes.data() + at);
}

// The sequence numbers the generic NACKs (RFC 4585 6.2.1: payload type 205, format 1) of an RTCP
// compound name, in order: after the sender and media SSRCs, items of a packet id and a bitmask of
// the 16 numbers after it. A packet that overruns the compound ends the reading.
inline std::vector<uint16_t> GenericNackNumbers(const uint8_t* bytes, size_t length) {
  constexpr uint8_t kRtpFeedback = 205;
  constexpr size_t kFirstItem = 12;
  std::vector<uint16_t> numbers;
  for (size_t at = 0; at + 4 <= length;) {
    const size_t size = 4 * (size_t{ModuleRTPUtility::ReadUInt16BigEndian(bytes + at + 2)} + 1);
    if (at + size > length) break;
    if (bytes[at + 1] == kRtpFeedback && (bytes[at] & 0x1F) == 1) {
      for (size_t item = at + kFirstItem; item + 4 <= at + size; item += 4) {
        const uint16_t id = ModuleRTPUtility::ReadUInt16BigEndian(bytes + item);
        const uint16_t mask = ModuleRTPUtility::ReadUInt16BigEndian(bytes + item + 2);
        numbers.push_back(id);
        for (int bit = 0; bit < 16; ++bit) {
          if ((mask & (1u << bit)) != 0) numbers.push_back(static_cast<uint16_t>(id + bit + 1));
        }
      }
    }
    at += size;
  }
  return numbers;
}

}  // namespace tessaromedia::test
