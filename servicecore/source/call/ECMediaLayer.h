/*
 * Lets call code drive the media engine through an ECMediaInterface reference, so the
 * implementation behind it can be exchanged without touching the callers; the layer's tests do
 * this with two different ones. Callers refer to channels and devices by integer id and must keep
 * those ids themselves, since the layer holds no record of them. The int result tells how a call
 * went, while other values come back through reference, pointer or array arguments.
 */
#pragma once

#include <cstdint>

#include "servicecore/source/media/ECMediaInterface.h"

// The call layer's one door to the media engine: one ECML_ method per flat function ECMedia_ of
// the same rest of the name, forwarding its arguments and returning its result. Three adapt:
// ECML_set_VAD_status (VAD wanted -> mode 3 and the negated flag), ECML_set_network_type (Wi-Fi
// -> "wifi" or ""), ECML_start_capture (the capability by value). No state of its own; any thread.
class ECMediaLayer {
 public:
  // Keeps the reference without owning it, so the media object must outlive the layer. Being
  // explicit, the constructor stops an ECMediaInterface from turning silently into a layer at a
  // call site.
  explicit ECMediaLayer(ECMediaInterface& media) : media_(media) {}
  int ECML_set_trace(const char* path, ECMediaTraceCallback callback);
  int ECML_unset_trace();
  int ECML_init_audio();
  int ECML_uninit_audio();
  // The new id comes back in channelid, so look at the result before using it: in the test without
  // engines the result is -998 and the caller's -1 is still there.
  int ECML_audio_create_channel(int& channelid, bool video);
  int ECML_delete_channel(int& channelid, bool video);
  int ECML_set_local_receiver(int channelid, int rtpPort, int rtcpPort);
  // Takes the port before the address, plus a sourcePort; ECML_video_set_send_destination wants
  // the address first and has no source port, so the two argument lists are not interchangeable.
  int ECML_audio_set_send_destination(int channelid, int rtpPort, const char* ip, int sourcePort,
                                      int rtcpPort);
  int ECML_audio_start_receive(int channelid);
  int ECML_audio_stop_receive(int channelid);
  int ECML_audio_start_send(int channelid);
  int ECML_audio_stop_send(int channelid);
  int ECML_audio_start_playout(int channelid);
  int ECML_audio_stop_playout(int channelid);
  int ECML_set_send_codec_audio(int channelid, tessaromedia::CodecInst& codec);
  int ECML_set_receive_playloadType_audio(int channelid, tessaromedia::CodecInst& codec);
  int ECML_num_of_supported_codecs_audio();
  // The array arrives as a bare pointer with no length, so the caller must first make room for as
  // many entries as ECML_num_of_supported_codecs_audio reports.
  int ECML_get_supported_codecs_audio(tessaromedia::CodecInst codecs[]);
  int ECML_init_video();
  int ECML_uninit_video();
  int ECML_video_set_local_receiver(int channelid, int rtpPort, int rtcpPort);
  int ECML_video_set_send_destination(int channelid, const char* ip, int rtpPort, int rtcpPort);
  int ECML_video_start_receive(int channelid);
  int ECML_video_stop_receive(int channelid);
  int ECML_video_start_send(int channelid);
  int ECML_video_stop_send(int channelid);
  int ECML_set_send_codec_video(int channelid, tessaromedia::VideoCodec& codec);
  int ECML_get_send_codec_video(int channelid, tessaromedia::VideoCodec& codec);
  int ECML_set_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec);
  int ECML_get_receive_codec_video(int channelid, tessaromedia::VideoCodec& codec);
  int ECML_num_of_supported_codecs_video();
  // Carries no length either: size the array from ECML_num_of_supported_codecs_video.
  int ECML_get_supported_codecs_video(tessaromedia::VideoCodec codecs[]);
  int ECML_set_local_video_window(int deviceid, void* window);
  int ECML_add_render(int channelid, void* window, ECMediaFrameSizeCallback callback);
  int ECML_stop_render(int channelid, int deviceid);
  int ECML_num_of_capture_devices();
  int ECML_get_capture_device(int index, char* name, int nameLength, char* id, int idLength);
  int ECML_num_of_capabilities(const char* id, int idLength);
  int ECML_get_capture_capability(const char* id, int idLength, int index,
                                  tessaromedia::CaptureCapability& capability);
  int ECML_allocate_capture_device(const char* id, int idLength, int& deviceid);
  int ECML_connect_capture_device(int deviceid, int channelid);
  int ECML_start_capture(int deviceid, tessaromedia::CaptureCapability capability);
  int ECML_stop_capture(int deviceid);
  int ECML_set_loudspeaker_status(bool enable);
  int ECML_get_loudpeaker_status(bool& enabled);
  int ECML_set_mute_status(bool mute);
  int ECML_get_mute_status(bool& mute);
  int ECML_set_AgcStatus(bool enable, int mode);
  int ECML_set_EcStatus(bool enable, int mode);
  int ECML_set_NsStatus(bool enable, int mode);
  // With channel 3, true reaches the engine as (3, 3, 0) and false as (3, 3, 1): the last argument
  // says "off", not "on".
  int ECML_set_VAD_status(int channelid, bool vadWanted);
  int ECML_get_network_statistic(int audioChannelid, int videoChannelid, long long* duration,
                                 long long* txBytesSim, long long* rxBytesSim,
                                 long long* txBytesWifi, long long* rxBytesWifi);
  int ECML_get_media_statistics(int channelid, bool video,
                                serphone::CallStatisticsInfo& statistics);
  int ECML_send_dtmf(int channelid, char dtmf);
  int ECML_set_send_telephone_event_payload_type(int channelid, int payloadType);
  int ECML_set_dtmf_cb(int channelid, ECMediaDtmfCallback callback);
  int ECML_set_packet_timeout_noti(int channelid, int seconds);
  int ECML_set_media_packet_timeout_cb(int channelid, ECMediaPacketTimeoutCallback callback);
  int ECML_set_NACK_status(int channelid, bool enable);
  int ECML_set_RTCP_status(int channelid);
  // An id of -1 stands for a channel the call does not have and is passed on unchanged. The bool
  // can express only two of the engine's strings; any other has to go to ECMediaInterface
  // directly.
  int ECML_set_network_type(int audioChannelid, int videoChannelid, bool wifi);
  int ECML_getOrientation(const char* id, int& orientation);
  int ECML_set_rotate_captured_frames(int deviceid, int rotation);
  int ECML_set_NACK_status_video(int channelid, bool enable);
  int ECML_set_RTCP_status_video(int channelid, int mode);
  int ECML_set_shield_mosaic_video(int channelid, bool enable);
  int ECML_set_video_conf_cb(int channelid, ECMediaVideoConferenceCallback callback);
  int ECML_sendUDPPacket(int channelid, const void* data, int length, int& transmitted,
                         bool useRtcpSocket, uint16_t port, const char* ip);
  int ECML_setVideoConferenceFlag(int channelid, const char* selfSip, const char* destSip,
                                  const char* conferenceNo, const char* conferencePassword,
                                  int port, const char* ip);

 private:
  // A reference cannot be reseated, so a layer stays bound to one media object for life and cannot
  // be assigned from another layer.
  ECMediaInterface& media_;
};
