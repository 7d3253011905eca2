/*
 * Cuts a signal into packets, encodes each with the chosen payload encoder and numbers them in the
 * order they leave. EnableComfortNoise and AddTelephoneEvent must be called before Send, which
 * reads the comfort-noise encoder and the stored events. Send builds audio and SID packets, merges
 * in the events by send time and assigns sequence numbers last, so packets skipped in a pause
 * leave no gap. Where a codec has state, it carries over from packet to packet and into a second
 * Send.
 */
#include "module/audio_coding/jittereq/test/RtpAudioSender.h"

#include <algorithm>
#include <cstdlib>

#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_codecs/cng/CngInterface.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_codecs/g729/G729Interface.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"

namespace testbed {

using namespace tessaromedia;

namespace {

constexpr int kBlockMs = 10;
constexpr int kEventUpdateMs = 50;
constexpr int kEventEndCopies = 3;
constexpr int16_t kCngQuality = 8;
constexpr uint8_t kAmrNoModeRequest = 0xF0;

}  // namespace

PayloadEncoder PcmuEncoder() {
  return [](const int16_t* samples, int count) {
    std::vector<uint8_t> payload(static_cast<size_t>(count) + 1);
    TessaroG711_EncodeU(nullptr, samples, static_cast<int16_t>(count), payload.data());
    // G.711 gives one byte per sample, so the spare byte is cut off before the payload is used.
    payload.resize(static_cast<size_t>(count));
    return payload;
  };
}

std::vector<int16_t> PcmuDecoded(const std::vector<int16_t>& signal) {
  // Pieces of 8000 keep each count within the 16-bit length of the G.711 calls, however long the
  // signal; as G.711 codes each sample on its own, the cuts do not change the result.
  constexpr size_t kPiece = 8000;
  std::vector<uint8_t> codes(kPiece + 1);
  std::vector<int16_t> decoded(signal.size());
  for (size_t at = 0; at < signal.size(); at += kPiece) {
    const int16_t count = static_cast<int16_t>(std::min(kPiece, signal.size() - at));
    TessaroG711_EncodeU(nullptr, signal.data() + at, count, codes.data());
    int16_t type = 0;
    TessaroG711_DecodeU(nullptr, codes.data(), count, decoded.data() + at, count, &type);
  }
  return decoded;
}

PayloadEncoder PcmaEncoder() {
  return [](const int16_t* samples, int count) {
    std::vector<uint8_t> payload(static_cast<size_t>(count) + 1);
    TessaroG711_EncodeA(nullptr, samples, static_cast<int16_t>(count), payload.data());
    payload.resize(static_cast<size_t>(count));
    return payload;
  };
}

PayloadEncoder G729Encoder() {
  // A std::function must be copyable, so its copies share one encoder through this pointer, and
  // the last copy to go frees it. They share its history too: independent streams each need their
  // own G729Encoder call.
  std::shared_ptr<TessaroG729EncInst> encoder;
  TessaroG729EncInst* raw = nullptr;
  if (TessaroG729_CreateEnc(&raw) != 0 || TessaroG729_EncoderInit(raw, 0) != 0) std::abort();
  encoder.reset(raw, [](TessaroG729EncInst* p) { TessaroG729_FreeEnc(p); });
  return [encoder](const int16_t* samples, int count) {
    std::vector<uint8_t> payload;
    // Samples left over after the last whole frame are not encoded.
    for (int at = 0; at + kG729FrameSamples <= count; at += kG729FrameSamples) {
      uint8_t frame[kG729FrameBytes];
      TessaroG729_Encode(encoder.get(), samples + at, kG729FrameSamples, frame);
      payload.insert(payload.end(), frame, frame + kG729FrameBytes);
    }
    return payload;
  };
}

PayloadEncoder AmrEncoder(int mode) {
  std::shared_ptr<TessaroAmrEncInst> encoder;
  TessaroAmrEncInst* raw = nullptr;
  if (TessaroAmr_CreateEnc(&raw) != 0 || TessaroAmr_EncoderInit(raw, 0) != 0) std::abort();
  encoder.reset(raw, [](TessaroAmrEncInst* p) { TessaroAmr_FreeEnc(p); });
  return [encoder, mode](const int16_t* samples, int count) {
    std::vector<uint8_t> tableOfContents;
    // RFC 4867 puts all table-of-contents entries ahead of all speech data, so the two are
    // collected apart: two frames give request, entry 1, entry 2, data 1, data 2.
    std::vector<uint8_t> data;
    for (int at = 0; at + kAmrFrameSamples <= count; at += kAmrFrameSamples) {
      uint8_t frame[kAmrMaxStorageFrameBytes];
      const int16_t bytes = TessaroAmr_Encode(encoder.get(), samples + at, kAmrFrameSamples, frame,
                                              static_cast<int16_t>(mode));
      // A frame without output adds neither entry nor data, which keeps the two lists in step.
      if (bytes < 1) continue;
      // A storage frame's header byte is its table-of-contents entry (follow bit clear).
      if (!tableOfContents.empty()) tableOfContents.back() |= 0x80;
      tableOfContents.push_back(frame[0]);
      data.insert(data.end(), frame + 1, frame + bytes);
    }
    std::vector<uint8_t> payload = {kAmrNoModeRequest};
    payload.insert(payload.end(), tableOfContents.begin(), tableOfContents.end());
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
  };
}

PayloadEncoder LinearEncoder() {
  return [](const int16_t* samples, int count) {
    std::vector<uint8_t> payload(2 * static_cast<size_t>(count));
    LinearPcmEncode(samples, count, payload.data());
    return payload;
  };
}

// Owns the comfort-noise encoder for the sender, which feeds it pause audio only, one packet at a
// time.
struct RtpAudioSender::Cng {
  explicit Cng(const SenderConfig& config, int sidIntervalMs) {
    if (TessaroCng_CreateEnc(&encoder) != 0 ||
        TessaroCng_InitEnc(encoder, static_cast<int16_t>(config.rateHz),
                           static_cast<int16_t>(sidIntervalMs), kCngQuality) != 0) {
      std::abort();
    }
  }
  ~Cng() { TessaroCng_FreeEnc(encoder); }

  // A SID frame when one is due for this piece of background noise, else nothing.
  std::vector<uint8_t> Analyse(const int16_t* samples, int count) {
    std::vector<uint8_t> sid;
    for (int at = 0; at < count; at += kCngMaxSamples) {
      const int piece = std::min(count - at, kCngMaxSamples);
      uint8_t frame[kCngMaxOrder + 1];
      int16_t bytes = 0;
      if (TessaroCng_Encode(encoder, samples + at, static_cast<int16_t>(piece), frame, &bytes, 0) >
          0) {
        // A later SID replaces an earlier one, so a packet carries at most one.
        sid.assign(frame, frame + bytes);
      }
    }
    return sid;
  }

  TessaroCngEncInst* encoder = nullptr;
};

RtpAudioSender::RtpAudioSender(SenderConfig config, PayloadEncoder encoder)
    : config_(config), encoder_(std::move(encoder)) {}

RtpAudioSender::~RtpAudioSender() = default;

void RtpAudioSender::EnableComfortNoise(int sidIntervalMs) {
  cng_ = std::make_unique<Cng>(config_, sidIntervalMs);
}

void RtpAudioSender::AddTelephoneEvent(uint8_t event, uint8_t volume, int64_t startSample,
                                       int durationSamples) {
  const int update = config_.rateHz * kEventUpdateMs / 1000;
  // emit reuses this one packet and changes only its payload and send time, so every copy keeps
  // the event's start timestamp.
  SentPacket packet;
  packet.kind = SentPacket::Kind::kTelephoneEvent;
  packet.payloadType = config_.eventPayloadType;
  packet.ssrc = config_.ssrc;
  packet.timestamp = config_.firstTimestamp + static_cast<uint32_t>(startSample);
  packet.firstSample = startSample;
  auto emit = [&](int duration, bool end) {
    // The duration goes out as 16 bits, high byte first, so it can be at most 65535 samples;
    // volume must leave the top bit free for the end flag.
    packet.payload = {event, static_cast<uint8_t>((end ? 0x80 : 0) | volume),
                      static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration & 0xFF)};
    packet.sendSample = startSample + duration;
    events_.push_back(packet);
  };
  // The first packet leaves with the first audio packet's worth, the rest every 50 ms.
  emit(std::min(config_.packetSamples, durationSamples), false);
  // The test is strict: at 8 kHz an event of 1000 samples gets updates at 400 and 800, while one
  // of 800 gets only 400 because its end packets report 800.
  for (int duration = update; duration < durationSamples; duration += update) emit(duration, false);
  for (int copy = 0; copy < kEventEndCopies; ++copy) emit(durationSamples, true);
}

std::vector<SentPacket> RtpAudioSender::Send(const std::vector<int16_t>& signal,
                                             const std::vector<bool>& pause) {
  const int per = config_.packetSamples;
  const int blockSamples = config_.rateHz * kBlockMs / 1000;
  const int64_t samples = static_cast<int64_t>(signal.size()) / config_.channels;
  std::vector<SentPacket> packets;
  // A tail shorter than a packet is not sent: 2500 samples make 15 packets of 160 and leave 100.
  for (int64_t first = 0; first + per <= samples; first += per) {
    SentPacket packet;
    packet.ssrc = config_.ssrc;
    packet.channels = config_.channels;
    packet.firstSample = first;
    packet.sendSample = first + per;
    packet.timestamp = config_.firstTimestamp + static_cast<uint32_t>(first);
    const int16_t* audio = signal.data() + first * config_.channels;
    bool inPause = cng_ != nullptr && !pause.empty();
    // Each 10 ms block of the packet must be marked, and blocks past the end of pause count as
    // speech. At 8 kHz the packet starting at sample 320 checks blocks 4 and 5.
    for (int64_t block = first / blockSamples; inPause && block < (first + per) / blockSamples;
         ++block) {
      inPause = block < static_cast<int64_t>(pause.size()) && pause[static_cast<size_t>(block)];
    }
    if (inPause) {
      packet.payload = cng_->Analyse(audio, per);
      if (packet.payload.empty()) continue;
      packet.kind = SentPacket::Kind::kComfortNoise;
      packet.payloadType = config_.cnPayloadType;
    } else {
      packet.payload = encoder_(audio, per * config_.channels);
      packet.payloadType = config_.payloadType;
    }
    packets.push_back(std::move(packet));
  }
  packets.insert(packets.end(), events_.begin(), events_.end());
  // The sort is stable and events were appended last, so audio goes ahead of an event packet with
  // the same send time.
  std::stable_sort(packets.begin(), packets.end(), [](const SentPacket& a, const SentPacket& b) {
    return a.sendSample < b.sendSample;
  });
  uint16_t sequenceNumber = config_.firstSequenceNumber;
  for (SentPacket& packet : packets) packet.sequenceNumber = sequenceNumber++;
  return packets;
}

}  // namespace testbed
