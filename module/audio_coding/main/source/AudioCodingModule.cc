/*
 * Creates and destroys the module's implementation and answers questions about codecs from the
 * codec table. The codec list offered to callers is found by creating and initializing a decoder
 * for each table entry once, and list ids count positions in that list, not in the table.
 */
#include "module/audio_coding/main/source/AudioCodingModule.h"

#include <memory>
#include <vector>

#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/ACMGenericCodec.h"
#include "module/audio_coding/main/source/AudioCodingModuleImpl.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

constexpr int kMessageBufferSize = 500;

// The table entries whose decoder this build can create, found once by creating each.
const std::vector<int32_t>& AvailableCodecs() {
  // The first caller pays for the probing; the language makes other threads wait until the list is
  // complete, and it stays unchanged afterwards.
  static const std::vector<int32_t> available = [] {
    std::vector<int32_t> list;
    for (int32_t i = 0; i < ACMCodecDB::kNumCodecs; ++i) {
      CodecParams params;
      ACMCodecDB::Codec(i, params.codecInst);
      std::unique_ptr<ACMGenericCodec> wrapper(ACMCodecDB::CreateCodecInstance(params.codecInst));
      if (wrapper != nullptr && wrapper->InitDecoder(params, /*forceInitialization=*/true) >= 0) {
        list.push_back(i);
      }
    }
    return list;
  }();
  return available;
}

}  // namespace

AudioCodingModule* AudioCodingModule::Create(int32_t id, Clock* clock) {
  return new AudioCodingModuleImpl(id, clock);
}

void AudioCodingModule::Destroy(AudioCodingModule* module) { delete module; }

uint8_t AudioCodingModule::NumberOfCodecs() {
  return static_cast<uint8_t>(AvailableCodecs().size());
}

int32_t AudioCodingModule::Codec(uint8_t listId, CodecInst& codec) {
  const std::vector<int32_t>& available = AvailableCodecs();
  // If table entry 2 is the first that cannot be created, listId 2 yields table entry 3.
  if (listId >= available.size()) return -1;
  return ACMCodecDB::Codec(available[listId], codec);
}

int32_t AudioCodingModule::Codec(const char* payloadName, CodecInst& codec, int32_t samplingFreqHz,
                                 int32_t channels) {
  const int32_t index =
      payloadName == nullptr ? -1 : ACMCodecDB::FindCodec(payloadName, samplingFreqHz, channels);
  // A null name arrives here as -1 and takes the same path as an unknown codec.
  if (index >= 0) return ACMCodecDB::Codec(index, codec);
  codec.pltype = -1;
  codec.plname[0] = '\0';
  codec.plfreq = 0;
  codec.pacsize = 0;
  codec.rate = 0;
  return -1;
}

bool AudioCodingModule::IsCodecValid(const CodecInst& codec) {
  char message[kMessageBufferSize];
  // CodecNumber needs a place for the mirror index, which this check does not use.
  int32_t mirror = -1;
  if (ACMCodecDB::CodecNumber(codec, mirror, message, kMessageBufferSize) < 0) {
    Trace::Add(kLevelError, kModuleAudioCoding, -1, "%s", message);
    return false;
  }
  return true;
}

}  // namespace tessaromedia
