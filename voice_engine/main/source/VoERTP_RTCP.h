#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class VoiceEngine;

// A channel's reception and call figures.
struct CallStatistics {
  uint16_t fractionLost = 0;  // the RTCP fraction, in 1/256
  uint32_t cumulativeLost = 0;
  uint32_t extendedMax = 0;
  uint32_t jitterSamples = 0;  // in timestamp units
  int32_t rttMs = 0;           // 0 without a measurement
  uint32_t bytesSent = 0;
  uint32_t packetsSent = 0;
  uint32_t bytesReceived = 0;
  uint32_t packetsReceived = 0;
};

// RTP and RTCP: observers, SSRCs, the audio-level extension, RTCP and its reports, call
// statistics, APP packets, keep-alive, RTP dumps, an extra RTP packet and NACK. FEC is refused
// (8003). Operations return 0 on success and -1 on failure, storing the code for
// VoEBase::LastError.
class VoERTP_RTCP {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoERTP_RTCP* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  virtual int RegisterRTPObserver(int channel, RTPObserver& observer) = 0;
  virtual int DeRegisterRTPObserver(int channel) = 0;
  virtual int RegisterRTCPObserver(int channel, RTCPObserver& observer) = 0;
  virtual int DeRegisterRTCPObserver(int channel) = 0;
  // Only while not sending.
  virtual int SetLocalSSRC(int channel, unsigned int ssrc) = 0;
  virtual int GetLocalSSRC(int channel, unsigned int& ssrc) = 0;
  virtual int GetRemoteSSRC(int channel, unsigned int& ssrc) = 0;
  // ID 1-14.
  virtual int SetRTPAudioLevelIndicationStatus(int channel, bool enable,
                                               unsigned char ID = 1) = 0;
  virtual int GetRTPAudioLevelIndicationStatus(int channel, bool& enabled,
                                               unsigned char& ID) = 0;
  // The CSRCs of the received stream into `arrCSRC` (15 entries); their number.
  virtual int GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) = 0;
  virtual int SetRTCPStatus(int channel, bool enable) = 0;
  virtual int GetRTCPStatus(int channel, bool& enabled) = 0;
  // At most 255 characters are kept.
  virtual int SetRTCP_CNAME(int channel, const char cName[256]) = 0;
  virtual int GetRTCP_CNAME(int channel, char cName[256]) = 0;
  virtual int GetRemoteRTCP_CNAME(int channel, char cName[256]) = 0;
  virtual int GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow,
                                unsigned int& timestamp, unsigned int& playoutTimestamp,
                                unsigned int* jitter = nullptr,
                                unsigned short* fractionLost = nullptr) = 0;
  virtual int GetRTPStatistics(int channel, unsigned int& averageJitterMs,
                               unsigned int& maxJitterMs, unsigned int& discardedPackets) = 0;
  virtual int GetRTPStatistics(int channel, CallStatistics& stats) = 0;
  // Length a multiple of 4; only while sending with RTCP on.
  virtual int SendApplicationDefinedRTCPPacket(int channel, unsigned char subType,
                                               unsigned int name, const char* data,
                                               unsigned short dataLengthInBytes) = 0;
  // Only while not sending; 1-60 s, a payload type below 128 that is no send payload type.
  virtual int SetRTPKeepaliveStatus(int channel, bool enable, unsigned char unknownPayloadType,
                                    int deltaTransmitTimeSeconds = 15) = 0;
  virtual int GetRTPKeepaliveStatus(int channel, bool& enabled, unsigned char& unknownPayloadType,
                                    int& deltaTransmitTimeSeconds) = 0;
  virtual int SetFECStatus(int channel, bool enable, int redPayloadtype = -1) = 0;
  virtual int GetFECStatus(int channel, bool& enabled, int& redPayloadtype) = 0;
  // direction 0: received packets, 1: sent packets.
  virtual int StartRTPDump(int channel, const char fileNameUTF8[1024], int direction = 0) = 0;
  virtual int StopRTPDump(int channel, int direction = 0) = 0;
  // 1 or 0; -1 on failure.
  virtual int RTPDumpIsActive(int channel, int direction = 0) = 0;
  // One RTP packet with this payload type and marker, the last media timestamp and the next
  // sequence number; only while sending.
  virtual int InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit,
                                   const char* payloadData, unsigned short payloadSize) = 0;
  // Enabling needs RTCP on.
  virtual int SetNACKStatus(int channel, bool enable) = 0;

 protected:
  VoERTP_RTCP() = default;
  virtual ~VoERTP_RTCP() = default;
};

}  // namespace tessaromedia
