#pragma once

#include <cstdint>

namespace tessaromedia {

constexpr int kJitterEqMaxDtmfEvents = 4;

struct JitterEqDtmfEvent {
  int16_t event;   // 0..15, −1 empty
  int16_t volume;  // 0..36 (dB below full level)
  int16_t ended;
  uint32_t start;
  uint32_t end;
};

// The telephone-event (RFC 4733) store: up to four events, oldest first.
struct JitterEqDtmfStore {
  JitterEqDtmfEvent events[kJitterEqMaxDtmfEvents];
  int16_t count;
  int16_t frameLength;  // samples per 10 ms block
  int16_t maxOverrun;   // how long a tone goes on without news, in samples
  int16_t overrun;
};

// Rates 8000, 16000, 32000, 48000 and an overrun ≥ 0; else −DTMF_DEC_PARAMETER_ERROR.
int JitterEqDtmf_Init(JitterEqDtmfStore& store, int rate, int maxOverrun);
// One 4-byte event payload at `timestamp`; −DTMF_INSERT_ERROR for another length. Events above 15
// or volumes above 36 are ignored.
int JitterEqDtmf_Insert(JitterEqDtmfStore& store, const uint8_t* payload, int lengthBytes,
                        uint32_t timestamp);
// The block length when a tone plays in the block starting at `timestamp` (with its event and
// volume), else 0. Events that are over leave the store here.
int JitterEqDtmf_Current(JitterEqDtmfStore& store, uint32_t timestamp, int16_t& event,
                         int16_t& volume);
void JitterEqDtmf_RemoveFirst(JitterEqDtmfStore& store);

}  // namespace tessaromedia
