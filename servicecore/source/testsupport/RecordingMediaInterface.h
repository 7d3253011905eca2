#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "servicecore/source/media/ECMediaInterface.h"
#include "servicecore/source/testsupport/CallLog.h"

// A stand-in media engine for tests of the call layer: records every flat-interface call as one
// line "ECMedia_<name>(arguments)" in call order and answers as engines that work would: channel
// ids (at most two voice channels, as the voice engine; video channels count apart), the codec
// table's audio codecs without iLBC and the video engine's VP8 and H264, one 640 x 480 at 15
// camera (or none). A test scripts failures (ports refused as in use, results of a function) and
// fires the callbacks the call layer installed, as the engines' threads do.
//
// Any thread; no lock is held while a callback runs or the listener is told.
class RecordingMediaInterface final : public ECMediaInterface {
 public:
  static constexpr int kMaxVoiceChannels = 2;
  static constexpr const char* kCameraName = "Virtual camera";
  static constexpr const char* kCameraId = "virtual-camera-0";

  RecordingMediaInterface();

  // Recorded calls.
  std::vector<std::string> calls() { return log_.calls(); }
  std::vector<std::string> callsStartingWith(const std::string& prefix) {
    return log_.callsStartingWith(prefix);
  }
  bool awaitCall(const std::string& prefix, size_t count = 1) {
    return log_.awaitCalls(prefix, count);
  }
  // Told of every recorded line, on the calling thread.
  void setListener(std::function<void(const std::string& line)> listener);
  // The packets given to ECMedia_sendUDPPacket, in order.
  std::vector<std::string> sentPackets();

  // Script.
  void setHasCamera(bool on);
  // Local receivers on `port` fail as a port in use would.
  void refusePort(int port);
  // `function` (its ECMedia_ name) answers `result` from now on.
  void setResult(const std::string& function, int result);
  void setOrientation(int degrees);

  // Callbacks as the engines would call them; false when none is installed for the channel.
  bool fireDtmf(int channel, char digit);
  bool firePacketTimeout(int channel);
  bool fireFrameSize(int channel, uint32_t width, uint32_t height);
  bool fireConferenceReply(int channel, int status, int payload);

  // ECMediaInterface
  int ECMedia_set_trace(const char* path, ECMediaTraceCallback callback) override;
  int ECMedia_unset_trace() override;
  int ECMedia_init_audio() override;
  int ECMedia_uninit_audio() override;
  int ECMedia_init_video() override;
  int ECMedia_uninit_video() override;
  int ECMedia_audio_create_channel(int& channelid, bool video) override;
  int ECMedia_delete_channel(int& channelid, bool video) override;
  int ECMedia_set_local_receiver(int channelid, int rtpPort, int rtcpPort) override;
  int ECMedia_audio_set_send_destination(int channelid, int rtpPort, const char* ip, int sourcePort,
                                         int rtcpPort) override;
  int ECMedia_audio_start_receive(int channelid) override;
  int ECMedia_audio_stop_receive(int channelid) override;
  int ECMedia_audio_start_send(int channelid) override;
  int ECMedia_audio_stop_send(int channelid) override;
  int ECMedia_audio_start_playout(int channelid) override;
  int ECMedia_audio_stop_playout(int channelid) override;
  int ECMedia_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback) override;
  int ECMedia_set_media_packet_timeout_cb(int channelid,
                                          ECMediaPacketTimeoutCallback callback) override;
  int ECMedia_set_send_codec_audio(int channelid, tessaromedia::CodecInst& codec) override;
  int ECMedia_set_receive_playloadType_audio(int channelid,
                                             tessaromedia::CodecInst& codec) override;
  int ECMedia_num_of_supported_codecs_audio() override;
  int ECMedia_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]) override;
  int ECMedia_set_VAD_status(int channelid, int mode, bool dtxEnabled) override;
  int ECMedia_set_AgcStatus(bool enable, int mode) override;
  int ECMedia_set_EcStatus(bool enable, int mode) override;
  int ECMedia_set_NsStatus(bool enable, int mode) override;
  int ECMedia_set_packet_timeout_noti(int channelid, int seconds) override;
  int ECMedia_set_NACK_status(int channelid, bool enable) override;
  int ECMedia_set_RTCP_status(int channelid) override;
  int ECMedia_set_loudspeaker_status(bool enable) override;
  int ECMedia_get_loudpeaker_status(bool& enabled) override;
  int ECMedia_set_mute_status(bool mute) override;
  int ECMedia_get_mute_status(bool& mute) override;
  int ECMedia_send_dtmf(int channelid, char dtmf) override;
  int ECMedia_set_send_telephone_event_payload_type(int channelid, int payloadType) override;
  int ECMedia_set_network_type(int audioChannelid, int videoChannelid, const char* type) override;
  int ECMedia_get_network_statistic(int audioChannelid, int videoChannelid, long long* duration,
                                    long long* txBytesSim, long long* rxBytesSim,
                                    long long* txBytesWifi, long long* rxBytesWifi) override;
  int ECMedia_get_media_statistics(int channelid, bool video,
                                   serphone::CallStatisticsInfo& statistics) override;
  int ECMedia_video_set_local_receiver(int channelid, int rtpPort, int rtcpPort) override;
  int ECMedia_video_set_send_destination(int channelid, const char* ip, int rtpPort,
                                         int rtcpPort) override;
  int ECMedia_video_start_receive(int channelid) override;
  int ECMedia_video_stop_receive(int channelid) override;
  int ECMedia_video_start_send(int channelid) override;
  int ECMedia_video_stop_send(int channelid) override;
  int ECMedia_num_of_supported_codecs_video() override;
  int ECMedia_get_supported_codecs_video(tessaromedia::VideoCodec codecs[]) override;
  int ECMedia_set_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  int ECMedia_get_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  int ECMedia_set_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  int ECMedia_get_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) override;
  int ECMedia_num_of_capture_devices() override;
  int ECMedia_get_capture_device(int index, char* name, int nameLength, char* id,
                                 int idLength) override;
  int ECMedia_num_of_capabilities(const char* id, int idLength) override;
  int ECMedia_get_capture_capability(const char* id, int idLength, int index,
                                     tessaromedia::CaptureCapability& capability) override;
  int ECMedia_allocate_capture_device(const char* id, int idLength, int& deviceid) override;
  int ECMedia_connect_capture_device(int deviceid, int channelid) override;
  int ECMedia_getOrientation(const char* id, int& orientation) override;
  int ECMedia_set_rotate_captured_frames(int deviceid, int rotation) override;
  int ECMedia_set_local_video_window(int deviceid, void* window) override;
  int ECMedia_start_capture(int deviceid, tessaromedia::CaptureCapability capability) override;
  int ECMedia_stop_capture(int deviceid) override;
  int ECMedia_add_render(int channelid, void* window, ECMediaFrameSizeCallback callback) override;
  int ECMedia_stop_render(int channelid, int deviceid) override;
  int ECMedia_set_NACK_status_video(int channelid, bool enable) override;
  int ECMedia_set_RTCP_status_video(int channelid, int mode) override;
  int ECMedia_set_shield_mosaic_video(int channelid, bool enable) override;
  int ECMedia_set_video_conf_cb(int channelid, ECMediaVideoConferenceCallback callback) override;
  int ECMedia_sendUDPPacket(int channelid, const void* data, int length, int& transmitted,
                            bool useRtcpSocket, uint16_t port, const char* ip) override;
  int ECMedia_setVideoConferenceFlag(int channelid, const char* selfSip, const char* destSip,
                                     const char* conferenceNo, const char* conferencePassword,
                                     int port, const char* ip) override;

 private:
  // Records the line and returns the scripted result of `function`, else `result`.
  int record(const char* function, int result, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  int record(const char* function, int result) { return record(function, result, "%s", ""); }

  CallLog log_;
  std::mutex lock_;
  // Guarded by lock_.
  std::function<void(const std::string&)> listener_;
  std::map<std::string, int> results_;
  std::set<int> refusedPorts_;
  std::set<int> voiceChannels_;
  int nextVideoChannel_ = 0;
  int nextCaptureDevice_ = 0;
  bool hasCamera_ = true;
  int orientation_ = 0;
  bool loudspeaker_ = false;
  bool muted_ = false;
  std::map<int, ECMediaDtmfCallback> dtmf_;
  std::map<int, ECMediaPacketTimeoutCallback> timeouts_;
  std::map<int, ECMediaFrameSizeCallback> renders_;
  std::map<int, ECMediaVideoConferenceCallback> conferences_;
  std::map<int, tessaromedia::VideoCodec> sendCodecs_;
  std::map<int, tessaromedia::VideoCodec> receiveCodecs_;
  std::vector<std::string> packets_;
  std::vector<tessaromedia::CodecInst> audioCodecs_;
  std::vector<tessaromedia::VideoCodec> videoCodecs_;
};
