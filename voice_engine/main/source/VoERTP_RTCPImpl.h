/*
 * Declares the class that carries out the RTP/RTCP interface on behalf of an engine object. It
 * holds a single pointer to the engine's shared data, and its operations reach a channel through
 * that pointer. Release() is not overridden, so the class stays abstract and a derived class has
 * to supply it.
 */
#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoERTP_RTCP.h"

namespace tessaromedia {

namespace voe {
// A forward declaration is enough because the header only names a pointer to it, which spares
// includers the full definition.
class SharedData;
}  // namespace voe

// The engine object's RTP/RTCP part: checks and the channel lookup around the channel's
// operations of the same names.
class VoERTP_RTCPImpl : public VoERTP_RTCP {
 public:
  int RegisterRTPObserver(int channel, RTPObserver& observer) override;
  int DeRegisterRTPObserver(int channel) override;
  int RegisterRTCPObserver(int channel, RTCPObserver& observer) override;
  int DeRegisterRTCPObserver(int channel) override;
  int SetLocalSSRC(int channel, unsigned int ssrc) override;
  int GetLocalSSRC(int channel, unsigned int& ssrc) override;
  int GetRemoteSSRC(int channel, unsigned int& ssrc) override;
  // The interface's default of 1 for ID is not repeated here. Default arguments follow the static
  // type of the call, so calls made through this class must pass every argument.
  int SetRTPAudioLevelIndicationStatus(int channel, bool enable, unsigned char ID) override;
  int GetRTPAudioLevelIndicationStatus(int channel, bool& enabled, unsigned char& ID) override;
  int GetRemoteCSRCs(int channel, unsigned int arrCSRC[15]) override;
  int SetRTCPStatus(int channel, bool enable) override;
  int GetRTCPStatus(int channel, bool& enabled) override;
  int SetRTCP_CNAME(int channel, const char cName[256]) override;
  int GetRTCP_CNAME(int channel, char cName[256]) override;
  int GetRemoteRTCP_CNAME(int channel, char cName[256]) override;
  int GetRemoteRTCPData(int channel, unsigned int& NTPHigh, unsigned int& NTPLow,
                        unsigned int& timestamp, unsigned int& playoutTimestamp,
                        unsigned int* jitter, unsigned short* fractionLost) override;
  int GetRTPStatistics(int channel, unsigned int& averageJitterMs, unsigned int& maxJitterMs,
                       unsigned int& discardedPackets) override;
  int GetRTPStatistics(int channel, CallStatistics& stats) override;
  int SendApplicationDefinedRTCPPacket(int channel, unsigned char subType, unsigned int name,
                                       const char* data,
                                       unsigned short dataLengthInBytes) override;
  int SetRTPKeepaliveStatus(int channel, bool enable, unsigned char unknownPayloadType,
                            int deltaTransmitTimeSeconds) override;
  int GetRTPKeepaliveStatus(int channel, bool& enabled, unsigned char& unknownPayloadType,
                            int& deltaTransmitTimeSeconds) override;
  int SetFECStatus(int channel, bool enable, int redPayloadtype) override;
  int GetFECStatus(int channel, bool& enabled, int& redPayloadtype) override;
  int StartRTPDump(int channel, const char fileNameUTF8[1024], int direction) override;
  int StopRTPDump(int channel, int direction) override;
  int RTPDumpIsActive(int channel, int direction) override;
  int InsertExtraRTPPacket(int channel, unsigned char payloadType, bool markerBit,
                           const char* payloadData, unsigned short payloadSize) override;
  int SetNACKStatus(int channel, bool enable) override;

 protected:
  // Protected like the destructor, so objects exist only as part of a derived class and cannot be
  // deleted through a pointer to this type.
  explicit VoERTP_RTCPImpl(voe::SharedData* shared);
  ~VoERTP_RTCPImpl() override;

 private:
  int32_t TraceId() const;
  // Private and defined in the source file, where its callers are.
  template <typename Work>
  int Forward(int channel, const char* operation, Work work);

  // Not owned. It is set once in the constructor and read until the end of the destructor, so the
  // shared data must outlive this object.
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
