/*
 * Produces one block of output audio per call from a sliding window of recent samples plus
 * whatever the cycle's action adds. TessaroJitterEQ_RecOutInternal reports its state to the
 * planner, receives an action with payloads, decodes them, runs the action and joins unplayed
 * history with new samples. The history has a fixed end, endIndex, while currentPosition marks the
 * next sample to play and moves left as new samples push the window along. A decoding error swaps
 * the action for noise fill, so a block can still be delivered. A master has to run before its
 * slave, which reads the shared record.
 */
#include "module/audio_coding/jittereq/source/recout.h"

#include <cstring>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/jittereq_instance.h"
#include "module/audio_coding/jittereq/source/plan_output.h"
#include "module/audio_coding/jittereq/source/signal_routines.h"

namespace tessaromedia {

namespace {

constexpr int32_t kRandomSeed = 777;
constexpr int kStartFrameBlocks = 3;
// The largest possible borrow: Stretch tops its input up to kStretchInput8k * fsMult samples, so
// even with nothing decoded at the highest rate the borrowed history fits in front of the decoded
// samples.
constexpr int kBorrowCapacity = kStretchInput8k * kJitterEqMaxFsMult;
constexpr int kWorkCapacity = kBorrowCapacity + kMaxDecodedSamples + 4 * kExpandMaxOutput;
// RunVad increments its counter before comparing, so the restart comes on the 3000th call with the
// VAD off.
constexpr int kVadRestartBlocks = 2999;
constexpr int kMaxNoiseFill = 2400;
// This note and the next travel from master to slave in the shared record, where ModeFlags turns
// either one into kModeFlagSlaveTone.
constexpr int32_t kNoteTonePlaying = 3;
constexpr int32_t kNoteToneBlock = 4;
constexpr int16_t kSpeechTypeCng = 2;

// The samples decoded this cycle, preceded by room for history borrowed by time stretching.
struct Decoded {
  // Decoder output starts kBorrowCapacity samples in, which lets Borrow lay history directly
  // before it without moving anything. The array is not cleared on construction, so just the count
  // samples from samples() on hold data until Borrow runs.
  int16_t buffer[kBorrowCapacity + kMaxDecodedSamples];
  int count = 0;
  int16_t speechType = 1;
  int16_t* samples() { return buffer + kBorrowCapacity; }
};

// What the cycle produces beyond the history: `n` new samples in `work`.
struct Produced {
  int16_t work[kWorkCapacity];
  int n = 0;
};

// Prefers the codec's own error number, negated to match the negative error convention here, and
// falls back to the general decoding error when the codec has no error hook.
int DecoderError(const JitterEqSignalState& s) {
  if (s.codec.errorCode != nullptr) return -s.codec.errorCode(s.codec.codecState);
  return -RECOUT_ERROR_DECODING;
}

void InstallCodec(JitterEqSignalState& s, const JitterEqInstruction& instruction) {
  s.codec = instruction.codec;
}

void InitDecoder(JitterEqSignalState& s) {
  if (s.codec.decoderInit != nullptr) s.codec.decoderInit(s.codec.codecState);
}

// Header of the instruction: a new codec or a decoder reset.
int ApplyHeader(JitterEqSignalState& s, const JitterEqInstruction& instruction, uint16_t& action) {
  if (instruction.word & kInstructionNewCodec) {
    InstallCodec(s, instruction);
    if (instruction.codec.sampleRate != 0) {
      // Init replaces the whole signal state, the codec hooks included, which is why the codec is
      // installed again afterwards. A failure turns the cycle into a noise fill instead of ending
      // it.
      const int result = JitterEqSignal_Init(s, instruction.codec.sampleRate);
      if (result < 0) action = kActionNoiseFill;
      InstallCodec(s, instruction);
    }
    // The timestamps and the decoder link have to be set after Init, which would otherwise reset
    // the timestamps to their defaults and carry the old comfort-noise decoder over.
    s.decodedUpTo = instruction.codecTimestamp;
    s.speechTimestamp = instruction.codecTimestamp;
    InitDecoder(s);
    s.cngDecoder = instruction.cngDecoder;
    JitterEq_CngInit(s);
  }
  if (instruction.word & kInstructionResetDecoder) {
    InitDecoder(s);
    JitterEq_CngInit(s);
  }
  return 0;
}

bool DecodesPayloads(uint16_t action) {
  return action == kActionNormal || action == kActionAccelerate || action == kActionMerge ||
         action == kActionPreemptiveExpand;
}

// Decodes the instruction's payload blocks. 0, −CORRUPT_INSTANCE, −RECOUT_ERROR_DECODED_TOO_MUCH,
// or a decoder error (the action then becomes the noise fill).
int DecodePayloads(JitterEqInstance& instance, const JitterEqInstruction& instruction,
                   uint16_t& action, Decoded& decoded, Produced& scratch) {
  JitterEqSignalState& s = instance.signal;
  const JitterEqCodecDef codec = s.codec;
  if (action == kActionMerge && codec.conceal != nullptr) {
    // Brings the decoder past the lost frame; its samples are not used.
    codec.conceal(codec.codecState, scratch.work, 1);
  }
  // Decoding stops once there is enough input for a time stretch without borrowing; blocks after
  // that point in the payload list are not decoded in this cycle.
  const int enough = kStretchInput8k * s.fsMult;
  bool failed = false;
  int position = 0;
  // The payload list is a run of 16-bit words: a length word, then the bytes padded to a whole
  // word, and a zero length word at the end. A 33-byte block takes 1 + 17 = 18 words. The top flag
  // of the length word marks a redundant copy and has to be masked off before the length is used.
  while (instruction.payloads[position] != 0 && decoded.count < enough) {
    const uint16_t word = instruction.payloads[position];
    const int bytes = word & ~kRedundantPayloadBit;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(&instruction.payloads[position + 1]);
    position += 1 + (bytes + 1) / 2;
    JitterEqDecodeFunction decode = codec.decode;
    if ((word & kRedundantPayloadBit) && codec.decodeRedundant != nullptr) {
      decode = codec.decodeRedundant;
    }
    // The position has already moved past this block, so skipping it cannot stall the loop.
    if (decode == nullptr) continue;
    const int room = kMaxDecodedSamples - decoded.count;
    const int result =
        decode(codec.codecState, data, static_cast<int16_t>(bytes),
               decoded.samples() + decoded.count, static_cast<int16_t>(room), &decoded.speechType);
    // The decoder is external code writing into buffers; if the back link no longer matches, the
    // state cannot be relied on and nothing more is touched.
    if (s.instance != &instance) return -CORRUPT_INSTANCE;
    if (result < 0) {
      failed = true;
      break;
    }
    // The room left is passed to the decoder, but its answer is still checked here, before count
    // grows past the end of the buffer.
    if (result > room) return -RECOUT_ERROR_DECODED_TOO_MUCH;
    if (result > 0) {
      decoded.count += result;
      s.lastFrameLength = static_cast<int16_t>(result);
    }
  }
  // Samples from earlier blocks of this cycle are thrown away too. The decoded timestamp still
  // advances by one frame of the last known length, matching the samples that NoiseFill will
  // append in the lost frame's place.
  if (failed) {
    decoded.count = 0;
    s.decodedUpTo += static_cast<uint32_t>(s.lastFrameLength);
    action = kActionNoiseFill;
    return DecoderError(s);
  }
  // Comfort noise from the codec does not advance the decoded timestamp here; the caller adds the
  // instruction's timestampAdvance separately.
  if (decoded.speechType != kSpeechTypeCng) s.decodedUpTo += static_cast<uint32_t>(decoded.count);
  return 0;
}

// Decoding without a payload (the decoder's own concealment or noise).
int DecodeWithoutPayload(JitterEqInstance& instance, uint16_t& action, Decoded& decoded) {
  JitterEqSignalState& s = instance.signal;
  // Starting at -1 sends a codec without a decode hook down the same error path as a failed
  // decode.
  int result = -1;
  if (s.codec.decode != nullptr) {
    result = s.codec.decode(s.codec.codecState, nullptr, 0, decoded.samples(),
                            static_cast<int16_t>(kMaxDecodedSamples), &decoded.speechType);
  }
  if (decoded.speechType != kSpeechTypeCng && result > 0) {
    s.decodedUpTo += static_cast<uint32_t>(result);
  }
  if (s.instance != &instance) return -CORRUPT_INSTANCE;
  if (result < 1 || result > kMaxDecodedSamples) {
    decoded.count = 0;
    // The error number is fetched before the decoder is initialised again, so the reset cannot
    // alter what gets reported.
    const int error = DecoderError(s);
    InitDecoder(s);
    s.decodedUpTo += static_cast<uint32_t>(s.lastFrameLength);
    action = kActionNoiseFill;
    return error;
  }
  decoded.count = result;
  return 0;
}

// Sets vad.active for this cycle. Comfort noise and rates above 16 kHz switch the VAD off and
// report activity; after that the VAD stays off until enough blocks without those conditions have
// passed, and JitterEqSignal_VadInit then tries to turn it on again.
void RunVad(JitterEqSignalState& s, uint16_t action, bool hasPayload, const Decoded& decoded) {
  JitterEqVadHook& vad = s.vad;
  if (decoded.speechType == kSpeechTypeCng || (action == kActionRfc3389Cng && hasPayload) ||
      s.rate > 16000) {
    vad.enabled = 0;
    vad.active = 1;
    vad.offCounter = 0;
    return;
  }
  if (!vad.enabled && vad.instance != nullptr && ++vad.offCounter > kVadRestartBlocks) {
    JitterEqSignal_VadInit(s);
  }
  // With nothing decoded, or with the VAD off, the previous value of vad.active is kept.
  if (decoded.count <= 0 || !vad.enabled) return;
  vad.active = 0;
  if (vad.process == nullptr) {
    vad.active = 1;
    vad.enabled = 0;
    return;
  }
  const int16_t* samples = decoded.buffer + kBorrowCapacity;
  int position = 0;
  constexpr int kVadFramesMs[] = {30, 20, 10};
  // Goes through the samples in the longest frames that fit, then shorter ones, and stops at the
  // first frame found active. At 8 kHz, 400 samples are covered by one 30 ms frame of 240 and one
  // 20 ms frame of 160. A tail shorter than 10 ms is not examined.
  for (int ms : kVadFramesMs) {
    const int frame = ms * 8 * s.fsMult;
    while (!vad.active && decoded.count - position >= frame) {
      const int16_t result = vad.process(vad.instance, static_cast<int16_t>(s.rate),
                                         samples + position, static_cast<int16_t>(frame));
      if (result != 0) vad.active = 1;
      position += frame;
    }
  }
}

// Places `borrowed` samples from the history's end in front of the decoded ones.
int16_t* Borrow(JitterEqSignalState& s, Decoded& decoded, int borrowed) {
  int16_t* start = decoded.samples() - borrowed;
  // The borrowed samples end exactly where the decoded ones begin, so the stretch sees one
  // continuous signal. The caller keeps borrowed within kBorrowCapacity.
  std::memcpy(start, s.history + s.endIndex - borrowed, sizeof(int16_t) * borrowed);
  return start;
}

// The borrowed part of a stretched result goes back to the history's end.
void ReturnBorrowed(JitterEqSignalState& s, Produced& produced, int outLength, int borrowed) {
  // In the usual case the first part of the result overwrites the borrowed stretch of history and
  // the rest is new. With 80 borrowed and 200 returned, 80 go back and 120 remain. The copy into
  // the history has to come first, because the move then overwrites the front of work.
  if (outLength >= borrowed) {
    std::memcpy(s.history + s.endIndex - borrowed, produced.work, sizeof(int16_t) * borrowed);
    produced.n = outLength - borrowed;
    std::memmove(produced.work, produced.work + borrowed, sizeof(int16_t) * produced.n);
    return;
  }
  // The result is shorter than the loan, so the history itself shrinks. With 100 borrowed and 60
  // returned, the older samples slide right by 40, zeros fill the front and the 60 samples end at
  // endIndex. currentPosition moves by the same 40 to keep pointing at the same sample, and
  // nothing is left to append.
  const int shortfall = borrowed - outLength;
  std::memmove(s.history + shortfall, s.history, sizeof(int16_t) * (s.endIndex - borrowed));
  std::memset(s.history, 0, sizeof(int16_t) * shortfall);
  std::memcpy(s.history + s.endIndex - outLength, produced.work, sizeof(int16_t) * outLength);
  s.currentPosition += shortfall;
  produced.n = 0;
}

int Stretch(JitterEqSignalState& s, uint16_t action, Decoded& decoded, Produced& produced) {
  const int needed = kStretchInput8k * s.fsMult;
  const int borrowed = decoded.count < needed ? needed - decoded.count : 0;
  const int16_t* input = Borrow(s, decoded, borrowed);
  int outLength = 0;
  int result = 0;
  if (action == kActionAccelerate) {
    result =
        TessaroJitterEQ_TimeCompress(s, input, borrowed + decoded.count, produced.work, outLength);
  } else {
    // Counts how many of the borrowed samples have already been played. With 100 borrowed and 60
    // unplayed, the first 40 are old; when the whole loan is unplayed the count is zero.
    int oldData = borrowed - (s.endIndex - s.currentPosition);
    if (oldData < 0) oldData = 0;
    result = TessaroJitterEQ_TimeExtend(s, input, borrowed + decoded.count, oldData, produced.work,
                                        outLength);
  }
  // A failure returns before the history is changed by ReturnBorrowed, and Execute then marks the
  // cycle as aborted.
  if (result < 0) return result;
  ReturnBorrowed(s, produced, outLength, borrowed);
  // Set after the stretch so that codec comfort noise decides the mode the cycle ends with.
  if (decoded.speechType == kSpeechTypeCng) s.mode = kModeCodecInternalCng;
  return 0;
}

// Expansion pieces go straight into the history until one block is available.
int Repeat(JitterEqSignalState& s) {
  // The overlap samples at the end of the history do not count as playable, so the loop runs until
  // a full block exists in front of them.
  while (s.endIndex - s.currentPosition - s.overlap < s.blockSamples) {
    int16_t piece[kExpandMaxOutput];
    int16_t length = 0;
    const int result = TessaroJitterEQ_Expand(s, piece, length, /*noiseOnly=*/false);
    if (result < 0) return result;
    // An empty piece would leave the loop condition unchanged for ever; the underrun check in the
    // caller deals with the missing samples.
    if (length <= 0) break;
    // Each piece pushes the window left and lands at its end, and the play position follows its
    // sample. Because this happens here, produced.n stays 0 and UpdateHistory has to leave the
    // expand action alone.
    std::memmove(s.history, s.history + length, sizeof(int16_t) * (s.endIndex - length));
    std::memcpy(s.history + s.endIndex - length, piece, sizeof(int16_t) * length);
    s.currentPosition -= length;
  }
  return 0;
}

int ComfortNoise(JitterEqSignalState& s, const JitterEqInstruction& instruction,
                 Produced& produced) {
  int error = 0;
  produced.n = s.blockSamples;
  const uint16_t word = instruction.payloads[0];
  // A payload in the instruction carries new noise parameters, which must be taken in before
  // playback; without one, the noise goes on with the parameters already held.
  if (word != 0) {
    const int bytes = word & ~kRedundantPayloadBit;
    error =
        JitterEq_CngUpdate(s, reinterpret_cast<const uint8_t*>(&instruction.payloads[1]), bytes);
  }
  if (error == 0) error = JitterEq_CngPlayback(s, produced.work, produced.n);
  // The block is silenced but still counts as produced, so the caller delivers it together with
  // the error.
  if (error < 0) std::memset(produced.work, 0, sizeof(int16_t) * produced.n);
  s.mode = kModeRfc3389Cng;
  return error;
}

int ToneBlock(JitterEqSignalState& s, int previousMode, Produced& produced) {
  // A tone that was overlaid on speech continues over the unplayed history.
  if (previousMode != kModeDtmf && !s.toneRestart) {
    const int unplayed = s.endIndex - s.currentPosition;
    if (unplayed > 0) {
      JitterEq_ToneGenerate(s, s.toneEvent, s.toneVolume, s.history + s.currentPosition, unplayed);
    }
  }
  produced.n = s.blockSamples;
  const int result = JitterEq_ToneGenerate(s, s.toneEvent, s.toneVolume, produced.work, -1);
  if (result < 0) std::memset(produced.work, 0, sizeof(int16_t) * produced.n);
  // Tone blocks use up timeline like decoded audio, so the timestamp moves by a block even if
  // generation failed and the block is silent.
  s.decodedUpTo += static_cast<uint32_t>(s.blockSamples);
  s.mode = kModeDtmf;
  if (s.msInfo->role == 1) s.msInfo->masterNote = kNoteToneBlock;
  return result < 0 ? result : 0;
}

// After a decoding error: background noise in place of the lost frame, faded in at the play
// position.
void NoiseFill(JitterEqSignalState& s, Produced& produced) {
  int unplayed = s.endIndex - s.currentPosition;
  if (unplayed < 0) unplayed = 0;
  // At most one block of the unplayed history is replaced by noise, and less if that plus the new
  // frame would exceed the filled buffer. Any unplayed samples beyond this part stay as they are.
  int m = unplayed < s.blockSamples ? unplayed : s.blockSamples;
  if (m + s.lastFrameLength > kMaxNoiseFill) m = kMaxNoiseFill - s.lastFrameLength;
  if (m < 0) m = 0;
  int frame = s.lastFrameLength;
  if (frame > kMaxNoiseFill) frame = kMaxNoiseFill;
  const int base = s.blockSamples + s.overlap;
  int16_t noise[kMaxBlockSamples + kMaxOverlapSamples];
  const int produced0 = TessaroJitterEQ_ExpandRepeated(s, noise, base);
  // If the generator delivers fewer samples than asked for, the rest is zeroed so that the loop
  // below never copies uninitialised values.
  if (produced0 < base) std::memset(noise + produced0, 0, sizeof(int16_t) * (base - produced0));
  int16_t filled[kMaxNoiseFill];
  // One block plus one overlap of noise is repeated cyclically until both the replaced part and
  // the new frame are covered.
  for (int i = 0; i < m + frame; ++i) filled[i] = noise[i % base];

  // The fade length p is the largest power of two not above m. With m = 80 it is 64: at i = 32 the
  // weight is 8192, an equal mix, and from i = 64 on there is noise alone. The two weights always
  // add up to 16384, so the sum fits 32 bits and the shift by 14 restores the scale.
  int p = 1;
  while (2 * p <= m) p *= 2;
  int16_t* play = s.history + s.currentPosition;
  for (int i = 0; i < m; ++i) {
    if (i < p) {
      const int32_t w = (16384 * i) / p;
      play[i] = static_cast<int16_t>((play[i] * (16384 - w) + filled[i] * w) >> 14);
    } else {
      play[i] = filled[i];
    }
  }
  // The noise carries straight on from the faded part; this remainder is appended as the lost
  // frame.
  std::memcpy(produced.work, filled + m, sizeof(int16_t) * frame);
  produced.n = frame;
  s.mode = kModeNoiseFill;
}

int CodecConcealment(JitterEqSignalState& s, bool advance, Produced& produced) {
  if (s.codec.conceal != nullptr) {
    const int result = s.codec.conceal(s.codec.codecState, produced.work, 1);
    // The hook's return value is taken as its sample count; zero or a negative value yields no
    // samples, which may then end in the underrun check.
    produced.n = result > 0 ? (result > kMaxDecodedSamples ? kMaxDecodedSamples : result) : 0;
  } else {
    produced.n = s.blockSamples;
    std::memset(produced.work, 0, sizeof(int16_t) * produced.n);
  }
  if (advance) s.decodedUpTo += static_cast<uint32_t>(produced.n);
  s.mode = kModeNormal;
  return 0;
}

void RepeatLastBlock(JitterEqSignalState& s, bool advance, Produced& produced) {
  produced.n = s.blockSamples;
  // Takes the newest samples of the history, overlap included, whether or not they have been
  // played yet.
  std::memcpy(produced.work, s.history + s.endIndex - produced.n, sizeof(int16_t) * produced.n);
  if (advance) s.decodedUpTo += static_cast<uint32_t>(produced.n);
  s.mode = kModeNormal;
}

int CodecInternalNoise(JitterEqSignalState& s, Decoded& decoded, Produced& produced) {
  if (s.codec.decode != nullptr) {
    const int result =
        s.codec.decode(s.codec.codecState, nullptr, 0, decoded.samples(),
                       static_cast<int16_t>(kMaxDecodedSamples), &decoded.speechType);
    // A failed, empty or oversized decode counts as no samples and is not reported as an error
    // from here.
    decoded.count = result > 0 && result <= kMaxDecodedSamples ? result : 0;
  } else {
    // A codec without a decode hook gets its noise from the expansion instead, piece by piece,
    // until at least one block is there or a piece fails.
    while (decoded.count < s.blockSamples) {
      int16_t length = 0;
      if (TessaroJitterEQ_Expand(s, decoded.samples() + decoded.count, length, false) < 0 ||
          length <= 0) {
        break;
      }
      decoded.count += length;
    }
  }
  TessaroJitterEQ_PlayDecoded(s, decoded.samples(), decoded.count, produced.work, produced.n);
  s.mode = kModeCodecInternalCng;
  return 0;
}

// These actions play something other than a pure tone. When no tone is announced along with them,
// the next ToneBlock must start fresh and leave the unplayed history as it is.
bool SetsToneRestart(uint16_t action) {
  return action == kActionNormal || action == kActionMerge || action == kActionExpand ||
         action == kActionAccelerate || action == kActionRfc3389Cng ||
         action == kActionDecodeWithoutPayload || action == kActionPreemptiveExpand;
}

// The caller clears the count of consecutive expansions for these actions before Execute runs.
bool EndsExpansion(uint16_t action) {
  return action == kActionRfc3389Cng || action == kActionDtmf ||
         action == kActionCodecInternalCng || action == kActionCodecPlc ||
         action == kActionCodecPlcAdvance || action == kActionRepeat ||
         action == kActionRepeatAdvance;
}

// Runs the action; new samples land in `produced`. A negative result that leaves the output
// untouched is marked by `abort`.
int Execute(JitterEqSignalState& s, uint16_t action, const JitterEqInstruction& instruction,
            Decoded& decoded, Produced& produced, bool& abort) {
  const int previousMode = s.mode;
  int result = 0;
  switch (action) {
    case kActionNormal:
      TessaroJitterEQ_PlayDecoded(s, decoded.samples(), decoded.count, produced.work, produced.n);
      if (decoded.speechType == kSpeechTypeCng) s.mode = kModeCodecInternalCng;
      return 0;
    case kActionMerge:
      result = TessaroJitterEQ_MergeAfterLoss(s, decoded.samples(), decoded.count, produced.work,
                                              produced.n);
      // Merge, expand, stretch and unknown actions can abort, and the caller then returns without
      // copying a block. The other actions fill in silence or return what they have, and the cycle
      // goes on.
      abort = result < 0;
      if (decoded.speechType == kSpeechTypeCng) s.mode = kModeCodecInternalCng;
      return result;
    case kActionExpand:
      result = Repeat(s);
      abort = result < 0;
      return result;
    case kActionAccelerate:
    case kActionPreemptiveExpand:
      result = Stretch(s, action, decoded, produced);
      abort = result < 0;
      return result;
    case kActionRfc3389Cng:
      return ComfortNoise(s, instruction, produced);
    case kActionDtmf:
      return ToneBlock(s, previousMode, produced);
    case kActionDecodeWithoutPayload:
      TessaroJitterEQ_PlayDecoded(s, decoded.samples(), decoded.count, produced.work, produced.n);
      s.mode = kModeDecodeWithoutPayload;
      return 0;
    case kActionCodecInternalCng:
      return CodecInternalNoise(s, decoded, produced);
    case kActionCodecPlc:
    case kActionCodecPlcAdvance:
      return CodecConcealment(s, action == kActionCodecPlcAdvance, produced);
    case kActionRepeat:
    case kActionRepeatAdvance:
      RepeatLastBlock(s, action == kActionRepeatAdvance, produced);
      return 0;
    case kActionNoiseFill:
      NoiseFill(s, produced);
      return 0;
    default:
      s.mode = kModeError;
      abort = true;
      return -FAULTY_INSTRUCTION;
  }
}

// Gives the caller a valid silent block along with an error. The play position and history are not
// moved.
void ZeroBlock(JitterEqSignalState& s, int16_t* out, int16_t& length) {
  std::memset(out, 0, sizeof(int16_t) * s.blockSamples);
  length = s.blockSamples;
  s.mode = kModeError;
}

// These flags are combined with the mode into one status word by a bitwise OR, so their bits must
// not overlap the mode values.
int16_t ModeFlags(const JitterEqSignalState& s) {
  int flags = 0;
  if (s.codec.decode == nullptr) flags |= kModeFlagNoDecoder;
  const JitterEqMasterSlaveInfo& info = *s.msInfo;
  if (info.role == 2 &&
      (info.masterNote == kNoteTonePlaying || info.masterNote == kNoteToneBlock)) {
    flags |= kModeFlagSlaveTone;
  }
  if (info.role != 0) flags |= kModeFlagStereo;
  return static_cast<int16_t>(flags);
}

}  // namespace

void JitterEqSignal_AlignSlave(JitterEqSignalState& s) {
  const JitterEqMasterSlaveInfo& info = *s.msInfo;
  if (info.role != 2 || s.codec.decode == nullptr) return;
  // Both play points are a timestamp less the samples still waiting. With the master at 10000 and
  // 400 left it plays 9600; a slave decoded up to 10000 with 480 left plays 9520 and so skips
  // forward by 80. The unsigned difference read as signed stays right when timestamps wrap.
  const uint32_t masterPlayed = info.masterTimestamp - info.masterSamplesLeft;
  const uint32_t slavePlayed =
      s.decodedUpTo - static_cast<uint32_t>(s.endIndex - s.currentPosition);
  s.currentPosition += static_cast<int32_t>(masterPlayed - slavePlayed);
  // The overlap must stay unplayed and the position must not precede the buffer, so a large gap
  // between the two is closed only in part.
  if (s.currentPosition > s.endIndex - s.overlap) s.currentPosition = s.endIndex - s.overlap;
  if (s.currentPosition < 0) s.currentPosition = 0;
}

namespace {

void UpdateHistory(JitterEqSignalState& s, uint16_t action, const Produced& produced) {
  // Repeat has already shifted the history and appended its pieces.
  if (action == kActionExpand) return;
  // When more is produced than the history can hold, just the newest endIndex samples are kept.
  const int shift = produced.n < s.endIndex ? produced.n : s.endIndex;
  std::memmove(s.history, s.history + shift, sizeof(int16_t) * (s.endIndex - shift));
  std::memcpy(s.history + s.endIndex - shift, produced.work + produced.n - shift,
              sizeof(int16_t) * shift);
  // toneMark is the history index where the last tone block ends. It slides left with the samples,
  // and once it reaches 0 that tone has left the window.
  if (action == kActionDtmf) {
    s.toneMark = s.endIndex;
  } else if (s.toneMark > 0) {
    s.toneMark = s.toneMark > shift ? s.toneMark - shift : 0;
  }
  // The listed modes leave generated or altered samples at the end of the history, and these must
  // not feed the background-noise estimate.
  switch (s.mode) {
    case kModeExpand:
    case kModeMerge:
    case kModeAccelerateSuccess:
    case kModeAccelerateLowEnergy:
    case kModeDtmf:
    case kModePreemptiveSuccess:
    case kModePreemptiveLowEnergy:
    case kModeNoiseFill:
      break;
    default:
      TessaroJitterEQ_BgnUpdate(s);
  }
}

}  // namespace

int JitterEqSignal_VadInit(JitterEqSignalState& s) {
  JitterEqVadHook& vad = s.vad;
  vad.enabled = 0;
  int status = 0;
  if (vad.instance != nullptr && vad.init != nullptr && vad.setMode != nullptr &&
      vad.process != nullptr) {
    status = vad.init(vad.instance) | vad.setMode(vad.instance, vad.mode);
    // Dropping the instance also stops RunVad from retrying every few thousand blocks.
    if (status != 0) {
      vad.instance = nullptr;
    } else {
      vad.enabled = s.rate <= 16000 ? 1 : 0;
    }
  }
  vad.offCounter = 0;
  // Until a frame has been examined, the signal counts as active.
  vad.active = 1;
  return status;
}

int JitterEqSignal_Init(JitterEqSignalState& s, int rate) {
  // Checked before anything is touched, so an unsupported rate leaves the state as it was.
  if (rate != 8000 && rate != 16000 && rate != 32000) return -CODEC_DB_UNSUPPORTED_FS;
  JitterEqInstance* const instance = s.instance;
  void* const cngDecoder = s.cngDecoder;
  const JitterEqVadHook vad = s.vad;
  const int16_t blockMs = s.blockMs;
  const int32_t bgnMode = s.bgnMode;
  const int32_t expanded = s.statExpanded;
  const int32_t preemptive = s.statPreemptive;
  const int32_t accelerated = s.statAccelerated;
  JitterEqMasterSlaveInfo* const msInfo = s.msInfo;

  // Everything not saved above goes back to its default, the codec hooks included, so a caller
  // that still needs the codec must install it again.
  s = JitterEqSignalState{};
  s.instance = instance;
  s.cngDecoder = cngDecoder;
  s.vad = vad;
  s.blockMs = blockMs;
  s.bgnMode = bgnMode;
  s.statExpanded = expanded;
  s.statPreemptive = preemptive;
  s.statAccelerated = accelerated;
  s.msInfo = msInfo;

  s.rate = static_cast<uint16_t>(rate);
  s.fsMult = static_cast<int16_t>(rate / 8000);
  s.blockSamples = static_cast<int16_t>(kBlockSamples8k * s.fsMult);
  s.overlap = static_cast<int16_t>(kOverlapSamples8k * s.fsMult);
  s.endIndex = static_cast<int16_t>(kHistorySamples8k * s.fsMult);
  // Nothing is playable at first: the distance to the end is exactly the overlap.
  s.currentPosition = s.endIndex - s.overlap;
  s.randomIncrement = 1;
  s.randomSeed = kRandomSeed;
  s.normalMuteFactor = 16384;
  // A non-zero starting value gives the error paths a frame length to advance by before any frame
  // has been decoded.
  s.lastFrameLength = static_cast<int16_t>(kStartFrameBlocks * s.blockSamples);
  s.lastSpeechType = 1;
  JitterEq_ExpandInit(s);
  // VadInit reads the rate to decide whether the VAD may run, so the fields above must be set by
  // now.
  return JitterEq_CngInit(s) | JitterEqSignal_VadInit(s);
}

// The codec, mode and timestamps are kept; the samples and the play position go back to the
// starting point.
void JitterEqSignal_Flush(JitterEqSignalState& s) {
  std::memset(s.history, 0, sizeof(s.history));
  s.endIndex = static_cast<int16_t>(kHistorySamples8k * s.fsMult);
  s.currentPosition = s.endIndex - s.overlap;
}

int TessaroJitterEQ_RecOutInternal(JitterEqInstance& instance, int16_t* out, int16_t& length,
                                   int16_t noDecode) {
  JitterEqSignalState& s = instance.signal;
  if (s.msInfo == nullptr || s.msInfo->role < 0 || s.msInfo->role > 2) {
    return -MASTER_SLAVE_ERROR;
  }
  JitterEqMasterSlaveInfo& info = *s.msInfo;
  // The message area and the work buffers belong to this call (about 50 KB of stack).
  JitterEqMessage message;
  Decoded decoded;
  Produced produced;

  int16_t multipleDescription = 0;
  if (s.codec.multipleDescription != nullptr) {
    int16_t mdLength = 0;
    if (s.codec.multipleDescription(s.codec.codecState, out, &mdLength, noDecode) >= 1) {
      multipleDescription = 1;
    }
  }
  // Alignment can move the play position, so it has to precede the count of samples left that goes
  // to the planner.
  JitterEqSignal_AlignSlave(s);
  int samplesLeft = s.endIndex - s.currentPosition - s.overlap;
  if (samplesLeft < 0) samplesLeft = 0;
  message.status = {s.decodedUpTo, static_cast<uint16_t>(samplesLeft), multipleDescription,
                    static_cast<uint16_t>(s.mode | ModeFlags(s)), s.lastFrameLength};
  if (info.role == 1) {
    // Clearing the record removes last cycle's notes. It is then filled before this cycle's block
    // is played, the same point at which a slave aligns itself.
    info = JitterEqMasterSlaveInfo{};
    info.role = 1;
    info.masterTimestamp = s.decodedUpTo;
    info.masterSamplesLeft = static_cast<uint16_t>(s.endIndex - s.currentPosition);
  }

  int result = TessaroJitterEQ_PlanOutput(instance.control, message);
  if (result < 0) {
    s.mode = kModeError;
    return result;
  }
  const JitterEqInstruction& instruction = message.instruction;
  uint16_t action = instruction.word & kActionMask;
  // The slave sees the planned action, even if a decoding error turns it into a noise fill below.
  if (info.role == 1) info.masterInstruction = static_cast<int16_t>(action);
  const bool toneAnnounced = (instruction.word & kInstructionTone) != 0;
  if (toneAnnounced) {
    s.toneEvent = instruction.toneEvent;
    s.toneVolume = instruction.toneVolume;
    if (info.role == 1) info.masterNote = kNoteTonePlaying;
  }
  ApplyHeader(s, instruction, action);

  int error = 0;
  if (DecodesPayloads(action)) {
    result = DecodePayloads(instance, instruction, action, decoded, produced);
    if (result == -CORRUPT_INSTANCE) return result;
    if (result == -RECOUT_ERROR_DECODED_TOO_MUCH) {
      ZeroBlock(s, out, length);
      return result;
    }
    // An ordinary decoder error is remembered and the cycle continues, so the caller can get both
    // a block and a negative code.
    error = result;
  } else if (action == kActionDecodeWithoutPayload) {
    result = DecodeWithoutPayload(instance, action, decoded);
    if (result == -CORRUPT_INSTANCE) return result;
    error = result;
  }
  s.lastSpeechType = decoded.speechType;
  RunVad(s, action, instruction.payloads[0] != 0, decoded);
  s.decodedUpTo += instruction.timestampAdvance;

  if (SetsToneRestart(action) && !toneAnnounced) s.toneRestart = 1;
  if (EndsExpansion(action)) s.expand.consecutiveExpands = 0;
  bool abort = false;
  result = Execute(s, action, instruction, decoded, produced, abort);
  if (abort) return result;
  // The first error wins; one from the action is reported only when decoding went well.
  if (error == 0) error = result;

  // A block must be available without using the overlap. With 100 unplayed, an overlap of 40,
  // nothing produced and a block of 80, just 60 are playable, which is an underrun.
  if (s.endIndex + produced.n - s.currentPosition - s.overlap < s.blockSamples) {
    ZeroBlock(s, out, length);
    return -RECOUT_ERROR_SAMPLEUNDERRUN;
  }
  // The block is the unplayed history followed by new samples: with 30 unplayed and a block of 80,
  // 50 come from work.
  int fromHistory = s.endIndex - s.currentPosition;
  if (fromHistory > s.blockSamples) fromHistory = s.blockSamples;
  if (fromHistory < 0) fromHistory = 0;
  std::memcpy(out, s.history + s.currentPosition, sizeof(int16_t) * fromHistory);
  std::memcpy(out + fromHistory, produced.work, sizeof(int16_t) * (s.blockSamples - fromHistory));

  if (toneAnnounced && action != kActionDtmf) {
    // The block may begin with samples that already are tone from an earlier tone block. If that
    // tone ends 50 samples in, the overlay covers the block from sample 50 on, so the tone is not
    // added twice.
    const int32_t toneEnd = s.toneMark - s.currentPosition;
    const int start = toneEnd > 0 ? (toneEnd < s.blockSamples ? toneEnd : s.blockSamples) : 0;
    const int toneResult =
        JitterEq_ToneGenerate(s, s.toneEvent, s.toneVolume, out + start, s.blockSamples - start);
    if (toneResult < 0 && error == 0) error = toneResult;
    s.toneRestart = 0;
  }

  // The output has to be copied before this, since the shift moves the samples it was read from.
  UpdateHistory(s, action, produced);
  s.currentPosition -= produced.n;
  // With the block added below, the play position ends the cycle at 0 or above.
  if (s.currentPosition < -s.blockSamples) s.currentPosition = -s.blockSamples;
  if (s.mode == kModeExpand || s.mode == kModeRfc3389Cng) {
    // The decoded timestamp does not follow concealment or comfort noise here, so the speech
    // timestamp is moved on by one block directly.
    s.speechTimestamp += static_cast<uint32_t>(s.blockSamples);
  } else {
    // The timestamp of the first sample in the block just delivered. It is adopted only if it lies
    // ahead in wrapping 32-bit arithmetic, so the speech timestamp does not step back.
    const uint32_t playing = s.decodedUpTo - static_cast<uint32_t>(s.endIndex - s.currentPosition);
    if (static_cast<int32_t>(playing - s.speechTimestamp) > 0) s.speechTimestamp = playing;
  }
  s.currentPosition += s.blockSamples;
  length = s.blockSamples;
  return error;
}

}  // namespace tessaromedia
