#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "video_engine/source/ViEBase.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/source/VideoEngine.h"

namespace tessaromedia::test {

// A video engine for tests of its callers: every operation is recorded as one line
// ("Name(arguments)") and answers 0, or -1 for the operations named in `refused`; out values are
// fixed figures a test can recognise. References are counted as the real engine counts them.
// The statics below make and delete engines for ECMediaVideoEngineParts-style seams and count
// them. Any thread.
class RecordingVideoEngine final : public VideoEngine,
                                   public ViEBase,
                                   public ViECapture,
                                   public ViECodec,
                                   public ViENetwork,
                                   public ViERender,
                                   public ViERTP_RTCP {
 public:
  static constexpr int kChannel = 4;
  static constexpr int kCaptureId = 9;
  static constexpr int kCodecCount = 2;
  static constexpr int64_t kStartTime = 1000;

  // The engines made and deleted so far, and the latest made.
  static inline std::atomic<int> created{0};
  static inline std::atomic<int> deleted{0};
  static inline std::atomic<RecordingVideoEngine*> latest{nullptr};
  // Operation names the next engines refuse.
  static inline std::mutex refusedLock;
  static inline std::set<std::string> refused;

  static VideoEngine* Make() {
    auto* engine = new RecordingVideoEngine;
    ++created;
    latest = engine;
    return engine;
  }
  static bool Remove(VideoEngine*& engine) {
    if (!engine) return false;
    auto* recording = static_cast<RecordingVideoEngine*>(engine);
    engine = nullptr;
    if (--recording->references_ > 0) return false;
    if (latest == recording) latest = nullptr;
    delete recording;
    ++deleted;
    return true;
  }
  template <typename Part>
  static Part* Get(VideoEngine* engine) {
    if (!engine) return nullptr;
    auto* recording = static_cast<RecordingVideoEngine*>(engine);
    if (recording->refuses(PartName<Part>())) return nullptr;
    ++recording->references_;
    return recording;
  }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  int references() const { return references_; }

  // ViEBase
  int Release() override {
    VideoEngine* self = this;
    Remove(self);
    return 0;
  }
  int Init() override { return record("Init", ""); }
  int LastError() override { return 12345; }
  int SetVoiceEngine(VoiceEngine* voiceEngine) override {
    return record("SetVoiceEngine", voiceEngine ? "engine" : "none");
  }
  int CreateChannel(int& videoChannel) override {
    videoChannel = kChannel;
    return record("CreateChannel", "");
  }
  int DeleteChannel(int videoChannel) override { return record("DeleteChannel", videoChannel); }
  int StartSend(int videoChannel) override { return record("StartSend", videoChannel); }
  int StopSend(int videoChannel) override { return record("StopSend", videoChannel); }
  int StartReceive(int videoChannel) override { return record("StartReceive", videoChannel); }
  int StopReceive(int videoChannel) override { return record("StopReceive", videoChannel); }

  // ViECapture
  int NumberOfCaptureDevices() override {
    record("NumberOfCaptureDevices", "");
    return 1;
  }
  int GetCaptureDevice(unsigned int index, char* name, unsigned int nameLength, char* id,
                       unsigned int idLength) override {
    if (name && nameLength > 0) std::snprintf(name, nameLength, "camera");
    if (id && idLength > 0) std::snprintf(id, idLength, "cam0");
    return record("GetCaptureDevice", std::to_string(index) + "," + std::to_string(nameLength) +
                                          "," + std::to_string(idLength));
  }
  int NumberOfCapabilities(const char* id, unsigned int idLength) override {
    record("NumberOfCapabilities", std::string(id) + "," + std::to_string(idLength));
    return 3;
  }
  int GetCaptureCapability(const char* id, unsigned int, unsigned int index,
                           CaptureCapability& capability) override {
    capability.width = 640;
    capability.height = 480;
    capability.maxFPS = 15;
    capability.expectedCaptureDelay = 99;
    capability.interlaced = true;
    return record("GetCaptureCapability", std::string(id) + "," + std::to_string(index));
  }
  int GetOrientation(const char* id, int& orientation) override {
    orientation = 90;
    return record("GetOrientation", id);
  }
  int AllocateCaptureDevice(const char* id, unsigned int, int& captureId) override {
    captureId = kCaptureId;
    return record("AllocateCaptureDevice", id);
  }
  int ReleaseCaptureDevice(int captureId) override {
    return record("ReleaseCaptureDevice", captureId);
  }
  int ConnectCaptureDevice(int captureId, int videoChannel) override {
    return record("ConnectCaptureDevice",
                  std::to_string(captureId) + "," + std::to_string(videoChannel));
  }
  int StartCapture(int captureId, const CaptureCapability& c) override {
    return record("StartCapture", std::to_string(captureId) + "," + std::to_string(c.width) + "x" +
                                      std::to_string(c.height) + "@" + std::to_string(c.maxFPS) +
                                      ",raw " + std::to_string(c.rawType) + ",codec " +
                                      std::to_string(c.codecType) + ",delay " +
                                      std::to_string(c.expectedCaptureDelay) + ",interlaced " +
                                      std::to_string(c.interlaced));
  }
  int StopCapture(int captureId) override { return record("StopCapture", captureId); }
  int SetRotateCapturedFrames(int captureId, int rotation) override {
    return record("SetRotateCapturedFrames",
                  std::to_string(captureId) + "," + std::to_string(rotation));
  }
  int SetLocalVideoWindow(int captureId, void* window) override {
    return record("SetLocalVideoWindow", std::to_string(captureId) + (window ? ",window" : ",none"));
  }

  // ViECodec
  int NumberOfCodecs() const override { return kCodecCount; }
  int GetCodec(uint8_t listNumber, VideoCodec& codec) const override {
    codec = VideoCodec{};
    codec.plType = static_cast<uint8_t>(96 + listNumber);
    std::snprintf(codec.plName, sizeof codec.plName, listNumber == 0 ? "VP8" : "H264");
    return 0;
  }
  int SetSendCodec(int videoChannel, const VideoCodec& codec) override {
    return record("SetSendCodec", std::to_string(videoChannel) + "," + codec.plName);
  }
  int GetSendCodec(int videoChannel, VideoCodec& codec) const override {
    codec = VideoCodec{};
    codec.plType = 96;
    return const_cast<RecordingVideoEngine*>(this)->record("GetSendCodec", videoChannel);
  }
  int SetReceiveCodec(int videoChannel, const VideoCodec& codec) override {
    return record("SetReceiveCodec", std::to_string(videoChannel) + "," + codec.plName);
  }
  int GetReceiveCodec(int videoChannel, VideoCodec& codec) const override {
    codec = VideoCodec{};
    codec.plType = 97;
    return const_cast<RecordingVideoEngine*>(this)->record("GetReceiveCodec", videoChannel);
  }

  // ViENetwork
  int SetLocalReceiver(int videoChannel, uint16_t rtpPort, uint16_t rtcpPort,
                       const char* ip) override {
    return record("SetLocalReceiver", std::to_string(videoChannel) + "," +
                                          std::to_string(rtpPort) + "," +
                                          std::to_string(rtcpPort) + "," + (ip ? ip : "null"));
  }
  int SetSendDestination(int videoChannel, const char* ip, uint16_t rtpPort, uint16_t rtcpPort,
                         uint16_t sourceRtpPort, uint16_t sourceRtcpPort) override {
    return record("SetSendDestination",
                  std::to_string(videoChannel) + "," + ip + "," + std::to_string(rtpPort) + "," +
                      std::to_string(rtcpPort) + "," + std::to_string(sourceRtpPort) + "," +
                      std::to_string(sourceRtcpPort));
  }
  int setNetworkType(int videoChannel, bool isWifi) override {
    return record("setNetworkType", std::to_string(videoChannel) + "," + std::to_string(isWifi));
  }
  int getNetworkStatistic(int videoChannel, int64_t& startTime, int64_t& sentMobile,
                          int64_t& receivedMobile, int64_t& sentWifi,
                          int64_t& receivedWifi) override {
    startTime = kStartTime;
    sentMobile = 1;
    receivedMobile = 2;
    sentWifi = 3;
    receivedWifi = 4;
    return record("getNetworkStatistic", videoChannel);
  }
  int setVideoConfCb(int videoChannel, ViEVideoConferenceCallback callback) override {
    return record("setVideoConfCb",
                  std::to_string(videoChannel) + (callback ? ",callback" : ",none"));
  }
  int SendUDPPacket(int videoChannel, const void*, unsigned int length, int& transmitted,
                    bool useRtcpSocket, uint16_t port, const char* ip) override {
    transmitted = static_cast<int>(length);
    char portText[8];
    std::snprintf(portText, sizeof portText, "%04x", port);
    return record("SendUDPPacket", std::to_string(videoChannel) + "," + std::to_string(length) +
                                       "," + std::to_string(useRtcpSocket) + "," + portText +
                                       "," + ip);
  }
  int setVideoConferenceFlag(int videoChannel, const char* selfSip, const char* destSip,
                             const char* conferenceNo, const char* conferencePassword, int port,
                             const char* ip) override {
    return record("setVideoConferenceFlag", std::to_string(videoChannel) + "," + selfSip + "," +
                                                destSip + "," + conferenceNo + "," +
                                                conferencePassword + "," + std::to_string(port) +
                                                "," + ip);
  }

  // ViERender
  int AddRenderer(int renderId, void*, unsigned int zOrder, float left, float top, float right,
                  float bottom, ViEFrameSizeCallback) override {
    char text[96];
    std::snprintf(text, sizeof text, "%d,%u,%.1f,%.1f,%.1f,%.1f", renderId, zOrder, left, top,
                  right, bottom);
    return record("AddRenderer", text);
  }
  int RemoveRenderer(int renderId) override { return record("RemoveRenderer", renderId); }
  int StartRender(int renderId) override { return record("StartRender", renderId); }
  int StopRender(int renderId) override { return record("StopRender", renderId); }

  // ViERTP_RTCP
  int SetRTCPStatus(int videoChannel, int mode) override {
    return record("SetRTCPStatus", std::to_string(videoChannel) + "," + std::to_string(mode));
  }
  int SetNACKStatus(int videoChannel, bool enable) override {
    return record("SetNACKStatus", std::to_string(videoChannel) + "," + std::to_string(enable));
  }
  int GetSentRTCPStatistics(int videoChannel, uint16_t& fractionLost, uint32_t& cumulativeLost,
                            uint32_t& extendedMax, uint32_t& jitter,
                            int32_t& rttMs) const override {
    fractionLost = 11;
    cumulativeLost = 12;
    extendedMax = 13;
    jitter = 14;
    rttMs = 15;
    return const_cast<RecordingVideoEngine*>(this)->record("GetSentRTCPStatistics", videoChannel);
  }
  int GetRTPStatistics(int videoChannel, uint32_t& bytesSent, uint32_t& packetsSent,
                       uint32_t& bytesReceived, uint32_t& packetsReceived) const override {
    bytesSent = 21;
    packetsSent = 22;
    bytesReceived = 23;
    packetsReceived = 24;
    return const_cast<RecordingVideoEngine*>(this)->record("GetRTPStatistics", videoChannel);
  }

 private:
  RecordingVideoEngine() = default;
  ~RecordingVideoEngine() = default;

  template <typename Part>
  static const char* PartName() {
    if constexpr (std::is_same_v<Part, ViEBase>) return "ViEBase";
    if constexpr (std::is_same_v<Part, ViECapture>) return "ViECapture";
    if constexpr (std::is_same_v<Part, ViECodec>) return "ViECodec";
    if constexpr (std::is_same_v<Part, ViENetwork>) return "ViENetwork";
    if constexpr (std::is_same_v<Part, ViERender>) return "ViERender";
    return "ViERTP_RTCP";
  }
  static bool refuses(const std::string& name) {
    std::lock_guard<std::mutex> hold(refusedLock);
    return refused.count(name) > 0;
  }
  int record(const std::string& name, const std::string& arguments) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(name + "(" + arguments + ")");
    return refuses(name) ? -1 : 0;
  }
  int record(const std::string& name, int argument) {
    return record(name, std::to_string(argument));
  }

  std::atomic<int> references_{1};
  mutable std::mutex lock_;
  std::vector<std::string> calls_;  // guarded by lock_
};

}  // namespace tessaromedia::test
