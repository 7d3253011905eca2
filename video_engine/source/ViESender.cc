/*
 * Sends a channel's RTP and RTCP packets through one shared path, Send, which differs by kind only
 * in the cipher and transport method it calls and in the trace text. The cipher, its buffer, the
 * transport and the dump are all used under the send lock, so registering or removing one waits
 * for a packet in progress. Byte counters sit under a second lock, which lets GetSendStatistic
 * read them without waiting for a slow transport.
 */
#include "video_engine/source/ViESender.h"

#include <ctime>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {

namespace {
// Bytes of IP, UDP and link headers counted with every packet.
constexpr int64_t kViEPacketOverheadBytes = 42;
}  // namespace

ViESender::ViESender(int32_t channel_id)
    : channel_id_(channel_id),
      critsect_(CriticalSectionWrapper::CreateCriticalSection()),
      rtp_dump_(channel_id, "StartSRTPDump: Failed to create RTP dump"),
      statistics_cs_(CriticalSectionWrapper::CreateCriticalSection()) {}

ViESender::~ViESender() = default;

// The buffer exists exactly as long as a cipher is registered, so Send needs to test only the
// cipher. A second cipher is refused until the first is deregistered.
int ViESender::RegisterExternalEncryption(Encryption* encryption) {
  CriticalSectionScoped lock(critsect_.get());
  if (external_encryption_ != nullptr) return -1;
  encryption_buffer_ = std::make_unique<uint8_t[]>(kViEMaxMtu);
  external_encryption_ = encryption;
  return 0;
}

int ViESender::DeregisterExternalEncryption() {
  CriticalSectionScoped lock(critsect_.get());
  if (external_encryption_ == nullptr) return -1;
  encryption_buffer_.reset();
  external_encryption_ = nullptr;
  return 0;
}

int ViESender::RegisterSendTransport(Transport* transport) {
  CriticalSectionScoped lock(critsect_.get());
  if (transport_ != nullptr) return -1;
  transport_ = transport;
  return 0;
}

// Send holds the same lock while it calls the transport, so once this returns no send is still
// using the old one.
int ViESender::DeregisterSendTransport() {
  CriticalSectionScoped lock(critsect_.get());
  if (transport_ == nullptr) return -1;
  transport_ = nullptr;
  return 0;
}

int ViESender::StartRTPDump(const char file_nameUTF8[1024]) {
  CriticalSectionScoped lock(critsect_.get());
  return rtp_dump_.Start(file_nameUTF8);
}

int ViESender::StopRTPDump() {
  CriticalSectionScoped lock(critsect_.get());
  return rtp_dump_.Stop();
}

void ViESender::GetSendStatistic(int64_t& start_time, int64_t& sent_bytes_cellular,
                                 int64_t& sent_bytes_wifi) {
  // One hold covers all three reads, so the start time and both counters belong to the same
  // moment.
  CriticalSectionScoped lock(statistics_cs_.get());
  start_time = start_send_time_;
  sent_bytes_cellular = sent_bytes_cellular_;
  sent_bytes_wifi = sent_bytes_wifi_;
}

int32_t ViESender::SendPacket(int32_t /*vie_id*/, const void* data, int32_t len) {
  return Send(PacketKind::kRtp, data, len);
}

int32_t ViESender::SendRTCPPacket(int32_t /*vie_id*/, const void* data, int32_t len) {
  return Send(PacketKind::kRtcp, data, len);
}

int32_t ViESender::Send(PacketKind kind, const void* data, int32_t len) {
  CriticalSectionScoped lock(critsect_.get());
  // Without a transport the packet is neither dumped, encrypted nor counted.
  if (transport_ == nullptr) return -1;
  const uint8_t* packet = static_cast<const uint8_t*>(data);
  int32_t length = len;
  // The dump comes before the cipher, so the file holds the packet as the RTP/RTCP module made it.
  rtp_dump_.Dump(packet, length);
  if (external_encryption_ != nullptr) {
    int encrypted_length = 0;
    if (kind == PacketKind::kRtp) {
      external_encryption_->encrypt(channel_id_, packet, encryption_buffer_.get(), length,
                                    &encrypted_length);
    } else {
      external_encryption_->encrypt_rtcp(channel_id_, packet, encryption_buffer_.get(), length,
                                         &encrypted_length);
    }
    // A cipher reporting more than its buffer holds would have the transport read past it.
    if (encrypted_length > kViEMaxMtu) {
      Trace::Add(kLevelCritical, kModuleVideo, channel_id_,
                 "ViESender: encryption reported %d bytes, the buffer holds %d", encrypted_length,
                 kViEMaxMtu);
      return -1;
    }
    // From here on the encrypted bytes and their length stand for the packet, also in the
    // comparison with the transport's result and in the counters.
    packet = encryption_buffer_.get();
    length = encrypted_length;
  }
  const int32_t bytes_sent = kind == PacketKind::kRtp
                                 ? transport_->SendPacket(channel_id_, packet, length)
                                 : transport_->SendRTCPPacket(channel_id_, packet, length);
  // A short or failed send is only traced; the transport's own result still goes back to the
  // caller.
  if (bytes_sent != length) {
    Trace::Add(kLevelWarning, kModuleVideo, channel_id_,
               kind == PacketKind::kRtp
                   ? "ViESender::SendPacket - Transport failed to send RTP packet"
                   : "ViESender::SendRTCPPacket - Transport failed to send RTCP packet");
  }
  // This takes the statistics lock inside the send lock, so code holding the statistics lock must
  // not go on to take the send lock.
  CountSent(bytes_sent);
  return bytes_sent;
}

void ViESender::CountSent(int32_t bytes_sent) {
  // A failed send put nothing on the wire.
  if (bytes_sent <= 0) return;
  CriticalSectionScoped lock(statistics_cs_.get());
  // Zero means nothing has been sent yet, so the time is set by the first successful send and then
  // kept.
  if (start_send_time_ == 0) start_send_time_ = static_cast<int64_t>(time(nullptr));
  // A packet of 1000 sent bytes counts as 1042. The overhead constant is 64 bits wide, so the sum
  // is too.
  const int64_t counted = bytes_sent + kViEPacketOverheadBytes;
  if (is_wifi_) {
    sent_bytes_wifi_ += counted;
  } else {
    sent_bytes_cellular_ += counted;
  }
}

}  // namespace tessaromedia
