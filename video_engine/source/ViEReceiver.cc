/*
 * Carries each incoming packet through one path, InsertPacket, whichever of the four entry points
 * it came in by. Under the receive lock the packet is decrypted if a cipher is registered, written
 * to the dump and, for RTCP, given to the simulcast modules. The main module gets it last, after
 * the lock is released. Payloads that a module unpacks return through OnReceivedPayloadData and go
 * on to the coding module. Registering a cipher, starting a dump and replacing the simulcast list
 * take the same lock, so none of them can change halfway through those steps.
 */
#include "video_engine/source/ViEReceiver.h"

#include <cstring>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {

ViEReceiver::ViEReceiver(int32_t channel_id, VideoCodingModule& module_vcm)
    : receive_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      channel_id_(channel_id),
      vcm_(module_vcm),
      rtp_dump_(channel_id, "StartRTPDump: Failed to create RTP dump") {}

ViEReceiver::~ViEReceiver() = default;

// Needs no lock because the pointer is atomic; InsertPacket loads it once per packet. The module
// is not owned here.
void ViEReceiver::SetRtpRtcpModule(RtpRtcp* module) { rtp_rtcp_ = module; }

// Copies the list but not the modules, which must stay alive for as long as they are listed.
void ViEReceiver::RegisterSimulcastRtpRtcpModules(const std::list<RtpRtcp*>& rtp_modules) {
  CriticalSectionScoped lock(receive_cs_.get());
  rtp_rtcp_simulcast_ = rtp_modules;
}

int ViEReceiver::RegisterExternalDecryption(Encryption* decryption) {
  CriticalSectionScoped lock(receive_cs_.get());
  // One cipher at a time: a second registration fails, even of the same object, until the first is
  // removed.
  if (external_decryption_ != nullptr) return -1;
  decryption_buffer_ = std::make_unique<uint8_t[]>(kViEMaxMtu);
  external_decryption_ = decryption;
  return 0;
}

int ViEReceiver::DeregisterExternalDecryption() {
  // InsertPacket calls the cipher under this lock, so once this method returns no packet is still
  // inside it and the caller may destroy it.
  CriticalSectionScoped lock(receive_cs_.get());
  if (external_decryption_ == nullptr) return -1;
  decryption_buffer_.reset();
  external_decryption_ = nullptr;
  return 0;
}

int ViEReceiver::StartRTPDump(const char file_nameUTF8[1024]) {
  CriticalSectionScoped lock(receive_cs_.get());
  return rtp_dump_.Start(file_nameUTF8);
}

int ViEReceiver::StopRTPDump() {
  CriticalSectionScoped lock(receive_cs_.get());
  return rtp_dump_.Stop();
}

int ViEReceiver::ReceivedRTPPacket(const void* rtp_packet, int rtp_packet_length) {
  // The receiving test is made here and not in InsertPacket, so it holds for packets handed in by
  // this call and its RTCP twin, but not for the transport callbacks.
  if (!receiving_) return -1;
  return InsertPacket(PacketKind::kRtp, static_cast<const int8_t*>(rtp_packet), rtp_packet_length);
}

int ViEReceiver::ReceivedRTCPPacket(const void* rtcp_packet, int rtcp_packet_length) {
  if (!receiving_) return -1;
  return InsertPacket(PacketKind::kRtcp, static_cast<const int8_t*>(rtcp_packet),
                      rtcp_packet_length);
}

void ViEReceiver::IncomingRTPPacket(const int8_t* rtp_packet, int32_t rtp_packet_length,
                                    const char* /*from_ip*/, uint16_t /*from_port*/) {
  // The callback returns void, so a failed insertion is dropped here.
  InsertPacket(PacketKind::kRtp, rtp_packet, rtp_packet_length);
}

void ViEReceiver::IncomingRTCPPacket(const int8_t* rtcp_packet, int32_t rtcp_packet_length,
                                     const char* /*from_ip*/, uint16_t /*from_port*/) {
  InsertPacket(PacketKind::kRtcp, rtcp_packet, rtcp_packet_length);
}

int32_t ViEReceiver::OnReceivedPayloadData(const uint8_t* payload_data, uint16_t payload_size,
                                           const ParsedRtpHeader* rtp_header) {
  // Without a header there is nothing to pass on, and this counts as success. Otherwise any
  // nonzero result of the coding module becomes -1.
  if (rtp_header == nullptr) return 0;
  return vcm_.IncomingPacket(payload_data, payload_size, *rtp_header) != 0 ? -1 : 0;
}

int ViEReceiver::InsertPacket(PacketKind kind, const int8_t* packet, int packet_length) {
  // The decrypted bytes leave the cipher buffer before the lock is released: a cipher removed
  // meanwhile takes its buffer with it.
  uint8_t decrypted[kViEMaxMtu];
  const uint8_t* received = reinterpret_cast<const uint8_t*>(packet);
  int received_length = packet_length;
  {
    CriticalSectionScoped lock(receive_cs_.get());
    if (external_decryption_ != nullptr) {
      // The cipher writes into a buffer of kViEMaxMtu bytes, so a longer packet never reaches it.
      if (packet_length > kViEMaxMtu) {
        Trace::Add(kLevelError, kModuleVideo, channel_id_,
                   "InsertPacket: %d bytes do not fit the %d-byte decryption buffer", packet_length,
                   kViEMaxMtu);
        return -1;
      }
      // Starts at 0, so a cipher that reports no length is treated as a failed decryption.
      int decrypted_length = 0;
      if (kind == PacketKind::kRtp) {
        external_decryption_->decrypt(channel_id_, received, decryption_buffer_.get(),
                                      packet_length, &decrypted_length);
      } else {
        external_decryption_->decrypt_rtcp(channel_id_, received, decryption_buffer_.get(),
                                           packet_length, &decrypted_length);
      }
      if (decrypted_length <= 0) {
        Trace::Add(kLevelError, kModuleVideo, channel_id_, "RTP decryption failed");
        return -1;
      }
      // The cipher has already written by now, so this test cannot undo an overrun; it keeps the
      // copy below within the 1500 bytes of both buffers. A length of 1500 passes, 1501 does not.
      if (decrypted_length > kViEMaxMtu) {
        Trace::Add(kLevelCritical, kModuleVideo, channel_id_,
                   kind == PacketKind::kRtp
                       ? "InsertRTPPacket: %d bytes is allocated as RTP decrytption output, "
                         "external decryption used %d bytes. => memory is  now corrupted"
                       : "InsertRTCPPacket: %d bytes is allocated as RTP  decrytption output, "
                         "external decryption used %d bytes.  => memory is now corrupted",
                   kViEMaxMtu, decrypted_length);
        return -1;
      }
      memcpy(decrypted, decryption_buffer_.get(), static_cast<size_t>(decrypted_length));
      received = decrypted;
      received_length = decrypted_length;
    }
    // The dump comes after decryption, so the file holds plain packets, and a packet that failed
    // to decrypt is not in it.
    rtp_dump_.Dump(received, received_length);
    if (kind == PacketKind::kRtcp) {
      // Runs under the lock so that the list cannot be replaced during the loop. The modules'
      // results are ignored; the main module's result alone decides the return value.
      for (RtpRtcp* module : rtp_rtcp_simulcast_) {
        module->IncomingPacket(received, static_cast<uint16_t>(received_length));
      }
    }
  }
  // One load serves both the null test and the call, so a concurrent SetRtpRtcpModule cannot slip
  // a null in between. With no main module the result is -1, though the dump and simulcast modules
  // have already had the packet.
  RtpRtcp* const main_module = rtp_rtcp_;
  if (main_module == nullptr) return -1;
  return main_module->IncomingPacket(received, static_cast<uint16_t>(received_length));
}

}  // namespace tessaromedia
