#pragma once

#include "servicecore/source/media/ECMediaInterface.h"

namespace tessaromedia {
class ViEBase;
class ViECapture;
class ViECodec;
class ViENetwork;
class ViERTP_RTCP;
class ViERender;
class VideoEngine;
class VoiceEngine;
}  // namespace tessaromedia

// How the flat interface reaches a video engine: its maker and deleter and the getters of its
// parts, each adding a reference (the video engine's own VideoEngine::Create, VideoEngine::Delete
// and the parts' GetInterface by default). A null getter stands for a part that cannot be had.
struct ECMediaVideoEngineParts {
  tessaromedia::VideoEngine* (*create)();
  bool (*destroy)(tessaromedia::VideoEngine*& videoEngine);
  tessaromedia::ViEBase* (*base)(tessaromedia::VideoEngine* videoEngine);
  tessaromedia::ViECodec* (*codec)(tessaromedia::VideoEngine* videoEngine);
  tessaromedia::ViENetwork* (*network)(tessaromedia::VideoEngine* videoEngine);
  tessaromedia::ViECapture* (*capture)(tessaromedia::VideoEngine* videoEngine);
  tessaromedia::ViERender* (*render)(tessaromedia::VideoEngine* videoEngine);
  tessaromedia::ViERTP_RTCP* (*rtpRtcp)(tessaromedia::VideoEngine* videoEngine);
};

// The flat media interface over the process's voice engine and video engine: each ECMedia_
// function reaches the part of the engine it needs, -998 without that engine.
//
// The engines and the media trace are process-wide: every instance of this class reaches the same
// ones, as the one audio device of the process allows one voice engine. Each function writes its
// begin line through the media trace, takes the sub-interface it needs with a reference and gives
// it back after use.
//
// Any thread. The engine pointers are read and replaced under a lock, and a sub-interface is taken
// under it, so a function running beside ECMedia_uninit_audio or ECMedia_uninit_video works on an
// engine kept alive by its reference, or finds none (-998). The trace state is replaced under the
// lock its writers hold.
class EngineMediaInterface final : public ECMediaInterface {
 public:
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
  // VAD is always asked off; the flag only decides whether DTX is disabled.
  int ECMedia_set_VAD_status(int channelid, int mode, bool dtxEnabled) override;
  int ECMedia_set_AgcStatus(bool enable, int mode) override;
  int ECMedia_set_EcStatus(bool enable, int mode) override;
  // Always asks for suppression mode 6; `mode` is not used.
  int ECMedia_set_NsStatus(bool enable, int mode) override;
  int ECMedia_set_packet_timeout_noti(int channelid, int seconds) override;
  int ECMedia_set_NACK_status(int channelid, bool enable) override;
  int ECMedia_set_RTCP_status(int channelid) override;
  int ECMedia_set_loudspeaker_status(bool enable) override;
  int ECMedia_get_loudpeaker_status(bool& enabled) override;
  int ECMedia_set_mute_status(bool mute) override;
  int ECMedia_get_mute_status(bool& mute) override;
  // Sends the digit out of band for 160 ms and plays a 200 ms local tone.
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
};

// The media trace writer: when the trace is on, "MMDD hh:mm:ss " and the formatted text, cut to
// 2047 bytes, go to the platform's log, to the trace callback (level 0) and to the trace file.
void ECMediaTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The process's voice engine, or null; no reference is taken, so the caller keeps the engine
// alive by not calling ECMedia_uninit_audio meanwhile.
tessaromedia::VoiceEngine* ECMediaVoiceEngineForTest();

// The process's video engine, or null; as ECMediaVoiceEngineForTest.
tessaromedia::VideoEngine* ECMediaVideoEngineForTest();

// Replaces the video engine parts (null: the real engine's again); only while no video engine
// exists.
void ECMediaSetVideoEnginePartsForTest(const ECMediaVideoEngineParts* parts);
