/*
 * Decides whether a received audio packet is played at once, refused or held back, and which lost
 * sequence numbers are asked for again. OnIncomingPacket measures loss over the recent arrivals
 * and puts held packets into a list sorted by timestamp; Process later walks that list, collects
 * the gaps and releases the packets up to the last playable one. Both work against the play
 * position, which decides what is too late and where the first gap starts. The caller has to
 * report packets it delivers directly through SetPlayPosition, or both would judge from an
 * outdated position.
 */
#include "module/audio_coding/main/source/ACMRetransmissionStore.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

constexpr int32_t kProcessIntervalMs = 10;
constexpr int32_t kRetryBaseMs = 200;
// The last 20 arrivals must span more than this many numbers before any loss counts.
constexpr int32_t kLossFreeSpan = ACMRetransmissionStore::kHistorySize;
constexpr int32_t kLossScale = 255;
constexpr int32_t kHoldLossThreshold = 40;  // of 255: four or more missing around 20 arrivals
constexpr size_t kTraceTextChars = 240;

// Serial-number order: `a` is after `b` when it lies less than half the number space ahead.
bool IsNewerTimestamp(uint32_t a, uint32_t b) { return a != b && a - b < 0x80000000u; }
// The signed 16-bit result carries the distance over the wrap: from 65534 to 1 is 3, and from 1 to
// 65534 is -3.
int16_t SequenceDistance(uint16_t from, uint16_t to) { return static_cast<int16_t>(to - from); }

}  // namespace

ACMRetransmissionStore::ACMRetransmissionStore(int32_t traceId) : traceId_(traceId) {}

// OnIncomingPacket does not test the flag stored here, so the caller has to check enabled() first.
void ACMRetransmissionStore::Enable(bool enable) {
  enabled_ = enable;
  if (enable) return;
  held_.clear();
  heldBytes_ = 0;
  lastProcessMs_ = 0;
  ForgetPlayPosition();
}

void ACMRetransmissionStore::ForgetPlayPosition() {
  hasPlayPosition_ = false;
  playPacketTimestamp_ = 0;
  // -1 lies outside the sequence number range, which lets Process tell that there is no play
  // position.
  playPacketSequence_ = -1;
}

void ACMRetransmissionStore::SetPlayPosition(const ParsedRtpHeader& header) {
  hasPlayPosition_ = true;
  playPacketSequence_ = header.sequenceNumber;
  playPacketTimestamp_ = header.timestamp;
  playPacketSsrc_ = header.ssrc;
}

// Spreads the requests over the wait while leaving time for the last answer: a wait of 1000 ms
// gives (1000 - 200) / 3 = 266 ms.
uint32_t ACMRetransmissionStore::RetryIntervalMs() const {
  // A wait below 200 ms would give a negative interval: ask again at every pass then.
  return static_cast<uint32_t>(std::max<int32_t>(0, (mostWaitTimeMs_ - kRetryBaseMs) / 3));
}

ACMRetransmissionStore::Arrival ACMRetransmissionStore::OnIncomingPacket(
    const uint8_t* payload, int32_t length, const ParsedRtpHeader& header, uint16_t rttMs,
    uint32_t nowMs, std::vector<HeldPacket>& released) {
  // This comes before the lateness test, since another sender's timestamps have no relation to the
  // old play position and could be refused by it.
  if (hasPlayPosition_ && header.ssrc != playPacketSsrc_) Resynchronise(released);
  if (hasPlayPosition_ && IsNewerTimestamp(playPacketTimestamp_, header.timestamp)) {
    Trace::Add(kLevelWarning, kModuleAudioCoding, traceId_, "IncomingPacket Too Late %d",
               header.sequenceNumber);
    return Arrival::kTooLate;
  }
  if (rttMs != 0) {
    // A round trip of 100 ms gives a wait of 350 ms; 2000 ms would give 6050 and is capped at
    // 5000.
    mostWaitTimeMs_ = static_cast<uint16_t>(std::min<int32_t>(3 * rttMs + 50, kMaxWaitMs));
  }
  const bool playWaitRetrans = RecordArrival(header.sequenceNumber, header.timestamp);
  const uint16_t lowest = history_.front().sequenceNumber;
  const uint16_t highest = history_.back().sequenceNumber;
  Trace::Add(kLevelStream, kModuleAudioCoding, traceId_,
             "IncomingPacket() seq=%d  rtt=%d _mostWaitTime=%d playWaitRetrans=%d "
             "_pHighestStore->sequence=%d _pLowestStore->sequence=%d %d",
             header.sequenceNumber, rttMs, mostWaitTimeMs_, playWaitRetrans, highest, lowest,
             highest - lowest);
  // While anything is held, a new packet has to join the list even at low loss, or it would
  // overtake the older ones.
  if (!playWaitRetrans && held_.empty()) return Arrival::kDeliverNow;
  Hold(payload, length, header, playWaitRetrans, nowMs);
  EnforceLimits(released);
  return Arrival::kHeld;
}

void ACMRetransmissionStore::Resynchronise(std::vector<HeldPacket>& released) {
  std::move(held_.begin(), held_.end(), std::back_inserter(released));
  held_.clear();
  heldBytes_ = 0;
  history_.clear();
  ForgetPlayPosition();
}

bool ACMRetransmissionStore::RecordArrival(uint16_t sequenceNumber, uint32_t timestamp) {
  // An arrival no newer than the oldest entry is left out, even while the history is still
  // filling.
  if (!history_.empty() && !IsNewerTimestamp(timestamp, history_.front().timestamp)) return false;
  auto above = history_.end();
  while (above != history_.begin() && !IsNewerTimestamp(timestamp, std::prev(above)->timestamp)) {
    --above;
  }
  history_.insert(above, HistoryEntry{sequenceNumber, timestamp});
  if (static_cast<int>(history_.size()) > kHistorySize) history_.erase(history_.begin());
  if (static_cast<int>(history_.size()) < kHistorySize) return false;
  // Both ends count, so 101 to 124 spans 24 numbers. With 20 arrivals that leaves 4 missing: 255 *
  // 4 / 24 = 42, above the threshold of 40. Three missing give 255 * 3 / 23 = 33, which is not
  // enough.
  const int32_t span =
      SequenceDistance(history_.front().sequenceNumber, history_.back().sequenceNumber) + 1;
  // Duplicates can shrink the span below 20; the negative loss would then turn into a high one in
  // the unsigned cast.
  if (span <= kLossFreeSpan) return false;
  const uint8_t loss = static_cast<uint8_t>(kLossScale * (span - kLossFreeSpan) / span);
  return loss > kHoldLossThreshold;
}

void ACMRetransmissionStore::Hold(const uint8_t* payload, int32_t length,
                                  const ParsedRtpHeader& header, bool waitForRetransmission,
                                  uint32_t nowMs) {
  // Searches from the newest end, where packets arriving in order belong. A packet with an equal
  // timestamp goes before the one already held.
  auto above = held_.end();
  while (above != held_.begin() &&
         !IsNewerTimestamp(header.timestamp, std::prev(above)->timestamp)) {
    --above;
  }
  HeldPacket& packet = *held_.emplace(above);
  packet.sequenceNumber = header.sequenceNumber;
  packet.timestamp = header.timestamp;
  packet.payload.assign(payload, payload + length);
  packet.header = header;
  packet.waitForRetransmission = waitForRetransmission;
  packet.arrivalMs = nowMs;
  heldBytes_ += length;
}

void ACMRetransmissionStore::EnforceLimits(std::vector<HeldPacket>& released) {
  while (!held_.empty() && (static_cast<int64_t>(held_.size()) > limits_.maxPackets ||
                            heldBytes_ > limits_.maxBytes)) {
    HeldPacket& oldest = held_.front();
    // Size and header are read before the move below takes the payload away.
    heldBytes_ -= static_cast<int64_t>(oldest.payload.size());
    SetPlayPosition(oldest.header);
    released.push_back(std::move(oldest));
    held_.pop_front();
  }
}

int32_t ACMRetransmissionStore::TimeUntilNextProcess(uint32_t nowMs) {
  // The signed difference stays right when the millisecond clock wraps. A due answer restarts the
  // interval, so asking twice in a row yields -1 and then 1.
  if (static_cast<int32_t>(nowMs - lastProcessMs_) > kProcessIntervalMs && !held_.empty()) {
    lastProcessMs_ = nowMs;
    return -1;
  }
  return 1;
}

int32_t ACMRetransmissionStore::TimeUntilPassDue(uint32_t nowMs) const {
  if (held_.empty()) return kNothingHeldMs;
  // The extra 1 is there because a pass needs more than 10 ms: with 4 ms elapsed the answer is 7.
  return kProcessIntervalMs + 1 - static_cast<int32_t>(nowMs - lastProcessMs_);
}

void ACMRetransmissionStore::Process(uint32_t nowMs, std::vector<uint16_t>& missing,
                                     std::vector<HeldPacket>& deliver) {
  missing.clear();
  if (held_.empty()) return;
  // `play` marks the last packet that may go out, and everything before it goes with it. `waiting`
  // is set while a gap is open and keeps in-order packets behind that gap from advancing `play`.
  auto play = held_.end();
  bool waiting = false;
  int32_t previous = playPacketSequence_;
  for (auto packet = held_.begin(); packet != held_.end(); ++packet) {
    const uint16_t sequence = packet->sequenceNumber;
    if (!packet->waitForRetransmission) {
      if (!waiting) play = packet;
      previous = sequence;
      continue;
    }
    // Without a play position the first packet counts as its own predecessor, so its distance is 0
    // and it plays without a request.
    if (previous < 0) previous = sequence;
    const int16_t distance = SequenceDistance(static_cast<uint16_t>(previous), sequence);
    if (distance == 0 || distance == 1) {
      if (!waiting) {
        play = packet;
        Trace::Add(kLevelStream, kModuleAudioCoding, traceId_,
                   "Nack toPlayPacket seq=%d distance==1", sequence);
      }
    } else if (nowMs - packet->arrivalMs > mostWaitTimeMs_) {
      // Waited long enough: give the gap up.
      play = packet;
      // The numbers collected so far lie before a packet that plays now, so resends would come too
      // late.
      missing.clear();
      waiting = false;
      Trace::Add(kLevelStream, kModuleAudioCoding, traceId_,
                 "Nack toPlayPacket seq=%d curTimeInMs=%u tmp->arriveTime=%u", sequence, nowMs,
                 packet->arrivalMs);
    } else {
      // With 999 played and 1004 held the distance is 5, and 1000 to 1003 are requested. A
      // negative distance waits too but requests nothing.
      waiting = true;
      if (distance > 1 && !RequestGap(static_cast<uint16_t>(previous), sequence, nowMs, missing)) {
        play = packet;
        waiting = false;
      }
    }
    previous = sequence;
  }
  if (!missing.empty()) TraceMissing(missing);
  if (play == held_.end()) return;
  SetPlayPosition(play->header);
  const auto end = std::next(play);
  for (auto packet = held_.begin(); packet != end; ++packet) {
    heldBytes_ -= static_cast<int64_t>(packet->payload.size());
    deliver.push_back(std::move(*packet));
  }
  held_.erase(held_.begin(), end);
}

bool ACMRetransmissionStore::RequestGap(uint16_t previous, uint16_t current, uint32_t nowMs,
                                        std::vector<uint16_t>& missing) {
  // A gap across the wrap asks for the numbers from 0 first, then those up to 65535.
  const uint16_t first = static_cast<uint16_t>(previous + 1);
  // With 65534 played and 1 held, `first` is 65535 and the gap wraps. With 65535 played, `first`
  // is already 0 and the second loop alone suffices.
  const bool wraps = current < first;
  if (wraps) {
    for (uint16_t s = 0; s != current; ++s) {
      if (!Request(s, nowMs, missing)) return GiveUpRequests(current, missing);
    }
  }
  // The counter is 32 bits wide because a 16-bit one could never reach the end value 65536.
  for (uint32_t s = first; s != (wraps ? 65536u : current); ++s) {
    if (!Request(static_cast<uint16_t>(s), nowMs, missing)) return GiveUpRequests(current, missing);
  }
  return true;
}

bool ACMRetransmissionStore::GiveUpRequests(uint16_t current, std::vector<uint16_t>& missing) {
  // The packet plays now, so nothing before it is worth asking for any more.
  Trace::Add(kLevelStream, kModuleAudioCoding, traceId_,
             "Process() too many missing packet play the curent=%d", current);
  missing.clear();
  return false;
}

bool ACMRetransmissionStore::Request(uint16_t sequenceNumber, uint32_t nowMs,
                                     std::vector<uint16_t>& missing) {
  if (static_cast<int>(missing.size()) >= kMissingTableSize) return false;
  // Numbers 200 apart share a slot, such as 1000 and 1200; the newcomer takes it over and its
  // count starts at 1.
  MissingSlot& slot = missingTable_[sequenceNumber % kMissingTableSize];
  if (!slot.used || slot.sequenceNumber != sequenceNumber) {
    slot = MissingSlot{true, sequenceNumber, 1, nowMs};
  } else if (slot.requests < kMaxRequestsPerNumber &&
             nowMs - slot.lastRequestMs > RetryIntervalMs()) {
    ++slot.requests;
    slot.lastRequestMs = nowMs;
  } else {
    // A number skipped as too recent or asked for three times is no overflow, so the gap stays
    // open.
    return true;
  }
  missing.push_back(sequenceNumber);
  return true;
}

void ACMRetransmissionStore::TraceMissing(const std::vector<uint16_t>& missing) const {
  char text[kTraceTextChars + 1] = "nack debug nackList=";
  size_t used = std::char_traits<char>::length(text);
  for (uint16_t sequence : missing) {
    const int written = std::snprintf(text + used, sizeof(text) - used, " %d", sequence);
    // A number that does not fit ends the list, and the terminator below cuts off its partly
    // written digits.
    if (written < 0 || used + written >= kTraceTextChars) break;
    used += written;
  }
  text[used] = '\0';
  Trace::Add(kLevelDebug, kModuleAudioCoding, traceId_, "%s", text);
}

}  // namespace tessaromedia
