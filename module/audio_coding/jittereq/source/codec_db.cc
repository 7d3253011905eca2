/*
 * Keeps the registered decoders and answers lookups by codec kind or payload type, next to fixed
 * tables for payload splitting and buffer sizing. Entries are dense and a per-kind position array
 * points into them, so adding and removing must change both together. Comfort noise has a single
 * entry for all rates, with its payload types in a separate array by rate slot, which is why
 * lookups consult both. A reset has to come before the first add, because absence is marked by −1
 * and not by zero.
 */
#include "module/audio_coding/jittereq/source/codec_db.h"

#include <cstring>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {

namespace {

constexpr int kCngSlots = 3;
constexpr int kIlbcMaxFrames = 12;
constexpr int kIlbc20msBytes = 38;
constexpr int kIlbc30msBytes = 50;

bool KindInRange(int kind) { return kind >= 1 && kind <= kJitterEqMaxCodecKind; }

bool KindAccepted(int kind) {
  // Kinds 11 and 26 to 29 have buffer sizes but no split rule, and are refused.
  return KindInRange(kind) && kind != 11 && !(kind >= 26 && kind <= 29);
}

bool RateSupported(int rate) { return rate == 8000 || rate == 16000 || rate == 32000; }

int CngSlotOfRate(int rate) {
  // Other rates fall into the 8 kHz slot; Add has already rejected unsupported ones.
  if (rate == 32000) return 2;
  if (rate == 16000) return 1;
  return 0;
}

void ClearEntry(JitterEqCodecDef& entry) {
  entry = JitterEqCodecDef{};
  entry.payloadType = -1;
}

// The caller ensures that the kind is in range and absent and that there is room. The position is
// the count before it grows.
void Append(JitterEqCodecDatabase& db, const JitterEqCodecDef& def) {
  db.entries[db.count] = def;
  db.position[def.codecKind] = db.count;
  db.count++;
}

struct Sizing {
  int slots;
  int bytes;
};

// Slots and bytes per kind 0..42; {-1, -1} marks a kind without sizing.
constexpr Sizing kSizing[kJitterEqNumCodecKinds] = {
    {-1, -1},    {30, 1680}, {30, 1680},  {30, 1680},  {30, 1680},  {10, 380},  {8, 960},
    {8, 1560},   {15, 3360}, {15, 6720},  {15, 13440}, {15, 20160}, {15, 3360}, {15, 6720},
    {15, 13440}, {15, 1680}, {15, 1680},  {0, 0},      {0, 0},      {0, 0},     {15, 6720},
    {20, 210},   {10, 840},  {10, 20000}, {10, 20000}, {10, 20000}, {10, 400},  {10, 600},
    {10, 800},   {10, 1000}, {10, 420},   {10, 630},   {10, 840},   {10, 630},  {10, 840},
    {10, 1260},  {10, 1250}, {10, 1250},  {10, 1250},  {10, 1250},  {10, 340},  {10, 384},
    {10, 744},
};

// Split rules per kind 0..42; {0, 0} marks a kind without one.
constexpr JitterEqSplitRule kWholePayload = {-1, 0};
constexpr JitterEqSplitRule kSplitRules[kJitterEqNumCodecKinds] = {
    {0, 0},        {-12, 1},      {-12, 1},      {-12, 1},      {-12, 1},      {0, 0},
    kWholePayload, kWholePayload, {-12, 2},      {-14, 2},      {-18, 2},      {0, 0},
    {-12, 2},      {-14, 2},      {-18, 2},      {-14, 0},      {-14, 0},      {0, 0},
    {0, 0},        kWholePayload, kWholePayload, {10, 80},      kWholePayload, kWholePayload,
    kWholePayload, kWholePayload, {0, 0},        {0, 0},        {0, 0},        {0, 0},
    {40, 320},     {60, 320},     {80, 320},     {60, 640},     {80, 640},     {120, 640},
    kWholePayload, kWholePayload, kWholePayload, kWholePayload, {33, 160},     kWholePayload,
    kWholePayload,
};

}  // namespace

void JitterEqCodecDB_Reset(JitterEqCodecDatabase& db) {
  db = JitterEqCodecDatabase{};
  // Zero is a valid entry index, so value-initialised positions would make every kind look
  // registered.
  for (int16_t& position : db.position) position = -1;
  for (JitterEqCodecDef& entry : db.entries) ClearEntry(entry);
  for (int16_t& payloadType : db.cngPayloadTypes) payloadType = -1;
}

int JitterEqCodecDB_Add(JitterEqCodecDatabase& db, const JitterEqCodecDef& def) {
  if (!KindInRange(def.codecKind)) return -CODEC_DB_UNSUPPORTED_CODEC;
  if (!RateSupported(def.sampleRate)) return -CODEC_DB_UNSUPPORTED_FS;
  if (!KindAccepted(def.codecKind)) return -CODEC_DB_UNSUPPORTED_CODEC;
  // Runs before the old entry is removed, so registering a kind again under its present payload
  // type is refused, while a free payload type replaces the entry.
  if (JitterEqCodecDB_KindOfPayloadType(db, def.payloadType) >= 1) return -CODEC_DB_PAYLOAD_TAKEN;

  if (def.codecKind == kJitterEqCNG) {
    db.cngPayloadTypes[CngSlotOfRate(def.sampleRate)] = def.payloadType;
    const int existing = db.position[kJitterEqCNG];
    if (existing >= 0) {
      // One comfort-noise entry serves every rate; the 8 kHz registration names it.
      if (def.sampleRate == 8000) db.entries[existing] = def;
      return 0;
    }
  } else if (db.position[def.codecKind] >= 0) {
    JitterEqCodecDB_Remove(db, def.codecKind);
  }
  // With at most one entry per kind and kinds 1 to 42, the count stays below the 47 entries.
  if (db.count >= kJitterEqMaxCodecEntries) return -CODEC_DB_FULL;
  Append(db, def);
  return 0;
}

int JitterEqCodecDB_Remove(JitterEqCodecDatabase& db, int kind) {
  if (!KindInRange(kind)) return -CODEC_DB_UNSUPPORTED_CODEC;
  const int removed = db.position[kind];
  if (removed < 0) return -CODEC_DB_NOT_EXIST4;
  // Closing the hole keeps the entries dense. Removing index 1 of three moves entry 2 to index 1,
  // and the loop below lowers that kind's position from 2 to 1.
  for (int i = removed; i + 1 < db.count; ++i) db.entries[i] = db.entries[i + 1];
  for (int16_t& position : db.position) {
    if (position > removed) position--;
  }
  db.position[kind] = -1;
  // After the shift the last slot still holds a stale copy, so it is cleared before the count
  // drops.
  ClearEntry(db.entries[db.count - 1]);
  db.count--;
  // The one entry served all rates, so their payload types go with it.
  if (kind == kJitterEqCNG) {
    for (int16_t& payloadType : db.cngPayloadTypes) payloadType = -1;
  }
  return 0;
}

int JitterEqCodecDB_KindOfPayloadType(const JitterEqCodecDatabase& db, int payloadType) {
  for (int kind = 0; kind < kJitterEqNumCodecKinds; ++kind) {
    const int position = db.position[kind];
    if (position >= 0 && db.entries[position].payloadType == payloadType) return kind;
  }
  // The comfort-noise entry carries one payload type; those of the other rates are found only
  // here.
  if (JitterEqCodecDB_IsCngPayloadType(db, payloadType)) return kJitterEqCNG;
  return -CODEC_DB_NOT_EXIST3;
}

int JitterEqCodecDB_PayloadTypeOfKind(const JitterEqCodecDatabase& db, int kind) {
  if (kind < 0 || kind >= kJitterEqNumCodecKinds || db.position[kind] < 0) {
    return -CODEC_DB_NOT_EXIST2;
  }
  return db.entries[db.position[kind]].payloadType;
}

int JitterEqCodecDB_EntryOfKind(const JitterEqCodecDatabase& db, int kind,
                                JitterEqCodecDef& entry) {
  if (!KindInRange(kind) || db.position[kind] < 0) {
    // The zeroed record has payload type 0, not −1, so callers must go by the return value.
    entry = JitterEqCodecDef{};
    return -CODEC_DB_NOT_EXIST1;
  }
  entry = db.entries[db.position[kind]];
  return 0;
}

bool JitterEqCodecDB_IsCngPayloadType(const JitterEqCodecDatabase& db, int payloadType) {
  if (payloadType < 0) return false;
  for (int16_t cng : db.cngPayloadTypes) {
    if (cng == payloadType) return true;
  }
  return false;
}

int JitterEqCodecDB_SampleRateOfPayloadType(const JitterEqCodecDatabase& db, int payloadType) {
  constexpr int kCngRates[kCngSlots] = {8000, 16000, 32000};
  if (payloadType >= 0) {
    // Slots are searched before entries because the shared comfort-noise entry has a single rate:
    // a 16 kHz noise payload type would otherwise report 8000 once the 8 kHz one is registered.
    for (int slot = 0; slot < kCngSlots; ++slot) {
      if (db.cngPayloadTypes[slot] == payloadType) return kCngRates[slot];
    }
  }
  const int kind = JitterEqCodecDB_KindOfPayloadType(db, payloadType);
  if (kind < 0 || db.position[kind] < 0) return 0;
  return db.entries[db.position[kind]].sampleRate;
}

int JitterEqCodecDB_SplitRule(int kind, JitterEqSplitRule& rule) {
  // frameBytes marks a missing rule, since the whole-payload rule also has frameSamples 0.
  if (kind < 0 || kind >= kJitterEqNumCodecKinds || kSplitRules[kind].frameBytes == 0) {
    return -CODEC_DB_UNKNOWN_CODEC;
  }
  rule = kSplitRules[kind];
  return 0;
}

int JitterEqCodecDB_IlbcSplitRule(int lengthBytes, JitterEqSplitRule& rule) {
  constexpr int16_t kIlbc20msSamples = 160;
  constexpr int16_t kIlbc30msSamples = 240;
  // 76 bytes are two 20 ms frames, 100 bytes two 30 ms frames. The first length divisible by both
  // 38 and 50 is 950, beyond the 600 bytes of twelve frames, so no accepted length fits both.
  // Raising the frame limit to 19 or more would need a fresh look at this.
  for (int frames = 1; frames <= kIlbcMaxFrames; ++frames) {
    if (lengthBytes == kIlbc20msBytes * frames) {
      rule = {kIlbc20msBytes, kIlbc20msSamples};
      return 0;
    }
    if (lengthBytes == kIlbc30msBytes * frames) {
      rule = {kIlbc30msBytes, kIlbc30msSamples};
      return 0;
    }
  }
  return -AMBIGUOUS_ILBC_FRAME_SIZE;
}

int JitterEqCodecDB_BufferSizing(int kind, int& slots, int& bytes) {
  // Only negative slots mean unknown: kinds 17 to 19 succeed with zero slots and bytes. On failure
  // the outputs are left unchanged.
  if (kind < 0 || kind >= kJitterEqNumCodecKinds || kSizing[kind].slots < 0) {
    return -CODEC_DB_UNKNOWN_CODEC;
  }
  slots = kSizing[kind].slots;
  bytes = kSizing[kind].bytes;
  return 0;
}

}  // namespace tessaromedia
