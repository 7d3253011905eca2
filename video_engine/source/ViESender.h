#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/interface/Transport.h"
#include "video_engine/source/ViERtpDumpFile.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class Encryption;

// The last step of a video channel's outgoing path: the RTP/RTCP module's Transport. Each packet
// is dumped (before encryption) when a dump runs, encrypted when a cipher is registered, handed
// to the registered transport and counted (its length plus 42 bytes) as Wi-Fi or other traffic.
//
// SendPacket and SendRTCPPacket come from the encoding, process and RTCP threads; the send lock
// serialises them and is held while the transport runs. Lock order: send lock, statistics lock.
class ViESender : public Transport {
 public:
  static constexpr int kViEMaxMtu = 1500;

  explicit ViESender(int32_t channel_id);
  ~ViESender() override;

  int RegisterExternalEncryption(Encryption* encryption);
  int DeregisterExternalEncryption();
  int RegisterSendTransport(Transport* transport);
  int DeregisterSendTransport();
  int StartRTPDump(const char file_nameUTF8[1024]);
  int StopRTPDump();
  void GetSendStatistic(int64_t& start_time, int64_t& sent_bytes_cellular,
                        int64_t& sent_bytes_wifi);
  void SetNetworkType(bool is_wifi) { is_wifi_ = is_wifi; }

  // Transport. -1 without a transport, or when the cipher reports more than kViEMaxMtu bytes.
  int32_t SendPacket(int32_t vie_id, const void* data, int32_t len) override;
  int32_t SendRTCPPacket(int32_t vie_id, const void* data, int32_t len) override;

  ViESender(const ViESender&) = delete;
  ViESender& operator=(const ViESender&) = delete;

 private:
  enum class PacketKind { kRtp, kRtcp };
  int32_t Send(PacketKind kind, const void* data, int32_t len);
  void CountSent(int32_t bytes_sent);

  const int32_t channel_id_;
  std::unique_ptr<CriticalSectionWrapper> critsect_;
  Encryption* external_encryption_ = nullptr;     // Guarded by critsect_.
  std::unique_ptr<uint8_t[]> encryption_buffer_;  // Guarded by critsect_.
  Transport* transport_ = nullptr;                // Guarded by critsect_.
  ViERtpDumpFile rtp_dump_;                       // Guarded by critsect_.
  std::unique_ptr<CriticalSectionWrapper> statistics_cs_;
  int64_t start_send_time_ = 0;      // Guarded by statistics_cs_.
  int64_t sent_bytes_cellular_ = 0;  // Guarded by statistics_cs_.
  int64_t sent_bytes_wifi_ = 0;      // Guarded by statistics_cs_.
  std::atomic<bool> is_wifi_{false};
};

}  // namespace tessaromedia
