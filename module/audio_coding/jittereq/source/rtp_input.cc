/*
 * Takes received packets into the packet buffer and keeps the control state in step with them.
 * JitterEqControl_RecIn detects a new stream, separates redundant packets into a primary and at
 * most one older copy, and passes each record on by kind: tone events to the DTMF queue, comfort
 * noise to the buffer whole, speech to the buffer after splitting. Stream changes, codec changes
 * and buffer flushes set resync. The skipArrival state keeps arrival statistics from being updated
 * around tones and comfort noise.
 */
#include <cstring>

#include "module/audio_coding/jittereq/source/control_state.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {

namespace {

constexpr uint8_t kRedFollowBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr int kRedHeaderBytes = 4;
// At 8 kHz; JitterEqControl_ApplyRate multiplies it for other rates, giving 1120 samples at 16
// kHz.
constexpr int kDtmfMaxOverrun8k = 560;  // 70 ms
constexpr int kSampleBasedLimit = 80;   // chunks stay below (80 << shift) × (d − 10) bytes

// Converts a distance between packet timestamps into codec samples. Factor 1 doubles it, so 160
// becomes 320; an unknown factor leaves it unchanged. Unscale must remain the inverse of this
// table.
uint32_t Scale(int32_t factor, uint32_t difference) {
  switch (factor) {
    case 1:
      return difference * 2;
    case 2:
      return difference * 2 / 3;
    case 3:
      return difference * 4 / 3;
    default:
      return difference;
  }
}

uint32_t Unscale(int32_t factor, uint32_t difference) {
  switch (factor) {
    case 1:
      return difference / 2;
    case 2:
      return difference * 3 / 2;
    case 3:
      return difference * 3 / 4;
    default:
      return difference;
  }
}

// Rewrites the record's timestamp into the codec's sample clock when its kind needs it.
void ScaleTimestamp(JitterEqTimestampScaling& scaling, JitterEqPacketRecord& record) {
  if (scaling.factor == 0) return;
  // The first packet anchors both clocks at its own timestamp and therefore passes through
  // unchanged.
  if (!scaling.started) {
    scaling.externalReference = record.timestamp;
    scaling.internalReference = record.timestamp;
    scaling.started = 1;
  }
  const uint32_t external = record.timestamp;
  // Works on the distance from the previous packet, not on absolute values. With factor 1, packets
  // stamped 1000 and 1160 become 1000 and 1320, and the pair 1160 and 1320 is the reference for
  // the next one.
  record.timestamp =
      scaling.internalReference + Scale(scaling.factor, external - scaling.externalReference);
  scaling.externalReference = external;
  scaling.internalReference = record.timestamp;
}

int InsertOne(JitterEqControlState& control, const JitterEqPacketRecord& record, int16_t& flushed,
              int16_t error) {
  int16_t flushedNow = 0;
  const int result = JitterEqPacketBuffer_Insert(control.buffer, record, flushedNow);
  // The flag is set but not cleared here, so a flush caused by one piece is still known after
  // later pieces went in.
  if (flushedNow) flushed = 1;
  // The buffer's own code is replaced by the caller's, which tells which kind of insertion failed.
  return result < 0 ? -error : 0;
}

int SplitSampleBased(JitterEqControlState& control, JitterEqPacketRecord record, int16_t& flushed) {
  // For sample-based codecs the split rule carries two other values: frameBytes is negative and
  // sets the size limit, and frameSamples is a shift. SplitAndInsert guarantees frameBytes below
  // -10, so d - 10 is at least 1.
  const int d = -control.splitRule.frameBytes;
  const int shift = control.splitRule.frameSamples;
  const int limit = (kSampleBasedLimit << shift) * (d - 10);
  // Halves the length until it is below the limit. With d = 12 and shift = 1 the limit is 320, so
  // 480 bytes give a chunk of 240 and two equal records. The chunk is then made even, which keeps
  // two-byte samples whole.
  int chunk = record.lengthBytes;
  while (chunk >= limit) chunk >>= 1;
  if (chunk > 1) chunk &= ~1;
  int remaining = record.lengthBytes;
  while (remaining >= 2 * chunk) {
    JitterEqPacketRecord piece = record;
    piece.lengthBytes = static_cast<int16_t>(chunk);
    if (InsertOne(control, piece, flushed, PBUFFER_INSERT_ERROR1) < 0) {
      return -PBUFFER_INSERT_ERROR1;
    }
    record.payload += chunk;
    // Twice the bytes shifted right gives samples: with shift 1 a 240-byte chunk is 240 samples,
    // with shift 2 it is 120.
    record.timestamp += static_cast<uint32_t>((2 * chunk) >> shift);
    remaining -= chunk;
  }
  // The last record takes whatever is left, which can be up to 2 * chunk - 1 bytes.
  record.lengthBytes = static_cast<int16_t>(remaining);
  return InsertOne(control, record, flushed, PBUFFER_INSERT_ERROR2);
}

int SplitFixedFrames(JitterEqControlState& control, JitterEqPacketRecord record, int16_t& flushed) {
  constexpr int kG729DroppedRemainder = 2;
  const int frameBytes = control.splitRule.frameBytes;
  int remaining = record.lengthBytes;
  while (remaining >= frameBytes) {
    // Each frame is a copy of the record with its own length; the payload pointer and timestamp of
    // the working record then step on to the next frame.
    JitterEqPacketRecord frame = record;
    frame.lengthBytes = static_cast<int16_t>(frameBytes);
    if (InsertOne(control, frame, flushed, PBUFFER_INSERT_ERROR3) < 0) {
      return -PBUFFER_INSERT_ERROR3;
    }
    record.payload += frameBytes;
    record.timestamp += static_cast<uint32_t>(control.splitRule.frameSamples);
    remaining -= frameBytes;
  }
  if (remaining == 0) return 0;
  // G.729's two-byte remainder is a comfort-noise update this decoder does not take.
  if (control.currentCodec == kJitterEqG729 && remaining == kG729DroppedRemainder) return 0;
  // A leftover shorter than a frame is still stored, as a record of its own.
  record.lengthBytes = static_cast<int16_t>(remaining);
  return InsertOne(control, record, flushed, PBUFFER_INSERT_ERROR4);
}

// A comfort-noise record; a rate change above 8 kHz restarts the codec.
int InsertCng(JitterEqControlState& control, const JitterEqPacketRecord& record, int16_t& flushed) {
  const int rate = JitterEqCodecDB_SampleRateOfPayloadType(control.db, record.payloadType);
  if (rate != control.rate && rate > 8000) {
    JitterEqPacketBuffer_Flush(control.buffer);
    control.resync = 1;
    // No codec matches -1, so the next speech packet counts as a codec change and loads its split
    // rule again.
    control.currentCodec = -1;
  }
  if (InsertOne(control, record, flushed, RECIN_CNG_ERROR) < 0) return -RECIN_CNG_ERROR;
  control.decision.arrival.skipArrival = 1;
  return 0;
}

int InsertSpeech(JitterEqControlState& control, const JitterEqPacketRecord& record, int kind,
                 int16_t& flushed) {
  if (kind != control.currentCodec) {
    control.currentCodec = static_cast<int16_t>(kind);
    control.currentPayloadType = static_cast<int16_t>(record.payloadType);
    if (kind != kJitterEqILBC) {
      const int result = JitterEqCodecDB_SplitRule(kind, control.splitRule);
      if (result < 0) return result;
    }
    // Packets already waiting belong to the previous codec, so they are dropped before the new
    // one's first packet goes in.
    JitterEqPacketBuffer_Flush(control.buffer);
    control.resync = 1;
  }
  const int result = JitterEqControl_SplitAndInsert(control, record, flushed);
  if (result < 0) return result;
  // The first speech after a tone or comfort noise is marked with -1, which UpdateArrival uses to
  // restart its counter instead of measuring across the gap.
  if (control.decision.arrival.skipArrival == 1) control.decision.arrival.skipArrival = -1;
  return 0;
}

int InsertRecord(JitterEqControlState& control, JitterEqPacketRecord record, int16_t& flushed) {
  // The split rule for iLBC depends on the payload length, so it is worked out for each packet.
  // InsertSpeech therefore does not look it up when the codec changes.
  if (record.payloadType == JitterEqCodecDB_PayloadTypeOfKind(control.db, kJitterEqILBC)) {
    const int result = JitterEqCodecDB_IlbcSplitRule(record.lengthBytes, control.splitRule);
    if (result < 0) return result;
  }
  const int kind = JitterEqCodecDB_KindOfPayloadType(control.db, record.payloadType);
  if (kind < 0) return kind;
  // Tones and comfort noise keep the factor of the speech around them, so their timestamps land on
  // the same scaled timeline. G.722 needs the doubling because its RTP clock runs at 8 kHz while
  // it samples at 16 kHz.
  if (kind != kJitterEqAVT && kind != kJitterEqCNG) {
    control.scaling.factor = (kind == kJitterEqG722 || kind == kJitterEqG722_2ch) ? 1 : 0;
  }
  ScaleTimestamp(control.scaling, record);

  if (kind == kJitterEqAVT) {
    // With tone playout off, the event is accepted and dropped without an error.
    if (control.avtPlayout) {
      const int result =
          JitterEqDtmf_Insert(control.dtmf, record.payload, record.lengthBytes, record.timestamp);
      if (result < 0) return result;
    }
    if (!control.stereoPair) control.decision.arrival.skipArrival = 1;
    return 0;
  }
  if (kind == kJitterEqCNG) return InsertCng(control, record, flushed);
  return InsertSpeech(control, record, kind, flushed);
}

void UpdateBandwidth(JitterEqControlState& control, const JitterEqPacketRecord& primary,
                     uint32_t arrivalTime) {
  const int kind = JitterEqCodecDB_KindOfPayloadType(control.db, primary.payloadType);
  if (kind < 0 || control.db.position[kind] < 0) return;
  const JitterEqCodecDef& entry = control.db.entries[control.db.position[kind]];
  if (entry.bandwidthUpdate == nullptr) return;
  entry.bandwidthUpdate(entry.codecState, primary.payload, primary.lengthBytes,
                        primary.sequenceNumber, primary.timestamp, arrivalTime);
}

void UpdateArrival(JitterEqControlState& control, const JitterEqPacketRecord& primary,
                   int32_t packetsBefore) {
  JitterEqArrivalStats& arrival = control.decision.arrival;
  if (arrival.skipArrival == 0) {
    // The records added by this packet times the samples in each: three records of 160 give 480. A
    // flush can make the difference negative, and the length is then left alone.
    const int32_t newSamples =
        (control.buffer.packetCount - packetsBefore) * control.buffer.packetLength;
    if (newSamples > 0 && newSamples != arrival.packetLength) {
      JitterEqArrival_SetPacketLength(arrival, newSamples, control.rate);
    }
    const bool inOrder = static_cast<int32_t>(primary.timestamp - control.currentTimestamp) >= 0;
    // Packets older than the current play timestamp, or received while a resync is pending, would
    // distort the statistics and are not counted.
    if (arrival.skipArrival == 0 && inOrder && !control.resync) {
      JitterEqArrival_Update(arrival, control.buffer.slotCount, primary.sequenceNumber,
                             primary.timestamp, control.rate,
                             control.playoutMode == kPlayoutStreaming);
    }
  } else if (arrival.skipArrival == -1) {
    arrival.skipArrival = 0;
    arrival.arrivalCounter = 0;
  }
}

}  // namespace

void JitterEqControl_Reset(JitterEqControlState& control) {
  JitterEqInstance* instance = control.instance;
  control = JitterEqControlState{};
  // The link to the owning instance is the one thing kept; the registered codecs and the buffer's
  // state are reset too.
  control.instance = instance;
  JitterEqCodecDB_Reset(control.db);
  control.currentCodec = -1;
  control.currentPayloadType = -1;
  control.rate = 8000;
  control.blockSamples = kBlockSamples8k;
  // Makes the next packet start a new stream even if its SSRC happens to equal the cleared value.
  control.firstPacket = 1;
  JitterEqDtmf_Init(control.dtmf, 8000, kDtmfMaxOverrun8k);
}

int JitterEqControl_ApplyRate(JitterEqControlState& control, int rate) {
  if (rate != 8000 && rate != 16000 && rate != 32000) return -CODEC_DB_UNSUPPORTED_FS;
  const int fsMult = rate / 8000;
  // Done before the rate and block size are stored, so a failure leaves both unchanged.
  const int result = JitterEqDtmf_Init(control.dtmf, rate, kDtmfMaxOverrun8k * fsMult);
  if (result < 0) return result;
  control.rate = static_cast<uint16_t>(rate);
  control.blockSamples = static_cast<int16_t>(kBlockSamples8k * fsMult);
  return 0;
}

int JitterEqControl_RedSplit(const JitterEqPacketRecord& packet, JitterEqPacketRecord records[2]) {
  const uint8_t* p = packet.payload;
  const int length = packet.lengthBytes;
  for (int i = 0; i < 2; ++i) {
    // Both records start as copies of the packet, so the fields not set below, such as the
    // sequence number, are inherited. The payloads stay pointers into the packet's own data, which
    // must outlive the records.
    records[i] = packet;
    records[i].payloadType = -1;
    records[i].lengthBytes = 0;
    records[i].redundancyCounter = static_cast<int16_t>(i);
  }
  if (p == nullptr || length < 1) return -RED_SPLIT_ERROR2;
  // A clear top bit in the first byte means there is no redundant block: one header byte, then the
  // primary payload.
  if ((p[0] & kRedFollowBit) == 0) {
    records[0].payloadType = p[0] & kPayloadTypeMask;
    records[0].payload = p + 1;
    records[0].lengthBytes = static_cast<int16_t>(length - 1);
    return 1;
  }
  // Only the newest redundant block is kept; older ones are skipped with their data.
  int header = 0;
  int skipped = 0;
  // Moves on while the following header is also redundant. The bound makes sure that all four
  // bytes of that header lie inside the packet before they are read.
  while (header + kRedHeaderBytes + 3 < length && (p[header + kRedHeaderBytes] & kRedFollowBit)) {
    skipped += (((p[header + 2] & 3) << 8) + p[header + 3]) + kRedHeaderBytes;
    header += kRedHeaderBytes;
  }
  if (header + kRedHeaderBytes >= length) return -RED_SPLIT_ERROR2;
  // The header holds a 14-bit timestamp offset and a 10-bit block length. Bytes 0x05 and 0x00 in
  // the offset field give 5 * 64 = 320 samples before the primary.
  const int offset = (p[header + 1] << 6) + (p[header + 2] >> 2);
  const int blockLength = ((p[header + 2] & 3) << 8) + p[header + 3];
  // Headers end after the primary's one byte; the skipped blocks' data come next.
  const int redundantStart = header + kRedHeaderBytes + 1 + (skipped - header);
  const int primaryStart = redundantStart + blockLength;
  if (primaryStart > length) return -RED_SPLIT_ERROR2;
  records[1].payloadType = p[header] & kPayloadTypeMask;
  records[1].payload = p + redundantStart;
  records[1].lengthBytes = static_cast<int16_t>(blockLength);
  records[1].timestamp = packet.timestamp - static_cast<uint32_t>(offset);
  records[0].payloadType = p[header + kRedHeaderBytes] & kPayloadTypeMask;
  records[0].payload = p + primaryStart;
  records[0].lengthBytes = static_cast<int16_t>(length - primaryStart);
  return 2;
}

int JitterEqControl_SplitAndInsert(JitterEqControlState& control,
                                   const JitterEqPacketRecord& record, int16_t& flushed) {
  const int16_t frameBytes = control.splitRule.frameBytes;
  if (frameBytes == -1) {
    return InsertOne(control, record, flushed, PBUFFER_INSERT_ERROR5);
  }
  if (frameBytes < -10) return SplitSampleBased(control, record, flushed);
  if (frameBytes > 0) return SplitFixedFrames(control, record, flushed);
  // Reached for 0 and for -2 to -10, which match none of the split rules above.
  return -CODEC_DB_UNKNOWN_CODEC;
}

int JitterEqControl_RecIn(JitterEqControlState& control, const JitterEqPacketRecord& packet,
                          uint32_t arrivalTime) {
  // A new SSRC is a new stream: waiting packets are dropped and the timestamp scaling is anchored
  // afresh.
  if (packet.ssrc != control.ssrc || control.firstPacket) {
    control.firstPacket = 0;
    JitterEqPacketBuffer_Flush(control.buffer);
    control.ssrc = packet.ssrc;
    control.currentTimestamp = packet.timestamp;
    control.currentPayloadType = static_cast<int16_t>(packet.payloadType);
    control.resync = 1;
    control.scaling.started = 0;
  }
  // Counted after a possible flush for a new stream, so UpdateArrival sees just what this packet
  // adds.
  const int32_t packetsBefore = control.buffer.packetCount;

  JitterEqPacketRecord records[2];
  int count = 1;
  records[0] = packet;
  records[0].redundancyCounter = 0;
  const int redPayloadType = JitterEqCodecDB_PayloadTypeOfKind(control.db, kJitterEqRED);
  if (redPayloadType >= 0 && packet.payloadType == redPayloadType) {
    count = JitterEqControl_RedSplit(packet, records);
    if (count < 0) return count;
    // A redundant copy of another codec is of no use to the current decoder.
    const int avt = JitterEqCodecDB_PayloadTypeOfKind(control.db, kJitterEqAVT);
    auto special = [&](int payloadType) {
      return payloadType == avt || JitterEqCodecDB_IsCngPayloadType(control.db, payloadType);
    };
    if (count == 2 && records[0].payloadType != records[1].payloadType &&
        !special(records[0].payloadType) && !special(records[1].payloadType)) {
      count = 1;
    }
    // An empty redundant block has nothing to store.
    if (count == 2 && records[1].lengthBytes == 0) count = 1;
  }

  for (int i = 0; i < count; ++i) {
    int16_t flushed = 0;
    const int result = InsertRecord(control, records[i], flushed);
    // Recorded before the error check, so a flush is not forgotten when the insertion fails. A
    // failure also returns with any earlier record already stored.
    if (flushed) control.resync = 1;
    if (result < 0) return result;
  }
  // InsertRecord worked on its own copy, so the primary still has its received timestamp here.
  UpdateBandwidth(control, records[0], arrivalTime);
  UpdateArrival(control, records[0], packetsBefore);
  return 0;
}

void TessaroJitterEQ_StoreWaitingTime(JitterEqControlState& control, int32_t waitingTime) {
  // A ring: once kLenWaitingTimes values are held, the oldest is overwritten and the count stays
  // at its maximum.
  control.waitingTimes[control.next_waiting_time_index] = waitingTime;
  control.next_waiting_time_index =
      static_cast<int16_t>((control.next_waiting_time_index + 1) % kLenWaitingTimes);
  if (control.waitingTimeCount < kLenWaitingTimes) control.waitingTimeCount++;
}

uint32_t JitterEqControl_ExternalTimestamp(const JitterEqControlState& control,
                                           uint32_t internalTimestamp) {
  const JitterEqTimestampScaling& scaling = control.scaling;
  if (scaling.factor == 0 || !scaling.started) return internalTimestamp;
  // Undoes the scaling relative to the last packet. With factor 1 and references 1160 and 1320,
  // the internal timestamp 1480 maps back to 1160 + 80 = 1240.
  return scaling.externalReference +
         Unscale(scaling.factor, internalTimestamp - scaling.internalReference);
}

}  // namespace tessaromedia
