/*
 * Stores telephone events from RTP payloads and tells the playout which tone sounds in a given 10
 * ms block. JitterEqDtmf_Init must run first, because it sets the block length and the overrun
 * limit that JitterEqDtmf_Current relies on. JitterEqDtmf_Insert merges repeated packets of one
 * event into a single entry, and JitterEqDtmf_Current plays the first entry and drops it once it
 * is over. The first count entries are the valid ones.
 */
#include "module/audio_coding/jittereq/source/dtmf_buffer.h"

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {

namespace {

constexpr int kEventPayloadBytes = 4;
constexpr int kHighestEvent = 15;
constexpr int kLowestVolume = 36;
constexpr uint8_t kEndBit = 0x80;
constexpr uint8_t kVolumeMask = 0x3F;

void ClearEvent(JitterEqDtmfEvent& event) { event = {-1, 0, 0, 0, 0}; }

// Timestamps compare by signed difference so that a wrap changes nothing.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

// The parameters are checked before the first write, so a refused call leaves the store as it was.
int JitterEqDtmf_Init(JitterEqDtmfStore& store, int rate, int maxOverrun) {
  if ((rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) || maxOverrun < 0) {
    return -DTMF_DEC_PARAMETER_ERROR;
  }
  store.frameLength = static_cast<int16_t>(rate / 100);
  store.maxOverrun = static_cast<int16_t>(maxOverrun);
  store.overrun = 0;
  store.count = 0;
  for (JitterEqDtmfEvent& event : store.events) ClearEvent(event);
  return 0;
}

int JitterEqDtmf_Insert(JitterEqDtmfStore& store, const uint8_t* payload, int lengthBytes,
                        uint32_t timestamp) {
  if (payload == nullptr || lengthBytes != kEventPayloadBytes) return -DTMF_INSERT_ERROR;
  const int16_t event = payload[0];
  const bool endBit = (payload[1] & kEndBit) != 0;
  const int16_t volume = payload[1] & kVolumeMask;
  const int16_t duration = static_cast<int16_t>((payload[2] << 8) | payload[3]);
  if (event > kHighestEvent || volume > kLowestVolume) return 0;

  int match = -1;
  for (int i = 0; i < store.count; ++i) {
    // An ended event matches only a packet that also has the end bit, such as a repeated end
    // packet. The same key without the end bit therefore opens a new entry. The last match wins.
    if (store.events[i].event == event && (!store.events[i].ended || endBit)) match = i;
  }
  const uint32_t end = timestamp + static_cast<uint32_t>(static_cast<int32_t>(duration));
  if (match < 0) {
    // A full store gives up its last entry for the new event, so the three ahead of it keep their
    // turn.
    if (store.count == kJitterEqMaxDtmfEvents) store.count--;
    store.events[store.count] = {event, volume, static_cast<int16_t>(endBit ? 1 : 0), timestamp,
                                 end};
    store.count++;
    return 0;
  }
  JitterEqDtmfEvent& stored = store.events[match];
  stored.volume = volume;
  // For packets that share the stored start the end only grows, so a late packet with a shorter
  // duration cannot cut the tone: start 1000 with durations 320 and then 160 stays at 1320.
  if (Before(stored.end, end)) {
    stored.end = stored.start + static_cast<uint32_t>(static_cast<int32_t>(duration));
  }
  if (endBit) stored.ended = 1;
  return 0;
}

int JitterEqDtmf_Current(JitterEqDtmfStore& store, uint32_t timestamp, int16_t& event,
                         int16_t& volume) {
  if (store.count == 0 || Before(timestamp, store.events[0].start)) return 0;
  // A copy is needed because JitterEqDtmf_RemoveFirst moves the entries while the old end is still
  // in use.
  const JitterEqDtmfEvent first = store.events[0];
  event = first.event;
  volume = first.volume;
  const uint32_t blockEnd = timestamp + static_cast<uint32_t>(store.frameLength);
  if (!Before(first.end, blockEnd)) {
    store.overrun = 0;
    // An event ending exactly with the block goes now only if its end was seen; otherwise a later
    // packet may still extend it.
    if (first.end == blockEnd && first.ended) JitterEqDtmf_RemoveFirst(store);
    return store.frameLength;
  }
  if (!first.ended && store.count == 1) {
    // No end seen yet: the tone goes on for a while in case the next packet is late.
    store.overrun = static_cast<int16_t>(timestamp - first.end);
    if (store.overrun > store.maxOverrun || store.overrun < -store.maxOverrun) {
      JitterEqDtmf_RemoveFirst(store);
      store.overrun = 0;
    }
  } else {
    // The event has ended or another one waits. Its last partial block still plays whole: an end
    // at 1100 in the block from 1080 to 1160 returns 80 samples at 8 kHz.
    JitterEqDtmf_RemoveFirst(store);
    store.overrun = 0;
  }
  return store.frameLength;
}

void JitterEqDtmf_RemoveFirst(JitterEqDtmfStore& store) {
  if (store.count == 0) return;
  for (int i = 0; i + 1 < kJitterEqMaxDtmfEvents; ++i) store.events[i] = store.events[i + 1];
  ClearEvent(store.events[kJitterEqMaxDtmfEvents - 1]);
  store.count--;
}

}  // namespace tessaromedia
