#pragma once

#include <cstdint>

#include "module/interface/CaptureCapability.h"
#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"

namespace serphone {
struct CallStatisticsInfo;
}

// Callbacks the media engine calls on its own threads (the socket, process and render threads).
// Their results are not used by the engine.
using ECMediaTraceCallback = void (*)(int level, const char* line);
using ECMediaDtmfCallback = int (*)(int channel, char digit);
using ECMediaPacketTimeoutCallback = int (*)(int channel);
using ECMediaFrameSizeCallback = int32_t (*)(uint32_t width, uint32_t height, uint32_t renderId);
using ECMediaVideoConferenceCallback = int (*)(int channel, int status, int payload);

// The media engine's flat interface, one operation per function `ECMedia_<name>`, with the same
// arguments and results: 0 success; -998 the engine the function needs does not exist; -99 a
// sub-interface cannot be obtained (ECMedia_init_audio: the voice engine cannot be made); -100 an
// invalid DTMF character; -1 an invalid channel for the statistics; otherwise the engine's own
// result. The call layer reaches it only through ECMediaLayer.
//
// Implementations: the interface over the voice and video engines, EnginelessMediaInterface
// where there are none, and the recording stand-in of the tests. Any thread; the engines
// serialise their own work.
class ECMediaInterface {
 public:
  // The results named above, shared by the implementations.
  static constexpr int kNoEngine = -998;
  static constexpr int kNoInterface = -99;
  static constexpr int kBadDtmfChar = -100;
  static constexpr int kBadStatisticsChannel = -1;
  static constexpr int kVideoEngineNotCreated = 1;  // ECMedia_init_video without a video engine
  // The payload type that sends no telephone events.
  static constexpr int kNoTelephoneEvents = -1;

  virtual ~ECMediaInterface() = default;

  // Trace, engines and channels.
  virtual int ECMedia_set_trace(const char* path, ECMediaTraceCallback callback) = 0;
  virtual int ECMedia_unset_trace() = 0;
  virtual int ECMedia_init_audio() = 0;
  virtual int ECMedia_uninit_audio() = 0;
  virtual int ECMedia_init_video() = 0;
  virtual int ECMedia_uninit_video() = 0;
  // Writes the new channel's id (-1 when the engine made none).
  virtual int ECMedia_audio_create_channel(int& channelid, bool video) = 0;
  // Sets the id to -1 when the engine deleted the channel.
  virtual int ECMedia_delete_channel(int& channelid, bool video) = 0;

  // Voice.
  virtual int ECMedia_set_local_receiver(int channelid, int rtpPort, int rtcpPort) = 0;
  virtual int ECMedia_audio_set_send_destination(int channelid, int rtpPort, const char* ip,
                                                 int sourcePort, int rtcpPort) = 0;
  virtual int ECMedia_audio_start_receive(int channelid) = 0;
  virtual int ECMedia_audio_stop_receive(int channelid) = 0;
  virtual int ECMedia_audio_start_send(int channelid) = 0;
  virtual int ECMedia_audio_stop_send(int channelid) = 0;
  virtual int ECMedia_audio_start_playout(int channelid) = 0;
  virtual int ECMedia_audio_stop_playout(int channelid) = 0;
  virtual int ECMedia_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback) = 0;
  virtual int ECMedia_set_media_packet_timeout_cb(int channelid,
                                                  ECMediaPacketTimeoutCallback callback) = 0;
  virtual int ECMedia_set_send_codec_audio(int channelid, tessaromedia::CodecInst& codec) = 0;
  virtual int ECMedia_set_receive_playloadType_audio(int channelid,
                                                     tessaromedia::CodecInst& codec) = 0;
  virtual int ECMedia_num_of_supported_codecs_audio() = 0;
  // Fills as many records as ECMedia_num_of_supported_codecs_audio counts.
  virtual int ECMedia_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]) = 0;
  virtual int ECMedia_set_VAD_status(int channelid, int mode, bool dtxEnabled) = 0;
  virtual int ECMedia_set_AgcStatus(bool enable, int mode) = 0;
  virtual int ECMedia_set_EcStatus(bool enable, int mode) = 0;
  virtual int ECMedia_set_NsStatus(bool enable, int mode) = 0;
  virtual int ECMedia_set_packet_timeout_noti(int channelid, int seconds) = 0;
  virtual int ECMedia_set_NACK_status(int channelid, bool enable) = 0;
  virtual int ECMedia_set_RTCP_status(int channelid) = 0;
  virtual int ECMedia_set_loudspeaker_status(bool enable) = 0;
  virtual int ECMedia_get_loudpeaker_status(bool& enabled) = 0;
  virtual int ECMedia_set_mute_status(bool mute) = 0;
  virtual int ECMedia_get_mute_status(bool& mute) = 0;
  virtual int ECMedia_send_dtmf(int channelid, char dtmf) = 0;
  // The payload type the channel sends telephone events with (106 until set; a send codec set
  // under it takes it), or kNoTelephoneEvents: none go out.
  virtual int ECMedia_set_send_telephone_event_payload_type(int channelid, int payloadType) = 0;
  // `type` "wifi" counts the channels' traffic as Wi-Fi; null or "noNetwork" gives -99.
  virtual int ECMedia_set_network_type(int audioChannelid, int videoChannelid,
                                       const char* type) = 0;
  virtual int ECMedia_get_network_statistic(int audioChannelid, int videoChannelid,
                                            long long* duration, long long* txBytesSim,
                                            long long* rxBytesSim, long long* txBytesWifi,
                                            long long* rxBytesWifi) = 0;
  virtual int ECMedia_get_media_statistics(int channelid, bool video,
                                           serphone::CallStatisticsInfo& statistics) = 0;

  // Video.
  virtual int ECMedia_video_set_local_receiver(int channelid, int rtpPort, int rtcpPort) = 0;
  virtual int ECMedia_video_set_send_destination(int channelid, const char* ip, int rtpPort,
                                                 int rtcpPort) = 0;
  virtual int ECMedia_video_start_receive(int channelid) = 0;
  virtual int ECMedia_video_stop_receive(int channelid) = 0;
  virtual int ECMedia_video_start_send(int channelid) = 0;
  virtual int ECMedia_video_stop_send(int channelid) = 0;
  virtual int ECMedia_num_of_supported_codecs_video() = 0;
  virtual int ECMedia_get_supported_codecs_video(tessaromedia::VideoCodec codecs[]) = 0;
  virtual int ECMedia_set_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) = 0;
  virtual int ECMedia_get_send_codec_video(int channelid, tessaromedia::VideoCodec& codec) = 0;
  virtual int ECMedia_set_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) = 0;
  virtual int ECMedia_get_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec) = 0;
  virtual int ECMedia_num_of_capture_devices() = 0;
  virtual int ECMedia_get_capture_device(int index, char* name, int nameLength, char* id,
                                         int idLength) = 0;
  virtual int ECMedia_num_of_capabilities(const char* id, int idLength) = 0;
  // Writes only width, height and maximum frame rate.
  virtual int ECMedia_get_capture_capability(const char* id, int idLength, int index,
                                             tessaromedia::CaptureCapability& capability) = 0;
  virtual int ECMedia_allocate_capture_device(const char* id, int idLength, int& deviceid) = 0;
  virtual int ECMedia_connect_capture_device(int deviceid, int channelid) = 0;
  virtual int ECMedia_getOrientation(const char* id, int& orientation) = 0;
  virtual int ECMedia_set_rotate_captured_frames(int deviceid, int rotation) = 0;
  virtual int ECMedia_set_local_video_window(int deviceid, void* window) = 0;
  // Uses only the capability's width, height and maximum frame rate.
  virtual int ECMedia_start_capture(int deviceid, tessaromedia::CaptureCapability capability) = 0;
  virtual int ECMedia_stop_capture(int deviceid) = 0;
  virtual int ECMedia_add_render(int channelid, void* window,
                                 ECMediaFrameSizeCallback callback) = 0;
  virtual int ECMedia_stop_render(int channelid, int deviceid) = 0;
  virtual int ECMedia_set_NACK_status_video(int channelid, bool enable) = 0;
  virtual int ECMedia_set_RTCP_status_video(int channelid, int mode) = 0;
  // On: a frame the channel cannot decode whole from whole frames is not decoded (the last whole
  // picture stays) and a key frame is asked for instead.
  virtual int ECMedia_set_shield_mosaic_video(int channelid, bool enable) = 0;

  // Video conferences.
  virtual int ECMedia_set_video_conf_cb(int channelid, ECMediaVideoConferenceCallback callback) = 0;
  // The interface over the engines hands `port` to the engine in network byte order.
  virtual int ECMedia_sendUDPPacket(int channelid, const void* data, int length, int& transmitted,
                                    bool useRtcpSocket, uint16_t port, const char* ip) = 0;
  virtual int ECMedia_setVideoConferenceFlag(int channelid, const char* selfSip,
                                             const char* destSip, const char* conferenceNo,
                                             const char* conferencePassword, int port,
                                             const char* ip) = 0;
};
