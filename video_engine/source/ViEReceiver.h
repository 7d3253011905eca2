#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "video_engine/source/ViERtpDumpFile.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class Encryption;
class RtpRtcp;
class VideoCodingModule;

// The first step of a video channel's incoming path after the socket: refuses packets while not
// receiving, decrypts them when a cipher is registered, dumps them, and feeds them into the
// channel's RTP/RTCP module (RTCP also into the simulcast modules). The module's payloads come
// back through OnReceivedPayloadData and go into the coding module.
//
// Packets arrive on the socket thread (or an application's); the receive lock covers the cipher,
// the dump and the simulcast list, and is released before the main module runs.
class ViEReceiver : public UdpTransportData, public RtpData {
 public:
  static constexpr int kViEMaxMtu = 1500;

  ViEReceiver(int32_t channel_id, VideoCodingModule& module_vcm);
  ~ViEReceiver() override;

  void SetRtpRtcpModule(RtpRtcp* module);
  void RegisterSimulcastRtpRtcpModules(const std::list<RtpRtcp*>& rtp_modules);
  int RegisterExternalDecryption(Encryption* decryption);
  int DeregisterExternalDecryption();
  void StartReceive() { receiving_ = true; }
  void StopReceive() { receiving_ = false; }
  int StartRTPDump(const char file_nameUTF8[1024]);
  int StopRTPDump();

  // -1 while not receiving.
  int ReceivedRTPPacket(const void* rtp_packet, int rtp_packet_length);
  int ReceivedRTCPPacket(const void* rtcp_packet, int rtcp_packet_length);

  // UdpTransportData: no receiving test.
  void IncomingRTPPacket(const int8_t* rtp_packet, int32_t rtp_packet_length, const char* from_ip,
                         uint16_t from_port) override;
  void IncomingRTCPPacket(const int8_t* rtcp_packet, int32_t rtcp_packet_length,
                          const char* from_ip, uint16_t from_port) override;

  // RtpData
  int32_t OnReceivedPayloadData(const uint8_t* payload_data, uint16_t payload_size,
                                const ParsedRtpHeader* rtp_header) override;

  ViEReceiver(const ViEReceiver&) = delete;
  ViEReceiver& operator=(const ViEReceiver&) = delete;

 private:
  enum class PacketKind { kRtp, kRtcp };
  int InsertPacket(PacketKind kind, const int8_t* packet, int packet_length);

  std::unique_ptr<CriticalSectionWrapper> receive_cs_;
  const int32_t channel_id_;
  std::atomic<RtpRtcp*> rtp_rtcp_{nullptr};
  std::list<RtpRtcp*> rtp_rtcp_simulcast_;  // Guarded by receive_cs_.
  VideoCodingModule& vcm_;
  Encryption* external_decryption_ = nullptr;     // Guarded by receive_cs_.
  std::unique_ptr<uint8_t[]> decryption_buffer_;  // Guarded by receive_cs_.
  ViERtpDumpFile rtp_dump_;                       // Guarded by receive_cs_.
  std::atomic<bool> receiving_{false};
};

}  // namespace tessaromedia
