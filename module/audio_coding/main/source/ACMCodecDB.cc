/*
 * Builds the codec table once and answers every question about it by index. Lookups go from a
 * name, frequency and channel count to the first matching entry; CodecNumber adds the checks a
 * send codec must pass, and its second overload turns a failure into text. CreateCodecInstance
 * chooses a wrapper by name and gives it the index of its entry, so the row order in Build and the
 * index literals there have to agree.
 */
#include "module/audio_coding/main/source/ACMCodecDB.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/ACMAMR.h"
#include "module/audio_coding/main/source/ACMCNG.h"
#include "module/audio_coding/main/source/ACMDTMFPlayout.h"
#include "module/audio_coding/main/source/ACMG729.h"
#include "module/audio_coding/main/source/ACMILBC.h"
#include "module/audio_coding/main/source/ACMPCMA.h"
#include "module/audio_coding/main/source/ACMPCMU.h"
#include "module/audio_coding/main/source/ACMSILK.h"

namespace tessaromedia {
namespace {

using Settings = ACMCodecDB::CodecSettings;

// Index 14, one past the last codec. Build fills this slot too, but the codec lookups stop before
// it.
constexpr int kEndEntry = ACMCodecDB::kNumCodecs;
constexpr int kMessageBufferSize = 1000;

// The four failures of CodecNumber, in the order in which it tests for them.
constexpr int kErrorNotFound = -10;
constexpr int kErrorPayloadType = -30;
constexpr int kErrorPacketSize = -40;
constexpr int kErrorRate = -50;

// The dynamic payload types, handed out in this order to entries without a fixed one.
constexpr int kDynamicPayloadTypes[ACMCodecDB::kMaxCodecTableSize] = {
    105, 107, 108, 109, 111, 112, 113, 114, 115, 116, 117, 120, 121, 122, 123, 124, 125,
    126, 101, 100, 97,  96,  95,  94,  93,  92,  91,  90,  89,  88,  87,  86,  85,  84,
    83,  82,  81,  80,  79,  78,  77,  76,  75,  74,  73,  72,  71,  70,  69,  0};

// Three parallel arrays: one index addresses the same codec in each. Slots without a row, 15 to
// 49, stay zero through the initialisers.
struct Tables {
  CodecInst database[ACMCodecDB::kMaxCodecTableSize] = {};
  Settings settings[ACMCodecDB::kMaxCodecTableSize] = {};
  int32_t kinds[ACMCodecDB::kMaxCodecTableSize] = {};
};

CodecInst Entry(int pltype, const char* name, int plfreq, int pacsize, int channels, int rate) {
  CodecInst codec;
  codec.pltype = pltype;
  std::strncpy(codec.plname, name, sizeof(codec.plname) - 1);
  codec.plfreq = plfreq;
  codec.pacsize = pacsize;
  codec.channels = channels;
  codec.rate = rate;
  return codec;
}

// The static local is initialised by the first caller, and the language makes concurrent first
// callers wait for it. The returned reference stays valid until the program's static objects are
// destroyed.
const Tables& Build() {
  static const Tables tables = [] {
    Tables t;
    int dynamic = 0;
    // Shared by the four G.711 rows: packets of 10 to 60 ms, encoded as one whole packet, for up
    // to two channels.
    const Settings g711{6, {80, 160, 240, 320, 400, 480}, 0, 2};
    struct Row {
      CodecInst codec;
      Settings settings;
      int32_t kind;
    };
    // A row's position is the codec's index. Moving or inserting one also means changing the
    // literals in CreateCodecInstance and the count in kNumCodecs. AMR alone draws from the
    // dynamic list and so gets its first value, 105.
    const Row rows[kEndEntry + 1] = {
        {Entry(0, "PCMU", 8000, 160, 1, 64000), g711, kJitterEqPCMU},
        {Entry(8, "PCMA", 8000, 160, 1, 64000), g711, kJitterEqPCMA},
        {Entry(110, "PCMU", 8000, 160, 2, 64000), g711, kJitterEqPCMUStereo},
        {Entry(118, "PCMA", 8000, 160, 2, 64000), g711, kJitterEqPCMAStereo},
        {Entry(97, "ILBC", 8000, 160, 1, 15200), {4, {160, 240, 320, 480}, 0, 1}, kJitterEqILBC},
        {Entry(kDynamicPayloadTypes[dynamic++], "AMR", 8000, 160, 1, 12200),
         {3, {160, 320, 480}, 0, 1},
         kJitterEqAMR},
        {Entry(18, "G729", 8000, 160, 1, 8000),
         {6, {80, 160, 240, 320, 400, 480}, 0, 1},
         kJitterEqG729},
        {Entry(111, "SILK", 8000, 480, 1, 15000),
         {5, {160, 320, 480, 640, 800}, 0, 1},
         kJitterEqSILK8},
        {Entry(112, "SILK", 12000, 240, 1, 20000),
         {5, {240, 480, 720, 960, 1200}, 0, 1},
         kJitterEqSILK12},
        {Entry(113, "SILK", 16000, 320, 1, 20000),
         {5, {320, 640, 960, 1280, 1600}, 0, 1},
         kJitterEqSILK16},
        {Entry(13, "CN", 8000, 240, 1, 0), {1, {240}, 240, 1}, kJitterEqCNG},
        {Entry(98, "CN", 16000, 480, 1, 0), {1, {480}, 480, 1}, kJitterEqCNG},
        {Entry(99, "CN", 32000, 960, 1, 0), {1, {960}, 960, 1}, kJitterEqCNG},
        {Entry(106, "telephone-event", 8000, 240, 1, 0), {1, {240}, 240, 1}, kJitterEqAVT},
        {Entry(-1, "Null", -1, -1, -1, -1), {-1, {-1}, -1, -1}, kJitterEqReserved},
    };
    // Inclusive, so that the end entry is copied as well.
    for (int i = 0; i <= kEndEntry; ++i) {
      t.database[i] = rows[i].codec;
      t.settings[i] = rows[i].settings;
      t.kinds[i] = rows[i].kind;
    }
    return t;
  }();
  return tables;
}

bool IsCodecIndex(int32_t index) { return index >= 0 && index < ACMCodecDB::kNumCodecs; }

bool NameIs(const char* name, const char* expected) { return strcasecmp(name, expected) == 0; }

// The record's name, cut at the field's end should it lack its terminator.
struct Name {
  // The buffer is one byte longer than the field, so a name that fills the field completely still
  // gets a terminator.
  explicit Name(const CodecInst& codec) {
    std::memcpy(text, codec.plname, sizeof(codec.plname));
    text[sizeof(codec.plname)] = '\0';
  }
  char text[sizeof(CodecInst::plname) + 1];
};

// Judges the rate by the codec's own rule, or against the table entry's rate for a codec without
// one. PCMU, for example, passes at 64000 only.
bool ValidRate(const char* name, const CodecInst& codec, const CodecInst& entry) {
  const int32_t rate = codec.rate;
  if (NameIs(name, "ILBC")) {
    // The rate follows from the frame length: packets of 30 ms frames (240 or 480 samples) need
    // 13300, those of 20 ms frames (160 or 320) need 15200.
    return (rate == 13300 && (codec.pacsize == 240 || codec.pacsize == 480)) ||
           (rate == 15200 && (codec.pacsize == 160 || codec.pacsize == 320));
  }
  if (NameIs(name, "AMR")) {
    constexpr int32_t kRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
  }
  if (NameIs(name, "G729")) {
    // Accepts 8000 and then 12000 to 32000 in steps of 2000. 10000 fits the step and therefore
    // needs its own exclusion.
    return rate >= 8000 && rate <= 32000 && (rate - 8000) % 2000 == 0 && rate != 10000;
  }
  if (NameIs(name, "SILK")) {
    switch (codec.plfreq) {
      case 8000:
        return rate >= 5000 && rate <= 20000;
      case 12000:
        return rate >= 7000 && rate <= 25000;
      case 16000:
        return rate >= 8000 && rate <= 30000;
      // Reached with a frequency of -1, which FindCodec treats as a wildcard but which has no rate
      // range here.
      default:
        return false;
    }
  }
  return rate == entry.rate;
}

}  // namespace

int32_t ACMCodecDB::Codec(int32_t index, CodecInst& codec) {
  if (!IsCodecIndex(index)) return -1;
  codec = Build().database[index];
  return 0;
}

// Table order decides between several matches: "silk" with frequency -1 and one channel gives 7,
// the 8 kHz entry. The channel count has no wildcard.
int32_t ACMCodecDB::FindCodec(const char* name, int32_t frequency, int32_t channels) {
  const Tables& tables = Build();
  for (int32_t i = 0; i < kNumCodecs; ++i) {
    const CodecInst& entry = tables.database[i];
    if (NameIs(entry.plname, name) && (frequency == -1 || entry.plfreq == frequency) &&
        entry.channels == channels) {
      return i;
    }
  }
  return -1;
}

int32_t ACMCodecDB::FindCodec(const CodecInst& codec) {
  return FindCodec(Name(codec).text, codec.plfreq, codec.channels);
}

bool ACMCodecDB::IsValidPayloadType(int payloadType) {
  return payloadType >= 0 && payloadType <= 127;
}

// mirrorIndex is written on success and also on a rate failure, but is left alone by the three
// earlier failures. Callers should go by the result.
int32_t ACMCodecDB::CodecNumber(const CodecInst& codec, int32_t& mirrorIndex) {
  const int32_t index = FindCodec(codec);
  if (index < 0) return kErrorNotFound;
  if (!IsValidPayloadType(codec.pltype)) return kErrorPayloadType;
  const Tables& tables = Build();
  // Comfort noise is accepted here whatever its packet size and rate.
  if (NameIs(tables.database[index].plname, "CN")) {
    mirrorIndex = index;
    return index;
  }
  const CodecSettings& settings = tables.settings[index];
  if (settings.num_packet_sizes > 0) {
    const int32_t* sizes = settings.packet_sizes_samples;
    // The size must equal a listed one; AMR with 80 samples fails, since its list is 160, 320 and
    // 480.
    if (std::find(sizes, sizes + settings.num_packet_sizes, codec.pacsize) ==
        sizes + settings.num_packet_sizes) {
      return kErrorPacketSize;
    }
  }
  if (codec.pacsize < 1) return kErrorPacketSize;
  mirrorIndex = index;
  if (!ValidRate(Name(codec).text, codec, tables.database[index])) return kErrorRate;
  return index;
}

// Runs the plain check first and writes text only if that failed; on success the caller's buffer
// is left as it was.
int ACMCodecDB::CodecNumber(const CodecInst& codec, int32_t& mirrorIndex, char* message,
                            int32_t maxMessageLength) {
  const int32_t result = CodecNumber(codec, mirrorIndex);
  // A limit of zero or less has no room even for the terminator; past this test maxMessageLength -
  // 1 cannot be negative.
  if (result >= 0 || message == nullptr || maxMessageLength <= 0) return result;
  const Name name(codec);
  char text[kMessageBufferSize];
  switch (result) {
    case kErrorNotFound:
      std::snprintf(text, sizeof(text), "Call to ACMCodecDB::CodecNumber failed, Codec not found");
      break;
    case kErrorPayloadType:
      std::snprintf(text, sizeof(text),
                    "Call to ACMCodecDB::CodecNumber failed, payload number %d is out of range "
                    "for %s",
                    codec.pltype, name.text);
      break;
    case kErrorPacketSize:
      std::snprintf(text, sizeof(text),
                    "Call to ACMCodecDB::CodecNumber failed, Packet size is out of range for %s",
                    name.text);
      break;
    default:
      std::snprintf(text, sizeof(text),
                    "Call to ACMCodecDB::CodecNumber failed, rate=%d is not a valid rate for %s",
                    codec.rate, name.text);
      break;
  }
  // With a limit of 10, nine characters are copied and the terminator takes the tenth byte.
  const size_t length = std::min<size_t>(std::strlen(text), maxMessageLength - 1);
  std::memcpy(message, text, length);
  message[length] = '\0';
  return result;
}

// A record with an unusable payload type or packet size is still found. When nothing matches, both
// the result and mirrorIndex are -1.
int32_t ACMCodecDB::DecoderNumber(const CodecInst& codec, int32_t& mirrorIndex) {
  mirrorIndex = FindCodec(codec);
  return mirrorIndex;
}

int32_t ACMCodecDB::MirrorIndex(int32_t index) { return index; }

int32_t ACMCodecDB::SamplingFrequency(int32_t index) {
  return IsCodecIndex(index) ? Build().database[index].plfreq : -1;
}

int32_t ACMCodecDB::BasicCodingBlock(int32_t index) {
  return IsCodecIndex(index) ? Build().settings[index].basic_block_samples : -1;
}

// Unlike the codec lookups this accepts any slot, so the end entry can be read: its
// num_packet_sizes is -1.
const ACMCodecDB::CodecSettings* ACMCodecDB::Settings(int32_t index) {
  if (index < 0 || index >= kMaxCodecTableSize) return nullptr;
  return &Build().settings[index];
}

const int32_t* ACMCodecDB::JitterEqCodecKinds() { return Build().kinds; }

// The numbers passed to the constructors are indices into the rows of Build. Since each SILK and
// CN rate has its own entry, those two need the frequency to choose one.
ACMGenericCodec* ACMCodecDB::CreateCodecInstance(const CodecInst& codec) {
  const Name name(codec);
  // Any channel count other than 1 selects the two-channel entry.
  if (NameIs(name.text, "PCMU")) return new ACMPCMU(codec.channels == 1 ? 0 : 2);
  if (NameIs(name.text, "PCMA")) return new ACMPCMA(codec.channels == 1 ? 1 : 3);
  if (NameIs(name.text, "ILBC")) return new ACMILBC(4);
  if (NameIs(name.text, "AMR")) return new ACMAMR(5);
  if (NameIs(name.text, "G729")) return new ACMG729(6);
  if (NameIs(name.text, "SILK")) {
    switch (codec.plfreq) {
      case 8000:
        return new ACMSILK(7);
      case 12000:
        return new ACMSILK(8);
      case 16000:
        return new ACMSILK(9);
      default:
        return nullptr;
    }
  }
  if (NameIs(name.text, "CN")) {
    switch (codec.plfreq) {
      case 8000:
        return new ACMCNG(10);
      case 16000:
        return new ACMCNG(11);
      case 32000:
        return new ACMCNG(12);
      default:
        return nullptr;
    }
  }
  if (NameIs(name.text, "telephone-event")) return new ACMDTMFPlayout(13);
  return nullptr;
}

}  // namespace tessaromedia
