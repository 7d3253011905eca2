#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"

namespace tessaromedia {

class ACMGenericCodec;

// The codec database: the one fixed table of every audio codec the media engine can send or
// receive (G.711 mu-law and A-law, mono and two-channel; iLBC; AMR-NB; G.729; SILK at 8, 12 and
// 16 kHz; comfort noise at 8, 16 and 32 kHz; telephone events), with lists parallel to it
// (allowed packet sizes, the jitter buffer's codec kinds), lookups, send validation and the
// factory of the codec wrappers. The index of an entry is the codec's identity inside the audio
// coding module. Built once, on first use; read-only afterwards, so any thread.
class ACMCodecDB {
 public:
  static constexpr int kMaxCodecTableSize = 50;
  static constexpr int kNumCodecs = 14;  // entries 0..13; entry 14 is the end entry
  static constexpr int kMaxNumPacketSizes = 6;

  // Per-entry settings: the packet sizes a send codec may use (samples per channel), the block
  // the codec encodes per call (0: one whole packet), and the most channels it takes.
  struct CodecSettings {
    int32_t num_packet_sizes;
    int32_t packet_sizes_samples[kMaxNumPacketSizes];
    int32_t basic_block_samples;
    int32_t channel_support;
  };

  // Copies entry `index` (0..13) into `codec`; 0, or -1 for another index.
  static int32_t Codec(int32_t index, CodecInst& codec);
  // The first entry 0..13 with this name (any case), frequency (-1 matches any) and channel
  // count; -1 when none matches.
  static int32_t FindCodec(const char* name, int32_t frequency, int32_t channels);
  static int32_t FindCodec(const CodecInst& codec);
  // 0..127.
  static bool IsValidPayloadType(int payloadType);
  // Validates a codec for sending: the entry index, or -10 (not found), -30 (payload type out of
  // range), -40 (packet size not allowed) or -50 (rate not valid for the codec), the first
  // failing check deciding. mirrorIndex receives the index of the entry whose wrapper serves it.
  static int32_t CodecNumber(const CodecInst& codec, int32_t& mirrorIndex);
  // The same; on failure, when `message` is not null, the explanation, cut to
  // maxMessageLength - 1 characters and NUL-terminated.
  static int CodecNumber(const CodecInst& codec, int32_t& mirrorIndex, char* message,
                         int32_t maxMessageLength);
  // FindCodec of the record without any other check, for receiving; mirrorIndex gets the same.
  static int32_t DecoderNumber(const CodecInst& codec, int32_t& mirrorIndex);
  // Every entry's wrapper serves itself.
  static int32_t MirrorIndex(int32_t index);
  // plfreq of entry 0..13; -1 for another index.
  static int32_t SamplingFrequency(int32_t index);
  // The basic coding block of entry 0..13; -1 for another index.
  static int32_t BasicCodingBlock(int32_t index);
  // The settings of slot 0..49; null for another index.
  static const CodecSettings* Settings(int32_t index);
  // The jitter buffer's codec kind of every slot (50 values: the 14 codecs, 43 for the end entry,
  // then 0).
  static const int32_t* JitterEqCodecKinds();
  // A new codec wrapper for the record, by name (any case): PCMU, PCMA, ILBC, AMR, G729, SILK
  // (8000, 12000 or 16000 Hz), CN (8000, 16000 or 32000 Hz) or telephone-event; null for anything
  // else. The caller owns the result. Nothing else of the record is checked.
  static ACMGenericCodec* CreateCodecInstance(const CodecInst& codec);
};

}  // namespace tessaromedia
