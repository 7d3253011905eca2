#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "module/audio_coding/main/source/ACMPacketRequestCallback.h"
#include "module/audio_coding/main/source/ACMVADCallback.h"
#include "module/audio_coding/main/source/AudioPacketizationCallback.h"
#include "module/audio_conference_mixer/source/MixerParticipant.h"
#include "module/interface/AudioFrame.h"
#include "module/interface/CodecInst.h"
#include "module/interface/Transport.h"
#include "module/media_file/source/FileCallback.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "system_wrappers/interface/ScopedPtr.h"
#include "voice_engine/main/source/AudioLevel.h"
#include "voice_engine/main/source/DtmfInband.h"
#include "voice_engine/main/source/DtmfInbandQueue.h"
#include "voice_engine/main/source/SrtpModule.h"
#include "voice_engine/main/source/VoEIds.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class AudioCodingModule;
class AudioDeviceModule;
class AudioProcessing;
class CriticalSectionWrapper;
class FilePlayer;
class FileRecorder;
class InStream;
class OutStream;
class ProcessThread;
class RtpDump;
class RtpRtcp;

struct CallStatistics;
struct StatValues;
struct NetworkStatistics;

namespace voe {

class OutputMixer;
class Statistics;
struct FilePlaySource;
class TransmitMixer;

// One RTP audio session of the voice engine: its own RTP/RTCP module, audio coding module (codecs
// and jitter buffer), UDP transport with one socket thread, two RTP dumps, a playout level meter,
// an in-band DTMF queue and generator and a far-end audio processing module. It is a participant
// of the engine's output mixer (playout) and is fed by the transmit mixer (capture).
//
// Threads: control operations come from API threads holding the engine's API lock and a registry
// hold on the channel. The send path runs on the capture thread, the receive path on the socket
// thread, playout on the playout thread, RTCP, time-outs and resend requests on the engine's
// process thread. Flags that one thread writes and others read are atomics; `_callbackCritSect`
// guards the observers and processors while they are called, `_fileCritSect` the file objects,
// `_trafficCritSect` the traffic counters. The engine's callback lock (the base interface's)
// guards calls of the engine observer and of the media time-out callback.
class Channel : public RtpData,
                public RtpFeedback,
                public RtcpFeedback,
                public UdpTransportData,
                public FileCallback,
                public Transport,
                public RtpAudioFeedback,
                public AudioPacketizationCallback,
                public ACMVADCallback,
                public MixerParticipant,
                public ACMPacketRequestCallback {
 public:
  // The room of the payload transforms: a 733-byte buffer that also holds the 12-byte header.
  static constexpr int kProcessingBufferSize = 733;
  static constexpr int kProcessedPayloadRoom = kProcessingBufferSize - 12;
  // Sent packets kept for the peer's NACK requests while NACK is on, and the size left when off.
  static constexpr uint16_t kNackStoredPackets = 1000;
  static constexpr uint16_t kDefaultStoredPackets = 200;

  // Constructs a channel into `channel`; 0.
  static int32_t CreateChannel(Channel*& channel, int32_t channelId, uint32_t instanceId);

  Channel(int32_t channelId, uint32_t instanceId);
  ~Channel() override;

  // Construction and control (all 0 or -1).
  int32_t SetEngineInformation(Statistics& engineStatistics, OutputMixer& outputMixer,
                               TransmitMixer& transmitMixer, ProcessThread& moduleProcessThread,
                               AudioDeviceModule& audioDeviceModule,
                               VoiceEngineObserver* voiceEngineObserver,
                               CriticalSectionWrapper* callbackCritSect);
  int32_t Init();
  int32_t StartReceiving();
  int32_t StopReceiving();
  int32_t StartPlayout();
  int32_t StopPlayout();
  int32_t StartSend();
  int32_t StopSend();
  int32_t SetLocalReceiver(uint16_t rtpPort, uint16_t rtcpPort, const char* ipAddr,
                           const char* multicastIpAddr);
  int32_t GetLocalReceiver(uint16_t& port, uint16_t& RTCPport, char ipAddr[64]);
  int32_t SetSendDestination(uint16_t rtpPort, const char* ipAddr, int32_t sourcePort,
                             uint16_t rtcpPort);
  int32_t GetSendDestination(uint16_t& port, char ipAddr[64], uint16_t& sourcePort,
                             uint16_t& RTCPport);
  int32_t SetSendCodec(const CodecInst& codec);
  int32_t GetSendCodec(CodecInst& codec);
  int32_t GetRecCodec(CodecInst& codec);
  int32_t RegisterReceiveCodecsToRTPModule();
  // NACK over RTCP for the received stream and a store of sent packets for the peer's requests.
  int32_t SetNACKStatus(bool enable);

  // Codec operations (ChannelCodec.cc).
  int32_t SetVADStatus(bool enableVAD, int32_t mode, bool disableDTX);
  int32_t GetVADStatus(bool& enabledVAD, int32_t& mode, bool& disabledDTX);
  // pltype -1 removes the codec from both receive tables. Refused while playing or receiving.
  // Telephone events become DTMF digits on the type registered for them (106 from Init).
  int32_t SetRecPayloadType(const CodecInst& codec);
  int32_t GetRecPayloadType(CodecInst& codec);
  int32_t SetSendCNPayloadType(int type, int frequency);

  // RTP/RTCP operations (ChannelRtpRtcp.cc).
  int32_t RegisterRTPObserver(RTPObserver& observer);
  int32_t DeRegisterRTPObserver();
  int32_t RegisterRTCPObserver(RTCPObserver& observer);
  int32_t DeRegisterRTCPObserver();
  int32_t SetLocalSSRC(uint32_t ssrc);
  int32_t GetLocalSSRC(uint32_t& ssrc);
  int32_t GetRemoteSSRC(uint32_t& ssrc);
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID);
  int32_t GetRTPAudioLevelIndicationStatus(bool& enabled, uint8_t& ID);
  // The CSRCs of the received stream; their number.
  int32_t GetRemoteCSRCs(unsigned int arrCSRC[15]);
  int32_t SetRTCPStatus(bool enable);
  int32_t GetRTCPStatus(bool& enabled);
  int32_t SetRTCP_CNAME(const char* cName);
  int32_t GetRTCP_CNAME(char cName[256]);
  int32_t GetRemoteRTCP_CNAME(char cName[256]);
  int32_t GetRemoteRTCPData(unsigned int& NTPHigh, unsigned int& NTPLow, unsigned int& timestamp,
                            unsigned int& playoutTimestamp, unsigned int* jitter,
                            unsigned short* fractionLost);
  int32_t GetRTPStatistics(unsigned int& averageJitterMs, unsigned int& maxJitterMs,
                           unsigned int& discardedPackets);
  int32_t GetRTPStatistics(CallStatistics& stats);
  int32_t SendApplicationDefinedRTCPPacket(uint8_t subType, uint32_t name, const char* data,
                                           uint16_t dataLengthInBytes);
  int32_t SetRTPKeepaliveStatus(bool enable, uint8_t unknownPayloadType,
                                int deltaTransmitTimeSeconds);
  int32_t GetRTPKeepaliveStatus(bool& enabled, uint8_t& unknownPayloadType,
                                int& deltaTransmitTimeSeconds);
  int32_t StartRTPDump(const char* fileNameUTF8, int direction);
  int32_t StopRTPDump(int direction);
  // 1 while the dump of that direction runs, else 0.
  int32_t RTPDumpIsActive(int direction);
  // Sends one packet from the caller's thread; only that packet takes the payload type and
  // marker given.
  int32_t InsertExtraRTPPacket(uint8_t payloadType, bool markerBit, const char* payloadData,
                               uint16_t payloadSize);

  // Network operations (ChannelNetwork.cc).
  int32_t RegisterExternalTransport(Transport& transport);
  int32_t DeRegisterExternalTransport();
  // Feeds a packet of the external transport into the receive path as from "127.0.0.1".
  int32_t ReceivedRTPPacket(const void* data, uint32_t length);
  int32_t ReceivedRTCPPacket(const void* data, uint32_t length);
  int32_t GetSourceInfo(int& rtpPort, int& rtcpPort, char ipAddr[64]);
  int32_t EnableIPv6();
  bool IPv6IsEnabled() const;
  int32_t SetSourceFilter(int rtpPort, int rtcpPort, const char* ipAddr);
  int32_t GetSourceFilter(int& rtpPort, int& rtcpPort, char ipAddr[64]);
  int32_t SetSendTOS(int DSCP, bool useSetSockopt);
  int32_t GetSendTOS(int& DSCP, int& priority, bool& useSetSockopt);
  int32_t SetPacketTimeoutNotification(bool enable, int timeoutSeconds);
  int32_t GetPacketTimeoutNotification(bool& enabled, int& timeoutSeconds);
  int32_t RegisterDeadOrAliveObserver(DeadOrAliveObserver& observer);
  int32_t DeRegisterDeadOrAliveObserver();
  int32_t SetPeriodicDeadOrAliveStatus(bool enable, int sampleTimeSeconds);
  int32_t GetPeriodicDeadOrAliveStatus(bool& enabled, int& sampleTimeSeconds);
  // One datagram past the RTP/RTCP module; the bytes sent.
  int32_t SendUDPPacket(const void* data, uint32_t length, int& transmittedBytes, bool useRTCP);

  // Volume operations (ChannelVolume.cc).
  int32_t SetMute(bool enable);
  bool GetMute() const { return _mute; }
  int32_t GetSpeechOutputLevel(uint32_t& level) const;
  int32_t GetSpeechOutputLevelFullRange(uint32_t& level) const;
  int32_t SetOutputVolumePan(float left, float right);
  int32_t GetOutputVolumePan(float& left, float& right) const;
  int32_t SetChannelOutputVolumeScaling(float scaling);
  int32_t GetChannelOutputVolumeScaling(float& scaling) const;

  // The coding module's jitter-buffer figures (ChannelVolume.cc).
  int32_t GetNetworkStatistics(NetworkStatistics& stats);

  // Video-sync and call-report operations (ChannelSync.cc).
  int32_t SetMinimumPlayoutDelay(int delayMs);
  int32_t GetDelayEstimate(int& delayMs) const;
  int32_t SetInitTimestamp(uint32_t timestamp);
  int32_t SetInitSequenceNumber(int16_t sequenceNumber);
  RtpRtcp* RtpRtcpModule() const { return _rtpRtcpModule.get(); }
  int32_t ResetRTCPStatistics();
  // -1 each without RTCP round trips; always 0.
  int32_t GetRoundTripTimeSummary(StatValues& delaysMs) const;
  void ResetDeadOrAliveCounters();

  bool Sending() const { return _sending; }
  bool Playing() const { return _playing; }
  bool Receiving() const { return _receiving; }
  bool InputIsOnHold() const { return _inputIsOnHold; }
  bool ExternalTransport() const { return _externalTransport; }
  bool SendSocketsInitialized() const;
  UdpTransport* GetSocketTransportModule() const { return _socketTransport; }
  int32_t ChannelId() const { return _channelId; }

  // Settings.
  int32_t SetJitterEQPlayoutMode(int32_t mode);
  int32_t GetJitterEQPlayoutMode(int32_t& mode);
  int32_t SetJitterEQBGNMode(int32_t mode);
  int32_t GetJitterEQBGNMode(int32_t& mode);
  int32_t SetOnHoldStatus(bool enable, int32_t mode);
  int32_t GetOnHoldStatus(bool& enabled, int32_t& mode);
  int32_t RegisterVoiceEngineObserver(VoiceEngineObserver& observer);
  int32_t DeRegisterVoiceEngineObserver();
  int32_t RegisterExternalMediaProcessing(ProcessingTypes type, ExternalMediaProcess& processObject);
  int32_t DeRegisterExternalMediaProcessing(ProcessingTypes type);
  int32_t setProcessData(bool flag, bool dataFlag);
  int32_t pause(bool mute);
  int32_t SetPayloadProcessor(PayloadProcessor* processor, const char* key, int32_t value);
  int32_t SetNetworkType(bool isWifi);
  int32_t SetDtmfCb(DtmfCallback callback);
  int32_t SetMediaTimeoutCb(MediaTimeoutCallback callback);
  int32_t SetStunCb(StunCallback callback);
  int32_t SetReceivePayloadCb(ReceivePayloadCallback callback);
  int32_t getNetworkStatistic(int64_t& startTime, int64_t& mobileSent, int64_t& mobileReceived,
                              int64_t& wifiSent, int64_t& wifiReceived);
  int32_t GetDeadOrAliveCounters(int32_t& countDead, int32_t& countAlive) const;

  // Far-end processing of the playout and voice activity (ChannelProcessing.cc).
  int32_t SetRxNsStatus(bool enable, NsMode mode);
  int32_t GetRxNsStatus(bool& enabled, NsMode& mode);
  int32_t SetRxAgcStatus(bool enable, AgcMode mode);
  int32_t GetRxAgcStatus(bool& enabled, AgcMode& mode);
  int32_t SetRxAgcConfig(AgcConfig config);
  int32_t GetRxAgcConfig(AgcConfig& config);
  int32_t RegisterRxVadObserver(RxVadObserver& observer);
  int32_t DeRegisterRxVadObserver();
  int32_t VoiceActivityIndicator(int& activity);
  bool RxApmIsEnabledForTest() const { return _rxApmIsEnabled; }
  AudioProcessing* RxAudioProcessingForTest() const { return _rxAudioProcessingModulePtr; }

  // Files (ChannelFile.cc): a file or stream played into the playout or as the microphone, and
  // the recording of the playout. Results 0 or -1 (1 or 0 for the two queries).
  int StartPlayingFileLocally(const char* fileName, bool loop, int format, int startPosition,
                              float volumeScaling, int stopPosition, const CodecInst* codecInst);
  int StartPlayingFileLocally(InStream* stream, int format, int startPosition, float volumeScaling,
                              int stopPosition, const CodecInst* codecInst);
  int StopPlayingFileLocally();
  int IsPlayingFileLocally() const;
  int ScaleLocalFilePlayout(float scale);
  int GetLocalPlayoutPosition(int& positionMs);
  int StartPlayingFileAsMicrophone(const char* fileName, bool loop, int format, int startPosition,
                                   float volumeScaling, int stopPosition,
                                   const CodecInst* codecInst);
  int StartPlayingFileAsMicrophone(InStream* stream, int format, int startPosition,
                                   float volumeScaling, int stopPosition,
                                   const CodecInst* codecInst);
  int StopPlayingFileAsMicrophone();
  int IsPlayingFileAsMicrophone() const;
  int ScaleFileAsMicrophonePlayout(float scale);
  void SetMixWithMicrophone(bool mix);
  int StartRecordingPlayout(const char* fileName, const CodecInst* codecInst);
  int StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst);
  int StopRecordingPlayout();

  // Telephone events (ChannelDtmf.cc).
  int32_t SendTelephoneEventOutband(uint8_t eventCode, uint16_t lengthMs, uint8_t attenuationDb,
                                    bool playDtmfEvent);
  int32_t SendTelephoneEventInband(uint8_t eventCode, uint16_t lengthMs, uint8_t attenuationDb,
                                   bool playDtmfEvent);
  int32_t SetDtmfPlayoutStatus(bool enable);
  bool DtmfPlayoutStatus() const;
  int32_t SetSendTelephoneEventPayloadType(unsigned char type);
  // No events go out of band until a type is set again.
  int32_t DeRegisterSendTelephoneEventPayloadType();
  // -1 while no type is set.
  int32_t GetSendTelephoneEventPayloadType(unsigned char& type);

  // Packet protection (ChannelEncryption.cc). Each direction has its own protection object:
  // the SRTP object's or an external one.
  int32_t EnableSRTPSend(int cipherType, int cipherKeyLength, int authType, int authKeyLength,
                         int authTagLength, int level, const char* key, bool useForRTCP);
  int32_t DisableSRTPSend();
  int32_t EnableSRTPReceive(int cipherType, int cipherKeyLength, int authType, int authKeyLength,
                            int authTagLength, int level, const char* key, bool useForRTCP);
  int32_t DisableSRTPReceive();
  int32_t RegisterExternalEncryption(Encryption& encryption);
  int32_t DeRegisterExternalEncryption();
  int32_t VrlSrtpInit();
  int32_t VrlSrtpShutdown();
  SrtpModule* SrtpModuleForTest() const { return _srtpModule.get(); }

  // Send path, capture thread.
  int32_t Demultiplex(const AudioFrame& audioFrame, const AudioFrame& rawAudioFrame);
  int32_t PrepareEncodeAndSend(int32_t mixingFrequency);
  int32_t EncodeAndSend();
  int32_t UpdateLocalTimeStamp();

  // Playout.
  int32_t GetPlayoutTimeStamp(uint32_t& timestamp);
  int32_t OnRxVadDetected(int32_t vadDecision);

  // Values the interfaces of later features read; tests look at them here.
  uint32_t NumberOfDiscardedPacketsForTest() const { return _numberOfDiscardedPackets; }
  uint16_t RecPacketDelayMsForTest() const { return _recPacketDelayMs; }
  uint32_t AverageDelayMsForTest() const { return _averageDelayMs; }
  void SetPacketDelaysForTest(uint32_t averageDelayMs, uint16_t recPacketDelayMs) {
    _averageDelayMs = averageDelayMs;
    _recPacketDelayMs = recPacketDelayMs;
  }
  RtpRtcp* RtpRtcpModuleForTest() const { return _rtpRtcpModule.get(); }
  AudioCodingModule* AudioCodingModuleForTest() const { return _audioCodingModule; }
  int8_t OutputLevelForTest() const { return _outputAudioLevel.Level(); }
  void SetOutputGainAndPanForTest(float gain, float left, float right);
  void SetMuteForTest(bool mute) { _mute = mute; }
  void SetPlayDtmfEventsForTest(bool outband, bool inband);
  DtmfInbandQueue& InbandDtmfQueueForTest() { return _inbandDtmfQueue; }
  void SetDeadOrAliveObserverForTest(DeadOrAliveObserver* observer);
  // Channels made from now on seed their RTP/RTCP module with `seed` plus their module id (0:
  // each module draws its own), so that a test's SSRCs and sequence numbers replay.
  static void SetRtpRandomSeedForTest(uint64_t seed);

  // RtpData
  int32_t OnReceivedPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                const ParsedRtpHeader* rtpHeader) override;
  // AudioPacketizationCallback
  int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint16_t payloadSize,
                   const RTPFragmentationHeader* fragmentation) override;
  // ACMVADCallback
  int32_t InFrameType(int16_t frameType) override;
  // RtpFeedback
  int32_t OnInitializeDecoder(int32_t id, int8_t payloadType, const char payloadName[32],
                              int32_t frequency, uint8_t channels, uint32_t rate) override;
  void OnPacketTimeout(int32_t id) override;
  void OnReceivedPacket(int32_t id, RtpRtcpPacketType packetType) override;
  void OnPeriodicDeadOrAlive(int32_t id, RTPAliveType alive) override;
  void OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) override;
  void OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) override;
  // RtcpFeedback
  void OnApplicationDataReceived(int32_t id, uint8_t subType, uint32_t name, uint16_t length,
                                 const uint8_t* data) override;
  // RtpAudioFeedback
  void OnReceivedTelephoneEvent(int32_t id, uint8_t event, bool endOfEvent) override;
  void OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t lengthMs,
                            uint8_t volume) override;
  // UdpTransportData
  void IncomingRTPPacket(const int8_t* incomingRtpPacket, int32_t rtpPacketLength,
                         const char* fromIP, uint16_t fromPort) override;
  void IncomingRTCPPacket(const int8_t* incomingRtcpPacket, int32_t rtcpPacketLength,
                          const char* fromIP, uint16_t fromPort) override;
  // Transport
  int32_t SendPacket(int32_t channel, const void* data, int32_t len) override;
  int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t len) override;
  // MixerParticipant
  int32_t GetAudioFrame(int32_t id, AudioFrame& audioFrame) override;
  int32_t NeededFrequency(int32_t id) override;
  // FileCallback
  void PlayNotification(int32_t id, uint32_t durationMs) override;
  void RecordNotification(int32_t id, uint32_t durationMs) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;
  // ACMPacketRequestCallback
  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override;

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

 private:
  void ConfigureFarEndProcessing();
  int32_t AttachFilePlayoutToMixer();
  int StartLocalFilePlayer(const FilePlaySource& source, const char* formatText);
  int StartInputFilePlayer(const FilePlaySource& source, const char* playingText,
                           const char* formatText);
  int StartPlayoutRecorder(const char* fileName, OutStream* stream, const CodecInst* codecInst,
                           const char* startText);
  int32_t MixOrReplaceAudioWithFile(int32_t mixingFrequency);
  int32_t InsertInbandDtmfTone();
  // A codec or comfort noise now goes out under `payloadType`: the events lose it if it was theirs.
  void SendPayloadTypeTaken(int payloadType);
  // Reports the digit of a telephone event the first time its timestamp is seen.
  void DetectDtmfPacket(const uint8_t* packet, int32_t length);
  bool IsStunPacket(const uint8_t* packet, int32_t length) const;
  int32_t UpdatePacketDelay(uint32_t timestamp, uint16_t sequenceNumber);
  int32_t UpdateRxVadDetection(const AudioFrame& audioFrame);
  int32_t ApmProcessRx(AudioFrame& audioFrame);
  int32_t MixAudioWithFile(AudioFrame& audioFrame, int32_t mixingFrequency);
  void CountReceived(int32_t length);
  void StartTrafficClock();
  void CallExternalMedia(ProcessingTypes type, AudioFrame& frame);
  // Rewrites the second byte of the extra packet into `rewritten` when this is the thread that
  // sends it; the packet to send.
  const uint8_t* MarkExtraPacket(const uint8_t* packet, int32_t length,
                                 std::vector<uint8_t>& rewritten);
  // The protected form of an outgoing RTP (with its SSRC appended) or RTCP packet in `buffer`
  // (Encryption::kMaxPacketSize bytes), `packet` and `length` moved to it; false (9027 stored)
  // when it cannot be made and the packet must be dropped.
  bool ProtectRtp(const uint8_t*& packet, int32_t& length, uint8_t* buffer);
  bool ProtectRtcp(const uint8_t*& packet, int32_t& length, uint8_t* buffer);
  // The unprotected form of an incoming packet, likewise; false (9026 stored) to drop it.
  bool UnprotectRtp(const uint8_t*& packet, int32_t& length, uint8_t* buffer);
  bool UnprotectRtcp(const uint8_t*& packet, int32_t& length, uint8_t* buffer);
  // The receive frequency, 8000 for G.722 (whose timestamps run at 8 kHz).
  int32_t TimestampFrequency(int32_t frequency) const;
  int32_t TraceId() const;

  std::unique_ptr<CriticalSectionWrapper> _fileCritSect;
  std::unique_ptr<CriticalSectionWrapper> _callbackCritSect;
  // Held by a packet's send and by the stop, which gives the RTP module a new SSRC and sequence:
  // a packet encoded as the stop comes leaves under the old ones or not at all.
  std::unique_ptr<CriticalSectionWrapper> _sendCritSect;
  const uint32_t _instanceId;
  const int32_t _channelId;
  const std::unique_ptr<SrtpModule> _srtpModule{
      SrtpModule::CreateSrtpModule(VoEModuleId(static_cast<int32_t>(_instanceId), _channelId))};
  scoped_ptr<RtpRtcp> _rtpRtcpModule;
  AudioCodingModule* _audioCodingModule;  // owned
  uint8_t _socketThreadCount = 1;
  UdpTransport* _socketTransport;  // owned
  RtpDump* _rtpDumpIn;             // owned
  RtpDump* _rtpDumpOut;            // owned
  AudioLevel _outputAudioLevel;
  std::atomic<bool> _externalTransport{false};
  AudioFrame _audioFrame;     // capture thread
  AudioFrame _rawAudioFrame;  // capture thread
  FilePlayer* _inputFilePlayerPtr = nullptr;     // Guarded by _fileCritSect.
  FilePlayer* _outputFilePlayerPtr = nullptr;    // Guarded by _fileCritSect.
  FileRecorder* _outputFileRecorderPtr = nullptr;  // Guarded by _fileCritSect.
  const int32_t _inputFilePlayerId;
  const int32_t _outputFilePlayerId;
  const int32_t _outputFileRecorderId;
  std::atomic<bool> _inputFilePlaying{false};
  std::atomic<bool> _outputFilePlaying{false};
  std::atomic<bool> _outputFileRecording{false};
  DtmfInbandQueue _inbandDtmfQueue;
  DtmfInband _inbandDtmfGenerator;
  std::atomic<bool> _inputExternalMedia{false};
  std::atomic<bool> _outputExternalMedia{false};
  ExternalMediaProcess* _inputExternalMediaCallbackPtr = nullptr;   // Guarded by _callbackCritSect.
  ExternalMediaProcess* _outputExternalMediaCallbackPtr = nullptr;  // Guarded by _callbackCritSect.
  PayloadProcessor* _payloadProcessorPtr = nullptr;                 // Guarded by _callbackCritSect.
  std::atomic<bool> _hasPayloadProcessor{false};
  char _payloadProcessorKey[12] = {};  // Guarded by _callbackCritSect.
  uint32_t _timeStamp = 0;             // capture thread
  // The telephone events' types, -1 for none: a codec set or registered under one takes it.
  std::atomic<int> _sendTelephoneEventPayloadType{106};
  std::atomic<int> _receiveTelephoneEventPayloadType{106};
  uint32_t _playoutTimeStampRTP = 0;   // socket thread
  std::atomic<uint32_t> _playoutTimeStampRTCP{0};
  std::atomic<uint32_t> _numberOfDiscardedPackets{0};
  Statistics* _engineStatisticsPtr = nullptr;
  OutputMixer* _outputMixerPtr = nullptr;
  TransmitMixer* _transmitMixerPtr = nullptr;
  ProcessThread* _moduleProcessThreadPtr = nullptr;
  AudioDeviceModule* _audioDeviceModulePtr = nullptr;
  VoiceEngineObserver* _voiceEngineObserverPtr = nullptr;  // Guarded by the engine's lock.
  CriticalSectionWrapper* _engineCallbackCritSectPtr = nullptr;
  std::atomic<Transport*> _transportPtr{nullptr};
  std::unique_ptr<AudioProcessing> _rtpAudioProc;
  AudioProcessing* _rxAudioProcessingModulePtr = nullptr;  // owned; playout thread
  RxVadObserver* _rxVadObserverPtr = nullptr;              // Guarded by _callbackCritSect.
  int32_t _oldVadDecision = -1;                            // playout thread
  std::atomic<int32_t> _sendFrameType{0};
  RTPObserver* _rtpObserverPtr = nullptr;    // Guarded by _callbackCritSect.
  RTCPObserver* _rtcpObserverPtr = nullptr;  // Guarded by _callbackCritSect.
  std::atomic<bool> _outputIsOnHold{false};
  std::atomic<bool> _inputIsOnHold{false};
  std::atomic<bool> _playing{false};
  std::atomic<bool> _sending{false};  // changed under _callbackCritSect
  std::atomic<bool> _receiving{false};
  std::atomic<bool> _mixFileWithMicrophone{false};
  std::atomic<bool> _rtpObserver{false};
  std::atomic<bool> _rtcpObserver{false};
  std::atomic<bool> _mute{false};
  std::atomic<float> _panLeft{1.0f};
  std::atomic<float> _panRight{1.0f};
  std::atomic<float> _outputGain{1.0f};
  std::atomic<bool> _playOutbandDtmfEvent{false};
  std::atomic<bool> _playInbandDtmfEvent{false};
  std::atomic<uint32_t> _lastLocalTimeStamp{0};  // written by the capture thread
  std::atomic<uint8_t> _lastPayloadType{0};      // written by the capture thread
  // The extra packet's payload type and marker, for the packet that the thread in
  // _extraPacketThread hands to SendPacket while _insertExtraRTPPacket is set.
  std::atomic<uint8_t> _extraPayloadType{0};
  std::atomic<bool> _extraMarkerBit{false};
  std::atomic<bool> _insertExtraRTPPacket{false};
  std::atomic<std::thread::id> _extraPacketThread{};
  std::atomic<bool> _includeAudioLevelIndication{false};
  std::atomic<bool> _packetTimedOut{false};
  std::atomic<bool> _packetTimeoutEnabled{false};
  std::atomic<int32_t> _packetTimeoutSeconds{0};
  std::atomic<bool> _deadOrAliveObserver{false};
  DeadOrAliveObserver* _deadOrAliveObserverPtr = nullptr;  // Guarded by _callbackCritSect.
  std::atomic<uint32_t> _countAliveDetections{0};
  std::atomic<uint32_t> _countDeadDetections{0};
  std::atomic<int32_t> _outputSpeechType{AudioFrame::kNormalSpeech};
  std::unique_ptr<CriticalSectionWrapper> _trafficCritSect;
  int64_t _trafficStartTime = 0;  // Guarded by _trafficCritSect.
  std::atomic<uint32_t> _averageDelayMs{0};  // socket thread writes
  uint16_t _previousSequenceNumber = 0;      // socket thread
  uint32_t _previousTimestamp = 0;           // socket thread
  std::atomic<uint16_t> _recPacketDelayMs{20};
  std::atomic<bool> _rxVadDetection{false};
  std::atomic<bool> _rxApmIsEnabled{false};
  std::atomic<bool> _encrypting{false};
  std::atomic<bool> _decrypting{false};
  Encryption* _sendEncryptionPtr = nullptr;     // Guarded by _callbackCritSect.
  Encryption* _receiveEncryptionPtr = nullptr;  // Guarded by _callbackCritSect.
  std::atomic<bool> _rxNsIsEnabled{false};
  std::atomic<bool> _rxAgcIsEnabled{false};
  std::atomic<bool> _processSendPayload{false};
  std::atomic<bool> _processData{false};
  std::atomic<bool> _pause{false};
  uint32_t _lastDtmfTimestampSeen = 0xFFFFFFFF;      // socket thread
  uint32_t _lastDtmfTimestampReported = 0xFFFFFFFF;  // socket thread
  std::atomic<bool> _isWifi{false};
  int64_t _mobileBytesSent = 0;      // Guarded by _trafficCritSect.
  int64_t _mobileBytesReceived = 0;  // Guarded by _trafficCritSect.
  int64_t _wifiBytesSent = 0;        // Guarded by _trafficCritSect.
  int64_t _wifiBytesReceived = 0;    // Guarded by _trafficCritSect.
  std::atomic<DtmfCallback> _dtmfCallback{nullptr};
  std::atomic<MediaTimeoutCallback> _mediaTimeoutCallback{nullptr};  // called under the engine's lock
  std::atomic<StunCallback> _stunCallback{nullptr};
  std::atomic<ReceivePayloadCallback> _receivePayloadCallback{nullptr};
};

}  // namespace voe
}  // namespace tessaromedia
