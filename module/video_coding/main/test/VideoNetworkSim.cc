/*
 * Drives the receive side through simulated time, one millisecond a tick, and keeps a ledger of
 * what came out. A tick captures the frames that are due and puts their packets through the
 * simulated network, then delivers the arrivals whose time has come. On ticks divisible by ten it
 * takes a frame for decoding and collects a NACK list. Feedback closes the loop: resends join the
 * same heap of pending arrivals, and a need for a key frame reaches the source after half a round
 * trip. Packets stay in one growing list and are referred to by index, so resends and rebuilt
 * units read the bytes first sent.
 */
#include "module/video_coding/main/test/VideoNetworkSim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/RtpNumberCompare.h"
#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMPacket.h"

namespace testbed {

using namespace tessaromedia;

namespace {

// Added to the simulation's own time for the clock the receivers read. Times taken back from them
// have it subtracted, so the ledger counts from 0.
constexpr int64_t kClockStartMs = 100000;
constexpr int kSenderClockHz = 90000;
constexpr uint16_t kNackRoom = 450;

}  // namespace

// The dropped figure is sent minus handed out, so frames still in flight or buffered at the end
// count as dropped too. Text beyond the buffer's 1023 characters would be cut off.
std::string VideoSimLedger::Figures(const std::string& name) const {
  uint32_t complete = 0;
  uint32_t decodable = 0;
  for (const HandedOutFrame& frame : handedOut) {
    complete += frame.complete ? 1 : 0;
    decodable += frame.decodeFlag ? 1 : 0;
  }
  size_t numbers = 0;
  for (const NackRequest& request : nackLists) numbers += request.numbers.size();
  char text[1024];
  std::snprintf(text, sizeof(text),
                "%s: frames sent %u, complete %u, handed out %zu, decodable %u, dropped %zu; "
                "packets %u, lost %u, duplicates %u, reordered %u; NACK lists %zu (numbers %zu), "
                "resends %u (lost again %u); key-frame needs %u (NACK %u, flush %u, decode flag "
                "%u; start-up %u); dual copies %u, caught up %u, passive again %u; jitter "
                "estimate %u ms, target delay %u ms\n",
                name.c_str(), framesSent, complete, handedOut.size(), decodable,
                framesSent - handedOut.size(), packetsSent, packetsLost, duplicatesDelivered,
                reordered, nackLists.size(), numbers, resent, resendsLost, KeyNeeds(),
                keyNeedsNack, keyNeedsFlush, keyNeedsDecodeFlag, startupKeyNeeds, dualCopies,
                dualCaughtUp, dualBackToPassive, estimatedJitterMs, targetDelayMs);
  return text;
}

// The initialisers read config_, since the parameter has been moved from. Resends draw from a
// generator of their own, so their draws take nothing from the network's random sequence.
VideoNetworkSim::VideoNetworkSim(VideoSimConfig config)
    : config_(std::move(config)),
      clock_(kClockStartMs),
      source_(config_.stream),
      network_(config_.seed, kSenderClockHz, 0.0, config_.network),
      resendRandom_(config_.seed * 7919 + 1),
      timing_(std::make_unique<VCMTiming>(&clock_, 0, 1)),
      primary_(std::make_unique<VCMReceiver>(*timing_, &clock_, 0, 1, true, &decodeErrorFlag_)) {
  primary_->Initialize();
  // With two receivers only the dual one asks for resends; the primary runs without NACK whatever
  // config_.nackMode says.
  if (config_.dualReceiver) {
    dualTiming_ = std::make_unique<VCMTiming>(&clock_, 0, 2, timing_.get());
    dual_ = std::make_unique<VCMReceiver>(*dualTiming_, &clock_, 0, 2, false, &decodeErrorFlag_);
    dual_->Initialize();
    primary_->SetNackMode(VCMNackMode::kNackOff);
    dual_->SetNackMode(VCMNackMode::kNackAlways);
  } else {
    primary_->SetNackMode(config_.nackMode);
  }
}

VideoNetworkSim::~VideoNetworkSim() = default;

// A negative end time means the configured duration. The position is kept in nowMs_, so a second
// call with a later end carries on where the first stopped.
void VideoNetworkSim::Run(int64_t untilMs) {
  if (untilMs < 0) untilMs = config_.durationMs;
  const int64_t frameIntervalUs = source_.FrameIntervalUs();
  for (; nowMs_ < untilMs; ++nowMs_) {
    clock_.SetMs(kClockStartMs + nowMs_);
    while (nextFrameMs_ <= nowMs_) {
      SendFrame(nextFrameMs_);
      // Worked out from the count of frames, which SendFrame has just raised, so rounding does not
      // add up. At an interval of 33333 us frame 30 falls at 999 ms; adding a truncated 33 ms each
      // time would give 990.
      nextFrameMs_ = static_cast<int64_t>(ledger_.framesSent) * frameIntervalUs / 1000;
    }
    // The heap is ordered with std::greater, so its front is the earliest arrival. One due at
    // 20400 us waits for tick 21, the first whose microseconds reach it.
    while (!pending_.empty() && pending_.front().atUs <= nowMs_ * 1000) {
      std::pop_heap(pending_.begin(), pending_.end(), std::greater<>());
      const PendingArrival arrival = pending_.back();
      pending_.pop_back();
      Deliver(arrival);
    }
    if (nowMs_ - lastRttUpdateMs_ >= 1000) {
      primary_->UpdateRtt(config_.rttMs);
      if (dual_ != nullptr) dual_->UpdateRtt(config_.rttMs);
      lastRttUpdateMs_ = nowMs_;
    }
    if (nowMs_ % 10 == 0) {
      DecodeStep();
      NackStep();
    }
  }
  // Both values are snapshots at the end of the run, not averages over it.
  ledger_.estimatedJitterMs = primary_->JitterBufferForTest().EstimatedJitterMs();
  ledger_.targetDelayMs = timing_->TargetVideoDelay();
}

void VideoNetworkSim::SendFrame(int64_t captureMs) {
  // A request waits for the first capture at or after its time. Clearing it here lets NeedKeyFrame
  // place another, and the time served starts the round trip in which further needs are absorbed.
  if (keyRequestAtMs_ >= 0 && captureMs >= keyRequestAtMs_) {
    source_.RequestKeyFrame();
    keyRequestAtMs_ = -1;
    lastKeyRequestServedMs_ = captureMs;
  }
  std::vector<SentVideoPacket> packets;
  const SentVideoFrame& frame = source_.NextFrame(captureMs, packets);
  frameByTimestamp_[frame.timestamp] = frame.index;
  ++ledger_.framesSent;
  std::vector<SentPacket> batch(packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    batch[i].sequenceNumber = packets[i].sequenceNumber;
    batch[i].timestamp = packets[i].timestamp;
    // Microseconds to 90 kHz ticks: 10000 us become 900.
    batch[i].sendSample = packets[i].sendTimeUs * kSenderClockHz / 1000000;
  }
  const std::vector<Arrival> arrivals = network_.Transmit(batch);
  // Arrivals number packets within this batch; adding base turns that into an index into sent_.
  // Packets are only appended there, so indices in pending_ and packetBySeq_ stay good while the
  // vector grows.
  const size_t base = sent_.size();
  for (size_t i = 0; i < packets.size(); ++i) {
    // When sequence numbers come round again the newer packet replaces the older one, so a later
    // request for that number resends the newer.
    packetBySeq_[packets[i].sequenceNumber] = base + i;
    if (network_.lost()[i]) {
      ledger_.lostOnTheWay.insert(packets[i].sequenceNumber);
      ++ledger_.packetsLost;
    }
    sent_.push_back(std::move(packets[i]));
    ++ledger_.packetsSent;
  }
  for (const Arrival& arrival : arrivals) {
    pending_.push_back({arrival.timeUs, base + arrival.packet, arrival.duplicate, false});
    std::push_heap(pending_.begin(), pending_.end(), std::greater<>());
  }
}

void VideoNetworkSim::Deliver(const PendingArrival& arrival) {
  const SentVideoPacket& sent = sent_[arrival.packet];
  if (arrival.duplicate) ++ledger_.duplicatesDelivered;
  // Duplicates and resends come late by nature, so only first copies count as reordered. With 105
  // the highest so far, 103 counts. The comparison follows the wrap, so 0 after 65535 does not.
  if (!arrival.duplicate && !arrival.resend) {
    if (highestDelivered_ >= 0 &&
        NewerSequenceNumber(sent.sequenceNumber, highestDelivered_) != sent.sequenceNumber) {
      ++ledger_.reordered;
    }
    highestDelivered_ = NewerSequenceNumber(sent.sequenceNumber, highestDelivered_);
  }
  // emplace leaves an existing entry alone, so the first arrival stands whether it was the
  // original or a resend. It comes before the fragment handling, so fragments of a unit that is
  // not yet whole are recorded as well.
  ledger_.firstArrivalMs.emplace(sent.sequenceNumber, nowMs_);

  ParsedRtpHeader header;
  header.markerBit = sent.marker;
  header.payloadType = sent.video.codec == kRTPVideoH264 ? 96 : 120;
  header.sequenceNumber = sent.sequenceNumber;
  header.timestamp = sent.timestamp;
  header.frameType = sent.frameType;
  header.type.Video = sent.video;
  header.fuaFirstSequenceNumber = sent.sequenceNumber;
  std::vector<uint8_t> payload = sent.payload;

  if (sent.fragment) {
    // The RTP layer hands an FU-A unit over once all its fragments are in.
    std::set<uint16_t>& fragments = unitFragments_[sent.unitFirstSeq];
    fragments.insert(sent.sequenceNumber);
    // The 16-bit cast carries the size across the wrap: a unit from 65534 to 1 gives 3 + 1 = 4
    // packets. The set counts a duplicated fragment once.
    const size_t unitSize = static_cast<uint16_t>(sent.unitLastSeq - sent.unitFirstSeq) + 1;
    if (fragments.size() < unitSize) return;
    unitFragments_.erase(sent.unitFirstSeq);
    payload.clear();
    // Joined in sequence order, whatever order the fragments came in. The end test sits inside the
    // loop because the last number is included and may be smaller than the first.
    for (uint16_t seq = sent.unitFirstSeq;; ++seq) {
      const SentVideoPacket& fragment = sent_[packetBySeq_.at(seq)];
      payload.insert(payload.end(), fragment.payload.begin(), fragment.payload.end());
      if (seq == sent.unitLastSeq) break;
    }
    const SentVideoPacket& first = sent_[packetBySeq_.at(sent.unitFirstSeq)];
    const SentVideoPacket& last = sent_[packetBySeq_.at(sent.unitLastSeq)];
    // The unit goes up as one packet under its last number, with fuaFirstSequenceNumber marking
    // where its range begins. The marker belongs to the last fragment and the first-packet flag to
    // the first, not to whichever happened to arrive last.
    header.sequenceNumber = last.sequenceNumber;
    header.markerBit = last.marker;
    header.type.Video.isFirstPacket = first.video.isFirstPacket;
    header.isFUA = true;
    header.fuaFirstSequenceNumber = sent.unitFirstSeq;
  }
  const VCMPacket packet(payload.empty() ? nullptr : payload.data(),
                         static_cast<uint32_t>(payload.size()), header);
  InsertIntoReceivers(packet, header.type.Video.width, header.type.Video.height);
}

// A passive dual receiver gets no packets. The primary gets each one even if the dual has just
// flushed, since |= does not short-circuit. A flush in either starts the primary over, and the
// dual too if it is active.
void VideoNetworkSim::InsertIntoReceivers(const VCMPacket& packet, uint16_t width,
                                          uint16_t height) {
  bool flushed = false;
  if (dual_ != nullptr && dual_->State() != kPassive) {
    flushed |= dual_->InsertPacket(packet, width, height) == VCM_FLUSH_INDICATOR;
  }
  flushed |= primary_->InsertPacket(packet, width, height) == VCM_FLUSH_INDICATOR;
  if (!flushed) return;
  // As the module does: ask for a key frame and start the decoder over.
  NeedKeyFrame(ledger_.keyNeedsFlush);
  primary_->Initialize();
  timing_->Reset();
  if (dual_ != nullptr && dual_->State() != kPassive) dual_->Initialize();
}

// Needs before the first hand-out go to the start-up figure instead of the caller's counter. Every
// need is counted, even one that places no request. With a round trip of 40 ms, a need at 1000
// sets the request for 1020; if a capture at 1033 serves it, needs up to 1073 place no new one.
void VideoNetworkSim::NeedKeyFrame(uint32_t& counter) {
  if (ledger_.handedOut.empty()) {
    ++ledger_.startupKeyNeeds;
  } else {
    ++counter;
  }
  // The sender hears of it half a round trip later; requests within a round trip of the key
  // frame they caused are the same request.
  if (keyRequestAtMs_ < 0 && nowMs_ - lastKeyRequestServedMs_ > config_.rttMs) {
    keyRequestAtMs_ = nowMs_ + config_.rttMs / 2;
  }
}

// Has to run before the frame is released, and after UpdateCurrentDelay so that the recorded delay
// includes this frame. A timestamp that was not sent gives UINT32_MAX as the frame number.
void VideoNetworkSim::RecordHandOut(VCMEncodedFrame& frame) {
  HandedOutFrame record;
  record.atMs = nowMs_;
  const auto found = frameByTimestamp_.find(frame.TimeStamp());
  record.frame = found == frameByTimestamp_.end() ? UINT32_MAX : found->second;
  record.complete = frame.Complete();
  record.key = frame.FrameType() == kVideoFrameKey;
  record.decodeFlag = frame.GetDecodeFlag();
  record.missingFrame = frame.MissingFrame();
  record.renderTimeMs = frame.RenderTimeMs() - kClockStartMs;
  bool retransmitted = false;
  record.lastPacketMs =
      primary_->JitterBufferForTest().LastPacketTime(&frame, retransmitted) - kClockStartMs;
  // Bytes are compared only for complete frames the source knows. The length is checked first, so
  // memcmp does not read past the frame's buffer.
  if (record.complete && found != frameByTimestamp_.end()) {
    const std::vector<uint8_t>& bytes = source_.frames()[record.frame].bytes;
    record.bytesAsSent = bytes.size() == frame.Length() &&
                         std::memcmp(bytes.data(), frame.Buffer(), bytes.size()) == 0;
  }
  record.currentDelayMs = timing_->CurrentDelayMs();
  record.targetDelayMs = timing_->TargetVideoDelay();
  ledger_.handedOut.push_back(record);
}

// Counts only steps into and out of passive; moves between active states leave the figures alone.
// DecodeStep calls it on both sides of the dual decode, so a takeover and a stand-down in one step
// are both seen.
void VideoNetworkSim::NoteDualState() {
  const VCMReceiverState state = dual_->State();
  if (lastDualState_ == kPassive && state != kPassive) ++ledger_.dualCopies;
  if (lastDualState_ != kPassive && state == kPassive) ++ledger_.dualBackToPassive;
  lastDualState_ = state;
}

void VideoNetworkSim::DecodeStep() {
  int64_t nextRenderMs = 0;
  // The wait is 0 because simulated time stands still during the call. Passing the dual receiver,
  // or null without one, lets the primary bring it in.
  VCMEncodedFrame* frame = primary_->FrameForDecoding(0, nextRenderMs, true, dual_.get());
  if (frame != nullptr) {
    const int64_t nowMs = clock_.MillisecondTimestamp();
    timing_->UpdateCurrentDelay(frame->RenderTimeMs(), nowMs);
    RecordHandOut(*frame);
    if (frame->GetDecodeFlag()) {
      // Decoding is taken to end now and to have begun decodeTimeMs earlier, which feeds the
      // timing a fixed decode time without running a decoder.
      timing_->StopDecodeTimer(frame->TimeStamp(), nowMs - config_.decodeTimeMs, nowMs);
    } else {
      // The module skips the frame and asks for a key frame.
      NeedKeyFrame(ledger_.keyNeedsDecodeFlag);
    }
    primary_->ReleaseFrame(frame);
  }
  if (dual_ == nullptr) return;
  NoteDualState();
  DualDecodeStep();
  NoteDualState();
}

void VideoNetworkSim::DualDecodeStep() {
  if (dual_->State() == kReceiving && dual_->NackMode() == VCMNackMode::kNackAlways) {
    int64_t nextRenderMs = 0;
    VCMEncodedFrame* frame = dual_->FrameForDecoding(0, nextRenderMs, true, nullptr);
    if (frame != nullptr) {
      ++ledger_.dualFramesDecoded;
      const int64_t nowMs = clock_.MillisecondTimestamp();
      dualTiming_->StopDecodeTimer(frame->TimeStamp(), nowMs - config_.decodeTimeMs, nowMs);
      // The check reads the frame, so it comes before the release.
      if (primary_->DualDecoderCaughtUp(frame, *dual_)) ++ledger_.dualCaughtUp;
      dual_->ReleaseFrame(frame);
    }
  }
}

// The primary makes the list if its NACK mode is on, otherwise an active dual receiver does. Only
// lists with numbers in them reach the ledger; a key-frame result becomes a need instead.
void VideoNetworkSim::NackStep() {
  VCMReceiver* lister = nullptr;
  if (primary_->NackMode() != VCMNackMode::kNackOff) {
    lister = primary_.get();
  } else if (dual_ != nullptr && dual_->State() != kPassive) {
    lister = dual_.get();
  }
  if (lister == nullptr) return;
  std::vector<uint16_t> list(kNackRoom);
  // Goes in as the room in the list and comes back as the count of numbers written.
  uint16_t size = kNackRoom;
  const VCMNackListResult result = lister->NackList(list.data(), size);
  if (result == kNackListKeyFrameRequest) {
    NeedKeyFrame(ledger_.keyNeedsNack);
    return;
  }
  if (result != kNackListOk || size == 0) return;
  list.resize(size);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double lossRate = 0;
  for (const NetworkConditions& segment : config_.network) {
    // The last segment already begun wins, so segments are expected in order of time. With starts
    // at 0, 20 and 25 s, the second applies at 21 s.
    if (segment.fromSeconds * 1000 <= nowMs_) lossRate = segment.lossRate;
  }
  for (uint16_t seq : list) {
    const auto found = packetBySeq_.find(seq);
    if (found == packetBySeq_.end()) continue;
    ++ledger_.resent;
    if (unit(resendRandom_) < lossRate) {
      ++ledger_.resendsLost;
      continue;
    }
    // The request takes half a round trip to the sender, the resend half a round trip back.
    pending_.push_back({(nowMs_ + config_.rttMs) * 1000, found->second, false, true});
    std::push_heap(pending_.begin(), pending_.end(), std::greater<>());
  }
  ledger_.nackLists.push_back({nowMs_, std::move(list)});
}

}  // namespace testbed
