#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

namespace tessaromedia {

// Kinds that no codec of this system registers but the tables carry (linear PCM, G.722), and
// the highest kind; the registered ones are JitterEqCodecKind.
constexpr int kJitterEqPCM16B = 8;
constexpr int kJitterEqPCM16B_WB = 9;
constexpr int kJitterEqPCM16B_SWB32 = 10;
constexpr int kJitterEqG722 = 15;
constexpr int kJitterEqG722_2ch = 16;
constexpr int kJitterEqMaxCodecKind = 42;

constexpr int kJitterEqNumCodecKinds = 43;  // positions for kinds 0..42
constexpr int kJitterEqMaxCodecEntries = 47;

// The decoders `CodecDB_Add` registered, dense in insertion order, and the comfort-noise
// payload types per rate (8, 16, 32 kHz).
struct JitterEqCodecDatabase {
  int16_t position[kJitterEqNumCodecKinds];  // entry index of each kind, −1 absent
  int16_t count;
  JitterEqCodecDef entries[kJitterEqMaxCodecEntries];  // payloadType −1 when free
  int16_t cngPayloadTypes[3];
};

// How a payload of the current codec is cut into frames: frameBytes −1 the whole payload,
// below −10 sample-based (frameSamples is then a shift), positive fixed frames.
struct JitterEqSplitRule {
  int16_t frameBytes;
  int16_t frameSamples;
};

void JitterEqCodecDB_Reset(JitterEqCodecDatabase& db);
// 0 or a negative code: CODEC_DB_UNSUPPORTED_CODEC, CODEC_DB_UNSUPPORTED_FS,
// CODEC_DB_PAYLOAD_TAKEN, CODEC_DB_FULL.
int JitterEqCodecDB_Add(JitterEqCodecDatabase& db, const JitterEqCodecDef& def);
// 0 or −CODEC_DB_UNSUPPORTED_CODEC / −CODEC_DB_NOT_EXIST4.
int JitterEqCodecDB_Remove(JitterEqCodecDatabase& db, int kind);
// The kind that decodes `payloadType` (19 for a comfort-noise payload type), or
// −CODEC_DB_NOT_EXIST3.
int JitterEqCodecDB_KindOfPayloadType(const JitterEqCodecDatabase& db, int payloadType);
// The payload type registered for `kind`, or −CODEC_DB_NOT_EXIST2.
int JitterEqCodecDB_PayloadTypeOfKind(const JitterEqCodecDatabase& db, int kind);
// Copies the entry of `kind`; a zeroed record and −CODEC_DB_NOT_EXIST1 when there is none.
int JitterEqCodecDB_EntryOfKind(const JitterEqCodecDatabase& db, int kind, JitterEqCodecDef& entry);
bool JitterEqCodecDB_IsCngPayloadType(const JitterEqCodecDatabase& db, int payloadType);
// Comfort-noise payload types by their rate slot, else the rate of the payload type's entry;
// 0 for an unknown payload type.
int JitterEqCodecDB_SampleRateOfPayloadType(const JitterEqCodecDatabase& db, int payloadType);

// The split rule of a kind, or −CODEC_DB_UNKNOWN_CODEC.
int JitterEqCodecDB_SplitRule(int kind, JitterEqSplitRule& rule);
// iLBC's rule from the payload length, or −AMBIGUOUS_ILBC_FRAME_SIZE.
int JitterEqCodecDB_IlbcSplitRule(int lengthBytes, JitterEqSplitRule& rule);
// Packet-buffer slots and bytes one payload of the kind needs, or −CODEC_DB_UNKNOWN_CODEC.
int JitterEqCodecDB_BufferSizing(int kind, int& slots, int& bytes);

}  // namespace tessaromedia
