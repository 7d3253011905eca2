#pragma once

#include <cstdint>

namespace tessaromedia {

class VideoEngine;

// A video conference answer of the room server, on the engine's socket thread.
using ViEVideoConferenceCallback = int (*)(int channel, int status, int payload);

// A video channel's UDP transport, its traffic figures and the video conference extensions.
// Operations return 0 on success and -1 on failure.
class ViENetwork {
 public:
  // Adds a reference to the engine; null for a null engine.
  static ViENetwork* GetInterface(VideoEngine* videoEngine);
  virtual int Release() = 0;

  // `ipAddress` null: any address.
  virtual int SetLocalReceiver(int videoChannel, uint16_t rtpPort, uint16_t rtcpPort,
                               const char* ipAddress) = 0;
  virtual int SetSendDestination(int videoChannel, const char* ipAddress, uint16_t rtpPort,
                                 uint16_t rtcpPort, uint16_t sourceRtpPort,
                                 uint16_t sourceRtcpPort) = 0;
  // Counts the channel's traffic as Wi-Fi or mobile, as the voice engine does.
  virtual int setNetworkType(int videoChannel, bool isWifi) = 0;
  // The first packet's time (seconds since 1970, 0 before) and the bytes counted per network,
  // in the voice engine's order.
  virtual int getNetworkStatistic(int videoChannel, int64_t& startTime, int64_t& sentBytesMobile,
                                  int64_t& receivedBytesMobile, int64_t& sentBytesWifi,
                                  int64_t& receivedBytesWifi) = 0;
  virtual int setVideoConfCb(int videoChannel, ViEVideoConferenceCallback callback) = 0;
  // `port` in network byte order.
  virtual int SendUDPPacket(int videoChannel, const void* data, unsigned int length,
                            int& transmittedBytes, bool useRtcpSocket, uint16_t port,
                            const char* ip) = 0;
  virtual int setVideoConferenceFlag(int videoChannel, const char* selfSip, const char* destSip,
                                     const char* conferenceNo, const char* conferencePassword,
                                     int port, const char* ip) = 0;

 protected:
  virtual ~ViENetwork() = default;
};

}  // namespace tessaromedia
