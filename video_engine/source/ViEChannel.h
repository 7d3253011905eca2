#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "video_engine/source/ViEFileRecorder.h"
#include "video_engine/source/ViEFrameProviderBase.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViEReceiver.h"
#include "video_engine/source/ViESender.h"
#include "video_engine/source/ViESyncModule.h"

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;
class EffectFilter;
class Encryption;
class ProcessThread;
class RemoteBitrateEstimator;
class RtpRtcp;
class ThreadWrapper;
class VideoCodingModule;
class ViEDecoderObserver;
class ViERTCPObserver;
class ViERTPObserver;
class VoEVideoSync;
struct VideoCodec;

// One video channel: its RTP/RTCP module (hanging from its encoder's module, which sends the
// media), extra modules for simulcast streams, its UDP socket transport, the receive-side coding
// module with the decoding thread "DecodingThread", the receiver, the sender and the lip-sync
// module. It is the frame provider of its decoded stream.
//
// Operations return 0 or -1 (StartSend 12006 and StopSend 12007 where said) and trace; they set
// no last error. Threads: API threads configure; the socket thread delivers packets; the process
// thread runs the modules; the decoding thread decodes and delivers frames. Locks: the callback
// lock before the RTP lock (only StartSend holds both); on the decode path the coding module's
// lock, the callback lock, then the provider lock.
class ViEChannel : public VCMFrameTypeCallback,
                   public VCMReceiveCallback,
                   public VCMReceiveStatisticsCallback,
                   public VCMPacketRequestCallback,
                   public VCMFrameStorageCallback,
                   public RtcpFeedback,
                   public RtpFeedback,
                   public UdpTransportData,
                   public ViEFrameProviderBase {
 public:
  // `clock` (null: the real-time clock) times the round-trip refresh of the decoding thread.
  // `vcm` (null: a new one) is the receive-side coding module the channel owns; tests hand in
  // one that records what the channel asks of it.
  ViEChannel(int32_t channel_id, int32_t engine_id, uint32_t number_of_cores,
             ProcessThread& module_process_thread, RtcpIntraFrameObserver* intra_frame_observer,
             std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer,
             RemoteBitrateEstimator* remote_bitrate_estimator, RtpRtcp* default_rtp_rtcp,
             Clock* clock = nullptr, std::unique_ptr<VideoCodingModule> vcm = nullptr);
  ~ViEChannel() override;

  int32_t Init();

  // Codecs, sending and stream identity.
  int32_t SetSendCodec(const VideoCodec& video_codec, bool new_stream = true);
  int32_t SetReceiveCodec(const VideoCodec& video_codec);
  int32_t GetReceiveCodec(VideoCodec& video_codec);
  int32_t RegisterCodecObserver(ViEDecoderObserver* observer);
  int32_t EnableKeyFrameRequestCallback(bool enable);
  int32_t ReceiveCodecStatistics(uint32_t& num_key_frames, uint32_t& num_delta_frames);
  uint32_t DiscardedPackets() const;
  int32_t WaitForKeyFrame(bool wait);
  int32_t StartSend();
  int32_t StopSend();
  bool Sending();
  int32_t SetMTU(uint16_t mtu);
  int32_t SetSSRC(uint32_t SSRC, int usage, uint8_t simulcast_idx);
  int32_t SetRemoteSSRCType(int usage, uint32_t SSRC) const;
  int32_t GetLocalSSRC(uint32_t& SSRC);
  int32_t GetRemoteSSRC(uint32_t& SSRC);
  int32_t GetRemoteCSRC(uint32_t CSRCs[kRtpCsrcSize]);
  int32_t SetStartSequenceNumber(uint16_t sequence_number);
  int32_t SetRTCPCName(const char rtcp_cname[]);
  int32_t GetRTCPCName(char rtcp_cname[]);
  int32_t GetRemoteRTCPCName(char rtcp_cname[]);
  int32_t SetKeepAliveStatus(bool enable, int8_t unknown_payload_type,
                             uint16_t delta_transmit_time_ms);
  int32_t GetKeepAliveStatus(bool& enable, int8_t& unknown_payload_type,
                             uint16_t& delta_transmit_time_ms);
  // `direction` 0 incoming, 1 outgoing.
  int32_t StartRTPDump(const char file_nameUTF8[1024], int direction);
  int32_t StopRTPDump(int direction);
  int NumberOfSimulcastModulesForTest();

  // Voice channel, encryption, module access.
  int32_t SetVoiceChannel(int32_t ve_channel_id, VoEVideoSync* ve_sync_interface);
  int32_t VoiceChannel();
  ViESyncModule::ViESyncDelay SyncDelayForTest() const { return vie_sync_.ChannelDelayForTest(); }
  RtpRtcp* rtp_rtcp() { return rtp_rtcp_.get(); }
  RtpRtcp* RtpRtcpModule() { return rtp_rtcp_.get(); }
  int32_t RegisterExternalEncryption(Encryption* encryption);
  int32_t DeRegisterExternalEncryption();

  // Socket transport and network events.
  int32_t SetLocalReceiver(uint16_t rtp_port, uint16_t rtcp_port, const char* ip_address);
  int32_t GetLocalReceiver(uint16_t& rtp_port, uint16_t& rtcp_port, char* ip_address) const;
  int32_t SetSendDestination(const char* ip_address, uint16_t rtp_port, uint16_t rtcp_port,
                             uint16_t source_rtp_port, uint16_t source_rtcp_port);
  int32_t GetSendDestination(char* ip_address, uint16_t& rtp_port, uint16_t& rtcp_port,
                             uint16_t& source_rtp_port, uint16_t& source_rtcp_port) const;
  int32_t GetSourceInfo(uint16_t& rtp_port, uint16_t& rtcp_port, char* ip_address,
                        uint32_t ip_address_length);
  int32_t RegisterSendTransport(Transport* transport);
  int32_t DeregisterSendTransport();
  int32_t EnableIPv6();
  bool IsIPv6Enabled();
  int32_t SetSourceFilter(uint16_t rtp_port, uint16_t rtcp_port, const char* ip_address);
  int32_t GetSourceFilter(uint16_t& rtp_port, uint16_t& rtcp_port, char* ip_address) const;
  int32_t SetToS(int32_t DSCP, bool use_set_sockOpt);
  int32_t GetToS(int32_t& DSCP, bool& use_set_sockOpt) const;
  int32_t GetSendGQoS(bool& enabled, int32_t& service_type, int32_t& overrideDSCP) const;
  int32_t SendUDPPacket(const int8_t* data, uint32_t length, int32_t& transmitted_bytes,
                        bool use_rtcp_socket, uint16_t port, const char* ip);
  int32_t SetPacketTimeoutNotification(bool enable, uint32_t timeout_seconds);
  int32_t RegisterNetworkObserver(ViENetworkObserver* observer);
  bool NetworkObserverRegistered();
  int32_t SetPeriodicDeadOrAliveStatus(bool enable, uint32_t sample_time_seconds);

  // Packet intake, traffic statistics and conference hooks.
  int32_t ReceivedRTPPacket(const void* rtp_packet, int32_t rtp_packet_length);
  int32_t ReceivedRTCPPacket(const void* rtcp_packet, int32_t rtcp_packet_length);
  void setNetworkType(bool isWifi);
  void getNetworkStatistic(int64_t& startTime, int64_t& sendLengthSim, int64_t& recvLengthSim,
                           int64_t& sendLengthWifi, int64_t& recvLengthWifi);
  int setVideoConfCb(VideoConfCallback video_conf_cb);
  int setStunCb(StunCallback stun_cb);
  int setVideoConferenceFlag(const char* selfSipNo, const char* sipNo, const char* conferenceNo,
                             const char* confPasswd, int port, const char* ip);
  int setShieldMosaic(bool flag);
  int RegisterServiceCoreCallBack(ServiceCoreCallback callBack, const char* call_id, int firstout);
  std::string ServiceCoreTextForTest();

  // Receiving, decoding and delivery.
  int32_t StartReceive();
  int32_t StopReceive();
  bool Receiving();
  int32_t RegisterRtpObserver(ViERTPObserver* observer);
  int32_t RegisterRtcpObserver(ViERTCPObserver* observer);
  int32_t RegisterEffectFilter(EffectFilter* effect_filter);
  int32_t EnableColorEnhancement(bool enable);
  ViEFileRecorder& GetIncomingFileRecorder();
  void ReleaseIncomingFileRecorder();
  int32_t RegisterVideoFrameStorageCallBack(VCMFrameStorageCallback* callback);
  // True on the decoding thread of channel `channel_id` of engine `engine_id`: a frame consumer or
  // an observer calling back into the engine. Takes no lock.
  static bool OnDecodingThreadOf(int32_t engine_id, int32_t channel_id);

  // Loss protection, RTCP settings and statistics.
  int32_t SetRTCPMode(RTCPMethod rtcp_mode);
  int32_t GetRTCPMode(RTCPMethod& rtcp_mode);
  int32_t SetNACKStatus(bool enable);
  int32_t SetFECStatus(bool enable, unsigned char payload_typeRED, unsigned char payload_typeFEC);
  int32_t SetHybridNACKFECStatus(bool enable, unsigned char payload_typeRED,
                                 unsigned char payload_typeFEC);
  int32_t SetSignalPacketLossStatus(bool enable, bool only_key_frames);
  int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod method);
  bool EnableRemb(bool enable);
  int32_t EnableTMMBR(bool enable);
  int32_t SendApplicationDefinedRTCPPacket(uint8_t sub_type, uint32_t name, const uint8_t* data,
                                           uint16_t data_length_in_bytes);
  int32_t GetSendRtcpStatistics(uint16_t& fraction_lost, uint32_t& cumulative_lost,
                                uint32_t& extended_max, uint32_t& jitter_samples, int32_t& rtt_ms);
  int32_t GetReceivedRtcpStatistics(uint16_t& fraction_lost, uint32_t& cumulative_lost,
                                    uint32_t& extended_max, uint32_t& jitter_samples,
                                    int32_t& rtt_ms);
  int32_t GetRtpStatistics(uint32_t& bytes_sent, uint32_t& packets_sent, uint32_t& bytes_received,
                           uint32_t& packets_received) const;
  void GetBandwidthUsage(uint32_t& total_bitrate_sent, uint32_t& video_bitrate_sent,
                         uint32_t& fec_bitrate_sent, uint32_t& nackBitrateSent) const;
  int GetEstimatedReceiveBandwidth(uint32_t* estimated_bandwidth) const;

  // VCMFrameTypeCallback
  int32_t RequestKeyFrame() override;
  int32_t SliceLossIndicationRequest(uint64_t picture_id) override;

  // UdpTransportData: the channel's packet intake on the socket thread.
  void IncomingRTPPacket(const int8_t* rtp_packet, int32_t rtp_packet_length, const char* from_ip,
                         uint16_t from_port) override;
  void IncomingRTCPPacket(const int8_t* rtcp_packet, int32_t rtcp_packet_length,
                          const char* from_ip, uint16_t from_port) override;

  // RtcpFeedback
  void OnApplicationDataReceived(int32_t id, uint8_t sub_type, uint32_t name, uint16_t length,
                                 const uint8_t* data) override;

  // RtpFeedback
  int32_t OnInitializeDecoder(int32_t id, int8_t payload_type, const char payload_name[32],
                              int32_t frequency, uint8_t channels, uint32_t rate) override;
  void OnPacketTimeout(int32_t id) override;
  void OnReceivedPacket(int32_t id, RtpRtcpPacketType packet_type) override;
  void OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) override;
  void OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) override;
  void OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) override;

  // VCMReceiveCallback
  int32_t FrameToRender(VideoFrame& video_frame) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t picture_id) override;

  // VCMFrameStorageCallback
  int32_t StoreReceivedFrame(const EncodedVideoData& frame_to_store) override;

  // VCMReceiveStatisticsCallback
  int32_t ReceiveStatistics(uint32_t bit_rate, uint32_t frame_rate) override;

  // VCMPacketRequestCallback
  int32_t ResendPackets(const uint16_t* sequence_numbers, uint16_t length) override;

  // ViEFrameProviderBase
  int FrameCallbackChanged() override { return -1; }

  ViEChannel(const ViEChannel&) = delete;
  ViEChannel& operator=(const ViEChannel&) = delete;

 private:
  static bool ChannelDecodeThreadFunction(void* obj);
  bool ChannelDecodeProcess();
  int32_t StartDecodeThread();
  int32_t StopDecodeThread();
  int32_t ProcessNACKRequest(bool enable);
  // FEC packets resendable exactly while NACK and FEC are both on.
  void UpdateFecRetransmission();
  int32_t ProcessFECRequest(bool enable, unsigned char payload_typeRED,
                            unsigned char payload_typeFEC);
  bool ExternalTransportRegistered(const char* function, const char* text) const;
  // -1, or the conference callback's result when the packet is a conference answer of the send
  // destination.
  bool HandleConferenceAnswer(const int8_t* packet, int32_t length, const char* from_ip,
                              int32_t& result);
  void CountReceived(int32_t length);
  std::unique_ptr<RtpRtcp> CreateSimulcastModule();
  void DestroySimulcastModule(RtpRtcp* module);
  int32_t Id() const;

  std::atomic<bool> is_wifi_{false};
  std::atomic<VideoConfCallback> video_conf_cb_{nullptr};
  std::atomic<StunCallback> stun_cb_{nullptr};
  const int32_t channel_id_;
  const int32_t engine_id_;
  const uint32_t number_of_cores_;
  uint8_t num_socket_threads_ = 1;
  Clock* const clock_;

  std::unique_ptr<CriticalSectionWrapper> callback_cs_;
  std::unique_ptr<CriticalSectionWrapper> rtp_rtcp_cs_;
  RtpRtcp* default_rtp_rtcp_;
  std::unique_ptr<RtpRtcp> rtp_rtcp_;
  std::list<RtpRtcp*> simulcast_rtp_rtcp_;  // Guarded by rtp_rtcp_cs_; owned.
  UdpTransport* socket_transport_;
  VideoCodingModule* vcm_;
  ViEReceiver vie_receiver_;
  ViESender vie_sender_;
  ViESyncModule vie_sync_;
  ProcessThread& module_process_thread_;
  ViEDecoderObserver* codec_observer_ = nullptr;   // Guarded by callback_cs_.
  bool do_key_frame_callbackRequest_ = false;      // Guarded by callback_cs_.
  ViERTPObserver* rtp_observer_ = nullptr;         // Guarded by callback_cs_.
  ViERTCPObserver* rtcp_observer_ = nullptr;       // Guarded by callback_cs_.
  ViENetworkObserver* networkObserver_ = nullptr;  // Guarded by callback_cs_.
  RtcpIntraFrameObserver* intra_frame_observer_;
  std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer_;
  bool rtp_packet_timeout_ = false;          // Guarded by callback_cs_.
  Transport* external_transport_ = nullptr;  // Guarded by callback_cs_.
  bool decoder_reset_ = true;                // Guarded by callback_cs_.
  bool wait_for_key_frame_ = false;
  std::unique_ptr<ThreadWrapper> decode_thread_;
  Encryption* external_encryption_ = nullptr;  // Guarded by callback_cs_.
  EffectFilter* effect_filter_ = nullptr;      // Guarded by callback_cs_.
  bool color_enhancement_ = false;             // Guarded by callback_cs_.
  int64_t vcm_rttreported_ms_;                 // Decoding thread only.
  ViEFileRecorder file_recorder_;
  uint16_t mtu_ = 0;  // Guarded by rtp_rtcp_cs_.
  ServiceCoreCallback service_core_callback_ = nullptr;
  char service_core_text_[12] = {};
  int32_t service_core_value_ = 0;
  std::atomic<bool> shield_mosaic_{false};
  std::unique_ptr<CriticalSectionWrapper> statistics_cs_;
  int64_t start_time_ = 0;           // Guarded by statistics_cs_.
  int64_t recv_bytes_cellular_ = 0;  // Guarded by statistics_cs_.
  int64_t recv_bytes_wifi_ = 0;      // Guarded by statistics_cs_.
  std::atomic<bool> video_conference_flag_{false};
  std::string self_sip_no_;          // Guarded by callback_cs_.
  std::string sip_no_;               // Guarded by callback_cs_.
  std::string conference_no_;        // Guarded by callback_cs_.
  std::string conf_passwd_;          // Guarded by callback_cs_.
  int32_t conference_port_ = 0;      // Guarded by callback_cs_.
  std::string conference_ip_;        // Guarded by callback_cs_.
  std::string send_destination_ip_;  // Guarded by callback_cs_.
};

}  // namespace tessaromedia
